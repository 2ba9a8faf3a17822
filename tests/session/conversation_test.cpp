// Sessions against the scripted data server over loopback, with the real
// connection and send threads and the session dispatcher driven by driver.h: login
// accepted or rejected, the level-1 tables missing, in step or out of step,
// the log phases, and a reconnection in the middle of a download. Each script
// runs in send modes 1 and 2.
#include <arpa/inet.h>

#include <algorithm>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "message/msg_session.h"
#include "script_server.h"
#include "session_fixture.h"
#include "session/reffiles.h"
#include "session/session_tables.h"

namespace sessiontest {
namespace {

const int kModes[] = {1, 2};

// A hash answer listing (record index, CRC-32) pairs, environment kEnv.
std::string HashAnswer(char op, const std::vector<std::pair<uint32_t, uint32_t>>& rows) {
  std::string m = "888";
  m += op;
  char b[18] = {0};
  put_le16(b, 25);
  put_le16(b + 2, static_cast<uint16_t>(rows.size()));
  m += std::string(b, 18);
  for (const auto& r : rows) {
    char t[12];
    put_le32(t, r.first);
    put_le32(t + 4, r.second);
    put_le32(t + 8, kEnv);
    m += std::string(t, 12);
  }
  return "send raw " + Hex(m) + "\n";
}

// n triples from (first index, first CRC-32), both counting up.
std::string HashAnswer(char op, uint32_t first_idx, uint32_t first_crc, int n) {
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (int i = 0; i < n; i++) rows.emplace_back(first_idx + i, first_crc + i);
  return HashAnswer(op, rows);
}

// The two cities of the checksum examples.
const char kCityA[] =
    "send 888 I CGTCity data_code=25 REC_IDX=1 CRC32=305419896 ENVIRONMENT=65536 codigo_3c=AAA\n";
const char kCityB[] =
    "send 888 I CGTCity data_code=25 REC_IDX=2 CRC32=2596069104 ENVIRONMENT=65536 codigo_3c=BBB\n";

// The last answer that lists exactly the two example cities.
const std::string kInStep = HashAnswer('L', {{1, 0x12345678u}, {2, 0x9ABCDEF0u}});

const char kLogin[] =
    "accept\n"
    "expect 201 NOMBRE_USUARIO=alice CLAVE_USUARIO_16=pass-word-16-byt BANDERA_FORMATO_CLAVE_USUARIO=U "
    "VERSION=3003 BANDERA_TIPO_PRIMARYUSER=d BANDERA_USUARIO=S TIEMPO_EXPIRACION_CONEXION=80 "
    "EQUIPO_USUARIO=M001 codigo_dataserver=01\n"
    "send 201 BANDERA_LOGIN=S TIEMPO_EXPIRACION_CONEXION=80\n";
const char kRange[] = "send 888 g data_info=\"\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x01\\x00\"\n"
                      "expect 213\n"
                      "expect 888 S data_code=8\n";
const char kEnds[] = "send 888 z data_code=25\n"
                     "send 888 z data_code=8\n"
                     "expect 203 PED_LOG_CLASE_LOG=P PED_LOG_CODIGO_DATASERVER=01\n"
                     // The announcement: the connected user, then the version.
                     "expect 888 I data_code=16\n"
                     "expect 253\n";

class ConversationTest : public TableSessionTest {
 protected:
  void SetUp() override {
    TableSessionTest::SetUp();
    COMMON_Global_Codes_Add(DATAMANAGER_LIST_ID, 8);
    COMMON_Global_Codes_Add(CITIES_CODE_ID, 25);
    COMMON_Global_Codes_Add(HISTORYTRANSDAYTERM_CODE_ID, 700);
  }
  void TearDown() override {
    End();
    Glb_main_connected = 0;
    TableSessionTest::TearDown();
  }

