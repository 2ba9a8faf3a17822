// The send thread and what goes out through it: a message queued as a logout
// queues it, the end of the thread, the routed-message sender and its log
// record, the compression hook on a live link, and reports raised under the
// connection lock.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <future>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "dcon_fixture.h"
#include "peer_codec.h"

namespace {

// Reads and decodes every frame the peer has; false when one does not decode.
bool ReadAll(FramePeer& peer, PeerCodec& codec, std::vector<std::string>* out) {
  peer.Drain();
  Frame f;
  while (peer.NextFrame(&f)) {
    if (f.payload.empty()) continue;  // keep-alive
    std::string m;
    if (!codec.Decode(f, &m)) return false;
    out->push_back(m);
  }
  return true;
}

bool Has(const std::vector<std::string>& v, const std::string& m) {
  for (const std::string& s : v)
    if (s == m) return true;
  return false;
}

TEST_F(DconTest, MessageQueuedAsLogoutDoesReachesThePeer) {
  ASSERT_TRUE(OpenLink(true));
  FramePeer& peer = *peers[0];
  PeerCodec codec;
  std::vector<std::string> in;
  // The opening time message arrives first: the link carries frames.
  ASSERT_TRUE(Within([&] { return ReadAll(peer, codec, &in) && !in.empty(); }));
  // As Logout: the farewell message, the terminate request, the 27s.
  std::string bye = Routed("logout body");
  Glb_Send_Mss.Collect(TCP_NO_ERROR, bye.data(), static_cast<int>(bye.size()), Glb_DS_Id, nullptr);
  DCON_Request(&d, DCON_NEXT_STATE_TERMINATE);
  Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  Glb_Recv_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  // The peer reads to the end of the stream, then closes.
  bool decoded = true;
  PinnedClock::AdvanceUntil([&] {
    decoded = ReadAll(peer, codec, &in) && decoded;
    if (peer.eof()) peer.Close();
    return conn_done && send_done;
  }, 5, 15 * kRate);
  EXPECT_TRUE(conn_done.load());
  EXPECT_TRUE(send_done.load());
  EXPECT_TRUE(decoded);
  EXPECT_TRUE(Has(in, bye));
}

// The peer stops reading until the terminate has been taken: what the send
// queue and the socket hold then is still written before the link closes.
TEST_F(DconTest, WhatWasQueuedBeforeATerminateIsWrittenBeforeTheLinkCloses) {
  d.modesend = SENDPKTNORMAL;
  AddPeer();
  // Small system buffers at both ends, so that the socket's own buffer fills:
  // the peer's before its connection is made, the socket's once it is.
  int small = 4096;
  setsockopt(peers[0]->listen_fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  StartConnection();
  StartSender();
  ASSERT_EQ(NextAttempt(), 0);
  ASSERT_TRUE(WaitStatus(TCP_STATUS_OPEN_CONNECTION));
  FramePeer& peer = *peers[0];
  setsockopt(d.DKsock.Get_Sockfd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::vector<std::string> out;
  for (int i = 0; i < 100; i++) {
    out.push_back(Routed(Pattern(3000 - 19, static_cast<unsigned>(i))));
    Glb_Send_Mss.Collect(TCP_NO_ERROR, out.back().data(), static_cast<int>(out.back().size()), Glb_DS_Id,
                         nullptr);
  }
  ASSERT_TRUE(Within([&] { return d.DCON_pauses > 0; })) << "the socket's buffer never filled";
  out.push_back(Routed("logout body"));
  Glb_Send_Mss.Collect(TCP_NO_ERROR, out.back().data(), static_cast<int>(out.back().size()), Glb_DS_Id,
                       nullptr);
  DCON_Request(&d, DCON_NEXT_STATE_TERMINATE);
  Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  // The connection thread takes the request at its next pass.
  PinnedClock::AdvanceUntil([&] { return d.DCON_state >= DCON_ST_CLOSE; }, 5, 5 * kRate);
  ASSERT_GE(d.DCON_state.load(), DCON_ST_CLOSE);
  PeerCodec codec;
  std::vector<std::string> in;
  bool decoded = true;
  EXPECT_TRUE(Within([&] {
    decoded = ReadAll(peer, codec, &in) && decoded;
    if (peer.eof()) peer.Close();
    return conn_done && send_done;
  }, 10000));
  EXPECT_TRUE(decoded);
  for (size_t i = 0; i < out.size(); i++) EXPECT_TRUE(Has(in, out[i])) << i;
}

// The send thread frames what the queue holds and writes it in batches: the
// peer must read exactly the frames one write per record would have given,
// in order, whether a round fits one pass, crosses the batch bound, or fills
// the socket's whole buffer.
TEST_F(DconTest, BatchedFramesArriveByteIdenticalAndInOrder) {
  d.modesend = SENDPKTNORMAL;
  ASSERT_TRUE(OpenLink(false));
  FramePeer& peer = *peers[0];
  struct Round {
    const char* name;
    int count;
    size_t size, step;  // record i has size + (i * step) % 997 bytes
  } rounds[] = {
      {"queued before the thread starts, past the buffer", 40, 3000, 0},
      {"one record", 1, 200, 0},
      {"many small", 400, 19, 13},
      {"mixed sizes past the batch bound", 60, 700, 331},
      {"near the largest record", 30, 3000, 7},
  };
  // The connection thread queues the opening's time message after it posts
  // the open status; the first round must queue behind it.
  ASSERT_TRUE(Within([] { return Glb_Send_Mss.Queued_Records() >= 1; }));
  bool first = true;
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    std::string want;
    for (int i = 0; i < r.count; i++) {
      std::string m = Routed(Pattern(r.size + (static_cast<size_t>(i) * r.step) % 997,
                                     static_cast<unsigned>(i * 7 + r.count)));
      want += MakeFrame("QVCP", m);
      Glb_Send_Mss.Collect(TCP_NO_ERROR, m.data(), static_cast<int>(m.size()), Glb_DS_Id, nullptr);
    }
    if (first) {
      // The opening's time message is the first record in the queue.
      StartSender();
      ASSERT_TRUE(Within([&] { return peer.Drain() && peer.inbox().size() >= 6; }));
      Frame f;
      ASSERT_TRUE(Within([&] { return peer.Drain() && peer.NextFrame(&f); }));
      EXPECT_EQ(f.marker, "QVCP");
      EXPECT_FALSE(f.payload.empty());
      first = false;
    }
    ASSERT_TRUE(Within([&] { return peer.Drain() && peer.inbox().size() >= want.size(); }))
        << peer.inbox().size() << " of " << want.size();
    ASSERT_EQ(peer.inbox().size(), want.size());
    EXPECT_TRUE(peer.inbox() == want);
    peer.inbox().clear();
  }
  EXPECT_EQ(Count(TCP_ERROR_NO_READY_FOR_SEND), 0);
}

TEST_F(DconTest, ShutdownRecordEndsTheSendThreadWithTheLinkDown) {
  StartSender();
  std::string m = Routed("nobody to send it to");
  for (int i = 0; i < 3; i++)
    Glb_Send_Mss.Collect(TCP_NO_ERROR, m.data(), static_cast<int>(m.size()), Glb_DS_Id, nullptr);
  Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(Within([&] { return send_done.load(); }));
  EXPECT_EQ(Glb_Send_Mss.Is_Any_Pkt(), 0);
  EXPECT_EQ(d.send_running.load(), 0);
}

// Whether DCON_lock was free when each report reached the host: another
// thread tries it.
class LockProbeHost : public CVelta {
 public:
  void OnError(int, char* text, int, int) override {
    bool free = std::async(std::launch::async, [] {
                  if (!glb_DCon_DESCR.DCON_lock.try_lock()) return false;
                  glb_DCon_DESCR.DCON_lock.unlock();
                  return true;
                }).get();
    std::lock_guard<std::mutex> g(m);
    reports.push_back({text ? text : "", free});
  }
  struct Report {
    std::string text;
    bool lock_free;
  };
  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> g(m);
    return reports;
  }

 private:
  std::mutex m;
  std::vector<Report> reports;
};

TEST_F(DconTest, ReportRaisedUnderTheConnectionLockReachesTheHostAfterIt) {
  // Listening on a port another socket holds: the bind gives up under the
  // lock and reports.
  FramePeer holder;
  uint16_t port = holder.Listen();
  ASSERT_NE(port, 0);
  d.tcp_port[0] = port;
  {
    LockProbeHost probe;
    StartConnection();
    auto bind_report = [&] {
      for (const LockProbeHost::Report& r : probe.Reports())
        if (r.text.find("The bind on listen could not be done") != std::string::npos) return true;
      return false;
    };
    PinnedClock::AdvanceUntil(bind_report, 5, 30 * kRate);
    ASSERT_TRUE(bind_report());
    for (const LockProbeHost::Report& r : probe.Reports()) EXPECT_TRUE(r.lock_free) << r.text;
    EXPECT_GE(Terminate(), 0);
  }
  Cur_Vorn = &host;
}

struct Logged {
  std::string label, data, source;
};
std::vector<Logged>* g_logged = nullptr;

void RecordLog(const char* label, const char* data, int len, const char* source, int, char*) {
  if (g_logged != nullptr)
    g_logged->push_back(Logged{label, std::string(data, static_cast<size_t>(len)), source ? source : ""});
}

TEST_F(DconTest, SendPacketLogsAndQueuesByTargetLinkAndSession) {
  struct Case {
    const char* name;
    int target;
    bool link_open, connected;
    const char* label;
    const char* logged_source;  // null: nothing logged
    bool queued;
  } cases[] = {
      {"to the data server", NORMAL_DEST, true, true, "SP-Test", "D", true},
      {"to the data server list", DS_DEST, true, true, "SP-Test", "D", true},
      {"no label", NORMAL_DEST, true, true, "", nullptr, true},
      {"session not connected", NORMAL_DEST, true, false, "SP-Test", "D", false},
      {"link down", NORMAL_DEST, false, true, "SP-Test", nullptr, false},
      {"branch target", NUVA_DEST, true, true, "SP-Test", "B", false},
      {"branch target, link down", NUVA_DEST, false, true, "SP-Test", "B", false},
      {"other target", KRM_DEST, true, true, "SP-Test", nullptr, false},
  };
  std::vector<Logged> logged;
  g_logged = &logged;
  DCON_Set_Log_Msg_Hook(&RecordLog);
  CDestinationsList list(NORMAL_DEST);
  list.Add_in_PU_List("U001");
  list.Add_in_PU_List("U002");
  char body[] = "100message body";
  const int len = static_cast<int>(sizeof body - 1);
  MON_MESS_DESTR want;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (void (*send)(char*, int, CDestinationsList*, int, const char*) : {&COM_Send_Pkt, &COM_Send_Pkt2}) {
      logged.clear();
      Glb_Send_Mss.Initialize();
      list.Set_Target(c.target);
      uint16_t total = DCON_Set_Header(&want, body, len, &list, 7);
      std::string routed(reinterpret_cast<const char*>(want.head), total);
      d.DKsock.state = c.link_open ? CONN_STATE_OPENED : CONN_STATE_DELETING;
      Glb_main_connected = c.connected ? 1 : 0;
      unsigned int sent_before = glb_num_sent_msgs;
      send(body, len, &list, 7, c.label);
      d.DKsock.state = CONN_STATE_DELETING;
      Glb_main_connected = 0;
      if (c.logged_source != nullptr) {
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].label, c.label);
        EXPECT_EQ(logged[0].source, c.logged_source);
        EXPECT_EQ(logged[0].data, routed.substr(OFFSET_TO_NUM_DEST));
      } else {
        EXPECT_TRUE(logged.empty());
      }
      std::vector<Packet> q = TakePackets(Glb_Send_Mss);
      if (c.queued) {
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].status, TCP_NO_ERROR);
        EXPECT_EQ(q[0].data, routed);
        EXPECT_EQ(glb_num_sent_msgs, sent_before + 1);
      } else {
        EXPECT_TRUE(q.empty());
        EXPECT_EQ(glb_num_sent_msgs, sent_before);
      }
    }
  }
  DCON_Set_Log_Msg_Hook(nullptr);
  g_logged = nullptr;
}

