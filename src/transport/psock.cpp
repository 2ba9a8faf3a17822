/*
 * Drives one TCP socket through a set of state bits in wstate. Listen and Connect open the
 * descriptor and set the state; Send and Receive only add bits for a blocked write or an ended
 * stream. Sock_Check later reads those bits, probes the descriptor with poll and calls the
 * matching handler. Results travel as return values, with the cause in last_error, which all
 * sockets share, so it must be read right after the call that failed.
 */
#include "transport/psock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "common/common.h"

std::atomic<int> DAsyncSocket::last_error{0};

namespace {

// How long Listen keeps trying to bind a port that is held.
const int kBindRetrySeconds = 5;

int set_nonblocking(int fd) {
  int on = 1;
  return ioctl(fd, FIONBIO, &on);
}

}  // namespace

DAsyncSocket::DAsyncSocket()
    : port(0), sockfd(-1), newfd(-1), wstate(SOCK_STATE_CLOSED), accepted(0), socketssl(0) {
  std::memset(&their_addr, 0, sizeof their_addr);
  SetLastError(0);
}

DAsyncSocket::~DAsyncSocket() { Close(); }

// Runs with the new descriptor still in newfd. If a derived handler has called Accept, the
// descriptor belongs to the other socket and is only forgotten here; otherwise it is closed, which
// drops the connection.
void DAsyncSocket::OnAccept(int) {
  if (!accepted && newfd != -1) close(newfd);
  newfd = -1;
}

void DAsyncSocket::OnSend(int) {}

// Clearing the OPENING bit is what lets Sock_Check go on to sending and receiving; while it stays
// set, each pump call tests the connect again.
void DAsyncSocket::OnConnect(int error) {
  if (error)
    Close();
  else
    wstate &= ~SOCK_STATE_OPENING;
}

void DAsyncSocket::OnClose(int) {}

void DAsyncSocket::OnReceive(int) {}

// Only records the settings; the descriptor comes with Listen or Connect.
int DAsyncSocket::Create(int p, int ssl) {
  port = p;
  socketssl = ssl;
  return 1;
}

