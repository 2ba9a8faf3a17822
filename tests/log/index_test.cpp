#include "log/log_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "common/globals.h"
#include "transport/queues.h"
#include "log/log.h"
#include "log_support.h"
#include "test_host.h"

namespace {

using logtest::Exists;
using logtest::Listing;
using logtest::ReadAll;
using logtest::SizeOf;

const char kDate[] = "20240102";

// A received message: its head (80 bytes) and the packet's extra data.
struct Msg {
  explicit Msg(uint32_t number, std::string date = kDate, std::string code = "01",
               uint16_t priority = 10, char persistent = 'N', char no_log = 'N')
      : head(80, ' '), extra(20, '\0') {
    head[4] = persistent;
    head[5] = no_log;
    std::memcpy(&head[8], code.data(), 2);
    put_le32(&head[14], number);
    head[18] = '?';
    std::memcpy(&head[29], date.data(), 8);
    put_le16(&extra[6], priority);
  }
  int IsProcessed() { return LOG_Is_Processed_Record(head.data(), extra.data()); }
  // As the dispatcher does: ask, and register what it delivers.
  int Deliver() {
    int processed = IsProcessed();
    if (processed == 0) LOG_Register_Record(head.data());
    return processed;
  }
  void Finish(int registered = 1) { LOG_Update_Last_Proc_Message(head.data(), registered); }

  std::vector<char> head;
  std::vector<char> extra;
};

std::string Le32(uint32_t v) {
  char b[4];
  put_le32(b, v);
  return std::string(b, 4);
}

// A 28-byte index record.
std::string IndexRecord(uint32_t number, uint32_t processed, const std::string& date) {
  return Le32(number) + Le32(processed) + date + std::string(12, '\0');
}

// The 28 bytes at an offset of a file's contents, or "" past its end.
std::string At(const std::string& file, uint64_t offset) {
  if (offset + 28 > file.size()) return "";
  return file.substr(static_cast<size_t>(offset), 28);
}

class Index : public testing::Test {
 protected:
  void SetUp() override {
    Glb_Log_Mss.Initialize();
    // Entries keep their numbers for the process; give every slot the tests
    // use a code of no test first, so that each test's codes start from zero.
    ASSERT_EQ(Open({"~~00", "~~01", "~~02", "~~03"}), 1);
    LOG_End();
    dir_.Clear();
  }
  void TearDown() override {
    LOG_End();
    glb_dss_counter = 0;
    std::memset(Glb_suscribed_message, 0, sizeof Glb_suscribed_message);
    Glb_Log_Mss.Initialize();
  }
  // Makes the codes the known data servers and opens the log and the index.
  int Open(const std::vector<std::string>& codes) {
    for (size_t i = 0; i < codes.size(); i++) std::memcpy(glb_dss[i], codes[i].data(), 4);
    glb_dss_counter = static_cast<int>(codes.size());
    std::string d = dir_.path();
    EXPECT_EQ(LOG_Init(nullptr, &d[0]), 1);
    return LOG_Msg_Init();
  }
  std::string File(const std::string& name) { return ReadAll(dir_ / name); }

