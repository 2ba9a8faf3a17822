// The synchronised clock and the date and time texts taken from it.
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/common.h"
#include "common/globals.h"
#include "common/spin.h"

int32_t Glb_time_diff = 0;

namespace {

// Anchor and last tick change together under this lock, so no reader pairs a
// new anchor with an old tick, and no 64-bit value is read half-written on
// i386. The offset is read and written under it too.
std::mutex L_clock_lock;
bool L_anchored = false;
int64_t L_initial_time = 0;
int64_t L_last_tick = 0;

std::atomic<COMMON_Tick_Source> L_tick_source{nullptr};
std::atomic<COMMON_Wall_Source> L_wall_source{nullptr};

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

int64_t wall_now() {
  COMMON_Wall_Source src = L_wall_source.load(std::memory_order_acquire);
  if (src != nullptr) return src();
  return static_cast<int64_t>(time(nullptr));
}

struct Reading {
  int64_t anchor;
  int64_t ticks;
  int64_t rate;
  int32_t diff;
};

// Where every clock read starts: the ticks, a new anchor on first use or when
// the ticks went back, and the ticks kept for the next comparison.
Reading read_clock() {
  std::lock_guard<std::mutex> g(L_clock_lock);
  int scale = 0;
  int64_t ticks = COMMON_SYS_Times(&scale);
  // A zero rate would divide by zero; the system never gives one.
  int64_t rate = scale > 0 ? scale : 1;
  if (!L_anchored || ticks < L_last_tick) {
    L_initial_time = wall_now() - ticks / rate;
    L_anchored = true;
  }
  L_last_tick = ticks;
  return Reading{L_initial_time, ticks, rate, Glb_time_diff};
}

// Local broken-down time of a clock value; false when it cannot be computed.
bool local_tm(int64_t seconds, struct tm* out) {
  time_t t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return false;
  return localtime_r(&t, out) != nullptr;
}

}  // namespace

int64_t COMMON_SYS_Times(int* scale) {
  COMMON_Tick_Source src = L_tick_source.load(std::memory_order_acquire);
  if (src != nullptr) return src(scale);
  static const long rate = sysconf(_SC_CLK_TCK);
  *scale = static_cast<int>(rate);
  // The same tick count that times() gives, from the monotonic clock, which
  // is read without a system call on every read of the library clock.
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) == 0)
    return static_cast<int64_t>(now.tv_sec) * rate +
           static_cast<int64_t>(now.tv_nsec) / (1000000000 / rate);
  struct tms unused;
  // clock_t is 32 bits on i386: sign-extended, a wrap reads as going backwards.
  return static_cast<int64_t>(times(&unused));
}

void COMMON_Set_Time_Sources(COMMON_Tick_Source ticks, COMMON_Wall_Source wall) {
  {
    std::lock_guard<std::mutex> g(L_clock_lock);
    L_tick_source.store(ticks, std::memory_order_release);
    L_wall_source.store(wall, std::memory_order_release);
    L_anchored = false;
    L_initial_time = 0;
    L_last_tick = 0;
  }
  COMMON_Time_Moved();
}

// ---- waits on the library clock ---------------------------------------------

namespace {

// Waiters sleep on this; a move of a test's clock counts up and wakes them.
std::mutex L_wait_lock;
std::condition_variable L_wait_cv;
uint64_t L_moves = 0;

}  // namespace

void COMMON_Time_Moved() {
  {
    std::lock_guard<std::mutex> g(L_wait_lock);
    L_moves++;
  }
  L_wait_cv.notify_all();
}

CClockSpan::CClockSpan(int64_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  set_source_ = L_tick_source.load(std::memory_order_acquire) != nullptr;
  int scale = 0;
  start_ticks_ = COMMON_SYS_Times(&scale);
  int64_t rate = scale > 0 ? scale : 1;
  // Rounded up: a span never passes early on a coarse tick.
  need_ticks_ = (milliseconds * rate + 999) / 1000;
  int64_t max_ms = INT64_MAX / 2000000;
  real_end_ns_ = Real_Ns() + (milliseconds > max_ms ? max_ms : milliseconds) * 1000000;
}

