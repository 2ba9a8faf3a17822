// velta_peer SCRIPT [PORT]: serves one script to the client that connects to
// 127.0.0.1 at PORT (or at a port the system picks, printed first), then
// reports how the script went. The exit status is 0 when every step held.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script_server.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s SCRIPT [PORT]\n", argv[0]);
    return 2;
  }
  std::string text;
  if (!peer::ReadScriptFile(argv[1], &text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  long port = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "bad port %s\n", argv[2]);
    return 2;
  }
  peer::ScriptPeer server;
  uint16_t at = server.Listen(static_cast<uint16_t>(port));
  if (at == 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%ld\n", port);
    return 2;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(at));
  std::fflush(stdout);
  peer::PeerResult r = server.RunText(text);
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 1;
  }
  std::printf("script done, %d time message(s) answered\n", server.time_answers());
  return 0;
}
