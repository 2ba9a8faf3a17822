// Helpers of the API's tests: a host that records its callbacks with the
// thread each ran on, a working directory of its own per test, recorded logs
// for test-mode sessions, and bounded waits.
#ifndef VELTA_TESTS_VELTA_SUPPORT_H
#define VELTA_TESTS_VELTA_SUPPORT_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "fork_baseline.h"
#include "hex_text.h"
#include "log/log.h"
#include "logfix.h"
#include "remove_tree.h"
#include "test_files.h"
#include "transport/thrct.h"
#include "velta/velta.h"
#include "velta/velta_lib.h"

namespace veltatest {

struct Callback {
  std::string what;  // "message", "connection", "disconnection", "error", "status"
  int code;          // result, state, error code or status
  std::string text;
  int next_action;
  std::thread::id thread;
};

class RecordingHost : public CVelta {
 public:
  void OnMessageReceived(char* type_name, unsigned int number) override {
    Record({"message", static_cast<int>(number), type_name ? type_name : "", 0,
            std::this_thread::get_id()});
  }
  void OnConnection(int result) override {
    if (on_connection_) on_connection_(result);
    Record({"connection", result, "", 0, std::this_thread::get_id()});
  }
  void OnDisconnection(int state, const char* reason) override {
    Record({"disconnection", state, reason ? reason : "", 0, std::this_thread::get_id()});
  }
  void OnError(int code, char* text, int next_action, int) override {
    if (on_error_) on_error_(code, text ? text : "");
    Record({"error", code, text ? text : "", next_action, std::this_thread::get_id()});
  }
  void OnStatusChanged(int status, char* text) override {
    Record({"status", status, text ? text : "", 0, std::this_thread::get_id()});
  }

  std::vector<Callback> Calls() {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    calls_.clear();
  }
  // Callbacks of one kind; of errors, those with the code.
  std::vector<Callback> Of(const std::string& what, int code = -1) {
    std::vector<Callback> out;
    for (const Callback& c : Calls())
      if (c.what == what && (code == -1 || c.code == code)) out.push_back(c);
    return out;
  }
  // Callbacks of one kind with that text.
  std::vector<Callback> With(const std::string& what, const std::string& text) {
    std::vector<Callback> out;
    for (const Callback& c : Calls())
      if (c.what == what && c.text == text) out.push_back(c);
    return out;
  }
  // Called first, on the callback's thread, for every error.
  void OnErrorHook(std::function<void(int, const std::string&)> hook) { on_error_ = hook; }
  // Called first, on the callback's thread, for every connection result.
  void OnConnectionHook(std::function<void(int)> hook) { on_connection_ = hook; }

 private:
  void Record(Callback c) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back(std::move(c));
  }
  std::mutex m_;
  std::vector<Callback> calls_;
  std::function<void(int, const std::string&)> on_error_;
  std::function<void(int)> on_connection_;
};

using ::BaselineThreads;
using ::BoundedThread;
using testsupport::Exists;
using testsupport::ReadAll;
using ::ReapWithin;
using ::WaitUntil;
using ::ThreadCount;
using testsupport::WriteText;

using ::RemoveTree;

// A fresh working directory for the test: the library reads vorn.cfg and
// writes vorn.log and the index files there.
class WorkDir {
 public:
  WorkDir() {
    char tmpl[] = "/tmp/velta_apit_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
    char old[1024];
    if (getcwd(old, sizeof old) != nullptr) old_ = old;
    EXPECT_EQ(chdir(path_.c_str()), 0);
    // getcwd's form of the path (the library reports that one).
    char now[1024];
    if (getcwd(now, sizeof now) != nullptr) path_ = now;
  }
  ~WorkDir() {
    if (!old_.empty()) (void)!chdir(old_.c_str());
    RemoveTree(path_);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string old_;
};

// A small recorded day: the connection opens, two messages arrive, a text,
// and the connection closes.
inline std::string RecordedDay() {
  const std::string t = "20260301120000";
  const std::string label = "RM-Message Received";
  return logfix::Join({logfix::Text(t, "-ROD-Status changed to opened connection"),
                       logfix::Message(t, label, "575" + std::string(40, 'a'), 10, 'D'),
                       logfix::Message(t, label, "111" + std::string(60, 'b'), 10, 'D'),
                       logfix::Text(t, "a text between"),
                       logfix::Text(t, "-RCD-Status changed to closed connection")});
}

// A vorn.cfg of a test-mode session over the recorded day in the directory.
inline std::string TestModeConf(const WorkDir& dir, const std::string& extra = "") {
  logfix::WriteFile(dir / "day.log", RecordedDay());
  return "data_server DS01\nlocal_code M001\ntesting_file " + (dir / "day.log") +
         "\ntesting_start 20260301\ntesting_end 20260302\n" + extra;
}

// A vorn.cfg of a session with one data server, the scripted one on the
// loopback port, and a user who logs in.
inline std::string OneServerConf(uint16_t port) {
  return "data_server DS01\nds_ip_address 127.0.0.1\nds_tcp_port " + std::to_string(port) +
         "\nlocal_code M001\nuser_code U001\nbranch_code B0000001\n"
         "user_name alice\npassword secret\ntransaction_feed 1\n";
}

// Calls each(status, content) for every record of a log file, in order,
// stopping at the first whose length does not fit.
inline void ForEachLogRecord(const std::string& path,
                             const std::function<void(uint32_t, const std::string&)>& each) {
  const std::string b = ReadAll(path);
  size_t at = 0;
  auto le32 = [&](size_t o) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[o])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[o + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[o + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[o + 3])) << 24;
  };
  while (at + 33 <= b.size()) {
    const uint32_t pkt = le32(at + 16), content = le32(at + 24), status = le32(at + 28);
    if (pkt < 33 || at + pkt > b.size()) break;
    each(status, b.substr(at + 32, content));
    at += pkt;
  }
}

// The text records of vorn.log, in order (content after the 32 fixed bytes,
// without the record's line end).
inline std::vector<std::string> LogTexts(const std::string& path) {
  std::vector<std::string> out;
  ForEachLogRecord(path, [&](uint32_t status, const std::string& body) {
    if (status == 0) out.push_back(body);
  });
  return out;
}

// Today's local date, YYYYMMDD.
inline std::string Today() {
  const time_t t = time(nullptr);
  tm local;
  localtime_r(&t, &local);
  char b[16];
  strftime(b, sizeof b, "%Y%m%d", &local);
  return b;
}

// True when only tests of the current test's suite ran before it in this
// process: tests that fork children need the process's state untouched by
// other suites' sessions.
inline bool FirstSuiteOfTheProcess() {
  const testing::UnitTest& all = *testing::UnitTest::GetInstance();
  const testing::TestInfo* now = all.current_test_info();
  for (int i = 0; i < all.total_test_suite_count(); i++) {
    const testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); j++) {
      const testing::TestInfo& t = *suite.GetTestInfo(j);
      if (&t == now) return true;
      if (t.should_run() && std::string(t.test_suite_name()) != now->test_suite_name())
        return false;
    }
  }
  return false;
}

}  // namespace veltatest

#endif
