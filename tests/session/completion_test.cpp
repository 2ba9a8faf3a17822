// The session after the level-1 tables: the last awaited end posts one
// packet 140, which sends exactly one message-log request, announces the
// session and calls the host's connection callback with 0, the request first;
// the range message subscribes the level-1 tables every time it arrives.
#include "apply_fixture.h"
#include "session_fixture.h"

namespace {

class ConnTimeHost : public TestHost {
 public:
  void OnConnection(int result) override {
    connections.push_back(result);
    queued_at_call.push_back(Glb_Send_Mss.Queued_Records());
  }
  std::vector<int> connections;
  std::vector<int> queued_at_call;
};

class CompletionTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    sessiontest::SessionTest::SetUp();
    // Record files bound by a range message go to the scratch directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    SESSION_Tables_Init();
    for (CRecordTable* t : applytest::AppliedTables()) t->Delete_All_Records();
    for (int kind = 1; kind < MAX_CODE_ID; kind++) COMMON_Global_Codes_Add(kind, applytest::CodeOf(kind));
  }
  void TearDown() override {
    ROWMILL_Reset_Files_State_For_Test();
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    sessiontest::SessionTest::TearDown();
  }
  static int Count(const std::vector<std::string>& bodies, const char* code) {
    int n = 0;
    for (const std::string& b : bodies) n += b.compare(0, 3, code) == 0;
    return n;
  }
  std::string cwd_;
  ConnTimeHost conn_;  // built after the base's host: the API object of these tests
};

TEST_F(CompletionTest, LastEndSendsOneLogRequestThenCallsTheHost) {
  std::memcpy(Glb_Prev_Date_Log_Req, "20260310", 8);
  ROWMILL_Register_Ref_Table(CITIES_CODE_ID);
  ROWMILL_Register_Ref_Table(BRANCHES_CODE_ID);
  applytest::Deliver(applytest::Gt('z', applytest::CodeOf(CITIES_CODE_ID), 0, "", 22));
  EXPECT_TRUE(sessiontest::Drain(Glb_Recv_Mss).empty());
  applytest::Deliver(applytest::Gt('z', applytest::CodeOf(BRANCHES_CODE_ID), 0, "", 22));
  std::vector<sessiontest::Pkt> posted = sessiontest::Drain(Glb_Recv_Mss);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].status, PRIMARY_TABLES_RECEIVED);

  const int version = Glb_announce_standin_calls.version;
  ROWMILL_Primary_Tables_Received();
  std::vector<std::string> bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(Count(bodies, "203"), 1);
  EXPECT_EQ(conn_.connections, std::vector<int>{0});
  EXPECT_EQ(conn_.queued_at_call, std::vector<int>{1});
  EXPECT_EQ(Glb_announce_standin_calls.version - version, 1);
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
    applytest::Deliver(range);
    std::vector<std::string> bodies = SentBodies();
    EXPECT_EQ(Count(bodies, "213"), 1) << i;
    EXPECT_GT(Count(bodies, "888"), 0) << i;
  }
}

}  // namespace
