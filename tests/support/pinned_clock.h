// A clock for tests: the tick count (100 a second) and the wall clock are
// set by the test; installing or removing it re-anchors the library clock.
#ifndef VELTA_TESTS_PINNED_CLOCK_H
#define VELTA_TESTS_PINNED_CLOCK_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>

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

  // Each move wakes the library's waits, which then look at the clock again.
  static void SetTicks(int64_t t) {
    ticks_().store(t);
    COMMON_Time_Moved();
  }
  static void AddSeconds(int64_t s) { AddTicks(s * kRate); }
  static void AddTicks(int64_t t) {
    ticks_().fetch_add(t);
    COMMON_Time_Moved();
  }
  static void SetWall(int64_t w) {
    wall_().store(w);
    COMMON_Time_Moved();
  }
  static int64_t GetTicks() { return ticks_().load(); }

  // Moves the clock step ticks at a time, pause_us of real time apart, until
  // done() or until cap ticks have been added; returns the ticks added. A wait
  // on the library clock that started before the first step therefore ends
  // with at least its span added, and at once.
  template <class Done>
  static int64_t AdvanceUntil(Done done, int64_t step, int64_t cap, int pause_us = 2000) {
    int64_t added = 0;
    while (!done() && added < cap) {
      AddTicks(step);
      added += step;
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    }
    return added;
  }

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
