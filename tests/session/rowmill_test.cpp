// Table subscription, hash answers and the asks and deletes they lead to, and
// the count of awaited level-1 ends, with the record tables' own
// reconciliation behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/class_rows.h"
#include "replica/table_types.h"
#include "session_fixture.h"
#include "table/mapkey.h"

namespace sessiontest {
namespace {


// A global-table message as the wire carries it.
std::string Gt(char op, uint16_t code, uint16_t rec_num, uint32_t idx = 0, uint32_t crc = 0,
               uint32_t env = 0, const std::string& data = "") {
  // The fixed part is 22 bytes: "888", the operation letter, then 18 binary bytes with the code at
  // 4, the record count at 6, the index at 10, the CRC at 14 and the environment at 18, counted
  // from the start of the message. Data follows from byte 22.
  std::string m = "888";
  m += op;
  // The zero fill matters because bytes 4 and 5 of this block are never written below, and the
  // tests compare whole messages byte for byte.
  char b[18] = {0};
  put_le16(b, code);
  put_le16(b + 2, rec_num);
  put_le32(b + 6, idx);
  put_le32(b + 10, crc);
  put_le32(b + 14, env);
  return m + std::string(b, 18) + data;
}

// Builds the 12-byte entries of a hash answer: index, CRC, environment. Index and CRC both rise by
// one per entry, so Triples(7, 0x100, 3) gives 7/0x100, 8/0x101 and 9/0x102 and a test can work
// out any entry from its position.
std::string Triples(uint32_t first_idx, uint32_t first_crc, int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    char t[12];
    put_le32(t, first_idx + i);
    put_le32(t + 4, first_crc + i);
    put_le32(t + 8, kEnv);
    s += std::string(t, 12);
  }
  return s;
}

// Puts a received message into the shared receive buffer, as the dispatcher
// does, and answers its length.
int Receive(const std::string& m) {
  // Clearing the whole buffer first keeps the tail of a longer earlier message from passing as
  // data of this one. The copy has no bound of its own, so the message must fit the buffer.
  std::memset(Glb_cur_msg_buffer, 0, sizeof Glb_cur_msg_buffer);
  std::memcpy(Glb_cur_msg_buffer, m.data(), m.size());
  return static_cast<int>(m.size());
}

// The tests also put this type behind VOICE_GROUP_CODE_ID, where only a table with records and a
// CRC is needed.
typedef CTableGTCity CityTable;

// A table that records what the hash protocol asks of it.
class RecordingTable : public CTableBase {
 public:
  // A test sets the count directly, so it can claim 70000 records without inserting one.
  int Used_Num_Records() override { return count; }
  // A fixed value with four different bytes, so a query that carried it in another byte order
  // would not match.
  uint32_t Get_Crc32() override { return 0x01020304u; }
  void Set_Idx_For_Record_With_Env_Crc32(const IDX_ENV_CRC32_PAIR* p, DLONG id, uint32_t idx) override {
    // The entry is copied, not its pointer kept, so a test can check it after the call has
    // returned.
    entries.push_back(*p);
    ids.push_back(id);
    // The index arrives twice, inside the entry and as an argument, and the two must agree.
    EXPECT_EQ(p->idx, idx);
  }
  int count = 0;
  std::vector<IDX_ENV_CRC32_PAIR> entries;
  std::vector<DLONG> ids;
};

// Fixture of all tests in this file. It dirties the shared buffer before each test and offers a
// way to fill a table with records of known CRC.
class RowmillTest : public TableSessionTest {
 protected:
  void SetUp() override {
    TableSessionTest::SetUp();
    // What an earlier packet left in the shared buffer.
    std::memset(Glb_cur_msg_buffer, 0xEE, sizeof Glb_cur_msg_buffer);
  }
  // Inserts one record whose identity is the given CRC with kEnv. The ASSERT at the end leaves
  // only this helper when it fails, not the calling test, so callers that depend on the insert
  // should check the record count themselves.
  static void PutCity(CityTable& t, const char* code, uint32_t idx, uint32_t crc) {
    CGTCity r(nullptr);
    char* data = r[DATA_INFO].Get_Ptr();
    std::memset(data, 0, static_cast<size_t>(r[DATA_INFO].m_len));
    std::memcpy(data, code, 3);
    r.m_data[3] = 'I';
    // The record says 25 even when the table stands for voice groups. Those queries still go out
    // with 40 or 41, which shows that a query takes its code from the registered codes and not
    // from the records.
    r[DATA_CODE] = 25u;
    r[REC_IDX] = idx;
    r[CRC32] = crc;
    r[ENVIRONMENT] = kEnv;
    // Set before the insert so that it is already in force when the record enters the table.
    t.m_use_crc32_computing = 1;
    ASSERT_NE(t.Insert_Local_Record(&r, nullptr), nullptr);
  }
};

// The expected table request that opens each subscription: 3 bytes of code, an 80-byte head and 95
// zeros, 178 in all. It is built during static initialization, before a fixture's SetUp runs, so
// it must not depend on fixture state.
const std::string k213 = "213" + Head() + Z(95);

// A table with records is queried by count and CRC ('Q'), while an empty one, or a code with no
// table behind it such as 8 here, is subscribed with 'S'. Only level-1 codes go out and are
// counted as awaited.
TEST_F(RowmillTest, LevelOneSubscriptionInscriptionsAndHashQueries) {
  CityTable city(6, nullptr);
  city.Set_Table_Type(CITIES_CODE_ID);
  G_table_id_equivalence[CITIES_CODE_ID].Ptr_CTableBase = &city;
  COMMON_Global_Codes_Add(DATAMANAGER_LIST_ID, 8);
  COMMON_Global_Codes_Add(CITIES_CODE_ID, 25);
  COMMON_Global_Codes_Add(HISTORYTRANSDAYTERM_CODE_ID, 700);  // level 2
  struct Case {
    const char* what;
    int records;
    std::string city_msg;
  };
  const Case cases[] = {
      {"empty table: inscription", 0, Gt('S', 25, 0)},
      {"one record", 1, Gt('Q', 25, 1, 0, 0xBCEF934Fu)},
      {"two records", 2, Gt('Q', 25, 2, 0, 0x6DB2F592u)},
  };
  // The cases build on each other: the table keeps its records, so the second adds "AAA" and the
  // third adds "BBB" beside it. Their order cannot be changed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.records >= 1 && city.Used_Num_Records() < 1) PutCity(city, "AAA", 1, 0x12345678u);
    if (c.records >= 2 && city.Used_Num_Records() < 2) PutCity(city, "BBB", 2, 0x9ABCDEF0u);
    ASSERT_EQ(city.Used_Num_Records(), c.records);
    // The buffer is dirtied again for each case, so fill bytes that leaked into a sent message
    // would break the exact comparison.
    std::memset(Glb_cur_msg_buffer, 0xEE, sizeof Glb_cur_msg_buffer);
    ROWMILL_Register_Ref_Table(MARKETS_CODE_ID);  // dropped by the reset
    ROWMILL_Send_Global_Tables_Subscription(1);
    const std::vector<std::string> want = {k213, Gt('S', 8, 0), c.city_msg};
    EXPECT_EQ(SentBodies(), want);
    // Still 2 after the third round, not 6: each level-1 subscription starts the count again,
    // which also drops the markets entry registered just before it.
    EXPECT_EQ(L_Ref_Table_Num, 2);
    EXPECT_EQ(L_Ref_Table_End_Rec[DATAMANAGER_LIST_ID], 1);
    EXPECT_EQ(L_Ref_Table_End_Rec[CITIES_CODE_ID], 1);
    EXPECT_EQ(L_Ref_Table_End_Rec[MARKETS_CODE_ID], 0);
    EXPECT_EQ(L_Ref_Table_End_Rec[HISTORYTRANSDAYTERM_CODE_ID], 0);
  }
  // Level 2 sends the level-2 code alone and leaves the awaited ends.
  ROWMILL_Send_Global_Tables_Subscription(2);
  const std::vector<std::string> want2 = {k213, Gt('S', 700, 0)};
  EXPECT_EQ(SentBodies(), want2);
  EXPECT_EQ(L_Ref_Table_Num, 2);
  EXPECT_TRUE(host_.Errors().empty());
}

