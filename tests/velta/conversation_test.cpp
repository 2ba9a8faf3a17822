// Conversations with the scripted data server over loopback: a session
// started by Login logs in, receives the server's orders and chat in the
// server's order, once each, reads them back and finishes them, and logs in
// again after the server drops the link.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch_support.h"
#include "pinned_clock.h"
#include "peer_codec.h"
#include "script_server.h"

namespace {

using veltatest::BoundedThread;
using veltatest::Callback;
using veltatest::ReapWithin;
using veltatest::RecordingHost;
using veltatest::Today;
using veltatest::WaitUntil;
using veltatest::WorkDir;

char* C(const char* s) { return const_cast<char*>(s); }

class Conversation : public testing::Test {
 protected:
  void SetUp() override {
    port_ = server_.Listen();
    ASSERT_NE(port_, 0);
    veltatest::WriteText(dir_ / "vorn.cfg", veltatest::OneServerConf(port_));
  }
  void TearDown() override { host_.Logout(); }
  peer::ScriptPeer server_;
  uint16_t port_ = 0;
  WorkDir dir_;
  RecordingHost host_;
  peer::PeerResult result_;
};

TEST_F(Conversation, OrdersAndChatReachTheHostInTheServersOrderAndAreFinished) {
  const std::string head = " CODIGO_DATASERVER=01 FECHA=20260301";
  const std::string text =
      "accept\n"
      "expect 201 NOMBRE_USUARIO=alice\n"
      "send 201 BANDERA_LOGIN=S CODIGO_SUCURSAL_INGRESADA_4C=BR4C EQUIPO_USUARIO=EQ01\n"
      "send 111 NUMERO_DATASERVER=1 clase_mensaje=8 mercado=69" + head + "\n"
      "send 113 NUMERO_DATASERVER=2 clase_mensaje=3 mercado=140" + head + "\n"
      "send 121 NUMERO_DATASERVER=3 clase_mensaje=1 mercado=50" + head + "\n"
      "send 575 NUMERO_DATASERVER=4" + head + "\n"
      "# the same order again: delivered once\n"
      "send 111 NUMERO_DATASERVER=1 clase_mensaje=8 mercado=69" + head + "\n"
      "silence 300\n"
      "close\n"
      "accept\n"
      "expect 201 NOMBRE_USUARIO=alice\n"
      "send 201 BANDERA_LOGIN=C\n"
      "# refused, the client restarts its connection\n"
      "expect close\n";
  BoundedThread play([&] { result_ = server_.RunText(text); });
  ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  ASSERT_TRUE(WaitUntil([&] { return host_.Of("message").size() >= 4; }));
  auto msgs = host_.Of("message");
  ASSERT_EQ(msgs.size(), 4u);
  const char* names[] = {"Orden_Transaccion_RFQ", "Orden_Transaccion", "Orden_Transaccion", "Chat"};
  const char* markets[] = {"69", "140", "50", nullptr};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(msgs[i].text, names[i]);
    std::string name = names[i];
    ASSERT_EQ(host_.TakeMessage(&name[0], static_cast<unsigned>(msgs[i].code)), 0);
    if (markets[i] != nullptr) {
      EXPECT_EQ(host_.GetFieldLONG(C("mercado")), std::atol(markets[i]));
    }
    EXPECT_EQ(host_.FinishMessageProcess(&name[0], static_cast<unsigned>(msgs[i].code)), 0);
  }
  EXPECT_EQ(std::string(Glb_Branch_4c, 4), "BR4C");
  // The link drops; the client logs in again and is refused this time.
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("connection").empty(); }));
  EXPECT_EQ(host_.Of("connection")[0].code, 'C');
  EXPECT_FALSE(host_.Of("disconnection").empty());
  EXPECT_EQ(host_.Of("error", 8).size(), 1u);
  play.Join();
  EXPECT_TRUE(result_.ok) << result_.error;
  EXPECT_EQ(host_.Of("message").size(), 4u);
}

