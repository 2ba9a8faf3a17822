// The framed socket over a real loopback connection: wire bytes, unframing,
// time-outs and close reports.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "common/common.h"
#include "sock_fixture.h"
#include "transport/dcon.h"
#include "transport/queues.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST_F(SockTest, PlainFrameOnTheWire) {
  Open(SENDPKTNORMAL);
  char msg[] = "hello";
  EXPECT_EQ(ks->AddRecToSend(msg, 5), 5);
  Frame f;
  ASSERT_TRUE(ReadFrame(&f));
  EXPECT_EQ(peer.inbox(), "");
  EXPECT_EQ(f.marker + std::string("\x05\x00", 2) + f.payload, std::string("QVCP\x05\x00hello", 11));
}

TEST_F(SockTest, KeepAliveAfterIdle) {
  Open(SENDPKTCOMPRESS);
  unsigned int due = ks->timeout_conn;
  ks->Control(due);  // not yet: the idle time must be exceeded
  Settle(50);
  EXPECT_EQ(peer.inbox(), "");
  ks->Control(due + 1);
  ASSERT_TRUE(PumpUntil(*ks, &peer, [&] { return peer.inbox().size() >= 6; }));
  EXPECT_EQ(peer.inbox(), Bytes({'Q', 'V', 'C', 'P', 0, 0}));
  // Written just now, so the next keep-alive is a whole interval away.
  peer.inbox().clear();
  ks->Control(ks->timeout_conn);
  Settle(50);
  EXPECT_EQ(peer.inbox(), "");
}

TEST_F(SockTest, KeepAliveUnderAnyMarkerDeliversNothing) {
  Open(SENDPKTNORMAL);
  std::string wire;
  for (const char* m : {"QVCP", "QVNC", "QVBC", "QVRC", "QVBE", "QVRE", "QVNE", "QVCE"})
    wire += MakeFrame(m, "");
  wire += MakeFrame("QVCP", Routed("after"));
  ASSERT_TRUE(peer.Write(wire));
  ASSERT_TRUE(WaitPackets(1));
  Settle(50);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, TCP_STATUS_PACKET_RECEIVED);
  EXPECT_EQ(got[0].data, std::string("after\0\0\0", 8));
}

TEST_F(SockTest, TwoFramesInOneReadComeInOrder) {
  Open(SENDPKTNORMAL);
  ASSERT_TRUE(peer.Write(MakeFrame("QVCP", Routed("first")) + MakeFrame("QVCP", Routed("second"))));
  ASSERT_TRUE(WaitPackets(2));
  EXPECT_EQ(got[0].data.substr(0, 5), "first");
  EXPECT_EQ(got[1].data.substr(0, 6), "second");
  // The extra data is the first 20 bytes of the routed message.
  EXPECT_EQ(got[0].extra, Routed("first").substr(0, 20));
}

TEST_F(SockTest, FrameSplitOverThreeReadsIsDeliveredOnce) {
  Open(SENDPKTNORMAL);
  std::string wire = MakeFrame("QVCP", Routed(Pattern(300)));
  // Cut inside the 6-byte header and inside the payload.
  for (std::string part : {wire.substr(0, 3), wire.substr(3, 100), wire.substr(103)}) {
    ASSERT_TRUE(peer.Write(part));
    Settle(30);
  }
  ASSERT_TRUE(WaitPackets(1));
  Settle(30);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, Pattern(300) + std::string(3, '\0'));
}

