/*
 * Checks the count of worker threads, the wait for that count to reach zero, and the sleeps. The
 * count belongs to the process, so a test that raises it lowers it again for the next one. Most
 * timed tests pin the clock, run the blocking call on a thread of its own and advance the clock
 * until the call returns or a bound is reached. Real time is measured beside it, to show that the
 * call followed the pinned clock.
 */
#include "transport/thrct.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "bounded_wait.h"
#include "pinned_clock.h"
#include "test_host.h"

namespace {

double SecondsOf(void (*f)()) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ThreadCounter, CountsUnderItsLock) {
  ASSERT_EQ(THRCT_Get_App_Thread_Counter(), 0);
  std::thread a([] {
    for (int i = 0; i < 1000; i++) THRCT_Increase_App_Thread_Counter();
  });
  std::thread b([] {
    for (int i = 0; i < 1000; i++) THRCT_Increase_App_Thread_Counter();
  });
  a.join();
  b.join();
  // Two threads add 1000 each; an update lost between them would leave less than 2000.
  EXPECT_EQ(THRCT_Get_App_Thread_Counter(), 2000);
  for (int i = 0; i < 2000; i++) THRCT_Decrease_App_Thread_Counter();
  EXPECT_EQ(THRCT_Get_App_Thread_Counter(), 0);
  THRCT_Init();
  THRCT_Init();
  THRCT_End_Thread_Count_Mutex();
  THRCT_Increase_App_Thread_Counter();  // the lock is still usable
  EXPECT_EQ(THRCT_Get_App_Thread_Counter(), 1);
  THRCT_Decrease_App_Thread_Counter();
}

TEST(ThreadCounter, WaitReturnsAtOnceWithNoWorkers) {
  TestHost host;
  // The clock is not pinned here. The wait looks at the counter a second apart, so even one pause
  // before returning would exceed 0.9.
  EXPECT_LT(SecondsOf(THRCT_Wait_For_Threads_Termination), 0.9);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].code, 0);
  EXPECT_EQ(host.Errors()[0].text, "Waiting threads termination........");
}

// Runs f on a thread of its own and tells when it has returned.
class OnThread {
 public:
  // The flag is set after f has returned, so done() never reports a call still in progress.
  explicit OnThread(void (*f)()) : t_([this, f] {
    f();
    done_ = true;
  }) {}
  // Joining blocks until f returns, so a test must make f able to end before this object leaves
  // scope.
  ~OnThread() { t_.join(); }
  bool done() const { return done_.load(); }
  std::function<bool()> Done() const {
    return [this] { return done(); };
  }

 private:
  // Declared before the thread, so that it is initialised before the new thread can store to it.
  std::atomic<bool> done_{false};
  std::thread t_;
};

TEST(ThreadCounter, WaitEndsWhenTheLastWorkerLeaves) {
  PinnedClock clock(1700000000);
  THRCT_Increase_App_Thread_Counter();
  OnThread waiter(THRCT_Wait_For_Threads_Termination);
  // Three seconds of the clock with the worker still counted: still waiting.
  int64_t moved = PinnedClock::AdvanceUntil(waiter.Done(), PinnedClock::kRate, 3 * PinnedClock::kRate, 20000);
  // The full three seconds were used up, which shows that the advance stopped at its bound and not
  // because the wait had ended.
  EXPECT_EQ(moved, 3 * PinnedClock::kRate);
  EXPECT_FALSE(waiter.done());
  THRCT_Decrease_App_Thread_Counter();
  // The next look, a second of the clock later, sees the counter at 0.
  auto start = std::chrono::steady_clock::now();
  PinnedClock::AddSeconds(1);
  EXPECT_TRUE(WaitUntil(waiter.Done(), 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(THRCT_Get_App_Thread_Counter(), 0);
}

TEST(ThreadCounter, WaitGivesUpAfter35SecondsOfTheClock) {
  PinnedClock clock(1700000000);
  THRCT_Increase_App_Thread_Counter();
  auto start = std::chrono::steady_clock::now();
  int64_t moved;
  {
    // The inner scope joins the waiter before the counter is lowered, so the wait can end only by
    // giving up.
    OnThread waiter(THRCT_Wait_For_Threads_Termination);
    // A tenth of a second at a time until the wait returns.
    moved = PinnedClock::AdvanceUntil(waiter.Done(), 10, 60 * PinnedClock::kRate);
    ASSERT_TRUE(WaitUntil(waiter.Done(), 5000));
  }
  THRCT_Decrease_App_Thread_Counter();
  EXPECT_GE(moved, 35 * PinnedClock::kRate);
  EXPECT_LT(moved, 60 * PinnedClock::kRate);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A sleep lasts its span of the clock: not less, and no longer once the
// clock has moved that far.
TEST(Sleeps, EndWhenTheClockHasMovedTheirSpan) {
  struct Case {
    void (*sleep)();
    // The clock's ticks are 10 ms long: 1500 ms makes 150 ticks and 10 ms makes 1.
    int64_t span_ticks;
  } cases[] = {
      {[] { Do_Sleep(1); }, PinnedClock::kRate},
      {[] { Do_Sleep(3); }, 3 * PinnedClock::kRate},
      {[] { Do_mSleep(1500); }, 150},
      {[] { Do_mSleep(10); }, 1},
  };
  for (const Case& c : cases) {
    PinnedClock clock(1700000000);
    auto start = std::chrono::steady_clock::now();
    int64_t moved;
    {
      OnThread sleeper(c.sleep);
      moved = PinnedClock::AdvanceUntil(sleeper.Done(), 1, 100 * PinnedClock::kRate, 500);
      ASSERT_TRUE(WaitUntil(sleeper.Done(), 5000)) << c.span_ticks;
    }
    EXPECT_GE(moved, c.span_ticks);
    EXPECT_LT(moved, 100 * PinnedClock::kRate) << c.span_ticks;
    // For 100 ticks the real-time limit is 100 x 10 - 1 = 999 ms. The 10 ms sleep is left out, as
    // it is too short to tell the two clocks apart.
    if (c.span_ticks >= PinnedClock::kRate) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.span_ticks * 10 - 1))
          << "the sleep ran on real time";
    }
  }
}

TEST(Sleeps, WaitOnNoDescriptor) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Do_mSleep(120), 0);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The limit is a little under the 120 ms asked for, to leave room for timer rounding.
  EXPECT_GE(s, 0.11);
  EXPECT_EQ(Do_Sleep(0), 0);
  EXPECT_EQ(Do_mSleep(0), 0);
  EXPECT_EQ(Do_Sleep(-1), -1);
}

}  // namespace
