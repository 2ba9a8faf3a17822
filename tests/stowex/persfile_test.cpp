// The file object: open and its checks, the walk and its free-slot list,
// record numbering, ranges, the forced rewrite, damaged files and failed
// writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fork_baseline.h"
#include "stowex/file_codes.h"
#include "stowex/persfile.h"
#include "stowex/stowex_error.h"
#include "stowex/stowex_tools.h"
#include "stowex_fixtures.h"

using namespace stowex_test;

namespace {

// Record size for most tests. With its version, identity and remaining items such a record makes a
// data block of 342 bytes: a 24-byte head and 318 item bytes.
const uint32_t kSize = 272;
// The slot length a new file gets for 272-byte records: the record size plus 250. Record n has its
// header block at n * 522 and its data block 150 bytes further on, which leaves 372 bytes for the
// data block. The file header takes the place of slot 0, so record 1 starts at byte 522.
const uint32_t kSlot = 522;

// Saves a record whose content and identity both follow from the seed, so that a later load can be
// compared with Content(size, seed). The content is as long as the file object's own record size.
// The result is Save_Record's: 1 when saved, 2 when the record does not fit in the file's slots, 0
// when the save is refused or the write fails.
int SaveContent(CPersFile& f, uint32_t n, uint32_t seed) {
  Bytes c = Content(f.m_rec_size, seed);
  Bytes id = Identity(seed, 0x4C430000u);
  return f.Save_Record(n, reinterpret_cast<const char*>(c.data()),
                       reinterpret_cast<const char*>(id.data()));
}

// ---- the walk ------------------------------------------------------------------------

// Slot states of a fixture: L live, D deleted, E never written (zeros),
// B a data block longer than its slot.
struct WalkCase {
  const char* name;
  const char* slots;  // slot 1 first
  // Set apart from the slots on purpose: the header may claim more records than the file holds
  // ("LL" with 5) or fewer ("LEEEL" with 1).
  uint32_t header_max;
  std::vector<uint32_t> returned;
  // The unused slots in the order the walk met them, followed by the two numbers after the last
  // slot the file holds: "LDL" gives 2, then 4 and 5.
  std::vector<uint32_t> free_list;
  std::vector<uint32_t> next_free;  // Get_Next_Free with each number saved at once
  size_t reports;
};

// Lays the slots out in ascending order, which matters for B: its block runs over into the next
// slot, and the record written there afterwards puts its own header over the spilled bytes. Slot i
// of the string is record i + 1, as record numbers start at 1.
Bytes BuildWalkFile(const WalkCase& c) {
  FileBuilder fb({PERS_COUNTRY_CODE, c.header_max, 0, c.header_max, kSlot, c.header_max});
  for (uint32_t i = 0; c.slots[i]; i++) {
    uint32_t n = i + 1;
    switch (c.slots[i]) {
      case 'L':
        fb.Live(n, 102, Content(kSize, n), Identity(n, 0));
        break;
      case 'D':
        fb.Deleted(n, 102, Content(kSize, n), Identity(n, 0));
        break;
      case 'E':
        fb.Hole(n);
        break;
      case 'B': {
        fb.Live(n, 102, Content(kSize, n), Identity(n, 0));
        // The head, the item's id and length and 400 bytes of content come to 432 bytes, against
        // the 372 a slot has for its data block. The live header written just before stays, so the
        // walk does try to load the record and has something to report.
        Bytes big = Block({{10, Content(400, n)}});
        Put(fb.bytes, static_cast<size_t>(n) * kSlot + 150, big);
        break;
      }
    }
  }
  return fb.bytes;
}

// Runs each layout through a walk, then through numbering with a save after each number, and at
// last reads the result with a second object that knows only what is on disk.
TEST(StowexWalk, LiveRecordsFreeSlotsAndNumbering) {
  const WalkCase cases[] = {
      {"new file", "", 0, {}, {1, 2}, {1, 2, 3, 4}, 0},
      {"live, deleted, live", "LDL", 3, {1, 3}, {2, 4, 5}, {2, 4, 5, 6}, 0},
      {"only deleted", "DD", 2, {}, {1, 2, 3, 4}, {1, 2, 3, 4, 5}, 0},
      {"a slot never written between records", "LEL", 3, {1, 3}, {2, 4, 5}, {2, 4, 5, 6}, 0},
      {"a data block longer than its slot", "LBL", 3, {1, 3}, {2, 4, 5}, {2, 4, 5, 6}, 1},
      // Numbers past what the file's size holds are not looked for; one report.
      {"header counts records the file lost", "LL", 5, {1, 2}, {3, 4}, {3, 4, 5, 6, 7, 8}, 1},
      {"a record beyond a gap of failed saves", "LEEEL", 1, {1, 5}, {2, 3, 4, 6, 7},
       {2, 3, 4, 6, 7, 8}, 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string name = dir.File("f");
    // The "new file" case writes nothing, so there Open has to create the file itself.
    if (c.slots[0] != 0 || c.header_max != 0) WriteAll(name, BuildWalkFile(c));
    ReportCatcher reports;
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    std::vector<Bytes> contents;
    EXPECT_EQ(Walk(f, &contents), c.returned);
    for (size_t i = 0; i < contents.size() && i < c.returned.size(); i++)
      EXPECT_EQ(contents[i], Content(kSize, c.returned[i]));
    EXPECT_EQ(FreeList(f), c.free_list);
    EXPECT_EQ(reports.Count(), c.reports) << reports.All();
    std::vector<uint32_t> handed;
    // Asks for more numbers than the free list has, so the last ones show where numbering goes on
    // once the list is used up: after 2, 4 and 5 comes 6. Each number is saved before the next is
    // asked for, which moves the highest number along.
    for (size_t i = 0; i < c.next_free.size(); i++) {
      uint32_t n = f.Get_Next_Free();
      handed.push_back(n);
      ASSERT_EQ(SaveContent(f, n, 100 + n), 1) << n;
    }
    EXPECT_EQ(handed, c.next_free);
    // Every number handed out now holds its record.
    f.Close();
    CPersFile g(PERS_COUNTRY_CODE, name.c_str(), kSize);
    ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
    std::vector<uint32_t> all = Walk(g);
    // A number that was handed out twice, or a save that damaged a neighbouring slot, would show
    // here as a record that the new walk does not return.
    for (uint32_t n : c.next_free)
      EXPECT_NE(std::find(all.begin(), all.end(), n), all.end()) << n;
  }
}

// The header counts record 1 only, while the file reaches to record 151 with 149 zeroed slots
// between. One call of Load_Next_Record passes at most a hundred unreadable slots; a caller that
// goes on from the number it was left with gets the rest.
TEST(StowexWalk, GivesUpAfterAHundredUnreadableSlotsAndResumes) {
  TempDir dir;
  std::string name = dir.File("f");
  FileBuilder fb({PERS_COUNTRY_CODE, 1, 0, 1, kSlot, 1});
  fb.Live(1, 102, Content(kSize, 1), Identity(1, 0));
  fb.Hole(150);
  fb.Live(151, 102, Content(kSize, 151), Identity(151, 0));
  WriteAll(name, fb.bytes);
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  std::vector<char> buf(kSize);
  uint32_t n = 1;
  ASSERT_EQ(f.Load_Next_Record(&n, buf.data(), nullptr), 1);
  // Load_Next_Record leaves n at the record it returned, so the caller must step past it, or the
  // next call would return the same record again.
  n++;
  // Starting at 2, the call lists slots 2 to 100, which is 99 entries, and stops at 101, the
  // hundredth unreadable slot.
  EXPECT_EQ(f.Load_Next_Record(&n, buf.data(), nullptr), 0);
  EXPECT_EQ(f.m_deleted_array_size, 99);
  EXPECT_EQ(n, 101u);  // the slot that used up the budget, not listed
  // n is not advanced after a call that gave up. Slot 101 is not in the list yet, and stepping
  // over it would lose it as a free slot. From here 101 to 150 add 50 entries to the 99, which
  // makes 149.
  ASSERT_EQ(f.Load_Next_Record(&n, buf.data(), nullptr), 1);
  EXPECT_EQ(n, 151u);
  EXPECT_EQ(f.m_deleted_array_size, 149);
}

// A walk that gave up leaves slots it never saw; the header may not count
// the live records among them. Numbering goes past every slot the file
// holds, and the records there survive the saves.
TEST(StowexWalk, NumberingNeverEntersTheSlotsAWalkDidNotReach) {
  const struct {
    const char* name;
    // With 120 here, numbering from the header alone would go on at 121, a slot inside the file
    // that the walk never looked at. The expected number is 152 whatever the header says.
    uint32_t header_max;
    std::vector<uint32_t> live;  // besides 1; every other slot up to 150 never written
  } cases[] = {
      {"header counts record 1 only", 1, {151}},
      {"header's highest number among the unseen slots", 120, {151}},
      {"live records among the unseen slots", 1, {130, 151}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string name = dir.File("f");
    FileBuilder fb({PERS_COUNTRY_CODE, 1, 0, c.header_max, kSlot, 1});
    fb.Live(1, 102, Content(kSize, 1), Identity(1, 0));
    fb.Hole(150);
    // The zeroed slots are laid first and the live records then put in their places, so 130 can
    // sit in the middle of the gap.
    for (uint32_t n : c.live) fb.Live(n, 102, Content(kSize, n), Identity(n, 0));
    WriteAll(name, fb.bytes);
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    EXPECT_EQ(Walk(f), std::vector<uint32_t>{1});
    // The 99 slots the walk listed, then the first slot past the file.
    std::vector<uint32_t> want, handed;
    for (uint32_t n = 2; n <= 100; n++) want.push_back(n);
    // Record 151 is the last slot the file holds. Handing out 101 after the list would be the
    // first step towards overwriting 130 or 151, which no list entry warns about.
    want.push_back(152);
    for (size_t i = 0; i < want.size(); i++) {
      uint32_t n = f.Get_Next_Free();
      handed.push_back(n);
      ASSERT_EQ(SaveContent(f, n, 1000 + n), 1) << n;
    }
    EXPECT_EQ(handed, want);
    f.Close();
    CPersFile g(PERS_COUNTRY_CODE, name.c_str(), kSize);
    ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
    std::vector<char> buf(kSize);
    // Loaded by number and not by a walk, since a walk from 1 need not reach them. The content
    // check shows that none of the hundred saves landed on these records.
    for (uint32_t n : c.live) {
      ASSERT_EQ(g.Load_Record(n, buf.data(), nullptr), 1) << n;
      EXPECT_EQ(g.m_record_header.deleted, 0) << n;
      EXPECT_EQ(Bytes(buf.begin(), buf.end()), Content(kSize, n)) << n;
    }
  }
}

// A walk over a file many read-ahead windows long, with saves and deletes
// ahead of it: every load sees what the file holds at that moment.
TEST(StowexWalk, LoadsSeeTheWritesMadeDuringTheWalk) {
  // 300 slots of 522 bytes. The slot length does not divide a window evenly, so some records lie
  // partly in one window and partly in the next.
  const uint32_t kRecords = 300;  // 156 KB: slots straddle window ends
  TempDir dir;
  FileBuilder fb({PERS_COUNTRY_CODE, kRecords, 0, kRecords, kSlot, kRecords});
  for (uint32_t n = 1; n <= kRecords; n++) fb.Live(n, 102, Content(kSize, n), Identity(n, 0));
  std::string name = PutFile(dir, fb.bytes);
  ReportCatcher reports;
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  std::vector<char> buf(kSize);
  std::vector<uint32_t> got;
  uint32_t n = 1;
  while (f.Load_Next_Record(&n, buf.data(), nullptr)) {
    uint32_t seed = n;
    // Records 200 and 260 are replaced while the walk stands at 10. From then on they must show
    // the seeds 1200 and 1260; the content from before the saves would mean that the walk used
    // bytes read ahead of the write.
    if (n == 200 || n == 260) seed = 1000 + n;
    ASSERT_EQ(Bytes(buf.begin(), buf.end()), Content(kSize, seed)) << n;
    got.push_back(n);
    if (n == 10) {
      // Ahead of the walk, in the window it reads from.
      ASSERT_EQ(SaveContent(f, 200, 1200), 1);
      ASSERT_EQ(f.Delete_Record(201), 1);
      // Loading 260 before it is saved brings its old content into whatever the object keeps of
      // the file. The load after the save must not be answered from that.
      ASSERT_EQ(f.Load_Record(260, buf.data(), nullptr), 1);
      ASSERT_EQ(SaveContent(f, 260, 1260), 1);
      ASSERT_EQ(f.Load_Record(260, buf.data(), nullptr), 1);
      ASSERT_EQ(Bytes(buf.begin(), buf.end()), Content(kSize, 1260));
    }
    n++;
  }
  // 299 of the 300: only the deleted record 201 is left out.
  EXPECT_EQ(got.size(), kRecords - 1);
  EXPECT_EQ(std::find(got.begin(), got.end(), 201u), got.end());
  EXPECT_EQ(reports.Count(), 0u) << reports.All();
}

// ---- a highest number the file cannot hold -------------------------------------------

struct ClaimCase {
  const char* name;
  // Goes into the header's highest number only; the other counts hold the true number of records.
  // In 32 bits 0xFFFFFFFF + 1 is 0, a number no record can have, so a next number taken from this
  // claim would be useless as well as far outside the file.
  uint32_t claimed;
  uint32_t records;  // live records 1..records
};

const ClaimCase kClaims[] = {
    {"112-byte file claiming 0xFFFFFFF0", 0xFFFFFFF0u, 0},
    {"112-byte file claiming 0xFFFFFFFF", 0xFFFFFFFFu, 0},
    {"two records, claiming a thousand", 1000, 2},
};

// Builds a file that is sound but for the claimed highest number. With no records it is the
// 112-byte file header alone.
Bytes ClaimFile(const ClaimCase& c) {
  FileBuilder fb({PERS_COUNTRY_CODE, c.records, 0, c.claimed, kSlot, c.records});
  for (uint32_t n = 1; n <= c.records; n++) fb.Live(n, 102, Content(kSize, n), Identity(n, 0));
  return fb.bytes;
}

// The file's length decides and not the claim, with and without a walk before the numbering.
// Correcting the number in memory must not touch the file: the header on disk keeps the claim
// until a save has a reason to write it.
TEST(StowexClaim, WalkAndNumberingStayWithinTheFile) {
  for (const ClaimCase& c : kClaims) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes original = ClaimFile(c);
    if (c.records == 0) {
      ASSERT_EQ(original.size(), 112u);
    }
    std::string name = PutFile(dir, original);
    std::vector<uint32_t> live;
    for (uint32_t n = 1; n <= c.records; n++) live.push_back(n);
    {
      // Numbering without a walk: the next number follows the file's records.
      ReportCatcher reports;
      CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
      ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
      // No walk has filled a free list here, so the number has to come from the file's length: 1
      // for the bare header, 3 for the file with two records.
      EXPECT_EQ(f.Get_Next_Free(), c.records + 1);
      EXPECT_EQ(reports.Count(), 1u) << reports.All();
      EXPECT_TRUE(reports.Has("past the end of the file", STOWEX_LEVEL_IO)) << reports.All();
    }
    EXPECT_EQ(ReadAll(name), original);

    ReportCatcher reports;
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    EXPECT_EQ(Walk(f), live);
    EXPECT_EQ(FreeList(f), (std::vector<uint32_t>{c.records + 1, c.records + 2}));
    EXPECT_EQ(reports.Count(), 1u) << reports.All();
    // The walk wrote nothing; the first save past the records writes the
    // header, with the number the file really holds.
    EXPECT_EQ(ReadAll(name), original);
    uint32_t n = f.Get_Next_Free();
    EXPECT_EQ(n, c.records + 1);
    ASSERT_EQ(SaveContent(f, n, 40), 1);
    f.Close();
    Bytes file = ReadAll(name);
    // The file ends with the data block of the new record. For the bare header n is 1, and the
    // size is 522 + 150 + 342 = 1014 bytes.
    EXPECT_EQ(file.size(), static_cast<size_t>(n) * kSlot + 150 + 342);
    // The header block has a 24-byte head, then number items of 12 bytes each: id, length and
    // value. The fourth item's value is therefore at 24 + 36 + 8 = 68.
    EXPECT_EQ(Le32(file, 24 + 3 * 12 + 8), n);  // max_number_of_records
    CPersFile g(PERS_COUNTRY_CODE, name.c_str(), kSize);
    ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
    live.push_back(n);
    EXPECT_EQ(Walk(g), live);
    // The count still covers the first object's report. The second adds none, because the save has
    // replaced the claim with the true number.
    EXPECT_EQ(reports.Count(), 1u) << reports.All();
  }
}

// The export runs in a child with an alarm, so that a walk over billions of
// numbers fails the test instead of holding it for hours.
TEST(StowexClaim, ExportEndsWithOneReport) {
  for (const ClaimCase& c : kClaims) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes original = ClaimFile(c);
    std::string name = PutFile(dir, original);
    std::string out = dir.File("out");
    pid_t pid = ForkAtBaseline();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The alarm's signal ends the child, which the parent then sees through WIFEXITED as a death
      // by signal.
      alarm(20);
      if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(100);
      ReportCatcher reports;
      int r = STOWEX_Export(name.c_str(), out.c_str());
      // The exit status collects the failures as bits, so several can show at once: 6 means a
      // wrong number of reports and a wrong output size. The output holds the contents alone, 2 *
      // 272 = 544 bytes for the file with two records.
      int code = (r == 1 ? 0 : 1) | (reports.Count() == 1 ? 0 : 2) |
                 (ReadAll(out).size() == c.records * size_t{kSize} ? 0 : 4);
      // _exit leaves without running destructors or exit handlers. The child has copies of the
      // parent's objects, the TempDir among them, and must not clean up on the parent's behalf.
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "export killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: failed, 2: not one report, 4: wrong output";
    EXPECT_EQ(ReadAll(name), original);
  }
}

// ---- numbering after failed saves ----------------------------------------------------

TEST(StowexNumbering, ANumberIsNotHandedOutTwiceAfterAFailedSave) {
  TempDir dir;
  std::string name = dir.File("f");
  // Slots of 400 bytes: a 300-byte record does not fit, a 100-byte one does.
  WriteAll(name, FileBuilder({PERS_COUNTRY_CODE, 0, 0, 0, 400}).bytes);
  ReportCatcher reports;
  // A 400-byte slot leaves 250 bytes for the data block. 300 bytes of content need 370 and do not
  // fit; the 100 bytes of the second half need 170 and do.
  CPersFile big(PERS_COUNTRY_CODE, name.c_str(), 300);
  ASSERT_EQ(big.Open(DO_NOT_RENAME), 1);
  Walk(big);
  std::vector<uint32_t> handed;
  for (int i = 0; i < 6; i++) {
    uint32_t n = big.Get_Next_Free();
    handed.push_back(n);
    // Every save answers 2, also for 4, 5 and 6, which lie above highest + 3 while nothing is
    // stored. Having been handed out is what makes those numbers acceptable; otherwise the answer
    // would be 0.
    EXPECT_EQ(SaveContent(big, n, n), 2);
  }
  EXPECT_EQ(handed, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  big.Close();

  // The handed-out numbers stay saveable after the failures, even past the
  // highest number + 3, and the walk finds them past the gap they leave.
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 100);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  Walk(f);
  handed.clear();
  for (int i = 0; i < 3; i++) handed.push_back(f.Get_Next_Free());
  EXPECT_EQ(handed, (std::vector<uint32_t>{1, 2, 3}));
  // Say 1 and 2 fail (their holders keep them); 3 onwards are saved.
  uint32_t four = f.Get_Next_Free();
  uint32_t five = f.Get_Next_Free();
  EXPECT_EQ(four, 4u);
  EXPECT_EQ(five, 5u);
  // Saved before 3, and with the highest number still at 0. 5 is beyond 0 + 3 and is accepted only
  // because it was handed out.
  ASSERT_EQ(SaveContent(f, 5, 5), 1);
  ASSERT_EQ(SaveContent(f, 3, 3), 1);
  EXPECT_EQ(f.Get_Next_Free(), 6u);
  // The highest number is now 5, so a number that was not handed out may go up to 8. 9 is the
  // first one refused.
  EXPECT_EQ(f.Save_Record(9, reinterpret_cast<const char*>(Content(100, 1).data()), nullptr), 0);
  f.Close();
  CPersFile g(PERS_COUNTRY_CODE, name.c_str(), 100);
  ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
  EXPECT_EQ(Walk(g), (std::vector<uint32_t>{3, 5}));
}

// A number may be saved or loaded up to three above the highest, but deleted only up to the
// highest itself; 0 is refused everywhere.
TEST(StowexNumbering, SaveLoadAndDeleteRanges) {
  TempDir dir;
  std::string name = dir.File("f");
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
  std::vector<char> buf(kSize);
  // Closed: everything refused.
  EXPECT_EQ(SaveContent(f, 1, 1), 0);
  EXPECT_EQ(f.Load_Record(1, buf.data(), nullptr), 0);
  EXPECT_EQ(f.Delete_Record(1), 0);
  EXPECT_EQ(f.Close(), 0);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  ASSERT_EQ(SaveContent(f, 1, 1), 1);
  struct Case {
    const char* what;
    std::function<int()> op;
    int want;
  } cases[] = {
      {"save 0", [&] { return SaveContent(f, 0, 1); }, 0},
      {"save highest + 4", [&] { return SaveContent(f, 5, 1); }, 0},
      {"load 0", [&] { return f.Load_Record(0, buf.data(), nullptr); }, 0},
      {"load highest + 4", [&] { return f.Load_Record(5, buf.data(), nullptr); }, 0},
      {"delete highest + 1", [&] { return f.Delete_Record(2); }, 0},
      {"delete 0", [&] { return f.Delete_Record(0); }, 0},
      {"save highest + 3", [&] { return SaveContent(f, 4, 4); }, 1},
      {"highest moved to 4", [&] { return static_cast<int>(f.Highest()); }, 4},
      {"delete highest", [&] { return f.Delete_Record(4); }, 1},
  };
  for (auto& c : cases) EXPECT_EQ(c.op(), c.want) << c.what;
  EXPECT_EQ(f.Close(), 1);
}

// ---- open ------------------------------------------------------------------------------

TEST(StowexOpen, FileCodeChecks) {
  struct Case {
    const char* name;
    uint32_t stored;
    uint32_t expected;
    int want_open;
    // A printf format that takes the file name. The name is known only at run time, so the
    // expected text is put together inside the loop.
    const char* report;  // level 1, or null
    int want_crc_class;
  } cases[] = {
      {"other code", 130, 128, 0, "File %s has different file_code 130, it should be 128\n", 0},
      {"any code accepted", 130, 0, 1, nullptr, 1},
      {"undefined code", 555, 0, 0, "File \"%s\" has an undefined file_code 555\n", 0},
      {"test code, no item 21", 999, 999, 1, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string name = dir.File("f");
    FileBuilder fb({c.stored, 1, 0, 1, kSlot, 1});
    fb.Live(1, 102, Content(kSize, 1), c.stored == 999 ? Bytes() : Identity(1, 1));
    WriteAll(name, fb.bytes);
    Bytes before = ReadAll(name);
    ReportCatcher reports;
    CPersFile f(c.expected, name.c_str(), kSize);
    EXPECT_EQ(f.Open(DO_NOT_RENAME), c.want_open);
    if (c.report != nullptr) {
      char text[300];
      std::snprintf(text, sizeof text, c.report, name.c_str());
      EXPECT_TRUE(reports.Has(text, STOWEX_LEVEL_OPEN)) << reports.All();
      EXPECT_EQ(f.m_working, 0);
    } else {
      EXPECT_EQ(reports.Count(), 0u) << reports.All();
      ASSERT_NE(f.m_record_p, nullptr);
      EXPECT_EQ(dynamic_cast<CRecord_Crc32_Data*>(f.m_record_p) != nullptr, c.want_crc_class == 1);
      // A save through an any-code opener keeps the file's own code.
      EXPECT_EQ(SaveContent(f, 2, 2), 1);
      f.Close();
      // Byte 32 is the value of the header's first number item: 24 bytes of block head, then 4 of
      // id and 4 of length. It has to hold 130 and not the 0 the object was constructed with.
      EXPECT_EQ(Le32(ReadAll(name), 32), c.stored);
      // The comparison below is for refused files. An accepted one has taken another record by now
      // and is no longer equal to its first bytes.
      continue;
    }
    EXPECT_EQ(ReadAll(name), before);
  }
}

TEST(StowexOpen, NameIsCutAtAHundredCharacters) {
  std::string longname(120, 'n');
  CPersFile f(PERS_COUNTRY_CODE, longname.c_str(), kSize);
  EXPECT_EQ(std::string(f.m_file_name), longname.substr(0, 100));
}

// Opening with rename sets the present file aside at once, where a forced rewrite does so only at
// its end. An .old file from before is replaced, and the new file starts as a header without
// records, its slot length taken from the record size.
TEST(StowexOpen, OpenWithRenameKeepsThePresentFileAsOld) {
  TempDir dir;
  std::string name = dir.File("f");
  FileBuilder fb({PERS_COUNTRY_CODE, 1, 0, 1, kSlot, 1});
  fb.Live(1, 102, Content(kSize, 1), Identity(1, 1));
  WriteAll(name, fb.bytes);
  WriteAll(name + ".old", Bytes(10, 0xAB));
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
  ASSERT_EQ(f.Open(OPEN_RENAME_FILE), 1);
  EXPECT_EQ(ReadAll(name + ".old"), fb.bytes);
  EXPECT_EQ(ReadAll(name), FileHeaderBlock({PERS_COUNTRY_CODE, 0, 0, 0, kSlot, 0}));
  EXPECT_FALSE(Exists(name + ".new"));
  EXPECT_EQ(Walk(f), std::vector<uint32_t>{});
  EXPECT_EQ(SaveContent(f, f.Get_Next_Free(), 1), 1);
}

// Every class opens a file of the longest slot the format makes, holding the
// longest record the class's block takes, and saves another such record.
TEST(StowexOpen, EveryClassTakesItsLongestRecordInTheLongestSlot) {
  const struct {
    uint32_t code;
    bool item21;
    // Has to be the version the class itself writes. A record of an older version is saved again
    // by the walk, and the byte comparison after the walk would fail.
    int32_t version;
  } classes[] = {
      {80, false, 102},  {81, false, 102},  {82, false, 102},  {83, false, 102},  {84, false, 105},
      {85, false, 102},  {101, true, 102},  {102, true, 102},  {103, false, 102}, {104, false, 102},
      {105, false, 102}, {106, false, 102}, {107, false, 102}, {108, true, 102},  {110, true, 104},
      {111, true, 102},  {112, true, 103},  {113, false, 102}, {114, true, 108},  {115, false, 100},
      {116, false, 100}, {117, true, 102},  {118, true, 106},  {127, true, 102},  {128, true, 102},
      {129, true, 107},  {130, true, 102},  {131, true, 102},  {133, true, 102},  {134, true, 102},
      {135, true, 102},  {136, true, 102},  {137, true, 102},  {138, true, 102},  {139, true, 102},
      {140, true, 102},  {141, true, 102},  {999, false, 102},
  };
  // The longest record without item 21 has 3270 bytes, and 3270 + 250 = 3520. One byte more is
  // refused at open, as the 3521 case among the damaged files shows.
  const uint32_t kLongestSlot = 3520;
  for (const auto& c : classes) {
    SCOPED_TRACE(c.code);
    // Version, content head and the remaining items take 30 of the 3300 item bytes, which leaves
    // 3270 for the content. Item 21 takes another 16: 8 for its id and length and 8 for the
    // identity.
    uint32_t size = c.item21 ? 3254 : 3270;  // 3300 item bytes
    TempDir dir;
    std::string name = dir.File("f");
    FileBuilder fb({c.code, 1, 0, 1, kLongestSlot, 1});
    fb.Live(1, c.version, Content(size, 1), c.item21 ? Identity(1, 2) : Bytes());
    WriteAll(name, fb.bytes);
    ReportCatcher reports;
    {
      CPersFile f(c.code, name.c_str(), size);
      ASSERT_EQ(f.Open(DO_NOT_RENAME), 1) << reports.All();
      std::vector<Bytes> contents;
      EXPECT_EQ(Walk(f, &contents), std::vector<uint32_t>{1});
      ASSERT_EQ(contents.size(), 1u);
      EXPECT_EQ(contents[0], Content(size, 1));
      // Opening and walking a file in its present form must write nothing.
      EXPECT_EQ(ReadAll(name), fb.bytes);
      EXPECT_EQ(SaveContent(f, f.Get_Next_Free(), 2), 1);
    }
    CPersFile g(c.code, name.c_str(), size);
    ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
    std::vector<Bytes> contents;
    EXPECT_EQ(Walk(g, &contents), (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[1], Content(size, 2));
    EXPECT_EQ(reports.Count(), 0u) << reports.All();
  }
}

// A new file is made for any record a block takes, and for none longer: its
// slot would be refused at the next open.
TEST(StowexOpen, NewFileOnlyForARecordABlockTakes) {
  const struct {
    uint32_t code;
    uint32_t size;
    int want_open;
  } cases[] = {
      {PERS_CRCONF_CODE, 3270, 1},
      {PERS_CRCONF_CODE, 3271, 0},
      {PERS_COUNTRY_CODE, 3254, 1},
      {PERS_COUNTRY_CODE, 0xFFFFFFFFu, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    std::string name = dir.File("f");
    ReportCatcher reports;
    {
      CPersFile f(c.code, name.c_str(), c.size);
      ASSERT_EQ(f.Open(DO_NOT_RENAME), c.want_open);
      if (!c.want_open) {
        EXPECT_TRUE(reports.Has("cannot be made for records of " + std::to_string(c.size),
                                STOWEX_LEVEL_OPEN))
            << reports.All();
        EXPECT_EQ(ReadAll(name).size(), 0u);
        continue;
      }
      EXPECT_EQ(SaveContent(f, f.Get_Next_Free(), 1), 1);
    }
    CPersFile g(c.code, name.c_str(), c.size);
    ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
    EXPECT_EQ(Walk(g), std::vector<uint32_t>{1});
  }
}

// ---- the forced rewrite ----------------------------------------------------------------

// A file whose record 1 is of an older version in slots too small for the
// present record size: the walk's re-save does not fit.
Bytes OutgrownFile() {
  FileBuilder fb({PERS_COUNTRY_CODE, 3, 0, 3, 400, 3});
  fb.Live(1, 101, Content(150, 1), U32(11))
      .Live(2, 102, Content(150, 2), Identity(2, 0))
      .Live(3, 102, Content(150, 3), Identity(3, 0));
  return fb.bytes;
}

// Follows a rewrite in the order a caller must keep: walk, Check_Forced_Save, a save of every
// record, End_Forced_Save. The saves go to the .new file until the end, when the old file becomes
// .old and the new one takes its name.
TEST(StowexRewrite, NewFileTakesTheNameOnlyWhenComplete) {
  TempDir dir;
  std::string name = dir.File("f");
  Bytes old = OutgrownFile();
  WriteAll(name, old);
  ReportCatcher reports;
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 200);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  std::vector<Bytes> contents;
  EXPECT_EQ(Walk(f, &contents), (std::vector<uint32_t>{1, 2, 3}));
  // Set by the walk when its re-save does not fit. The walk still returns all three records, and
  // the caller needs them, since it has to save each one again into the new file.
  EXPECT_EQ(f.m_save_file_again, 1);
  // Between the walk that sets the flag and the start of the rewrite a save is refused with 0. It
  // makes no report, as nothing is lost yet.
  EXPECT_EQ(SaveContent(f, 1, 1), 0);
  EXPECT_EQ(reports.Count(), 0u) << reports.All();

  ASSERT_EQ(f.Check_Forced_Save(), 1);
  // 1 is given only to the call that starts the rewrite. A second call must not start over and
  // drop what has been saved.
  EXPECT_EQ(f.Check_Forced_Save(), 0);
  // Until the rewrite ends the file's name holds the old file, whole.
  EXPECT_EQ(ReadAll(name), old);
  ASSERT_TRUE(Exists(name + ".new"));
  for (uint32_t n = 1; n <= 3; n++) {
    ASSERT_EQ(SaveContent(f, n, 10 + n), 1);
    EXPECT_EQ(ReadAll(name), old);
  }
  ASSERT_EQ(f.End_Forced_Save(), 1);
  EXPECT_EQ(f.End_Forced_Save(), 0);
  EXPECT_EQ(ReadAll(name + ".old"), old);
  EXPECT_FALSE(Exists(name + ".new"));
  // Saves go on in the renamed file.
  ASSERT_EQ(SaveContent(f, f.Get_Next_Free(), 14), 1);
  f.Close();

  CPersFile g(PERS_COUNTRY_CODE, name.c_str(), 200);
  ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
  // The new slots follow the present record size: 200 + 250.
  EXPECT_EQ(g.m_header.record_data_length, 450u);
  contents.clear();
  EXPECT_EQ(Walk(g, &contents), (std::vector<uint32_t>{1, 2, 3, 4}));
  // Records 1 to 3 were saved with the seeds 11 to 13 and record 4 with 14, so record i + 1 has
  // the seed 11 + i.
  for (uint32_t i = 0; i < contents.size(); i++) EXPECT_EQ(contents[i], Content(200, 11 + i));
  EXPECT_EQ(g.m_save_file_again, 0);
}

// The file object's destructor has to end the rewrite, or the saved records would stay behind in a
// .new file that no later open reads.
TEST(StowexRewrite, CloseFinishesARewriteLeftOpen) {
  TempDir dir;
  std::string name = dir.File("f");
  WriteAll(name, OutgrownFile());
  {
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 200);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    Walk(f);
    ASSERT_EQ(f.Check_Forced_Save(), 1);
    ASSERT_EQ(SaveContent(f, 1, 21), 1);
  }  // destroyed without End_Forced_Save
  EXPECT_FALSE(Exists(name + ".new"));
  EXPECT_EQ(ReadAll(name + ".old"), OutgrownFile());
  CPersFile g(PERS_COUNTRY_CODE, name.c_str(), 200);
  ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
  std::vector<Bytes> contents;
  // Only record 1 was saved before the end, so only record 1 is in the new file. Nothing is
  // carried over by itself: 2 and 3 are left in .old alone.
  EXPECT_EQ(Walk(g, &contents), std::vector<uint32_t>{1});
  EXPECT_EQ(contents[0], Content(200, 21));
}

// A rename that fails must cost no data and must not close the object. The rewrite stays open on
// the .new file, takes further saves and can be ended by a later call.
TEST(StowexRewrite, FailedRenameKeepsWorkingAndReports) {
  TempDir dir;
  std::string name = dir.File("f");
  WriteAll(name, OutgrownFile());
  ReportCatcher reports;
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 200);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  Walk(f);
  ASSERT_EQ(f.Check_Forced_Save(), 1);
  ASSERT_EQ(SaveContent(f, 1, 31), 1);
  // Something else took the name: a folder with an entry cannot be replaced.
  ASSERT_EQ(::remove(name.c_str()), 0);
  ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
  WriteAll(name + "/x", Bytes{1});
  EXPECT_EQ(f.End_Forced_Save(), 0);
  EXPECT_TRUE(reports.Has("could not be renamed", STOWEX_LEVEL_IO)) << reports.All();
  // Still working, on the new file.
  EXPECT_EQ(f.m_working, 1);
  ASSERT_EQ(SaveContent(f, 2, 32), 1);
  std::vector<char> buf(200);
  ASSERT_EQ(f.Load_Record(1, buf.data(), nullptr), 1);
  EXPECT_EQ(Bytes(buf.begin(), buf.end()), Content(200, 31));
  // Once the name is free again the rewrite ends.
  ASSERT_EQ(::remove((name + "/x").c_str()), 0);
  ASSERT_EQ(::rmdir(name.c_str()), 0);
  EXPECT_EQ(f.End_Forced_Save(), 1);
  f.Close();
  CPersFile g(PERS_COUNTRY_CODE, name.c_str(), 200);
  ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
  // Record 2 was saved between the failed end and the successful one, and has to be there too.
  EXPECT_EQ(Walk(g), (std::vector<uint32_t>{1, 2}));
}

// ---- damaged files --------------------------------------------------------------------

struct DamageCase {
  const char* name;
  // Changes the bytes of a good file before it is written to disk, so each case differs from
  // GoodFile in one respect.
  std::function<void(Bytes&)> damage;
  int want_open;
  std::vector<uint32_t> live;  // records the walk returns
  // Expected at open level when the file is refused, at I/O level when a walk comes upon the
  // damage.
  const char* report;          // a piece of the report
};

// Three live records of 272 bytes.
Bytes GoodFile() {
  FileBuilder fb({PERS_COUNTRY_CODE, 3, 0, 3, kSlot, 3});
  for (uint32_t n = 1; n <= 3; n++) fb.Live(n, 102, Content(kSize, n), Identity(n, 0));
  return fb.bytes;
}

// Damage to the file header stops the open and leaves the file alone. Damage to one record costs
// that record only: the walk reports it, goes on with the next, and its slot can be used again.
TEST(StowexDamage, EveryDamagedSlotIsRefusedAndReported) {
  // 2 * 522 + 150 = 1194. The block begins with its length, which counts the 318 item bytes
  // without the 24-byte head. The cases that write to data2 thus change what the block claims to
  // hold.
  const size_t data2 = 2 * kSlot + 150;  // record 2's data block
  // Block head, version item (12), identity item (16), then the content item's id (4). The content
  // starts 36 bytes into the items, so 318 - 36 = 282 bytes are left for it and what follows: a
  // claim of 290 runs out of the block.
  const size_t item10_len = 24 + 12 + 16 + 4;  // the content item's length field
  // The lengths are chosen to trip one check each. A record header of 140 makes 164 bytes with its
  // head, above the 150 of its area. A data block of 360 makes 384, above 372, yet is below the
  // 3300 limit. 200 fits the slot but ends inside the content, and 28 + 4 + 2 ends two bytes into
  // the content item's length field. Cutting the file in record 2 takes record 3 away as well, so
  // only 1 is left.
  const DamageCase cases[] = {
      {"slot length too small for the blocks", [](Bytes& b) { Put(b, 24 + 4 * 12 + 8, U32(100)); },
       0, {}, "illegal record data length 100"},
      {"slot length one past the longest record's",
       [](Bytes& b) { Put(b, 24 + 4 * 12 + 8, U32(3521)); }, 0, {}, "illegal record data length 3521"},
      {"slot length of four gigabytes",
       [](Bytes& b) { Put(b, 24 + 4 * 12 + 8, U32(0xFFFFFFFFu)); }, 0, {},
       "illegal record data length 4294967295"},
      {"slot length lost from a file with records",
       [](Bytes& b) { Put(b, 24 + 4 * 12 + 8, U32(0)); }, 0, {}, "illegal record data length 0"},
      {"header block head garbled", [](Bytes& b) { Put(b, 0, U32(0xFFFFFF)); }, 0, {},
       "unreadable header"},
      {"file cut inside the header", [](Bytes& b) { b.resize(60); }, 0, {}, "unreadable header"},
      {"record header longer than its area",
       [&](Bytes& b) { Put(b, 2 * kSlot, U32(140)); }, 1, {1, 3}, "block longer than its slot"},
      {"data block longer than its slot",
       [&](Bytes& b) { Put(b, data2, U32(360)); }, 1, {1, 3}, "block longer than its slot"},
      {"data block above 3300 bytes", [&](Bytes& b) { Put(b, data2, U32(5000)); }, 1, {1, 3},
       "above 3300"},
      {"content item runs past its block",
       [&](Bytes& b) { Put(b, data2, U32(200)); }, 1, {1, 3}, "malformed item"},
      {"content item's length field cut off",
       [&](Bytes& b) { Put(b, data2, U32(28 + 4 + 2)); }, 1, {1, 3}, "malformed item"},
      {"content item claims more than the block holds",
       [&](Bytes& b) { Put(b, data2 + item10_len, U32(290)); }, 1, {1, 3}, "malformed item"},
      {"content longer than the caller's buffer",
       [&](Bytes& b) { Put(b, data2, Block({{1, U32(102)}, {21, Identity(2, 0)}, {10, Content(300, 2)}})); },
       1, {1, 3}, "longer than the buffer"},
      {"record_length longer than the caller's buffer",
       [&](Bytes& b) { Put(b, 2 * kSlot, RecordHeaderBlock(0, 100000)); }, 1, {1, 3},
       "longer than the buffer"},
      {"file cut inside record 2's data block", [&](Bytes& b) { b.resize(data2 + 100); }, 1, {1},
       "truncated block"},
      {"record 2's data block missing behind a live header",
       [&](Bytes& b) { std::fill(b.begin() + static_cast<long>(data2), b.begin() + static_cast<long>(data2) + 342, 0); },
       1, {1, 3}, "empty block"},
      {"header counts records past the end of the file", [&](Bytes& b) { Put(b, 24 + 3 * 12 + 8, U32(6)); },
       1, {1, 2, 3}, "past the end of the file"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string name = dir.File("f");
    Bytes file = GoodFile();
    c.damage(file);
    WriteAll(name, file);
    ReportCatcher reports;
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), c.want_open);
    if (!c.want_open) {
      EXPECT_TRUE(reports.Has(c.report, STOWEX_LEVEL_OPEN)) << reports.All();
      EXPECT_EQ(ReadAll(name), file);
      continue;
    }
    // Opening reads the file header only as far as these cases go: damage in a record, or a
    // highest number that is too large, is not reported until the walk.
    EXPECT_EQ(reports.Count(), 0u) << reports.All();
    // The caller's buffer has guard bytes behind the record size: a load
    // never writes past what it was given.
    std::vector<char> buf(kSize + 64, 0x6B);
    std::vector<uint32_t> got;
    std::vector<Bytes> contents;
    uint32_t n = 1;
    // The last argument is the size of the buffer as the load may use it. It is given as kSize
    // although the buffer is 64 bytes longer, so that an overrun lands in the guard bytes and is
    // seen.
    while (f.Load_Next_Record(&n, buf.data(), nullptr, kSize)) {
      got.push_back(n);
      contents.emplace_back(buf.begin(), buf.begin() + kSize);
      n++;
    }
    EXPECT_EQ(got, c.live);
    EXPECT_TRUE(reports.Has(c.report, STOWEX_LEVEL_IO)) << reports.All();
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(contents[i], Content(kSize, got[i]));
    for (size_t i = kSize; i < buf.size(); i++) ASSERT_EQ(buf[i], 0x6B) << i;
    // The damaged slot joins the free list and is reused whole.
    uint32_t reuse = f.Get_Next_Free();
    // The list still begins with the number after it was handed out. For most cases that is slot
    // 2; where only the header's count is wrong it is 4, the first number after the records.
    EXPECT_EQ(reuse, FreeList(f).front());
    ASSERT_EQ(SaveContent(f, reuse, 77), 1);
    std::vector<char> back(kSize);
    ASSERT_EQ(f.Load_Record(reuse, back.data(), nullptr), 1);
    EXPECT_EQ(Bytes(back.begin(), back.end()), Content(kSize, 77));
  }
}

