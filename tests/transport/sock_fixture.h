// A framed socket connected over loopback to a frame-level peer, with the
// socket's receive queue sized for the largest frame.
#ifndef VELTA_TESTS_TRANSPORT_SOCK_FIXTURE_H
#define VELTA_TESTS_TRANSPORT_SOCK_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "frame_peer.h"
#include "test_host.h"
#include "transport/ksock.h"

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
