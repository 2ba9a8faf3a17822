// Table checksum, identity lookup and the reconciliation with the server's
// hash answers, with the two callbacks recorded.
#include <algorithm>

#include "../stowex/stowex_fixtures.h"
#include "common/bytes.h"
#include "replica_util.h"
#include "stowex/file_codes.h"
#include "stowex/persfile.h"

using namespace replica_test;

namespace {

struct AskCall {
  int last;
  int count;
  std::vector<DLONG> ids;
};
std::vector<AskCall> g_asks;
std::vector<uint32_t> g_deletes;
std::vector<char> g_order;  // 'a' ask, 'd' delete

void Ask(int last, int count, DLONG* ids) {
  g_asks.push_back(AskCall{last, count, std::vector<DLONG>(ids, ids + count)});
  g_order.push_back('a');
}
void Delete(unsigned int idx) {
  g_deletes.push_back(idx);
  g_order.push_back('d');
}

class CrcTest : public ReplicaTest {
 protected:
  void SetUp() override {
    ReplicaTest::SetUp();
    g_asks.clear();
    g_deletes.clear();
    g_order.clear();
  }
  // A city stored with the given index and identity, taken from its header
  // as in a reconciled table.
  CGTCity* Put(CityTable& t, const char* code, uint32_t idx, uint32_t crc, uint32_t env = kEnv) {
    t.m_use_crc32_computing = 1;
    CGTCity src(nullptr);
    SetCity(src, code, code, idx, crc, env);
    CGTCity* r = t.Insert_Local_Record(&src, nullptr);
    EXPECT_EQ(r->m_env_crc32, MESSAGE_Env_Crc32(env, crc));
    return r;
  }
  static void Entry(CTableBase& t, uint32_t idx, uint32_t crc, uint32_t env = kEnv) {
    IDX_ENV_CRC32_PAIR p{idx, crc, env};
    t.Set_Idx_For_Record_With_Env_Crc32(&p, MESSAGE_Env_Crc32(env, crc), idx);
  }
  std::vector<std::pair<int, int>> AskShape() {
    std::vector<std::pair<int, int>> out;
    for (const AskCall& a : g_asks) out.emplace_back(a.last, a.count);
    return out;
  }
};

TEST_F(CrcTest, TableChecksum) {
  {
    CityTable t(6, nullptr);
    EXPECT_EQ(t.Get_Crc32(), 0xFFFFFFFFu);
    EXPECT_EQ(t.Used_Num_Records(), 0);
    EXPECT_EQ(t.m_crc32_records_marked, 0);
  }
  // Either insertion order gives the same checksum.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    CityTable t(6, nullptr);
    if (!reversed) {
      Put(t, "AAA", 1, 0x12345678u);
      EXPECT_EQ(t.Get_Crc32(), 0xBCEF934Fu);
      Put(t, "BBB", 2, 0x9ABCDEF0u);
    } else {
      Put(t, "BBB", 2, 0x9ABCDEF0u);
      Put(t, "AAA", 1, 0x12345678u);
    }
    t.m_crc32_records_marked = 1;
    EXPECT_EQ(t.Get_Crc32(), 0x6DB2F592u);
    EXPECT_EQ(t.m_crc32_records_marked, 0);
  }
  // The entry bytes as the server sees them.
  unsigned char e[12];
  put_le32(e, 1);
  put_le32(e + 4, 0x12345678u);
  put_le32(e + 8, kEnv);
  EXPECT_EQ(stowex_test::Bytes(e, e + 12),
            (stowex_test::Bytes{1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 1, 0}));

  // A running value of 0 after an entry restarts the next one from the start.
  CityTable t(6, nullptr);
  Put(t, "AAA", 1, 0x1352E777u);
  EXPECT_EQ(t.Get_Crc32(), 0u);
  Put(t, "BBB", 2, 0x9ABCDEF0u);
  EXPECT_EQ(t.Get_Crc32(), 0x832316A3u);

