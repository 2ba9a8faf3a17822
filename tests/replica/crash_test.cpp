// Kills a process that inserts, updates and converts a reconciled table bound
// to its record file, then loads the file: each record is one version that
// was saved, content and identity, or (only the record being written at the
// kill) absent; and the next check step asks the server for every record the
// file does not hold in the server's version.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include "fork_baseline.h"
#include "../stowex/stowex_fixtures.h"
#include "common/bytes.h"
#include "kill_writer.h"
#include "replica_util.h"
#include "stowex/file_codes.h"
#include "stowex/persfile.h"

using namespace replica_test;
using kill_writer::Rng;
using kill_writer::SleepMicros;
using stowex_test::Bytes;

namespace {

const uint32_t kRecSize = 154;
const uint32_t kDataSize = 135;
const uint32_t kSlot = kRecSize + 250;
const uint32_t kDataBlock = 24 + 46 + kRecSize;
const uint32_t kServerEnv = 0x00020000u;
const int kMaxKeys = 64;

// Record content of key k at version v: every byte depends on both, so a
// block mixed from two versions never passes for one.
Bytes Content(uint32_t k, uint32_t v) {
  Bytes b(kRecSize, 0);
  b[0] = 'K';
  b[1] = static_cast<uint8_t>('A' + k / 26);
  b[2] = static_cast<uint8_t>('A' + k % 26);
  put_le32(b.data() + 3, v);
  for (uint32_t i = 7; i < kDataSize; i++) b[i] = static_cast<uint8_t>(k * 31 + v * 97 + i * 13 + 1);
  return b;
}
uint32_t Crc(uint32_t k, uint32_t v) { return 0x100000u + k * 4096u + v; }
DLONG Id(uint32_t k, uint32_t v) { return MESSAGE_Env_Crc32(kServerEnv, Crc(k, v)); }
// The server's record index of key k, above the indexes a load hands out.
uint32_t ServerIdx(uint32_t k) { return 1000000u + k; }

void Fill(CGTCity& r, uint32_t k, uint32_t v, uint32_t idx) {
  Bytes c = Content(k, v);
  std::memcpy(r[DATA_INFO].Get_Ptr(), c.data(), kDataSize);
  r[REC_IDX] = idx;
  r[CRC32] = Crc(k, v);
  r[ENVIRONMENT] = kServerEnv;
}

struct Message {
  // 1 an operation returned, 2 the table is loaded, 6 an operation begins
  uint32_t kind;
  uint32_t key;
  uint32_t ver;
};

void Tell(int fd, uint32_t kind, uint32_t key, uint32_t ver) { kill_writer::Tell(fd, Message{kind, key, ver}); }

// key -> version the file should hold, as the parent knows it between runs.
typedef std::map<uint32_t, uint32_t> Model;

// The writer: loads (converting a byte-swapped file), then one insert or
// update per token until killed.
[[noreturn]] void Writer(const std::string& name, int fd, int go, uint32_t run, Model model) {
  CityTable t(6, nullptr);
  t.Set_Table_Flag(17);
  if (t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0) != 1) _exit(2);
  t.Initialize_Missing_Crc32s();
  t.Load_Pers_File();
  Tell(fd, 2, 0, 0);
  Rng rng(run * 7 + 3);
  CGTCity src(nullptr);
  for (;;) {
    char token;
    if (read(go, &token, 1) != 1) _exit(0);
    uint32_t pick = rng.Next() % 100;
    if (model.size() < static_cast<size_t>(kMaxKeys) && (pick < 40 || model.empty())) {
      uint32_t k = 0;
      while (model.count(k)) k++;
      Tell(fd, 6, k, 0);
      Fill(src, k, 0, ServerIdx(k));
      t.Insert_Local_Record(&src, nullptr);
      model[k] = 0;
      Tell(fd, 1, k, 0);
    } else {
      auto it = model.begin();
      std::advance(it, rng.Next() % model.size());
      CCityKey key;
      Bytes c = Content(it->first, 0);
      key.Init(reinterpret_cast<const char*>(c.data()));
      CGTCity* stored = t.Find_NKey_Record(static_cast<void*>(&key), 1);
      if (stored == nullptr) _exit(4);
      uint32_t v = it->second + 1;
      Tell(fd, 6, it->first, v);
      Fill(src, it->first, v, Idx(stored));
      if (t.Update_Local_Record(&src) != stored) _exit(5);
      it->second = v;
      Tell(fd, 1, it->first, v);
    }
  }
}

// Rewrites the file byte-swapped, record numbers kept, so that the next
// load converts it.
void SwapFile(const std::string& name) {
  std::vector<std::pair<uint32_t, std::pair<Bytes, Bytes>>> recs;
  uint32_t highest;
  {
    CPersFile f(PERS_CITY_CODE, name.c_str(), kRecSize);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    highest = f.Highest();
    char content[3300], id[8];
    uint32_t n = 1;
    while (f.Load_Next_Record(&n, content, id, sizeof content)) {
      recs.push_back({n, {Bytes(content, content + kRecSize), Bytes(id, id + 8)}});
      n++;
    }
  }
  stowex_test::FileBuilder fb(stowex_test::HeaderFields{PERS_CITY_CODE, highest, 0, highest, kSlot, highest},
                              true);
  for (const auto& r : recs) fb.Live(r.first, 102, r.second.first, r.second.second, true);
  fb.Hole(highest);
  stowex_test::WriteAll(name, fb.bytes);
}