TEST_F(SockTest, NothingQueuedBeforeOpenAndFullBufferRefuses) {
  char msg[5994];
  std::memset(msg, 'x', sizeof msg);
  EXPECT_EQ(ks->AddRecToSend(msg, 100), 100);  // not open: swallowed
  EXPECT_EQ(ks->info_len, 0);
  Open(SENDPKTNORMAL);
  ks->mss_pend = 1;  // hold the writes back so the buffer fills
  for (int i = 0; i < 10; i++) ASSERT_EQ(ks->AddRecToSend(msg, sizeof msg), 5994) << i;
  EXPECT_EQ(ks->info_len, 60000);
  EXPECT_FALSE(ks->IsReadyToSend(0));
  EXPECT_EQ(ks->AddRecToSend(msg, 1), 0);
  EXPECT_EQ(ks->info_len, 60000);
  // Once the writes may go on, every byte reaches the peer.
  ks->mss_pend = 0;
  ks->DoCheckSend();
  ASSERT_TRUE(PumpUntil(*ks, &peer, [&] { return peer.inbox().size() >= 60000; }));
  EXPECT_EQ(peer.inbox().size(), 60000u);
  Frame f;
  int frames = 0;
  while (peer.NextFrame(&f)) {
    EXPECT_EQ(f.payload, std::string(msg, sizeof msg));
    frames++;
  }
  EXPECT_EQ(frames, 10);
}

TEST_F(SockTest, SetExpireTimeDerivesTheIntervals) {
  struct Case {
    unsigned short e;
    int chk, rcv, warn, expired;
  } cases[] = {{100, 25, 60, 60, 100}, {0, 0, 0, 0, 0}, {7, 1, 4, 4, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(ks->SetExpireTime(c.e), 0);
    EXPECT_EQ(ks->time_chk_connection, c.chk) << c.e;
    EXPECT_EQ(ks->time_rcv_connection, c.rcv) << c.e;
    EXPECT_EQ(ks->time_send_expired_warning, c.warn) << c.e;
    EXPECT_EQ(ks->time_send_expired, c.expired) << c.e;
  }
}

TEST_F(SockTest, PeerCloseReportsTheRemoteReason) {
  Open(SENDPKTNORMAL);
  ASSERT_TRUE(peer.Write(MakeFrame("QVCP", Routed("last"))));
  peer.Close();
  ASSERT_TRUE(WaitPackets(2));
  EXPECT_EQ(got[0].status, TCP_STATUS_PACKET_RECEIVED);
  EXPECT_EQ(got[1].status, TCP_STATUS_CLOSED_CONNECTION);
  EXPECT_EQ(got[1].source, "Closed by remote, triggered when receiving data");
  EXPECT_EQ(got[1].data, "D");
  EXPECT_EQ(ks->GetState(), CONN_STATE_DELETING);
}

TEST_F(SockTest, OwnerCloseWaitsForThePeerThenReportsReasonOne) {
  Open(SENDPKTNORMAL);
  ks->DoClose(DO_CLOSE_1);
  EXPECT_EQ(ks->GetState(), CONN_STATE_CLOSING);
  ASSERT_TRUE(PumpUntil(*ks, &peer, [&] { return peer.eof(); }));
  EXPECT_TRUE(Settle(30).empty());
  peer.Close();
  ASSERT_TRUE(WaitPackets(1));
  EXPECT_EQ(got[0].status, TCP_STATUS_CLOSED_CONNECTION);
  EXPECT_EQ(got[0].source, "1");
}

TEST_F(SockTest, LingerEndsAClosingConnection) {
  Open(SENDPKTNORMAL);
  ks->DoClose(DO_CLOSE_1);
  ks->DoClose(DO_CLOSE_TCP_ERROR_NO_RECVED);  // the first reason stays
  ks->Control(ks->timeout_conn - 1);
  EXPECT_EQ(ks->GetState(), CONN_STATE_CLOSING);
  ks->Control(ks->timeout_conn);
  EXPECT_EQ(ks->GetState(), CONN_STATE_DELETING);
  std::vector<Packet> p = TakePackets(q);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].source, "1");
  EXPECT_EQ(ks->do_close_last_reason, 0);
}

TEST_F(SockTest, ReceiveTimeOutWarnsThenCloses) {
  Open(SENDPKTNORMAL);
  unsigned int t = ks->timeout_rcv + 1;
  ks->Control(t);
  ASSERT_EQ(TakePackets(q).size(), 1u);
  EXPECT_EQ(ks->extra_time_recv, 1);
  ks->Control(ks->timeout_rcv + 1);
  std::vector<Packet> p = TakePackets(q);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].status, TCP_ERROR_NO_RECVED);
  EXPECT_EQ(ks->GetState(), CONN_STATE_CLOSING);
  ks->Control(ks->timeout_conn);
  p = TakePackets(q);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].source, "Closed by this host, limit time exeeded and didn't receive alive signal");
}