// Logout's farewell (the off-line message) against a server that writes
// frames without pause, so that the connection thread is awake at any moment
// Logout may reach it: the farewell reaches the server every time.
TEST_F(Conversation, LogoutsFarewellReachesAServerThatKeepsWriting) {
  peer::PeerOptions busy;
  busy.keepalive_ms = 0;
  peer::ScriptPeer server(busy);
  const uint16_t port = server.Listen();
  ASSERT_NE(port, 0);
  veltatest::WriteText(dir_ / "vorn.cfg", veltatest::OneServerConf(port));
  const int kRounds = 50;
  int lost = 0;
  for (int i = 0; i < kRounds; i++) {
    const std::string text =
        "timeout 10000\naccept\nexpect 201 NOMBRE_USUARIO=alice\n"
        "send 201 BANDERA_LOGIN=S CODIGO_SUCURSAL_INGRESADA_4C=BR4C EQUIPO_USUARIO=EQ01\n"
        "send 575 NUMERO_DATASERVER=" + std::to_string(i + 1) + " CODIGO_DATASERVER=01 FECHA=20260301\n"
        "expect 202 NOMBRE_USUARIO_RETIRO=alice\nexpect close\n";
    host_.Clear();
    peer::PeerResult result;
    BoundedThread play([&] { result = server.RunText(text); });
    ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
    const bool delivered = WaitUntil([&] { return !host_.Of("message").empty(); }, 10000);
    EXPECT_EQ(host_.Logout(), 0);
    play.Join();
    ASSERT_TRUE(delivered) << "round " << i;
    if (!result.ok) {
      lost++;
      ADD_FAILURE() << "round " << i << ", line " << result.line << ": " << result.error;
    }
  }
  EXPECT_EQ(lost, 0) << "farewells lost in " << kRounds << " logouts";
}

// A frame header out of step with the stream (an unknown marker) in front of
// two orders: the client closes the link instead of reading on, so the orders
// lost with it come on the next connection, which the server opens by
// sending them again.
TEST_F(Conversation, ABadFrameHeaderClosesTheLinkAndTheOrdersBehindItComeAgain) {
  const std::string login =
      "accept\n"
      "expect 201 NOMBRE_USUARIO=alice\n"
      "send 201 BANDERA_LOGIN=S TIEMPO_EXPIRACION_CONEXION=80 CODIGO_SUCURSAL_INGRESADA_4C=BR4C "
      "EQUIPO_USUARIO=EQ01\n";
  const std::string orders =
      "send 111 NUMERO_DATASERVER=1 clase_mensaje=3 mercado=69 CODIGO_DATASERVER=01 FECHA=20260301\n"
      "send 111 NUMERO_DATASERVER=2 clase_mensaje=3 mercado=70 CODIGO_DATASERVER=01 FECHA=20260301\n";
  const std::string text = "timeout 20000\n" + login + "send wire \"QVXX\" 03 00 \"abc\"\n" +
                           orders + "expect close\n" + login + orders + "silence 300\n";
  std::thread play([&] { result_ = server_.RunText(text); });
  ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  EXPECT_TRUE(WaitUntil([&] { return host_.Of("message").size() >= 2; }, 20000));
  play.join();
  EXPECT_TRUE(result_.ok) << "line " << result_.line << ": " << result_.error;
  const std::vector<Callback> msgs = host_.Of("message");
  ASSERT_EQ(msgs.size(), 2u);
  for (int i = 0; i < 2; i++) {
    std::string name = msgs[static_cast<size_t>(i)].text;
    ASSERT_EQ(host_.TakeMessage(&name[0], static_cast<unsigned>(msgs[static_cast<size_t>(i)].code)), 0);
    EXPECT_EQ(host_.GetFieldLONG(C("mercado")), 69 + i);
  }
  ASSERT_EQ(host_.Of("disconnection").size(), 1u);
  // The reason's text as far as a packet's source holds it.
  const std::string reason = host_.Of("disconnection")[0].text;
  EXPECT_GE(reason.size(), 20u);
  EXPECT_EQ(reason, std::string("Closed by this host, after a tcp-ip error encountered when receiving")
                        .substr(0, reason.size()));
}

