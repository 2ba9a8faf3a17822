// CRC-32 beside zlib's, and packet-queue collect/withdraw pairs between a
// writer thread and a reader thread.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/common.h"
#include "transport/slotm.h"

namespace {

std::vector<char> Data(size_t n) {
  std::vector<char> d(n);
  for (size_t i = 0; i < n; i++) d[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return d;
}

void BM_Crc32(benchmark::State& state) {
  std::vector<char> d = Data(static_cast<size_t>(state.range(0)));
  // The library's value is the complement of the published CRC-32.
  if (~COMMON_Get_Crc32(d.data(), static_cast<int>(d.size()), 0) !=
      crc32(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size()))) {
    state.SkipWithError("CRC-32 differs from zlib's");
    return;
  }
  for (auto _ : state) {
    unsigned int c = COMMON_Get_Crc32(d.data(), static_cast<int>(d.size()), 0);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(1024)->Arg(1500)->Arg(64 * 1024);

void BM_Crc32_Zlib(benchmark::State& state) {
  std::vector<char> d = Data(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    uLong c = crc32(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size()));
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32_Zlib)->Arg(1024)->Arg(1500)->Arg(64 * 1024);

// The queues of the system: 6 records of 3300 bytes to start with.
CMss_Arr g_queue(6, 3300, CMSS_FIFO);

// Thread 0 collects, thread 1 waits and withdraws; both run the same number
// of iterations, so every record collected is withdrawn.
void BM_QueuePair(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  std::vector<char> data = Data(static_cast<size_t>(len));
  std::vector<char> out(3300);
  const bool writer = state.thread_index() == 0;
  int bad = 0;
  for (auto _ : state) {
    if (writer) {
      g_queue.Collect(TCP_STATUS_PACKET_RECEIVED, data.data(), len, "D", nullptr);
    } else {
      int got = 0;
      do {
        g_queue.Wait_For_Any_Pkt();
      } while (g_queue.Withdraw(out.data(), &got, nullptr, nullptr) == -1);
      if (got != len) bad++;
    }
  }
  if (bad != 0) state.SkipWithError("a record came out with the wrong length");
  if (!writer) state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueuePair)->Arg(100)->Arg(3300)->Threads(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