  logtest::ScratchDir dir_;
};

TEST_F(Index, NewIndexFilesAreAHeaderOfZeros) {
  ASSERT_EQ(Open({"XY01"}), 1);
  for (const char* name : {"vorn.0100.log", "vorn.0101.log", "vorn.0102.log"})
    EXPECT_EQ(File(name), std::string(28, '\0')) << name;
}

TEST_F(Index, FinishedMessagesAreWrittenAtTheirSlotsWithTheHeader) {
  ASSERT_EQ(Open({"XY01"}), 1);
  Msg m5(5), m7(7);
  EXPECT_EQ(m5.Deliver(), 0);
  EXPECT_EQ(m7.Deliver(), 0);
  // Delivered and not finished: not delivered again.
  EXPECT_EQ(Msg(7).IsProcessed(), 1);

  m7.Finish();
  std::string f = File("vorn.0101.log");
  ASSERT_EQ(f.size(), 728u);
  EXPECT_EQ(f.substr(0, 28),
            std::string("\x07\0\0\0\x04\0\0\0", 8) + "20240102" + std::string(12, '\0'));
  EXPECT_EQ(At(f, 700), IndexRecord(7, 1, kDate));
  EXPECT_EQ(f.substr(28, 672), std::string(672, '\0'));

  m5.Finish();
  f = File("vorn.0101.log");
  ASSERT_EQ(f.size(), 728u);
  std::string want(728, '\0');
  want.replace(0, 28, std::string("\x05\0\0\0\x05\0\0\0", 8) + "20240102" + std::string(12, '\0'));
  want.replace(500, 28, IndexRecord(5, 1, kDate));
  want.replace(700, 28, IndexRecord(7, 1, kDate));
  EXPECT_EQ(f, want);
  EXPECT_EQ(std::string(Glb_last_sent_date, 8), kDate);
  char date[8];
  unsigned long processed = 0;
  EXPECT_EQ(LOG_Get_Last_Processed_Message(0, LOG_HIGH_PRIO, date, &processed), 5u);
  EXPECT_EQ(processed, 5u);
  EXPECT_EQ(std::string(date, 8), kDate);
  // The other kinds are untouched.
  EXPECT_EQ(File("vorn.0100.log"), std::string(28, '\0'));
  EXPECT_EQ(File("vorn.0102.log"), std::string(28, '\0'));
}

TEST_F(Index, KindByPersistenceFlagAndPriority) {
  ASSERT_EQ(Open({"XY01"}), 1);
  struct Case {
    char persistent;
    uint16_t priority;
    char letter;
    const char* file;
  } cases[] = {
      {'S', 200, 'A', "vorn.0100.log"}, {'S', 0, 'A', "vorn.0100.log"},
      {'N', 79, 'B', "vorn.0101.log"},  {'N', 0, 'B', "vorn.0101.log"},
      {'N', 80, 'C', "vorn.0102.log"},  {'N', 65535, 'C', "vorn.0102.log"},
  };
  uint32_t number = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " " + std::to_string(c.priority));
    Msg m(number, kDate, "01", c.priority, c.persistent);
    EXPECT_EQ(m.Deliver(), 0);
    EXPECT_EQ(m.head[18], c.letter);
    m.Finish();
    for (const char* name : {"vorn.0100.log", "vorn.0101.log", "vorn.0102.log"}) {
      std::string rec = At(File(name), number * 100ull);
      if (std::string(name) == c.file)
        EXPECT_EQ(rec, IndexRecord(number, 1, kDate)) << name;
      else
        EXPECT_NE(rec, IndexRecord(number, 1, kDate)) << name;
    }
    EXPECT_EQ(Msg(number, kDate, "01", c.priority, c.persistent).IsProcessed(), 1);
    number++;
  }
}

TEST_F(Index, MessagesOutsideTheIndexAreLeftAlone) {
  ASSERT_EQ(Open({"XY01"}), 1);
  struct Case {
    const char* what;
    Msg msg;
    int processed;
  } cases[] = {
      // "S": never processed, registered nor marked.
      {"kept out by its head", Msg(5, kDate, "01", 10, 'N', 'S'), 0},
      {"kept out, persistent", Msg(6, kDate, "01", 10, 'S', 'S'), 0},
      // No configured data server ends in "99": taken as processed.
      {"unknown data server", Msg(5, kDate, "99"), 1},
      // Number 0 is never in the index.
      {"number 0", Msg(0), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.msg.Deliver(), c.processed);
    c.msg.Finish();
    EXPECT_EQ(c.msg.IsProcessed(), c.processed);
    for (const char* name : {"vorn.0100.log", "vorn.0101.log", "vorn.0102.log"})
      EXPECT_EQ(File(name), std::string(28, '\0')) << name;
  }
  EXPECT_EQ(cases[0].msg.head[18], '?');
  char date[8];
  unsigned long processed = 77;
  EXPECT_EQ(LOG_Get_Last_Processed_Message(1, 1, date, &processed), 1u);
  EXPECT_EQ(LOG_Get_Last_Processed_Message(0, 3, date, &processed), 1u);
  EXPECT_EQ(processed, 77u);
}