  // A fresh city table of kind 9, records from the server, optionally holding
  // the two example cities as if loaded from its record file.
  void NewCity(bool loaded) {
    city_.reset(new CTableGTCity(6, nullptr));
    city_->Set_Table_Flag(17);
    G_table_id_equivalence[CITIES_CODE_ID].Ptr_CTableBase = city_.get();
    if (!loaded) return;
    const struct {
      const char* code;
      uint32_t idx, crc;
    } rows[] = {{"AAA", 1, 0x12345678u}, {"BBB", 2, 0x9ABCDEF0u}};
    for (const auto& r : rows) {
      CGTCity rec(nullptr);
      std::memcpy(rec[DATA_INFO].Get_Ptr(), r.code, 3);
      rec.m_data[3] = 'I';
      rec[DATA_CODE] = 25u;
      rec[REC_IDX] = r.idx;
      rec[CRC32] = r.crc;
      rec[ENVIRONMENT] = kEnv;
      city_->m_use_crc32_computing = 1;
      ASSERT_NE(city_->Insert_Local_Record(&rec, nullptr), nullptr);
    }
  }

  // Plays the script in send mode `mode` and answers the server's result.
  peer::PeerResult Play(int mode, const std::string& body,
                        const std::function<void()>& while_running = nullptr) {
    std::string error;
    const peer::Layouts* layouts = peer::DefaultLayouts(&error);
    EXPECT_NE(layouts, nullptr) << error;
    peer::Script script;
    std::string text = "mode " + std::to_string(mode) + "\n" + body;
    if (layouts == nullptr || !peer::ParseScript(text, *layouts, &script, &error)) {
      ADD_FAILURE() << error;
      return peer::PeerResult();
    }
    server_.reset(new peer::ScriptPeer());
    uint16_t port = server_->Listen();
    EXPECT_NE(port, 0);
    DCON_DESCR& d = glb_DCon_DESCR;
    EXPECT_EQ(DCON_Set_Defaults(&d), 1);
    d.fhost[0] = htonl(INADDR_LOOPBACK);
    d.tcp_port[0] = port;
    d.number_of_hosts = 0;
    d.modesend = mode;
    Glb_Send_Mss.Initialize();
    Glb_Recv_Mss.Initialize();
    COMMON_Log_Req(0);
    server_->Start(script);
    driver_.reset(new Driver(city_.get()));
    driver_->Start();
    conn_done_ = send_done_ = false;
    conn_ = std::thread([this] {
      DCON_Init(&glb_DCon_DESCR);
      conn_done_ = true;
    });
    send_ = std::thread([this] {
      DCON_Do_Send(&glb_DCon_DESCR);
      send_done_ = true;
    });
    if (while_running) while_running();
    peer::PeerResult r = server_->Finish();
    End();
    return r;
  }