// ---- failed writes ---------------------------------------------------------------------

// Limits the size of files this process may write (as a full disk would),
// for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process when a write goes beyond the limit. Ignored, it lets the
    // write come back short or failed, which is what the code under test has to deal with.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit r = old_;
    // Only the soft limit is lowered. The hard limit keeps its value, so the destructor may raise
    // the soft one again without special rights.
    r.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &r) == 0;
  }
  ~FileSizeLimit() {
    // The limit goes back first and the handler second, so there is no moment with the low limit
    // and the default signal action together. The limit holds for every file the process writes,
    // so the object should live in as small a scope as the test allows.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  struct rlimit old_;
  void (*old_handler_)(int);
  bool ok_;
};

// Three records are stored with room to spare, two saves fail under the limit, then saving goes
// on. The failures must leave the highest number, the records before them and the numbering as a
// reader of the file needs them.
TEST(StowexDiskFull, ShortWritesAreFailuresAndLeaveNoHalfRecord) {
  TempDir dir;
  std::string name = dir.File("f");
  ReportCatcher reports;
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  Walk(f);
  for (int i = 0; i < 3; i++) ASSERT_EQ(SaveContent(f, f.Get_Next_Free(), 1 + i), 1);
  Bytes before = ReadAll(name);
  std::vector<uint32_t> failed;
  {
    // Room for part of record 4's data block only.
    FileSizeLimit limit(4 * kSlot + 150 + 100);
    ASSERT_TRUE(limit.ok());
    uint32_t n = f.Get_Next_Free();
    EXPECT_EQ(SaveContent(f, n, 50), 0);
    failed.push_back(n);
    n = f.Get_Next_Free();
    EXPECT_EQ(SaveContent(f, n, 51), 0);
    failed.push_back(n);
  }
  EXPECT_TRUE(reports.Has("Couldn't write to file", STOWEX_LEVEL_IO)) << reports.All();
  EXPECT_EQ(failed, (std::vector<uint32_t>{4, 5}));
  // A failed save must not raise the highest number, or the header would count records that were
  // never stored.
  EXPECT_EQ(f.Highest(), 3u);
  // With room again the next number is new, and an update in place works.
  uint32_t n = f.Get_Next_Free();
  // 4 and 5 were used up by the failures. 6 leaves both slots as a gap, which the walk below
  // passes over on its way from 3 to 6.
  EXPECT_EQ(n, 6u);
  ASSERT_EQ(SaveContent(f, n, 52), 1);
  ASSERT_EQ(SaveContent(f, 2, 53), 1);
  f.Close();

  reports.Clear();
  CPersFile g(PERS_COUNTRY_CODE, name.c_str(), kSize);
  ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
  std::vector<Bytes> contents;
  EXPECT_EQ(Walk(g, &contents), (std::vector<uint32_t>{1, 2, 3, 6}));
  EXPECT_EQ(contents[1], Content(kSize, 53));
  EXPECT_EQ(contents[3], Content(kSize, 52));
  // The half-written data block of 4 has no live header: not a record, and
  // nothing to report.
  EXPECT_EQ(reports.Count(), 0u) << reports.All();
}