// May block for about five seconds while the port is held by another socket. In the failure paths
// the error is stored and logged before Close, because closing can change errno.
int DAsyncSocket::Listen() {
  if (sockfd != -1) Close();
  sockfd = socket(AF_INET, SOCK_STREAM, 0);
  if (sockfd == -1) {
    SetLastError(errno);
    LOG_Put_Err_Msg("Error. The socket could not be created, err %s\n", strerror(errno));
    return 0;
  }
  int on = 1;
  (void)setsockopt(sockfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

  sockaddr_in me;
  std::memset(&me, 0, sizeof me);
  me.sin_family = AF_INET;
  me.sin_port = htons(static_cast<uint16_t>(port));
  me.sin_addr.s_addr = htonl(INADDR_ANY);
  CClockSpan retry(kBindRetrySeconds * 1000);
  while (bind(sockfd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
    int e = errno;
    SetLastError(e);
    if (retry.Passed()) {
      LOG_Put_Err_Msg("Error. The bind on listen could not be done, err %s\n", strerror(e));
      Close();
      return 0;
    }
    // A short pause keeps the retry from burning a core for five seconds.
    retry.Wait(1);
  }
  if (port == 0) {
    // The port the system gave becomes this socket's: the next Listen serves
    // the same one.
    sockaddr_in got;
    socklen_t l = sizeof got;
    if (getsockname(sockfd, reinterpret_cast<sockaddr*>(&got), &l) == 0) port = ntohs(got.sin_port);
  }
  if (set_nonblocking(sockfd) != 0) {
    SetLastError(errno);
    LOG_Put_Err_Msg("Error. Could not change to NON BLOCKING , err %s\n", strerror(errno));
    Close();
    return 0;
  }
  if (listen(sockfd, CONCURRENT_LISTENS) != 0) {
    SetLastError(errno);
    LOG_Put_Err_Msg("Error. Could not activate %d concurrent listens, err %s", CONCURRENT_LISTENS,
                    strerror(errno));
    Close();
    return 0;
  }
  wstate = SOCK_STATE_LISTENING;
  return 1;
}

// Hands newfd over to other, which then owns and closes it. It is meant to be called from within
// OnAccept, while newfd is set. The descriptor in other is overwritten, so other must not hold an
// open one. If addr is given, it needs room for a whole sockaddr_in, whatever addrlen held.
int DAsyncSocket::Accept(DAsyncSocket& other, sockaddr* addr, int* addrlen) {
  accepted = 1;
  if (newfd == -1) return 0;
  if (addr != nullptr) std::memcpy(addr, &their_addr, sizeof their_addr);
  if (addrlen != nullptr) *addrlen = static_cast<int>(sizeof their_addr);
  other.their_addr = their_addr;
  other.sockfd = newfd;
  other.wstate = SOCK_STATE_NOTHING;
  other.socketssl = 0;
  return 1;
}

int DAsyncSocket::Connect(char* address, int p) {
  in_addr ia;
  in_addr_t a = inet_aton(address, &ia) ? ia.s_addr : 0;
  if (a == 0) {
    // EINVAL, not whatever errno held: a stale 0 or EAGAIN would read as a
    // connection made or under way.
    SetLastError(EINVAL);
    LOG_Put_Err_Msg("Error. Bad ip address %s\n", address);
    return 0;
  }
  if (sockfd != -1) Close();
  sockfd = socket(AF_INET, SOCK_STREAM, 0);
  if (sockfd == -1) {
    SetLastError(errno);
    wstate = SOCK_STATE_CLOSED;
    LOG_Put_Err_Msg("Error. The socket could not be created, err %s\n", strerror(errno));
    return 0;
  }
  std::memset(&their_addr, 0, sizeof their_addr);
  their_addr.sin_family = AF_INET;
  their_addr.sin_port = htons(static_cast<uint16_t>(p));
  their_addr.sin_addr.s_addr = a;
  if (set_nonblocking(sockfd) != 0) {
    SetLastError(errno);
    LOG_Put_Err_Msg("Error. Could not change to NON BLOCKING , err %s\n", strerror(errno));
    Close();
    return 0;
  }
  // The state stays OPENING even when connect succeeds at once, so OnConnect is still called, from
  // the next pump.
  wstate = SOCK_STATE_OPENING;
  if (connect(sockfd, reinterpret_cast<sockaddr*>(&their_addr), sizeof their_addr) == 0) {
    SetLastError(0);
    return 1;
  }
  int e = errno;
  SetLastError(e == EINPROGRESS ? EAGAIN : e);
  return 0;
}

int DAsyncSocket::ShutDown(int how) { return shutdown(sockfd, how); }

// Closing a closed socket succeeds, so the destructor and the error paths can call this freely.
// The descriptor is forgotten even when close fails: Linux has released the number by then, and a
// second close could hit a descriptor opened since.
int DAsyncSocket::Close() {
  if (sockfd == -1) return 1;
  int r = close(sockfd);
  int e = errno;
  wstate = SOCK_STATE_CLOSED;
  sockfd = -1;
  if (r != 0) {
    SetLastError(e);
    return 0;
  }
  return 1;
}

// May take fewer than len bytes; the caller must send the rest. On EAGAIN the pending bit asks
// Sock_Check to call OnSend once there is room.
int DAsyncSocket::Send(void* buf, int len) {
  if (wstate & SOCK_STATE_CLOSED) return -1;
  // MSG_NOSIGNAL: a peer that has reset the connection gives EPIPE here
  // instead of a signal that would end the process.
  ssize_t n = send(sockfd, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n < 0) {
    int e = errno;
    if (e == EWOULDBLOCK) e = EAGAIN;
    SetLastError(e);
    if (e == EAGAIN) wstate |= SOCK_STATE_SENDPENDING;
    return -1;
  }
  return static_cast<int>(n);
}

// Returns -1 both at the end of the stream and on errors; a last error of 0 marks the end, EAGAIN
// means no data yet. A len of 0 would also make recv return 0 and be taken as the end.
int DAsyncSocket::Receive(void* buf, int len) {
  ssize_t n = recv(sockfd, buf, static_cast<size_t>(len), 0);
  if (n > 0) return static_cast<int>(n);
  if (n == 0) {
    SetLastError(0);
    wstate |= SOCK_STATE_CLOSING;
    return -1;
  }
  int e = errno;
  SetLastError(e == EWOULDBLOCK ? EAGAIN : e);
  return -1;
}

int DAsyncSocket::GetSockName(sockaddr* addr, int* addrlen) {
  socklen_t l = static_cast<socklen_t>(*addrlen);
  if (getsockname(sockfd, addr, &l) != 0) {
    SetLastError(errno);
    LOG_Put_Err_Msg("Error. Could not obtain sockname , err %s\n", strerror(errno));
    return 0;
  }
  return 1;
}

// Dotted text (the caller's area holds at least 16 characters) and the port.
static void name_to_text(const sockaddr_in& a, char* text, unsigned short& p) {
  if (inet_ntop(AF_INET, &a.sin_addr, text, 16) == nullptr) text[0] = 0;
  p = ntohs(a.sin_port);
}

// Both names read the same way; the report text is the same for both.
static int socket_name(int fd, bool peer, char* text, unsigned short& p) {
  sockaddr_in a;
  socklen_t l = sizeof a;
  std::memset(&a, 0, sizeof a);
  int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &l)
               : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  // On failure the text becomes empty and the port keeps its old value. The error goes back to the
  // caller, as this free function cannot reach the protected SetLastError.
  if (r != 0) {
    int err = errno;
    text[0] = 0;
    LOG_Put_Err_Msg("Error. Could not obtain sockname , err %s\n", strerror(err));
    return err;
  }
  name_to_text(a, text, p);
  return 0;
}

void DAsyncSocket::GetSockName(char* text, unsigned short& p) {
  int err = socket_name(sockfd, false, text, p);
  if (err != 0) SetLastError(err);
}

void DAsyncSocket::GetPeerName(char* text, unsigned short& p) {
  int err = socket_name(sockfd, true, text, p);
  if (err != 0) SetLastError(err);
}

// poll with no wait, so that descriptors of any number work. The result is
// read as select would give it: 1 when one of the ready events is there.
int DAsyncSocket::Probe(short events, short ready) {
  if (sockfd < 0) return -1;
  pollfd p;
  p.fd = sockfd;
  p.events = events;
  p.revents = 0;
  int r = poll(&p, 1, 0);
  if (r <= 0) return r;
  // poll reports a bad descriptor as an event, where select would fail.
  if (p.revents & POLLNVAL) return -1;
  return (p.revents & ready) ? 1 : 0;
}

// An error or a hang-up counts as ready, as select sees it.
int DAsyncSocket::CouldSend() { return Probe(POLLOUT, POLLOUT | POLLERR | POLLHUP); }

int DAsyncSocket::CouldReceive() { return Probe(POLLIN, POLLIN | POLLERR | POLLHUP); }

// Matches select's exception set, which on TCP means urgent data; a plain error or hang-up gives
// 0.
int DAsyncSocket::AnyError() { return Probe(POLLPRI, POLLPRI); }

// Reading SO_ERROR also clears it, so the caller must keep the value: a second call returns 0
// unless a new error has come.
int DAsyncSocket::SockErr() {
  int e = 0;
  socklen_t l = sizeof e;
  if (getsockopt(sockfd, SOL_SOCKET, SO_ERROR, &e, &l) != 0) {
    SetLastError(errno);
    LOG_Put_Err_Msg("Error. getsockopt, error %s\n", strerror(errno));
    return 0;
  }
  return e;
}

// One call handles at most one accept, connect result or close, or else one send and one receive
// event. A closed socket passes through all tests with no call.
void DAsyncSocket::Sock_Check() {
  int w = wstate;
  if (w & SOCK_STATE_LISTENING) {
    sockaddr_in a;
    socklen_t l = sizeof a;
    int fd = accept(sockfd, reinterpret_cast<sockaddr*>(&a), &l);
    // With nobody waiting, the non-blocking accept fails, which is the usual case here.
    if (fd < 0) return;
    their_addr = a;
    newfd = fd;
    if (set_nonblocking(newfd) != 0) {
      int e = errno;
      SetLastError(e);
      LOG_Put_Err_Msg("Error. Could not change to NON BLOCKING , err %d\n", e);
      // No handler takes it: close it rather than leak the descriptor.
      close(newfd);
      newfd = -1;
      return;
    }
    // Must be cleared before the handler runs, since Accept sets it to tell OnAccept that the
    // descriptor was taken.
    accepted = 0;
    OnAccept(0);
    return;
  }
  if (w & SOCK_STATE_OPENING) {
    int e = SockErr();
    if (e == 0) {
      if (CouldSend() <= 0) return;
      // The connect may have failed between the first check and the poll, and a failed socket also
      // counts as writable, so the error is read again before success is reported.
      e = SockErr();
      if (e == 0) {
        OnConnect(0);
        return;
      }
    }
    SetLastError(e);
    OnConnect(e);
    return;
  }
  // Nothing here clears the bit, so OnClose comes with each pump until a handler closes the
  // socket.
  if (w & SOCK_STATE_CLOSING) {
    OnClose(0);
    return;
  }
  if ((wstate & SOCK_STATE_SENDPENDING) && CouldSend() > 0) {
    wstate &= ~SOCK_STATE_SENDPENDING;
    OnSend(SockErr());
  }
  // wstate is read afresh, not from w, because OnSend may have closed the socket.
  if (!(wstate & (SOCK_STATE_OPENING | SOCK_STATE_CLOSED)) && CouldReceive() > 0) OnReceive(0);
}

// Copies at most size - 1 characters and returns the length kept: with size 4, "abcdef" becomes
// "abc" and 3.
int pem_passwd_cb(char* buf, int size, int, void* userdata) {
  if (buf == nullptr || size <= 0) return 0;
  const char* text = static_cast<const char*>(userdata);
  if (text == nullptr) text = "";
  std::strncpy(buf, text, static_cast<size_t>(size));
  buf[size - 1] = 0;
  return static_cast<int>(std::strlen(buf));
}

void log_do(const char*) {}
