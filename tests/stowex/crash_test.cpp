// Kills a writer at random points of its saves and rewrites, then checks the
// file: it opens, every record whose save had returned is there (the same
// version or the one being saved when the writer died, or none when that save
// updated it in place), and nothing else but whole records of this writer is.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fork_baseline.h"
#include "kill_writer.h"
#include "stowex/file_codes.h"
#include "stowex/format.h"
#include "stowex/persfile.h"
#include "stowex_fixtures.h"

using namespace stowex_test;
using kill_writer::Rng;

namespace {

const uint32_t kSize = 272;
const uint32_t kRewriteEvery = 6;

struct Message {
  // 1 a save returned, 2 ready, 3 a rewrite ended, 4 a rewrite begins,
  // 5 nothing to do this time, 6 an update in place begins
  uint32_t kind;
  uint32_t id;
  uint32_t rev;
};

void FillRecord(uint32_t id, uint32_t rev, unsigned char* content, unsigned char* identity) {
  std::memcpy(content, &id, 4);
  std::memcpy(content + 4, &rev, 4);
  for (uint32_t i = 8; i < kSize; i++) content[i] = static_cast<unsigned char>(id * 131 + rev * 17 + i * 7);
  std::memcpy(identity, &id, 4);
  std::memcpy(identity + 4, &rev, 4);
}

void Tell(int fd, uint32_t kind, uint32_t id, uint32_t rev) { kill_writer::Tell(fd, Message{kind, id, rev}); }

// The writer: loads the file as a table would, then saves new records,
// updates records in place and rewrites the whole file, until it is killed.
[[noreturn]] void Writer(const std::string& name, int fd, int go, uint32_t run) {
  struct Rec {
    uint32_t number;
    uint32_t rev;
  };
  std::map<uint32_t, Rec> recs;
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
  if (!f.Open(DO_NOT_RENAME)) _exit(2);
  unsigned char content[kSize], identity[8];
  uint32_t n = 1;
  while (f.Load_Next_Record(&n, reinterpret_cast<char*>(content), reinterpret_cast<char*>(identity))) {
    uint32_t id, rev;
    std::memcpy(&id, content, 4);
    std::memcpy(&rev, content + 4, 4);
    recs[id] = Rec{n, rev};
    n++;
  }
  Tell(fd, 2, 0, 0);
  Rng rng(run + 1);
  uint32_t next_id = (run + 1) * 100000;
  int created = 0;
  for (uint32_t op = 0;; op++) {
    // One operation per token, so that the killer knows which one it cuts.
    char token;
    if (read(go, &token, 1) != 1) _exit(0);
    uint32_t pick = rng.Next() % 100;
    if (op % kRewriteEvery == kRewriteEvery - 1) {
      Tell(fd, 4, 0, 0);
      f.m_save_file_again = 1;
      if (f.Check_Forced_Save() != 1) _exit(3);
      uint32_t num = 1;
      for (auto& [id, r] : recs) {
        r.number = num++;
        FillRecord(id, r.rev, content, identity);
        if (f.Save_Record(r.number, reinterpret_cast<char*>(content), reinterpret_cast<char*>(identity)) != 1)
          _exit(4);
      }
      if (f.End_Forced_Save() != 1) _exit(5);
      Tell(fd, 3, 0, 0);
    } else if (pick < 60 && created < 40) {
      uint32_t id = next_id++;
      uint32_t num = f.Get_Next_Free();
      FillRecord(id, 0, content, identity);
      if (f.Save_Record(num, reinterpret_cast<char*>(content), reinterpret_cast<char*>(identity)) != 1)
        _exit(6);
      recs[id] = Rec{num, 0};
      created++;
      Tell(fd, 1, id, 0);
    } else if (!recs.empty()) {
      auto it = recs.begin();
      std::advance(it, rng.Next() % recs.size());
      uint32_t rev = it->second.rev + 1;
      Tell(fd, 6, it->first, rev);
      FillRecord(it->first, rev, content, identity);
      if (f.Save_Record(it->second.number, reinterpret_cast<char*>(content),
                        reinterpret_cast<char*>(identity)) != 1)
        _exit(7);
      it->second.rev = rev;
      Tell(fd, 1, it->first, rev);
    } else {
      Tell(fd, 5, 0, 0);
    }
  }
}

bool OpEnded(const Message& m) { return m.kind == 1 || m.kind == 3 || m.kind == 5; }

TEST(StowexCrash, KilledWriterLeavesEveryReturnedSave) {
  const int kRuns = 220;
  TempDir dir;
  std::string name = dir.File("vorn.crash");
  std::map<uint32_t, uint32_t> expected;  // id -> last reported version
  int mid_rewrite = 0;
  int mid_save = 0;
  int dropped = 0;
  std::set<uint32_t> torn_ids;
  // Short sleeps as asked, not rounded up by the default 50 us slack.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  auto start = std::chrono::steady_clock::now();
  Rng timing(12345);
  for (int run = 0; run < kRuns; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run % 10 == 0) {
      ::unlink(name.c_str());
      ::unlink((name + ".old").c_str());
      ::unlink((name + ".new").c_str());
      expected.clear();
      torn_ids.clear();
    }
    ::unlink((name + ".new").c_str());
    kill_writer::Process writer;
    ASSERT_TRUE(writer.Start([&](int report, int tokens) { Writer(name, report, tokens, static_cast<uint32_t>(run)); }));
    // Let the writer load the file and finish a random number of
    // operations, start one more and kill it a random moment later: within a
    // few microseconds of its start or anywhere in a rewrite's length.
    Message m;
    bool ready = false;
    std::vector<Message> got;
    while (!ready && writer.Read(&m, 20000)) {
      if (m.kind == 2) ready = true;
    }
    uint32_t done_ops = timing.Next() % 24;
    for (uint32_t op = 0; ready && op <= done_ops; op++) {
      ASSERT_TRUE(writer.Go());
      if (op == done_ops) break;
      bool ended = false;
      while (!ended && writer.Read(&m, 20000)) {
        got.push_back(m);
        ended = OpEnded(m);
      }
      if (!ended) break;
    }
    uint32_t r = timing.Next();
    kill_writer::SleepMicros(r % 2 ? r % 120 : r % 15000);
    size_t before_kill = got.size();
    int status = writer.Kill(&got);
    bool last_op_done = false;
    for (size_t k = before_kill; k < got.size(); k++)
      if (OpEnded(got[k])) last_op_done = true;
    if (!last_op_done) {
      if (done_ops % kRewriteEvery == kRewriteEvery - 1)
        mid_rewrite++;
      else
        mid_save++;
    }
    ASSERT_TRUE(ready);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "writer stopped by itself, status " << status;
    // An update in place rewrites a live record's data block where it stands;
    // the kernel may stop a killed writer between two pages of that one
    // write. The slot is marked deleted around that write, so the record
    // being updated at the kill may be gone, but never mixes its versions.
    for (const Message& r : got) {
      if (r.kind == 1) expected[r.id] = r.rev;
      if (r.kind == 6) torn_ids.insert(r.id);
      if (r.kind == 1) torn_ids.erase(r.id);
      if (r.kind == 3) torn_ids.clear();
    }

    // The file loads, read only, and holds whole records only.
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
    if (!f.Open_Read_Only()) {
      ASSERT_TRUE(expected.empty());
      continue;
    }
    ReportCatcher reports;
    std::map<uint32_t, uint32_t> found;
    unsigned char content[kSize], identity[8], want[kSize], want_id[8];
    uint32_t n = 1;
    while (f.Load_Next_Record(&n, reinterpret_cast<char*>(content), reinterpret_cast<char*>(identity))) {
      uint32_t id, rev;
      std::memcpy(&id, content, 4);
      std::memcpy(&rev, content + 4, 4);
      FillRecord(id, rev, want, want_id);
      ASSERT_EQ(std::memcmp(content, want, kSize), 0) << "record " << n << " is not whole";
      ASSERT_EQ(std::memcmp(identity, want_id, 8), 0) << "record " << n;
      ASSERT_EQ(found.count(id), 0u) << "id " << id << " twice, record " << n;
      found[id] = rev;
      n++;
    }
    EXPECT_EQ(reports.Count(), 0u) << reports.All();
    for (auto e = expected.begin(); e != expected.end();) {
      uint32_t id = e->first, rev = e->second;
      auto it = found.find(id);
      if (it == found.end() && torn_ids.count(id) != 0) {
        // Its update was cut short: the slot reads as deleted.
        dropped++;
        torn_ids.erase(id);
        e = expected.erase(e);
        continue;
      }
      ++e;
      ASSERT_NE(it, found.end()) << "id " << id << " lost";
      ASSERT_TRUE(it->second == rev || it->second == rev + 1)
          << "id " << id << " holds version " << it->second << ", saved " << rev;
    }
    // A record whose save was cut short may be there; from now on it must stay.
    for (const auto& [id, rev] : found) {
      auto it = expected.find(id);
      if (it == expected.end() || it->second < rev) expected[id] = rev;
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ crash    ] %d runs in %.1f s, killed inside %d saves and %d rewrites, %d updates cut\n",
              kRuns, secs, mid_save, mid_rewrite, dropped);
  RecordProperty("killed_mid_save", mid_save);
  RecordProperty("killed_mid_rewrite", mid_rewrite);
  EXPECT_GT(mid_rewrite, 0);
  EXPECT_GT(mid_save, 0);
}

}  // namespace

