#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "table/vector.h"
#include "test_host.h"

namespace {

// A record object as the pool sees one: built from the creation argument,
// destroyed through a virtual destructor. Each object notes its birth number
// so that the tests can tell objects apart and count destructions.
struct PoolRec {
  static int born;
  static std::vector<int> died;

  explicit PoolRec(char* type) : type(type), serial(++born) {}
  virtual ~PoolRec() { died.push_back(serial); }

  char* type;
  int serial;
  int contents = 0;
};
int PoolRec::born = 0;
std::vector<int> PoolRec::died;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PoolRec::born = 0;
    PoolRec::died.clear();
    // Reports of the pool reach this host.
    ASSERT_EQ(Cur_Vorn, &host_);
  }
  // Slots in use, from a walk over every slot as the record tables do it.
  static int CountUsed(CVectorAt<PoolRec>& pool) {
    int n = 0;
    for (int i = 0; i < pool.max_number; i++) n += pool.Is_Used(i);
    return n;
  }
  TestHost host_;
};

TEST_F(PoolTest, NewPoolHasItsSlotsFreeInOrder) {
  char tag[] = "t";
  CVectorAt<PoolRec> pool(6, tag);
  EXPECT_EQ(pool.max_number, 6);
  EXPECT_EQ(pool.cur_used, 0);
  EXPECT_EQ(pool.max_used, 0);
  EXPECT_EQ(pool.last_free, 5);
  EXPECT_EQ(PoolRec::born, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(pool.Is_Used(i), 0);
    EXPECT_EQ(pool[i].type, tag) << "creation argument handed to slot " << i;
    EXPECT_EQ(pool[i].serial, i + 1) << "slots are built in ascending order";
  }
  EXPECT_EQ(pool.Use_One(), 0);
}

// Growth of a pool of 6 when records are only stored.
TEST_F(PoolTest, GrowthWhenOnlyStoring) {
  struct Row {
    int take, slot, before, after, free_after;
  } rows[] = {
      {1, 0, 6, 12, 11},      {2, 1, 12, 24, 22},     {3, 2, 24, 24, 21},
      {8, 7, 24, 24, 16},     {9, 8, 24, 48, 39},     {33, 32, 48, 96, 63},
      {81, 80, 96, 192, 111}, {177, 176, 192, 384, 207},
  };
  CVectorAt<PoolRec> pool(6, nullptr);
  size_t next_row = 0;
  for (int take = 1; take <= 177; take++) {
    int before = pool.max_number;
    int slot = pool.Use_One();
    ASSERT_EQ(slot, take - 1) << "take " << take;
    if (next_row < sizeof rows / sizeof rows[0] && rows[next_row].take == take) {
      const Row& r = rows[next_row++];
      EXPECT_EQ(slot, r.slot) << "take " << take;
      EXPECT_EQ(before, r.before) << "take " << take;
      EXPECT_EQ(pool.max_number, r.after) << "take " << take;
      EXPECT_EQ(pool.max_number - pool.cur_used, r.free_after) << "take " << take;
    } else if (take > 2) {
      // Between the rows above, a take leaves more than 15 free and grows nothing.
      EXPECT_EQ(pool.max_number, before) << "take " << take;
      EXPECT_GT(pool.max_number - pool.cur_used, 15) << "take " << take;
    }
  }
  EXPECT_EQ(next_row, sizeof rows / sizeof rows[0]);
  EXPECT_EQ(PoolRec::born, 384);
  EXPECT_EQ(CountUsed(pool), 177);
  EXPECT_TRUE(host_.Errors().empty());
}

TEST_F(PoolTest, PoolOfOneDoublesTwiceAtItsFirstTake) {
  CVectorAt<PoolRec> pool(1, nullptr);
  EXPECT_EQ(pool.Use_One(), 0);
  EXPECT_EQ(pool.max_number, 4);
  EXPECT_EQ(pool.cur_used, 1);
}