// An accepted login with nothing after it: log begin and end messages that
// come before the tables are ignored (no next-part request, no table
// requests), and when no range message comes within the login's expiry on
// the library clock the session reports it and connects again.
TEST_F(Conversation, NoRangeAfterTheLoginRestartsTheConnection) {
  auto clock = std::make_unique<PinnedClock>(static_cast<int64_t>(time(nullptr)));
  const std::string text =
      "timeout 20000\n"
      "accept\n"
      "expect 201 NOMBRE_USUARIO=alice\n"
      "send 201 BANDERA_LOGIN=S TIEMPO_EXPIRACION_CONEXION=80 CODIGO_SUCURSAL_INGRESADA_4C=BR4C "
      "EQUIPO_USUARIO=EQ01\n"
      "send 205 CODIGO_DATASERVER=01\nsend 204 CODIGO_DATASERVER=01\nsend 205 CODIGO_DATASERVER=01\n"
      "silence 500\n"
      "# the host's sign that everything before it was dispatched\n"
      "send 575 NUMERO_DATASERVER=1 CODIGO_DATASERVER=01 FECHA=20260301\n"
      "expect close\n"
      "accept\n"
      "expect 201 NOMBRE_USUARIO=alice\n"
      "send 201 BANDERA_LOGIN=C\n";
  std::thread play([&] { result_ = server_.RunText(text); });
  ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  const bool marker = WaitUntil([&] { return !host_.Of("message").empty(); }, 10000);
  EXPECT_TRUE(marker);
  const std::string report = "No global table range came after the accepted login";
  auto reported = [&] {
    for (const Callback& c : host_.Of("error", 23001))
      if (c.text.find(report) != std::string::npos) return true;
    return false;
  };
  // Nothing before the expiry.
  PinnedClock::AdvanceUntil(reported, PinnedClock::kRate, 78 * PinnedClock::kRate, 20000);
  EXPECT_FALSE(reported());
  PinnedClock::AdvanceUntil(reported, PinnedClock::kRate, 20 * PinnedClock::kRate, 20000);
  EXPECT_TRUE(reported());
  // Connected again and refused, as the script goes on; the clock moves on
  // through the close's linger time and the pause before the next attempt.
  PinnedClock::AdvanceUntil([&] { return !host_.Of("connection").empty(); }, PinnedClock::kRate / 2,
                            60 * PinnedClock::kRate, 20000);
  EXPECT_TRUE(WaitUntil([&] { return !host_.Of("connection").empty(); }, 20000));
  // The session's waits from here on run on real time.
  clock.reset();
  // Only a Logout that joined the log thread leaves the whole log written.
  EXPECT_EQ(host_.Logout(), 0);
  play.join();
  EXPECT_TRUE(result_.ok) << "line " << result_.line << ": " << result_.error;
  ASSERT_FALSE(host_.Of("connection").empty());
  EXPECT_EQ(host_.Of("connection")[0].code, 'C');
  const std::vector<std::string> texts = veltatest::LogTexts(dir_ / "vorn.log");
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "ER-Log message 205 before the tables ended: ignored"), 2)
      << all;
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "ER-Log message 204 before the tables ended: ignored"), 1)
      << all;
}

