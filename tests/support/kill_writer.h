// A writer in a child process, killed at a chosen moment, for the tests that
// check what a file holds after a crash. The child does one operation per
// token it reads and reports on a pipe with fixed-size messages, so that the
// parent knows which operation the kill cut.
#ifndef VELTA_TESTS_KILL_WRITER_H
#define VELTA_TESTS_KILL_WRITER_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fork_baseline.h"

namespace kill_writer {

// A small fixed-seed generator, so that every run kills at the same points.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
};

inline void SleepMicros(uint32_t us) {
  struct timespec ts {
    static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000
  };
  nanosleep(&ts, nullptr);
}

// In the child: one report; a pipe that fails ends the child.
template <typename M>
void Tell(int fd, const M& m) {
  if (write(fd, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(10);
}

// One report; false at the end or after timeout_ms without one.
template <typename M>
bool ReadMessage(int fd, M* m, int timeout_ms) {
  struct pollfd pfd {
    fd, POLLIN, 0
  };
  if (poll(&pfd, 1, timeout_ms) <= 0) return false;
  return read(fd, m, sizeof *m) == static_cast<ssize_t>(sizeof *m);
}

class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid_ > 0) Kill(nullptr);
    Close(&reports_);
  }

  // Forks a child that runs body(report_fd, token_fd) and must not return.
  template <typename F>
  bool Start(F body) {
    int p[2], g[2];
    if (pipe(p) != 0) return false;
    if (pipe(g) != 0) {
      close(p[0]);
      close(p[1]);
      return false;
    }
    pid_ = ForkAtBaseline();
    if (pid_ == 0) {
      close(p[0]);
      close(g[1]);
      body(p[1], g[0]);
      _exit(11);
    }
    close(p[1]);
    close(g[0]);
    reports_ = p[0];
    tokens_ = g[1];
    if (pid_ < 0) {
      Close(&reports_);
      Close(&tokens_);
      return false;
    }
    return true;
  }

  // Lets the child start one more operation.
  bool Go() { return write(tokens_, "g", 1) == 1; }

  template <typename M>
  bool Read(M* m, int timeout_ms) {
    return ReadMessage(reports_, m, timeout_ms);
  }

  // Kills the child and waits for it; the reports it left are added to got.
  // The wait status, or -1.
  template <typename M>
  int Kill(std::vector<M>* got) {
    int status = -1;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    Close(&tokens_);
    M m;
    while (got != nullptr && read(reports_, &m, sizeof m) == static_cast<ssize_t>(sizeof m)) got->push_back(m);
    Close(&reports_);
    return status;
  }
  int Kill(std::nullptr_t) { return Kill<char>(nullptr); }

 private:
  static void Close(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  pid_t pid_ = -1;
  int reports_ = -1;
  int tokens_ = -1;
};

}  // namespace kill_writer

#endif
