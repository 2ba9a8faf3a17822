// Record tables: loading a table from its record file beside the plain walk
// of the same file; lookups by own key and by record index beside a std::map
// of the same keys; the table checksum beside zlib's crc32 over the same
// entries. A primary-user table (4-byte key, record identity), 10,000 and
// 100,000 records.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "replica/table_types.h"
#include "stowex/file_codes.h"

namespace {

typedef CTableGTPu PuTable;
// Upper half of the 8-byte identity written with a record. It is the same for all of them, so the
// lower half, i + 1, is what tells the records apart.
const uint32_t kEnvServer = 0x00020000u;

struct Layout {
  uint32_t rec_size;
  uint32_t key_at;  // offset of the key within the record data
};

// Measured on a live record built over no buffer, so the file layout follows the field lists
// instead of constants kept here. The 3 bytes taken off are the message code, which the file does
// not store. The key offset counts from DATA_INFO, where the stored content begins.
Layout PuLayout() {
  CGTPu r(nullptr);
  return Layout{static_cast<uint32_t>(r.m_data_len - 3),
                static_cast<uint32_t>(r[CODIGO_PU].Get_Ptr() - r[DATA_INFO].Get_Ptr())};
}

// Scatters consecutive numbers over the key space: i = 1 gives 9E 37 79 B1 and i = 2 gives 3C 6E
// F3 62. The multiplier is odd, so the product modulo 2^32 never repeats for different i and no
// two records share a key. The high byte goes first, so byte order and numeric order agree.
std::array<unsigned char, 4> Key(uint32_t i) {
  uint32_t h = i * 2654435761u;
  return {static_cast<unsigned char>(h >> 24), static_cast<unsigned char>(h >> 16),
          static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h)};
}

// The size and the process id are both in the name, so two sizes, or two runs at the same time, do
// not write to one file.
std::string BenchFile(int64_t n) {
  const char* base = std::getenv("TMPDIR");
  return std::string(base != nullptr && *base ? base : "/tmp") + "/bench_replica_" +
         std::to_string(n) + "_" + std::to_string(getpid());
}

// The file of n records, written once per size and removed at exit.
const std::string& File(int64_t n) {
  static std::map<int64_t, std::string> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  std::string name = BenchFile(n);
  ::unlink(name.c_str());
  Layout l = PuLayout();
  CPersFile f(PERS_PYUSER_CODE, name.c_str(), l.rec_size);
  if (f.Open(DO_NOT_RENAME)) {
    std::vector<char> content(l.rec_size, 0);
    unsigned char identity[8];
    for (int64_t i = 0; i < n; i++) {
      std::array<unsigned char, 4> k = Key(static_cast<uint32_t>(i));
      std::memcpy(content.data() + l.key_at, k.data(), 4);
      // A 20-byte run of one letter after the key, chosen by i modulo 26, so neighbouring records
      // differ in more than their key: record 27 gets 'b'.
      std::memset(content.data() + l.key_at + 4, static_cast<int>('a' + i % 26), 20);
      put_le32(identity, static_cast<uint32_t>(i + 1));
      put_le32(identity + 4, kEnvServer);
      // Record numbers start at 1, and BM_PlainFileWalk starts its walk from the same number.
      f.Save_Record(static_cast<uint32_t>(i + 1), content.data(), reinterpret_cast<char*>(identity));
    }
  }
  // Constructed after the map, so destroyed before it at exit, while the names are still there to
  // unlink. It points at the map rather than at one name, which also covers sizes added by later
  // calls.
  static struct Cleanup {
    std::map<int64_t, std::string>* m;
    ~Cleanup() {
      for (auto& e : *m) ::unlink(e.second.c_str());
    }
  } cleanup{&made};
  // The reference returned is to the string held in the map. Later insertions do not move std::map
  // elements, so it stays valid when another size is made.
  return made[n] = name;
}

// The same steps as BM_LoadPersFile, done ahead of the timed loop for the lookup and checksum
// benches. The file has to be associated before the load, which takes no name of its own.
std::unique_ptr<PuTable> Loaded(int64_t n) {
  std::unique_ptr<PuTable> t(new PuTable(6, nullptr));
  t->Set_Table_Flag(17);
  t->Assoc_To_Pers_File(PERS_PYUSER_CODE, File(n).c_str(), PuLayout().rec_size, 0);
  t->Load_Pers_File();
  return t;
}

