// The plain-TCP side of the benches: a socket to the peer, set as the library
// sets its own (non-blocking, no other option).
#ifndef VELTA_BENCH_RAW_LINK_H
#define VELTA_BENCH_RAW_LINK_H

#include <cstring>

#include "frame_peer.h"

// -1 when the link did not open.
inline int RawLink(FramePeer& peer) {
  const uint16_t port = peer.Listen();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !peer.Accept(5000)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

#endif
