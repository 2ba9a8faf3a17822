// Composing and sending: the order code by market list, what the send
// routine would drop and a connection that is not up (both refused with the
// host told), global-table data left as composed, destinations, text setters
// that read only the host's text, and the minimum interval between sends on
// a moving pinned clock.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatch_support.h"
#include "pinned_clock.h"
#include "velta/velta_lib.h"

namespace {

using veltatest::DispatcherRun;
using veltatest::LoggedBytes;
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
  // An order that the market list turns into a kind not sent, or into a
  // code no kind has.
  for (const char* recode : {"114", "555"}) {
    SCOPED_TRACE(recode);
    run_.reset();
    Start(std::string("use_msg_code ") + recode + " in markets 50\n");
    host_.Clear();
    EXPECT_EQ(SendOrder(121, 50), 15);
    EXPECT_EQ(host_.Of("error", 14).size(), 1u);
    EXPECT_TRUE(SentBodies().empty());
  }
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

// The state of a thread of this process: 'S' while it sleeps.
char ThreadState(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Five sends in a row with an interval of 5 s, on a clock that moves a tick
// (10 ms) at a time, only while the sending thread sleeps: the clock reads
// then the moments at which the sends end, and each is the interval after the
// one before. Recording a slept moment as milliseconds counted in ticks made
// the gaps grow tenfold at each send. After the clock went back, the wait is
// still the interval. Every wait also ends on real time: the interval is long
// enough that the mover, starved on a loaded machine, still gets there first.
// With no interval the next sends go at once, though the last was just now.
TEST_F(Compose, SendsInARowGoOutTheIntervalApart) {
  Start();
  // Each run later than the one before, whose sends are then far behind.
  static int runs = 0;
  PinnedClock clock(Utc(2026, 3, 1, 9, 0, 0) + 100000 * runs++, 100000);
  auto send = [&]() {
    EXPECT_EQ(host_.InitMessage(C("Chat")), 0);
    EXPECT_EQ(host_.SendMessage(C("Chat")), 0);
    return PinnedClock::GetTicks();
  };
  const int64_t interval_ms = 5000;
  Glb_Send_Msg_Delay_Millisec = interval_ms;
  const long sender = syscall(SYS_gettid);
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done.load()) {
      if (ThreadState(sender) == 'S') PinnedClock::AddTicks(1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  // Far from any earlier send: the first goes at once.
  PinnedClock::AddSeconds(1000);
  const int64_t first_asked = PinnedClock::GetTicks();
  std::vector<int64_t> ends = {send()};
  EXPECT_EQ(ends[0], first_asked);
  for (int i = 1; i < 5; i++) {
    ends.push_back(send());
    const int64_t gap_ms = (ends[i] - ends[i - 1]) * 1000 / PinnedClock::kRate;
    EXPECT_EQ(gap_ms, interval_ms) << "send " << i + 1;
    if (gap_ms != interval_ms) break;  // a growing gap would only grow further
  }
  if (!HasFailure()) {
    PinnedClock::AddSeconds(-3600);
    const int64_t asked = PinnedClock::GetTicks();
    ends.push_back(send());
    EXPECT_EQ((ends.back() - asked) * 1000 / PinnedClock::kRate, interval_ms);
  }
  done = true;
  mover.join();

  // No interval: no wait, on a clock that no longer moves; a wait would take
  // the whole interval of real time.
  Glb_Send_Msg_Delay_Millisec = 0;
  const auto t0 = std::chrono::steady_clock::now();
  send();
  send();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(interval_ms / 2));
  EXPECT_TRUE(host_.Of("error").empty());
  EXPECT_EQ(SentBodies().size(), 2u + ends.size());
}

// The text setters take the host's text up to its NUL, whatever the field's
// kind copies: a 1-character text that ends where the host's memory ends
// (before a page that cannot be read), one followed by other host data, and
// a null one, through both setters, on every text, raw and date field of an
// order, a Chat and a Tamvik. The field then holds the text and NUL padding.
TEST_F(Compose, TextSettersReadOnlyTheHostsText) {
  Start();
  const long page = sysconf(_SC_PAGESIZE);
  char* pages = static_cast<char*>(
      mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + page, static_cast<size_t>(page), PROT_NONE), 0);
  char* at_edge = pages + page - 2;
  std::memcpy(at_edge, "x", 2);
  std::string followed("x");
  followed.push_back('\0');
  while (followed.size() < 4000) followed += "HOSTSECRET";

  using Setter = int (CVelta::*)(char*, char*, char*);
  struct Value {
    const char* what;
    char* text;
    char expect;  // the field's first byte; every other byte is NUL
  };
  const Value values[] = {{"before a guard page", at_edge, 'x'},
                          {"followed by host data", &followed[0], 'x'},
                          {"null", nullptr, 0}};
  const std::pair<const char*, Setter> setters[] = {{"SetFieldBSTR", &CVelta::SetFieldBSTR},
                                                    {"SetFieldDATE", &CVelta::SetFieldDATE}};
  CMsgOrder order(nullptr);
  CMsgChat chat(nullptr);
  CTamvikMsg tamvik(nullptr);
  const std::pair<const char*, CMessage*> kinds[] = {
      {"Orden_Transaccion", &order}, {"Chat", &chat}, {"Tamvik", &tamvik}};
  int fields = 0;
  for (const auto& kind : kinds) {
    ASSERT_EQ(host_.InitMessage(C(kind.first)), 0);
    char path[MESSAGE_MAX_PATH] = {};
    for (;;) {
      char* p = path;
      CField* f = kind.second->Next_Field(&p);
      if (f == nullptr) break;
      if (f->m_index == 0) std::strcpy(p, f->m_field_name);
      if (std::strpbrk(path, ".[") != nullptr) continue;
      if (f->m_type != FLD_ALPHA && f->m_type != FLD_DATE) continue;
      fields++;
      CField* composed = Glb_cur_message_ptr->Find_Field(path);
      ASSERT_NE(composed, nullptr) << path;
      char* bytes = Glb_cur_message_ptr->m_data + composed->m_displacement;
      for (const auto& setter : setters)
        for (const Value& v : values) {
          SCOPED_TRACE(std::string(kind.first) + "." + path + " " + setter.first + " " + v.what);
          std::memset(bytes, 'Q', static_cast<size_t>(composed->m_len));
          ASSERT_EQ((host_.*setter.second)(C(kind.first), path, v.text), 0);
          std::string expect(static_cast<size_t>(composed->m_len), '\0');
          expect[0] = v.expect;
          EXPECT_EQ(std::string(bytes, expect.size()), expect);
        }
    }
  }
  EXPECT_GT(fields, 100);
  EXPECT_TRUE(host_.Of("error").empty());

  // What follows the host's text never reaches the wire or the log.
  ASSERT_EQ(host_.InitMessage(C("Orden_Transaccion")), 0);
  ASSERT_EQ(host_.SetFieldBSTR(C("Orden_Transaccion"), C("datos_remitente"), &followed[0]), 0);
  LoggedBytes();
  ASSERT_EQ(host_.SendMessage(C("Orden_Transaccion")), 0);
  auto bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].find("HOSTSECRET"), std::string::npos);
  EXPECT_EQ(LoggedBytes().find("HOSTSECRET"), std::string::npos);
  munmap(pages, static_cast<size_t>(2 * page));
}

}  // namespace