bool CClockSpan::Passed() const {
  if (Real_Ns() >= real_end_ns_) return true;
  // The system's ticks are the monotonic clock, which real time measures more
  // finely; only a test's source is read as ticks.
  if (!set_source_) return false;
  int scale = 0;
  return COMMON_SYS_Times(&scale) - start_ticks_ >= need_ticks_;
}

void CClockSpan::Wait(int64_t slice_ms) const {
  if (slice_ms < 0) slice_ms = 0;
  int64_t now = Real_Ns();
  int64_t max_ms = INT64_MAX / 2000000;
  int64_t until = now + (slice_ms > max_ms ? max_ms : slice_ms) * 1000000;
  if (until > real_end_ns_) until = real_end_ns_;
  auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until));
  std::unique_lock<std::mutex> g(L_wait_lock);
  uint64_t seen = L_moves;
  while (L_moves == seen && !Passed() && Real_Ns() < until) L_wait_cv.wait_until(g, deadline);
}

unsigned int COMMON_GetTime() {
  unsigned int numerator, denominator;
  return COMMON_GetTime_Frc(&numerator, &denominator);
}

unsigned int COMMON_GetTime_Frc(unsigned int* g_numerator, unsigned int* g_denominator) {
  Reading r = read_clock();
  int64_t t = r.ticks + r.diff;
  int64_t seconds = floor_div(t, r.rate);
  *g_numerator = static_cast<unsigned int>(t - seconds * r.rate);
  *g_denominator = static_cast<unsigned int>(r.rate);
  return static_cast<unsigned int>(r.anchor + seconds);
}

unsigned int COMMON_GetLocTime_Frc(unsigned int* g_numerator, unsigned int* g_denominator) {
  Reading r = read_clock();
  // Rounded down like the synchronised clock, so that a negative tick count
  // (a sign-extended 32-bit counter) still gives a fraction in 0..rate-1.
  int64_t seconds = floor_div(r.ticks, r.rate);
  *g_numerator = static_cast<unsigned int>(r.ticks - seconds * r.rate);
  *g_denominator = static_cast<unsigned int>(r.rate);
  return static_cast<unsigned int>(r.anchor + seconds);
}

void COMMON_Adjust_Time(long adjust_time) {
  int64_t wanted = static_cast<int64_t>(adjust_time);
  if (wanted > INT32_MAX) wanted = INT32_MAX;
  if (wanted < INT32_MIN) wanted = INT32_MIN;
  {
    std::lock_guard<std::mutex> g(L_clock_lock);
    Glb_time_diff = static_cast<int32_t>(wanted);
  }
  struct tm now;
  if (!local_tm(COMMON_GetTime(), &now)) return;
  char date[16];
  if (strftime(date, sizeof date, "%Y%m%d", &now) != 8) return;
  COMMON_Restart_Sent_Numbering_On_New_Date(date);
}

void COMMON_Get_Current_time(char* cur_time_str) {
  struct tm now;
  if (!local_tm(COMMON_GetTime(), &now)) return;
  char text[32];
  if (strftime(text, sizeof text, "%H%M%S%Y%m%d", &now) != 14) return;
  std::memcpy(cur_time_str, text, 14);
}

void COMMON_Get_Time_Date(char* timebuf) {
  struct tm now;
  if (!local_tm(COMMON_GetTime(), &now)) return;
  char text[COMMON_TIME_DATE_LEN];
  size_t n = strftime(text, sizeof text,
                      "          %A, %d %B %Y    Local Time: %H:%M:%S %p\n", &now);
  if (n == 0) return;
  std::memcpy(timebuf, text, n + 1);
}

int L_Get_Other_Date(long seconds_to_move, char* final_date, char* hour) {
  struct tm when;
  int64_t t = static_cast<int64_t>(COMMON_GetTime()) + static_cast<int64_t>(seconds_to_move);
  if (!local_tm(t, &when)) {
    final_date[0] = '\0';
    if (hour != nullptr) hour[0] = '\0';
    return 0;
  }
  int n = static_cast<int>(strftime(final_date, 10, "%Y%m%d", &when));
  if (hour != nullptr) strftime(hour, 8, "%H%M%S", &when);
  return n;
}
