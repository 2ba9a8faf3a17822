/*
 * Exercises the replay of a log file, which posts its received messages and connection changes
 * into Glb_Recv_Mss, and the translation, which copies its records to another file. Tests build
 * input files from logfix records in a scratch directory, name them with optional time bounds
 * through LOG_Set_Source_Messages, then start LOG_Do_Testing or LOG_Decompress. Results are
 * checked by draining the receive queue, by draining the activity texts from Glb_Log_Mss, or by
 * comparing file bytes. Both queues and the log are process-wide state, so the fixture resets them
 * around each test.
 */
#include "log/log_replay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "common/bytes.h"
#include "common/globals.h"
#include "transport/queues.h"
#include "log/log.h"
#include "log_support.h"
#include "logfix.h"
#include "pinned_clock.h"
#include "test_host.h"
#include "transport/dcon.h"
#include "transport/tcpstatus.h"

namespace {

using logfix::Message;
using logfix::Record;
using logfix::Text;

// A record the replay posted into the receive queue.
struct Posted {
  // The value Withdraw returned: 21 for an opened connection, 22 for a received message, 20 for a
  // closed one.
  int status;
  std::string data;
  std::string source;
  int priority;  // byte 6 of the extra data
  bool operator==(const Posted& o) const {
    return status == o.status && data == o.data && source == o.source && priority == o.priority;
  }
};

// Lets a failed comparison print readable values. Only the first 12 bytes of the data are shown,
// since messages here run to thousands of bytes.
std::ostream& operator<<(std::ostream& os, const Posted& p) {
  return os << "{" << p.status << ", " << p.data.size() << " bytes \"" << p.data.substr(0, 12)
            << "\", " << p.source << ", " << p.priority << "}";
}

// Withdraws everything in the receive queue, checking the extra data.
std::vector<Posted> DrainRecv() {
  std::vector<Posted> out;
  // Sized to the queue's largest record, because Withdraw is given no buffer size.
  std::vector<char> buf(static_cast<size_t>(Glb_Recv_Mss.m_rec_len));
  for (;;) {
    int len = 0;
    const char* source = nullptr;
    char extra[EXTRA_MESSAGE_DATA];
    int status = Glb_Recv_Mss.Withdraw(buf.data(), &len, &source, extra);
    // -1 means the queue is empty. Any other value is the status the record was posted with, so it
    // is kept.
    if (status == -1) break;
    for (int i = 0; i < EXTRA_MESSAGE_DATA; i++)
      if (i != 6) {
        // Only byte 6 carries information, the priority; a value in another byte would mean the
        // replay posted leftovers.
        EXPECT_EQ(extra[i], 0) << "extra byte " << i;
      }
    // The data is copied by length, not as a C string, because the test messages may contain zero
    // bytes. The cast of extra[6] keeps priorities above 127 from turning negative.
    out.push_back(Posted{status, std::string(buf.data(), static_cast<size_t>(len)),
                         source != nullptr ? source : "(null)",
                         static_cast<unsigned char>(extra[6])});
  }
  return out;
}

// The contents of the text records waiting in the log queue.
std::vector<std::string> DrainLogTexts() {
  std::vector<std::string> out;
  std::vector<char> buf(static_cast<size_t>(Glb_Log_Mss.m_rec_len));
  int len = 0;
  // The content starts at offset 32, its length is the little-endian word at 24, and the word at
  // 28 is 0 for text records. Records that fail the test are withdrawn and dropped, so the log
  // queue is empty afterwards whatever it held.
  while (Glb_Log_Mss.Withdraw(buf.data(), &len, nullptr, nullptr) != -1)
    if (len > 33 && get_le32(&buf[28]) == 0)
      out.push_back(std::string(&buf[32], get_le32(&buf[24])));
  return out;
}

bool Contains(const std::vector<std::string>& texts, const std::string& t) {
  for (const auto& s : texts)
    if (s == t) return true;
  return false;
}

// Makes n reproducible bytes that differ between seeds: seed 1 gives 1, 32, 63 and so on. Values
// wrap at 256, so the pattern repeats after 256 bytes and includes zeros and bytes above 127.
std::string Bytes(int n, int seed) {
  std::string s;
  for (int i = 0; i < n; i++) s += static_cast<char>(i * 31 + seed);
  return s;
}

Record Rm(const std::string& dt, const std::string& msg, char priority, char source = 'D') {
  return Message(dt, "RM-Message Received", msg, priority, source);
}

const std::string kT = "20260301120000";
const char kBad[] = "ER-Bad record read, there is no possible to continue";

// The session of the first edge case: an opened connection, three received
// messages and a closed one, with sent messages and error texts between.
std::vector<Record> Session() {
  // Positions matter to the callers: index 3 is the 300-byte message that the damage cases change,
  // and indexes 1 and 4 are byte-swapped in the translation test.
  return {Text(kT, "-ROD-Status changed to opened connection"),
          Rm(kT, Bytes(100, 1), 10),
          Message(kT, "SM-Message Sent", Bytes(50, 9), 0, 0),
          Rm(kT, Bytes(300, 2), 79),
          Text(kT, "an error text"),
          Rm(kT, Bytes(7, 3), 80),
          Text(kT, "-RCD-Status changed to closed connection")};
}

// What a full replay of Session posts. The sent message and the error text leave no trace, so
// seven records give five entries, and Session's index 3 becomes index 2 here.
std::vector<Posted> SessionPosted() {
  return {{21, "D", "D", 0},
          {22, Bytes(100, 1), "D", 10},
          {22, Bytes(300, 2), "D", 79},
          {22, Bytes(7, 3), "D", 80},
          {20, "D", "D", 0}};
}

// The open flags of this process's descriptor of path; -1 when none is open.
int OpenFlags(const std::string& path) {
  // Each entry of /proc/self/fd is a link to the open file. One that has gone since the listing
  // makes readlink fail and is passed over.
  for (const std::string& fd : logtest::Listing("/proc/self/fd")) {
    char target[4096];
    ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    // readlink adds no terminator, so the target is built from the returned length. The comparison
    // is exact, so path must be absolute and free of symbolic links.
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return fcntl(std::stoi(fd), F_GETFL);
  }
  return -1;
}

class Replay : public testing::Test {
 protected:
  // The queues are emptied before LOG_Init, so records left by an earlier test cannot be taken for
  // this one's. The path is copied because LOG_Init is passed a writable char pointer.
  void SetUp() override {
    Glb_Log_Mss.Initialize();
    Glb_Recv_Mss.Initialize();
    std::string d = dir_.path();
    ASSERT_EQ(LOG_Init(nullptr, &d[0]), 1);
  }
  void TearDown() override {
    LOG_End();
    Glb_Log_Mss.Initialize();
    Glb_Recv_Mss.Initialize();
  }
  std::string Input(const std::vector<Record>& records) { return InputBytes(logfix::Join(records)); }
  // Takes raw bytes so that a test can cut or damage the file. The name is fixed, so a second call
  // in the same test replaces the earlier input.
  std::string InputBytes(const std::string& bytes) {
    std::string path = dir_ / "in.log";
    EXPECT_TRUE(logfix::WriteFile(path, bytes));
    return path;
  }
  // Replays the file on this thread and answers what reached the queue.
  std::vector<Posted> Run(std::string path, const char* start = nullptr, const char* end = nullptr) {
    // The copies supply writable buffers. A null bound is still passed on as null, which leaves
    // that side of the range open.
    std::string s = start ? start : "", e = end ? end : "";
    EXPECT_EQ(LOG_Set_Source_Messages(&path[0], start ? &s[0] : nullptr, end ? &e[0] : nullptr), 1);
    // Nothing drains the queue until this returns, so the input must post fewer records than
    // CMSS_HIGH_WATER_RECORDS, or the replay would pause here and not come back.
    LOG_Do_Testing(nullptr);
    return DrainRecv();
  }
  // Translates in, whole, to out.log: the copy is want and the report counts
  // total records.
  void ExpectTranslation(const std::vector<Record>& in, const std::string& want, int total) {
    // Must be the first translation in a test, since LOG_Decompress appends and the whole of
    // out.log is compared with want. The ASSERT leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    std::string path = Input(in);
    ASSERT_EQ(LOG_Set_Source_Messages(&path[0], nullptr, nullptr), 1);
    std::string out = dir_ / "out.log";
    EXPECT_EQ(LOG_Decompress(&out[0]), 1);
    EXPECT_EQ(logtest::ReadAll(out), want);
    EXPECT_TRUE(Contains(DrainLogTexts(), "ER-Total of processed records = " + std::to_string(total)));
  }

