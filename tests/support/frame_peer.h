// The far end of a framed connection for tests: a plain loopback TCP socket
// (127.0.0.1 only) that writes and reads frames byte by byte, with every wait
// bounded. It shares no code with the library's sockets; the socket tests and
// the scripted data server both stand on it.
#ifndef VELTA_TESTS_SUPPORT_FRAME_PEER_H
#define VELTA_TESTS_SUPPORT_FRAME_PEER_H

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"

struct Frame {
  std::string marker;
  std::string payload;
};

// Builds the bytes of one frame as the wire carries it.
inline std::string MakeFrame(const std::string& marker, const std::string& payload,
                             int length_field = -1) {
  std::string f = marker.substr(0, 4);
  unsigned char l[2];
  put_le16(l, static_cast<uint16_t>(length_field < 0 ? payload.size() : length_field));
  f.append(reinterpret_cast<char*>(l), 2);
  f += payload;
  return f;
}

class FramePeer {
 public:
  FramePeer() = default;
  ~FramePeer() {
    Close();
    if (listen_fd_ != -1) ::close(listen_fd_);
  }
  FramePeer(const FramePeer&) = delete;
  FramePeer& operator=(const FramePeer&) = delete;

  // Listens on 127.0.0.1 at the given port, or at one the system picks when
  // it is 0; returns the port (0 on failure). A backlog of 0 keeps one
  // connection waiting to be accepted, no more.
  uint16_t Listen(uint16_t port = 0, int backlog = 4) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) return 0;
    int on = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Loopback(port);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    if (listen(listen_fd_, backlog) != 0) return 0;
    socklen_t l = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &l);
    return ntohs(a.sin_port);
  }

  // Takes a port from the system without listening on it: while this peer
  // lives, a connection to the port is refused. Returns it (0 on failure).
  uint16_t HoldClosed() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) return 0;
    sockaddr_in a = Loopback(0);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    socklen_t l = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &l);
    return ntohs(a.sin_port);
  }

  // Waits at most timeout_ms for a connection on the listening socket.
  bool Accept(int timeout_ms = 5000) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    Close();
    fd_ = accept(listen_fd_, nullptr, nullptr);
    if (fd_ < 0) return false;
    Setup();
    return true;
  }

  bool Connect(uint16_t port, int timeout_ms = 5000) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    sockaddr_in a = Loopback(port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
      return false;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    int e = 0;
    socklen_t l = sizeof e;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &e, &l);
    if (e != 0) return false;
    Setup();
    return true;
  }

  // Writes every byte, waiting at most timeout_ms in all. Bytes already read
  // from the socket under test meanwhile are kept in the inbox, so that a
  // large write in both directions cannot stall.
  bool Write(const std::string& bytes, int timeout_ms = 5000) {
    size_t off = 0;
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (off < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n > 0) {
        off += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (Clock::now() > end) return false;
      Drain();
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 5);
    }
    return true;
  }

  // Reads whatever is there without waiting. False once the stream has ended.
  bool Drain() {
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        inbox_.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) {
        eof_ = true;
        return false;
      }
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  // Takes one complete frame off the inbox.
  bool NextFrame(Frame* f) {
    if (inbox_.size() < 6) return false;
    size_t l = get_le16(inbox_.data() + 4);
    if (inbox_.size() < 6 + l) return false;
    f->marker = inbox_.substr(0, 4);
    f->payload = inbox_.substr(6, l);
    inbox_.erase(0, 6 + l);
    return true;
  }

  void Close() {
    if (fd_ != -1) ::close(fd_);
    fd_ = -1;
  }
  // Resets the connection (RST instead of FIN) when closed.
  void Abort() {
    linger lg{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    Close();
  }
  void ShutdownWrite() { shutdown(fd_, SHUT_WR); }

  int fd() const { return fd_; }
  int listen_fd() const { return listen_fd_; }
  bool eof() const { return eof_; }
  std::string& inbox() { return inbox_; }

 private:
  using Clock = std::chrono::steady_clock;
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  // A new connection starts with an empty stream.
  void Setup() {
    eof_ = false;
    inbox_.clear();
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  int listen_fd_ = -1;
  int fd_ = -1;
  bool eof_ = false;
  std::string inbox_;
};

// A routed message with no destinations around a body, as the receive path
// expects it; the body comes back followed by three NUL bytes.
inline std::string Routed(const std::string& body, uint16_t priority = 5) {
  std::string m(16, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(&m[0]);
  put_le16(p + 0, 1);
  put_le16(p + 2, static_cast<uint16_t>(16 + body.size() + 3));
  put_le16(p + 4, 100);
  put_le16(p + 6, priority);
  std::memcpy(p + 8, "M001", 4);
  put_le16(p + 12, 0);
  put_le16(p + 14, static_cast<uint16_t>(body.size() + 3));
  m += body;
  m.append(3, '\0');
  return m;
}

// Test-sized pieces of data with a few zero words, so that RLE has work.
inline std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    // Runs of zeros every so often, text-like bytes otherwise.
    s[i] = ((i / 64) % 3 == 1) ? '\0' : static_cast<char>('A' + ((x >> 16) % 23));
  }
  return s;
}

#endif