TEST_F(DconTest, CompressionHookOnALiveCompressedLinkLeavesBothEndsDecoding) {
  ASSERT_TRUE(OpenLink(true));  // send mode 2 by default
  FramePeer& peer = *peers[0];
  PeerCodec codec;
  std::vector<std::string> in;
  // Short messages go through BSD-Compress, whose dictionaries both ends keep.
  auto exchange = [&](int round) {
    std::vector<std::string> out, back;
    for (int i = 0; i < 6; i++) {
      out.push_back(Routed(Pattern(200 + 37 * i, static_cast<unsigned>(round * 10 + i))));
      Glb_Send_Mss.Collect(TCP_NO_ERROR, out.back().data(), static_cast<int>(out.back().size()), Glb_DS_Id,
                           nullptr);
      back.push_back(Pattern(300 + 11 * i, static_cast<unsigned>(round * 10 + i + 100)));
      ASSERT_TRUE(peer.Write(codec.Encode(SENDPKTCOMPRESS, Routed(back.back()))));
    }
    bool decoded = true;
    ASSERT_TRUE(Within([&] {
      decoded = ReadAll(peer, codec, &in) && decoded;
      return !decoded || Has(in, out.back());
    }));
    EXPECT_TRUE(decoded);
    for (const std::string& m : out) EXPECT_TRUE(Has(in, m));
    got.clear();
    ASSERT_TRUE(Within([&] { return Count(TCP_STATUS_PACKET_RECEIVED) >= 6; }));
    std::vector<std::string> received;
    for (const Packet& p : got)
      if (p.status == TCP_STATUS_PACKET_RECEIVED) received.push_back(p.data);
    ASSERT_EQ(received.size(), back.size());
    for (size_t i = 0; i < back.size(); i++) EXPECT_EQ(received[i], back[i] + std::string(3, '\0')) << i;
  };
  exchange(0);
  d.DKsock.m_compressed = 0;  // the hook's BSD choice
  for (int i = 0; i < 4; i++) {
    std::string data = Pattern(500 + 100 * i, static_cast<unsigned>(i + 50));
    DCON_Compression_Test(&d, &data[0], static_cast<uint16_t>(data.size()));
  }
  exchange(1);
}

