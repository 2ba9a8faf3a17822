/*
 * Tests the common clock and the date texts made from it. Most cases pin the wall clock and the
 * tick counter, so the expected second can be worked out by hand: the anchor is the wall time less
 * the elapsed ticks, and the ticks and the offset, in hundredths of a second, are added to it. The
 * clock's state is global, so each test sets up its own time sources before it reads. One test
 * goes back to the system sources and another reads from several threads while the ticks advance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "common/common.h"
#include "common/globals.h"
#include "pinned_clock.h"

namespace {

// A fixed instant in the middle of a morning, so small moves stay within the day and the date
// cases can cross midnight on purpose.
const int64_t kW = Utc(2019, 3, 5, 9, 5, 7);

// Ticks and offset are summed and then divided downward: 100 - 150 = -50 must give second -1 and
// fraction 50, where plain integer division would give second 0 and a negative remainder.
TEST(Clock, SecondsAndFractionRoundTowardMinusInfinity) {
  struct Case {
    int64_t ticks;
    long offset;
    int64_t seconds;  // from the anchor
    unsigned fraction;
  } cases[] = {
      {1000, -150, 8, 50}, {100, -150, -1, 50}, {1000, 0, 10, 0},  {1099, 0, 10, 99},
      {0, 0, 0, 0},        {0, -1, -1, 99},     {250, 1000, 12, 50}, {-150, 0, -2, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ticks " << c.ticks << " offset " << c.offset);
    PinnedClock clock(kW + c.ticks / 100, c.ticks);  // anchor kW
    COMMON_Adjust_Time(c.offset);
    // Starting values that no case expects, so a call that leaves its outputs unwritten fails.
    unsigned num = 7, den = 7;
    EXPECT_EQ(COMMON_GetTime_Frc(&num, &den), static_cast<unsigned>(kW + c.seconds));
    EXPECT_EQ(num, c.fraction);
    EXPECT_EQ(den, 100u);
    EXPECT_EQ(COMMON_GetTime(), static_cast<unsigned>(kW + c.seconds));
    // The local clock ignores the offset.
    int64_t local = c.ticks >= 0 ? c.ticks / 100 : -((-c.ticks + 99) / 100);
    // The expected second is rounded down by hand: -150 ticks give -(249 / 100) = -2, and the
    // fraction is -150 + 200 = 50.
    EXPECT_EQ(COMMON_GetLocTime_Frc(&num, &den), static_cast<unsigned>(kW + local));
    EXPECT_EQ(num, static_cast<unsigned>(c.ticks - local * 100));
    EXPECT_EQ(den, 100u);
  }
}

TEST(Clock, AnchorsOnceAndAgainOnlyWhenTicksGoBack) {
  PinnedClock clock(kW + 10, 1000);  // anchor kW
  EXPECT_EQ(COMMON_GetTime(), static_cast<unsigned>(kW + 10));
  // A wall-clock step after the anchor does not move the clock.
  PinnedClock::SetWall(kW + 500);
  PinnedClock::SetTicks(1100);
  EXPECT_EQ(COMMON_GetTime(), static_cast<unsigned>(kW + 11));
  PinnedClock::SetTicks(1100);  // same tick: no re-anchor
  EXPECT_EQ(COMMON_GetTime(), static_cast<unsigned>(kW + 11));
  // The counter going back (a wrap) re-anchors to the wall clock.
  PinnedClock::SetTicks(50);
  // The wall clock was moved to kW + 500 earlier, and that step shows up now, when tick 50 is
  // lower than the last one seen.
  EXPECT_EQ(COMMON_GetTime(), static_cast<unsigned>(kW + 500));
  PinnedClock::SetTicks(250);
  // 200 ticks after the new anchor make two more seconds.
  EXPECT_EQ(COMMON_GetTime(), static_cast<unsigned>(kW + 502));
}

TEST(Clock, OffsetIsReplacedNotAdded) {
  PinnedClock clock(kW, 1000);
  COMMON_Adjust_Time(100);
  COMMON_Adjust_Time(200);
  // Two seconds are the second offset alone; added together, the two would give 300 ticks and kW +
  // 3.
  EXPECT_EQ(COMMON_GetTime(), static_cast<unsigned>(kW + 2));
  EXPECT_EQ(Glb_time_diff, 200);
  // Past 32 bits (where long is wider): held at the limit instead of wrapping.
  if (sizeof(long) > 4) {
    long low = INT32_MIN, high = INT32_MAX;
    COMMON_Adjust_Time(low - 5);
    EXPECT_EQ(Glb_time_diff, INT32_MIN);
    COMMON_Adjust_Time(high + 5);
    EXPECT_EQ(Glb_time_diff, INT32_MAX);
  }
}

// The daily message number goes back to 0 when the adjusted clock shows a date other than the
// stored one, and is kept when the date is the same.
TEST(Clock, AdjustRestartsTheDailyCounterOnANewDateOnly) {
  PinnedClock clock(Utc(2026, 3, 1, 23, 0, 0));
  std::memcpy(Glb_last_sent_date, "20260228", 8);
  Glb_last_sent_message_num = 7;
  COMMON_Adjust_Time(0);
  EXPECT_EQ(std::string(Glb_last_sent_date, 8), "20260301");
  EXPECT_EQ(Glb_last_sent_message_num, 0u);

  Glb_last_sent_message_num = 5;
  COMMON_Adjust_Time(10);  // same day
  EXPECT_EQ(Glb_last_sent_message_num, 5u);

  // One hour of offset carries the synchronised clock into the next day.
  COMMON_Adjust_Time(3600L * PinnedClock::kRate);
  EXPECT_EQ(std::string(Glb_last_sent_date, 8), "20260302");
  EXPECT_EQ(Glb_last_sent_message_num, 0u);
  // Writing the eight digits must leave the closing zero in place.
  EXPECT_EQ(Glb_last_sent_date[8], '\0');
}

TEST(Clock, SystemSourcesFollowTheWallClock) {
  // Null sources select the system's own clock and ticks, undoing what an earlier test pinned.
  COMMON_Set_Time_Sources(nullptr, nullptr);
  int rate = 0;
  COMMON_SYS_Times(&rate);
  EXPECT_GT(rate, 0);
  int64_t wall = static_cast<int64_t>(time(nullptr));
  unsigned num, den;
  int64_t now = COMMON_GetTime_Frc(&num, &den);
  // Two seconds are allowed because time() gives whole seconds and the two readings are not taken
  // at the same moment.
  EXPECT_LE(std::llabs(now - wall), 2);
  EXPECT_EQ(den, static_cast<unsigned>(rate));
  EXPECT_LT(num, den);
  now = COMMON_GetLocTime_Frc(&num, &den);
  EXPECT_LE(std::llabs(now - wall), 2);
  EXPECT_LT(num, den);
}

TEST(Clock, ReadersOnManyThreadsSeeAConsistentClock) {
  PinnedClock clock(kW, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; t++)
    readers.emplace_back([&] {
      unsigned last = 0;
      for (int i = 0; i < 20000 && !stop.load(); i++) {
        unsigned num, den;
        unsigned now = COMMON_GetTime_Frc(&num, &den);
        // Ticks only go up here, so a reader that sees time fall back has met a half-updated
        // clock. Failures are counted and checked after the join.
        if (now < last || now < kW || now > kW + 100000 || num >= den) bad++;
        last = now;
      }
    });
  // The last value is 19999 * 37 = 739963 ticks, about 7400 seconds, well below the readers' upper
  // limit of 100000.
  for (int i = 0; i < 20000; i++) PinnedClock::SetTicks(i * 37);
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(DateTexts, FromTheSynchronisedClock) {
  PinnedClock clock(kW);  // Tuesday 2019-03-05 09:05:07 UTC
  char now[16];
  std::memset(now, '#', sizeof now);
  COMMON_Get_Current_time(now);
  EXPECT_EQ(std::string(now, 14), "09050720190305");
  // The fill character survives, so exactly 14 bytes are written and no closing zero follows them.
  EXPECT_EQ(now[14], '#');

  char line[COMMON_TIME_DATE_LEN];
  COMMON_Get_Time_Date(line);
  EXPECT_STREQ(line, "          Tuesday, 05 March 2019    Local Time: 09:05:07 AM\n");

  struct Case {
    long move;
    const char* date;
    const char* hour;
  } cases[] = {
      {0, "20190305", "090507"},
      {-86400, "20190304", "090507"},
      {-604800, "20190226", "090507"},
      {86400L * 366, "20200305", "090507"},
      {-(9 * 3600 + 5 * 60 + 8), "20190304", "235959"},
  };
  // The last case moves back 32708 seconds from a time 32707 seconds into the day, and so lands
  // one second before midnight. The 366-day case crosses 29 February 2020 and keeps the same day
  // and month.
  for (const Case& c : cases) {
    char date[10], hour[8];
    EXPECT_EQ(L_Get_Other_Date(c.move, date, hour), 8) << c.move;
    EXPECT_STREQ(date, c.date) << c.move;
    EXPECT_STREQ(hour, c.hour) << c.move;
    // The hour may be left out with a null pointer; the date is still written.
    EXPECT_EQ(L_Get_Other_Date(c.move, date, nullptr), 8);
    EXPECT_STREQ(date, c.date);
  }
}

// Month names are accepted in English and Spanish and in any case, and a day padded with a blank
// gets a zero. An unknown month adds no digits, so "Xyz  1 2020" gives just year and day,
// "202001".
TEST(DateTexts, ChangeFormatDateAndHour) {
  struct Case {
    const char* in;
    const char* out;
  } dates[] = {
      {"Mar  5 2019", "20190305"}, {"Dic 31 2018", "20181231"}, {"Jan  1 2020", "20200101"},
      {"Xyz  1 2020", "202001"},   {"AGO 15 2021", "20210815"}, {"abr 30 2000", "20000430"},
      {"dec 24 1999", "19991224"}, {"Mar", "03"},
  };
  for (const Case& c : dates) {
    char in[32], out[16];
    std::strcpy(in, c.in);
    COMMON_Change_Format_Date(in, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  struct Case hours[] = {{"09:05:07", "090507"}, {"23:59:59", "235959"}, {"00:00:00", "000000"}};
  for (const Case& c : hours) {
    char in[16], out[8];
    std::strcpy(in, c.in);
    COMMON_Change_Format_Hour(in, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

}  // namespace
