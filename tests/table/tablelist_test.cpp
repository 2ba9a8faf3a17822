/*
 * Checks a growable list of table numbers that carries its own walk cursor, and a vector whose
 * slots hold such lists. Numbers enter through Add_Table and come back through First_Table and
 * Next_Table, with 0 marking the end, so most tests compare a whole walk with the expected
 * sequence. The cursor is part of the list: walking changes it, and assignment copies it. The
 * vector tests then check that growth builds usable lists in the new slots and leaves existing
 * ones at their addresses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "table/tablelist.h"
#include "test_host.h"

namespace {

// Collects the numbers from the first entry on, wherever the cursor stood. It moves the list's own
// cursor and leaves it past the end, so a walk already under way is lost. A stored 0 would end the
// loop early.
std::vector<int> Walk(CTableList& l) {
  std::vector<int> out;
  for (int t = l.First_Table(); t != 0; t = l.Next_Table()) out.push_back(t);
  return out;
}

TEST(TableList, GrowsByDoublingAndWalksToZero) {
  CTableList l;
  EXPECT_EQ(l.m_max_tables, 3);
  EXPECT_EQ(l.m_num_tables, 0);
  EXPECT_EQ(l.m_restricted_dest, 0);
  EXPECT_EQ(l.First_Table(), 0) << "an empty list";
  EXPECT_EQ(l.Next_Table(), 0);

  l.Add_Table(1001);
  l.Add_Table(1002);
  EXPECT_EQ(l.m_max_tables, 3);
  // Room doubles as soon as the count reaches it, not at the next add: the third number fills 3
  // and makes it 6.
  l.Add_Table(1003);
  EXPECT_EQ(l.m_num_tables, 3);
  EXPECT_EQ(l.m_max_tables, 6);

  EXPECT_EQ(l.First_Table(), 1001);
  EXPECT_EQ(l.Next_Table(), 1002);
  EXPECT_EQ(l.Next_Table(), 1003);
  EXPECT_EQ(l.Next_Table(), 0);
  EXPECT_EQ(l.Next_Table(), 0) << "past the end it keeps answering 0";
  EXPECT_EQ(l.Next_Table(), 0);

  // Many more numbers: the room keeps doubling ahead of the count, and
  // every number survives each growth.
  std::vector<int> want = {1001, 1002, 1003};
  for (int t = 1004; t < 1100; t++) {
    l.Add_Table(t);
    want.push_back(t);
    // Strictly less, because an add that fills the room has already doubled it before returning.
    ASSERT_LT(l.m_num_tables, l.m_max_tables);
    ASSERT_GE(l.m_tables.max_number, l.m_max_tables);
  }
  // The list holds 99 numbers by now. Room went 3, 6, 12, 24, 48, 96, and the 96th number made it
  // 192.
  EXPECT_EQ(l.m_max_tables, 192);
  EXPECT_EQ(Walk(l), want);
}

TEST(TableList, CursorIsDefinedBeforeAnyWalk) {
  // A walk begun with Next_Table alone starts at the first number.
  CTableList l;
  l.Add_Table(1001);
  l.Add_Table(1002);
  // -1 lets Next_Table step first and then read: the step lands on index 0.
  EXPECT_EQ(l.m_cur_table, -1);
  EXPECT_EQ(l.Next_Table(), 1001);
  EXPECT_EQ(l.Next_Table(), 1002);
  EXPECT_EQ(l.Next_Table(), 0);

  CTableList one(1005);
  EXPECT_EQ(one.m_cur_table, -1);
  EXPECT_EQ(one.Next_Table(), 1005);
}

TEST(TableList, AddingDuringAWalkAppendsBehindTheCursor) {
  CTableList l;
  l.Add_Table(1001);
  l.Add_Table(1002);
  EXPECT_EQ(l.First_Table(), 1001);
  l.Add_Table(1003);
  EXPECT_EQ(l.Next_Table(), 1002);
  EXPECT_EQ(l.Next_Table(), 1003);
  EXPECT_EQ(l.Next_Table(), 0);
  // The cursor stopped one past the old last entry, which the new number
  // now fills: the next step moves past it.
  l.Add_Table(1004);
  EXPECT_EQ(l.Next_Table(), 0);
  // 1004 shows up only here, since a new walk starts again at the first entry.
  EXPECT_EQ(Walk(l), (std::vector<int>{1001, 1002, 1003, 1004}));
}

TEST(TableList, SingleNumberConstructor) {
  CTableList l(1005);
  EXPECT_EQ(l.m_num_tables, 1);
  // This constructor starts with room for 2, so one more number fills it and doubles it to 4.
  EXPECT_EQ(l.m_max_tables, 2);
  EXPECT_EQ(l.m_restricted_dest, 0);
  l.Add_Table(1006);
  EXPECT_EQ(l.m_max_tables, 4);
  EXPECT_EQ(Walk(l), (std::vector<int>{1005, 1006}));
}

TEST(TableList, CleanKeepsTheRoom) {
  CTableList l;
  for (int t = 1001; t <= 1005; t++) l.Add_Table(t);
  l.m_restricted_dest = 1;
  l.Clean_Tables();
  EXPECT_EQ(l.m_num_tables, 0);
  // The third add had raised the room to 6, and emptying the list leaves it there.
  EXPECT_EQ(l.m_max_tables, 6);
  EXPECT_EQ(l.m_restricted_dest, 0);
  EXPECT_EQ(l.First_Table(), 0);
  l.Add_Table(2001);
  EXPECT_EQ(Walk(l), (std::vector<int>{2001}));
}

// The limit counts bytes, not numbers, and the result is the count of bytes written. Each number
// takes four bytes, lowest first, and may be cut: a limit of 6 gives all of 1001 and then 04 03
// from the second number.
TEST(TableList, CopyTablesStopsAtTheGivenLength) {
  CTableList l;
  l.Add_Table(1001);
  l.Add_Table(0x01020304);
  l.Add_Table(1003);

  struct Case {
    int max_length;
    int want;
  } cases[] = {{100, 12}, {12, 12}, {6, 6}, {4, 4}, {0, 0}, {-5, 0}};
  for (const Case& c : cases) {
    unsigned char out[16];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(l.Copy_Tables(out, c.max_length), c.want) << c.max_length;
    const unsigned char all[12] = {0xE9, 0x03, 0, 0, 0x04, 0x03, 0x02, 0x01, 0xEB, 0x03, 0, 0};
    EXPECT_EQ(std::memcmp(out, all, static_cast<size_t>(c.want)), 0) << c.max_length;
    // Bytes past the returned count must still hold the 0xAA fill, which shows that nothing was
    // written beyond the limit.
    for (int i = c.want; i < 16; i++) EXPECT_EQ(out[i], 0xAA) << "byte " << i << " of " << c.max_length;
  }
  CTableList empty;
  unsigned char out[4] = {1, 2, 3, 4};
  EXPECT_EQ(empty.Copy_Tables(out, 4), 0);
  EXPECT_EQ(out[0], 1);
}

TEST(TableList, AssignmentCopiesNumbersRoomCursorAndFlag) {
  CTableList src;
  for (int t = 1001; t <= 1005; t++) src.Add_Table(t);
  src.m_restricted_dest = 1;
  src.First_Table();
  src.Next_Table();  // cursor on the second entry

  CTableList dst;
  dst = src;
  EXPECT_EQ(dst.m_num_tables, 5);
  EXPECT_EQ(dst.m_max_tables, 6);
  EXPECT_EQ(dst.m_restricted_dest, 1);
  // The source cursor stood at index 1, so the copy's next step reads index 2.
  EXPECT_EQ(dst.Next_Table(), 1003) << "the cursor travels with the list";
  EXPECT_EQ(Walk(dst), (std::vector<int>{1001, 1002, 1003, 1004, 1005}));
  dst.Add_Table(1006);
  EXPECT_EQ(dst.m_max_tables, 12);
  EXPECT_EQ(src.m_num_tables, 5) << "the source is a separate list";

  // A larger list assigned from a smaller one keeps room for what it says.
  CTableList big;
  for (int t = 1; t <= 20; t++) big.Add_Table(t);
  CTableList small(1005);
  big = small;
  EXPECT_EQ(big.m_num_tables, 1);
  // The room is taken from the source even when it is smaller: 24 drops to 2. The adds below then
  // double it again from 2.
  EXPECT_EQ(big.m_max_tables, 2);
  for (int t = 2; t <= 40; t++) big.Add_Table(t);
  EXPECT_EQ(Walk(big).size(), 40u);
  EXPECT_EQ(Walk(big).back(), 40);

  // Self-assignment must not lose the numbers while copying them.
  big = big;
  EXPECT_EQ(Walk(big).size(), 40u);
}

TEST(TableVector, GrowsToTwiceTheSlotAskedFor) {
  CVector<CTableList> v(6);
  EXPECT_EQ(v.max_number, 6);
  for (int i = 0; i < 6; i++) {
    ASSERT_NE(v[i], nullptr);
    EXPECT_EQ(v[i]->m_max_tables, 3);
    EXPECT_EQ(v[i]->m_num_tables, 0);
  }
  v[2]->Add_Table(1002);
  CTableList* kept = v[2];

  CTableList* six = v(6);
  // Asking for slot 6 of a vector with slots 0 to 5 grows it to 2 * 6 = 12.
  EXPECT_EQ(v.max_number, 12);
  EXPECT_EQ(six, v[6]);
  EXPECT_EQ(v[2], kept) << "existing elements keep their addresses";
  EXPECT_EQ(Walk(*v[2]), (std::vector<int>{1002}));
  for (int i = 6; i < 12; i++) {
    EXPECT_EQ(v[i]->m_max_tables, 3);
    EXPECT_EQ(v[i]->m_num_tables, 0);
  }

  EXPECT_EQ(v(11), v[11]) << "a slot it has does not grow it";
  EXPECT_EQ(v.max_number, 12);
  v(30);
  EXPECT_EQ(v.max_number, 60);
  v.Set_New_Limit(10);
  EXPECT_EQ(v.max_number, 60) << "never shrinks";

  // Storing the caller's list into a slot, as a table does.
  CTableList own;
  own.Add_Table(1007);
  *v(59) = own;
  EXPECT_EQ(Walk(*v[59]), (std::vector<int>{1007}));
}

TEST(TableVector, EmptyVectorGrowsForSlotZero) {
  CVector<CTableList> v(0);
  EXPECT_EQ(v.max_number, 0);
  CTableList* first = v(0);
  ASSERT_NE(first, nullptr);
  // Twice slot 0 would still be no slots, so growth here has to give at least one.
  EXPECT_EQ(v.max_number, 1);
  first->Add_Table(1001);
  EXPECT_EQ(v[0]->First_Table(), 1001);
}

}  // namespace
