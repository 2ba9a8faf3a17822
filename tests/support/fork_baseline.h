// Forks of the tests wait until the process's threads are back to the number
// it had before its first fork. Under qemu-i386 a thread already joined stays
// listed for a moment while it exits, and a fork made then can leave the child
// hung inside the emulator (on a lock that no thread of the child will
// release) before it runs a line of the test.
#ifndef VELTA_TESTS_FORK_BASELINE_H
#define VELTA_TESTS_FORK_BASELINE_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "bounded_wait.h"

// Threads of the process now.
inline int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// The threads a test starts from. A sanitizer's own helper thread starts
// with the process's first thread: one is started first, so that the helper
// is counted whatever test runs first in the process. Under an emulator the
// joined thread stays listed until it has exited, which on a loaded machine
// can take long: the count is taken once its own entry is gone.
inline int BaselineThreads() {
  pid_t tid = 0;
  std::thread([&tid] { tid = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
  const std::string entry = "/proc/self/task/" + std::to_string(tid);
  WaitUntil([&] { return access(entry.c_str(), F_OK) != 0; }, 20000);
  return ThreadCount();
}

// fork(), once the threads are back to the baseline taken at the process's
// first call (so before its first fork). A thread that does not end within
// bound_ms fails the test, and nothing is forked: -1.
inline pid_t ForkAtBaseline(int bound_ms = 20000) {
  static const int baseline = BaselineThreads();
  if (!WaitUntil([] { return ThreadCount() <= baseline; }, bound_ms)) {
    ADD_FAILURE() << "no fork: the process still has " << ThreadCount() << " threads after "
                  << bound_ms << " ms, " << baseline << " before its first fork";
    return -1;
  }
  std::fflush(stdout);
  return fork();
}

#endif
