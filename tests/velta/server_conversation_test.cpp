// Conversations with the scripted data server, each session started by a
// host's real Login from a vorn.cfg: the login byte for byte on the first
// connection and after a failover across configured servers; a record file
// that disagrees with the server reconciled to the server's table, which a
// later unasked last hash answer leaves alone; and a restart in place whose
// log request asks each class from the right numbers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatch_support.h"
#include "message/gt_reference.h"
#include "script_server.h"
#include "session/common_send.h"
#include "session/reffiles.h"
#include "session/session_tables.h"

namespace {

using veltatest::Callback;
using veltatest::RecordingHost;
using veltatest::Today;
using veltatest::WaitUntil;
using veltatest::WorkDir;

char* C(const char* s) { return const_cast<char*>(s); }

// The login the settings below must produce for data server code ds, laid
// out from the scripted server's own message layouts. Time, date and local
// address are masked by the raw comparison.
std::string ExpectedLogin(const std::string& ds) {
  std::string error;
  const peer::Layouts* layouts = peer::DefaultLayouts(&error);
  if (layouts == nullptr) return "";
  const peer::ClassLayout* login = layouts->ClassByCode(201);
  if (login == nullptr) return "";
  std::string m(static_cast<size_t>(login->length), '\0');
  auto put = [&](const char* field, const std::string& value) {
    const peer::FieldLayout* f = layouts->Field(*login, field);
    if (f == nullptr || value.size() > static_cast<size_t>(f->length)) {
      m.clear();
      return;
    }
    m.replace(static_cast<size_t>(f->pos), value.size(), value);
  };
  const std::string zero4(4, '\0');
  m.replace(0, 3, "201");
  // The head at its template offsets: machine, four zero flags, server code,
  // two zero numbers, zero log byte, user, time and date, 15 zero bytes,
  // branch, zeros.
  const size_t head = 3;
  m.replace(head + 0, 4, "M001");
  m.replace(head + 8, 2, ds);
  m.replace(head + 19, 4, "U001");
  m.replace(head + 52, 8, "B0000001");
  put("EQUIPO_USUARIO", "M001");
  put("TEXTO_CLAVE_SUCURSAL", "M001" + zero4 + ds);
  put("NOMBRE_USUARIO", "alice");
  put("CLAVE_USUARIO_16", "secret");
  put("BANDERA_FORMATO_CLAVE_USUARIO", "U");
  put("VERSION", "3003");
  put("BANDERA_TIPO_PRIMARYUSER", "d");
  put("BANDERA_USUARIO", "S");
  put("TIEMPO_EXPIRACION_CONEXION", "  80");
  return m;
}

// A port with nobody listening: a connection to it is refused.
uint16_t RefusingPort() {
  FramePeer probe;
  return probe.Listen();
}

// Accepts every connection and closes it at once, until stopped.
class Slammer {
 public:
  Slammer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        accepted_++;
        close(c);
      }
    });
  }
  ~Slammer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

struct LoginCase {
  const char* name;
  bool failover;  // two servers that fail come before the one that answers
  const char* code;
};

class LoginBytes : public testing::TestWithParam<LoginCase> {
 protected:
  // The connection manager's own pause between attempts stays: it gives the
  // dispatcher time to settle a closed link before the next one opens.
  void SetUp() override { COMMON_Set_Current_DS(nullptr); }  // as a new process
  void TearDown() override { host_.Logout(); }
  WorkDir dir_;
  RecordingHost host_;
};

