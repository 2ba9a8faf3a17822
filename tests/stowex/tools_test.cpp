// The export of live records and the console test of a test file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "fork_baseline.h"
#include "stowex/file_codes.h"
#include "stowex/persfile.h"
#include "stowex/stowex_tools.h"
#include "stowex_fixtures.h"

using namespace stowex_test;

namespace {

// One row of the export table. The record file comes from a function, so it is built only when its
// row runs, and give_output set to false means a null output name is passed and the default name
// is expected.
struct ExportCase {
  const char* name;
  std::function<Bytes()> file;
  bool give_output;
  Bytes want_output;
  const char* summary;  // the five lines after the first
  size_t reports;
};

// Builds the text expected after the "has been generated" line. lo and hi are signed because a
// file without live records is expected to show -1 as its upper version.
std::string Summary(unsigned exported, unsigned length, unsigned deleted, int lo, int hi) {
  char text[300];
  std::snprintf(text, sizeof text,
                "Exported records       : %u\nRecord length          : %u\n"
                "Marked as deleted      : %u\nVersion                : %d-%d\n",
                exported, length, deleted, lo, hi);
  return text;
}

// Joins the parts with nothing between them, which is the layout expected of an export: contents
// only, with no heads or separators.
Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(StowexExport, LiveRecordsBackToBackAndTheSummary) {
  // The 200-byte record follows one of 272 bytes in the last case, so its expected form is those
  // 200 bytes plus 72 zeros.
  Bytes short_rec = Content(200, 5);
  Bytes short_padded = short_rec;
  short_padded.resize(272, 0);
  const ExportCase cases[] = {
      {"live, deleted, live",
       [] {
         // The header fields are code, total, erased, max, slot and last. Slot n starts at n * 522
         // and its data block 150 bytes later; with 272 content bytes and an 8-byte identity that
         // block takes 342 bytes, so it ends at 492, inside the slot. The erased field is 0 while
         // the summary expects 1 deleted record, so the expected count follows the record headers,
         // not this field.
         FileBuilder fb({PERS_COUNTRY_CODE, 3, 0, 3, 522, 3});
         fb.Live(1, 102, Content(272, 1), Identity(1, 0))
             .Deleted(2, 102, Content(272, 2), Identity(2, 0))
             .Live(3, 102, Content(272, 3), Identity(3, 0));
         return fb.bytes;
       },
       false, Concat({Content(272, 1), Content(272, 3)}), nullptr, 0},
      {"no live records",
       [] {
         FileBuilder fb({PERS_CITY_CODE, 1, 0, 1, 404, 1});
         fb.Deleted(1, 102, Content(154, 1), Identity(1, 0));
         return fb.bytes;
       },
       true, Bytes(), nullptr, 0},
      {"old versions are exported, not rewritten",
       [] {
         FileBuilder fb({PERS_COUNTRY_CODE, 2, 0, 2, 522, 2});
         // Versions below 102 carry a 4-byte identity, hence the bare U32. The summary still
         // expects 102-102 for these records stored as 101 and 100, while the file itself must
         // keep its old bytes.
         fb.Live(1, 101, Content(272, 1), U32(1)).Live(2, 100, Content(272, 2), U32(2));
         return fb.bytes;
       },
       true, Concat({Content(272, 1), Content(272, 2)}), nullptr, 0},
      {"a shorter record is written with the first one's length",
       [&] {
         FileBuilder fb({PERS_CRCONF_CODE, 2, 0, 2, 522, 2});
         // An empty identity leaves item 21 out of the data block.
         fb.Live(1, 102, Content(272, 1), Bytes()).Live(2, 102, short_rec, Bytes());
         return fb.bytes;
       },
       true, Concat({Content(272, 1), short_padded}), nullptr, 1},
  };
  // Matched to cases by index, so a new case needs a row here at the same place. The second row
  // shows the range when no live record has narrowed it: 10000 to -1, with the deleted record's
  // version 102 left out.
  const std::string summaries[] = {
      Summary(2, 272, 1, 102, 102),
      Summary(0, 0, 1, 10000, -1),
      Summary(2, 272, 0, 102, 102),
      Summary(2, 272, 0, 102, 102),
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const ExportCase& c = cases[i];
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string name = dir.File("vorn.country");
    Bytes file = c.file();
    WriteAll(name, file);
    // With no output name given, the export is expected to append "_plain" to the record file's
    // name.
    std::string out_name = c.give_output ? dir.File("plain.out") : name + "_plain";
    ReportCatcher reports;
    testing::internal::CaptureStdout();
    int r = STOWEX_Export(name.c_str(), c.give_output ? out_name.c_str() : nullptr);
    std::fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(printed, "File " + out_name + " has been generated\n" + summaries[i]);
    EXPECT_EQ(ReadAll(out_name), c.want_output);
    // Matters for the case without live records: an output file must be made even though no bytes
    // go into it.
    EXPECT_TRUE(Exists(out_name));
    // The record file is untouched, byte for byte.
    EXPECT_EQ(ReadAll(name), file);
    // The short record is reported once, yet the export still returns 1 and writes it padded.
    EXPECT_EQ(reports.Count(), c.reports) << reports.All();
    if (c.reports) {
      EXPECT_TRUE(reports.Has("Illegal record length , record:(2) length:(200)\n"));
    }
  }
}

// Each refusal must return 0, print a reason and leave no output file behind.
TEST(StowexExport, RefusalsWriteNothing) {
  TempDir dir;
  std::string missing = dir.File("absent");
  std::string long_out(120, 'o');
  FileBuilder fb({PERS_COUNTRY_CODE, 1, 0, 1, 522, 1});
  fb.Live(1, 102, Content(272, 1), Identity(1, 0));
  std::string good = dir.File("good");
  WriteAll(good, fb.bytes);
  std::string long_record = dir.path() + "/" + std::string(95, 'r');
  struct Case {
    const char* name;
    std::string file;
    const char* output;
    std::string must_not_exist;
    std::string printed_piece;
  } cases[] = {
      {"record file missing", missing, nullptr, missing + "_plain",
       "The file \"" + missing + "\" could not be opened, error = "},
      {"output name too long", good, long_out.c_str(), long_out, "could not be opened"},
      {"record file name too long for the default output", long_record, nullptr,
       long_record + "_plain", "could not be opened"},
      {"output folder missing", good, "/nonexistent-folder/x", "/nonexistent-folder/x",
       "The file \"/nonexistent-folder/x\" could not be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    int r = STOWEX_Export(c.file.c_str(), c.output);
    std::fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0);
    EXPECT_NE(printed.find(c.printed_piece), std::string::npos) << printed;
    EXPECT_FALSE(Exists(c.must_not_exist));
    // Checked in every round, because trying to export an absent record file must not create it.
    EXPECT_FALSE(Exists(missing));
  }
  // Two cases use this file as input, so one comparison after the loop covers both.
  EXPECT_EQ(ReadAll(good), fb.bytes);
}

// Runs the console test in a child with the given keyboard input; answers
// its result and what it printed.
std::pair<int, std::string> RunConsoleTest(const std::string& file, const std::string& input,
                                           const std::string& out_path) {
  int in[2];
  if (pipe(in) != 0) return {-1, ""};
  pid_t pid = ForkAtBaseline();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    // The child must drop its own copy of the write end; while it stays open, reading the pipe
    // would never reach end of input.
    close(in[1]);
    FILE* out = std::freopen(out_path.c_str(), "w", stdout);
    if (out == nullptr) _exit(99);
    // STOWEX_Test is given a writable, null-terminated copy of the name.
    std::vector<char> name(file.begin(), file.end());
    name.push_back('\0');
    int r = STOWEX_Test(name.data());
    // _exit does not flush stdio buffers, so without this the last printed text could be missing
    // from the output file. _exit itself keeps the child from running the test program's exit
    // handlers.
    std::fflush(stdout);
    _exit(r);
  }
  close(in[0]);
  ssize_t w = write(in[1], input.data(), input.size());
  (void)w;
  // Closing the last write end turns the end of the given input into end of file for the child.
  close(in[1]);
  int status = 0;
  // The output file is read only after the child has ended, when its text is complete.
  waitpid(pid, &status, 0);
  Bytes printed = ReadAll(out_path);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(printed.begin(), printed.end())};
}

