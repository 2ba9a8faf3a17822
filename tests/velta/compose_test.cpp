// Composing and sending: the order code by market list, what the send
// routine would drop and a connection that is not up (both refused with the
// host told), global-table data left as composed, destinations, and the
// minimum interval between sends on a pinned clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dispatch_support.h"
#include "pinned_clock.h"

namespace {

using veltatest::DispatcherRun;
using veltatest::RecordingHost;
using veltatest::SentBodies;
using veltatest::WorkDir;

char* C(const char* s) { return const_cast<char*>(s); }

class Compose : public testing::Test {
 protected:
  void Start(const std::string& cfg = "use_msg_code 121 in markets 69 140\n") {
    run_ = std::make_unique<DispatcherRun>(&host_, dir_, false, cfg);
    ASSERT_EQ(run_->init(), 0);
    glb_DCon_DESCR.DCON_state = DCON_ST_NORMCON;
    SentBodies();
  }
  void TearDown() override {
    Glb_Send_Msg_Delay_Millisec = 0;
    run_.reset();
  }
  // Answers a received order of the code: taken, copied, market set, sent.
  int SendOrder(int code, int market) {
    static uint32_t number = 300;
    const size_t before = host_.Of("message").size();
    run_->Post(TCP_STATUS_PACKET_RECEIVED, veltatest::Compose<CMsgOrder>(code, ++number));
    EXPECT_TRUE(veltatest::WaitUntil([&] { return host_.Of("message").size() > before; }));
    const auto got = host_.Of("message").back();
    std::string name = got.text;
    EXPECT_EQ(host_.TakeMessage(&name[0], static_cast<unsigned>(got.code)), 0);
    EXPECT_EQ(host_.InitMessage(C("")), 0);
    EXPECT_EQ(host_.SetFieldLONG(C(""), C("mercado"), market), 0);
    return host_.SendMessage(C(""));
  }

  WorkDir dir_;
  RecordingHost host_;
  std::unique_ptr<DispatcherRun> run_;
};

TEST_F(Compose, OrderCodeByMarketList) {
  Start();
  struct Case {
    int code;
    int market;
    const char* sent;
  };
  const Case cases[] = {{121, 69, "121"}, {121, 140, "121"}, {121, 50, "111"},
                        {111, 69, "121"}, {111, 50, "111"}, {113, 69, "113"}, {113, 50, "113"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " market " << c.market);
    SentBodies();
    ASSERT_EQ(SendOrder(c.code, c.market), 0);
    auto bodies = SentBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].substr(0, 3), c.sent);
  }
  EXPECT_TRUE(host_.Of("error").empty());
}

TEST_F(Compose, StampedOrderCarriesTheConfiguredIdentity) {
  Start();
  PinnedClock clock(Utc(2026, 3, 1, 9, 30, 15));
  ASSERT_EQ(SendOrder(121, 50), 0);
  auto bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 1u);
  CMsgOrder view(nullptr);
  auto at = [&](int id) {
    CField& f = view[id];
    return bodies[0].substr(static_cast<size_t>(f.m_displacement), static_cast<size_t>(f.m_len));
  };
  EXPECT_EQ(at(CODIGO_PRIMARYUSER), "M001");
  EXPECT_EQ(at(USUARIO), "U001");
  EXPECT_EQ(at(FECHA), "20260301");
}

// Kinds the library does not send, and a connection that is not up: the
// host is told and gets the code; nothing is queued.
TEST_F(Compose, RefusedSendsReportAndQueueNothing) {
  Start("use_msg_code 114 in markets 50\n");
  const char* dropped[] = {"Precios_Montos_Transados", "Mantenimiento_Transacciones",
                           "Historia_Posturas", "Mantenimiento_Transaccion_Renta_Fija",
                           "Precios_Por_Hora", "Precios_Por_Hora_Por_Plazo",
                           "Precios_Promedio_Compra", "Precios_Por_Hora_Am_Pm", "Fin_Transaccion"};
  for (const char* kind : dropped) {
    SCOPED_TRACE(kind);
    host_.Clear();
    ASSERT_EQ(host_.InitMessage(C(kind)), 0);
    EXPECT_EQ(host_.SendMessage(C(kind)), 15);
    ASSERT_EQ(host_.Of("error", 14).size(), 1u);
    EXPECT_TRUE(SentBodies().empty());
  }
  // An order that the market list turns into a kind not sent.
  host_.Clear();
  EXPECT_EQ(SendOrder(121, 50), 15);
  EXPECT_EQ(host_.Of("error", 14).size(), 1u);
  EXPECT_TRUE(SentBodies().empty());
  // Not connected (test mode included): 13 with the state.
  for (int state : {DCON_ST_NONE, DCON_ST_OPENING, DCON_ST_CLOSE}) {
    host_.Clear();
    glb_DCon_DESCR.DCON_state = state;
    EXPECT_EQ(host_.InitMessage(C("Chat")), 0);
    EXPECT_EQ(host_.SendMessage(C("Chat")), 13);
    auto errors = host_.Of("error", 14);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find(DCON_Status[state]), std::string::npos) << errors[0].text;
    EXPECT_TRUE(SentBodies().empty());
  }
  glb_DCon_DESCR.DCON_state = DCON_ST_NORMCON;
  EXPECT_EQ(host_.InitMessage(C("Chat")), 0);
  EXPECT_EQ(host_.SendMessage(C("Chat")), 0);
  EXPECT_EQ(SentBodies().size(), 1u);
}