  // Changing an identity or an index changes the checksum.
  CityTable u(6, nullptr);
  Put(u, "AAA", 1, 0x12345678u);
  Put(u, "BBB", 3, 0x9ABCDEF0u);
  EXPECT_NE(u.Get_Crc32(), 0x6DB2F592u);
  EXPECT_TRUE(host_.Errors().empty()) << All();
}

TEST_F(CrcTest, IdentityLookup) {
  CityTable t(6, nullptr);
  CGTCity* a = Put(t, "AAA", 1, 0x5555u, 0x00010000u);
  CGTCity* b = Put(t, "BBB", 2, 0x5555u, 0x00020000u);
  EXPECT_EQ(t.Get_Record_By_Env_Crc32(a->m_env_crc32), a);
  EXPECT_EQ(t.Get_Record_By_Env_Crc32(b->m_env_crc32), b);
  EXPECT_EQ(t.Get_Record_By_Env_Crc32(MESSAGE_Env_Crc32(0x30000u, 0x5555u)), nullptr);

  RatesTable rates(6, nullptr);
  rates.Set_Table_Flag(9);
  CGTRates r(nullptr);
  CGTRates* stored = rates.Insert_Local_Record(&r, nullptr);
  stored->m_env_crc32 = a->m_env_crc32;
  CTableBase* base = &rates;
  EXPECT_EQ(base->Get_Record_By_Env_Crc32(a->m_env_crc32), nullptr);
  EXPECT_EQ(base->Get_Record_By_Env_Crc32(0), nullptr);
}

TEST_F(CrcTest, OpeningClearsMarksAndLists) {
  CityTable t(6, nullptr);
  CGTCity* a = Put(t, "AAA", 1, 0x10u);
  CGTCity* b = Put(t, "BBB", 2, 0x20u);
  t.m_use_crc32_computing = 0;
  a->m_is_checked = 1;
  b->m_is_checked = 1;
  b->m_assigned_idx = 77;
  for (int round = 0; round < 2; round++) {
    t.Initialize_Missing_Crc32s();
    EXPECT_EQ(t.m_use_crc32_computing, 1);
    EXPECT_EQ(a->m_is_checked, 0);
    EXPECT_EQ(b->m_is_checked, 0);
    EXPECT_EQ(b->m_assigned_idx, 77u);
    ASSERT_NE(t.m_missing_Env_Crc32_List, nullptr);
    ASSERT_NE(t.m_missing_Idx_List, nullptr);
    EXPECT_TRUE(t.m_missing_Env_Crc32_List->empty());
    EXPECT_TRUE(t.m_missing_Idx_List->empty());
    Entry(t, 9, 0x99u);
  }
}