TEST_P(LoginBytes, TheLoginCarriesTheCodeOfTheServerItReaches) {
  const std::string expected = ExpectedLogin(GetParam().code);
  ASSERT_FALSE(expected.empty());
  peer::ScriptPeer server;
  const uint16_t port = server.Listen();
  ASSERT_NE(port, 0);
  Slammer slammer;
  ASSERT_NE(slammer.port(), 0);
  std::string servers;
  if (GetParam().failover) {
    servers = "data_server DS01\nds_ip_address 127.0.0.1\nds_tcp_port " +
              std::to_string(RefusingPort()) + "\n" +
              "data_server DS02\nds_ip_address 127.0.0.1\nds_tcp_port " +
              std::to_string(slammer.port()) + "\n" + "data_server DS03\n";
  } else {
    servers = "data_server DS01\n";
  }
  veltatest::WriteText(dir_ / "vorn.cfg",
                       servers + "ds_ip_address 127.0.0.1\nds_tcp_port " + std::to_string(port) +
                           "\nlocal_code M001\nuser_code U001\nbranch_code B0000001\n"
                           "user_name alice\npassword secret\ntransaction_feed 1\n");
  peer::PeerResult result;
  std::thread play([&] {
    result = server.RunText("timeout 30000\naccept\nexpect raw " + Hex(expected) +
                            "\nsend 201 BANDERA_LOGIN=S\n");
  });
  EXPECT_EQ(host_.Login(nullptr, nullptr), 0);
  play.join();  // every step of the script is bounded
  EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.error;
  if (GetParam().failover) {
    EXPECT_GT(slammer.accepted(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, LoginBytes,
                         testing::Values(LoginCase{"First", false, "01"},
                                         LoginCase{"ThirdOfThree", true, "03"}),
                         [](const testing::TestParamInfo<LoginCase>& i) { return i.param.name; });

// ---- sessions past the login -----------------------------------------------------------

const char kConf[] =
    "data_server DS01\nlocal_code M001\nuser_code U001\nbranch_code B0000001\n"
    "user_name alice\npassword secret\ntransaction_feed 1\n";

// The level-1 tables of transaction_feed, in the order they are subscribed.
const int kLevelOne[] = {8,  21, 22, 23, 24, 25, 26, 27, 28, 30, 35, 54, 66, 32026, 32053, 32055, 32141};

const uint32_t kEnv = 65536;

// As a new process finds them: no record file bound, no reference record in
// memory, no message code taken (readings of vorn.cfg add codes and never
// drop them); what a session loads comes from the files of its directory.
void FreshProcessTables() {
  std::memset(Glb_suscribed_message, 0, sizeof Glb_suscribed_message);
  ROWMILL_Reset_Files_State_For_Test();
  for (int i = 0; i < glb_ref_files_count; i++)
    if (CRecordTable* t = glb_ref_files[i].table()) t->Delete_All_Records();
}

// Login accepted, the record range, the level-1 subscription (an inscription
// for every table but those given their own expect line), the records sent,
// every table's end, and what the client sends once they are in.
std::string LevelOne(const std::map<int, std::string>& own, const std::string& records,
                     const std::string& before_ends = "") {
  std::string t =
      "timeout 10000\naccept\nexpect 201 NOMBRE_USUARIO=alice\n"
      "send 201 BANDERA_LOGIN=S TIEMPO_EXPIRACION_CONEXION=80\n"
      "send 888 g data_info=\"\\x89\\x13\\x00\\x00\\x00\\x00\\x00\\x00MX\"\n"
      "expect 213\n";
  for (int code : kLevelOne) {
    auto o = own.find(code);
    t += o != own.end() ? o->second : "expect 888 S data_code=" + std::to_string(code) + "\n";
  }
  t += records + before_ends;
  for (int code : kLevelOne) t += "send 888 z data_code=" + std::to_string(code) + "\n";
  return t;
}

std::string City(uint32_t idx, uint32_t crc, const char* code, const char* name) {
  return "send 888 I CGTCity data_code=25 REC_IDX=" + std::to_string(idx) +
         " CRC32=" + std::to_string(crc) + " ENVIRONMENT=" + std::to_string(kEnv) +
         " codigo_3c=" + code + " nombre=\"" + name + "\"\n";
}

std::string Le16(uint16_t v) {
  char b[2];
  put_le16(b, v);
  return std::string(b, 2);
}
std::string Le32(uint32_t v) {
  char b[4];
  put_le32(b, v);
  return std::string(b, 4);
}

// A global-table message of the hash protocol for the cities (code 25):
// answers carry (index, CRC-32, environment) triples, asks identities.
std::string CityHash(char op, const std::vector<std::pair<uint32_t, uint32_t>>& rows, bool ask) {
  std::string m = "888";
  m += op;
  m += Le16(25) + Le16(static_cast<uint16_t>(rows.size())) + std::string(14, '\0');
  for (const auto& r : rows) m += (ask ? "" : Le32(r.first)) + Le32(r.second) + Le32(kEnv);
  return m;
}

// A city's first name, without the zero bytes that pad it.
std::string Name(CMessage* city) {
  const char* p = (*city)[NOMBRE_CITY_1].Get_Ptr();
  return std::string(p, strnlen(p, static_cast<size_t>((*city)[NOMBRE_CITY_1].m_len)));
}

// The cities of these codes the table holds, "code name", whatever their
// record indexes (a loaded file numbers its records afresh), and how many.
std::vector<std::string> CityContents(const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  for (const std::string& code : codes) {
    CCityKey k;
    k.Init(code.c_str());
    CMessage* r = Glb_City_Table->Find_NKey_Record(static_cast<void*>(&k), 1);
    if (r != nullptr)
      out.push_back(code + " " + Name(r));
  }
  out.push_back(std::to_string(Glb_City_Table->Used_Num_Records()));
  return out;
}

// The cities the table holds, "index code name", by record index.
std::vector<std::string> Cities() {
  std::vector<std::string> out;
  for (uint32_t idx = 1; idx <= 20; idx++) {
    CGTCity* r = Glb_City_Table->Find_By_Idx(idx);
    if (r == nullptr) continue;
    out.push_back(std::to_string(idx) + " " + std::string((*r)[CODIGO_3C_CITY].Get_Ptr(), 3) +
                  " " + Name(r));
  }
  return out;
}

class SessionConversation : public testing::Test {
 protected:
  void SetUp() override { FreshProcessTables(); }
  void TearDown() override {
    host_.Logout();
    if (play_.joinable()) play_.join();
    FreshProcessTables();
  }
  // Starts a session of a host against a server playing the script.
  void Start(const std::string& script, const std::string& conf = "") {
    server_.reset(new peer::ScriptPeer());
    const uint16_t port = server_->Listen();
    ASSERT_NE(port, 0);
    veltatest::WriteText(dir_ / "vorn.cfg", kConf + conf + "ds_ip_address 127.0.0.1\nds_tcp_port " +
                                                std::to_string(port) + "\n");
    result_ = peer::PeerResult();
    play_ = std::thread([this, script] { result_ = server_->RunText(script); });
    ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  }
  // Ends the session with a logout, whose off-line message ends the script.
  void End() {
    EXPECT_EQ(host_.Logout(), 0);
    if (play_.joinable()) play_.join();
    EXPECT_TRUE(result_.ok) << "line " << result_.line << ": " << result_.error;
    // Normal operation: no status the dispatcher reports as a fault.
    EXPECT_TRUE(host_.Of("error", 23001).empty());
    host_.Clear();
  }

  WorkDir dir_;
  RecordingHost host_;
  std::unique_ptr<peer::ScriptPeer> server_;
  std::thread play_;
  peer::PeerResult result_;
};

// An order of a log class numbered n: class P persistent, class B with a
// priority above 79.
std::string Order(char log_class, uint32_t n, const std::string& date) {
  return std::string(log_class == 'B' ? "priority 80\n" : "priority 5\n") +
         "send 121 CODIGO_DATASERVER=01 NUMERO_DATASERVER=" + std::to_string(n) +
         " NUMERO_REMITENTE=" + std::to_string(n) + " FECHA=" + date +
         (log_class == 'P' ? " bandera_mensaje_persistente=S" : "") +
         " codigo_primaryuser=PU02 clase_mensaje=5 bandera=A mercado=140 o_d=D codigo_postura=" +
         log_class + std::to_string(n) + "\npriority 5\n";
}

const char kAfterLevelOne[] = "expect 203\nexpect 888 I data_code=16\nexpect 253\n";
// The logout's off-line message; the client then closes the link.
const char kLogout[] = "expect 202\nexpect close\n";

// The record file of a first session holds cities A to D; the server has
// since changed B, deleted C, added E and moved D to another index. The next
// session's hash query lists what the server has: A and D stay (D under its
// new index), B and C go, the new B and E are asked for and arrive, and the
// table and its file end equal to the server's. A last answer that no query
// awaits then changes nothing.
TEST_F(SessionConversation, AFileThatDisagreesEndsEqualToTheServer) {
  const uint32_t a = 0x1000A, b = 0x1000B, b2 = 0x2000B, c = 0x1000C, d = 0x1000D, e = 0x1000E;
  Start(LevelOne({}, City(1, a, "AAA", "Alpha") + City(2, b, "BBB", "Beta") +
                         City(3, c, "CCC", "Gamma") + City(4, d, "DDD", "Delta")) +
        kAfterLevelOne + kLogout);
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("connection", 0).empty(); }));
  EXPECT_EQ(Cities(), (std::vector<std::string>{"1 AAA Alpha", "2 BBB Beta", "3 CCC Gamma",
                                                 "4 DDD Delta"}));
  End();

  FreshProcessTables();
  const std::string query = "expect 888 Q data_code=25 rec_num=4\n";
  const std::string answers =
      "send raw " + Hex(CityHash('H', {{1, a}, {2, b2}}, false)) + "\n" +
      "send raw " + Hex(CityHash('L', {{9, d}, {5, e}}, false)) + "\n" +
      "expect raw " + Hex(CityHash('P', {{0, b2}, {0, e}}, true)) + "\n" +
      City(2, b2, "BBB", "Beta two") + City(5, e, "EEE", "Epsilon");
  const std::string unasked = "send raw " + Hex(CityHash('L', {}, false)) + "\n" +
                              "send raw " + Hex(CityHash('H', {{7, 0x7777}}, false)) + "\n" +
                              "send raw " + Hex(CityHash('L', {{8, 0x8888}}, false)) + "\n" +
                              "silence 300\n" + Order('A', 1, Today());
  Start(LevelOne({{25, query}}, "", answers) + kAfterLevelOne + unasked + kLogout);
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("connection", 0).empty(); }));
  const std::vector<std::string> server = {"1 AAA Alpha", "2 BBB Beta two", "5 EEE Epsilon",
                                           "9 DDD Delta"};
  // The order after the unasked answers tells they were dispatched; the
  // server saw nothing sent in answer to them.
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("message").empty(); }));
  End();
  EXPECT_EQ(Cities(), server);
  EXPECT_EQ(Glb_City_Table->Used_Num_Records(), 4);

  // The file as the next session loads it.
  FreshProcessTables();
  ASSERT_NE(ROWMILL_Load_Persistent_Files(1, 0xFFFFFFFFu), 0);
  EXPECT_EQ(CityContents({"AAA", "BBB", "CCC", "DDD", "EEE"}),
            (std::vector<std::string>{"AAA Alpha", "BBB Beta two", "DDD Delta", "EEE Epsilon", "4"}));
  EXPECT_EQ(Glb_City_Table->Used_Num_Records(), 4);
}