// 50 bytes are too few for the 112-byte header, so creating the file fails halfway. The same
// object must be able to open again afterwards.
TEST(StowexDiskFull, NewFileWhoseHeaderCannotBeWrittenDoesNotOpen) {
  TempDir dir;
  std::string name = dir.File("f");
  ReportCatcher reports;
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
  {
    FileSizeLimit limit(50);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(f.Open(DO_NOT_RENAME), 0);
  }
  EXPECT_TRUE(reports.Has("Couldn't write to file")) << reports.All();
  EXPECT_EQ(f.m_working, 0);
  // Nothing of the broken header stays behind: with room, the file opens new.
  EXPECT_EQ(ReadAll(name).size(), 0u);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  EXPECT_EQ(ReadAll(name), FileHeaderBlock({PERS_COUNTRY_CODE, 0, 0, 0, kSlot, 0}));
}

}  // namespace

namespace {

TEST(StowexHeader, DateReferenceIsKeptInTheHeader) {
  TempDir dir;
  std::string name = dir.File("f");
  {
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), kSize);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    // Leaving the scope closes the file, so the bytes read next are what the header on disk holds.
    f.Set_Date_Reference("20261217");
  }
  Bytes file = ReadAll(name);
  // The date is the value of the header's last item: 24 bytes of block head, six number items of
  // 12 and the item's own 8 bytes of id and length give 104, and the 8 characters end the header
  // at 112.
  EXPECT_EQ(Bytes(file.begin() + 104, file.begin() + 112), Bytes({'2', '0', '2', '6', '1', '2', '1', '7'}));
  CPersFile g(PERS_COUNTRY_CODE, name.c_str(), kSize);
  ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
  // Eight characters without a terminating zero, hence the explicit length when the string is made
  // from it.
  char date[8];
  g.Get_Date_Reference(date);
  EXPECT_EQ(std::string(date, 8), "20261217");
  EXPECT_EQ(g.Set_File_Code(0), static_cast<uint32_t>(PERS_COUNTRY_CODE));
}