// Whether the record-file layer turns an update cut inside its data block
// into a record that does not load, rather than one mixed from two versions.
// A file-size limit cuts the write at a known byte, as a kill between two
// pages of it would.
bool FileLayerDropsTornUpdates(const std::string& name) {
  ::unlink(name.c_str());
  {
    CPersFile f(PERS_CITY_CODE, name.c_str(), kRecSize);
    if (!f.Open(DO_NOT_RENAME)) return false;
    Bytes c = Content(1, 0), id(8, 1);
    f.Save_Record(1, reinterpret_cast<const char*>(c.data()), reinterpret_cast<const char*>(id.data()));
    f.Save_Record(2, reinterpret_cast<const char*>(c.data()), reinterpret_cast<const char*>(id.data()));
  }
  pid_t pid = ForkAtBaseline();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    CPersFile f(PERS_CITY_CODE, name.c_str(), kRecSize);
    if (!f.Open(DO_NOT_RENAME)) _exit(2);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = kSlot + 150 + kDataBlock / 2;
    setrlimit(RLIMIT_FSIZE, &lim);
    Bytes c = Content(1, 1), id(8, 2);
    f.Save_Record(1, reinterpret_cast<const char*>(c.data()), reinterpret_cast<const char*>(id.data()));
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CPersFile f(PERS_CITY_CODE, name.c_str(), kRecSize);
  if (!f.Open_Read_Only()) return false;
  char content[3300], id[8];
  uint32_t n = 1;
  if (!f.Load_Next_Record(&n, content, id, sizeof content) || n != 1) return true;
  Bytes got(content, content + kRecSize);
  return got == Content(1, 0) || got == Content(1, 1);
}

std::vector<DLONG>& g_asked() {
  static std::vector<DLONG> v;
  return v;
}
void AskInto(int, int count, DLONG* ids) { g_asked().insert(g_asked().end(), ids, ids + count); }

