#include "transport/thrct.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
  EXPECT_LT(SecondsOf(THRCT_Wait_For_Threads_Termination), 0.9);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].code, 0);
  EXPECT_EQ(host.Errors()[0].text, "Waiting threads termination........");
}

TEST(ThreadCounter, WaitEndsWhenTheLastWorkerLeaves) {
  THRCT_Increase_App_Thread_Counter();
  std::thread worker([] {
    Do_mSleep(1500);
    THRCT_Decrease_App_Thread_Counter();
  });
  double s = SecondsOf(THRCT_Wait_For_Threads_Termination);
  worker.join();
  EXPECT_GE(s, 1.0);
  EXPECT_LT(s, 10.0);
  EXPECT_EQ(THRCT_Get_App_Thread_Counter(), 0);
}

TEST(ThreadCounter, WaitGivesUpAfterAbout35Seconds) {
  THRCT_Increase_App_Thread_Counter();
  double s = SecondsOf(THRCT_Wait_For_Threads_Termination);
  THRCT_Decrease_App_Thread_Counter();
  EXPECT_GE(s, 34.0);
  EXPECT_LT(s, 60.0);
}

TEST(Sleeps, WaitOnNoDescriptor) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Do_mSleep(120), 0);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(s, 0.11);
  EXPECT_EQ(Do_Sleep(0), 0);
  EXPECT_EQ(Do_mSleep(0), 0);
  EXPECT_EQ(Do_Sleep(-1), -1);
}

}  // namespace
