// A session in a child process of its own: the library's state is the
// process's, and a session that freezes or is killed must not take the test
// program with it. The child runs the body and writes the line it returns;
// the parent reads it within a bound and kills a child that outlives it.
#ifndef VELTA_TESTS_CHILD_SESSION_H
#define VELTA_TESTS_CHILD_SESSION_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "velta_support.h"

namespace veltatest {

class ChildSession {
 public:
  // Forks; the child runs body, writes its result and a line end, and exits.
  explicit ChildSession(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = ForkAtBaseline();
    if (pid_ == 0) {
      close(fds[0]);
      std::string line = body() + "\n";
      const bool ok = write(fds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
      _exit(ok ? 0 : 3);
    }
    close(fds[1]);
    fd_ = pid_ > 0 ? fds[0] : -1;
    if (pid_ < 0) close(fds[0]);
  }
  ~ChildSession() {
    Kill();
    if (fd_ >= 0) close(fd_);
  }
  ChildSession(const ChildSession&) = delete;
  ChildSession& operator=(const ChildSession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // What the child wrote up to its line end, waiting at most bound_ms; what
  // came so far when the bound passes.
  std::string Read(int bound_ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (fd_ >= 0 && (out.empty() || out.back() != '\n')) {
      if (std::chrono::steady_clock::now() > end) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) < 0) break;
      if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
      char b[512];
      const ssize_t n = read(fd_, b, sizeof b);
      if (n <= 0) break;
      out.append(b, static_cast<size_t>(n));
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Waits at most bound_ms for the child to end; true with its wait status
  // when it did.
  bool Wait(int bound_ms, int* status) {
    if (pid_ <= 0) return false;
    const bool ended =
        WaitUntil([&] { return waitpid(pid_, status, WNOHANG) == pid_; }, bound_ms);
    if (ended) pid_ = -1;
    return ended;
  }

  void Kill() { KillAndReap(&pid_); }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace veltatest

#endif