namespace {

// Records of 3,000 bytes: each data block (3,070 bytes) is one write that
// mostly straddles a 4 KiB page of the file.
const uint32_t kBigSize = 3000;
const uint32_t kBigSlots = 12;
const uint32_t kPage = 4096;

void FillBig(uint32_t slot, uint32_t rev, unsigned char* content, unsigned char* identity) {
  std::memcpy(content, &slot, 4);
  std::memcpy(content + 4, &rev, 4);
  // Every byte differs between two revisions, so a mix shows wherever the
  // write was cut.
  for (uint32_t i = 8; i < kBigSize; i++)
    content[i] = static_cast<unsigned char>(slot * 29 + rev * 101 + i * 3);
  std::memcpy(identity, &slot, 4);
  std::memcpy(identity + 4, &rev, 4);
}

// Slots whose data block crosses a page boundary.
std::vector<uint32_t> StraddlingSlots() {
  const uint64_t slot_len = kBigSize + STOWEX_MIN_SLOT_LENGTH;
  const uint64_t block = CPERS_DATA_HEAD_SIZE + 46 + kBigSize;
  std::vector<uint32_t> out;
  for (uint32_t n = 1; n <= kBigSlots; n++) {
    uint64_t at = n * slot_len + MESSAGE_HEADER_ALLOCATED_SIZE;
    if (at / kPage != (at + block - 1) / kPage) out.push_back(n);
  }
  return out;
}

// Updates the straddling records in place, in a random order, as fast as it
// can, until it is killed. A slot left deleted by an earlier kill is saved
// again first.
[[noreturn]] void Updater(const std::string& name, int fd, uint32_t run) {
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kBigSize);
  if (!f.Open(DO_NOT_RENAME)) _exit(2);
  unsigned char content[kBigSize], identity[8];
  std::map<uint32_t, uint32_t> rev;  // slot -> revision
  uint32_t n = 1;
  while (f.Load_Next_Record(&n, reinterpret_cast<char*>(content), reinterpret_cast<char*>(identity))) {
    uint32_t r;
    std::memcpy(&r, content + 4, 4);
    rev[n] = r;
    n++;
  }
  std::vector<uint32_t> slots = StraddlingSlots();
  for (uint32_t s : slots) {
    if (rev.count(s) != 0) continue;
    rev[s] = run * 1000000u;
    FillBig(s, rev[s], content, identity);
    if (f.Save_Record(s, reinterpret_cast<char*>(content), reinterpret_cast<char*>(identity)) != 1) _exit(3);
  }
  Tell(fd, 2, 0, 0);
  Rng rng(run + 7);
  for (;;) {
    uint32_t s = slots[rng.Next() % slots.size()];
    FillBig(s, ++rev[s], content, identity);
    if (f.Save_Record(s, reinterpret_cast<char*>(content), reinterpret_cast<char*>(identity)) != 1) _exit(4);
  }
}