TEST(StowexConsoleTest, CreatesAHundredRecordsThenTakesTheMenu) {
  TempDir dir;
  std::string file = dir.File("test.dat");
  // The keys add a record, load record 7, delete record 7 and quit.
  auto [r, printed] = RunConsoleTest(file, "a\nL\n7\nD\n7\nQ\n", dir.File("out"));
  EXPECT_EQ(r, 1);
  const char* in_order[] = {
      "Opening file \"",
      "No records detected, a test number of 100 will be created",
      "The test records have been written",
      "Closing the testfile",
      "Reading the records",
      "FILE HEADER\n File code               : 999\n Total number of records : 100\n",
      " Max number of records   : 100\n Record data length      : 2250\n",
      "Num. current record     : 100\n",
      "Adding, Getting the number.",
      "Adding record 101\nResult = 1\n",
      "Loading record 7\nResult = 1\n",
      "Deleting record 7\nResult = 1\n",
  };
  size_t at = 0;
  for (const char* piece : in_order) {
    // Each search starts where the previous piece was found, so the pieces must appear in the
    // listed order.
    size_t found = printed.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found;
  }
  EXPECT_EQ(printed.find("couldn't be created"), std::string::npos);

  // Reopens the file in this process to check what was stored, not just what was printed.
  CPersFile f(PERS_TEST_CODE, file.c_str(), TEST_CREDIT_LEN);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  std::vector<uint32_t> live = Walk(f);
  // 100 created, plus 101 added, minus 7 deleted leaves 100 live records, the highest still being
  // 101.
  EXPECT_EQ(live.size(), 100u);
  EXPECT_EQ(live.back(), 101u);
  EXPECT_EQ(std::find(live.begin(), live.end(), 7u), live.end());
}

TEST(StowexConsoleTest, EndOfPipedInputEndsTheMenu) {
  TempDir dir;
  std::string file = dir.File("test.dat");
  auto [r, printed] = RunConsoleTest(file, "S\n1\n", dir.File("out"));
  // Input ends without a Q, and the result is 0 where quitting with Q gives 1.
  EXPECT_EQ(r, 0);
  CPersFile f(PERS_TEST_CODE, file.c_str(), TEST_CREDIT_LEN);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  std::vector<uint32_t> live = Walk(f);
  // The standard test deleted 10 and 50 (200 is past the file) and added
  // one record in the first free slot of the walk, 101.
  EXPECT_EQ(live.size(), 99u);
  EXPECT_EQ(std::find(live.begin(), live.end(), 10u), live.end());
  EXPECT_EQ(std::find(live.begin(), live.end(), 50u), live.end());
  EXPECT_EQ(live.back(), 101u);
}

}  // namespace
