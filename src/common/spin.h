// A short busy wait for a condition another thread sets soon.
#ifndef VELTA_COMMON_SPIN_H
#define VELTA_COMMON_SPIN_H

#include <sched.h>

#include <chrono>
#include <cstdint>

// Nanoseconds of the real monotonic clock, not the library's: for pauses and
// spins, which a clock pinned by a test must not stretch or stop.
inline int64_t Real_Ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Looks at ready() until it answers true or us microseconds of the real
// monotonic clock have passed, and answers what it last said. The real clock,
// not the library's: a clock pinned by a test would never end the spin.
// A thread that stays on its core over the gap between two packets needs no
// wake, which on a loaded machine can wait milliseconds for a core. It
// yields between looks: the threads it waits for may share its core.
template <class Ready>
bool Spin_Until(int us, Ready ready) {
  if (us <= 0) return ready();
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  for (;;) {
    for (int i = 0; i < 32; i++) {
      if (ready()) return true;
#if defined(__i386__) || defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
    sched_yield();
  }
}

#endif
