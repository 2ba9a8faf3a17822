// The master mutex: the ticket lock that lets one thread at a time run the
// host's callbacks, the master thread's hold on it, and the calls that take
// and release it.
#include "velta/velta.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>

#include "velta/velta_lib.h"
#include "velta/velta_master.h"

std::atomic<bool> glb_master_holds{false};

bool VELTA_On_Master() { return pthread_equal(pthread_self(), glb_master_thread) != 0; }

namespace {

// This thread holds master_mutex through TakeMasterMutex (never the master
// thread, whose hold is glb_master_holds).
thread_local bool t_holds_master = false;

// About 20 us of pauses, with the core given up now and then, since the
// thread awaited may share it.
const int kTurnSpins = 512;

inline void L_pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void CMasterMutex::wait_turn(std::unique_lock<std::mutex>& g, uint64_t ticket) {
  if (serving_.load(std::memory_order_acquire) == ticket) return;
  g.unlock();
  for (int i = 0; i < kTurnSpins; i++) {
    if (serving_.load(std::memory_order_acquire) == ticket) {
      g.lock();
      return;
    }
    if ((i & 31) == 31)
      sched_yield();
    else
      L_pause();
  }
  g.lock();
  // Waits for the host: a callback waits as long as the master thread stays
  // out of ProcessMyEvents.
  cv_.wait(g, [&] { return serving_.load(std::memory_order_relaxed) == ticket; });
}

void CMasterMutex::lock() {
  std::unique_lock<std::mutex> g(m_);
  const uint64_t ticket = next_ticket_.fetch_add(1, std::memory_order_relaxed);
  wait_turn(g, ticket);
}

void CMasterMutex::unlock() {
  {
    std::lock_guard<std::mutex> g(m_);
    serving_.fetch_add(1, std::memory_order_release);
  }
  cv_.notify_all();
}

void CMasterMutex::yield() {
  // Only the holder's turn is out: nobody waits, and the holder keeps it.
  // It still gives up the core: a host that calls ProcessMyEvents in a loop
  // would otherwise hold it for a whole time slice against the library
  // thread that is about to queue a callback (milliseconds behind on a
  // busy machine).
  if (next_ticket_.load(std::memory_order_acquire) == serving_.load(std::memory_order_relaxed) + 1) {
    sched_yield();
    return;
  }
  std::unique_lock<std::mutex> g(m_);
  const uint64_t ticket = next_ticket_.fetch_add(1, std::memory_order_relaxed);
  serving_.fetch_add(1, std::memory_order_release);
  cv_.notify_all();
  wait_turn(g, ticket);
}

int CMasterMutex::Waiters() {
  std::lock_guard<std::mutex> g(m_);
  // Tickets handed out and not yet served, less the holder's.
  const uint64_t out = next_ticket_.load() - serving_.load();
  return out > 0 ? static_cast<int>(out - 1) : 0;
}


void CVelta::ProcessMyEvents() {
  if (!VELTA_On_Master()) return;
  if (!glb_master_holds.load()) {
    master_mutex.lock();
    glb_master_holds.store(true);
    return;
  }
  // Behind every thread already waiting: each runs its callback once.
  master_mutex.yield();
}

// The mutex is not recursive: a thread that already holds it (a callback
// that reports, a host thread that took it and then misuses the API) goes on
// holding it and gets 0, so the report reaches the host nested, on that
// thread, instead of waiting for itself.
int CVelta::TakeMasterMutex() {
  if (VELTA_On_Master() || t_holds_master) return 0;
  master_mutex.lock();
  t_holds_master = true;
  return 1;
}

void CVelta::ReleaseMasterMutex() {
  if (!t_holds_master) return;
  t_holds_master = false;
  master_mutex.unlock();
}