// The console's recorded day served live: the server plays the day's script
// to a client with the console's settings and the server's address. The
// script checks what the client sends (login, table requests, log requests,
// the acknowledgement between the log's parts, logout); the host gets the
// day's listed deliveries, in order, once each.
TEST(DayConversation, TheRecordedDayLiveDeliversTheListedMessages) {
  std::vector<std::pair<std::string, unsigned int>> expected;
  {
    std::ifstream in(VELTA_CONSOLE_DATA_DIR "/day.expect");
    std::string line, on, colon, type, word, colon2;
    unsigned int number = 0;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      ASSERT_TRUE(words >> on >> colon >> type >> word >> colon2 >> number) << line;
      expected.emplace_back(type, number);
    }
  }
  ASSERT_EQ(expected.size(), 13u);
  std::string script;
  ASSERT_TRUE(peer::ReadScriptFile(VELTA_CONSOLE_RECORD_DIR "/day.script", &script));
  std::string conf = veltatest::ReadAll(VELTA_CONSOLE_DATA_DIR "/vorn.cfg");
  ASSERT_NE(conf.find("\ntesting_file "), std::string::npos);
  conf.erase(conf.find("\ntesting_file ") + 1);

  peer::ScriptPeer server;
  const uint16_t port = server.Listen();
  ASSERT_NE(port, 0);
  WorkDir dir;
  veltatest::WriteText(dir / "vorn.cfg", conf + "ds_ip_address 127.0.0.1\nds_tcp_port " +
                                             std::to_string(port) + "\n");
  RecordingHost host;
  peer::PeerResult result;
  BoundedThread play([&] { result = server.RunText(script); });
  ASSERT_EQ(host.Login(nullptr, nullptr), 0);
  const bool all = WaitUntil([&] { return host.Of("message").size() >= expected.size(); }, 30000);
  // The script ends expecting the logout, so it is sent even when the day
  // fell short.
  const std::vector<Callback> got = host.Of("message");
  if (all) {
    // Field reads come before the logout, which drops the session's records;
    // GetField gives the field's kind (4 ASCII integer, 6 text).
    const struct {
      size_t at;
      const char* field;
      int kind;
      const char* value;
    } reads[] = {{0, "mercado", 4, "140"},
                 {1, "mercado", 4, " 70"},
                 {4, "texto", 6, "Good morning. The TES 2031 at 101.25 is done, thanks."},
                 {11, "texto", 6,
                  "Half a million of the TES 2031 at 101.30 taken; the rest of the order is "
                  "withdrawn."}};
    for (const auto& r : reads) {
      SCOPED_TRACE(r.at);
      std::string type = got[r.at].text;
      ASSERT_EQ(host.TakeMessage(&type[0], static_cast<unsigned int>(got[r.at].code)), 0);
      char value[4096] = {0};
      EXPECT_EQ(host.GetField(C(r.field), value), r.kind);
      EXPECT_EQ(std::string(value), r.value);
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return !host.Of("connection").empty(); }));
  EXPECT_EQ(host.Logout(), 0);
  play.Join();
  EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.error;
  ASSERT_TRUE(all) << got.size() << " of " << expected.size();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].text, expected[i].first);
    EXPECT_EQ(static_cast<unsigned int>(got[i].code) - static_cast<unsigned int>(got[0].code),
              expected[i].second - expected[0].second);
  }
  ASSERT_EQ(host.Of("connection").size(), 1u);
  EXPECT_EQ(host.Of("connection")[0].code, 0);
  EXPECT_TRUE(host.Of("error", 1).empty());
}

// A restart in the same directory. Each session runs in a child process of
// its own (the library's state is the process's), against the script server
// of the parent; the first is killed with SIGKILL after finishing all of the
// day's orders but the second of each log class. The second session's log
// request asks for classes A and B from the last processed number with
// log_last_processed_message F and from the last received one with the
// default L; for class P from the last processed number on the last received
// date, or from 0 when the host takes code 133 (the console's tamvik_feed),
// which also makes every finish count as processed up to its number.
// Whatever the server sends again, only the unfinished orders reach the host.
std::string Le32Text(uint32_t n) {
  char b[20];
  std::snprintf(b, sizeof b, "\\x%02x\\x%02x\\x%02x\\x%02x", n & 0xff, (n >> 8) & 0xff,
                (n >> 16) & 0xff, n >> 24);
  return b;
}

