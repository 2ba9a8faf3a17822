#include "log/log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "log_support.h"
#include "pinned_clock.h"
#include "test_host.h"
#include "transport/dcon.h"
#include "transport/queues.h"
#include "transport/routix.h"
#include "transport/tcpstatus.h"
#include "transport/thrct.h"

namespace {

using logtest::Exists;
using logtest::LogThread;
using logtest::ReadAll;

std::string Le32(uint32_t v) {
  char b[4];
  put_le32(b, v);
  return std::string(b, 4);
}

// The expected bytes of a record: head, content, "\n".
std::string Record(const std::string& date_time, char prio, char source, uint32_t data_length,
                   uint32_t status, const std::string& content) {
  std::string r = date_time;
  r += prio;
  r += source;
  r += Le32(static_cast<uint32_t>(32 + content.size() + 1));
  r += Le32(data_length);
  r += Le32(static_cast<uint32_t>(content.size()));
  r += Le32(status);
  r += content;
  r += '\n';
  return r;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The contents of the text records of a log file, in order.
std::vector<std::string> TextsIn(const std::string& path) {
  std::string f = ReadAll(path);
  std::vector<std::string> texts;
  size_t at = 0;
  while (at + 32 <= f.size()) {
    uint32_t pkt = get_le32(&f[at + 16]);
    uint32_t content = get_le32(&f[at + 24]);
    if (pkt != content + 33 || at + pkt > f.size()) {
      ADD_FAILURE() << path << ": bad record at " << at;
      break;
    }
    if (get_le32(&f[at + 28]) == 0) texts.push_back(f.substr(at + 32, content));
    at += pkt;
  }
  EXPECT_EQ(at, f.size()) << path;
  return texts;
}

class Log : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velta_log_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    Glb_Log_Mss.Initialize();
    // The log remembers the last day it saw, and the day before, for the
    // whole process; start every test from a day far from all of theirs.
    PinnedClock far(Utc(2000, 1, 1, 12, 0, 0));
    LOG_Check_Update_Last_Log_Date(0);
  }
  void TearDown() override {
    LOG_End();
    Glb_Log_Mss.Initialize();
    for (const char* name : {"vorn.log", "vorn1.log", "vorn2.log", "vorn3.log", "vorn4.log",
                             "vorn5.log"})
      std::remove(Path(name).c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Init() {
    std::string d = dir_;
    ASSERT_EQ(LOG_Init(nullptr, &d[0]), 1);
  }
  // The next record of the log queue, as bytes.
  std::string NextRecord(int* status = nullptr) {
    std::vector<char> buf(static_cast<size_t>(Glb_Log_Mss.m_rec_len));
    int len = 0;
    int st = Glb_Log_Mss.Withdraw(buf.data(), &len, nullptr, nullptr);
    if (status != nullptr) *status = st;
    if (st == -1) return "";
    return std::string(buf.data(), static_cast<size_t>(len));
  }

  std::string dir_;
};

// Bounded wait for the log queue to be empty.
bool WaitForEmptyQueue() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Glb_Log_Mss.Is_Any_Pkt() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool WaitForSize(const std::string& path, size_t size) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(Log, TextRecordBytes) {
  PinnedClock clock(Utc(2026, 3, 1, 12, 34, 56));
  Init();
  struct Case {
    std::string text;  // LOG_Text("%s"-free format)
    std::string content;
  } cases[] = {
      {"hello", "ER-hello"},
      // Passed through "%s", a leading "-" is text, not the tag marker.
      {"-hello", "ER--hello"},
      {"-RO%c-Status changed to opened connection", "ROD-Status changed to opened connection"},
      {"", "ER-"},
  };
  for (const Case& c : cases) {
    if (c.text.find("%c") != std::string::npos)
      LOG_Text(c.text.c_str(), 'D');
    else
      LOG_Text("%s", c.text.c_str());
    int status = -2;
    std::string rec = NextRecord(&status);
    EXPECT_EQ(status, TCP_NO_ERROR);
    EXPECT_EQ(rec, Record("20260301123456", 0, 0, 0, 0, c.content)) << c.text;
  }
  LOG_Text("-hello");
  EXPECT_EQ(NextRecord(), Record("20260301123456", 0, 0, 0, 0, "hello"));
  LOG_Text("hello");
  std::string five = NextRecord();
  EXPECT_EQ(five.size(), 41u);
  EXPECT_EQ(get_le32(&five[16]), 41u);
  EXPECT_EQ(get_le32(&five[24]), 8u);
  LOG_Text("n=%d %s", 5, "x");
  EXPECT_EQ(NextRecord(), Record("20260301123456", 0, 0, 0, 0, "ER-n=5 x"));
}

TEST_F(Log, OverlongTextIsCutToFillOneRecord) {
  PinnedClock clock(Utc(2026, 3, 1, 12, 0, 0));
  Init();
  std::string big(5000, 'x');
  LOG_Text("%s", big.c_str());
  std::string rec = NextRecord();
  ASSERT_EQ(rec.size(), 3300u);
  EXPECT_EQ(get_le32(&rec[16]), 3300u);
  EXPECT_EQ(get_le32(&rec[24]), 3267u);
  EXPECT_EQ(rec.substr(32, 3267), "ER-" + std::string(3264, 'x'));
  EXPECT_EQ(rec.back(), '\n');
  LOG_Text("-%s", big.c_str());
  rec = NextRecord();
  ASSERT_EQ(rec.size(), 3300u);
  EXPECT_EQ(rec.substr(32, 3267), std::string(3267, 'x'));
}

TEST_F(Log, MessageRecordBytes) {
  PinnedClock clock(Utc(2026, 3, 1, 7, 8, 9));
  Init();
  std::string msg;
  for (int i = 0; i < 100; i++) msg += static_cast<char>(i * 7);
  char extra[20] = {0};
  extra[6] = 80;
  LOG_Put_Msg("RM-Message Received", msg.data(), 100, "D", 0, extra);
  int status = -2;
  std::string rec = NextRecord(&status);
  EXPECT_EQ(status, TCP_STATUS_LOG_SENT_PACKET);
  std::string label("RM-Message Received");
  label.resize(72, '\0');
  std::string content = label + std::string(16, '\0') + msg;
  EXPECT_EQ(rec, Record("20260301070809", 80, 'D', 100, 1, content));
  EXPECT_EQ(rec.size(), 221u);

  // No source, no extra; a label longer than 72 characters is cut.
  std::string long_label(80, 'L');
  LOG_Put_Msg(long_label.c_str(), "abc", 3, nullptr, 0, nullptr);
  EXPECT_EQ(NextRecord(), Record("20260301070809", 0, 0, 3, 1,
                                 std::string(72, 'L') + std::string(16, '\0') + "abc"));
}

TEST_F(Log, MessageTooLongForARecordIsCutAndTheOverflowLogged) {
  PinnedClock clock(Utc(2026, 3, 1, 7, 8, 9));
  Init();
  std::string msg(3200, 'm');
  LOG_Put_Msg("SM-Message Sent", msg.data(), 3200, nullptr, 0, nullptr);
  std::string rec = NextRecord();
  ASSERT_EQ(rec.size(), 3300u);
  EXPECT_EQ(get_le32(&rec[16]), 3300u);
  EXPECT_EQ(get_le32(&rec[20]), 3200u);
  EXPECT_EQ(get_le32(&rec[24]), 3267u);
  EXPECT_EQ(rec.substr(32 + 88), std::string(3267 - 88, 'm') + "\n");
  EXPECT_EQ(NextRecord(), Record("20260301070809", 0, 0, 0, 0,
                                 "ER-Size overflow od 21 in last record, The size must be changed."));
  EXPECT_EQ(Glb_Log_Mss.Is_Any_Pkt(), 0);
}

TEST_F(Log, ClosedLogTakesNoRecords) {
  LOG_Text("before init");
  LOG_Put_Msg("x", "abc", 3, nullptr, 0, nullptr);
  EXPECT_EQ(Glb_Log_Mss.Is_Any_Pkt(), 0);
  Init();
  LOG_End();
  LOG_Text("after end");
  EXPECT_EQ(Glb_Log_Mss.Is_Any_Pkt(), 0);
  EXPECT_STREQ(Glb_log_name, "");
}

TEST_F(Log, PathsOfTheLogAndTheIndexFiles) {
  Init();
  EXPECT_EQ(std::string(Glb_log_name), dir_ + "/vorn.log");
  ASSERT_NE(Glb_ds_put_name, nullptr);
  std::memcpy(Glb_ds_put_name, "0101", 4);
  EXPECT_EQ(std::string(Glb_ds_log_name), dir_ + "/vorn.0101.log");
  EXPECT_TRUE(Exists(Path("vorn.log")));
}

TEST_F(Log, ErrorReportReachesTheLogAsPlainText) {
  PinnedClock clock(Utc(2026, 3, 1, 12, 0, 0));
  TestHost host;
  Init();
  COMMON_Put_Syslog_Message(1, "%s", "100%s done");
  EXPECT_EQ(NextRecord(), Record("20260301120000", 0, 0, 0, 0, "ER-100%s done"));
  std::string longtext(600, 'z');
  LOG_Put_Err_Msg("%s", longtext.c_str());
  EXPECT_EQ(NextRecord(), Record("20260301120000", 0, 0, 0, 0, "ER-" + std::string(510, 'z')));
  ASSERT_EQ(host.Errors().size(), 2u);
  EXPECT_EQ(host.Errors()[1].code, 23001);
}

// A report made under a library lock reaches the log at once; only the host
// waits for the release.
TEST_F(Log, HeldReportIsLoggedAtOnce) {
  PinnedClock clock(Utc(2026, 3, 1, 12, 0, 0));
  TestHost host;
  Init();
  {
    CReportHold hold;
    COMMON_Put_Syslog_Message(1, "under a lock");
    EXPECT_EQ(NextRecord(), Record("20260301120000", 0, 0, 0, 0, "ER-under a lock"));
    EXPECT_TRUE(host.Errors().empty());
  }
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].text, "under a lock");
}