TEST_F(Index, AFinishedNumberIsProcessedOnItsDateAndEarlierOnly) {
  ASSERT_EQ(Open({"XY01"}), 1);
  Msg m(9, "20240102");
  ASSERT_EQ(m.Deliver(), 0);
  m.Finish();
  struct Case {
    uint32_t number;
    const char* date;
    int processed;
  } cases[] = {
      {9, "20240102", 1},
      {9, "20240101", 1},  // an earlier day's message 9
      {9, "20240103", 0},  // the next day's numbering
      {8, "20240102", 0},  // a hole
      {10, "20240102", 0},  // past the file's end
  };
  for (const Case& c : cases)
    EXPECT_EQ(Msg(c.number, c.date).IsProcessed(), c.processed) << c.number << " " << c.date;
}

TEST_F(Index, RejectedMessageIsMarkedWithoutTouchingThePendingOnes) {
  ASSERT_EQ(Open({"XY01"}), 1);
  Msg m3(3), m4(4);
  ASSERT_EQ(m3.Deliver(), 0);
  ASSERT_EQ(m4.IsProcessed(), 0);
  m4.Finish(0);  // rejected by the filter, never registered
  std::string f = File("vorn.0101.log");
  EXPECT_EQ(At(f, 0), IndexRecord(4, 0, std::string(8, '\0')));
  EXPECT_EQ(At(f, 400), IndexRecord(4, 1, kDate));
  EXPECT_EQ(Msg(3).IsProcessed(), 1);  // still pending
  m3.Finish();
  EXPECT_EQ(At(File("vorn.0101.log"), 0), IndexRecord(3, 3, kDate));
}

// A finish whose record cannot be written (a file-size limit, as a full
// disk) changes no byte of the index file: the header is written only after
// the record. It answers the write's error and the file's path, and leaves
// the message pending for a later finish to mark.
TEST_F(Index, AFinishWhoseRecordCannotBeWrittenLeavesTheFileAsItWas) {
  ASSERT_EQ(Open({"XY01"}), 1);
  Msg m3(3), m5(5), far(20000);
  for (Msg* m : {&m3, &m5, &far}) ASSERT_EQ(m->Deliver(), 0);
  m3.Finish();
  const std::string before = File("vorn.0101.log");
  ASSERT_EQ(At(before, 0), IndexRecord(3, 4, kDate));
  char path[512] = "";
  {
    logtest::FileSizeLimit limit(1 << 20);  // below 20000 x 100
    EXPECT_EQ(LOG_Update_Last_Proc_Message(far.head.data(), 1, path, sizeof path), EFBIG);
  }
  EXPECT_EQ(File("vorn.0101.log"), before);
  EXPECT_EQ(std::string(path), dir_ / "vorn.0101.log");
  char date[8];
  unsigned long processed = 0;
  EXPECT_EQ(LOG_Get_Last_Processed_Message(0, LOG_HIGH_PRIO, date, &processed), 3u);
  EXPECT_EQ(processed, 4u);
  EXPECT_EQ(far.IsProcessed(), 1);  // still pending

  EXPECT_EQ(LOG_Update_Last_Proc_Message(far.head.data(), 1), 0);
  const std::string after = File("vorn.0101.log");
  EXPECT_EQ(At(after, 0), IndexRecord(20000, 4, kDate));
  EXPECT_EQ(At(after, 2000000), IndexRecord(20000, 1, kDate));
}

TEST_F(Index, SubscribedCode133MarksEverythingAtEachFinish) {
  Glb_suscribed_message[133] = 1;
  ASSERT_EQ(Open({"XY01"}), 1);
  Msg m5(5), m7(7);
  m5.Deliver();
  m7.Deliver();
  m7.Finish();
  EXPECT_EQ(At(File("vorn.0101.log"), 0), IndexRecord(7, 7, kDate));
}