// The orders of one log class, numbered from first to last; class P's are
// persistent, class B's come with a priority above 79.
std::string Orders(char log_class, int first, int last, const std::string& date) {
  std::string out = log_class == 'B' ? "priority 80\n" : "priority 5\n";
  for (int n = first; n <= last; n++)
    out += "send 121 CODIGO_DATASERVER=01 NUMERO_DATASERVER=" + std::to_string(n) +
           " NUMERO_REMITENTE=" + std::to_string(n) + " FECHA=" + date +
           (log_class == 'P' ? " bandera_mensaje_persistente=S" : "") +
           " codigo_primaryuser=PU02 clase_mensaje=5 bandera=A mercado=140 o_d=D codigo_postura=" +
           log_class + std::to_string(n) + "\n";
  return out + "priority 5\n";
}

// One session of the restart: the day script's login and tables, the log
// request expected as given, the day's orders in the log's first part, and a
// live order (the host's sign that everything before it was dispatched).
std::string RestartScript(const std::string& day, const std::string& log_request,
                          const std::string& date, int session) {
  std::string text = day.substr(0, day.find("\nexpect 203 ") + 1) + "timeout 10000\n" +
                     log_request + "expect 888 I data_code=16\nexpect 253\n" +
                     "send 204 CODIGO_DATASERVER=01 FECHA=" + date + "\n" +
                     Orders('P', 1, 3, date) + Orders('A', 1, 3 + session, date) +
                     Orders('B', 1, 3, date) +
                     "send 205 CODIGO_DATASERVER=01 FECHA=" + date + "\nexpect 252\n" +
                     "send 204 CODIGO_DATASERVER=01 FECHA=" + date + "\n" +
                     "send 205 CODIGO_DATASERVER=01 FECHA=" + date + "\n" +
                     "expect 213\nexpect 888 S data_code=14001\nexpect 214\n" +
                     Orders('A', 4 + session, 4 + session, date);
  return text + (session == 0 ? "expect close\n" : "expect 202\nexpect close\n");
}

// The child's session: logs in, takes every order until the live one named
// last, finishes them (all, or all but the second of each class), and writes
// "LABELS;CONNECTIONS\n" to fd. With finish_all it logs out and exits;
// otherwise it waits to be killed.
[[noreturn]] void RunChildSession(int fd, const std::string& last, bool finish_all) {
  std::string report;
  {
    RecordingHost host;
    if (host.Login(nullptr, nullptr) != 0) report = "login failed";
    size_t taken = 0;
    bool done = false;
    WaitUntil([&] {
      const std::vector<Callback> msgs = host.Of("message");
      for (; taken < msgs.size() && !done; taken++) {
        std::string type = msgs[taken].text;
        char label[64] = {0};
        if (host.TakeMessage(&type[0], static_cast<unsigned int>(msgs[taken].code)) != 0 ||
            host.GetField(C("codigo_postura"), label) != 6) {
          report += "?" + type + ",";
          continue;
        }
        report += std::string(label) + ",";
        done = label == last;
        if (finish_all || label[1] != '2')
          host.FinishMessageProcess(&type[0], static_cast<unsigned int>(msgs[taken].code));
      }
      return done;
    }, 20000);
    WaitUntil([&] { return !host.Of("connection").empty(); }, 5000);
    report += ";";
    for (const Callback& c : host.Of("connection")) report += std::to_string(c.code) + ",";
    if (finish_all && host.Logout() != 0) report += "logout failed";
    report += "\n";
    if (write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(3);
    if (!finish_all) sleep(30);
  }
  _exit(0);
}

// Reads the child's report line, waiting at most the bound.
std::string ReadReport(int fd, int bound_ms) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (out.empty() || out.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (std::chrono::steady_clock::now() > end || poll(&p, 1, 50) < 0) break;
    char b[512];
    if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = read(fd, b, sizeof b);
    if (n <= 0) break;
    out.append(b, static_cast<size_t>(n));
  }
  return out;
}

struct RestartCase {
  bool takes_133;    // the console's tamvik_feed stays
  const char* conf;  // added to the console's settings
  uint32_t p_from, a_from, b_from;
};

class Restart : public testing::TestWithParam<RestartCase> {};