// The ask callback in batches of 320, in the order of the entries.
TEST_F(CrcTest, AskBatches) {
  struct Case {
    int missing;
    std::vector<std::pair<int, int>> calls;
  };
  const Case cases[] = {
      {0, {{1, 0}}},
      {320, {{0, 320}, {1, 0}}},
      {321, {{0, 320}, {1, 1}}},
      {640, {{0, 320}, {0, 320}, {1, 0}}},
      {700, {{0, 320}, {0, 320}, {1, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    g_asks.clear();
    CityTable t(6, nullptr);
    t.Set_Table_Flag(17);
    t.Initialize_Missing_Crc32s();
    for (int i = 0; i < c.missing; i++) Entry(t, 100 + i, 0xA000u + i);
    t.Check_Crc32_Updating(Delete, Ask);
    EXPECT_EQ(AskShape(), c.calls);
    std::vector<DLONG> all;
    for (const AskCall& a : g_asks) all.insert(all.end(), a.ids.begin(), a.ids.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(c.missing));
    for (int i = 0; i < c.missing; i++) EXPECT_EQ(all[i], MESSAGE_Env_Crc32(kEnv, 0xA000u + i));
    EXPECT_TRUE(g_deletes.empty());
  }
}

// What happens to unmatched entries and unmatched local records, by flags.
TEST_F(CrcTest, FlagRows) {
  struct Case {
    int flags;
    bool asks_identities;     // else deletes by index
    bool local_unmatched_kept;
  };
  const Case cases[] = {{17, true, false}, {1, true, false}, {5, true, true}, {4, false, true},
                        {0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    g_asks.clear();
    g_deletes.clear();
    g_order.clear();
    CityTable t(6, nullptr);
    t.Set_Table_Flag(c.flags);
    CGTCity* matched = Put(t, "AAA", 1, 0x10u);
    CGTCity* lonely = Put(t, "BBB", 2, 0x20u);
    t.Initialize_Missing_Crc32s();
    uint32_t last_idx = t.m_key_maps.m_key_idx.m_last_idx;
    Entry(t, 500, 0x10u);   // matches AAA
    Entry(t, 501, 0x30u);   // missing
    Entry(t, 502, 0x40u);   // missing
    Entry(t, 501, 0x30u);   // listed twice
    t.Check_Crc32_Updating(Delete, Ask);
    EXPECT_EQ(t.m_crc32_records_marked, 1);
    EXPECT_EQ(t.Find_By_Idx(500), matched);
    EXPECT_EQ(Idx(matched), 500u);
    if (c.asks_identities) {
      ASSERT_EQ(AskShape(), (std::vector<std::pair<int, int>>{{1, 3}}));
      EXPECT_EQ(g_asks[0].ids, (std::vector<DLONG>{MESSAGE_Env_Crc32(kEnv, 0x30u),
                                                   MESSAGE_Env_Crc32(kEnv, 0x40u),
                                                   MESSAGE_Env_Crc32(kEnv, 0x30u)}));
      EXPECT_TRUE(g_deletes.empty());
    } else {
      EXPECT_EQ(AskShape(), (std::vector<std::pair<int, int>>{{1, 0}}));
      EXPECT_EQ(g_deletes, (std::vector<uint32_t>{501, 502, 501}));
      EXPECT_EQ(g_order, (std::vector<char>{'a', 'd', 'd', 'd'}));
    }
    CCityKey bbb = CityKey("BBB");
    if (c.local_unmatched_kept) {
      EXPECT_EQ(t.Used_Num_Records(), 2);
      EXPECT_EQ(Idx(lonely), last_idx + 1);  // a fresh index of the client's range
      EXPECT_EQ(t.Find_By_Idx(Idx(lonely)), lonely);
      EXPECT_EQ(Env(lonely), kEnv);
      EXPECT_EQ(t.Find_NKey_Record(static_cast<void*>(&bbb), 1), lonely);
    } else {
      EXPECT_EQ(t.Used_Num_Records(), 1);
      EXPECT_EQ(t.Find_By_Idx(2), nullptr);
      EXPECT_EQ(t.Find_NKey_Record(static_cast<void*>(&bbb), 1), nullptr);
      EXPECT_EQ(t.Get_Record_By_Env_Crc32(MESSAGE_Env_Crc32(kEnv, 0x20u)), nullptr);
      EXPECT_FALSE(t.m_recs.Is_Used(lonely->m_pos_in_table));
    }
    EXPECT_TRUE(t.m_missing_Env_Crc32_List->empty());
    EXPECT_TRUE(t.m_missing_Idx_List->empty());
  }
}

TEST_F(CrcTest, MatchedTwiceTakesTheLastIndexAndRepeatsStably) {
  CityTable t(6, nullptr);
  t.Set_Table_Flag(17);
  CGTCity* a = Put(t, "AAA", 1, 0x10u);
  CGTCity* b = Put(t, "BBB", 2, 0x20u);
  t.Initialize_Missing_Crc32s();
  Entry(t, 40, 0x10u);
  Entry(t, 41, 0x10u);
  Entry(t, 50, 0x20u);
  t.Check_Crc32_Updating(Delete, Ask);
  EXPECT_EQ(Idx(a), 41u);
  EXPECT_EQ(t.Find_By_Idx(40), nullptr);
  // A second check step without a new opening enters the same indexes.
  g_asks.clear();
  t.Check_Crc32_Updating(Delete, Ask);
  EXPECT_EQ(t.Find_By_Idx(41), a);
  EXPECT_EQ(t.Find_By_Idx(50), b);
  EXPECT_EQ(t.Used_Num_Records(), 2);
  EXPECT_EQ(AskShape(), (std::vector<std::pair<int, int>>{{1, 0}}));
  EXPECT_TRUE(host_.Errors().empty()) << All();
}

// Unmatched records of a flags-17 table go from the record file too; matched
// ones stay, and nothing is said to the server about either.
TEST_F(CrcTest, ReconciledTableWithAFile) {
  stowex_test::TempDir dir;
  std::string name = dir.File("cities");
  {
    CityTable t(6, nullptr);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), 154, 0), 1);
    t.Set_Table_Flag(17);
    Put(t, "AAA", 1, 0x10u);
    Put(t, "BBB", 2, 0x20u);
    Put(t, "CCC", 3, 0x30u);
    t.Initialize_Missing_Crc32s();
    Entry(t, 70, 0x10u);
    Entry(t, 71, 0x30u);
    t.Check_Crc32_Updating(Delete, Ask);
    EXPECT_EQ(AskShape(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_TRUE(g_deletes.empty());
    EXPECT_EQ(t.m_last_operation, 2);
  }
  CPersFile f(PERS_CITY_CODE, name.c_str(), 154);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  EXPECT_EQ(stowex_test::Walk(f), (std::vector<uint32_t>{1, 3}));
}

TEST_F(CrcTest, FinalizeResavesKeptRecords) {
  struct Case {
    int flags;
    bool check_step;
    bool checksum_after;
    bool saves;
  };
  const Case cases[] = {
      {4, true, false, true},  {5, true, false, true},  {0, true, false, true},
      {1, true, false, false}, {17, true, false, false}, {4, false, false, false},
      {4, true, true, false},
  };
  stowex_test::TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.check_step ? " step" : "") + (c.checksum_after ? " crc" : ""));
    std::string name = dir.File("f" + std::to_string(n++));
    CityTable t(6, nullptr);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), 154, 0), 1);
    t.Set_Table_Flag(c.flags);
    CGTCity* a = Put(t, "AAA", 1, 0x10u);
    t.Initialize_Missing_Crc32s();
    if (c.check_step) t.Check_Crc32_Updating(Delete, Ask);
    if (c.checksum_after) t.Get_Crc32();
    std::memcpy(a->m_data + 30, "resaved", 7);
    stowex_test::Bytes before = stowex_test::ReadAll(name);
    t.m_last_operation = 0;
    t.Finalize_Crc32_Updating();
    EXPECT_EQ(stowex_test::ReadAll(name) != before, c.saves);
    EXPECT_EQ(t.m_last_operation, c.saves ? 1 : 0);
  }
}