// The older subscription of every level at once: the data-manager list
// first, codes 55 and 81 last, no ends awaited.
TEST_F(RowmillTest, SubscriptionOfAllLevelsAtOnce) {
  CityTable city(6, nullptr);
  G_table_id_equivalence[CITIES_CODE_ID].Ptr_CTableBase = &city;
  CityTable groups(6, nullptr);
  PutCity(groups, "AAA", 1, 0x12345678u);
  G_table_id_equivalence[VOICE_GROUP_CODE_ID].Ptr_CTableBase = &groups;
  COMMON_Global_Codes_Add(CITIES_CODE_ID, 25);
  COMMON_Global_Codes_Add(VOICE_GROUP_CODE_ID, 40);
  COMMON_Global_Codes_Add(USER_CODE_ID, 55);
  COMMON_Global_Codes_Add(HISTORYTRANSDAYTERM_CODE_ID, 700);
  // Added last on purpose, yet expected first among the 888 messages, so the sending order is not
  // simply the order of registration.
  COMMON_Global_Codes_Add(DATAMANAGER_LIST_ID, 8);
  ROWMILL_Send_Global_Tables_Subscription();
  // Code 55 was added before 700 but goes out after it, and 81 goes out although this test never
  // adds it.
  const std::vector<std::string> want = {k213,           Gt('S', 8, 0),  Gt('S', 25, 0),
                                         Gt('Q', 40, 1, 0, 0xBCEF934Fu), Gt('S', 700, 0),
                                         Gt('S', 55, 0), Gt('S', 81, 0)};
  EXPECT_EQ(SentBodies(), want);
  EXPECT_EQ(L_Ref_Table_Num, 0);
}

