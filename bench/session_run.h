// What the two whole-session benches (bench/velta.cpp and its counterpart
// bench/session_vs_fix.cpp) share: the run's arguments from the command line,
// the process's CPU time and context switches around the timed part, the
// latency percentiles, and the per-order file bench/session_sched.py reads
// beside a scheduler trace. C++14: the counterpart is built as such.
#ifndef VELTA_BENCH_SESSION_RUN_H
#define VELTA_BENCH_SESSION_RUN_H

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// "--name=value" flags of the run, taken out of argv before Google Benchmark
// reads it. A flag not given stays -1.
struct SessionArgs {
  int64_t rate = -1;   // orders per second; 0: as fast as the writer can
  int64_t msgs = -1;   // orders timed
  int64_t pump = -1;   // bench/velta.cpp: 1 = master thread in ProcessMyEvents
  int64_t mode = -1;   // bench/velta.cpp: the send mode of the frames
  int64_t nodelay = -1;  // bench/session_vs_fix.cpp: 0 leaves Nagle's algorithm on
  std::string latency_file;  // where WriteLatencies puts the run's orders; empty: nowhere

  bool any() const { return rate >= 0 || msgs >= 0 || pump >= 0 || mode >= 0; }

  // Removes the flags it knows from argv; false on a malformed value.
  bool Take(int* argc, char** argv) {
    struct Flag {
      const char* name;
      int64_t* to;
    } flags[] = {{"--rate=", &rate}, {"--msgs=", &msgs}, {"--pump=", &pump}, {"--mode=", &mode}, {"--nodelay=", &nodelay}};
    int out = 1;
    static const char kLatencyFile[] = "--latency-file=";
    for (int i = 1; i < *argc; i++) {
      if (std::strncmp(argv[i], kLatencyFile, sizeof kLatencyFile - 1) == 0) {
        latency_file = argv[i] + sizeof kLatencyFile - 1;
        if (latency_file.empty()) return false;
        // The session bench runs in a directory of its own.
        char cwd[4096];
        if (latency_file[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr)
          latency_file = std::string(cwd) + "/" + latency_file;
        continue;
      }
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

// The process's threads now, ascending (a new thread's id is above those of
// the threads before it until the ids wrap, far above these runs).
inline std::vector<long> ThreadIds() {
  std::vector<long> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.push_back(std::strtol(e->d_name, nullptr, 10));
    closedir(d);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

inline long ThisThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// The threads in after and not in before, ascending.
inline std::vector<long> NewThreads(const std::vector<long>& before, const std::vector<long>& after) {
  std::vector<long> out;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(out));
  return out;
}

// A line "# thread ID ROLE" for each thread named, then for each timed order
// (written[i] and entry[i], i from 1: 0 is the warm-up) its write time and its
// latency to the callback's entry, in ns. The times are the steady clock's,
// CLOCK_MONOTONIC, as a trace recorded with perf's -k CLOCK_MONOTONIC.
inline bool WriteLatencies(const std::string& path, const std::vector<std::pair<long, std::string>>& threads,
                           const std::vector<int64_t>& written, const std::vector<int64_t>& entry) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  for (const auto& t : threads) std::fprintf(f, "# thread %ld %s\n", t.first, t.second.c_str());
  for (size_t i = 1; i < written.size() && i < entry.size(); i++)
    std::fprintf(f, "%lld %lld\n", static_cast<long long>(written[i]), static_cast<long long>(entry[i] - written[i]));
  return std::fclose(f) == 0;
}

#endif
