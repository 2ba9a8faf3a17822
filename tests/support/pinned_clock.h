// A clock for tests: the tick count (100 a second) and the wall clock are
// set by the test; installing or removing it re-anchors the library clock.
#ifndef VELTA_TESTS_PINNED_CLOCK_H
#define VELTA_TESTS_PINNED_CLOCK_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "common/common.h"

// Seconds since the epoch of a UTC date and time.
inline int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<int64_t>(timegm(&t));
}

class PinnedClock {
 public:
  static constexpr int kRate = 100;

  // Anchors the library clock at `wall` less ticks / rate, so that
  // COMMON_GetTime() is `wall` with the tick count at `ticks` and no offset.
  explicit PinnedClock(int64_t wall, int64_t ticks = 1000) {
    ticks_().store(ticks);
    wall_().store(wall);
    COMMON_Set_Time_Sources(&Ticks, &Wall);
    COMMON_Adjust_Time(0);
  }
  ~PinnedClock() {
    COMMON_Adjust_Time(0);
    COMMON_Set_Time_Sources(nullptr, nullptr);
  }
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;

  static void SetTicks(int64_t t) { ticks_().store(t); }
  static void AddSeconds(int64_t s) { ticks_().fetch_add(s * kRate); }
  static void SetWall(int64_t w) { wall_().store(w); }
  static int64_t GetTicks() { return ticks_().load(); }

 private:
  static std::atomic<int64_t>& ticks_() {
    static std::atomic<int64_t> t{0};
    return t;
  }
  static std::atomic<int64_t>& wall_() {
    static std::atomic<int64_t> w{0};
    return w;
  }
  static int64_t Ticks(int* scale) {
    *scale = kRate;
    return ticks_().load();
  }
  static int64_t Wall() { return wall_().load(); }
};

#endif