TEST_F(Index, TheFirstOfTwoServersSharingTheLastTwoCharactersTakesTheirMessages) {
  ASSERT_EQ(Open({"AA01", "BB01"}), 1);
  Msg m(5);
  ASSERT_EQ(m.Deliver(), 0);
  m.Finish();
  char date[8];
  unsigned long processed = 0;
  EXPECT_EQ(LOG_Get_Last_Processed_Message(0, LOG_HIGH_PRIO, date, &processed), 5u);
  EXPECT_EQ(processed, 5u);
  EXPECT_EQ(LOG_Get_Last_Processed_Message(1, LOG_HIGH_PRIO, date, &processed), 0u);
  EXPECT_EQ(processed, 0u);
}

TEST_F(Index, ARestartTakesTheNumbersAndRecordsFromTheFiles) {
  ASSERT_EQ(Open({"XY01", "XY02"}), 1);
  Msg m5(5), m7(7), m8(8), other(4, kDate, "02");
  m5.Deliver();
  m7.Deliver();
  m8.Deliver();
  other.Deliver();
  m5.Finish();
  m7.Finish();
  other.Finish();
  LOG_End();
  ASSERT_EQ(Open({"XY01", "XY02"}), 1);
  char date[8];
  unsigned long processed = 0;
  // 7 finished while 8 was pending: processed up to 7, received 8 unknown to
  // the file (it was never finished).
  EXPECT_EQ(LOG_Get_Last_Processed_Message(0, LOG_HIGH_PRIO, date, &processed), 7u);
  EXPECT_EQ(processed, 7u);
  EXPECT_EQ(LOG_Get_Last_Processed_Message(1, LOG_HIGH_PRIO, date, &processed), 4u);
  struct Case {
    Msg msg;
    int processed;
  } cases[] = {{Msg(5), 1}, {Msg(7), 1}, {Msg(6), 0}, {Msg(8), 0}, {Msg(4, kDate, "02"), 1}};
  for (Case& c : cases)
    EXPECT_EQ(c.msg.IsProcessed(), c.processed) << get_le32(&c.msg.head[14]);
}

// A message numbered 0 carries no place in the server's numbering: it is
// delivered but never held pending nor marked, so finishing others around it,
// or it (finished or rejected), leaves the numbers and the file as the
// numbered messages set them, also after a restart.
TEST_F(Index, MessageZeroNeverMovesTheNumbers) {
  const struct {
    const char* name;
    bool zero_first;  // 0 finished before 5, else after
    int registered;   // how 0 is marked: finished (1) or rejected (0)
  } cases[] = {{"finished after", false, 1}, {"finished before", true, 1},
               {"rejected after", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open({"~~01"}), 1);  // forget the previous case's numbers
    LOG_End();
    dir_.Clear();
    ASSERT_EQ(Open({"XY01"}), 1);
    Msg m0(0), m5(5);
    EXPECT_EQ(m0.Deliver(), 0);
    EXPECT_EQ(m5.Deliver(), 0);
    if (c.zero_first) m0.Finish(c.registered);
    m5.Finish();
    if (!c.zero_first) m0.Finish(c.registered);
    char date[8];
    unsigned long processed = 0;
    EXPECT_EQ(LOG_Get_Last_Processed_Message(0, LOG_HIGH_PRIO, date, &processed), 5u);
    EXPECT_EQ(processed, 5u);
    LOG_End();
    ASSERT_EQ(Open({"XY01"}), 1);
    EXPECT_EQ(LOG_Get_Last_Processed_Message(0, LOG_HIGH_PRIO, date, &processed), 5u);
    EXPECT_EQ(processed, 5u);
    const std::string f = File("vorn.0101.log");
    EXPECT_EQ(At(f, 0), IndexRecord(5, 5, kDate));
    EXPECT_EQ(f.size(), 528u);
    LOG_End();
  }
}

