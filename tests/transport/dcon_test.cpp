// The connection thread: trying the host slots in turn, the checks and the
// waits between tries, the open link's timers and clock synchronisation, and
// the ways it ends or starts over.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "dcon_fixture.h"

namespace {

TEST_F(DconTest, FailedAttemptsMoveThroughTheSlotsFourAtATime) {
  struct Case {
    int live_slot;  // the peer that keeps the link; -1 none
    std::vector<int> attempts;
  } cases[] = {
      {-1, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0}},
      {2, {0, 0, 0, 0, 1, 1, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.live_slot);
    Fresh();
    for (int i = 0; i < 3; i++) AddPeer();
    StartConnection();
    std::vector<int> seen;
    while (seen.size() < c.attempts.size()) {
      int slot = NextAttempt();
      ASSERT_NE(slot, -1) << "attempt " << seen.size();
      seen.push_back(slot);
      if (slot == c.live_slot) break;
      // Accepted and closed at once: the link dies before any clock moves.
      peers[static_cast<size_t>(slot)]->Close();
      got.clear();
      ASSERT_TRUE(WaitStatus(TCP_STATUS_CLOSED_CONNECTION));
    }
    EXPECT_EQ(seen, c.attempts);
    if (c.live_slot >= 0) {
      EXPECT_TRUE(Within([&] { return d.DCON_state == DCON_ST_NORMCON; }));
      EXPECT_EQ(d.current_host.load(), static_cast<uint32_t>(c.live_slot));
      EXPECT_TRUE(WaitStatus(TCP_STATUS_OPEN_CONNECTION));
    }
    EXPECT_GE(Terminate(), 0);
  }
}


// The clock seconds since the pinned start, and a wait for the connection
// thread's pass at the clock's present time.
bool PassAtNow() {
  return Within([] { return L_process_this_time.load() >= COMMON_GetTime(); });
}

TEST_F(DconTest, ALinkThatLivedFifteenSecondsDropsWithoutCountingAFailure) {
  struct Case {
    int life;
    std::vector<int> attempts;  // the fourth is the one that lives
  } cases[] = {
      {20, {0, 0, 0, 0, 0, 1}},
      {5, {0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.life);
    Fresh();
    AddPeer();
    AddPeer();
    StartConnection();
    std::vector<int> seen;
    while (seen.size() < c.attempts.size()) {
      int slot = NextAttempt();
      ASSERT_NE(slot, -1);
      seen.push_back(slot);
      if (seen.size() == 4) {
        ASSERT_TRUE(Within([&] { return d.DCON_state == DCON_ST_NORMCON; }));
        PinnedClock::AddSeconds(c.life);
        ASSERT_TRUE(PassAtNow());
      }
      peers[static_cast<size_t>(slot)]->Close();
      got.clear();
      ASSERT_TRUE(WaitStatus(TCP_STATUS_CLOSED_CONNECTION));
    }
    EXPECT_EQ(seen, c.attempts);
    EXPECT_GE(Terminate(), 0);
  }
}

TEST_F(DconTest, ConnectLeftInProgressIsCheckedFiveTimesASecondApart) {
  // A listener whose one-place backlog is taken: further connects stay in
  // progress, their handshakes unanswered.
  FramePeer stuck;
  uint16_t port = stuck.Listen(0, 0);
  ASSERT_NE(port, 0);
  FramePeer filler;
  ASSERT_TRUE(filler.Connect(port));
  AddHost(port);
  StartConnection();
  auto local_port = [&]() -> uint16_t {
    int fd = d.DKsock.Get_Sockfd();
    sockaddr_in a;
    socklen_t l = sizeof a;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) return 0;
    return ntohs(a.sin_port);
  };
  ASSERT_TRUE(Within([&] { return local_port() != 0; }));
  uint16_t first = local_port();
  // The attempt seen next starts at a known clock (within one step); the one
  // after it follows four one-second checks and the one-second pause. Each
  // step waits 10 ms of real time: a connection thread that sees a step late
  // on a loaded machine would shift the measure by whole steps.
  const int pause_us = 10000;
  PinnedClock::AdvanceUntil([&] { return local_port() != 0 && local_port() != first; }, 5, 30 * kRate,
                            pause_us);
  uint16_t second = local_port();
  ASSERT_NE(second, first);
  int64_t took = PinnedClock::AdvanceUntil([&] { return local_port() != 0 && local_port() != second; }, 5,
                                           30 * kRate, pause_us);
  EXPECT_GE(took, 5 * kRate - 5);
  EXPECT_LT(took, 5 * kRate + kRate / 2);
  EXPECT_EQ(d.current_host.load(), 0u);
}

TEST_F(DconTest, IdleLinkSendsKeepAlivesAndASilentPeerIsDroppedAndReopened) {
  AddPeer();
  StartConnection();
  ASSERT_EQ(NextAttempt(), 0);
  FramePeer& peer = *peers[0];
  ASSERT_TRUE(WaitStatus(TCP_STATUS_OPEN_CONNECTION));
  ASSERT_TRUE(Within([&] { return d.DCON_state == DCON_ST_NORMCON; }));
  // Nothing written for over 20 seconds: the keep-alive goes out.
  PinnedClock::AddSeconds(21);
  ASSERT_TRUE(PassAtNow());
  Frame f;
  ASSERT_TRUE(Within([&] {
    peer.Drain();
    return peer.NextFrame(&f);
  }));
  EXPECT_EQ(f.marker, "QVCP");
  EXPECT_EQ(f.payload, "");
  EXPECT_EQ(Count(TCP_ERROR_EXTRA_TIME), 0);
  // Nothing received for over 60 seconds: the warning, and after 60 more the
  // close, then a reopen on the same slot once the link has gone.
  PinnedClock::AddSeconds(40);
  ASSERT_TRUE(PassAtNow());
  EXPECT_TRUE(WaitStatus(TCP_ERROR_EXTRA_TIME));
  EXPECT_EQ(Count(TCP_ERROR_NO_RECVED), 0);
  PinnedClock::AddSeconds(61);
  ASSERT_TRUE(PassAtNow());
  EXPECT_TRUE(WaitStatus(TCP_ERROR_NO_RECVED));
  peer.Close();
  EXPECT_EQ(NextAttempt(), 0);
  ASSERT_TRUE(WaitStatus(TCP_STATUS_CLOSED_CONNECTION));
  for (const Packet& p : got) {
    if (p.status == TCP_STATUS_CLOSED_CONNECTION) {
      EXPECT_EQ(p.source, KSOCK_Reason[DO_CLOSE_TCP_ERROR_NO_RECVED]);
    }
  }
}

// Time messages waiting in the send queue (no send thread runs).
int TimeMessagesQueued() {
  int n = 0;
  for (const Packet& p : TakePackets(Glb_Send_Mss)) {
    EXPECT_EQ(p.status, TCP_NO_ERROR);
    EXPECT_EQ(p.data.size(), 207u);
    if (p.data.size() >= 19 && get_le16(p.data.data() + 4) == 1 && p.data.compare(16, 3, "869") == 0) n++;
  }
  return n;
}

TEST_F(DconTest, TimeMessageOnOpeningAndAgainAfter341Seconds) {
  AddPeer();
  StartConnection();
  ASSERT_EQ(NextAttempt(), 0);
  ASSERT_TRUE(Within([&] { return d.DCON_state == DCON_ST_NORMCON; }));
  EXPECT_EQ(TimeMessagesQueued(), 1);
  PinnedClock::AddSeconds(341);
  ASSERT_TRUE(PassAtNow());
  EXPECT_EQ(TimeMessagesQueued(), 0) << "due only after 341 seconds";
  PinnedClock::AddSeconds(2);
  ASSERT_TRUE(PassAtNow());
  EXPECT_TRUE(Within([&] { return Glb_Send_Mss.Is_Any_Pkt() != 0; }));
  EXPECT_EQ(TimeMessagesQueued(), 1);
}

// Listening: the port the socket listens on, once it does.
uint16_t ListeningPort(DCON_DESCR& d) {
  uint16_t port = 0;
  Within([&] {
    if (d.DCON_state != DCON_ST_OPENCHK) return false;
    std::lock_guard<std::mutex> g(d.DCON_lock);
    char text[20];
    unsigned short p = 0;
    if (d.DKsock.Get_Sockfd() != -1) d.DKsock.GetSockName(text, p);
    port = p;
    return port != 0;
  });
  return port;
}

// A peer that connects as soon as the socket listens again (the clock moves
// meanwhile); null when none could.
std::unique_ptr<FramePeer> ConnectWhenListening(uint16_t port) {
  std::unique_ptr<FramePeer> p;
  PinnedClock::AdvanceUntil([&] {
    p.reset(new FramePeer);
    return p->Connect(port, 50);
  }, 5, 30 * PinnedClock::kRate);
  if (p->fd() == -1) p.reset();
  return p;
}

TEST_F(DconTest, ListenerServesOnePeerAfterAnother) {
  StartConnection();  // no address in slot 0: it listens
  uint16_t port = ListeningPort(d);
  ASSERT_NE(port, 0);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    std::unique_ptr<FramePeer> peer = ConnectWhenListening(port);
    ASSERT_TRUE(peer);
    got.clear();
    ASSERT_TRUE(WaitStatus(TCP_STATUS_OPEN_CONNECTION));
    std::string body = "peer " + std::to_string(round);
    ASSERT_TRUE(peer->Write(MakeFrame("QVCP", Routed(body))));
    ASSERT_TRUE(WaitStatus(TCP_STATUS_PACKET_RECEIVED));
    for (const Packet& p : got) {
      if (p.status == TCP_STATUS_PACKET_RECEIVED) {
        EXPECT_EQ(p.data, body + std::string(3, '\0'));
      }
    }
    peer->Close();
    ASSERT_TRUE(WaitStatus(TCP_STATUS_CLOSED_CONNECTION));
  }
}

