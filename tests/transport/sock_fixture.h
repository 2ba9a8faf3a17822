// A framed socket connected over loopback to a frame-level peer, with the
// socket's receive queue sized for the largest frame.
#ifndef VELTA_TESTS_TRANSPORT_SOCK_FIXTURE_H
#define VELTA_TESTS_TRANSPORT_SOCK_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "frame_peer.h"
#include "test_host.h"
#include "transport/ksock.h"
#include "transport/slotm.h"

// A packet taken from a receive queue.
struct Packet {
  int status;
  std::string data;
  std::string source;
  std::string extra;
};

inline std::vector<Packet> TakePackets(CMss_Arr& q) {
  std::vector<Packet> out;
  std::vector<char> buf(static_cast<size_t>(q.m_rec_len));
  for (;;) {
    int len = 0;
    const char* src = nullptr;
    char extra[EXTRA_MESSAGE_DATA];
    int st = q.Withdraw(buf.data(), &len, &src, extra);
    if (st == -1) break;
    out.push_back(Packet{st, std::string(buf.data(), static_cast<size_t>(len)),
                         src ? std::string(src) : std::string(),
                         std::string(extra, EXTRA_MESSAGE_DATA)});
  }
  return out;
}

// Drives the socket's event pump (and the peer's reading) until done() or the
// bound passes.
template <class Done>
bool PumpUntil(KSocket& ks, FramePeer* peer, Done done, int timeout_ms = 5000) {
  return WaitUntil(
      [&] {
        if (done()) return true;
        ks.Sock_Check();
        if (peer != nullptr && peer->fd() != -1) peer->Drain();
        return false;
      },
      timeout_ms, 200);
}

class SockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Cur_Vorn, &host);
    ks.reset(new KSocket);
    ks->m_id = "D";
    ks->m_id_len = 1;
    ks->m_Recv_Mss = &q;
  }

  // Opens the socket as a client of the peer in the given send mode.
  void Open(int mode) {
    ks->mode_to_send = static_cast<uint16_t>(mode);
    uint16_t port = peer.Listen();
    ASSERT_NE(port, 0);
    ks->Connect(htonl(INADDR_LOOPBACK), port);
    ASSERT_TRUE(PumpUntil(*ks, nullptr, [&] { return ks->GetState() == CONN_STATE_OPENED; }));
    ASSERT_TRUE(peer.Accept());
    std::vector<Packet> p = TakePackets(q);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].status, TCP_STATUS_OPEN_CONNECTION);
  }

  // Pumps until n packets have arrived in the receive queue; they collect in
  // got.
  bool WaitPackets(size_t n, int timeout_ms = 5000) {
    return PumpUntil(*ks, &peer, [&] {
      for (Packet& p : TakePackets(q)) got.push_back(p);
      return got.size() >= n;
    }, timeout_ms);
  }

  bool ReadFrame(Frame* f, int timeout_ms = 5000) {
    return PumpUntil(*ks, &peer, [&] { return peer.NextFrame(f); }, timeout_ms);
  }

  // Lets the socket run a while and returns what arrived meanwhile.
  std::vector<Packet> Settle(int ms = 100) {
    PumpUntil(*ks, &peer, [] { return false; }, ms);
    for (Packet& p : TakePackets(q)) got.push_back(p);
    return got;
  }

  TestHost host;
  CMss_Arr q{6, 60100, 1};
  std::unique_ptr<KSocket> ks;
  FramePeer peer;
  std::vector<Packet> got;
};

#endif