TEST_F(Log, ThreadWritesRecordsSkipsStatus30AndEndsOn27) {
  PinnedClock clock(Utc(2026, 3, 1, 12, 0, 0));
  Init();
  {
    LogThread thread;
    LOG_Text("one");
    Glb_Log_Mss.Collect(TCP_STATUS_LOG_PACKET, "copy of a sent message", 22, nullptr, nullptr);
    LOG_Put_Msg("RM-Message Received", "abc", 3, "D", 0, nullptr);
    LOG_Text("two");
  }
  EXPECT_EQ(THRCT_Get_App_Thread_Counter(), 0);
  std::string label("RM-Message Received");
  label.resize(72, '\0');
  EXPECT_EQ(ReadAll(Path("vorn.log")),
            Record("20260301120000", 0, 0, 0, 0, "ER-one") +
                Record("20260301120000", 0, 'D', 3, 1, label + std::string(16, '\0') + "abc") +
                Record("20260301120000", 0, 0, 0, 0, "ER-two"));
  // The thread closed the log on its way out.
  LOG_Text("late");
  EXPECT_EQ(Glb_Log_Mss.Is_Any_Pkt(), 0);
}

// The transport's labelled packets reach vorn.log once the log is open: a
// message record with the label and the source, holding the routed message
// from its destinations' length on.
TEST_F(Log, LabelledPacketsAreLoggedFromTheirDestinationsLength) {
  PinnedClock clock(Utc(2026, 3, 1, 12, 0, 0));
  Init();
  CDestinationsList list(NUVA_DEST);
  list.Add_in_PU_List("U001");
  char body[] = "100message body";
  const int len = static_cast<int>(sizeof body - 1);
  MON_MESS_DESTR area;
  const uint16_t total = DCON_Set_Header(&area, body, len, &list, 7);
  ASSERT_GT(total, OFFSET_TO_NUM_DEST);
  const std::string routed(reinterpret_cast<const char*>(area.head) + OFFSET_TO_NUM_DEST,
                           total - OFFSET_TO_NUM_DEST);
  {
    LogThread thread;
    COM_Send_Pkt(body, len, &list, 7, "SP-One");
    COM_Send_Pkt2(body, len, &list, 7, "SP-Two");
  }
  std::string one("SP-One"), two("SP-Two");
  one.resize(72, '\0');
  two.resize(72, '\0');
  const uint32_t n = static_cast<uint32_t>(routed.size());
  EXPECT_EQ(ReadAll(Path("vorn.log")),
            Record("20260301120000", 0, 'B', n, 1, one + std::string(16, '\0') + routed) +
                Record("20260301120000", 0, 'B', n, 1, two + std::string(16, '\0') + routed));
}