  // Waits (real time, bounded) for the driver to note an event.
  bool WaitEvent(const std::string& e, int n = 1) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (driver_->Count(e) < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void End() {
    if (conn_.joinable() || send_.joinable()) {
      DCON_Request(&glb_DCon_DESCR, DCON_NEXT_STATE_TERMINATE);
      PinnedClock::AdvanceUntil([&] { return conn_done_.load() && send_done_.load(); }, 5,
                                60 * PinnedClock::kRate);
      if (!send_done_) Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
      if (conn_.joinable()) conn_.join();
      if (send_.joinable()) send_.join();
    }
    if (driver_) driver_->Stop();
  }

  std::unique_ptr<CTableGTCity> city_;
  std::unique_ptr<peer::ScriptPeer> server_;
  std::unique_ptr<Driver> driver_;
  std::thread conn_, send_;
  std::atomic<bool> conn_done_{true}, send_done_{true};
};

TEST_F(ConversationTest, LoginAcceptedAndAFullChatBothWays) {
  // A chat as the host composes it: code and the rest; the send routine
  // stamps the head, whose time and date the server does not compare.
  std::string chat = "575" + Z(80);
  for (int i = 83; i < 3823; i++) chat += static_cast<char>('a' + i % 26);
  std::string stamped = chat;
  stamped.replace(3, 80, Head());
  for (int mode : kModes) {
    SCOPED_TRACE(mode);
    NewCity(false);
    CMsgChat out(nullptr);
    std::memcpy(out.m_data, chat.data(), chat.size());
    peer::PeerResult r = Play(mode,
                              std::string(kLogin) + "expect raw " + Hex(stamped) + "\n" +
                                  "send raw " + Hex(chat) + "\nsilence 100\n",
                              [&] {
                                ASSERT_TRUE(WaitEvent("accepted"));
                                COMMON_Put_Message_In_Send_Queue(&out, 4, nullptr, 0, nullptr);
                              });
    EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
    bool whole = false;
    for (const std::string& m : driver_->Received()) whole |= m == chat + Z(3);
    EXPECT_TRUE(whole);
    EXPECT_EQ(driver_->Events()[0], "opened");
    EXPECT_EQ(driver_->Count("accepted"), 1);
  }
}

TEST_F(ConversationTest, RejectedLoginIsSentAgainAfterReopening) {
  for (char letter : std::string("XNCDRELQc")) {
    for (int mode : kModes) {
      SCOPED_TRACE(testing::Message() << letter << " mode " << mode);
      NewCity(false);
      peer::PeerResult r = Play(mode, std::string("accept\nexpect 201\nsend 201 BANDERA_LOGIN=") +
                                          letter +
                                          "\nexpect close\naccept\nexpect 201 NOMBRE_USUARIO=alice\n");
      EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
      // The driver moves the pinned clock while the restart is pending; on a
      // loaded machine that can pass the idle notice's deadline first, which
      // says nothing of the session.
      std::vector<std::string> e = driver_->Events();
      e.erase(std::remove(e.begin(), e.end(), "status 17"), e.end());
      ASSERT_GE(e.size(), 4u);
      EXPECT_EQ(e[0], "opened");
      EXPECT_EQ(e[1], std::string("rejected ") + letter);
      EXPECT_EQ(e[2], "closed");
      EXPECT_EQ(e[3], "opened");
    }
  }
}

TEST_F(ConversationTest, LevelOneTables) {
  struct Case {
    const char* what;
    bool loaded;        // the city table holds the two example cities
    std::string script;  // after the range and the data-manager list's inscription
    int cities_after;
  };
  const Case cases[] = {
      {"missing: inscription and records", false,
       std::string("expect 888 S data_code=25\n") + kCityA + kCityB, 2},
      {"in step: hash query, last answer, empty last ask", true,
       std::string("expect 888 Q data_code=25 rec_num=2 CRC32=1840444818 ENVIRONMENT=0 REC_IDX=0\n") +
           kInStep + "expect 888 P data_code=25 rec_num=0\n",
       2},
      {"out of step: 700 lacking, the two unlisted deleted", true,
       std::string("expect 888 Q data_code=25 rec_num=2 CRC32=1840444818\n") +
           HashAnswer('H', 100, 0xA000u, 273) + HashAnswer('H', 373, 0xA000u + 273, 273) +
           HashAnswer('L', 646, 0xA000u + 546, 154) +
           "expect 888 N data_code=25 rec_num=320 length=2582\n"
           "expect 888 N data_code=25 rec_num=320 length=2582\n"
           "expect 888 P data_code=25 rec_num=60 length=502\n",
       0},
  };
  for (const Case& c : cases) {
    for (int mode : kModes) {
      SCOPED_TRACE(testing::Message() << c.what << " mode " << mode);
      NewCity(c.loaded);
      peer::PeerResult r =
          Play(mode, std::string(kLogin) + kRange + c.script + kEnds + "silence 100\n");
      EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
      EXPECT_EQ(city_->Used_Num_Records(), c.cities_after);
      EXPECT_EQ(driver_->Count("140"), 1);
    }
  }
}

TEST_F(ConversationTest, LogPhasesThenLevelTwo) {
  for (int mode : kModes) {
    SCOPED_TRACE(mode);
    NewCity(false);
    peer::PeerResult r = Play(mode, std::string(kLogin) + kRange + "expect 888 S data_code=25\n" +
                                        kEnds +
                                        "send 204\nsend 205\nexpect 252\n"
                                        "send 204\nsend 205\nexpect 213\n"
                                        "expect 888 S data_code=700\nexpect 214\n"
                                        "send 204\nsend 205\nsilence 150\n");
    EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
  }
}

TEST_F(ConversationTest, ReconnectionInTheMiddleOfADownload) {
  for (int mode : kModes) {
    SCOPED_TRACE(mode);
    NewCity(false);
    peer::PeerResult r = Play(
        mode, std::string(kLogin) + kRange + "expect 888 S data_code=25\n" + kCityA + kCityB +
                  "silence 50\nclose\n" + kLogin + kRange +
                  "expect 888 Q data_code=25 rec_num=2 CRC32=1840444818\n" + kInStep +
                  "expect 888 P data_code=25 rec_num=0\n" + kEnds + "silence 100\n");
    EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
    EXPECT_EQ(city_->Used_Num_Records(), 2);
    EXPECT_EQ(driver_->Count("140"), 1);
    EXPECT_EQ(driver_->Count("opened"), 2);
  }
}


// The range message and the table request, with no data-manager list.
const char kRangeAlone[] =
    "send 888 g data_info=\"\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x01\\x00\"\nexpect 213\n";

// The tables transaction_feed configures, as (kind, server table code).
const int kFeedTables[][2] = {{5, 8},     {6, 21},    {3, 22},    {8, 23},    {4, 24},    {9, 25},
                              {12, 26},   {10, 27},   {13, 54},   {11, 28},   {7, 30},    {18, 35},
                              {19, 66},   {20, 32026}, {21, 32053}, {22, 32055}, {23, 32141}};

class DownloadTest : public ConversationTest {
 protected:
  void SetUp() override {
    ConversationTest::SetUp();
    SESSION_Tables_Init();
    saved_registry_.assign(G_table_id_equivalence, G_table_id_equivalence + MAX_CODE_ID);
    EmptyTables();
    COMMON_Global_Codes_Clean();
  }
  static void EmptyTables() {
    for (int k = 0; k < MAX_CODE_ID; k++)
      if (CRecordTable* t = static_cast<CRecordTable*>(G_table_id_equivalence[k].Ptr_CTableBase))
        t->Delete_All_Records();
  }
  static std::string Entries(const std::string& log_request) {
    std::string e;
    for (size_t at = 83; at + 3 <= log_request.size() && log_request[at] != 0; at += 25)
      e += log_request.substr(at, 3) + " ";
    return e;
  }
  std::vector<std::string> SeenCodes(const char* code) {
    std::vector<std::string> out;
    for (const peer::Received& r : server_->seen())
      if (r.message.compare(0, 3, code) == 0) out.push_back(r.message);
    return out;
  }
};

// Level 1 of transaction_feed's 17 tables: one table request, the
// inscriptions in ascending code order, records of several kinds, one end
// per table, and after the last exactly one status 140 and one log request.
TEST_F(DownloadTest, TransactionFeedLevelOne) {
  for (const auto& t : kFeedTables) COMMON_Global_Codes_Add(t[0], t[1]);
  std::vector<int> codes;
  for (const auto& t : kFeedTables) codes.push_back(t[1]);
  std::sort(codes.begin(), codes.end());
  std::string inscriptions, ends;
  for (int code : codes) {
    inscriptions += "expect 888 S data_code=" + std::to_string(code) + "\n";
    ends += "send 888 z data_code=" + std::to_string(code) + "\n";
  }
  const std::string records =
      "send 888 I CGTBranches data_code=22 REC_IDX=1 codigo_sucursal=BR000001\n"
      "send 888 C CGTBranches data_code=22 REC_IDX=2 codigo_sucursal=BR000002\n"
      "send 888 I CGTInstit data_code=21 REC_IDX=3 CODIGO_UNICO_INSTITUCION=IN01\n"
      "send 888 I CGTComitentes data_code=66 REC_IDX=4 CLASE_CODIGO_COMITENTES=R "
      "CODIGO_COMITENTE_COMITENTES=PRINCIPAL000001\n"
      "send 888 A CGTBranches data_code=22 REC_IDX=2 codigo_sucursal=BR000003\n"
      "send 888 I CMsgDMTList data_code=8 DMT_TIPO_SERVIDOR=1 DMT_NUMERO=1 DMT_CODIGO_EQUIPOS=DM09\n";
  for (int mode : kModes) {
    SCOPED_TRACE(mode);
    EmptyTables();
    peer::PeerResult r = Play(mode, std::string(kLogin) + kRangeAlone + inscriptions + records + ends +
                                        "expect 203 PED_LOG_CLASE_LOG=P PED_LOG_CODIGO_DATASERVER=01\n"
                                        "expect 888 I data_code=16\nexpect 253\n"
                                        "silence 150\n");
    EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
    EXPECT_EQ(driver_->Count("140"), 1);
    EXPECT_EQ(SeenCodes("203").size(), 1u);
    EXPECT_EQ(Glb_Branches_Table->Used_Num_Records(), 2);
    EXPECT_NE(Glb_Branches_Table->Find_By_Idx(2), nullptr);
    EXPECT_EQ(std::string(Glb_Branches_Table->Find_By_Idx(2)->m_data + 22, 8), "BR000003");
    EXPECT_EQ(Glb_Instit_Table->Used_Num_Records(), 1);
    EXPECT_EQ(Glb_Comitentes_Table->Used_Num_Records(), 1);
    EXPECT_EQ(L_Ref_Table_Num, 0);
  }
}

// A data-server record in the middle of the download adds a known server;
// the log request after the last end asks for both.
TEST_F(DownloadTest, DataManagerListAddsAServerMidDownload) {
  COMMON_Global_Codes_Add(DATAMANAGER_LIST_ID, 8);
  COMMON_Global_Codes_Add(CITIES_CODE_ID, 25);
  for (int mode : kModes) {
    SCOPED_TRACE(mode);
    EmptyTables();
    SetServers({"DS01"});
    peer::PeerResult r = Play(
        mode, std::string(kLogin) + kRange + "expect 888 S data_code=25\n" + kCityA +
                  "send 888 I CMsgDMTList data_code=8 DMT_TIPO_SERVIDOR=5 DMT_NUMERO=2 "
                  "DMT_CODIGO_EQUIPOS=DS01DS07\n" +
                  kCityB + kEnds + "silence 150\n");
    EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
    ASSERT_EQ(glb_dss_counter.load(), 2);
    EXPECT_EQ(std::string(glb_dss[1], 4), "DS07");
    std::vector<std::string> requests = SeenCodes("203");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Entries(requests[0]), "P01 P07 A01 A07 B01 B07 ");
  }
}

// A reconnection: the second range message loads no record file again. The
// city held in memory but not in its file is still there when the second
// hash query counts the table.
TEST_F(DownloadTest, ReconnectionLoadsNoFileAgain) {
  COMMON_Global_Codes_Add(CITIES_CODE_ID, 25);
  for (int mode : kModes) {
    SCOPED_TRACE(mode);
    ROWMILL_Reset_Files_State_For_Test();
    Glb_City_Table->Delete_All_Records();
    ASSERT_NE(ROWMILL_Load_Persistent_Files(1, 0xFFFFFFFFu), 0);  // this process's first range
    CGTCity city(nullptr);
    std::memcpy(city[DATA_INFO].Get_Ptr(), "ZZZ", 3);
    city.m_data[3] = 'I';
    city[DATA_CODE] = 25u;
    city[REC_IDX] = 9u;
    CGTCity* stored = Glb_City_Table->Insert_Local_Record(&city, nullptr);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(Glb_City_Table->m_Pers_File->Delete_Record(stored->m_unic_number), 1);
    const uint32_t crc = static_cast<unsigned int>((*stored)[CRC32]);
    const std::string answer = HashAnswer('L', {{9, crc}});
    const std::string session = std::string(kLogin) + kRangeAlone + "expect 888 Q data_code=25 rec_num=1\n" +
                                answer + "expect 888 P data_code=25 rec_num=0\n" +
                                "send 888 z data_code=25\nexpect 203\nexpect 888 I data_code=16\nexpect 253\n";
    peer::PeerResult r = Play(mode, session + "silence 50\nclose\n" + session + "silence 100\n");
    EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
    EXPECT_EQ(driver_->Count("140"), 2);
    EXPECT_EQ(Glb_City_Table->Used_Num_Records(), 1);
  }
}

}  // namespace
}  // namespace sessiontest