TEST_F(Compose, KindsThatCannotBeComposed) {
  Start();
  for (const char* kind : {"Instruccion_De_Pago", "Login", "No_Such_Kind"}) {
    SCOPED_TRACE(kind);
    host_.Clear();
    EXPECT_EQ(host_.InitMessage(C(kind)), 15);
    ASSERT_EQ(host_.Of("error", 14).size(), 1u);
    EXPECT_EQ(host_.Of("error", 14)[0].text,
              std::string("Illegal record type specified (") + kind + ")");
  }
  // Nothing taken: the empty name gives 15 without a report.
  host_.Clear();
  Glb_taken_message_ptr = nullptr;
  EXPECT_EQ(host_.InitMessage(C("")), 15);
  EXPECT_TRUE(host_.Of("error").empty());
  EXPECT_EQ(host_.LastAcknowledgedMessage(C("20260301"), 5), 0);
}

TEST_F(Compose, GlobalTableDataGoesAsComposed) {
  Start();
  ASSERT_EQ(host_.InitMessage(C("Posturas_Vigentes")), 0);
  CField& data = Glb_send_gt_order_msg[DATA_INFO];
  std::string pattern;
  for (int i = 0; i < data.m_len; i++) pattern.push_back(static_cast<char>('a' + i % 26));
  std::memcpy(data.Get_Ptr(), pattern.data(), pattern.size());
  const std::string before(Glb_send_gt_order_msg.m_data, static_cast<size_t>(Glb_send_gt_order_msg.m_data_len));
  ASSERT_EQ(host_.SendMessage(C("Posturas_Vigentes")), 0);
  auto bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 1u);
  ASSERT_GE(bodies[0].size(), before.size());
  EXPECT_EQ(bodies[0].substr(0, before.size()), before);
}

TEST_F(Compose, DestinationsLastOneMessage) {
  Start();
  EXPECT_EQ(host_.SendMessageTo(C("")), 0);
  EXPECT_EQ(m_dest.Get_Gen_Adress_Len(), 0);
  EXPECT_EQ(host_.SendMessageTo(C("DEST1")), 0);
  EXPECT_GT(m_dest.Get_Gen_Adress_Len(), 0);
  ASSERT_EQ(host_.InitMessage(C("Chat")), 0);
  EXPECT_EQ(m_dest.Get_Gen_Adress_Len(), 0);
  EXPECT_EQ(host_.SendMessageTo(C("DEST1")), 0);
  ASSERT_EQ(host_.SendMessage(C("Chat")), 0);
  EXPECT_EQ(m_dest.Get_Gen_Adress_Len(), 0);
}

// The interval on a clock that stands still: the second send waits the
// whole interval; the moment recorded then is later by the milliseconds
// waited counted as ticks, so a third send 105 ticks after the first still
// waits the rest.
TEST_F(Compose, PacingOnAPinnedClock) {
  Start();
  PinnedClock clock(Utc(2026, 3, 1, 9, 0, 0), 100000);
  auto timed = [&]() {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(host_.InitMessage(C("Chat")), 0);
    EXPECT_EQ(host_.SendMessage(C("Chat")), 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
        .count();
  };
  Glb_Send_Msg_Delay_Millisec = 0;
  EXPECT_LT(timed(), 50);
  Glb_Send_Msg_Delay_Millisec = 100;
  // Far from any earlier send: no wait.
  PinnedClock::AddSeconds(1000);
  EXPECT_LT(timed(), 50);
  EXPECT_GE(timed(), 90);
  PinnedClock::AddTicks(105);
  const auto third = timed();
  EXPECT_GE(third, 40);
  EXPECT_LT(third, 90);
  EXPECT_TRUE(host_.Of("error").empty());
  EXPECT_EQ(SentBodies().size(), 4u);
}

}  // namespace
