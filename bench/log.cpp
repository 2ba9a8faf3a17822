// The message log's costs per message: the processed-message index's
// delivery check, registration and finish (two index-file writes) beside the
// same set work in memory alone; and the replay's reading of a recorded log
// beside a plain read of the same records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "common/bytes.h"
#include "common/globals.h"
#include "transport/queues.h"
#include "log/log_index.h"
#include "log/log_replay.h"

namespace {

std::string ScratchDir() {
  char name[] = "/tmp/velta_bench_log_XXXXXX";
  return mkdtemp(name) != nullptr ? name : "/tmp";
}

// Message numbers wrap here onto the next day's date, so that the index
// files stay a few megabytes.
const uint32_t kWrap = 50000;

void Stamp(char* head, uint64_t i) {
  uint32_t number = static_cast<uint32_t>(i % kWrap) + 1;
  char date[9];
  std::snprintf(date, sizeof date, "2024%04u", static_cast<unsigned>(101 + (i / kWrap) % 8000));
  put_le32(head + 14, number);
  std::memcpy(head + 29, date, 8);
}

void BM_IndexDeliverAndFinish(benchmark::State& state) {
  std::string dir = ScratchDir();
  std::memcpy(glb_dss[0], "XY01", 4);
  glb_dss_counter = 1;
  LOG_Init(nullptr, &dir[0]);
  LOG_Msg_Init();
  char head[80];
  std::memset(head, ' ', sizeof head);
  std::memcpy(head + 8, "01", 2);
  char extra[20] = {0};
  uint64_t i = 0;
  for (auto _ : state) {
    Stamp(head, i++);
    if (LOG_Is_Processed_Record(head, extra) == 0) LOG_Register_Record(head);
    LOG_Update_Last_Proc_Message(head, 1);
  }
  state.SetItemsProcessed(state.iterations());
  LOG_End();
  Glb_Log_Mss.Initialize();
  for (const char* k : {"00", "01", "02"}) std::remove((dir + "/vorn.01" + k + ".log").c_str());
  std::remove((dir + "/vorn.log").c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BM_IndexDeliverAndFinish);

// The same messages through a std::set alone: look up, insert, erase.
void BM_SetAlone(benchmark::State& state) {
  std::set<CRecNum> pending;
  char head[80];
  std::memset(head, ' ', sizeof head);
  uint64_t i = 0;
  for (auto _ : state) {
    Stamp(head, i++);
    CRecNum key(head + 29, get_le32(head + 14));
    if (pending.count(key) == 0) pending.insert(key);
    pending.erase(key);
    benchmark::DoNotOptimize(pending);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetAlone);

// A recorded log of received messages of the given size.
struct RecordedLog {
  std::string dir = ScratchDir();
  std::string path = dir + "/in.log";
  int records = 20000;
  explicit RecordedLog(int msg_len) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::string content(88 + static_cast<size_t>(msg_len), '\0');
    std::memcpy(&content[0], "RM-Message Received", 19);
    for (int i = 0; i < msg_len; i++) content[88 + static_cast<size_t>(i)] = static_cast<char>(i);
    char fixed[32];
    std::memcpy(fixed, "20260301120000", 14);
    fixed[14] = 10;
    fixed[15] = 'D';
    put_le32(fixed + 16, static_cast<uint32_t>(content.size() + 33));
    put_le32(fixed + 20, static_cast<uint32_t>(msg_len));
    put_le32(fixed + 24, static_cast<uint32_t>(content.size()));
    put_le32(fixed + 28, 1);
    for (int r = 0; r < records; r++) {
      std::fwrite(fixed, 1, 32, f);
      std::fwrite(content.data(), 1, content.size(), f);
      std::fputc('\n', f);
    }
    std::fclose(f);
  }
  ~RecordedLog() {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
};

void BM_ReplayRead(benchmark::State& state) {
  RecordedLog log(static_cast<int>(state.range(0)));
  char buffer[LOG_MAX_CONTENT_LEN];
  char extra[20];
  int len, status;
  const char* source;
  int64_t records = 0;
  for (auto _ : state) {
    LOG_Set_Source_Messages(&log.path[0], nullptr, nullptr);
    while (LOG_Take_Message(buffer, &len, &status, &source, extra)) records++;
    LOG_Close_in_out_Files();
  }
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(records * (33 + 88 + state.range(0)));
}
BENCHMARK(BM_ReplayRead)->Arg(200)->Arg(2000);

// The same file read record by record with nothing checked or copied out.
void BM_PlainRead(benchmark::State& state) {
  RecordedLog log(static_cast<int>(state.range(0)));
  char rec[LOG_MAX_RECORD_LEN];
  int64_t records = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(log.path.c_str(), "rb");
    while (std::fread(rec, 1, 32, f) == 32) {
      uint32_t n = get_le32(rec + 24) + 1;
      if (n > sizeof rec - 32 || std::fread(rec + 32, 1, n, f) != n) break;
      records++;
    }
    std::fclose(f);
  }
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(records * (33 + 88 + state.range(0)));
}
BENCHMARK(BM_PlainRead)->Arg(200)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