// The header claims 5 while the file ends with slot 3. Print_File has to print the live records,
// leave out the deleted one and say that the two numbers differ.
TEST(StowexHeader, PrintFileNamesAHighestNumberTheRecordsDoNotReach) {
  TempDir dir;
  std::string name = dir.File("f");
  FileBuilder fb({PERS_CRCONF_CODE, 5, 0, 5, 300, 5});
  fb.Live(1, 102, Content(50, 1), Bytes()).Deleted(2, 102, Content(50, 2), Bytes()).Live(3, 102, Content(50, 3), Bytes());
  WriteAll(name, fb.bytes);
  ReportCatcher reports;
  CPersFile f(PERS_CRCONF_CODE, name.c_str(), 50);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  testing::internal::CaptureStdout();
  f.Print_File();
  // What Print_File wrote may still be in the stdio buffer and has to be flushed before the
  // capture is read.
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("FILE HEADER\n File code               : 103\n"), 0u) << out;
  EXPECT_NE(out.find("Num. current record     : 1\n"), std::string::npos);
  EXPECT_EQ(out.find("Num. current record     : 2\n"), std::string::npos);
  EXPECT_NE(out.find("Num. current record     : 3\n"), std::string::npos);
  // The 3 is the last slot the file holds, with the deleted record 2 included; only two records
  // are live.
  EXPECT_NE(out.find("The file contains 3 records, this value differs from the header's 5\n"),
            std::string::npos)
      << out;
}

}  // namespace