TEST_F(Index, ANewFileStartsFromTheEntrysNumbersOnlyForTheSameCode) {
  struct Case {
    const char* code;
    std::string header;
  } cases[] = {
      {"XY01", IndexRecord(5, 5, kDate)},  // the same server, files lost
      {"ZZ01", std::string(28, '\0')},     // another server in the slot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(Open({"XY01"}), 1);
    Msg m(5);
    m.Deliver();
    m.Finish();
    LOG_End();
    dir_.Clear();
    ASSERT_EQ(Open({c.code}), 1);
    EXPECT_EQ(File("vorn.0101.log"), c.header);
    LOG_End();
    dir_.Clear();
  }
}

TEST_F(Index, NumbersPast4GiBOfOffsetAreWrittenAndReadBack) {
  struct Case {
    uint32_t number;
  } cases[] = {{42949673u}, {4294967295u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ASSERT_EQ(Open({"XY01"}), 1);
    Msg m(c.number);
    ASSERT_EQ(m.Deliver(), 0);
    m.Finish();
    // A sparse file: the record at number x 100, not at that modulo 2^32.
    EXPECT_EQ(SizeOf(dir_ / "vorn.0101.log"), static_cast<int64_t>(c.number) * 100 + 28);
    LOG_End();
    ASSERT_EQ(Open({"XY01"}), 1);
    EXPECT_EQ(Msg(c.number).IsProcessed(), 1);
    EXPECT_EQ(Msg(c.number - 1).IsProcessed(), 0);
    char date[8];
    unsigned long processed = 0;
    EXPECT_EQ(LOG_Get_Last_Processed_Message(0, LOG_HIGH_PRIO, date, &processed), c.number);
    EXPECT_EQ(processed, c.number);
    LOG_End();
    dir_.Clear();
  }
}

int OpenDescriptors() { return static_cast<int>(Listing("/proc/self/fd").size()); }

TEST_F(Index, RepeatedSessionStartsKeepTheSameDescriptorsOpen) {
  int first = -1;
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(Open({"XY01", "XY02"}), 1);
    // A data server added again during the session reopens its files.
    ASSERT_EQ(LOG_DS_Files_Init(1), 1);
    ASSERT_EQ(LOG_DS_Files_Init(0), 1);
    int now = OpenDescriptors();
    if (first < 0) first = now;
    ASSERT_EQ(now, first) << "session " << i;
  }
}

// Lines of /proc/self/maps that name a file of the directory.
int MappingsOf(const std::string& dir) {
  std::istringstream maps(ReadAll("/proc/self/maps"));
  int n = 0;
  for (std::string line; std::getline(maps, line);) n += line.find(dir + "/") != std::string::npos;
  return n;
}

// A data server's files lost and reopened during the session: the finishes
// go into the new files, and no mapping of an index file outlives its
// descriptor, LOG_End's included.
TEST_F(Index, FilesReopenedDuringTheSessionTakeTheFinishesAndLeaveNoMappingBehind) {
  ASSERT_EQ(Open({"XY01", "XY02"}), 1);
  const int mapped = MappingsOf(dir_.path());
  EXPECT_LE(mapped, 6);
  for (uint32_t n = 1; n <= 20; n++) {
    SCOPED_TRACE(n);
    Msg m(n);
    ASSERT_EQ(m.Deliver(), 0);
    m.Finish();
    const std::string f = File("vorn.0101.log");
    EXPECT_EQ(At(f, 0), IndexRecord(n, n, kDate));
    EXPECT_EQ(At(f, n * 100ull), IndexRecord(n, 1, kDate));
    ASSERT_EQ(unlink((dir_ / "vorn.0101.log").c_str()), 0);
    ASSERT_EQ(LOG_DS_Files_Init(0), 1);
    // A new file, from the entry's numbers.
    EXPECT_EQ(File("vorn.0101.log"), IndexRecord(n, n, kDate));
    EXPECT_EQ(MappingsOf(dir_.path()), mapped);
  }
  LOG_End();
  EXPECT_EQ(MappingsOf(dir_.path()), 0);
}