void BM_LoadPersFile(benchmark::State& state) {
  int64_t n = state.range(0);
  PuTable t(6, nullptr);
  t.Set_Table_Flag(17);
  t.Assoc_To_Pers_File(PERS_PYUSER_CODE, File(n).c_str(), PuLayout().rec_size, 0);
  for (auto _ : state) {
    t.Load_Pers_File();
    benchmark::DoNotOptimize(t.Used_Num_Records());
  }
  // All rounds load into the same table, so a count other than n shows records added twice by a
  // repeated load as well as records lost.
  if (t.Used_Num_Records() != n) state.SkipWithError("records missing");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LoadPersFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlainFileWalk(benchmark::State& state) {
  int64_t n = state.range(0);
  CPersFile f(PERS_PYUSER_CODE, File(n).c_str(), PuLayout().rec_size);
  f.Open(DO_NOT_RENAME);
  char content[3300], identity[8];
  for (auto _ : state) {
    // The walk restarts at record 1 in each round. Stepping num after a hit moves the search past
    // the record just read; without it the next call would start from that same record.
    uint32_t num = 1;
    int64_t got = 0;
    while (f.Load_Next_Record(&num, content, identity, sizeof content)) {
      got++;
      num++;
    }
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainFileWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FindByKey(benchmark::State& state) {
  int64_t n = state.range(0);
  std::unique_ptr<PuTable> t = Loaded(n);
  // 1024 is a power of two, so the timed loop can wrap with a mask instead of a division. The keys
  // are built here to keep hashing and Init out of the measurement.
  std::vector<CPuKey> keys(1024);
  for (size_t i = 0; i < keys.size(); i++) {
    // 7919 is a prime that divides neither table size, so the 1024 probes reach 1024 different
    // records in a scattered order. With n = 10000, i = 2 picks record 15838 % 10000 = 5838.
    std::array<unsigned char, 4> k = Key(static_cast<uint32_t>((i * 7919) % n));
    keys[i].Init(reinterpret_cast<const char*>(k.data()));
  }
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    hits += t->Find_NKey_Record(static_cast<void*>(&keys[i++ & 1023]), 1) != nullptr;
  }
  if (static_cast<int64_t>(hits) != state.iterations()) state.SkipWithError("key not found");
}
BENCHMARK(BM_FindByKey)->Arg(10000)->Arg(100000);

// Same keys and same probe order as BM_FindByKey, so the two differ in the container and not in
// the access pattern.
void BM_StdMapByKey(benchmark::State& state) {
  int64_t n = state.range(0);
  std::map<std::array<unsigned char, 4>, int> m;
  for (int64_t i = 0; i < n; i++) m[Key(static_cast<uint32_t>(i))] = static_cast<int>(i);
  std::vector<std::array<unsigned char, 4>> keys(1024);
  for (size_t i = 0; i < keys.size(); i++) keys[i] = Key(static_cast<uint32_t>((i * 7919) % n));
  size_t i = 0, hits = 0;
  for (auto _ : state) hits += m.find(keys[i++ & 1023]) != m.end();
  if (static_cast<int64_t>(hits) != state.iterations()) state.SkipWithError("key not found");
}
BENCHMARK(BM_StdMapByKey)->Arg(10000)->Arg(100000);

void BM_FindByIdx(benchmark::State& state) {
  int64_t n = state.range(0);
  std::unique_ptr<PuTable> t = Loaded(n);
  std::vector<uint32_t> idx;
  // The indexes are taken from the loaded table itself rather than assumed to run from 1 to n, so
  // each probe is one the table holds.
  for (const auto& e : t->m_key_maps.m_key_idx.m_idx_table) idx.push_back(e.first.rec_idx);
  std::vector<uint32_t> probe(1024);
  for (size_t i = 0; i < probe.size(); i++) probe[i] = idx[(i * 7919) % idx.size()];
  size_t i = 0, hits = 0;
  for (auto _ : state) hits += t->Find_By_Idx(probe[i++ & 1023]) != nullptr;
  if (static_cast<int64_t>(hits) != state.iterations()) state.SkipWithError("index not found");
}
BENCHMARK(BM_FindByIdx)->Arg(10000)->Arg(100000);

void BM_StdMapByIdx(benchmark::State& state) {
  int64_t n = state.range(0);
  std::map<uint32_t, int> m;
  for (int64_t i = 0; i < n; i++) m[static_cast<uint32_t>(i + 1)] = static_cast<int>(i);
  std::vector<uint32_t> probe(1024);
  // The + 1 moves the remainder from 0..n-1 to 1..n, the keys put in the map above: with n =
  // 10000, i = 2 gives 5839.
  for (size_t i = 0; i < probe.size(); i++) probe[i] = static_cast<uint32_t>((i * 7919) % n + 1);
  size_t i = 0, hits = 0;
  for (auto _ : state) hits += m.find(probe[i++ & 1023]) != m.end();
  if (static_cast<int64_t>(hits) != state.iterations()) state.SkipWithError("index not found");
}
BENCHMARK(BM_StdMapByIdx)->Arg(10000)->Arg(100000);

void BM_TableChecksum(benchmark::State& state) {
  int64_t n = state.range(0);
  std::unique_ptr<PuTable> t = Loaded(n);
  for (auto _ : state) benchmark::DoNotOptimize(t->Get_Crc32());
  state.SetBytesProcessed(state.iterations() * n * IDX_ENV_CRC32_PAIR_SIZE);
}
BENCHMARK(BM_TableChecksum)->Arg(10000)->Arg(100000);

void BM_ZlibCrc32OfEntries(benchmark::State& state) {
  int64_t n = state.range(0);
  std::unique_ptr<PuTable> t = Loaded(n);
  std::vector<unsigned char> entries;
  // Entries are packed in the order of the table's index map, and e.second is the slot of the
  // record in m_recs. A CRC depends on byte order, so another order of walking would give a
  // different sum.
  for (const auto& e : t->m_key_maps.m_key_idx.m_idx_table) {
    // One entry is 12 bytes: the 4-byte record index, then the 8-byte identity with its low half
    // first, all little-endian.
    unsigned char b[12];
    uint64_t id = static_cast<uint64_t>(t->m_recs[e.second].m_env_crc32);
    put_le32(b, e.first.rec_idx);
    put_le32(b + 4, static_cast<uint32_t>(id));
    put_le32(b + 8, static_cast<uint32_t>(id >> 32));
    entries.insert(entries.end(), b, b + 12);
  }
  // Without the restart at 0, the table checksum is the complement of this.
  if ((~crc32(0L, entries.data(), static_cast<uInt>(entries.size())) & 0xFFFFFFFFu) != t->Get_Crc32())
    state.SkipWithError("checksums differ");
  // Packing is already done, so what is timed is crc32 over one flat buffer.
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0L, entries.data(), static_cast<uInt>(entries.size())));
  state.SetBytesProcessed(state.iterations() * n * IDX_ENV_CRC32_PAIR_SIZE);
}
BENCHMARK(BM_ZlibCrc32OfEntries)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
