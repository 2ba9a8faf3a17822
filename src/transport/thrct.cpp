#include "transport/thrct.h"

#include <pthread.h>
#include <sys/select.h>

#include <atomic>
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
  for (int i = 0; i < THRCT_WAIT_SECONDS_THREAD_TERMINATION; i++) {
    if (THRCT_Get_App_Thread_Counter() < 1) return;
    Do_Sleep(1);
  }
}

int Do_Sleep(long seconds) {
  struct timeval tv;
  tv.tv_sec = seconds;
  tv.tv_usec = 0;
  return select(0, nullptr, nullptr, nullptr, &tv);
}

int Do_mSleep(unsigned int milliseconds) {
  struct timeval tv;
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  return select(0, nullptr, nullptr, nullptr, &tv);
}
