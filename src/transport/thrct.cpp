#include "transport/thrct.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "common/common.h"

namespace {

int L_thread_count = 0;
// Usable from the start of the process, before THRCT_Init or without it.
pthread_mutex_t L_thread_count_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> L_thread_count_lock_inited{0};

}  // namespace

void THRCT_Init() {
  if (L_thread_count_lock_inited.exchange(1) != 0) return;
  std::atexit(THRCT_End_Thread_Count_Mutex);
}

void THRCT_End_Thread_Count_Mutex() {
  if (L_thread_count_lock_inited.exchange(0) == 0) return;
  // Destroyed and made anew, so a worker that counts itself out after this
  // exit handler still finds a valid lock.
  pthread_mutex_destroy(&L_thread_count_lock);
  pthread_mutex_init(&L_thread_count_lock, nullptr);
}

void THRCT_Increase_App_Thread_Counter() {
  pthread_mutex_lock(&L_thread_count_lock);
  L_thread_count++;
  pthread_mutex_unlock(&L_thread_count_lock);
}

void THRCT_Decrease_App_Thread_Counter() {
  pthread_mutex_lock(&L_thread_count_lock);
  L_thread_count--;
  pthread_mutex_unlock(&L_thread_count_lock);
}

int THRCT_Get_App_Thread_Counter() {
  pthread_mutex_lock(&L_thread_count_lock);
  int n = L_thread_count;
  pthread_mutex_unlock(&L_thread_count_lock);
  return n;
}

void THRCT_Wait_For_Threads_Termination() {
  COMMON_Put_Syslog_Message(0, "Waiting threads termination........");
  // One deadline for the whole wait, so that a test that moves the clock past
  // it ends the wait at once; the counter is looked at every second meanwhile.
  CClockSpan total(THRCT_WAIT_SECONDS_THREAD_TERMINATION * 1000);
  while (THRCT_Get_App_Thread_Counter() >= 1 && !total.Passed()) total.Wait(1000);
}

int Do_Sleep(long seconds) {
  if (seconds < 0) return -1;  // as the wait on no descriptor answers
  CClockSpan span(static_cast<int64_t>(seconds) * 1000);
  while (!span.Passed()) span.Wait(INT64_MAX);
  return 0;
}

int Do_mSleep(unsigned int milliseconds) {
  CClockSpan span(static_cast<int64_t>(milliseconds));
  while (!span.Passed()) span.Wait(INT64_MAX);
  return 0;
}