TEST_F(SockTest, DataArrivingEndsTheReceiveWarning) {
  Open(SENDPKTNORMAL);
  ks->Control(ks->timeout_rcv + 1);
  ASSERT_EQ(TakePackets(q)[0].status, TCP_ERROR_EXTRA_TIME);
  ASSERT_TRUE(peer.Write(MakeFrame("QVCP", "")));
  ASSERT_TRUE(WaitPackets(1));
  EXPECT_EQ(got[0].status, TCP_ERROR_OUT_EXTRA_TIME_SEND);
  EXPECT_EQ(ks->extra_time_recv, 0);
}

// Warnings belong to the connection that raised them: the next connection of
// the same socket ends none, so its first read and write post no status 31
// (which the dispatcher would report as a fault).
TEST_F(SockTest, WarningsLeftByTheLastConnectionEndWithIt) {
  Open(SENDPKTNORMAL);
  ks->Control(ks->timeout_rcv + 1);
  ASSERT_EQ(TakePackets(q)[0].status, TCP_ERROR_EXTRA_TIME);
  ks->extra_time_send = 1;  // as a send warning leaves it
  ks->ForceClose();
  TakePackets(q);

  FramePeer second;
  const uint16_t port = second.Listen();
  ASSERT_NE(port, 0);
  ks->Connect(htonl(INADDR_LOOPBACK), port);
  ASSERT_TRUE(PumpUntil(*ks, nullptr, [&] { return ks->GetState() == CONN_STATE_OPENED; }));
  ASSERT_TRUE(second.Accept());
  ASSERT_TRUE(second.Write(MakeFrame("QVCP", "")));
  char msg[] = "hello";
  ks->AddRecToSend(msg, 5);
  Frame f;
  ASSERT_TRUE(PumpUntil(*ks, &second, [&] { return second.NextFrame(&f); }));
  PumpUntil(*ks, &second, [] { return false; }, 100);
  std::vector<Packet> p = TakePackets(q);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0].status, TCP_STATUS_OPEN_CONNECTION);
  for (const Packet& each : p) EXPECT_NE(each.status, TCP_ERROR_OUT_EXTRA_TIME_SEND);
  EXPECT_EQ(ks->extra_time_recv, 0);
  EXPECT_EQ(ks->extra_time_send, 0);
}

TEST_F(SockTest, SendTimeOutWarnsThenCloses) {
  Open(SENDPKTNORMAL);
  ks->mss_pend = 1;  // a write that cannot go on
  char msg[] = "stuck";
  ks->AddRecToSend(msg, 5);
  unsigned int t = ks->timeout_snd + 1;
  ks->timeout_rcv = t + 1000;  // only the send side is under test
  ks->Control(t);
  std::vector<Packet> p = TakePackets(q);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].status, TCP_ERROR_EXTRA_TIME_SEND);
  EXPECT_EQ(ks->timeout_snd, t + 100);
  ks->Control(ks->timeout_snd + 1);
  p = TakePackets(q);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].status, TCP_STATUS_SEND_ERROR);
  ks->ForceClose();
  p = TakePackets(q);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].source, "Closed by this host, limit time exeeded and couldn't send more data");
}

TEST_F(SockTest, WritingToAResetPeerNeverRaisesSigpipe) {
  Open(SENDPKTNORMAL);
  peer.Abort();
  std::string big(3000, 'z');
  // Keep writing until the error shows; the process must survive it.
  ASSERT_TRUE(PumpUntil(*ks, nullptr, [&] {
    if (ks->GetState() == CONN_STATE_OPENED) ks->AddRecToSend(&big[0], 3000);
    return ks->GetState() != CONN_STATE_OPENED;
  }));
  ASSERT_TRUE(PumpUntil(*ks, nullptr, [&] { return ks->GetState() == CONN_STATE_DELETING; }, 10000) ||
              (ks->Control(ks->timeout_conn), ks->GetState() == CONN_STATE_DELETING));
  std::vector<Packet> p = TakePackets(q);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.back().status, TCP_STATUS_CLOSED_CONNECTION);
}