TEST_F(PoolTest, PoolBuiltEmptyStillHandsOutASlot) {
  for (int size : {0, -3}) {
    CVectorAt<PoolRec> pool(size, nullptr);
    EXPECT_EQ(pool.max_number, 0);
    EXPECT_EQ(pool.Use_One(), 0) << size;
    EXPECT_EQ(pool.max_number, 4) << size;
    EXPECT_EQ(pool.Use_One(), 1) << size;
  }
}

// Released slots go behind every slot already free; a growth appends behind them.
TEST_F(PoolTest, FreeListIsFirstInFirstOut) {
  CVectorAt<PoolRec> pool(6, nullptr);
  for (int i = 0; i < 5; i++) ASSERT_EQ(pool.Use_One(), i);
  ASSERT_EQ(pool.max_number, 24);
  pool.Release(2);
  pool.Release(0);
  EXPECT_EQ(pool.last_free, 0);
  std::vector<int> got;
  while (got.empty() || got.back() != 24) got.push_back(pool.Use_One());
  // 8, 9 and 10 take the pool down to 15 free at 10: it grows to 48 there, and
  // 24 on come behind the released 2 and 0.
  std::vector<int> want = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                           18, 19, 20, 21, 22, 23, 2, 0, 24};
  EXPECT_EQ(got, want);
  EXPECT_EQ(pool.max_number, 48);
  EXPECT_TRUE(host_.Errors().empty());
}

TEST_F(PoolTest, ReleasedSlotKeepsItsRecordUntilTakenAgain) {
  CVectorAt<PoolRec> pool(6, nullptr);
  int a = pool.Use_One();
  int b = pool.Use_One();
  pool[a].contents = 77;
  PoolRec* obj = &pool[a];
  pool.Release(a);
  EXPECT_EQ(pool.Is_Used(a), 0);
  EXPECT_EQ(pool.Is_Used(b), 1);
  EXPECT_EQ(pool.cur_used, 1);
  EXPECT_EQ(pool.max_used, 2);
  EXPECT_EQ(&pool[a], obj);
  EXPECT_EQ(pool[a].contents, 77);
  EXPECT_TRUE(PoolRec::died.empty());
  // Slots 2 to 23 were free before a; a comes back after them, unchanged.
  ASSERT_EQ(pool.max_number, 24);
  for (int s = 2; s < 24; s++) ASSERT_EQ(pool.Use_One(), s);
  EXPECT_EQ(pool.Use_One(), a);
  EXPECT_EQ(&pool[a], obj);
  EXPECT_EQ(pool[a].contents, 77);
  EXPECT_EQ(pool.max_used, pool.cur_used);
}

TEST_F(PoolTest, MaxUsedKeepsItsHighestValue) {
  CVectorAt<PoolRec> pool(6, nullptr);
  for (int i = 0; i < 7; i++) pool.Use_One();
  for (int i = 0; i < 7; i++) pool.Release(i);
  EXPECT_EQ(pool.cur_used, 0);
  EXPECT_EQ(pool.max_used, 7);
  pool.Use_One();
  EXPECT_EQ(pool.max_used, 7);
}

TEST_F(PoolTest, SetNewLimitOnlyGrows) {
  CVectorAt<PoolRec> pool(6, nullptr);
  for (int n : {6, 3, 0, -1}) {
    pool.Set_New_Limit(n);
    EXPECT_EQ(pool.max_number, 6);
    EXPECT_EQ(pool.last_free, 5);
  }
  EXPECT_EQ(PoolRec::born, 6);
  pool.Set_New_Limit(7);
  EXPECT_EQ(pool.max_number, 7);
  EXPECT_EQ(pool.last_free, 6);
  EXPECT_EQ(pool.Is_Used(6), 0);
  EXPECT_EQ(PoolRec::born, 7);
  // The new slot is the tail: handed out after 0 to 5.
  for (int s = 0; s < 7; s++) EXPECT_EQ(pool.Use_One(), s);
}