// A kind holds one code. The second code for it is reported and does not replace the first, but
// both are still subscribed, each with the count and CRC of the one table they share.
TEST_F(RowmillTest, TwoCodesOfOneKindReportTheSecondAndSendIt) {
  CityTable groups(6, nullptr);
  PutCity(groups, "AAA", 1, 0x12345678u);
  G_table_id_equivalence[VOICE_GROUP_CODE_ID].Ptr_CTableBase = &groups;
  // The first code is kept only in an entry that is still zero, so this start value is what makes
  // 40 the code that stays.
  ASSERT_EQ(G_table_id_equivalence[VOICE_GROUP_CODE_ID].code, 0);
  COMMON_Global_Codes_Add(VOICE_GROUP_CODE_ID, 40);
  COMMON_Global_Codes_Add(VOICE_GROUP_CODE_ID, 41);
  ROWMILL_Send_Global_Tables_Subscription(1);
  const std::vector<std::string> want = {k213, Gt('Q', 40, 1, 0, 0xBCEF934Fu),
                                         Gt('Q', 41, 1, 0, 0xBCEF934Fu)};
  EXPECT_EQ(SentBodies(), want);
  EXPECT_EQ(G_table_id_equivalence[VOICE_GROUP_CODE_ID].code, 40);
  ASSERT_EQ(host_.Errors().size(), 1u);
  EXPECT_EQ(host_.Errors()[0].text,
            "\nError. Same table id it is used for more than one table (table id: 41)!!!.");
  // One end is awaited per code, so the kind must see two ends before it is complete.
  EXPECT_EQ(L_Ref_Table_End_Rec[VOICE_GROUP_CODE_ID], 2);
}