TEST_F(Index, AServerWhoseFilesCannotBeOpenedIsLeftOutAlone) {
  TestHost host;
  // A directory where a file of the second server should be.
  ASSERT_EQ(mkdir((dir_ / "vorn.0201.log").c_str(), 0700), 0);
  EXPECT_EQ(Open({"AB01", "AB02", "AB03"}), 0);
  EXPECT_TRUE(host.Reported("The following log file couldn't be opened " + (dir_ / "vorn.0201.log")));
  EXPECT_FALSE(Exists(dir_ / "vorn.0202.log"));
  EXPECT_EQ(Msg(5, kDate, "02").IsProcessed(), 1);  // unknown
  for (const char* code : {"01", "03"}) {
    Msg m(5, kDate, code);
    EXPECT_EQ(m.Deliver(), 0) << code;
    m.Finish();
    EXPECT_EQ(At(File(std::string("vorn.") + code + "01.log"), 500), IndexRecord(5, 1, kDate));
  }
}

TEST_F(Index, ACodeThatCannotNameAFileOpensNothing) {
  TestHost host;
  struct Case {
    std::string code;
    int valid;
  } cases[] = {
      {"XY01", 1},
      {"~ 9a", 1},
      {std::string("XY/1", 4), 0},
      {std::string("XY\0" "1", 4), 0},
      {std::string("XY\x01" "1", 4), 0},
      {std::string("XY\x7f" "1", 4), 0},
      {std::string("XY\xe9" "1", 4), 0},
      {std::string("/Y01", 4), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LOG_Is_Valid_DS_Code(c.code.data(), 4), c.valid) << c.code;
    if (c.valid) continue;
    host.Clear();
    EXPECT_EQ(Open({"OK01", c.code}), 0);
    EXPECT_TRUE(host.Reported("can't name a log file"));
    EXPECT_EQ(Listing(dir_.path()),
              (std::vector<std::string>{"vorn.0100.log", "vorn.0101.log", "vorn.0102.log",
                                        "vorn.log"}));
    LOG_End();
    dir_.Clear();
  }
  EXPECT_EQ(LOG_Is_Valid_DS_Code("01", 2), 1);
  EXPECT_EQ(LOG_Is_Valid_DS_Code("01", 0), 0);
}

TEST_F(Index, FinishesAfterTheLogThreadAreWrittenAndAfterLogEndIgnored) {
  ASSERT_EQ(Open({"XY01"}), 1);
  Msg m5(5), m6(6);
  {
    logtest::LogThread thread;
    m5.Deliver();
    m6.Deliver();
  }
  // Logout: the log thread has ended; the host still finishes a message.
  m5.Finish();
  EXPECT_EQ(At(File("vorn.0101.log"), 500), IndexRecord(5, 1, kDate));
  LOG_End();
  const std::string before = File("vorn.0101.log");
  m6.Finish();
  Msg m9(9);
  EXPECT_EQ(m9.IsProcessed(), 1);  // no index open: taken as processed
  LOG_Register_Record(m9.head.data());
  m9.Finish();
  EXPECT_EQ(File("vorn.0101.log"), before);
}

TEST_F(Index, FinishesRacingLogEndLeaveWholeRecordsAndStopAtIt) {
  ASSERT_EQ(Open({"XY01"}), 1);
  const int kThreads = 4, kPerThread = 200;
  std::atomic<int> started{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; t++)
    hosts.emplace_back([t, &started] {
      for (int i = 1; i <= kPerThread; i++) {
        Msg m(static_cast<uint32_t>(t * kPerThread + i));
        if (m.Deliver() == 0) m.Finish();
        started++;
      }
    });
  while (started.load() < kThreads * 10) std::this_thread::yield();
  LOG_End();
  const std::string at_end = File("vorn.0101.log");
  for (auto& h : hosts) h.join();
  const std::string f = File("vorn.0101.log");
  EXPECT_EQ(f, at_end);
  // Every slot holds its message's whole record or nothing.
  for (uint32_t n = 1; n <= kThreads * kPerThread; n++) {
    std::string rec = At(f, n * 100ull);
    if (rec.empty() || rec == std::string(28, '\0')) continue;
    EXPECT_EQ(rec, IndexRecord(n, 1, kDate)) << n;
  }
}

}  // namespace
