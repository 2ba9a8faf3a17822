// A peer that floods the link with small frames while nobody takes them from
// the receive queue: the socket stops reading at the queue's high-water mark,
// keeps the link open, and delivers every frame once the reader runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "frame_peer.h"
#include "sock_fixture.h"
#include "pinned_clock.h"
#include "test_host.h"
#include "transport/ksock.h"
#include "transport/slotm.h"

namespace {

// A 20-byte routed message whose sender field carries its number: with the
// frame header, 26 bytes on the wire.
std::string Numbered(uint32_t n) {
  std::string m = Routed("x");
  put_le32(&m[8], n);
  return m;
}

// The socket as the library's, reporting into q, open to the peer; the open
// report taken.
void Open(KSocket& ks, CMss_Arr& q, FramePeer& peer) {
  ks.m_id = "D";
  ks.m_id_len = 1;
  ks.m_Recv_Mss = &q;
  ks.mode_to_send = SENDPKTNORMAL;
  const uint16_t port = peer.Listen();
  ASSERT_NE(port, 0);
  ks.Connect(htonl(INADDR_LOOPBACK), port);
  ASSERT_TRUE(PumpUntil(ks, nullptr, [&] { return ks.GetState() == CONN_STATE_OPENED; }));
  ASSERT_TRUE(peer.Accept());
  ASSERT_EQ(TakePackets(q).size(), 1u);
}

TEST(ReceiveFlowControl, FloodWaitsAtTheHighWaterMarkThenArrivesWhole) {
  TestHost host;
  PinnedClock clock(1700000000);
  CMss_Arr q(6, 3300, CMSS_FIFO);  // as the library's receive queue
  KSocket ks;
  FramePeer peer;
  ASSERT_NO_FATAL_FAILURE(Open(ks, q, peer));

  const uint32_t kFrames = 100000;
  std::string wire;
  for (uint32_t i = 0; i < kFrames; i++) wire += MakeFrame("QVCP", Numbered(i));
  ASSERT_EQ(wire.size(), 26u * kFrames);
  std::atomic<bool> wrote{false};
  std::thread writer([&] { wrote = peer.Write(wire, 120000); });

  // Nobody reads the queue: it fills to the mark and stays there while the
  // clock runs well past the receive time-out and its extra time.
  ASSERT_TRUE(PumpUntil(ks, nullptr, [&] { return q.Queued_Records() >= CMSS_HIGH_WATER_RECORDS; },
                        30000));
  for (int s = 0; s < 300; s += 10) {
    PinnedClock::AddSeconds(10);
    ks.Control(COMMON_GetTime());
    PumpUntil(ks, nullptr, [] { return false; }, 5);
  }
  EXPECT_EQ(q.Queued_Records(), CMSS_HIGH_WATER_RECORDS);
  EXPECT_LT(q.m_num_recs, 2 * CMSS_HIGH_WATER_RECORDS);
  EXPECT_EQ(ks.rx_paused, 1);
  EXPECT_EQ(ks.GetState(), CONN_STATE_OPENED);

  // The reader runs: every frame arrives once, in order, and nothing else.
  uint32_t next = 0;
  bool in_order = true;
  std::vector<int> events;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (next < kFrames && std::chrono::steady_clock::now() < end) {
    ks.Control(COMMON_GetTime());
    ks.Sock_Check();
    for (const Packet& p : TakePackets(q)) {
      if (p.status != TCP_STATUS_PACKET_RECEIVED) {
        events.push_back(p.status);
        continue;
      }
      if (get_le32(p.extra.data() + 8) != next || p.data != std::string("x\0\0\0", 4)) in_order = false;
      next++;
    }
  }
  writer.join();
  ks.Control(COMMON_GetTime());  // a look with the queue empty resumes reading
  EXPECT_TRUE(wrote.load());
  EXPECT_EQ(next, kFrames);
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(events.empty()) << events.front();
  EXPECT_EQ(ks.GetState(), CONN_STATE_OPENED);
  EXPECT_EQ(ks.rx_paused, 0);
}

// The host is slow (its callback blocks, nobody takes from the receive
// queue) while the server has written past the queue's mark, and the link
// closes from this side (its expiry, or a terminate). Closing still reads:
// every frame the server wrote reaches the queue, in order, ahead of the
// close report, whether the linger runs out or the server ends its stream.
TEST(ReceiveFlowControl, ClosingReadsPastTheMarkWhatTheServerWrote) {
  const struct {
    const char* what;
    bool peer_ends;
  } cases[] = {{"the linger runs out", false}, {"the server ends its stream", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host;
    PinnedClock clock(1700000000);
    CMss_Arr q(6, 3300, CMSS_FIFO);
    KSocket ks;
    FramePeer peer;
    ASSERT_NO_FATAL_FAILURE(Open(ks, q, peer));

    const uint32_t kFrames = 3 * CMSS_HIGH_WATER_RECORDS;
    std::string wire;
    for (uint32_t i = 0; i < kFrames; i++) wire += MakeFrame("QVCP", Numbered(i));
    // The whole stream fits the system's buffers: the server is done writing.
    ASSERT_TRUE(peer.Write(wire, 20000));
    ASSERT_TRUE(PumpUntil(ks, nullptr, [&] { return ks.rx_paused == 1; }, 20000));
    ASSERT_EQ(q.Queued_Records(), CMSS_HIGH_WATER_RECORDS);

    ks.DoClose(DO_CLOSE_1);
    if (c.peer_ends) peer.ShutdownWrite();
    // Past the 8-second linger, a second at a time; the host still blocked.
    for (int s = 0; s < 12 && ks.GetState() != CONN_STATE_DELETING; s++) {
      PinnedClock::AddSeconds(1);
      ks.Control(COMMON_GetTime());
      PumpUntil(ks, nullptr, [&] { return ks.GetState() == CONN_STATE_DELETING; }, 20);
    }
    ASSERT_EQ(ks.GetState(), CONN_STATE_DELETING);

    uint32_t next = 0;
    bool in_order = true, closed_last = false;
    for (const Packet& p : TakePackets(q)) {
      if (p.status == TCP_STATUS_CLOSED_CONNECTION) {
        closed_last = true;
        continue;
      }
      if (p.status != TCP_STATUS_PACKET_RECEIVED) continue;
      if (closed_last || get_le32(p.extra.data() + 8) != next) in_order = false;
      next++;
    }
    EXPECT_EQ(next, kFrames) << "frames the server wrote that never reached the queue: " << kFrames - next;
    EXPECT_TRUE(in_order);
    EXPECT_TRUE(closed_last);
  }
}

}  // namespace
