// The session after the level-1 tables: the last awaited end posts one
// packet 140, on which the session sends exactly one message-log request and
// leaves the announcement and the host's callback to the API; every range
// message asks for the level-1 subscription.
#include "apply_fixture.h"
#include "session_fixture.h"

namespace {

class ConnTimeHost : public TestHost {
 public:
  void OnConnection(int result) override { connections.push_back(result); }
  std::vector<int> connections;
};

class CompletionTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    sessiontest::SessionTest::SetUp();
    SESSION_Tables_Init();
    for (CRecordTable* t : applytest::AppliedTables()) t->Delete_All_Records();
    for (int kind = 1; kind < MAX_CODE_ID; kind++) COMMON_Global_Codes_Add(kind, applytest::CodeOf(kind));
  }
  void TearDown() override {
    ROWMILL_Reset_Files_State_For_Test();
    sessiontest::SessionTest::TearDown();
  }
  static int Count(const std::vector<std::string>& bodies, const char* code) {
    int n = 0;
    for (const std::string& b : bodies) n += b.compare(0, 3, code) == 0;
    return n;
  }
  // A message of the older exported form, as the dispatcher hands it over.
  static void Older(const std::string& m) {
    std::memset(Glb_cur_msg_buffer, 0, sizeof Glb_cur_msg_buffer);
    std::memcpy(Glb_cur_msg_buffer, m.data(), m.size());
    COMMON_Process_Global_Table_Msg(static_cast<int>(m.size()));
  }
  ConnTimeHost conn_;  // built after the base's host: the API object of these tests
};

TEST_F(CompletionTest, LastEndSendsOneLogRequestAndLeavesTheHostToTheApi) {
  std::memcpy(Glb_Prev_Date_Log_Req, "20260310", 8);
  ROWMILL_Register_Ref_Table(CITIES_CODE_ID);
  ROWMILL_Register_Ref_Table(BRANCHES_CODE_ID);
  applytest::Deliver(applytest::Gt('z', applytest::CodeOf(CITIES_CODE_ID), 0, "", 22));
  EXPECT_TRUE(sessiontest::Drain(Glb_Recv_Mss).empty());
  applytest::Deliver(applytest::Gt('z', applytest::CodeOf(BRANCHES_CODE_ID), 0, "", 22));
  std::vector<sessiontest::Pkt> posted = sessiontest::Drain(Glb_Recv_Mss);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].status, PRIMARY_TABLES_RECEIVED);

  ROWMILL_Primary_Tables_Received();
  std::vector<std::string> bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].substr(0, 3), "203");
  EXPECT_TRUE(conn_.connections.empty());
  EXPECT_EQ(Glb_Prev_Date_Log_Req[0], 0);
  // A later end of an already counted table reports and posts nothing more.
  applytest::Deliver(applytest::Gt('z', applytest::CodeOf(CITIES_CODE_ID), 0, "", 22));
  EXPECT_TRUE(sessiontest::Drain(Glb_Recv_Mss).empty());
}

TEST_F(CompletionTest, EveryRangeMessageSubscribesTheFirstLevel) {
  std::string range(32, '\0');
  std::memcpy(&range[0], "888g", 4);
  range[30] = 'A';
  range[31] = 'R';
  for (int i = 1; i <= 2; i++) {
    EXPECT_EQ(applytest::Deliver(range), ROWMILL_EVENT_RANGE) << i;
    // The subscription is the dispatcher's, after the API's primary tables.
    EXPECT_TRUE(SentBodies().empty()) << i;
  }
}

// The older exported form: its range loads the files over the data's range
// and subscribes nothing; it answers no hash and counts no end, but the
// data-manager list's end sends the log request itself.
TEST_F(CompletionTest, OlderFormOfTheGlobalTableStep) {
  std::string data(8, '\0');
  put_le32(&data[0], 10);
  put_le32(&data[4], 5000);
  Older(applytest::Gt('g', 0, 0, data, 30));
  EXPECT_EQ(glb_min_gtable_rec_index, 10u);
  EXPECT_EQ(glb_max_gtable_rec_index, 5000u);
  EXPECT_NE(Glb_City_Table->m_Pers_File, nullptr);
  EXPECT_TRUE(SentBodies().empty());

  const int city = applytest::CodeOf(CITIES_CODE_ID);
  const int len = applytest::ClassLen("CGTCity");
  ROWMILL_Register_Ref_Table(CITIES_CODE_ID);
  struct Case {
    char op;
    int used;
  } cases[] = {{'I', 1}, {'C', 2}, {'H', 2}, {'L', 2}, {'R', 2}, {'z', 2}, {'B', 1}};
  uint32_t idx = 20;
  for (const Case& c : cases) {
    std::string m = applytest::Gt(c.op, city, c.op == 'B' ? 20 : idx++, c.op == 'C' ? "LON" : "NYC", len);
    if (c.op == 'H' || c.op == 'L') put_le16(&m[6], 0xFFFF);
    Older(m);
    EXPECT_EQ(Glb_City_Table->Used_Num_Records(), c.used) << c.op;
  }
  EXPECT_EQ(L_Ref_Table_End_Rec[CITIES_CODE_ID], 1);
  EXPECT_FALSE(conn_.Reported("Hash answer"));
  EXPECT_TRUE(SentBodies().empty());
  Older(applytest::Gt('z', applytest::CodeOf(DATAMANAGER_LIST_ID), 0, "", 22));
  std::vector<std::string> bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(Count(bodies, "203"), 1);
  EXPECT_TRUE(conn_.connections.empty());
}

// An older-form range message too short for its two bounds changes neither
// bound and is counted and reported.
TEST_F(CompletionTest, OlderFormRefusesAShortRange) {
  std::string data(8, '\0');
  put_le32(&data[0], 10);
  put_le32(&data[4], 5000);
  const uint32_t lowest = glb_min_gtable_rec_index, highest = glb_max_gtable_rec_index;
  const uint32_t not_applied = Glb_Not_Applied_Mss;
  Older(applytest::Gt('g', 0, 0, data, 29));
  EXPECT_EQ(glb_min_gtable_rec_index, lowest);
  EXPECT_EQ(glb_max_gtable_rec_index, highest);
  EXPECT_EQ(Glb_Not_Applied_Mss - not_applied, 1u);
  EXPECT_TRUE(conn_.Reported("range message of 29 bytes is shorter than 30"));
  EXPECT_TRUE(SentBodies().empty());
}

}  // namespace
