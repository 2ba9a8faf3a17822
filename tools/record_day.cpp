// record_day: the host program of the recorded day (tools/record_day.sh).
//
//   record_day record DAY_LOG   logs in with the vorn.cfg of the working
//                               directory (a live data server), waits until the
//                               day is delivered, logs out and copies the
//                               activity log it wrote to DAY_LOG
//   record_day replay           logs in with the vorn.cfg of the working
//                               directory (test mode), waits until the recorded
//                               day is delivered and logs out
//
// Both print what reached OnMessageReceived to standard output, one line each
// in the console's words ("OnMessageReceived : TYPE number : N"), and the
// other callbacks to standard error. The day counts as delivered once the
// session is ready (OnConnection(0)) and no callback has come for a quiet
// time; every wait is bounded. The exit status is 0 when the session was
// ready and the day was delivered, and, when recording, the log kept every
// message whole.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "log/log.h"
#include "velta/velta.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kReadyBoundMs = 30000;  // until OnConnection(0)
const int kDayBoundMs = 60000;    // until the quiet time has passed
const int kQuietMs = 2000;

class Recorder : public CVelta {
 public:
  void OnMessageReceived(char* type_name, unsigned int number) override {
    std::lock_guard<std::mutex> g(m_);
    char line[160];
    std::snprintf(line, sizeof line, "OnMessageReceived : %s number : %u", type_name ? type_name : "",
                  number);
    messages_.push_back(line);
    last_ = Clock::now();
  }
  void OnConnection(int result) override {
    std::lock_guard<std::mutex> g(m_);
    std::fprintf(stderr, "OnConnection(%d)\n", result);
    if (result == 0) ready_ = true;
    else rejected_ = true;
    last_ = Clock::now();
  }
  void OnDisconnection(int state, const char* reason) override {
    std::lock_guard<std::mutex> g(m_);
    std::fprintf(stderr, "OnDisconnection(%d, %s)\n", state, reason ? reason : "");
    last_ = Clock::now();
  }
  void OnError(int code, char* text, int next_action, int) override {
    std::lock_guard<std::mutex> g(m_);
    std::fprintf(stderr, "OnError(%d, %s, %d)\n", code, text ? text : "", next_action);
    last_ = Clock::now();
  }
  void OnStatusChanged(int status, char* text) override {
    std::lock_guard<std::mutex> g(m_);
    std::fprintf(stderr, "OnStatusChanged(%d, %s)\n", status, text ? text : "");
    last_ = Clock::now();
  }

  // Waits until the session is ready and then quiet; false when a bound
  // passed first or the login was rejected.
  bool WaitForDay() {
    const Clock::time_point start = Clock::now();
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_);
        if (rejected_) return false;
        const Clock::time_point now = Clock::now();
        if (ready_ && now - last_ >= std::chrono::milliseconds(kQuietMs)) return true;
        if (!ready_ && now - start > std::chrono::milliseconds(kReadyBoundMs)) return false;
        if (now - start > std::chrono::milliseconds(kDayBoundMs)) return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> g(m_);
    return messages_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> messages_;
  bool ready_ = false;
  bool rejected_ = false;
  Clock::time_point last_ = Clock::now();
};

bool ReadFile(const char* path, std::string* bytes) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// The activity log's records as far as the session lasted: a closing record
// ("RC") that the logout itself caused is left out with what follows it, so
// that a replay ends with the day's records still held. False (with *why)
// when the log does not parse, a message record was cut to fit the log, or
// the connection closed before the last received message (the day was cut).
bool DayOfLog(const std::string& log, std::string* day, std::string* why) {
  const size_t kFixed = LOG_HEAD_HEADER_LEN;
  const uint32_t kMessageFixed = LOG_HEADER_SIZE - LOG_HEAD_HEADER_LEN;  // label and tables
  size_t at = 0, closed = std::string::npos, last_received = std::string::npos;
  while (at < log.size()) {
    if (log.size() - at < kFixed + 1) {
      *why = "a record cut short at byte " + std::to_string(at);
      return false;
    }
    const uint32_t pkt = get_le32(log.data() + at + 16);
    const uint32_t content = get_le32(log.data() + at + 24);
    if (pkt != kFixed + content + 1 || pkt > log.size() - at) {
      *why = "a record of bad length at byte " + std::to_string(at);
      return false;
    }
    const uint32_t data = get_le32(log.data() + at + 20);
    if ((get_le32(log.data() + at + 28) & 1) != 0 && content != data + kMessageFixed) {
      *why = "the message record at byte " + std::to_string(at) + " keeps " +
             std::to_string(content - kMessageFixed) + " of its " + std::to_string(data) +
             " bytes (shorten the message)";
      return false;
    }
    const std::string head = log.substr(at + kFixed, content < 2 ? content : 2);
    if (head == "RM") last_received = at;
    if (head == "RC" && closed == std::string::npos) closed = at;
    at += pkt;
  }
  if (last_received == std::string::npos) {
    *why = "no received message";
    return false;
  }
  if (closed != std::string::npos && closed < last_received) {
    *why = "the connection closed at byte " + std::to_string(closed) + ", before the day ended";
    return false;
  }
  *day = log.substr(0, closed == std::string::npos ? log.size() : closed);
  if (closed != std::string::npos)
    std::fprintf(stderr, "the closing record at byte %zu and what follows it left out\n", closed);
  return true;
}

bool WriteFile(const char* path, const std::string& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int Usage(const char* self) {
  std::fprintf(stderr, "usage: %s record DAY_LOG | %s replay\n", self, self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  const std::string mode = argv[1];
  if (!((mode == "record" && argc == 3) || (mode == "replay" && argc == 2))) return Usage(argv[0]);

  Recorder host;
  const int login = host.Login(nullptr, nullptr);
  if (login != 0) {
    std::fprintf(stderr, "Login: %d\n", login);
    return 1;
  }
  const bool delivered = host.WaitForDay();
  host.Logout();
  const std::vector<std::string> messages = host.Messages();
  for (const std::string& m : messages) std::printf("%s\n", m.c_str());
  std::fflush(stdout);
  if (!delivered) {
    std::fprintf(stderr, "the day was not delivered within the bounds (%zu messages)\n", messages.size());
    return 1;
  }
  if (mode == "replay") return 0;

  std::string log, day, why;
  if (!ReadFile("vorn.log", &log)) {
    std::fprintf(stderr, "cannot read vorn.log\n");
    return 1;
  }
  if (!DayOfLog(log, &day, &why)) {
    std::fprintf(stderr, "vorn.log: %s\n", why.c_str());
    return 1;
  }
  if (!WriteFile(argv[2], day)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(stderr, "%zu bytes of vorn.log written to %s\n", day.size(), argv[2]);
  return 0;
}