TEST_F(Log, FirstRecordAfterMidnightRotatesToNumberedCopies) {
  for (int k = 1; k <= 5; k++) WriteFile(Path("vorn" + std::to_string(k) + ".log"), "old" + std::to_string(k));
  PinnedClock clock(Utc(2026, 3, 1, 23, 59, 58));
  Init();
  LogThread thread;
  LOG_Text("before midnight");
  ASSERT_TRUE(WaitForSize(Path("vorn.log"), 33 + 18));
  PinnedClock::AddSeconds(4);
  LOG_Text("after midnight");
  thread.Stop();

  EXPECT_EQ(ReadAll(Path("vorn1.log")), Record("20260301235958", 0, 0, 0, 0, "ER-before midnight"));
  EXPECT_EQ(ReadAll(Path("vorn.log")), Record("20260302000002", 0, 0, 0, 0, "ER-after midnight"));
  for (int k = 2; k <= 5; k++)
    EXPECT_EQ(ReadAll(Path("vorn" + std::to_string(k) + ".log")), "old" + std::to_string(k - 1));
}

TEST_F(Log, NewDayIsAnyDayButTheLastOneSeenAndTheDayBefore) {
  struct Step {
    int64_t now;
    int want;
  } steps[] = {
      {Utc(2026, 3, 1, 12, 0, 0), 1},  {Utc(2026, 3, 1, 23, 59, 59), 0},
      {Utc(2026, 2, 28, 10, 0, 0), 0},  // the day before
      {Utc(2026, 3, 2, 0, 0, 0), 1},   {Utc(2026, 3, 1, 8, 0, 0), 0},
      {Utc(2026, 2, 28, 8, 0, 0), 1},  {Utc(2027, 2, 28, 8, 0, 0), 1},
  };
  for (const Step& st : steps) {
    PinnedClock clock(st.now);
    EXPECT_EQ(LOG_Check_Update_Last_Log_Date(0), st.want) << st.now;
  }
}

