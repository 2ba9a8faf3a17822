// Replay of a hostile recorded log: the input is the file. Every record the
// replay posts must be one of its three kinds, with a message that fits a
// record's content; reading must end without touching memory it does not own.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/globals.h"
#include "transport/queues.h"
#include "log/log_replay.h"
#include "transport/dcon.h"
#include "transport/tcpstatus.h"

namespace {

// Files made for the run, removed at exit.
std::vector<std::string>& Temps() {
  static std::vector<std::string>* t = new std::vector<std::string>();
  return *t;
}

std::string TempFile() {
  char name[] = "/tmp/velta_fuzz_replay_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  Temps().push_back(name);
  if (Temps().size() == 1) std::atexit([] {
    for (const std::string& t : Temps()) std::remove(t.c_str());
  });
  return name;
}

void CheckPosted() {
  std::vector<char> buf(static_cast<size_t>(Glb_Recv_Mss.m_rec_len));
  int len = 0;
  const char* source = nullptr;
  char extra[EXTRA_MESSAGE_DATA];
  for (;;) {
    int status = Glb_Recv_Mss.Withdraw(buf.data(), &len, &source, extra);
    if (status == -1) break;
    if (source != Glb_DS_Id && source != Glb_GT_Id) std::abort();
    if (status == TCP_STATUS_PACKET_RECEIVED) {
      if (len < 0 || len > LOG_MAX_CONTENT_LEN - (LOG_HEADER_SIZE - LOG_HEAD_HEADER_LEN))
        std::abort();
    } else if (status == TCP_STATUS_OPEN_CONNECTION || status == TCP_STATUS_CLOSED_CONNECTION) {
      if (len != 1 || buf[0] != source[0]) std::abort();
    } else {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = TempFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  char start[] = "20260301";
  char end[] = "20260301235959";
  for (int bounded = 0; bounded < 2; bounded++) {
    Glb_Recv_Mss.Initialize();
    if (LOG_Set_Source_Messages(&path[0], bounded ? start : nullptr, bounded ? end : nullptr) != 1)
      std::abort();
    LOG_Do_Testing(nullptr);
    CheckPosted();
    LOG_Close_in_out_Files();
  }
  return 0;
}