TEST_P(Restart, FinishedOrdersNeverReturnAndTheLogIsAskedFromTheConfiguredNumber) {
  // The children inherit the process's tables, which a session run here
  // before would have filled (the table requests would then be checksum
  // queries).
  if (!veltatest::FirstSuiteOfTheProcess())
    GTEST_SKIP() << "needs a process of its own: --gtest_filter=LastProcessed/Restart.*";
  std::string day;
  ASSERT_TRUE(peer::ReadScriptFile(VELTA_CONSOLE_RECORD_DIR "/day.script", &day));
  std::string conf = veltatest::ReadAll(VELTA_CONSOLE_DATA_DIR "/vorn.cfg");
  ASSERT_NE(conf.find("\ntesting_file "), std::string::npos);
  conf.erase(conf.find("\ntesting_file ") + 1);
  if (!GetParam().takes_133) {
    ASSERT_NE(conf.find("\ntamvik_feed 1\n"), std::string::npos);
    conf.erase(conf.find("\ntamvik_feed 1\n") + 1, 14);
  }
  const std::string date = Today();
  const std::string zero6 = "\\x00\\x00\\x00\\x00\\x00\\x00", zero4 = "\\x00\\x00\\x00\\x00";
  const std::string requests[] = {
      "expect 203 PED_LOG_CLASE_LOG=P PED_LOG_CODIGO_DATASERVER=01\n",
      "expect 203 PED_LOG_CLASE_LOG=P PED_LOG_CODIGO_DATASERVER=01 PED_LOG_FECHA_ULTIMO_MENSAJE=" +
          date + " PED_LOG_ULTIMO_MENSAJE_DATASERVER=" +
          std::to_string(GetParam().p_from) + " PED_LOG_RESTO_ULTIMO_MENSAJE=\"A01" + date +
          zero6 + Le32Text(GetParam().a_from) + zero4 + "B01" + date + zero6 +
          Le32Text(GetParam().b_from) + zero4 + "\"\n"};
  // What each session's host took, in order, and its connection results.
  const std::string reports[] = {"P1,P2,P3,A1,A2,A3,B1,B2,B3,A4,;0,\n",
                                 "P2,A2,B2,A5,;0,\n"};
  WorkDir dir;
  for (int session = 0; session < 2; session++) {
    SCOPED_TRACE(session);
    peer::ScriptPeer server;
    const uint16_t port = server.Listen();
    ASSERT_NE(port, 0);
    veltatest::WriteText(dir / "vorn.cfg", conf + GetParam().conf + "ds_ip_address 127.0.0.1\n" +
                                               "ds_tcp_port " + std::to_string(port) + "\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = ForkAtBaseline();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      RunChildSession(fds[1], session == 0 ? "A4" : "A5", session == 1);
    }
    close(fds[1]);
    peer::PeerResult result;
    BoundedThread play(
        [&] { result = server.RunText(RestartScript(day, requests[session], date, session)); });
    const std::string report = ReadReport(fds[0], 30000);
    close(fds[0]);
    if (session == 0) kill(child, SIGKILL);
    int status = 0;
    const bool reaped = ReapWithin(child, &status, 10000);
    play.Join();
    EXPECT_TRUE(reaped);
    EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.error;
    EXPECT_EQ(report, reports[session]);
    if (session == 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      // The reference tables go, so that the server sends them whole again
      // (it does not answer checksum queries); the message indexes stay.
      std::vector<std::string> tables;
      if (DIR* d = opendir(dir.path().c_str())) {
        while (dirent* e = readdir(d)) {
          const std::string name = e->d_name;
          if (name.compare(0, 5, "vorn.") == 0 && name != "vorn.cfg" &&
              name.find(".log") == std::string::npos)
            tables.push_back(name);
        }
        closedir(d);
      }
      EXPECT_FALSE(tables.empty());
      for (const std::string& name : tables) EXPECT_EQ(std::remove((dir / name).c_str()), 0);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LastProcessed, Restart,
                         testing::Values(
                             RestartCase{false, "log_last_processed_message F\n", 1, 1, 1},
                             RestartCase{false, "", 1, 4, 3},
                             // Code 133 taken: every finish counts as processed up to its
                             // number; class P asks from 0.
                             RestartCase{true, "log_last_processed_message F\n", 0, 4, 3}));

// Data-server mode: the library listens, the tests' frame peer is the
// client. A login is announced and echoed accepted, log requests get an
// empty log, and orders reach the host without any subscription.
class DataServerConversation : public testing::Test {
 protected:
  // The client leaves first: a Logout with the link still open waits out
  // the close time-out in real time.
  void TearDown() override {
    client_.Close();
    host_.Logout();
  }

  void Send(const std::string& message) {
    std::string routed = Routed(message, 60);
    put_le16(&routed[4], 100);
    ASSERT_TRUE(client_.Write(codec_.Encode(1, routed)));
  }
  // The next message, keep-alives and clock messages passed over.
  bool Next(std::string* msg) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      Frame f;
      while (!client_.NextFrame(&f)) {
        if (std::chrono::steady_clock::now() > end) return false;
        pollfd p{client_.fd(), POLLIN, 0};
        poll(&p, 1, 10);
        client_.Drain();
      }
      if (f.payload.empty()) continue;
      std::string routed;
      if (!codec_.Decode(f, &routed) || routed.size() < 19) return false;
      std::string body = routed.substr(16 + get_le16(&routed[12]));
      if (body.compare(0, 3, "869") == 0) continue;
      *msg = body;
      return true;
    }
  }

  WorkDir dir_;
  RecordingHost host_;
  FramePeer client_;
  PeerCodec codec_;
};

