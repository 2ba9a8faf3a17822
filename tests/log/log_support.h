// Helpers shared by the log's tests: a scratch directory, whole-file reads,
// a file-size limit, and the log thread run for the length of a scope.
#ifndef VELTA_TESTS_LOG_SUPPORT_H
#define VELTA_TESTS_LOG_SUPPORT_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/globals.h"
#include "test_files.h"
#include "transport/queues.h"
#include "log/log.h"
#include "transport/tcpstatus.h"

namespace logtest {

using testsupport::Exists;
using testsupport::ReadAll;

inline int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Names in a directory, "." and ".." left out.
inline std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file-size limit on the whole process while it lives, with SIGXFSZ
// ignored meanwhile, so that a write past the limit fails with EFBIG the way
// a write to a full disk fails with ENOSPC.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_action_);
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit lim = saved_;
    lim.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &saved_action_, nullptr);
  }

 private:
  struct rlimit saved_;
  struct sigaction saved_action_;
};

// A fresh directory under /tmp, emptied (one level deep) and removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/velta_logt_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
    EXPECT_FALSE(path_.empty());
  }
  ~ScratchDir() { Clear(), rmdir(path_.c_str()); }
  void Clear() {
    for (const std::string& n : Listing(path_)) {
      std::string p = path_ + "/" + n;
      if (std::remove(p.c_str()) != 0) rmdir(p.c_str());
    }
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the log thread; Stop posts the shutdown record and waits for its end.
class LogThread {
 public:
  LogThread() : done_(false), thread_([this] {
    LOG_Process(nullptr);
    done_ = true;
  }) {}
  ~LogThread() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    Glb_Log_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done_.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!done_.load()) {
      ADD_FAILURE() << "the log thread did not end";
      thread_.detach();
      return;
    }
    thread_.join();
  }

 private:
  std::atomic<bool> done_;
  std::thread thread_;
};

}  // namespace logtest

#endif