  logtest::ScratchDir dir_;
};

TEST_F(Replay, ReceivedMessagesAndConnectionEventsAreRepostedInOrder) {
  EXPECT_EQ(Run(Input(Session())), SessionPosted());
  std::vector<std::string> texts = DrainLogTexts();
  EXPECT_TRUE(Contains(texts, "ER-Directing input from file = " + (dir_ / "in.log") +
                                  ", range(empty:empty)"));
}

// Only the letter G selects the global connection: a message from 'X' and a bare "-RC" with no
// letter at all both come out as "D".
TEST_F(Replay, TheGlobalTableConnectionIsToldApart) {
  std::vector<Record> in = {Text(kT, "-ROG-Status changed to opened connection"),
                            Rm(kT, "global", 5, 'G'), Rm(kT, "data", 6, 'X'),
                            Text(kT, "-RCG-Status changed to closed connection"),
                            Text(kT, "-RC")};
  std::vector<Posted> want = {
      {21, "G", "G", 0}, {22, "global", "G", 5}, {22, "data", "D", 6}, {20, "G", "G", 0},
      {20, "D", "D", 0}};
  std::vector<Posted> got = Run(Input(in));
  EXPECT_EQ(got, want);
}

TEST_F(Replay, ALogOfTheOtherByteOrderReplaysTheSame) {
  std::vector<Record> in = Session();
  // Every record is written with its header in the opposite byte order, and the expected result
  // stays that of the native log.
  for (Record& r : in) r.swapped = true;
  EXPECT_EQ(Run(Input(in)), SessionPosted());
}

// A bound is compared with only as many leading characters of the record time as it has itself,
// and both ends are inclusive. The end 2026030112 therefore still admits 20260301120000, because
// the first ten characters are equal.
TEST_F(Replay, BoundsCompareOverTheirOwnLength) {
  const char* times[] = {"20260301100000", "20260301110000", "20260301120000", "20260301130000",
                         "20260302080000"};
  std::vector<Record> in;
  for (int i = 0; i < 5; i++) in.push_back(Rm(times[i], std::string(1, 'a' + i), 0));
  struct Case {
    const char* start;
    const char* end;
    std::string messages;
  } cases[] = {
      {nullptr, nullptr, "abcde"},
      {"20260301110000", nullptr, "bcde"},
      {nullptr, "20260301120000", "abc"},
      {"20260301105959", "20260301125959", "bc"},
      {"20260302", nullptr, "e"},  // a date alone: from that day on
      {nullptr, "20260301", "abcd"},  // up to the end of that day
      {"2026030111", "2026030112", "bc"},
      {"20260303", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start ? c.start : "-") + ":" + (c.end ? c.end : "-"));
    std::string got;
    for (const Posted& p : Run(Input(in), c.start, c.end)) got += p.data;
    EXPECT_EQ(got, c.messages);
  }
}