TEST_F(DconTest, RestartReopensTheLinkOrListensAgain) {
  // Client: the link closes and the same slot is opened again.
  AddPeer();
  StartConnection();
  ASSERT_EQ(NextAttempt(), 0);
  ASSERT_TRUE(WaitStatus(TCP_STATUS_OPEN_CONNECTION));
  DCON_Request(&d, DCON_NEXT_STATE_RESTART);
  FramePeer& peer = *peers[0];
  // The close reaches the peer at the thread's next pass.
  ASSERT_LT(PinnedClock::AdvanceUntil([&] { return !peer.Drain(); }, 5, 10 * kRate), 10 * kRate);
  peer.Close();
  ASSERT_TRUE(WaitStatus(TCP_STATUS_CLOSED_CONNECTION));
  EXPECT_EQ(NextAttempt(), 0);
  got.clear();
  EXPECT_TRUE(WaitStatus(TCP_STATUS_OPEN_CONNECTION));

  // Listener: the link closes with its report and the socket listens again.
  Fresh();
  StartConnection();
  uint16_t port = ListeningPort(d);
  ASSERT_NE(port, 0);
  std::unique_ptr<FramePeer> first = ConnectWhenListening(port);
  ASSERT_TRUE(first);
  ASSERT_TRUE(WaitStatus(TCP_STATUS_OPEN_CONNECTION));
  DCON_Request(&d, DCON_NEXT_STATE_RESTART);
  ASSERT_LT(PinnedClock::AdvanceUntil([&] { return !first->Drain(); }, 5, 10 * kRate), 10 * kRate);
  first->Close();
  ASSERT_TRUE(WaitStatus(TCP_STATUS_CLOSED_CONNECTION));
  got.clear();
  std::unique_ptr<FramePeer> second = ConnectWhenListening(port);
  ASSERT_TRUE(second);
  EXPECT_TRUE(WaitStatus(TCP_STATUS_OPEN_CONNECTION));
}

