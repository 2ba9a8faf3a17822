// A scripted data server for conversation tests: it listens on 127.0.0.1,
// plays one script (script_parse.h) against the client that connects, and
// reports the first step that fails with its line and the bytes it saw. It
// speaks the framing through the tests' own frame peer and codec, never the
// library's socket, and answers the client's clock-synchronisation messages
// and keeps the link alive by itself, so that scripts speak only of the
// session.
#ifndef VELTA_TESTS_PEER_SCRIPT_SERVER_H
#define VELTA_TESTS_PEER_SCRIPT_SERVER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "frame_peer.h"
#include "peer_codec.h"
#include "script_parse.h"

namespace peer {

struct PeerOptions {
  // An empty frame goes out when nothing has been written for this long.
  int keepalive_ms = 10000;
  // The sender machine of the routed header of what the peer sends.
  std::string machine = "DS01";
  // Added to this machine's clock in the time stamps the peer writes.
  int64_t clock_skew_ms = 0;
};

struct PeerResult {
  bool ok = false;
  int line = 0;        // the failing step's line; 0 when none
  std::string error;   // what failed, with the bytes seen
};

// One received routed message.
struct Received {
  std::string routed;   // as it came off the frame
  std::string message;  // the body without the routed header and end bytes
  uint16_t type = 0;
  uint16_t priority = 0;
  std::string fault;    // why the routed header does not hold, or empty
};

class ScriptPeer {
 public:
  explicit ScriptPeer(const PeerOptions& options = PeerOptions());
  ~ScriptPeer();
  ScriptPeer(const ScriptPeer&) = delete;
  ScriptPeer& operator=(const ScriptPeer&) = delete;

  // Listens at the given port or one the system picks (0); returns the port,
  // 0 on failure.
  uint16_t Listen(uint16_t port = 0);

  // Plays the script on this thread.
  PeerResult Run(const Script& script);
  // Parses and plays a script text (a parse error is a failed result).
  PeerResult RunText(const std::string& text);
  // Plays the script on a thread of its own; Finish waits for it (every step
  // is bounded by its time-out) and gives the result.
  void Start(const Script& script);
  PeerResult Finish();

  // Time messages answered since construction.
  int time_answers() const { return time_answers_.load(); }
  // Messages that reached the script, in order (read after Finish).
  const std::vector<Received>& seen() const { return seen_; }

 private:
  using Clock = std::chrono::steady_clock;

  PeerResult Play(const Script& script);
  bool DoStep(const Step& s, std::string* error);
  // Reads what has arrived, waiting at most wait_ms for it; answers time
  // messages and sends keep-alives.
  void Pump(int wait_ms);
  void TakeFrame(const Frame& f);
  bool AnswerTime(Received* r);
  bool SendRouted(const std::string& routed);
  std::string Routed(const std::string& message) const;
  void Stamp(unsigned char* st, int slot) const;

  PeerOptions options_;
  const Layouts* layouts_ = nullptr;
  std::string layouts_error_;
  FramePeer link_;
  PeerCodec codec_;
  int mode_ = 1;
  uint16_t priority_ = 5;
  int timeout_ms_ = 5000;
  Clock::time_point last_write_;
  std::deque<Received> inbox_;
  std::vector<Received> seen_;
  std::atomic<int> time_answers_{0};
  std::thread thread_;
  PeerResult result_;
};

// Reads a script file whole; false when it cannot be read.
bool ReadScriptFile(const std::string& path, std::string* text);

}  // namespace peer

#endif