TEST_F(DataServerConversation, LoginEchoEmptyLogAndOrdersUnfiltered) {
  veltatest::WriteText(dir_ / "vorn.cfg", "data_server DS01\nlocal_code M001\n");
  // Held (bound, not listening) for the test: no other process takes it,
  // and the library's listener still binds it.
  FramePeer hold;
  const uint16_t port = hold.HoldClosed();
  ASSERT_NE(port, 0);
  ASSERT_EQ(host_.Connect(C(""), port, nullptr, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return client_.Connect(port, 200); }));
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("status", 21).empty(); }));
  Send(veltatest::Compose<CMsgLogin>(201, 0, [](CMsgLogin& m) {
    veltatest::SetText(m, NOMBRE_USUARIO, "bob");
    m[BANDERA_LOGIN].Get_Ptr()[0] = 'N';
    m.Init();
  }));
  std::string echo;
  ASSERT_TRUE(Next(&echo));
  CMsgLogin view(nullptr);
  ASSERT_EQ(echo.substr(0, 3), "201");
  ASSERT_GT(echo.size(), static_cast<size_t>(view[BANDERA_LOGIN].m_displacement));
  EXPECT_EQ(echo[static_cast<size_t>(view[BANDERA_LOGIN].m_displacement)], 'S');
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("message").empty(); }));
  EXPECT_EQ(host_.Of("message")[0].text, "User_Entered");
  EXPECT_EQ(host_.Of("message")[0].code, 0);

  Send(veltatest::Compose<CMsgLogReq>(203, 0));
  std::string begin, end;
  ASSERT_TRUE(Next(&begin));
  ASSERT_TRUE(Next(&end));
  EXPECT_EQ(begin.substr(0, 3), "204");
  EXPECT_EQ(end.substr(0, 3), "205");

  Send(veltatest::Compose<CMsgOrder>(121, 0, [](CMsgOrder& m) { m[CLASE_MENSAJE] = 8; }));
  Send(veltatest::Compose<CTamvikWhMsg>(134, 0));
  ASSERT_TRUE(WaitUntil([&] { return host_.Of("message").size() >= 3; }));
  auto msgs = host_.Of("message");
  EXPECT_EQ(msgs[1].text, "Orden_Transaccion_RFQ");
  EXPECT_EQ(msgs[2].text, "TamvikWh");
}

}  // namespace