TEST_F(PoolTest, RecordsStayPutWhenThePoolGrows) {
  CVectorAt<PoolRec> pool(6, nullptr);
  int s = pool.Use_One();
  PoolRec& ref = pool[s];
  ref.contents = 5;
  int serial = ref.serial;
  for (int i = 0; i < 200; i++) pool.Use_One();
  ASSERT_GE(pool.max_number, 384);
  EXPECT_EQ(&pool[s], &ref);
  EXPECT_EQ(pool[s].contents, 5);
  EXPECT_EQ(pool[s].serial, serial);
  EXPECT_EQ(pool.Is_Used(s), 1);
}

TEST_F(PoolTest, DestroyingThePoolDestroysEveryRecordOnce) {
  int slots;
  {
    CVectorAt<PoolRec> pool(6, nullptr);
    for (int i = 0; i < 30; i++) pool.Use_One();
    for (int i = 0; i < 30; i += 3) pool.Release(i);
    slots = pool.max_number;
  }
  ASSERT_EQ(static_cast<int>(PoolRec::died.size()), slots);
  std::vector<int> want(slots);
  for (int i = 0; i < slots; i++) want[i] = i + 1;
  EXPECT_EQ(PoolRec::died, want) << "each record once, in ascending slot order";
}

// A slot released twice must not be linked to itself: the free list stays a
// chain and no slot is handed out twice.
TEST_F(PoolTest, ReleasingAFreeSlotIsRefused) {
  struct Case {
    const char* what;
    std::vector<int> releases;  // after taking slots 0 to 4
  } cases[] = {
      {"double release", {3, 3}},
      {"release of the tail twice", {1, 4, 4}},
      {"release of a slot never taken", {9}},
      {"release of the last free slot", {23}},
  };
  for (const Case& c : cases) {
    host_.Clear();
    CVectorAt<PoolRec> pool(6, nullptr);
    for (int i = 0; i < 5; i++) pool.Use_One();
    std::set<int> released;
    int refused = 0;
    for (int r : c.releases) {
      if (pool.Is_Used(r))
        released.insert(r);
      else
        refused++;
      pool.Release(r);
    }
    EXPECT_EQ(static_cast<int>(host_.Errors().size()), refused) << c.what;
    for (const ReportedError& e : host_.Errors()) {
      EXPECT_EQ(e.code, 1) << c.what;
      EXPECT_NE(e.text.find("is not in use"), std::string::npos) << c.what << ": " << e.text;
    }
    EXPECT_EQ(pool.cur_used, 5 - static_cast<int>(released.size())) << c.what;
    // Take every free slot: each comes once, and the pool ends up full of
    // distinct slots in use.
    std::set<int> taken;
    int free_slots = pool.max_number - pool.cur_used;
    for (int i = 0; i < free_slots; i++) {
      int s = pool.Use_One();
      EXPECT_TRUE(taken.insert(s).second) << c.what << ": slot " << s << " handed out twice";
    }
    for (int s : released) EXPECT_EQ(taken.count(s), 1u) << c.what;
    EXPECT_EQ(CountUsed(pool), pool.cur_used) << c.what;
  }
}

TEST_F(PoolTest, SlotNumbersOutsideThePoolAreReported) {
  CVectorAt<PoolRec> pool(6, nullptr);
  pool.Use_One();
  int slots = pool.max_number;
  for (int bad : {-1, slots, slots + 100, -2000000000}) {
    host_.Clear();
    EXPECT_EQ(pool.Is_Used(bad), 0) << bad;
    pool.Release(bad);
    PoolRec& stray = pool[bad];
    stray.contents = 99;
    auto errors = host_.Errors();
    ASSERT_EQ(errors.size(), 3u) << bad;
    EXPECT_NE(errors[0].text.find("Is_Used- slot"), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[1].text.find("Release- slot"), std::string::npos) << errors[1].text;
    EXPECT_NE(errors[2].text.find("is out of the pool"), std::string::npos) << errors[2].text;
    EXPECT_EQ(pool.cur_used, 1) << bad;
    // The stray write went to no slot's record.
    for (int i = 0; i < pool.max_number; i++) EXPECT_NE(&pool[i], &stray);
    for (int i = 0; i < pool.max_number; i++) EXPECT_EQ(pool[i].contents, 0);
  }
  EXPECT_EQ(pool.max_number, slots);
}

}  // namespace