// The record count travels in 16 bits: 65535 still fits, 65536 becomes 0 and 70000 becomes 70000 -
// 65536 = 4464. The 65536 case still goes out as 'Q', so the choice between 'S' and 'Q' rests on
// the full count, not on the shortened one.
TEST_F(RowmillTest, HashQueryCountPastSixteenBitsIsReported) {
  struct Case {
    int count;
    uint16_t sent;
    bool reported;
  };
  const Case cases[] = {{65535, 65535, false}, {65536, 0, true}, {70000, 4464, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    host_.Clear();
    RecordingTable t;
    t.count = c.count;
    G_table_id_equivalence[CITIES_CODE_ID].Ptr_CTableBase = &t;
    COMMON_Global_Codes_Add(CITIES_CODE_ID, 25);
    ROWMILL_Send_Global_Tables_Subscription(1);
    const std::vector<std::string> want = {k213, Gt('Q', 25, c.sent, 0, 0x01020304u)};
    EXPECT_EQ(SentBodies(), want);
    EXPECT_EQ(host_.Reported("the low 16 bits"), c.reported);
  }
}

// The number read is the smaller of the count named and the whole triples within the received
// length. Three triples and 7 bytes are 43 bytes, and 43 / 12 gives 3, so a named count of 4 reads
// 3 and is reported. Naming fewer than were sent reads the named ones without a report.
TEST_F(RowmillTest, HashAnswerReadsOnlyTheTriplesInThePacket) {
  struct Case {
    const char* what;
    uint16_t rec_num;
    int triples_sent;
    int extra_bytes;  // a part triple after them
    size_t read;
    bool reported;
  };
  const Case cases[] = {
      {"as named", 3, 3, 0, 3, false},
      {"fewer named than sent", 2, 3, 0, 2, false},
      {"more named than sent", 10, 3, 0, 3, true},
      {"a part triple at the end", 4, 3, 7, 3, true},
      {"none", 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.Clear();
    RecordingTable t;
    t.m_hash_query_outstanding = 1;  // the query it answers
    int len = Receive(Gt('H', 25, c.rec_num, 0, 0, 0,
                         Triples(7, 0x100u, c.triples_sent) + std::string(c.extra_bytes, 'x')));
    // The third argument is 0, so this is not the last answer and nothing may be sent yet.
    ROWMILL_Process_Hash_Answer(CITIES_CODE_ID, &t, 0, len);
    ASSERT_EQ(t.entries.size(), c.read);
    for (size_t i = 0; i < c.read; i++) {
      EXPECT_EQ(t.entries[i].idx, 7 + i);
      EXPECT_EQ(t.entries[i].crc32, 0x100u + i);
      EXPECT_EQ(t.entries[i].env, kEnv);
      // The 64-bit identity handed to the table must be the combination of the entry's environment
      // and CRC.
      EXPECT_EQ(t.ids[i], MESSAGE_Env_Crc32(kEnv, 0x100u + static_cast<uint32_t>(i)));
    }
    EXPECT_EQ(host_.Reported("which alone are read"), c.reported);
    EXPECT_TRUE(SentBodies().empty());
  }
}

// The server lists records the client lacks: asks of 320 and a last ask.
TEST_F(RowmillTest, AnswersOfMissingRecordsBecomeAsks) {
  struct Case {
    int missing;
    std::vector<int> asks;  // identities per ask; the last is "P"
  };
  // 700 is 320 + 320 + 60. With exactly 320 the full 'N' ask is followed by an empty 'P', because
  // the exchange needs a last ask even when no identities are left; with 0 that empty 'P' is the
  // only message.
  const Case cases[] = {{700, {320, 320, 60}}, {0, {0}}, {320, {320, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    CityTable city(6, nullptr);
    city.Set_Table_Flag(17);
    G_table_id_equivalence[CITIES_CODE_ID].code = 25;
    city.Initialize_Missing_Crc32s();
    city.m_hash_query_outstanding = 1;  // the query they answer
    // At most 273 triples fit one 3300-byte answer.
    int sent = 0;
    // The body runs at least once, so a case with nothing missing still delivers an empty last
    // answer. For 700 the answers hold 273, 273 and 154 triples, so the asks of 320 have to gather
    // identities across answers.
    do {
      // A full answer takes 22 + 273 * 12 = 3298 bytes.
      int n = c.missing - sent > 273 ? 273 : c.missing - sent;
      bool last = sent + n == c.missing;
      int len = Receive(Gt(last ? 'L' : 'H', 25, static_cast<uint16_t>(n), 0, 0, 0,
                           Triples(100 + sent, 0xA000u + sent, n)));
      ROWMILL_Process_Hash_Answer(CITIES_CODE_ID, &city, last ? 1 : 0, len);
      sent += n;
    } while (sent < c.missing);
    std::vector<std::string> bodies = SentBodies();
    ASSERT_EQ(bodies.size(), c.asks.size());
    // Runs on across all asks, so each missing identity must appear exactly once and in the order
    // the server listed it.
    int id = 0;
    for (size_t i = 0; i < bodies.size(); i++) {
      const int n = c.asks[i];
      const bool last = i + 1 == bodies.size();
      std::string ids;
      for (int k = 0; k < n; k++, id++) {
        char b[8];
        // An ask names a record by CRC and environment alone, 8 bytes each. The server's index is
        // left out.
        put_le32(b, 0xA000u + id);
        put_le32(b + 4, kEnv);
        ids += std::string(b, 8);
      }
      EXPECT_EQ(bodies[i], Gt(last ? 'P' : 'N', 25, static_cast<uint16_t>(n), 0, 0, 0, ids)) << i;
      if (n == 320) {
        // 22 bytes of fixed part and 320 * 8 bytes of identities.
        EXPECT_EQ(bodies[i].size(), 2582u);
      }
    }
    EXPECT_EQ(id, c.missing);
  }
}

// A table the client maintains: the server's records the client lacks are
// deleted on the server, after one empty last ask.
TEST_F(RowmillTest, MaintainedTableSendsDeletes) {
  CityTable t(6, nullptr);
  t.Set_Table_Flag(4);
  G_table_id_equivalence[CITIES_CODE_ID].code = 25;
  // Same CRC and environment as the first triple below, so that one counts as present and only 501
  // and 502 are left to delete.
  PutCity(t, "AAA", 1, 0x10u);
  t.Initialize_Missing_Crc32s();
  t.m_hash_query_outstanding = 1;  // the query it answers
  int len = Receive(Gt('L', 25, 3, 0, 0, 0,
                       Triples(1, 0x10u, 1) + Triples(501, 0x30u, 1) + Triples(502, 0x40u, 1)));
  ROWMILL_Process_Hash_Answer(CITIES_CODE_ID, &t, 1, len);
  // A delete names its record by the server's index, one message per record, with count and CRC at
  // zero.
  const std::vector<std::string> want = {Gt('P', 25, 0), Gt('B', 25, 0, 501), Gt('B', 25, 0, 502)};
  EXPECT_EQ(SentBodies(), want);
}

// Hash answers count only while the table's query awaits its last answer:
// before the query and after its last answer they change no table, list
// nothing missing and send nothing.
TEST_F(RowmillTest, HashAnswersWithoutAQueryChangeNothing) {
  CityTable city(6, nullptr);
  city.Set_Table_Type(CITIES_CODE_ID);
  G_table_id_equivalence[CITIES_CODE_ID].Ptr_CTableBase = &city;
  COMMON_Global_Codes_Add(CITIES_CODE_ID, 25);
  PutCity(city, "AAA", 1, 0x12345678u);
  PutCity(city, "BBB", 2, 0x9ABCDEF0u);
  // Only 'L' is passed on as the last answer, which is what closes the query.
  auto answer = [&](char op, uint32_t first_idx, uint32_t first_crc, int n) {
    const int len = Receive(Gt(op, 25, static_cast<uint16_t>(n), 0, 0, 0,
                               Triples(first_idx, first_crc, n)));
    ROWMILL_Process_Hash_Answer(CITIES_CODE_ID, &city, op == 'L' ? 1 : 0, len);
  };
  auto missing = [&] {
    // A list that was never created counts as empty, so the check also holds before the first
    // query.
    return city.m_missing_Env_Crc32_List == nullptr ? 0u : city.m_missing_Env_Crc32_List->size();
  };
  // No query is open yet. The identities 0xC000 to 0xC002 and 0xD000 are unknown to the table, so
  // they would lead to asks if they were counted.
  for (int round = 0; round < 3; round++) answer('H', 50, 0xC000u, 3);
  answer('L', 60, 0xD000u, 1);
  EXPECT_EQ(city.Used_Num_Records(), 2);
  EXPECT_EQ(missing(), 0u);
  EXPECT_TRUE(SentBodies().empty());

  // Here the subscription itself opens the query; the test does not set the outstanding flag by
  // hand.
  ROWMILL_Send_Global_Tables_Subscription(1);
  const std::vector<std::string> query = {k213, Gt('Q', 25, 2, 0, 0x6DB2F592u)};
  EXPECT_EQ(SentBodies(), query);
  // The first two answers match the table's own records and the third names an unknown one, so the
  // ask that follows 'L' holds exactly one identity.
  answer('H', 1, 0x12345678u, 1);
  answer('H', 2, 0x9ABCDEF0u, 1);
  answer('L', 3, 0xE000u, 1);
  char id[8];
  put_le32(id, 0xE000u);
  put_le32(id + 4, kEnv);
  const std::vector<std::string> ask = {Gt('P', 25, 1, 0, 0, 0, std::string(id, 8))};
  EXPECT_EQ(SentBodies(), ask);
  EXPECT_EQ(city.Used_Num_Records(), 2);

  // The 'L' above closed the query, so these late answers are ignored like the early ones.
  answer('H', 70, 0xF000u, 2);
  answer('L', 80, 0xF100u, 0);
  EXPECT_EQ(city.Used_Num_Records(), 2);
  // The records must still be found under their own indexes, untouched by the stray answers.
  EXPECT_NE(city.Find_By_Idx(1), nullptr);
  EXPECT_NE(city.Find_By_Idx(2), nullptr);
  EXPECT_EQ(missing(), 0u);
  EXPECT_TRUE(SentBodies().empty());
}

TEST_F(RowmillTest, EndsOfLevelOneTables) {
  struct Step {
    const char* what;
    int kind;
    int num_after;
    int posts;                // packets 140 posted by this step
    const char* report;       // text the report holds, or null
  };
  // The steps share one state and must run in this order. Three ends are awaited, two for cities
  // and one for the data-manager list. A third city end is refused although one end is still
  // awaited, since each kind has its own count.
  const Step steps[] = {
      {"level 2 changes nothing", HISTORYTRANSDAYTERM_CODE_ID, 3, 0, nullptr},
      {"not registered", MONEYS_CODE_ID, 3, 0, "without been registered (11)"},
      {"registered", CITIES_CODE_ID, 2, 0, nullptr},
      {"again registered", CITIES_CODE_ID, 1, 0, nullptr},
      {"city once more", CITIES_CODE_ID, 1, 0, "without been registered (9)"},
      {"the last", DATAMANAGER_LIST_ID, 0, 1, nullptr},
      {"nothing awaited", CITIES_CODE_ID, 0, 0, "waiting reference variable is zero (9)"},
      {"kind out of range", 24, 0, 0, "kinds are 0-23"},
      {"negative kind", -1, 0, 0, "kinds are 0-23"},
  };
  ROWMILL_Register_Ref_Table(CITIES_CODE_ID);
  ROWMILL_Register_Ref_Table(CITIES_CODE_ID);
  ROWMILL_Register_Ref_Table(DATAMANAGER_LIST_ID);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Earlier reports are dropped so that each step is judged by its own.
    host_.Clear();
    ROWMILL_Check_Referenced_Table(s.kind);
    EXPECT_EQ(L_Ref_Table_Num, s.num_after);
    int posts = 0;
    // Draining empties the queue, so a packet is counted only for the step that posted it. Just
    // the step that brings the count from 1 to 0 may post.
    for (const Pkt& p : Drain(Glb_Recv_Mss)) {
      EXPECT_EQ(p.status, PRIMARY_TABLES_RECEIVED);
      EXPECT_TRUE(p.data.empty());
      posts++;
    }
    EXPECT_EQ(posts, s.posts);
    if (s.report != nullptr)
      EXPECT_TRUE(host_.Reported(s.report));
    else
      EXPECT_TRUE(host_.Errors().empty());
  }
}

TEST_F(RowmillTest, CodesAndKindsOutOfRangeAreRefused) {
  struct Case {
    int kind;
    int code;
    bool taken;
  };
  // Kinds run from 0 to 23 and codes from 1 to 39999; the cases sit on both edges of each range.
  const Case cases[] = {{3, 1, true},    {23, 39999, true}, {0, 5, true},     {24, 5, false},
                        {-1, 5, false},  {3, 0, false},     {3, 40000, false}, {3, -7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.code);
    host_.Clear();
    // Wipes what the previous case stored, so the totals below count one addition only.
    COMMON_Global_Codes_Clean();
    COMMON_Global_Codes_Add(c.kind, c.code);
    int set = 0;
    // The whole array is counted rather than one entry, so a stray write elsewhere also fails the
    // case.
    for (int i = 0; i < MAX_TABLE_CODES; i++) set += gbl_code_table_type[i] != 0;
    int kinds = 0;
    for (int i = 0; i < MAX_TABLE_CODES; i++) kinds += Glb_subscribed_code_table_id[i] != 0;
    if (c.taken) {
      EXPECT_EQ(gbl_code_table_type[c.code], c.kind);
      // Kind 0 is stored as 0, which looks the same as an unset code. Only the subscription mark
      // shows that it was taken.
      EXPECT_EQ(set, c.kind != 0 ? 1 : 0);
      EXPECT_EQ(Glb_subscribed_code_table_id[c.kind], 1);
      EXPECT_EQ(kinds, 1);
      EXPECT_TRUE(host_.Errors().empty());
    } else {
      EXPECT_EQ(set, 0);
      EXPECT_EQ(kinds, 0);
      EXPECT_TRUE(host_.Reported("refused"));
    }
  }
  // Registration for awaited ends keeps the same range of kinds, and a refused kind must not raise
  // the number awaited.
  for (int kind : {24, -1, 1000}) {
    host_.Clear();
    ROWMILL_Register_Ref_Table(kind);
    EXPECT_EQ(L_Ref_Table_Num, 0);
    EXPECT_TRUE(host_.Reported("refused"));
  }
}

}  // namespace
}  // namespace sessiontest
