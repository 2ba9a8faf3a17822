// What the two whole-session benches (bench/velta.cpp and its counterpart
// bench/session_vs_fix.cpp) share: the run's arguments from the command line,
// the process's CPU time and context switches around the timed part, and the
// latency percentiles. C++14: the counterpart is built as such.
#ifndef VELTA_BENCH_SESSION_RUN_H
#define VELTA_BENCH_SESSION_RUN_H

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// "--name=value" flags of the run, taken out of argv before Google Benchmark
// reads it. A flag not given stays -1.
struct SessionArgs {
  int64_t rate = -1;   // orders per second; 0: as fast as the writer can
  int64_t msgs = -1;   // orders timed
  int64_t pump = -1;   // bench/velta.cpp: 1 = master thread in ProcessMyEvents
  int64_t mode = -1;   // bench/velta.cpp: the send mode of the frames
  int64_t nodelay = -1;  // bench/session_vs_fix.cpp: 0 leaves Nagle's algorithm on

  bool any() const { return rate >= 0 || msgs >= 0 || pump >= 0 || mode >= 0; }

  // Removes the flags it knows from argv; false on a malformed value.
  bool Take(int* argc, char** argv) {
    struct Flag {
      const char* name;
      int64_t* to;
    } flags[] = {{"--rate=", &rate}, {"--msgs=", &msgs}, {"--pump=", &pump}, {"--mode=", &mode}, {"--nodelay=", &nodelay}};
    int out = 1;
    for (int i = 1; i < *argc; i++) {
      bool taken = false;
      for (const Flag& f : flags) {
        const size_t n = std::strlen(f.name);
        if (std::strncmp(argv[i], f.name, n) != 0) continue;
        char* end = nullptr;
        const long long v = std::strtoll(argv[i] + n, &end, 10);
        if (end == argv[i] + n || *end != '\0' || v < 0) return false;
        *f.to = v;
        taken = true;
      }
      if (!taken) argv[out++] = argv[i];
    }
    *argc = out;
    argv[out] = nullptr;
    return true;
  }
};

// The whole process: every thread of both ends of the link.
struct Usage {
  int64_t cpu_ns = 0;
  int64_t switches = 0;  // voluntary and involuntary

  static Usage Now() {
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    Usage u;
    u.cpu_ns = (static_cast<int64_t>(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000000000LL +
               (static_cast<int64_t>(r.ru_utime.tv_usec) + r.ru_stime.tv_usec) * 1000LL;
    u.switches = r.ru_nvcsw + r.ru_nivcsw;
    return u;
  }
};

// CPU microseconds and context switches per order over the timed part.
inline void PerOrder(benchmark::State& state, const Usage& from, const Usage& to, int count) {
  if (count <= 0) return;
  state.counters["cpu_us/msg"] = (to.cpu_ns - from.cpu_ns) / 1000.0 / count;
  state.counters["csw/msg"] = static_cast<double>(to.switches - from.switches) / count;
}

inline void Percentiles(benchmark::State& state, std::vector<int64_t> lat, const std::string& prefix) {
  if (lat.empty()) return;
  std::sort(lat.begin(), lat.end());
  state.counters[prefix + "p50_us"] = lat[lat.size() / 2] / 1000.0;
  state.counters[prefix + "p99_us"] = lat[lat.size() * 99 / 100] / 1000.0;
}

#endif
