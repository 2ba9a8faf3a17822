// Every wait of a test is bounded: a fault fails the test instead of hanging
// it. Waits for a condition, for a child process, and for a thread the test
// started (released meanwhile, so a failed expectation cannot leave it blocked).
#ifndef VELTA_TESTS_BOUNDED_WAIT_H
#define VELTA_TESTS_BOUNDED_WAIT_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

// Polls done() on real time until it holds (true) or bound_ms passes (false).
// step_us sets the pause between polls; a pump that drives the code under
// test can be called from done() itself.
inline bool WaitUntil(const std::function<bool()>& done, int bound_ms = 10000, int step_us = 1000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(step_us));
  }
  return true;
}

// Reaps the child within bound_ms; past it the child is killed and reaped,
// and false returned. *status gets the child's wait status.
inline bool ReapWithin(pid_t child, int* status, int bound_ms) {
  int st = 0;
  const bool reaped = WaitUntil([&] { return waitpid(child, &st, WNOHANG) == child; }, bound_ms);
  if (!reaped) {
    kill(child, SIGKILL);
    waitpid(child, &st, 0);
  }
  if (status != nullptr) *status = st;
  return reaped;
}

// Ends the child at once and reaps it (SIGKILL cannot be caught, so the reap
// returns); *pid becomes -1. Nothing when *pid names no child.
inline void KillAndReap(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGKILL);
  int status = 0;
  waitpid(*pid, &status, 0);
  *pid = -1;
}

// A thread of a test, joined with a bound, also when an assertion ends the
// test early. While it waits, Join calls release (say, the host's
// ProcessMyEvents), so that a thread blocked on something the test holds
// still ends. A thread that does not end fails the test and ends the
// process: it may still use the test's objects, which are about to go.
class BoundedThread {
 public:
  template <typename F>
  explicit BoundedThread(F body, std::function<void()> release = nullptr)
      : release_(std::move(release)), thread_([this, body]() mutable {
          body();
          done_.store(true);
        }) {}
  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;
  ~BoundedThread() { Join(); }

  void Join(int bound_ms = 60000) {
    if (!thread_.joinable()) return;
    if (!WaitUntil([&] {
          if (release_) release_();
          return done_.load();
        }, bound_ms)) {
      ADD_FAILURE() << "a thread of the test did not end within " << bound_ms << " ms";
      std::fflush(stdout);
      std::_Exit(1);
    }
    thread_.join();
  }

 private:
  std::function<void()> release_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

#endif