TEST_F(SockTest, RefusedConnectionReportsCannotConnect) {
  FramePeer closed;
  uint16_t port = closed.HoldClosed();
  ASSERT_NE(port, 0);
  ks->Connect(htonl(INADDR_LOOPBACK), port);
  ASSERT_TRUE(PumpUntil(*ks, nullptr, [&] { return q.Is_Any_Pkt() != 0; }));
  std::vector<Packet> p = TakePackets(q);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].status, TCP_ERROR_CANT_CONNECT);
  EXPECT_EQ(ks->GetState(), CONN_NO_STATE);
  EXPECT_EQ(ks->Get_Sockfd(), -1);
}

TEST_F(SockTest, ListenerServesOnePeer) {
  ks->Create(0, 0);
  ASSERT_EQ(ks->Listen(), 1);
  char text[20];
  unsigned short port = 0;
  ks->GetSockName(text, port);
  ASSERT_NE(port, 0);
  ks->Sock_Check();  // no peer yet: nothing happens
  EXPECT_FALSE(q.Is_Any_Pkt());
  ASSERT_TRUE(peer.Connect(port));
  ASSERT_TRUE(WaitPackets(1));
  EXPECT_EQ(got[0].status, TCP_STATUS_OPEN_CONNECTION);
  EXPECT_EQ(ks->GetState(), CONN_STATE_OPENED);
  ASSERT_TRUE(peer.Write(MakeFrame("QVCP", Routed("over the accepted link"))));
  ASSERT_TRUE(WaitPackets(2));
  EXPECT_EQ(got[1].data.substr(0, 22), "over the accepted link");
  // One listener serves one connection: nobody listens on the port any more.
  FramePeer second;
  EXPECT_FALSE(second.Connect(port, 500));
}