TEST_F(Replay, AMessageCutByTheLogIsPostedAsFarAsItWasKept) {
  TestHost host;
  std::string big = Bytes(3200, 4);
  // A length field that claims more than the record holds is not believed.
  Record liar = Rm(kT, "short", 5);
  liar.data_length = 1000;
  std::vector<Record> in = {Rm(kT, big, 3), liar, Rm(kT, "next", 4)};
  // Pins the size that the expected value below depends on. 88 bytes of the content precede the
  // message, so 3267 - 88 = 3179 of the 3200 bytes survive.
  ASSERT_EQ(in[0].content.size(), 3267u);
  std::vector<Posted> want = {
      {22, big.substr(0, 3267 - 88), "D", 3}, {22, "short", "D", 5}, {22, "next", "D", 4}};
  EXPECT_EQ(Run(Input(in)), want);
  EXPECT_TRUE(host.Reported("Uncompressed packet does not fit the original length"));
}

TEST_F(Replay, DamagedRecordsStopOrAreSkipped) {
  TestHost host;
  struct Case {
    const char* what;
    // Changes the session's second "RM"; without it, the file is cut inside
    // the sent message before that "RM".
    void (*damage)(Record*);
    // Used to shorten the expected list when the replay stops at the damage. For a skipped record
    // the list loses one entry instead, which leaves the same 4.
    size_t posted;  // how many of the session's records still reach the queue
    bool skipped;   // the damaged record alone is left out
    std::string text;  // a text that must be in the activity log
    std::string report;  // a report that must reach the host
  } cases[] = {
      {"cut inside a record", nullptr, 2, false, "", ""},
      {"first byte not a year", [](Record* r) { r->date_time[0] = 'X'; }, 2, false, kBad, ""},
      {"content past the largest record", [](Record* r) { r->compressed_length = 3268; }, 2,
       false, kBad, ""},
      {"other byte order past the largest record",
       [](Record* r) { r->compressed_length = 61441; }, 2, false, kBad, ""},
      {"message record too short",
       [](Record* r) { r->content = "RM-Message Received"; }, 4, true, "",
       "A message record of 19 bytes in the input log is too short, skipped"},
      {"text record named RM too short",
       [](Record* r) {
         // Status 0 makes this a text record, so the length check is reached by the RM tag alone
         // and not by the record's kind.
         r->content = "RM-short";
         r->status = 0;
       },
       4, true, "", "A message record of 8 bytes in the input log is too short, skipped"},
      {"unknown R record", [](Record* r) {
         // An R tag the replay does not know ends the replay, unlike a short RM record, which
         // costs only itself.
         r->content = "RX-odd";
         r->status = 0;
       },
       2, false, "ER-Erroneous log message : \"RX-odd\" ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reports of the previous case are dropped so that they cannot satisfy this one.
    host.Clear();
    std::vector<Record> in = Session();
    std::string bytes;
    if (c.damage != nullptr) {
      c.damage(&in[3]);
      bytes = logfix::Join(in);
    } else {
      bytes = logfix::Join(in);
      // The three sizes add up to the offset where in[3] starts, so the file ends 132 bytes into
      // the second received message: its 32-byte header and 100 bytes of content.
      size_t third = in[0].Bytes().size() + in[1].Bytes().size() + in[2].Bytes().size();
      bytes.resize(third + 32 + 100);
    }
    std::vector<Posted> want = SessionPosted();
    if (c.skipped)
      want.erase(want.begin() + 2);
    else
      want.resize(c.posted);
    EXPECT_EQ(Run(InputBytes(bytes)), want);
    // Drained even when the case expects no text, so that texts do not carry over into the next
    // case.
    std::vector<std::string> texts = DrainLogTexts();
    if (!c.text.empty()) {
      EXPECT_TRUE(Contains(texts, c.text));
    }
    if (!c.report.empty()) {
      EXPECT_TRUE(host.Reported(c.report));
    }
  }
}

TEST_F(Replay, InputIsOpenedReadOnlyAndAMissingOneEndsTheReplay) {
  std::string path = Input(Session());
  ASSERT_EQ(LOG_Set_Source_Messages(&path[0], nullptr, nullptr), 1);
  int flags = OpenFlags(path);
  ASSERT_NE(flags, -1) << "the input is not open";
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  // Releases the input before the second half, which needs a replay with no file open.
  LOG_Close_in_out_Files();

  std::string missing = dir_ / "missing.log";
  // Discards the texts of the successful open, leaving only those of the failed one to search.
  DrainLogTexts();
  EXPECT_EQ(LOG_Set_Source_Messages(&missing[0], nullptr, nullptr), 0);
  // With no input open this must return at once with a text in the log and nothing posted.
  LOG_Do_Testing(nullptr);
  EXPECT_TRUE(DrainRecv().empty());
  std::vector<std::string> texts = DrainLogTexts();
  EXPECT_TRUE(Contains(texts, "ER-Input log file \"" + missing + "\", couldn't be opened"));
  EXPECT_TRUE(Contains(texts,
                       "ER-The input log file for testing is not opened, need a succesfull call "
                       "to LOG_Set_Source_Messages"));
}

// The log knows the replay only through the hook the replay registers.
TEST_F(Replay, EndingTheLogClosesTheReplaysInput) {
  std::string path = Input(Session());
  ASSERT_EQ(LOG_Set_Source_Messages(&path[0], nullptr, nullptr), 1);
  ASSERT_NE(OpenFlags(path), -1);
  // TearDown calls LOG_End again, so this test also depends on a second end being tolerated.
  LOG_End();
  EXPECT_EQ(OpenFlags(path), -1);
}

TEST_F(Replay, ALogWrittenByTheLogThreadReplays) {
  // With the clock pinned, all records carry the time 20260301093000, so a range that starts and
  // ends at that second must still include them all.
  PinnedClock clock(Utc(2026, 3, 1, 9, 30, 0));
  std::string msg = Bytes(640, 5);
  char extra[EXTRA_MESSAGE_DATA] = {0};
  extra[6] = 80;
  {
    // The thread object lives only in this block, so it is gone before the file it writes is
    // replayed.
    logtest::LogThread thread;
    LOG_Text("-RO%c-Status changed to opened connection", 'D');
    LOG_Put_Msg("RM-Message Received", msg.data(), static_cast<int>(msg.size()), "D", 0, extra);
    LOG_Put_Msg("SM-Message Sent", "sent", 4, nullptr, 0, nullptr);
    LOG_Text("an error");
    LOG_Text("-RC%c-Status changed to closed connection", 'D');
  }
  std::vector<Posted> want = {{21, "D", "D", 0}, {22, msg, "D", 80}, {20, "D", "D", 0}};
  EXPECT_EQ(Run(dir_ / "vorn.log", "20260301093000", "20260301093000"), want);
}

TEST_F(Replay, TranslationCopiesTheRecordsWithMessagesUncompressed) {
  std::vector<Record> in = Session();
  in[1].swapped = true;
  in[4].swapped = true;
  // A text record whose total length field lies: copied as read.
  Record liar = Text(kT, "a text");
  liar.pkt_length = 5000;
  in.push_back(liar);
  std::string want;
  // The expected copy has native byte order and status 0 in place of 1; the remaining fields,
  // including the false total length, stay as they were. The count is 8: the session's seven
  // records and the added one.
  for (Record r : in) {
    r.swapped = false;
    if (r.status == 1) r.status = 0;
    want += r.Bytes();
  }
  ASSERT_NO_FATAL_FAILURE(ExpectTranslation(in, want, 8));
  std::string out = dir_ / "out.log";

  // Bounds apply to the translation as well; the output is appended to.
  std::vector<Record> ranged = {Rm("20260301100000", "a", 1), Rm("20260301110000", "b", 2),
                                Rm("20260301120000", "c", 3)};
  std::string path = Input(ranged);
  // Equal bounds select the single record stamped with that second, so just b is added after the
  // earlier output.
  std::string from = "20260301110000", to = "20260301110000";
  ASSERT_EQ(LOG_Set_Source_Messages(&path[0], &from[0], &to[0]), 1);
  EXPECT_EQ(LOG_Decompress(&out[0]), 1);
  Record b = ranged[1];
  b.status = 0;
  EXPECT_EQ(logtest::ReadAll(out), want + b.Bytes());

  // The directory does not exist, so the output cannot be created. The input is set again first,
  // so the failure can only come from the output side.
  std::string bad = dir_ / "no/such/dir.log";
  path = Input(ranged);
  ASSERT_EQ(LOG_Set_Source_Messages(&path[0], nullptr, nullptr), 1);
  EXPECT_EQ(LOG_Decompress(&bad[0]), 0);
  EXPECT_TRUE(Contains(DrainLogTexts(), "ER-Output log file \"" + bad + "\", couldn't be opened"));
}

// A message record too short for its message is reported and still copied
// by the translation (the replay skips it, DamagedRecordsStopOrAreSkipped).
TEST_F(Replay, TranslationKeepsAShortMessageRecordWithItsReport) {
  TestHost host;
  std::vector<Record> in = Session();
  in[3].content = "RM-Message Received";
  std::string want;
  for (Record r : in) {
    if (r.status == 1) r.status = 0;
    want += r.Bytes();
  }
  ASSERT_NO_FATAL_FAILURE(ExpectTranslation(in, want, 7));
  EXPECT_TRUE(host.Reported("Uncompressed packet does not fit the original length"));
}

// Guards the other tests: they rely on hand-built records, so those must match byte for byte what
// LOG_Text and LOG_Put_Msg put in the queue.
TEST_F(Replay, TheFixtureWriterLaysRecordsOutAsTheLogDoes) {
  PinnedClock clock(Utc(2026, 3, 1, 7, 8, 9));
  const std::string dt = "20260301070809";
  char extra[EXTRA_MESSAGE_DATA] = {0};
  extra[6] = 80;
  std::string msg = Bytes(100, 6), big = Bytes(3200, 7);
  struct Case {
    const char* what;
    void (*write)(const std::string& msg, const std::string& big, char* extra);
    Record want;
  } cases[] = {
      {"text", [](const std::string&, const std::string&, char*) { LOG_Text("hello"); },
       Text(dt, "hello")},
      {"tagged text",
       [](const std::string&, const std::string&, char*) {
         LOG_Text("-RO%c-Status changed to opened connection", 'D');
       },
       Text(dt, "-ROD-Status changed to opened connection")},
      {"received message",
       [](const std::string& m, const std::string&, char* x) {
         LOG_Put_Msg("RM-Message Received", m.data(), static_cast<int>(m.size()), "D", 0, x);
       },
       Message(dt, "RM-Message Received", msg, 80, 'D')},
      {"message cut at the record's length",
       [](const std::string&, const std::string& b, char*) {
         LOG_Put_Msg("SM-Message Sent", b.data(), static_cast<int>(b.size()), nullptr, 0, nullptr);
       },
       Message(dt, "SM-Message Sent", big, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the queue so that the one record withdrawn below is the one this case wrote.
    Glb_Log_Mss.Initialize();
    c.write(msg, big, extra);
    std::vector<char> buf(static_cast<size_t>(Glb_Log_Mss.m_rec_len));
    int len = 0;
    ASSERT_NE(Glb_Log_Mss.Withdraw(buf.data(), &len, nullptr, nullptr), -1);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(len)), c.want.Bytes());
  }
}

// Records waiting in the receive queue.
int Queued() {
  // The indexes are read under the ring's lock so that they belong together. When collect has
  // wrapped and withdraw has not, the difference is negative: in a ring of 100, collect 3 and
  // withdraw 98 give -95, hence 5 waiting.
  std::lock_guard<std::mutex> ring(Glb_Recv_Mss.m_lock);
  int n = Glb_Recv_Mss.m_next_collect.load() - Glb_Recv_Mss.m_next_withdraw.load();
  return n < 0 ? n + Glb_Recv_Mss.m_num_recs : n;
}

TEST_F(Replay, AFullReceiveQueuePausesTheReplay) {
  // More than the mark allows, so the replay cannot finish until someone drains the queue or stops
  // it.
  const int kRecords = CMSS_HIGH_WATER_RECORDS + 76;
  std::vector<Record> in;
  for (int i = 0; i < kRecords; i++) {
    std::string m(4, '\0');
    // Each message holds its own index, which lets the final loop detect a lost, repeated or
    // reordered record.
    put_le32(&m[0], static_cast<uint32_t>(i));
    in.push_back(Rm(kT, m, 0));
  }
  std::string path = Input(in);
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped while paused" : "drained");
    Glb_Recv_Mss.Initialize();
    ASSERT_EQ(LOG_Set_Source_Messages(&path[0], nullptr, nullptr), 1);
    std::atomic<bool> done{false};
    std::thread replay([&done] {
      LOG_Do_Testing(nullptr);
      done = true;
    });
    ASSERT_TRUE(WaitUntil([] { return Queued() >= CMSS_HIGH_WATER_RECORDS; }, 30000));
    // Gives a replay that ignored the mark time to overshoot it; the exact count below would then
    // fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Queued(), CMSS_HIGH_WATER_RECORDS);
    EXPECT_FALSE(done.load());
    std::vector<Posted> got;
    if (stop) {
      // The stop must release a replay that is waiting for room, and nothing more may be posted,
      // so exactly the high-water count remains.
      LOG_Stop_Testing();
      EXPECT_TRUE(WaitUntil([&done] { return done.load(); }, 30000));
    } else {
      // Draining once is not enough, because the replay may fill the queue to the mark again. The
      // condition keeps draining until the thread reports it is done.
      EXPECT_TRUE(WaitUntil([&] {
        for (Posted& p : DrainRecv()) got.push_back(p);
        return done.load();
      }, 30000));
    }
    replay.join();
    // Collects what was posted between the last drain and the end of the thread, and in the
    // stopped pass everything. It follows the join, so no record can arrive after it.
    for (Posted& p : DrainRecv()) got.push_back(p);
    ASSERT_EQ(got.size(), stop ? static_cast<size_t>(CMSS_HIGH_WATER_RECORDS)
                               : static_cast<size_t>(kRecords));
    for (size_t i = 0; i < got.size(); i++) {
      ASSERT_EQ(got[i].data.size(), 4u);
      ASSERT_EQ(get_le32(got[i].data.data()), i);
    }
  }
}

}  // namespace