// ---- mends ---------------------------------------------------------------------------

// Records the server inserts between the opening and the check step cannot
// be in its answers: they stay, matched under their own index, in the table
// and its file. One of them lands in the slot of a record that an answer had
// matched under 90 and the server then deleted; it does not take that index.
TEST_F(CrcTest, RecordsInsertedMidReconciliationAreKeptUnderTheirOwnIndex) {
  stowex_test::TempDir dir;
  const std::string name = dir.File("cities");
  std::vector<uint32_t> kept;
  {
    CityTable t(6, nullptr);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), 154, 0), 1);
    t.Set_Table_Flag(17);
    CGTCity* a = Put(t, "AAA", 1, 0x10u);
    Put(t, "BBB", 2, 0x20u);  // listed by no answer: goes
    const int slot = a->m_pos_in_table;
    t.Initialize_Missing_Crc32s();
    Entry(t, 90, 0x10u);  // matches AAA
    EXPECT_EQ(a->m_is_checked, 1);
    EXPECT_NE(t.Delete_Local_Record(a), nullptr);
    // Insert until the released slot comes back.
    std::vector<std::pair<std::string, uint32_t>> inserted;
    bool reused = false;
    for (int i = 0; i < 600 && !reused; i++) {
      char code[4] = {'N', static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26), 0};
      CGTCity* r = Put(t, code, 200 + i, 0x300u + i);
      reused = r->m_pos_in_table == slot;
      inserted.emplace_back(code, 200 + i);
      kept.push_back(r->m_unic_number);
    }
    ASSERT_TRUE(reused);
    t.Check_Crc32_Updating(Delete, Ask);
    EXPECT_EQ(AskShape(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(t.Find_By_Idx(90), nullptr);
    EXPECT_EQ(t.Used_Num_Records(), static_cast<int>(inserted.size()));
    for (const auto& r : inserted) {
      CGTCity* found = t.Find_By_Idx(r.second);
      ASSERT_NE(found, nullptr) << r.first;
      EXPECT_EQ(Code(found), r.first);
    }
    CCityKey k = CityKey("BBB");
    EXPECT_EQ(t.Find_NKey_Record(static_cast<void*>(&k), 1), nullptr);
  }
  CPersFile f(PERS_CITY_CODE, name.c_str(), 154);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  std::vector<uint32_t> walked = stowex_test::Walk(f);
  std::sort(walked.begin(), walked.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(walked, kept);
}

// Two records matched under one server index: the earlier loses it and is
// settled as unmatched, so no record is left in the key maps without an
// index entry.
TEST_F(CrcTest, DuplicateServerIndexLeavesNoOrphan) {
  for (int flags : {17, 16}) {
    SCOPED_TRACE(flags);
    host_.Clear();
    Glb_range_limit_err_msg = 0;
    CityTable t(6, nullptr);
    t.Set_Table_Flag(flags);
    CGTCity* a = Put(t, "AAA", 1, 0x10u);
    CGTCity* b = Put(t, "BBB", 2, 0x20u);
    t.Initialize_Missing_Crc32s();
    Entry(t, 60, 0x10u);
    Entry(t, 60, 0x20u);
    t.Check_Crc32_Updating(Delete, Ask);
    EXPECT_TRUE(host_.Reported("Idx value (60) for global table already exists. !!!")) << All();
    EXPECT_EQ(t.Find_By_Idx(60), b);
    CCityKey ka = CityKey("AAA");
    CGTCity* found = t.Find_NKey_Record(static_cast<void*>(&ka), 1);
    if (flags & TABLE_NOT_PUBLISHED) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(t.Get_Record_By_Env_Crc32(a->m_env_crc32), nullptr);
      EXPECT_EQ(t.Used_Num_Records(), 1);
    } else {
      ASSERT_EQ(found, a);
      EXPECT_NE(Idx(a), 60u);
      EXPECT_EQ(t.Find_By_Idx(Idx(a)), a);
      EXPECT_EQ(t.Used_Num_Records(), 2);
    }
    // Every record a key map holds can be reached, and so deleted, by index.
    for (CGTCity* r : {a, b}) {
      if (t.Find_NKey_Record(r, 1) == nullptr) continue;
      EXPECT_EQ(t.Find_Idx_Key_Record(r), r);
    }
    t.Delete_All_Records();
    EXPECT_EQ(t.Used_Num_Records(), 0);
  }
}

// A record lost to a torn update loads as a deleted slot; the reconciliation
// asks the server for it again.
TEST_F(CrcTest, RecordLostFromTheFileIsAskedFor) {
  stowex_test::TempDir dir;
  std::string name = dir.File("cities");
  DLONG lost_identity;
  {
    CityTable t(6, nullptr);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), 154, 0), 1);
    Put(t, "AAA", 1, 0x10u);
    CGTCity* b = Put(t, "BBB", 2, 0x20u);
    lost_identity = b->m_env_crc32;
    ASSERT_EQ(t.m_Pers_File->Delete_Record(b->m_unic_number), 1);
  }
  CityTable t(6, nullptr);
  ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), 154, 0), 1);
  t.Set_Table_Flag(17);
  t.Load_Pers_File();
  EXPECT_EQ(t.Used_Num_Records(), 1);
  t.Initialize_Missing_Crc32s();
  Entry(t, 1, 0x10u);
  Entry(t, 2, 0x20u);
  t.Check_Crc32_Updating(Delete, Ask);
  ASSERT_EQ(AskShape(), (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(g_asks[0].ids[0], lost_identity);
}

}  // namespace
