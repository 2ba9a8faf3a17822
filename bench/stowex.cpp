// Record files: records saved per second into a new file, the time to load
// a whole file through the walk, and a plain sequential read of the same
// file for comparison, once as it is and once reading every byte it gets (as
// a walk must). Records of 272 bytes with an identity (the country file's
// shape), 10,000 and 100,000 of them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stowex/file_codes.h"
#include "stowex/persfile.h"

namespace {

const uint32_t kSize = 272;

std::string BenchFile(const char* what, int64_t n) {
  const char* base = std::getenv("TMPDIR");
  return std::string(base != nullptr && *base ? base : "/tmp") + "/bench_stowex_" + what + "_" +
         std::to_string(n) + "_" + std::to_string(getpid());
}

void Unlink(const std::string& name) {
  ::unlink(name.c_str());
  ::unlink((name + ".old").c_str());
  ::unlink((name + ".new").c_str());
}

// Saves n records numbered by Get_Next_Free into a new file; false on a
// failed save.
bool Fill(const std::string& name, int64_t n) {
  Unlink(name);
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
  if (!f.Open(DO_NOT_RENAME)) return false;
  char content[kSize];
  char identity[8];
  uint32_t walk = 1;
  f.Load_Next_Record(&walk, content, identity);
  for (int64_t i = 0; i < n; i++) {
    std::memset(content, static_cast<int>('A' + i % 26), sizeof content);
    std::memcpy(identity, &i, sizeof identity);
    if (f.Save_Record(f.Get_Next_Free(), content, identity) != 1) return false;
  }
  return true;
}

// The file a load benchmark reads, built once per size.
const std::string& Prepared(int64_t n) {
  static std::map<int64_t, std::string> files;
  auto it = files.find(n);
  if (it != files.end()) return it->second;
  std::string name = BenchFile("load", n);
  Fill(name, n);
  return files[n] = name;
}

void BM_Save(benchmark::State& state) {
  int64_t n = state.range(0);
  std::string name = BenchFile("save", n);
  for (auto _ : state) {
    if (!Fill(name, n)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * n);
  Unlink(name);
}

void BM_Load(benchmark::State& state) {
  int64_t n = state.range(0);
  const std::string& name = Prepared(n);
  char content[kSize];
  char identity[8];
  for (auto _ : state) {
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
    if (!f.Open(DO_NOT_RENAME)) state.SkipWithError("open failed");
    uint32_t rec = 1;
    int64_t loaded = 0;
    while (f.Load_Next_Record(&rec, content, identity)) {
      loaded++;
      rec++;
    }
    if (loaded != n) state.SkipWithError("records missing");
    benchmark::DoNotOptimize(content);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// A plain read of the file in 64 KiB pieces; with touch, every byte read is
// summed.
void PlainRead(benchmark::State& state, bool touch) {
  int64_t n = state.range(0);
  const std::string& name = Prepared(n);
  std::vector<char> buf(1 << 16);
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("open failed");
      break;
    }
    size_t got;
    unsigned sum = 0;
    while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
      bytes += static_cast<int64_t>(got);
      if (touch) {
        for (size_t i = 0; i < got; i += 8) {
          uint64_t w;
          std::memcpy(&w, buf.data() + i, 8);
          sum += static_cast<unsigned>(w ^ (w >> 32));
        }
      } else {
        sum += static_cast<unsigned char>(buf[got - 1]);
      }
    }
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_Save)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_PlainRead(benchmark::State& state) { PlainRead(state, false); }
void BM_PlainReadTouched(benchmark::State& state) { PlainRead(state, true); }

BENCHMARK(BM_PlainRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadTouched)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Removes the prepared files at exit.
struct Cleanup {
  ~Cleanup() {
    for (int64_t n : {10000, 100000}) Unlink(BenchFile("load", n));
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