TEST_F(Log, InitRotatesALogLastWrittenOnAnotherDay) {
  struct Case {
    int64_t modified;
    bool rotated;
  } cases[] = {
      {Utc(2026, 2, 28, 23, 0, 0), true},
      {Utc(2025, 3, 1, 12, 0, 0), true},  // same day and month, another year
      {Utc(2026, 3, 1, 0, 0, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modified);
    std::remove(Path("vorn1.log").c_str());
    WriteFile(Path("vorn.log"), "earlier");
    struct timeval times[2] = {{static_cast<time_t>(c.modified), 0},
                               {static_cast<time_t>(c.modified), 0}};
    ASSERT_EQ(utimes(Path("vorn.log").c_str(), times), 0);
    PinnedClock clock(Utc(2026, 3, 1, 12, 0, 0));
    Init();
    if (c.rotated) {
      EXPECT_EQ(ReadAll(Path("vorn1.log")), "earlier");
      EXPECT_EQ(ReadAll(Path("vorn.log")), "");
    } else {
      EXPECT_FALSE(Exists(Path("vorn1.log")));
      EXPECT_EQ(ReadAll(Path("vorn.log")), "earlier");
    }
    LOG_End();
  }
}

TEST_F(Log, NoRecordIsLostWhileTheFileIsRotated) {
  PinnedClock clock(Utc(2027, 6, 10, 22, 0, 0));
  Init();
  LogThread thread;
  const int kWriters = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; w++)
    writers.emplace_back([w, &stop, &written] {
      for (int n = 0; !stop.load(); n++) {
        if (n % 2 == 0)
          LOG_Text("w%d-%d", w, n);
        else
          LOG_Put_Msg("SM", "payload", 7, "D", 0, nullptr);
        written++;
        if (n % 20 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  // Counted when queued: the day only moves on once the log thread has
  // written some of them to the current file too, else a slow log thread
  // would leave a day's file empty.
  auto wait_for = [&](int count, const std::string& file) {
    auto ready = [&] {
      struct stat st;
      return written.load() >= count && Exists(file) && stat(Path("vorn.log").c_str(), &st) == 0 &&
             st.st_size > 0;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ready();
  };
  // Two new days while the writers run; each rotation happens with records
  // arriving before and after it.
  EXPECT_TRUE(wait_for(400, Path("vorn.log")));
  PinnedClock::AddSeconds(86400);
  EXPECT_TRUE(wait_for(800, Path("vorn1.log")));
  PinnedClock::AddSeconds(86400);
  EXPECT_TRUE(wait_for(1200, Path("vorn2.log")));
  stop = true;
  for (auto& t : writers) t.join();
  thread.Stop();

  int records = 0;
  for (const char* name : {"vorn.log", "vorn1.log", "vorn2.log"}) {
    std::string f = ReadAll(Path(name));
    EXPECT_GT(f.size(), 0u) << name;
    for (size_t at = 0; at + 32 <= f.size(); at += get_le32(&f[at + 16])) records++;
    TextsIn(Path(name));  // checks the framing
  }
  EXPECT_EQ(records, written.load());
  EXPECT_FALSE(Exists(Path("vorn3.log")));
}

TEST_F(Log, InitAnswersWhetherTheLogOpenedAndReportsWhyNot) {
  TestHost host;
  WriteFile(Path("plain"), "a file, not a directory");
  struct Case {
    std::string dir;
    std::string why;
  } cases[] = {
      {dir_ + "/missing", "No such file or directory"},
      {dir_ + "/plain", "Not a directory"},
      {dir_ + "/" + std::string(1100, 'd'), "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    host.Clear();
    std::string d = c.dir;
    EXPECT_EQ(LOG_Init(nullptr, &d[0]), 0);
    EXPECT_TRUE(host.Reported("couldn't be opened: " + c.why));
    LOG_Text("dropped");
    EXPECT_EQ(Glb_Log_Mss.Is_Any_Pkt(), 0);
  }
  Init();
  LOG_Text("kept");
  EXPECT_EQ(Glb_Log_Mss.Is_Any_Pkt(), 1);
  std::remove(Path("plain").c_str());
}

TEST_F(Log, RecordsThatCannotBeWrittenAreCutOffCountedAndReported) {
  PinnedClock clock(Utc(2026, 3, 1, 12, 0, 0));
  TestHost host;
  Init();
  LogThread thread;
  const size_t kRecord = 33 + 9;  // "ER-fits N", "ER-lost N"
  for (int i = 0; i < 5; i++) LOG_Text("fits %d", i);
  ASSERT_TRUE(WaitForSize(Path("vorn.log"), 5 * kRecord));
  {
    // Room for 20 more bytes: every further record lands in part and fails.
    logtest::FileSizeLimit limit(5 * kRecord + 20);
    for (int i = 0; i < 4; i++) LOG_Text("lost %d", i);
    // Never written; once it is withdrawn the four before it have been tried.
    Glb_Log_Mss.Collect(TCP_STATUS_LOG_PACKET, "marker", 6, nullptr, nullptr);
    ASSERT_TRUE(WaitForEmptyQueue());
    struct stat st;
    ASSERT_EQ(stat(Path("vorn.log").c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), 5 * kRecord);
  }
  for (int i = 0; i < 3; i++) LOG_Text("after %d", i);
  // The three and the report their write brings: the report is queued after
  // the queue has emptied, and the shutdown must not come before it.
  ASSERT_TRUE(WaitForSize(Path("vorn.log"), 5 * kRecord + 3 * (33 + 10) + 33 + 21));
  thread.Stop();

  std::vector<std::string> texts = TextsIn(Path("vorn.log"));  // whole records to the end
  ASSERT_EQ(texts.size(), 9u);
  std::vector<std::string> first(texts.begin(), texts.begin() + 6);
  EXPECT_EQ(first, (std::vector<std::string>{"ER-fits 0", "ER-fits 1", "ER-fits 2", "ER-fits 3",
                                             "ER-fits 4", "ER-after 0"}));
  // The report is made when "after 0" lands, so it may follow either of the
  // other two.
  std::vector<std::string> rest(texts.begin() + 6, texts.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"ER-4 log records lost", "ER-after 1", "ER-after 2"}));
  EXPECT_TRUE(host.Reported("4 log records lost"));
}

// Records queued before the thread starts go out in one batch: the limit
// cuts it within its third record, so two stay whole and two are counted.
TEST_F(Log, ABatchCutByTheLimitKeepsItsWholeRecordsAndCountsTheRest) {
  PinnedClock clock(Utc(2026, 3, 1, 12, 0, 0));
  TestHost host;
  Init();
  const size_t kRecord = 33 + 8;  // "ER-rec N"
  std::unique_ptr<LogThread> thread;
  {
    logtest::FileSizeLimit limit(2 * kRecord + 20);
    for (int i = 0; i < 4; i++) LOG_Text("rec %d", i);
    // Never written, and never in a batch: once it is withdrawn the four
    // before it have been tried.
    Glb_Log_Mss.Collect(TCP_STATUS_LOG_PACKET, "marker", 6, nullptr, nullptr);
    thread.reset(new LogThread);
    ASSERT_TRUE(WaitForEmptyQueue());
    struct stat st;
    ASSERT_EQ(stat(Path("vorn.log").c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), 2 * kRecord);
  }
  LOG_Text("after");
  // "after", then the report its write brings.
  ASSERT_TRUE(WaitForSize(Path("vorn.log"), 3 * kRecord + 33 + 21));
  thread->Stop();
  EXPECT_EQ(TextsIn(Path("vorn.log")),
            (std::vector<std::string>{"ER-rec 0", "ER-rec 1", "ER-after", "ER-2 log records lost"}));
  EXPECT_TRUE(host.Reported("2 log records lost"));
}

// The log thread's pause after a short batch: a nudge (a packet handled) ends
// it only once it has lasted its least; otherwise its most ends it.
TEST(GatherPause, ANudgeEndsThePauseOnlyOnceItsLeastHasPassed) {
  using Clock = std::chrono::steady_clock;
  const struct {
    const char* what;
    int least_us, most_us;
    bool nudged;  // a nudge ends it, rather than its most
  } cases[] = {
      {"least passed", 1000, 60000000, true},
      {"least not passed", 60000000, 300000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CGatherPause pause(c.least_us, c.most_us);
    EXPECT_FALSE(pause.Nudge()) << "no pause under way";
    std::atomic<bool> over{false};
    const auto start = Clock::now();
    std::thread pauser([&] {
      pause.Pause();
      over = true;
    });
    // Nudges until the pause ends, each answering whether it ended it.
    int ended = 0;
    while (!over && Clock::now() - start < std::chrono::seconds(30)) {
      if (pause.Nudge()) ended++;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pauser.join();
    const auto lasted = Clock::now() - start;
    EXPECT_EQ(ended, c.nudged ? 1 : 0);
    if (c.nudged) {
      EXPECT_LT(lasted, std::chrono::seconds(30)) << "lasted its most";
    } else {
      EXPECT_GE(lasted, std::chrono::microseconds(c.most_us)) << "ended before its most";
    }
    EXPECT_FALSE(pause.Nudge()) << "the pause is over";
  }
}

}  // namespace