TEST(StowexCrash, UpdateInPlaceCutByAKillNeverLoadsMixed) {
  const int kKills = 1000;
  std::vector<uint32_t> slots = StraddlingSlots();
  ASSERT_GE(slots.size(), kBigSlots / 2);
  TempDir dir;
  std::string name = dir.File("vorn.torn");
  {
    // Every slot holds a record; the updater changes the straddling ones.
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kBigSize);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    unsigned char content[kBigSize], identity[8];
    for (uint32_t s = 1; s <= kBigSlots; s++) {
      FillBig(s, 0, content, identity);
      ASSERT_EQ(f.Save_Record(s, reinterpret_cast<char*>(content), reinterpret_cast<char*>(identity)), 1);
    }
  }
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  Rng timing(777);
  int cut = 0;
  auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < kKills; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = ForkAtBaseline();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(p[0]);
      Updater(name, p[1], static_cast<uint32_t>(run));
    }
    close(p[1]);
    Message m;
    bool ready = kill_writer::ReadMessage(p[0], &m, 20000) && m.kind == 2;
    if (ready) kill_writer::SleepMicros(timing.Next() % 400);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(p[0]);
    ASSERT_TRUE(ready) << "updater status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "updater stopped by itself, status " << status;

    ReportCatcher reports;
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kBigSize);
    ASSERT_EQ(f.Open_Read_Only(), 1);
    unsigned char content[kBigSize], identity[8], want[kBigSize], want_id[8];
    std::set<uint32_t> seen;
    uint32_t n = 1;
    while (f.Load_Next_Record(&n, reinterpret_cast<char*>(content), reinterpret_cast<char*>(identity))) {
      uint32_t slot, rev;
      std::memcpy(&slot, content, 4);
      std::memcpy(&rev, content + 4, 4);
      FillBig(n, rev, want, want_id);
      ASSERT_EQ(std::memcmp(content, want, kBigSize), 0) << "record " << n << " mixes two versions";
      ASSERT_EQ(std::memcmp(identity, want_id, 8), 0) << "record " << n;
      seen.insert(n);
      n++;
    }
    EXPECT_EQ(reports.Count(), 0u) << reports.All();
    // Only the record being updated at the kill may be missing.
    size_t missing = kBigSlots - seen.size();
    ASSERT_LE(missing, 1u);
    cut += static_cast<int>(missing);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ crash    ] %d kills in %.1f s, %d updates cut (read as deleted)\n", kKills, secs, cut);
  RecordProperty("updates_cut", cut);
  // The kills do land inside updates.
  EXPECT_GT(cut, 0);
}

}  // namespace