TEST_F(SockTest, DescriptorsAboveSelectLimitWork) {
  rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  if (rl.rlim_max < 1200) GTEST_SKIP() << "descriptor limit too low";
  if (rl.rlim_cur < 1200) {
    rl.rlim_cur = 1200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
  }
  std::vector<int> filler;
  for (int i = 0; i < 1100; i++) {
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  Open(SENDPKTNORMAL);
  EXPECT_GT(ks->Get_Sockfd(), 1024);
  ASSERT_TRUE(peer.Write(MakeFrame("QVCP", Routed("high"))));
  ASSERT_TRUE(WaitPackets(1));
  EXPECT_EQ(got[0].data.substr(0, 4), "high");
  char msg[] = "back";
  ks->AddRecToSend(msg, 4);
  Frame f;
  ASSERT_TRUE(ReadFrame(&f));
  EXPECT_EQ(f.payload, "back");
  for (int fd : filler) close(fd);
}

TEST_F(SockTest, CompressionTestHookLeavesTheConnectionAlone) {
  Open(SENDPKTNORMAL);
  ks->mss_pend = 1;  // keep a frame queued while the hook runs
  std::string queued = Routed("queued");
  ks->AddRecToSend(&queued[0], static_cast<unsigned short>(queued.size()));
  ASSERT_TRUE(peer.Write(MakeFrame("QVCP", Routed("half")).substr(0, 9)));
  Settle(30);
  for (int selector : {0, 2, 3})
    for (size_t n : {size_t{1}, size_t{100}, size_t{2048}, size_t{5000}}) {
      ks->m_compressed = selector;
      std::string d = Pattern(n, static_cast<unsigned>(n));
      ks->Compression_Test(&d[0], static_cast<unsigned short>(n));
    }
  ks->mss_pend = 0;
  ks->DoCheckSend();
  Frame f;
  ASSERT_TRUE(ReadFrame(&f));
  EXPECT_EQ(f.payload, queued);
  ASSERT_TRUE(peer.Write(MakeFrame("QVCP", Routed("half")).substr(9)));
  ASSERT_TRUE(WaitPackets(1));
  EXPECT_EQ(got[0].data.substr(0, 4), "half");
}

TEST_F(SockTest, TailOfAPartialWriteGoesOutWithoutAnotherFrame) {
  ks->Create(0, 1);  // the ssl switch, under which a tail once waited
  Open(SENDPKTNORMAL);
  int small = 4096;  // small kernel buffers: fewer frames fill them
  setsockopt(ks->Get_Sockfd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // Queue fresh noise (it stays 5994 bytes under compression) while the peer
  // reads nothing, until the connection cannot take a whole frame.
  uint32_t x = 17;
  size_t total = 0;
  for (int i = 0; i < 5000 && ks->info_len == 0; i++) {
    std::string msg;
    for (int k = 0; k < 5994; k++) {
      x = x * 1664525u + 1013904223u;
      msg.push_back(static_cast<char>(x >> 24));
    }
    ASSERT_EQ(ks->AddRecToSend(&msg[0], 5994), 5994) << i;
    total += 6000;
  }
  ASSERT_GT(ks->info_len, 0);
  EXPECT_EQ(ks->mss_pend, 1);
  // Nothing more is queued; reading on the far side lets the tail go out.
  ASSERT_TRUE(PumpUntil(*ks, &peer, [&] { return peer.inbox().size() >= total; }, 20000));
  EXPECT_EQ(ks->info_len, 0);
  EXPECT_EQ(ks->mss_pend, 0);
  EXPECT_EQ(peer.inbox().size(), total);
}

TEST_F(SockTest, TimeMessagesAreHandledInsideThePump) {
  Open(SENDPKTNORMAL);
  Glb_Send_Mss.Initialize();
  // An answer to this side's exchange (position 20) is consumed; a server's
  // start (position 12) is stamped, sent back and passed on.
  std::string answer = Routed("869SRV1" + std::string(181, '\0'));
  put_le16(&answer[16 + 97], 20);
  put_le16(&answer[16 + 99 + 8], 0x1234);     // slot 2 seconds: far in the past
  put_le16(&answer[16 + 99 + 48 + 8], 100);   // slot 2 rate
  std::string start = Routed("869SRV1" + std::string(181, '\0'));
  put_le16(&start[16 + 97], 12);
  ASSERT_TRUE(peer.Write(MakeFrame("QVCP", answer) + MakeFrame("QVCP", start) +
                         MakeFrame("QVCP", Routed("plain"))));
  ASSERT_TRUE(WaitPackets(2));
  Settle(30);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data.substr(0, 3), "869");
  EXPECT_EQ(get_le16(got[0].data.data() + 97), 20);
  EXPECT_EQ(got[1].data.substr(0, 5), "plain");
  EXPECT_NE(Glb_time_diff, 0);  // the answer installed an offset
  COMMON_Adjust_Time(0);
  char buf[VORN_ROUTED_PACKET_LEN];
  int len = 0;
  ASSERT_EQ(Glb_Send_Mss.Withdraw(buf, &len, nullptr, nullptr), TCP_NO_ERROR);
  EXPECT_EQ(len, static_cast<int>(start.size()));
  EXPECT_EQ(get_le16(buf + 16 + 97), 20);
  EXPECT_EQ(Glb_Send_Mss.Withdraw(buf, &len, nullptr, nullptr), -1);
}

TEST_F(SockTest, ReasonFromAnAbandonedAttemptIsReportedByTheNextClose) {
  // As a self-connection leaves it when the owner gives the attempt up.
  ks->do_close_last_reason = DO_CLOSE_TCP_SELF_CONNECT;
  Open(SENDPKTNORMAL);
  peer.Close();
  ASSERT_TRUE(WaitPackets(1));
  EXPECT_EQ(got[0].status, TCP_STATUS_CLOSED_CONNECTION);
  EXPECT_EQ(got[0].source, KSOCK_Reason[DO_CLOSE_TCP_SELF_CONNECT]);
  EXPECT_FALSE(got[0].source.empty());
  EXPECT_EQ(ks->do_close_last_reason, 0);
}

}  // namespace