TEST(ConnectionManager, StatusTextsAndPlatform) {
  const char* const want[] = {"None",        "Opening at",  "Trying since", "Open init",
                              "Connected at", "Closing at", "Terminating",  "Restarting"};
  for (int i = 0; i < 8; i++) EXPECT_STREQ(DCON_Status[i], want[i]) << i;
  char out[8];
  std::memset(out, 'x', sizeof out);
  GetCompilationPlatform(out);
  EXPECT_EQ(std::string(out, 5), std::string("x86\0x", 5));
}

// A restart asked for while a terminate waits does not take its place; a
// terminate takes the place of a pending restart.
TEST(ConnectionManager, RequestsNeverLoseATerminate) {
  struct Case {
    std::vector<int> asked;
    int pending;
  } cases[] = {
      {{DCON_NEXT_STATE_TERMINATE, DCON_NEXT_STATE_RESTART}, DCON_NEXT_STATE_TERMINATE},
      {{DCON_NEXT_STATE_RESTART, DCON_NEXT_STATE_TERMINATE}, DCON_NEXT_STATE_TERMINATE},
      {{DCON_NEXT_STATE_RESTART}, DCON_NEXT_STATE_RESTART},
      {{DCON_NEXT_STATE_RESTART, DCON_NEXT_STATE_RESTART}, DCON_NEXT_STATE_RESTART},
  };
  TestHost host;
  for (const Case& c : cases) {
    ASSERT_EQ(DCON_Set_Defaults(&glb_DCon_DESCR), 1);
    EXPECT_EQ(glb_DCon_DESCR.DCON_terminate.load(), DCON_NEXT_STATE_VOID);
    for (int r : c.asked) DCON_Request(&glb_DCon_DESCR, r);
    EXPECT_EQ(glb_DCon_DESCR.DCON_terminate.load(), c.pending);
  }
  // A thread of an earlier session still running: the reset is refused and
  // the pending request stays for it.
  glb_DCon_DESCR.send_running = 1;
  EXPECT_EQ(DCON_Set_Defaults(&glb_DCon_DESCR), 0);
  EXPECT_EQ(glb_DCon_DESCR.DCON_terminate.load(), DCON_NEXT_STATE_RESTART);
  EXPECT_TRUE(host.Reported("still run"));
  glb_DCon_DESCR.send_running = 0;
  EXPECT_EQ(DCON_Set_Defaults(&glb_DCon_DESCR), 1);
}

}  // namespace