// Each way into a state from which a terminate must end the connection
// thread within 15 seconds of the clock, its 27s posted.
TEST_F(DconTest, TerminateEndsTheThreadFromEveryState) {
  FramePeer stuck;
  uint16_t stuck_port = stuck.Listen(0, 0);
  FramePeer filler;
  ASSERT_TRUE(filler.Connect(stuck_port));
  struct Case {
    const char* name;
    bool requests;  // the case makes its own requests: no other may follow
    std::function<void()> reach;
  } cases[] = {
      {"set before the thread starts", true,
       [&] {
         AddPeer();
         DCON_Request(&d, DCON_NEXT_STATE_TERMINATE);
         StartConnection();
       }},
      {"connect in progress", false,
       [&] {
         AddHost(stuck_port);
         StartConnection();
         Within([&] { return d.DCON_state == DCON_ST_OPENCHK; });
         PinnedClock::AddTicks(150);
       }},
      {"refused, between attempts", false,
       [&] {
         FramePeer closed;
         AddHost(closed.HoldClosed());
         StartConnection();
         PinnedClock::AdvanceUntil([] { return false; }, 5, kRate * 2);
       }},
      {"link open", false,
       [&] {
         AddPeer();
         StartConnection();
         EXPECT_EQ(NextAttempt(), 0);
         Within([&] { return d.DCON_state == DCON_ST_NORMCON; });
       }},
      {"link open, then a restart after the terminate", true,
       [&] {
         AddPeer();
         StartConnection();
         EXPECT_EQ(NextAttempt(), 0);
         Within([&] { return d.DCON_state == DCON_ST_NORMCON; });
         DCON_Request(&d, DCON_NEXT_STATE_TERMINATE);
         DCON_Request(&d, DCON_NEXT_STATE_RESTART);
       }},
      {"listening, no peer", false,
       [&] {
         StartConnection();
         ListeningPort(d);
       }},
      {"listening, a peer served", false,
       [&] {
         StartConnection();
         uint16_t port = ListeningPort(d);
         peers.push_back(ConnectWhenListening(port));
         WaitStatus(TCP_STATUS_OPEN_CONNECTION);
         Within([&] { return d.DCON_state == DCON_ST_NORMCON; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.reach();
    // The clock moves a tick at a time: on a loaded machine a thread held
    // back must not see it run seconds ahead, which would count against the
    // bound.
    int64_t took = 0;
    if (c.requests) {
      took = PinnedClock::AdvanceUntil([&] { return conn_done.load(); }, 1, 30 * kRate);
      EXPECT_TRUE(conn_done.load()) << "the request was lost";
      EXPECT_EQ(AcceptAny(), -1) << "a connection was opened after the terminate";
    }
    int64_t rest = Terminate(1);
    EXPECT_GE(rest, 0);
    EXPECT_LE(took + rest, 15 * kRate);
    EXPECT_EQ(d.DCON_state.load(), DCON_ST_TERMIN);
    EXPECT_EQ(Count(TCP_SHUTTING_DOWN), 1);
    bool send_27 = false;
    for (const Packet& p : TakePackets(Glb_Send_Mss))
      if (p.status == TCP_SHUTTING_DOWN) send_27 = true;
    EXPECT_TRUE(send_27);
  }
}

double ProcessCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A flood with nobody taking from the receive queue: the connection thread
// stops reading at the queue's mark and keeps the link through the receive
// time-outs, then every frame arrives in order once the reader runs.
TEST_F(DconTest, FloodWaitsAtTheQueuesMarkWithTheLinkKept) {
  ASSERT_TRUE(OpenLink(false));
  FramePeer& peer = *peers[0];
  ASSERT_TRUE(Within([&] { return d.DCON_state == DCON_ST_NORMCON; }));
  got.clear();
  TakePackets(Glb_Recv_Mss);
  const uint32_t kFrames = 20000;
  std::string wire;
  for (uint32_t i = 0; i < kFrames; i++) {
    std::string m = Routed("x");
    put_le32(&m[8], i);
    wire += MakeFrame("QVCP", m);
  }
  std::atomic<bool> wrote{false};
  std::thread writer([&] { wrote = peer.Write(wire, 60000); });
  EXPECT_TRUE(Within([&] { return Glb_Recv_Mss.Queued_Records() >= CMSS_HIGH_WATER_RECORDS; }, 20000));
  // Held back, the thread waits between its looks instead of spinning on a
  // descriptor that stays readable.
  double cpu = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(ProcessCpuSeconds() - cpu, 0.15);
  for (int s = 0; s < 300; s += 10) {
    PinnedClock::AddSeconds(10);
    ASSERT_TRUE(PassAtNow());
  }
  EXPECT_EQ(Glb_Recv_Mss.Queued_Records(), CMSS_HIGH_WATER_RECORDS);
  EXPECT_EQ(d.DCON_state.load(), DCON_ST_NORMCON);
  uint32_t next = 0;
  bool in_order = true;
  std::vector<int> events;
  Within([&] {
    for (const Packet& p : TakePackets(Glb_Recv_Mss)) {
      if (p.status != TCP_STATUS_PACKET_RECEIVED) {
        events.push_back(p.status);
        continue;
      }
      if (get_le32(p.extra.data() + 8) != next) in_order = false;
      next++;
    }
    return next == kFrames;
  }, 60000);
  writer.join();
  EXPECT_TRUE(wrote.load());
  EXPECT_EQ(next, kFrames);
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(events.empty()) << events.front();
  EXPECT_EQ(d.DKsock.GetState(), CONN_STATE_OPENED);
}
}  // namespace
