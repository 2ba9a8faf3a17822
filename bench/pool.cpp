// Record pool and two-key table index at the sizes the tables reach: records
// filed per second, and heap bytes per pooled record against its buffer.
//
// The record is a stand-in of an order message's size: a 1504-byte message
// with the 100 spare bytes of an owned buffer, its record index kept past the
// data as the message classes keep it, a user key inside the data and a 64-bit
// identity.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "table/mapkey.h"
#include "table/vector.h"

namespace {

const int kMsgLen = 1504;    // an order message: 3 code bytes and a 1501-byte body
const int kSpare = 100;      // spare bytes of an owned buffer
const int kRecIdxAt = kMsgLen + 7;
const int kEnvAt = 18;       // ENVIRONMENT, as the header places it
const int kUserAt = 120;     // some 4-byte user code inside the data

class BenchRec {
 public:
  struct FieldRef {
    char* at;
    void operator=(unsigned int v) const { put_le32(at, v); }
  };

  explicit BenchRec(char*) : m_data(new char[kMsgLen + kSpare]()) {}
  virtual ~BenchRec() { delete[] m_data; }
  BenchRec(const BenchRec&) = delete;

  // Assignment copies the message and 20 spare bytes, as records do.
  void Copy_From(const char* src) { std::memcpy(m_data, src, kMsgLen + 20); }

  FieldRef operator[](int field_id) {
    return FieldRef{m_data + (field_id == CIDXORDER_REC_IDX_FIELD ? kRecIdxAt : kEnvAt)};
  }
  virtual void Init_Key(CIdxKey* key) { key->Init(0, get_le32(m_data + kRecIdxAt)); }
  virtual void Init_Key(CUserKey* key) { key->Init(m_data + kUserAt); }
  virtual void Init_Key(CEnvCrc32Key* key) { key->Init(m_env_crc32); }

  char* m_data;
  long long m_env_crc32 = 0;
};

typedef CMap2KeyOrder<CUserKey, CEnvCrc32Key, BenchRec> Index;

// The source record that every filing copies; the user code and the identity
// then make each stored record distinct.
std::vector<char> Source() { return std::vector<char>(kMsgLen + kSpare, ' '); }

void Put_User_Code(char* at, int i) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int k = 3; k >= 0; k--, i /= 36) at[k] = digits[i % 36];
}

void FileAll(CVectorAt<BenchRec>& pool, Index& idx, const std::vector<char>& src, int n) {
  for (int i = 0; i < n; i++) {
    int slot = pool.Use_One();
    BenchRec& rec = pool[slot];
    rec.Copy_From(src.data());
    Put_User_Code(rec.m_data + kUserAt, i);
    rec.m_env_crc32 = (0x41420000LL << 32) | static_cast<long long>((i * 2654435761u) & 0xFFFFFFFFu);
    idx.Add_Record(slot, &rec, 1);
  }
}

// A fresh table per round: pool growth from 6 slots, record creation and the
// index entries all counted.
void BM_FileIntoTwoKeyIndex_Fresh(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto src = Source();
  glb_min_gtable_rec_index = 1;
  glb_max_gtable_rec_index = 0xFFFFFFFFu;
  for (auto _ : state) {
    auto* pool = new CVectorAt<BenchRec>(6, nullptr);
    auto* idx = new Index;
    idx->Initialize();
    FileAll(*pool, *idx, src, n);
    benchmark::DoNotOptimize(idx->Search_By_Idx(1));
    // Tearing the table down is not filing.
    state.PauseTiming();
    delete idx;
    delete pool;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FileIntoTwoKeyIndex_Fresh)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The steady state of a table that is emptied and refilled: the pool has its
// slots already, so filing costs the copy and the three map entries.
void BM_FileIntoTwoKeyIndex_Refill(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto src = Source();
  glb_min_gtable_rec_index = 1;
  glb_max_gtable_rec_index = 0xFFFFFFFFu;
  CVectorAt<BenchRec> pool(6, nullptr);
  Index idx;
  idx.Initialize();
  FileAll(pool, idx, src, n);
  for (auto _ : state) {
    state.PauseTiming();
    for (int s = idx.m_key1_mkt.Begin(); s != -1; s = idx.m_key1_mkt.Next()) pool.Release(s);
    idx.Initialize();
    state.ResumeTiming();
    FileAll(pool, idx, src, n);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FileIntoTwoKeyIndex_Refill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Lookups a table makes per received record: by record index and by own key.
void BM_SearchTwoKeyIndex(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto src = Source();
  glb_min_gtable_rec_index = 1;
  glb_max_gtable_rec_index = 0xFFFFFFFFu;
  CVectorAt<BenchRec> pool(6, nullptr);
  Index idx;
  idx.Initialize();
  FileAll(pool, idx, src, n);
  uint32_t i = 0;
  for (auto _ : state) {
    BenchRec& rec = pool[static_cast<int>(i % static_cast<uint32_t>(n))];
    benchmark::DoNotOptimize(idx.Search_Idx_Record(&rec));
    benchmark::DoNotOptimize(idx.Search_Key_Record(&rec, 1));
    i += 7919;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SearchTwoKeyIndex)->Arg(100000);

size_t HeapInUse() { return mallinfo2().uordblks; }

// Heap bytes per pooled record against the record's buffer, for the pool
// alone and for pool plus two-key index with every slot filed.
void BM_MemoryPerRecord(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto src = Source();
  glb_min_gtable_rec_index = 1;
  glb_max_gtable_rec_index = 0xFFFFFFFFu;
  // Room for n records without a growth: a take that leaves 15 or fewer free
  // slots would double the pool.
  const int slots = n + CVECTORAT_MIN_FREE + 1;
  double pool_per_slot = 0, index_per_record = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    CVectorAt<BenchRec> pool(6, nullptr);
    pool.Set_New_Limit(slots);
    size_t with_pool = HeapInUse();
    Index idx;
    idx.Initialize();
    FileAll(pool, idx, src, n);
    size_t with_index = HeapInUse();
    if (pool.max_number != slots) state.SkipWithError("the pool grew while filing");
    pool_per_slot = static_cast<double>(with_pool - before) / slots;
    index_per_record = static_cast<double>(with_index - with_pool) / n;
  }
  state.counters["buffer_bytes"] = kMsgLen + kSpare;
  state.counters["pool_bytes_per_slot"] = pool_per_slot;
  state.counters["pool_overhead_per_slot"] = pool_per_slot - (kMsgLen + kSpare);
  state.counters["index_bytes_per_record"] = index_per_record;
  state.counters["slots"] = slots;
}
BENCHMARK(BM_MemoryPerRecord)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
