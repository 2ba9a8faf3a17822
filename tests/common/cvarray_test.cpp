/*
 * Exercises a growable array through its public fields: growth when the call operator gets an
 * index past the end, assignment into an array that already holds data, and a reset that leaves
 * the storage alone.
 */
#include <gtest/gtest.h>

#include "common/cvarray.h"

namespace {

TEST(CvArray, GrowsByIndexToTwiceItAndZeroFills) {
  CvArray<int*> empty(0);
  EXPECT_EQ(empty.T_ptr, nullptr);
  EXPECT_EQ(empty.max_number, 0);
  EXPECT_EQ(empty.m_pstack, -1);
  EXPECT_EQ(empty.max_used, 0);
  EXPECT_EQ(empty(0), nullptr);
  EXPECT_EQ(empty.max_number, 1);

  CvArray<int> a(15);
  for (int i = 0; i < 15; i++) a(i) = i + 1;
  EXPECT_EQ(a.max_number, 15);
  // Index 15 is the first one past a capacity of 15, and the new capacity is 2 * 15 = 30; doubling
  // index 0 would give nothing, so the empty array above went to 1.
  a(15) = 99;
  EXPECT_EQ(a.max_number, 30);
  for (int i = 0; i < 15; i++) EXPECT_EQ(a[i], i + 1);
  for (int i = 16; i < 30; i++) EXPECT_EQ(a[i], 0);
  a(30);
  EXPECT_EQ(a.max_number, 60);
  a.Set_New_Limit(10);
  EXPECT_EQ(a.max_number, 60);
  EXPECT_EQ(a[15], 99);
}

TEST(CvArray, AssignmentGrowsAndCopiesTheOthersCapacity) {
  CvArray<int> big(100), small(2), target(3);
  for (int i = 0; i < 100; i++) big[i] = 1000 + i;
  small[0] = 1;
  small[1] = 2;
  target[0] = target[1] = target[2] = 7;
  target.max_used = 3;

  // Only small's two elements are overwritten, so the third 7 stays.
  target = small;
  EXPECT_EQ(target.max_number, 3);
  EXPECT_EQ(target[0], 1);
  EXPECT_EQ(target[1], 2);
  EXPECT_EQ(target[2], 7);
  EXPECT_EQ(target.max_used, 3);

  target = big;
  EXPECT_EQ(target.max_number, 100);
  for (int i = 0; i < 100; i++) EXPECT_EQ(target[i], 1000 + i);
}

TEST(CvArray, CleanKeepsElementsAndCapacity) {
  CvArray<unsigned int> a(200);
  a(5) = 42;
  a.max_used = 6;
  a.m_for_number = 3;
  a.Clean();
  EXPECT_EQ(a.max_used, 0);
  EXPECT_EQ(a.m_for_number, -1);
  EXPECT_EQ(a.max_number, 200);
  EXPECT_EQ(a[5], 42u);
}

}  // namespace