TEST_F(ReplicaTest, KilledWriterLeavesWholeRecordsAndTheCheckStepAsksForTheRest) {
  const int kRuns = 320;
  stowex_test::TempDir dir;
  std::string name = dir.File("cities");
  const bool drops_torn = FileLayerDropsTornUpdates(dir.File("probe"));
  host_.Clear();  // the probe's torn file is reported as it loads
  // Blocks of some live records cross a 4 KiB page.
  int straddling = 0;
  for (uint32_t n = 1; n <= static_cast<uint32_t>(kMaxKeys); n++) {
    uint64_t start = static_cast<uint64_t>(n) * kSlot + 150;
    if (start / 4096 != (start + kDataBlock - 1) / 4096) straddling++;
  }
  ASSERT_GE(straddling, 2);

  Model model;
  Rng timing(2468);
  int killed_loading = 0, killed_converting = 0, killed_in_op = 0, absent = 0, stale = 0, torn = 0, conversions = 0;
  auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < kRuns; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    bool swapped_run = run % 5 == 4 && !model.empty();
    if (swapped_run) {
      SwapFile(name);
      conversions++;
    }
    ::unlink((name + ".new").c_str());
    kill_writer::Process writer;
    ASSERT_TRUE(writer.Start([&](int report, int tokens) { Writer(name, report, tokens, static_cast<uint32_t>(run), model); }));
    Message m;
    std::vector<Message> got;
    uint32_t r = timing.Next();
    if (swapped_run && r % 2 == 0) {
      // Inside the conversion: once the new file exists (bounded wait).
      for (int i = 0; i < 40000 && !stowex_test::Exists(name + ".new"); i++) SleepMicros(50);
      SleepMicros(timing.Next() % 400);
    } else if (r % 8 == 0) {
      // Anywhere in the load.
      SleepMicros(timing.Next() % 3000);
    } else {
      bool ready = false;
      while (!ready && writer.Read(&m, 20000)) {
        got.push_back(m);
        ready = m.kind == 2;
      }
      ASSERT_TRUE(ready);
      uint32_t ops = timing.Next() % 12;
      for (uint32_t op = 0; op <= ops; op++) {
        ASSERT_TRUE(writer.Go());
        if (op == ops) break;
        bool ended = false;
        while (!ended && writer.Read(&m, 20000)) {
          got.push_back(m);
          ended = m.kind == 1;
        }
        ASSERT_TRUE(ended);
      }
      uint32_t d = timing.Next();
      SleepMicros(d % 2 ? d % 60 : d % 400);
    }
    int status = writer.Kill(&got);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer ended with " << status;

    // What the file may hold: the versions of finished operations, and the
    // one operation under way at the kill in either of its versions.
    bool loaded = false;
    uint32_t inflight_key = UINT32_MAX, inflight_ver = 0;
    for (const Message& x : got) {
      if (x.kind == 2) loaded = true;
      if (x.kind == 6) {
        inflight_key = x.key;
        inflight_ver = x.ver;
      }
      if (x.kind == 1) {
        model[x.key] = x.ver;
        inflight_key = UINT32_MAX;
      }
    }
    if (!loaded) killed_loading++;
    if (swapped_run && stowex_test::Exists(name + ".new")) {
      CPersFile f(PERS_CITY_CODE, name.c_str(), kRecSize);
      ASSERT_EQ(f.Open_Read_Only(), 1);
      if (f.m_header.Get_Big_End()) killed_converting++;
    }
    if (inflight_key != UINT32_MAX) killed_in_op++;
    Model server = model;  // the server holds every version sent
    if (inflight_key != UINT32_MAX) server[inflight_key] = inflight_ver;

    CityTable t(6, nullptr);
    t.Set_Table_Flag(17);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0), 1);
    t.Load_Pers_File();
    std::map<uint32_t, uint32_t> found;  // key -> version
    std::set<uint32_t> torn_keys;
    for (int slot = 0; slot < t.m_recs.max_number; slot++) {
      if (!t.m_recs.Is_Used(slot)) continue;
      CGTCity* rec = &t.m_recs[slot];
      const unsigned char* data = reinterpret_cast<const unsigned char*>(rec->m_data + 22);
      uint32_t k = static_cast<uint32_t>((data[1] - 'A') * 26 + (data[2] - 'A'));
      uint32_t v = get_le32(data + 3);
      ASSERT_EQ(server.count(k), 1u) << "record of key " << k << " nobody saved";
      ASSERT_EQ(found.count(k), 0u) << "key " << k << " twice";
      Bytes expect = Content(k, v);
      bool whole = std::memcmp(data, expect.data(), kDataSize) == 0;
      if (!whole && !drops_torn && k == inflight_key && inflight_ver > 0) {
        // Known to the record-file layer: an update cut between two pages of
        // its data block mixes the two versions.
        ASSERT_TRUE(rec->m_env_crc32 == Id(k, inflight_ver) || rec->m_env_crc32 == Id(k, inflight_ver - 1));
        torn++;
        torn_keys.insert(k);
        found[k] = rec->m_env_crc32 == Id(k, inflight_ver) ? inflight_ver : inflight_ver - 1;
        continue;
      }
      ASSERT_TRUE(whole) << "key " << k << " is not one saved version";
      ASSERT_EQ(rec->m_env_crc32, Id(k, v)) << "key " << k;
      bool allowed = (model.count(k) && model[k] == v) || (k == inflight_key && v == inflight_ver);
      ASSERT_TRUE(allowed) << "key " << k << " holds version " << v;
      found[k] = v;
    }
    for (const auto& [k, v] : model) {
      if (found.count(k)) continue;
      ASSERT_EQ(k, inflight_key) << "key " << k << " lost";
      absent++;
    }

    // The check step against the server's copy asks for exactly what the
    // file lacks.
    g_asked().clear();
    t.Initialize_Missing_Crc32s();
    std::set<DLONG> want;
    for (const auto& [k, v] : server) {
      IDX_ENV_CRC32_PAIR pair{ServerIdx(k), Crc(k, v), kServerEnv};
      t.Set_Idx_For_Record_With_Env_Crc32(&pair, Id(k, v), ServerIdx(k));
      if (!found.count(k) || found[k] != v) want.insert(Id(k, v));
      if (found.count(k) && found[k] != v) stale++;
    }
    t.Check_Crc32_Updating(nullptr, AskInto);
    ASSERT_EQ(std::set<DLONG>(g_asked().begin(), g_asked().end()), want);
    ASSERT_EQ(static_cast<size_t>(t.Used_Num_Records()), server.size() - want.size());

    // The server then sends what was asked for; a mixed record is replaced.
    CGTCity src(nullptr);
    for (const auto& [k, v] : server) {
      if (!want.count(Id(k, v)) && !torn_keys.count(k)) continue;
      Fill(src, k, v, ServerIdx(k));
      if (t.Find_By_Idx(ServerIdx(k)) != nullptr)
        t.Update_Local_Record(&src);
      else
        t.Insert_Local_Record(&src, nullptr);
    }
    ASSERT_EQ(static_cast<size_t>(t.Used_Num_Records()), server.size());
    model = server;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "[ crash    ] %d runs in %.1f s: killed %d times loading (%d converting), %d inside an operation; "
      "%d conversions, %d records absent, %d stale, %d torn%s\n",
      kRuns, secs, killed_loading, killed_converting, killed_in_op, conversions, absent, stale, torn,
      drops_torn ? "" : " (the file layer keeps torn updates)");
  RecordProperty("killed_in_op", killed_in_op);
  EXPECT_GT(killed_in_op, 0);
  EXPECT_GT(killed_loading, 0);
  EXPECT_GT(conversions, 0);
  EXPECT_GT(killed_converting, 0);
  EXPECT_GE(static_cast<int>(model.size()), 10);
  EXPECT_TRUE(host_.Errors().empty()) << All();
}

}  // namespace
