/*
 * Tests a table's index at three levels: the map that draws and files record indexes, the key
 * index that keeps slots in key order, and the table indexes that join one such map with one or
 * two key indexes. IdxRec stands for the record; calls hand it in with a slot number, and the
 * tests compare the slots found, the indexes drawn and the texts that reach the fixture's
 * TestHost. Searches and walks answer -1 for no slot. Draws read process-wide range globals, so a
 * test sets these before it draws. A key change is bracketed: Begin_Update_Keys, then the record's
 * new values, then End_Update_Keys.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "table/mapkey.h"
#include "table/vector.h"
#include "range_globals.h"
#include "test_host.h"

namespace {

// A record as the indexes see one, standing in for a message class: the
// record-index key hook (from the REC_IDX field), the identity key hook (from
// the 64-bit identity), an own key hook (a three-letter city code), and field
// access by id for the two fields the record-index map writes.
class IdxRec {
 public:
  // A proxy returned by value, so that rec[field] = v lands in the member it points at. The
  // assignment can be const because it changes the member and not the proxy. The pointer is good
  // only while the record lives.
  struct FieldRef {
    uint32_t* value;
    void operator=(unsigned int v) const { *value = v; }
  };

  // The pointer is ignored; its default lets tests declare a plain IdxRec or an array of them.
  explicit IdxRec(char* = nullptr) {}
  virtual ~IdxRec() {}

  // The id is logged before it is looked at, so a mere access counts as a write in the log. An id
  // that is neither of the two known fields lands in other_field: a stray write then shows in the
  // log and leaves rec_idx and environment as they were.
  FieldRef operator[](int field_id) {
    writes.push_back(field_id);
    if (field_id == CIDXORDER_REC_IDX_FIELD) return FieldRef{&rec_idx};
    if (field_id == CIDXORDER_ENVIRONMENT_FIELD) return FieldRef{&environment};
    return FieldRef{&other_field};
  }

  // The key class picks the overload, so one record can be filed in indexes over different keys.
  // Each hook reads the members as they are now: a record changed after filing is looked up under
  // its new key, not the filed one. The first part passed here is 0, which leaves the order of
  // these keys to rec_idx.
  virtual void Init_Key(CIdxKey* key) { key->Init(0, rec_idx); }
  virtual void Init_Key(CEnvCrc32Key* key) { key->Init(env_crc32); }
  virtual void Init_Key(CCityKey* key) { key->Init(city); }

  // Copies exactly three bytes, so city_code must hold at least three; city[3] stays the
  // terminator. Leaving out identity sets it to 0, so a caller that changes only the city has to
  // pass the old identity again. The environment and the write log are not reset.
  IdxRec& Set(uint32_t idx, const char* city_code, long long identity = 0) {
    rec_idx = idx;
    std::memcpy(city, city_code, 3);
    env_crc32 = identity;
    return *this;
  }

  uint32_t rec_idx = 0;
  uint32_t environment = 0;
  uint32_t other_field = 0;
  long long env_crc32 = 0;
  char city[4] = "   ";
  // Ids in the order of access. Nothing clears the log, so a test that compares it whole starts
  // from a fresh record.
  std::vector<int> writes;
};

// A key object of its own, for the searches that take a key and not a record.
CCityKey City(const char* code) {
  CCityKey k;
  k.Init(code);
  return k;
}

// The identity is one 64-bit number: 0x0000000200000001 has 2 in its high half and 1 in its low
// half.
CEnvCrc32Key Identity(long long v) {
  CEnvCrc32Key k;
  k.Init(v);
  return k;
}

// The range globals and the once-only report flag are process-wide: every
// test starts from the start-up state and puts them back.
class IndexTest : public ::testing::Test {
 protected:
  // The upper end is taken from Glb_range_limit, so the start-up size is written down in one test
  // only. The Cur_Vorn check matters because reports go to the current host: were that another
  // object, host_ would stay empty and the checks for no errors would pass without proving
  // anything.
  void SetUp() override {
    glb_min_gtable_rec_index = 0;
    glb_max_gtable_rec_index = Glb_range_limit;
    Glb_range_environment = 0;
    Glb_range_limit_err_msg = 0;
    ASSERT_EQ(Cur_Vorn, &host_);
  }
  // The end of the range is excluded, so the highest index a draw can give here is 0xFFFFFFFE.
  // Index 0 lies below the minimum.
  static void SessionRange() {
    glb_min_gtable_rec_index = 1;
    glb_max_gtable_rec_index = 0xFFFFFFFFu;
  }
  // Checks the code of every report on the way, so callers compare texts alone. A wrong code fails
  // the test but the text is still returned.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const ReportedError& e : host_.Errors()) {
      EXPECT_EQ(e.code, 1) << e.text;
      out.push_back(e.text);
    }
    return out;
  }

  // Declared before host_, so it is built first and destroyed last: it takes the globals as found,
  // before SetUp writes them, and outlives the host.
  SavedRangeGlobals saved_;
  TestHost host_;
};

// ---- record-index map ------------------------------------------------------

TEST_F(IndexTest, StartValuesOfTheRangeGlobals) {
  // Read before SetUp's writes could matter: the start-up range is
  // [0, Glb_range_limit) with Glb_range_limit 1000000.
  EXPECT_EQ(Glb_range_limit, 1000000u);
  // These are start-up values only as long as the tests that ran earlier in this process put the
  // globals back.
  EXPECT_EQ(saved_.min(), 0u);
  EXPECT_EQ(saved_.max(), 1000000u);
  EXPECT_EQ(saved_.environment(), 0u);
  EXPECT_EQ(saved_.err_msg(), 0);
}

// A draw tries m_last_idx + 1, passes over taken indexes and goes to the minimum when the
// candidate reaches the excluded end or lies below the minimum. With range 1 to 11, entries 2 and
// 6 to 10 and a last index of 5: 6 to 10 are taken, 11 is the end, so 1 is drawn; next 2 is taken,
// so 3, then 4. With minimum and end both 9, the candidate 1 is below the minimum and 9 itself is
// drawn because it is free.
TEST_F(IndexTest, DrawingRecordIndexes) {
  const uint32_t kSessionMax = 0xFFFFFFFFu;
  struct Case {
    const char* what;
    uint32_t min, max;
    std::vector<uint32_t> entered;
    uint32_t last_idx;
    std::vector<uint32_t> draws;  // successive Add_Record results
    uint32_t last_after;
  } cases[] = {
      {"session range, new map", 1, kSessionMax, {}, 0, {1, 2, 3}, 3},
      {"start-up range, new map: 1 first", 0, 1000000, {}, 0, {1}, 1},
      {"start-up range: 0 only once the candidate wrapped", 0, 1000000, {}, 999999, {0, 1}, 1},
      {"entries 5 and 6 after 4", 1, kSessionMax, {5, 6}, 4, {7}, 7},
      {"candidate 0xFFFFFFFF is the range end", 1, kSessionMax, {}, 0xFFFFFFFEu, {1}, 1},
      {"increment of 0xFFFFFFFF gives 0, below the minimum", 1, kSessionMax, {}, 0xFFFFFFFFu,
       {1}, 1},
      {"taken up to the end: wraps to the minimum", 1, 11, {2, 6, 7, 8, 9, 10}, 5, {1, 3, 4}, 4},
      {"taken up to the end: wraps to the lowest free", 1, 11, {1, 2, 6, 7, 8, 9, 10}, 5,
       {3, 4, 5}, 5},
      {"skips taken indexes above the last", 1, kSessionMax, {8, 9, 11}, 7, {10, 12}, 12},
      {"empty range draws its minimum when free", 9, 9, {}, 0, {9}, 9},
  };
  for (const Case& c : cases) {
    glb_min_gtable_rec_index = c.min;
    glb_max_gtable_rec_index = c.max;
    CIdxOrder<IdxRec> map;
    IdxRec holder;
    // Slot 100 lies outside the slots used for the draws, so a search that hit one of these older
    // entries could not pass for a drawn one. The holder is a throwaway, since Add_Idx writes the
    // index into the record it is given.
    for (uint32_t e : c.entered) map.Add_Idx(100, e, &holder);
    // Set by hand to start next to a boundary. Reaching 999999 or 0xFFFFFFFE by drawing would take
    // far too many calls.
    map.m_last_idx = c.last_idx;
    std::vector<uint32_t> got;
    for (size_t i = 0; i < c.draws.size(); i++) {
      IdxRec r;
      map.Add_Record(static_cast<int>(i), &r, 0);
      got.push_back(r.rec_idx);
      EXPECT_EQ(map.Search_By_Idx(r.rec_idx), static_cast<int>(i)) << c.what;
    }
    EXPECT_EQ(got, c.draws) << c.what;
    EXPECT_EQ(map.m_last_idx, c.last_after) << c.what;
  }
  EXPECT_TRUE(host_.Errors().empty());
}

// Initialize drops the entries but keeps m_last_idx. After 1, 2 and 3 the next draw gives 4,
// although 1 is free again, so an index remembered from before the emptying does not at once name
// a new record.
TEST_F(IndexTest, DrawingContinuesAfterInitialize) {
  SessionRange();
  CIdxOrder<IdxRec> map;
  IdxRec r;
  for (int i = 0; i < 3; i++) map.Add_Record(i, &r, 0);
  map.Initialize();
  EXPECT_TRUE(map.m_idx_table.empty());
  EXPECT_EQ(map.Search_By_Idx(1), -1);
  map.Add_Record(0, &r, 0);
  EXPECT_EQ(r.rec_idx, 4u);
}

// The number in the text is max - min + 1: 8 - 7 + 1 = 2 and 4 - 1 + 1 = 4. As the end is
// excluded, the entries that fill the range are one fewer, 1 and 3.
TEST_F(IndexTest, ExhaustedRangeIsReportedOnceAndFilesNothing) {
  struct Case {
    uint32_t min, max;
    const char* text;
  } cases[] = {
      {7, 8, "Range limit for global table records (2) has been reached. !!!"},
      {1, 4, "Range limit for global table records (4) has been reached. !!!"},
  };
  for (const Case& c : cases) {
    host_.Clear();
    Glb_range_limit_err_msg = 0;
    glb_min_gtable_rec_index = c.min;
    glb_max_gtable_rec_index = c.max;
    CIdxOrder<IdxRec> map;
    IdxRec holder;
    for (uint32_t i = c.min; i < c.max; i++) map.Add_Idx(static_cast<int>(i), i, &holder);
    ASSERT_TRUE(host_.Errors().empty());
    // Makes the first candidate min + 1. For the range 7 to 8 that is already the end; for 1 to 4
    // it is 2, and the draw has to go all the way round before it gives up.
    map.m_last_idx = c.min;
    IdxRec r;
    r.Set(c.min, "AAA");  // an index carried over from the slot's last record
    map.Add_Record(99, &r, 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{c.text});
    EXPECT_EQ(Glb_range_limit_err_msg, 1);
    EXPECT_EQ(map.m_last_idx, c.min + 1) << "keeps the value of the first increment";
    // No entry for the record; the old entries keep their slots, and the
    // record's index names no other record's entry.
    EXPECT_EQ(map.m_idx_table.size(), static_cast<size_t>(c.max - c.min));
    // Each entry was filed with its own index as its slot, so an entry overwritten with slot 99
    // would show here.
    for (uint32_t i = c.min; i < c.max; i++) EXPECT_EQ(map.Search_By_Idx(i), static_cast<int>(i));
    // The failed draw leaves the excluded end in the record. Had the old value c.min stayed, a
    // search by this record would have found the holder's entry.
    EXPECT_EQ(r.rec_idx, c.max);
    EXPECT_EQ(map.Search_Idx_Record(&r), -1);
    // A second exhaustion, in this map or another, is not reported again.
    map.Add_Record(98, &r, 0);
    CIdxOrder<IdxRec> other;
    for (uint32_t i = c.min; i < c.max; i++) other.Add_Idx(0, i, &holder);
    other.Add_Record(0, &r, 0);
    EXPECT_EQ(host_.Errors().size(), 1u);
  }
}

// The first report of either kind sets the process-wide flag and silences the other kind too. A
// duplicate entered by Add_Idx is still filed and still written to the record; only the report is
// dropped.
TEST_F(IndexTest, OneFlagSilencesBothReports) {
  SessionRange();
  CIdxOrder<IdxRec> map;
  IdxRec a, b, c;
  map.Add_Idx(1, 42, &a);
  map.Add_Idx(2, 42, &b);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Idx value (42) for global table already exists. !!!"});
  EXPECT_EQ(b.rec_idx, 42u);
  EXPECT_EQ(map.Search_By_Idx(42), 2) << "the later entry wins";
  map.Add_Idx(3, 42, &c);
  EXPECT_EQ(map.Search_By_Idx(42), 3);
  // After the duplicate report an exhausted range is silent too.
  glb_min_gtable_rec_index = 42;
  // The range now holds 42 alone, which is taken, so the draw below must fail.
  glb_max_gtable_rec_index = 43;
  map.Add_Record(4, &a, 0);
  EXPECT_EQ(host_.Errors().size(), 1u);
}

TEST_F(IndexTest, PutEnvironmentWritesTheRangeEnvironment) {
  SessionRange();
  struct Case {
    uint32_t range_env;
    int put_environment;
    uint32_t env_after;
  } cases[] = {{0x41420000u, 0, 0x1234u}, {0x41420000u, 1, 0x41420000u}, {0, 1, 0}};
  // In the last case the range environment is 0 and still replaces 0x1234: the put_environment
  // argument decides the write, not the value. Every pass has a new map and record, so the index
  // drawn is 1 each time and the log holds this call's writes, record index first.
  for (const Case& c : cases) {
    Glb_range_environment = c.range_env;
    CIdxOrder<IdxRec> map;
    IdxRec r;
    r.environment = 0x1234u;
    map.Add_Record(3, &r, c.put_environment);
    EXPECT_EQ(r.environment, c.env_after) << c.put_environment;
    EXPECT_EQ(r.rec_idx, 1u);
    std::vector<int> want = {CIDXORDER_REC_IDX_FIELD};
    if (c.put_environment) want.push_back(CIDXORDER_ENVIRONMENT_FIELD);
    EXPECT_EQ(r.writes, want) << "only these fields are written";
  }
}

// Add_Local_Record files a record under the index it already carries, and a second filing under 5
// moves that entry from slot 10 to 12 in silence, where Add_Idx would report. Lookups go by the
// index value and not by the object, so r5 also finds 12. A removal returns the slot it freed,
// which lets the caller release it.
TEST_F(IndexTest, EnteringSearchingAndRemovingByIndex) {
  CIdxOrder<IdxRec> map;
  IdxRec r5, r6, again, missing;
  r5.Set(5, "AAA");
  r6.Set(6, "BBB");
  again.Set(5, "CCC");
  missing.Set(77, "DDD");
  map.Add_Local_Record(10, &r5);
  map.Add_Local_Record(11, &r6);
  EXPECT_TRUE(r5.writes.empty()) << "Add_Local_Record does not write the record";
  map.Add_Local_Record(12, &again);  // replaces without a report
  EXPECT_EQ(map.Search_By_Idx(5), 12);
  EXPECT_EQ(map.Search_Idx_Record(&r5), 12);
  EXPECT_EQ(map.Search_By_Idx(77), -1);
  EXPECT_EQ(map.Search_Idx_Record(&missing), -1);
  EXPECT_EQ(map.Delete_By_Idx_Record(&missing), -1);
  EXPECT_EQ(map.m_idx_table.size(), 2u);
  EXPECT_EQ(map.Delete_By_Idx_Record(&r6), 11);
  EXPECT_EQ(map.Search_By_Idx(6), -1);
  EXPECT_EQ(map.Delete_By_Idx_Record(&r6), -1);
  EXPECT_EQ(map.m_last_idx, 0u) << "only a draw moves m_last_idx";
  EXPECT_TRUE(host_.Errors().empty());
}

TEST_F(IndexTest, EntriesRunInAscendingRecordIndex) {
  CIdxOrder<IdxRec> map;
  IdxRec r;
  // The slot is the index modulo 100, so 0x80000000, or 2147483648, gets slot 48. It has to come
  // last, which holds only if indexes compare as unsigned numbers.
  for (uint32_t idx : {9u, 2u, 5u, 0x80000000u, 1u}) map.Add_Idx(static_cast<int>(idx % 100), idx, &r);
  std::vector<uint32_t> order;
  std::vector<int> slots;
  for (const auto& e : map.m_idx_table) {
    EXPECT_EQ(e.first.data_code, 0);
    order.push_back(e.first.rec_idx);
    slots.push_back(e.second);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 5, 9, 0x80000000u}));
  EXPECT_EQ(slots, (std::vector<int>{1, 2, 5, 9, 48}));
}

// ---- key index ---------------------------------------------------------------

TEST_F(IndexTest, EmptyKeyIndex) {
  // A search that finds nothing is silent, while deleting a key that is not filed is reported; so
  // the check for no errors stands before the delete.
  CMapKeyTable<CCityKey, IdxRec> idx;
  IdxRec r;
  r.Set(1, "ABC");
  EXPECT_EQ(idx.Next(), -1) << "Next before any walk";
  EXPECT_EQ(idx.Begin(), -1);
  EXPECT_EQ(idx.Next(), -1);
  EXPECT_EQ(idx.Search_Key_Record(&r), -1);
  CCityKey k = City("ABC");
  EXPECT_EQ(idx.Search_Key_Record(static_cast<void*>(&k)), -1);
  EXPECT_TRUE(host_.Errors().empty());
  idx.Delete_Record(&r);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Error. Delete_Record- The key ABC was not found"});
}

TEST_F(IndexTest, WalkInKeyOrder) {
  CMapKeyTable<CCityKey, IdxRec> idx;
  struct Entry {
    const char* city;
    int slot;
  } entries[] = {{"SCL", 4}, {"BUE", 0}, {"LIM", 9}, {"A Z", 7}, {"BOG", 2}};
  // Each record goes out of scope at the end of its pass. The walk works from the key and slot
  // that were filed and gives slots, not records.
  for (const Entry& e : entries) {
    IdxRec r;
    r.Set(0, e.city);
    idx.Add_Local_Record(e.slot, &r);
  }
  // A blank sorts before letters: "A Z" first.
  std::vector<int> walk = {idx.Begin()};
  for (int i = 0; i < 5; i++) walk.push_back(idx.Next());
  EXPECT_EQ(walk, (std::vector<int>{7, 2, 0, 9, 4, -1}));
  // Once past the end, Next keeps giving -1 until Begin starts again.
  EXPECT_EQ(idx.Next(), -1);
  EXPECT_EQ(idx.Next(), -1);
  EXPECT_EQ(idx.Begin(), 7) << "a new walk starts again";
}

TEST_F(IndexTest, FilingAndRemovalByKey) {
  CMapKeyTable<CCityKey, IdxRec> idx;
  IdxRec first, second, other;
  first.Set(1, "LIM");
  second.Set(2, "LIM");
  other.Set(3, "BUE");
  idx.Add_Local_Record(1, &first);
  idx.Add_Local_Record(5, &second);  // same key: the last filing wins
  idx.Add_Local_Record(3, &other);
  // Three filings under two keys leave two entries, and the repeated key raises no report, unlike
  // a repeated index in Add_Idx.
  EXPECT_EQ(idx.m_key_table.size(), 2u);
  EXPECT_EQ(idx.Search_Key_Record(&first), 5);
  EXPECT_EQ(idx.Begin(), 3);
  EXPECT_EQ(idx.Next(), 5);
  EXPECT_EQ(idx.Next(), -1);
  // Removing by the first record removes the entry, though it holds slot 5.
  idx.Delete_Record(&first);
  EXPECT_EQ(idx.Search_Key_Record(&second), -1);
  EXPECT_EQ(idx.Search_Key_Record(&other), 3);
  EXPECT_TRUE(host_.Errors().empty());
}

// Begin_Update_Keys saves the record's key and End_Update_Keys compares it with the new one. If
// they are equal the entry is left alone, so LIM keeps slot 1 though 8 is passed. If they differ,
// the old entry goes and the new key is filed, taking over an entry already there: BUE moves from
// slot 2 to 1. A saved key that is not filed is reported, but the new key is filed all the same.
TEST_F(IndexTest, UpdateBracket) {
  struct Case {
    const char* what;
    const char* before;    // key when Begin_Update_Keys runs
    bool filed;            // whether that key is filed first, at slot 1
    const char* after;     // key when End_Update_Keys runs
    int end_slot;          // slot given to End_Update_Keys
    std::vector<std::pair<std::string, int>> want;  // entries afterwards
    std::vector<std::string> reports;
  } cases[] = {
      {"unchanged key, other slot", "LIM", true, "LIM", 8, {{"BUE", 2}, {"LIM", 1}}, {}},
      {"changed key", "LIM", true, "SCL", 1, {{"BUE", 2}, {"SCL", 1}}, {}},
      {"new key already filed for another slot", "LIM", true, "BUE", 1, {{"BUE", 1}}, {}},
      {"saved key not filed", "QQQ", false, "SCL", 1, {{"BUE", 2}, {"SCL", 1}},
       {"Error. Key changed was not found QQQ"}},
  };
  for (const Case& c : cases) {
    host_.Clear();
    CMapKeyTable<CCityKey, IdxRec> idx;
    IdxRec stored, bystander;
    bystander.Set(2, "BUE");
    idx.Add_Local_Record(2, &bystander);
    stored.Set(1, c.before);
    if (c.filed) idx.Add_Local_Record(1, &stored);
    idx.Begin_Update_Keys(&stored);
    stored.Set(1, c.after);
    idx.End_Update_Keys(c.end_slot, &stored);
    std::vector<std::pair<std::string, int>> got;
    // The key buffer holds three bytes, so the length is given and no terminator is relied on.
    for (const auto& e : idx.m_key_table) got.emplace_back(std::string(e.first.m_key, 3), e.second);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(Texts(), c.reports) << c.what;
  }
}

TEST_F(IndexTest, SearchByKeyObjectChecksTheClass) {
  CMapKeyTable<CCityKey, IdxRec> cities;
  CMapKeyTable<CIdxKey, IdxRec> by_idx;
  IdxRec r;
  r.Set(4, "LIM", 0x0000000200000001LL);
  cities.Add_Local_Record(6, &r);
  by_idx.Add_Local_Record(6, &r);
  CCityKey lim = City("LIM");
  CCityKey bue = City("BUE");
  CEnvCrc32Key id = Identity(r.env_crc32);
  CIdxKey ik;
  ik.Init(0, 4);
  EXPECT_EQ(cities.Search_Key_Record(static_cast<void*>(&lim)), 6);
  EXPECT_EQ(cities.Search_Key_Record(static_cast<void*>(&bue)), -1);
  // The cast is needed to choose the overload: a bare nullptr would fit the record pointer as
  // well. A null key gives -1 without a report.
  EXPECT_EQ(cities.Search_Key_Record(static_cast<void*>(nullptr)), -1);
  // The working key still holds LIM from the filing, although BUE was searched for in between.
  EXPECT_EQ(cities.m_key.m_key[0], 'L') << "a search by object leaves the working key alone";
  EXPECT_TRUE(host_.Errors().empty());
  EXPECT_EQ(cities.Search_Key_Record(static_cast<void*>(&id)), -1);
  EXPECT_EQ(by_idx.Search_Key_Record(static_cast<void*>(&lim)), -1);
  EXPECT_EQ(by_idx.Search_Key_Record(&r), 6) << "the record search still works";
  // Two refused searches, two texts: this report has no once-only flag such as the range reports
  // have.
  EXPECT_EQ(Texts(), std::vector<std::string>(2, "Error. key given as argument is not the correct class!"));
}

// The walk keeps its place at one entry. Deleting AAA while standing on BBB leaves the walk
// intact, but deleting BBB itself ends it: Next gives -1 though CCC remains, and a new Begin is
// needed to reach it. A loop that deletes the entry it stands on would therefore stop after one.
TEST_F(IndexTest, RemovingTheEntryUnderTheCursorEndsTheWalk) {
  CMapKeyTable<CCityKey, IdxRec> idx;
  IdxRec a, b, c;
  a.Set(1, "AAA");
  b.Set(2, "BBB");
  c.Set(3, "CCC");
  idx.Add_Local_Record(1, &a);
  idx.Add_Local_Record(2, &b);
  idx.Add_Local_Record(3, &c);
  EXPECT_EQ(idx.Begin(), 1);
  EXPECT_EQ(idx.Next(), 2);
  idx.Delete_Record(&a);  // another entry: the walk goes on
  EXPECT_EQ(idx.Next(), 3);
  EXPECT_EQ(idx.Begin(), 2);
  idx.Delete_Record(&b);  // the entry under the cursor
  EXPECT_EQ(idx.Next(), -1);
  EXPECT_EQ(idx.Begin(), 3);
  idx.Initialize();
  EXPECT_EQ(idx.Next(), -1);
  EXPECT_EQ(idx.m_range_to_end, 0);
  EXPECT_TRUE(idx.m_key_table.empty());
  EXPECT_EQ(idx.Begin(), -1);
}

// ---- table indexes -----------------------------------------------------------

typedef CMapKeyOrder<CIdxKey, IdxRec> OneKeyIndex;
// Key numbers in the searches count the key classes from 1: here the city is key 1 and the
// identity key 2. In OneKeyIndex key 1 is the record index itself.
typedef CMap2KeyOrder<CCityKey, CEnvCrc32Key, IdxRec> TwoKeyIndex;

TEST_F(IndexTest, KeyNumbersServed) {
  OneKeyIndex one;
  TwoKeyIndex two;
  one.Initialize();
  two.Initialize();
  EXPECT_EQ(one.Get_Num_Keys(), 1);
  EXPECT_EQ(two.Get_Num_Keys(), 2);
  IdxRec r;
  r.Set(3, "LIM", 0x0000000200000001LL);
  one.Add_Local_Record(5, &r);
  two.Add_Local_Record(5, &r);
  CCityKey lim = City("LIM");
  CEnvCrc32Key id = Identity(r.env_crc32);
  // A key number that is not served gives -1 in silence. For a served number, one of the two key
  // objects is of the wrong class, the identity at 1 and the city at 2, which makes the single
  // report per row.
  struct Case {
    int key_n;
    int one_by_record, two_by_record, two_by_city, two_by_identity;
  } cases[] = {
      {0, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, {3, -1, -1, -1, -1},
      {1, 5, 5, 5, -1},     {2, -1, 5, -1, 5},
  };
  for (const Case& c : cases) {
    host_.Clear();
    EXPECT_EQ(one.Search_Key_Record(&r, c.key_n), c.one_by_record) << c.key_n;
    EXPECT_EQ(two.Search_Key_Record(&r, c.key_n), c.two_by_record) << c.key_n;
    EXPECT_EQ(two.Search_Key_Record(static_cast<void*>(&lim), c.key_n), c.two_by_city) << c.key_n;
    EXPECT_EQ(two.Search_Key_Record(static_cast<void*>(&id), c.key_n), c.two_by_identity) << c.key_n;
    // Only a served key number given a key of another class reports.
    size_t want_reports = (c.key_n == 1 || c.key_n == 2) ? 1 : 0;
    EXPECT_EQ(host_.Errors().size(), want_reports) << c.key_n;
  }
}

TEST_F(IndexTest, RecordLifeInATwoKeyIndex) {
  TwoKeyIndex idx;
  idx.Initialize();
  IdxRec r, r2, stranger;
  r.Set(11, "LIM", 0x0000000200000001LL);
  idx.Add_Local_Record(5, &r);
  EXPECT_EQ(idx.Search_Idx_Record(&r), 5);
  EXPECT_EQ(idx.Search_By_Idx(11), 5);
  EXPECT_EQ(idx.Search_Key_Record(&r, 1), 5);
  EXPECT_EQ(idx.Search_Key_Record(&r, 2), 5);

  // Another record under r's own key but its own index: key 1 now answers 7.
  r2.Set(12, "LIM", 0x0000000200000009LL);
  idx.Add_Local_Record(7, &r2);
  EXPECT_EQ(idx.Search_Key_Record(&r, 1), 7);
  EXPECT_EQ(idx.Search_By_Idx(11), 5);
  idx.Delete_But_Not_Idx_Record(&r2);  // drops LIM and r2's identity
  ASSERT_TRUE(host_.Errors().empty());
  // Takes r2's index entry 12 out as well, since the call above left it. The next line files LIM
  // for r again: the shared entry went with r2, and the update below would otherwise report LIM as
  // not found.
  idx.m_key_idx.Delete_By_Idx_Record(&r2);
  idx.m_key1_mkt.Add_Local_Record(5, &r);

  // Re-keying in place: the record keeps its index entry.
  idx.Begin_Update_Keys(&r);
  r.Set(11, "SCL", 0x0000000200000003LL);
  idx.End_Update_Keys(5, &r);
  EXPECT_EQ(idx.Search_Key_Record(&r, 1), 5);
  EXPECT_EQ(idx.Search_Key_Record(&r, 2), 5);
  CCityKey lim = City("LIM");
  CEnvCrc32Key old_id = Identity(0x0000000200000001LL);
  EXPECT_EQ(idx.Search_Key_Record(static_cast<void*>(&lim), 1), -1);
  EXPECT_EQ(idx.Search_Key_Record(static_cast<void*>(&old_id), 2), -1);
  EXPECT_EQ(idx.Search_By_Idx(11), 5);

  // Dropping the keys only.
  EXPECT_EQ(idx.Delete_But_Not_Idx_Record(&r), 0);
  EXPECT_EQ(idx.Search_By_Idx(11), 5);
  EXPECT_EQ(idx.Search_Key_Record(&r, 1), -1);
  EXPECT_EQ(idx.Search_Key_Record(&r, 2), -1);
  // The two keys are filed again so that the full delete finds them. Without this each key index
  // would report its key, as happens for the stranger below.
  idx.m_key1_mkt.Add_Local_Record(5, &r);
  idx.m_key2_mkt.Add_Local_Record(5, &r);

  EXPECT_EQ(idx.Delete_By_Idx_Record(&r), 5);
  EXPECT_EQ(idx.Search_Idx_Record(&r), -1);
  EXPECT_EQ(idx.Search_Key_Record(&r, 1), -1);
  EXPECT_EQ(idx.Search_Key_Record(&r, 2), -1);
  EXPECT_TRUE(host_.Errors().empty());

  // A record the index never held: -1, and each key index reports its key.
  stranger.Set(99, "XYZ", 0);
  EXPECT_EQ(idx.Delete_By_Idx_Record(&stranger), -1);
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Error. Delete_Record- The key XYZ was not found");
  EXPECT_EQ(texts[1].rfind("Error. Delete_Record- The key ", 0), 0u) << texts[1];
}

// The draw writes rec_idx first and the keys are built from the record afterwards, which matters
// when a key is the record index. Each table index has its own record-index map, so both draw 1.
// The old environment 7 differs from the range environment, so a write and its absence can be told
// apart.
TEST_F(IndexTest, AddRecordFilesTheKeysAfterTheDraw) {
  SessionRange();
  Glb_range_environment = 0x41420000u;
  for (int put_environment : {0, 1}) {
    OneKeyIndex one;
    TwoKeyIndex two;
    one.Initialize();
    two.Initialize();
    IdxRec a, b;
    a.Set(500, "AAA");  // an index left from the slot's last record
    b.Set(500, "BBB", 0x0000000700000001LL);
    b.environment = 7;
    one.Add_Record(3, &a, put_environment);
    two.Add_Record(4, &b, put_environment);
    EXPECT_EQ(a.rec_idx, 1u);
    EXPECT_EQ(b.rec_idx, 1u);
    EXPECT_EQ(b.environment, put_environment ? 0x41420000u : 7u);
    // Key 1 of the one-key index is the record index as drawn, not 500.
    EXPECT_EQ(one.Search_Key_Record(&a, 1), 3);
    EXPECT_EQ(one.m_key1_mkt.m_key_table.begin()->first.rec_idx, 1u);
    EXPECT_EQ(one.Search_By_Idx(1), 3);
    EXPECT_EQ(one.Search_By_Idx(500), -1);
    EXPECT_EQ(two.Search_By_Idx(1), 4);
    EXPECT_EQ(two.Search_Key_Record(&b, 1), 4);
    EXPECT_EQ(two.Search_Key_Record(&b, 2), 4);
  }
}

TEST_F(IndexTest, OneKeyIndexOverRecordIndexes) {
  OneKeyIndex idx;
  idx.Initialize();
  IdxRec recs[4];
  uint32_t indexes[] = {30, 10, 40, 20};
  for (int i = 0; i < 4; i++) {
    recs[i].Set(indexes[i], "AAA");
    idx.Add_Local_Record(i, &recs[i]);
  }
  // By index the order is 10, 20, 30, 40, which are slots 1, 3, 0 and 2.
  std::vector<int> walk = {idx.m_key1_mkt.Begin()};
  while (walk.back() != -1) walk.push_back(idx.m_key1_mkt.Next());
  EXPECT_EQ(walk, (std::vector<int>{1, 3, 0, 2, -1}));
  CIdxKey ik;
  ik.Init(0, 10);
  EXPECT_EQ(idx.Search_Key_Record(static_cast<void*>(&ik), 1), -1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Error. key given as argument is not the correct class!"});
}

// A record table's use of pool and index together: store, re-key, delete,
// then empty the table by walking key 1 and releasing every slot.
TEST_F(IndexTest, PoolAndIndexAsATableUsesThem) {
  SessionRange();
  CVectorAt<IdxRec> pool(6, nullptr);
  TwoKeyIndex idx;
  idx.Initialize();
  const char* cities[] = {"SCL", "LIM", "BUE", "BOG", "MEX", "GRU", "CCS", "UIO"};
  for (int i = 0; i < 8; i++) {
    int slot = pool.Use_One();
    IdxRec& r = pool[slot];
    r.Set(0, cities[i], 0x0000000200000000LL + i);
    idx.Add_Record(slot, &r, 0);
  }
  EXPECT_EQ(pool.cur_used, 8);
  // Re-key BUE (slot 2) to AAA.
  int slot = idx.Search_By_Idx(3);
  ASSERT_EQ(slot, 2);
  idx.Begin_Update_Keys(&pool[slot]);
  // Passes the old identity back in; the default of 0 would change key 2 as well.
  pool[slot].Set(3, "AAA", pool[slot].env_crc32);
  idx.End_Update_Keys(slot, &pool[slot]);
  // Delete LIM.
  int lim = idx.Search_Idx_Record(&pool[1]);
  // The index is cleared first, because the delete builds its keys from the record still in the
  // slot. It then returns the slot that the pool is to release.
  pool.Release(idx.Delete_By_Idx_Record(&pool[lim]));
  EXPECT_EQ(pool.cur_used, 7);
  // Walk key 1 in key order.
  std::vector<std::string> order;
  for (int s = idx.m_key1_mkt.Begin(); s != -1; s = idx.m_key1_mkt.Next())
    order.push_back(std::string(pool[s].city, 3));
  EXPECT_EQ(order, (std::vector<std::string>{"AAA", "BOG", "CCS", "GRU", "MEX", "SCL", "UIO"}));
  // Empty the table.
  for (int s = idx.m_key1_mkt.Begin(); s != -1; s = idx.m_key1_mkt.Next()) pool.Release(s);
  idx.Initialize();
  EXPECT_EQ(pool.cur_used, 0);
  EXPECT_EQ(idx.Get_Num_Keys(), 2);
  EXPECT_EQ(idx.Search_By_Idx(3), -1);
  EXPECT_TRUE(host_.Errors().empty());
  // Indexes go on after the last one drawn.
  int s = pool.Use_One();
  idx.Add_Record(s, &pool[s], 0);
  // Eight indexes were drawn before, so the next is 9 although the table was emptied and
  // re-initialized.
  EXPECT_EQ(pool[s].rec_idx, 9u);
}

}  // namespace