// A session delivers messages of the three classes, the server's message 0
// among them, and the host finishes all but one; the next session in the
// same directory asks every class from the number up to which all of its
// messages were finished.
TEST_F(SessionConversation, ARestartAsksEachClassFromItsProcessedNumber) {
  const std::string date = Today();
  const std::string log = "send 204 CODIGO_DATASERVER=01 FECHA=" + date + "\n" +
                          Order('P', 3, date) + Order('P', 4, date) + Order('A', 0, date) +
                          Order('A', 5, date) + Order('B', 6, date) + Order('B', 7, date) +
                          "send 205 CODIGO_DATASERVER=01 FECHA=" + date + "\nexpect 252\n";
  const std::string conf = "log_last_processed_message F\n";
  Start(LevelOne({}, "") + kAfterLevelOne + log + kLogout, conf);
  ASSERT_TRUE(WaitUntil([&] { return host_.Of("message").size() >= 6; }));
  // Finished in this order: the server's 0 after the 5 of its class; P4 and
  // B6 stay unfinished.
  const std::vector<Callback> msgs = host_.Of("message");
  ASSERT_EQ(msgs.size(), 6u);
  std::map<std::string, unsigned int> number;
  for (const Callback& m : msgs) {
    std::string type = m.text;
    ASSERT_EQ(host_.TakeMessage(&type[0], static_cast<unsigned int>(m.code)), 0);
    char label[64] = {0};
    ASSERT_EQ(host_.GetField(C("codigo_postura"), label), 6);
    number[label] = static_cast<unsigned int>(m.code);
  }
  for (const char* label : {"P3", "A5", "A0", "B7"}) {
    SCOPED_TRACE(label);
    ASSERT_EQ(number.count(label), 1u);
    std::string type = "Orden_Transaccion";
    EXPECT_EQ(host_.FinishMessageProcess(&type[0], number[label]), 0);
  }
  // The 252 answers the 205 behind the orders; a logout before it went out
  // would reach the server first.
  EXPECT_TRUE(WaitUntil([&] {
    bool sent = false;
    veltatest::ForEachLogRecord(dir_ / "vorn.log", [&](uint32_t, const std::string& body) {
      sent = sent || body.find("SM-Asking for next log") != std::string::npos;
    });
    return sent;
  }, 20000));
  End();

  FreshProcessTables();
  const std::string zero6(6, '\0'), zero4(4, '\0');
  // P from 3 (4 is unfinished), A from 5, B from 5 (6 is unfinished).
  const std::string rest = "A01" + date + zero6 + Le32(5) + zero4 + "B01" + date + zero6 + Le32(5) + zero4;
  std::string rest_text;
  for (unsigned char ch : rest) {
    char x[8];
    std::snprintf(x, sizeof x, "\\x%02x", ch);
    rest_text += x;
  }
  const std::string request = "expect 203 PED_LOG_CLASE_LOG=P PED_LOG_CODIGO_DATASERVER=01 "
                              "PED_LOG_FECHA_ULTIMO_MENSAJE=" + date +
                              " PED_LOG_ULTIMO_MENSAJE_DATASERVER=3 PED_LOG_RESTO_ULTIMO_MENSAJE=\"" +
                              rest_text + "\"\n";
  Start(LevelOne({}, "") + request + "expect 888 I data_code=16\nexpect 253\n" + kLogout, conf);
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("connection", 0).empty(); }));
  End();
}

}  // namespace
