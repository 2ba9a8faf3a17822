// The previous-date request file: dates, what Login answers, whether the file
// stays, and the refusal of every Login once a requested log never began.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "session/session_globals.h"
#include "velta/velta_lib.h"
#include "velta_support.h"

namespace {

using veltatest::Exists;
using veltatest::RecordingHost;
using veltatest::WorkDir;

// An empty or null date is valid, meaning that no date is given. Otherwise exactly eight digits
// forming a real calendar day are needed: 20000229 passes, 19000229 fails because 1900 is no leap
// year, and "2023O401" fails on its letter O.
TEST(PrevDate, DateRules) {
  struct Case {
    const char* date;
    int valid;
  } cases[] = {
      {"", 1},          {"20000229", 1}, {"19000229", 0}, {"20230229", 0}, {"20240229", 1},
      {"20230431", 0},  {"20230430", 1}, {"20230631", 0}, {"20230931", 0}, {"20231131", 0},
      {"20231231", 1},  {"00000000", 0}, {"2023041", 0},  {"2023-4-1", 0}, {"202304011", 0},
      {"20231301", 0},  {"20230100", 0}, {"00010101", 1}, {"99991231", 1}, {"2023O401", 0},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::strcpy(buf, c.date);
    EXPECT_EQ(VELTA_Validate_Date(buf), c.valid) << c.date;
  }
  EXPECT_EQ(VELTA_Validate_Date(nullptr), 1);
  // The year is taken as it stands, with no century added: 96 is a leap year by plain division by
  // four. Year 0 answers 0 although it divides by 400.
  struct Leap {
    short year;
    short leap;
  } years[] = {{2000, 1}, {1900, 0}, {2024, 1}, {2023, 0}, {96, 1}, {0, 0}, {4, 1}, {99, 0}, {2100, 0}};
  for (const Leap& y : years) EXPECT_EQ(VELTA_IsLeapyr(y.year), y.leap) << y.year;
}

// The request state lives in process-wide globals that outlast a session, so it is cleared both
// before and after each test. Otherwise a date asked for in one test could make the next test's
// Login fail with 29.
class PrevDateLogin : public testing::Test {
 protected:
  void SetUp() override {
    Glb_Prev_Date_Log_Req_Successfullty = 0;
    Glb_Status_Init_Ask_Log = 0;
    Glb_Prev_Date_Log_Req[0] = '\0';
    veltatest::WriteText(dir_ / "vorn.cfg", veltatest::TestModeConf(dir_));
  }
  void TearDown() override {
    // Ends a session the test left open before its globals are cleared. The result is ignored,
    // since with no session Logout merely answers 4.
    host_.Logout();
    Glb_Prev_Date_Log_Req_Successfullty = 0;
    Glb_Status_Init_Ask_Log = 0;
    Glb_Prev_Date_Log_Req[0] = '\0';
  }
  std::string Request() const { return dir_ / VORN_TMP_CONFIG_FILE_NAME; }
  // The recorded day without its closing record: the session lasts until
  // Logout, so a pending previous date cannot end it first.
  void DayThatStaysOpen() {
    const std::string t = "20260301120000";
    logfix::WriteFile(dir_ / "day.log",
                      logfix::Join({logfix::Text(t, "-ROD-Status changed to opened connection"),
                                    logfix::Message(t, "RM-Message Received",
                                                    "111" + std::string(60, 'b'), 10, 'D')}));
  }

  WorkDir dir_;
  RecordingHost host_;
};

// Runs Login against each form of the file. A good date is taken from the first line that is
// neither blank nor a comment, using eight characters after leading blanks, so "2024022912
// trailing words" asks for 20240229 and "2023-04-01" is reported as "2023-04-". The file is
// removed on success and stays after an error. The \xff literals are split because a hex escape
// would otherwise swallow the digits that follow.
TEST_F(PrevDateLogin, ResultAndFile) {
  struct Case {
    const char* text;  // nullptr: no file
    int rc;
    bool kept;
    const char* requested;
    std::string report;  // the text reported with next action 999
  } cases[] = {
      {nullptr, 0, false, "", ""},
      {"# asked by the operator\n\n20240229\n", 0, false, "20240229", ""},
      {"2024022912 trailing words\n", 0, false, "20240229", ""},
      {"  \t20231231\r\n", 0, false, "20231231", ""},
      {"# only\n#  comments\n", 26, true, "", "Empty temporal config file "},
      {"", 26, true, "", "Empty temporal config file "},
      {"20230229\n", 27, true, "", "Invalid date (20230229) in the tmp config file ("},
      {"20230431\n", 27, true, "", "Invalid date (20230431) in the tmp config file ("},
      {"00000000\n", 27, true, "", "Invalid date (00000000) in the tmp config file ("},
      {"2023-04-01\n", 27, true, "", "Invalid date (2023-04-) in the tmp config file ("},
      {"\xff" "20240101\n", 25, true, "", "Reading temporal config file "},
      {"# a comment\n2024\xff" "0101\n", 25, true, "", "Reading temporal config file "},
  };
  DayThatStaysOpen();
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(i++));
    // A case that asked for a date leaves it pending, since this recorded day begins no log.
    // Without the reset the next Login would answer 29 instead of its own result.
    Glb_Prev_Date_Log_Req_Successfullty = 0;
    Glb_Prev_Date_Log_Req[0] = '\0';
    // Failed cases keep their file, so it is removed here to let the next case start from its own
    // text or from none.
    std::remove(Request().c_str());
    if (c.text != nullptr) veltatest::WriteText(Request(), c.text);
    host_.Clear();
    EXPECT_EQ(host_.Login(nullptr, nullptr), c.rc);
    EXPECT_EQ(Exists(Request()), c.kept);
    EXPECT_STREQ(Glb_Prev_Date_Log_Req, c.requested);
    // The flag is raised only when a date was accepted; a missing file gives a normal Login with
    // the flag still 0.
    EXPECT_EQ(Glb_Prev_Date_Log_Req_Successfullty, c.requested[0] != '\0' ? 1 : 0);
    if (c.rc != 0) {
      auto errors = host_.Of("error", c.rc);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].text.substr(0, c.report.size()), c.report);
      EXPECT_NE(errors[0].text.find(Request()), std::string::npos);
      EXPECT_EQ(errors[0].next_action, 999);
      EXPECT_EQ(host_.Logout(), 4) << "no session may start";
    } else {
      EXPECT_EQ(host_.Logout(), 0);
    }
  }
}

// A directory at the file's path produces a genuine read error, whichever user runs the test. It
// gives the same code 25 as the unreadable bytes in the table above.
TEST_F(PrevDateLogin, AFileThatCannotBeReadGives25) {
  ASSERT_EQ(mkdir(Request().c_str(), 0755), 0);  // opens, but reading fails
  EXPECT_EQ(host_.Login(nullptr, nullptr), 25);
  ASSERT_EQ(host_.Of("error", 25).size(), 1u);
  EXPECT_EQ(host_.Of("error", 25)[0].text, "Reading temporal config file " + Request());
  rmdir(Request().c_str());
}

TEST_F(PrevDateLogin, ALogThatNeverBeganRefusesEveryLogin) {
  DayThatStaysOpen();
  veltatest::WriteText(Request(), "20240101\n");
  ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  ASSERT_EQ(host_.Logout(), 0);  // the session ended before its log began
  // The first Login already removed the request file, so these refusals come from the remembered
  // state. Repeating them shows that a refusal does not clear that state, and clearing the host
  // makes the count of one apply to this attempt alone.
  for (int attempt = 0; attempt < 3; attempt++) {
    host_.Clear();
    EXPECT_EQ(host_.Login(nullptr, nullptr), 29);
    auto errors = host_.Of("error", 29);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text,
              "Messages asked of previous date (20240101) not received. Shutdown the aplication "
              "and try again.");
    EXPECT_EQ(errors[0].next_action, 999);
    EXPECT_EQ(host_.Logout(), 4);
  }
  // Once the requested log has begun, Login works again.
  Glb_Status_Init_Ask_Log = 1;
  EXPECT_EQ(host_.Login(nullptr, nullptr), 0);
}

// A test-mode replay that closes its connection before any log begin, with a
// previous date asked for: the session ends itself with error 29 after the
// disconnection.
TEST_F(PrevDateLogin, AReplayClosingBeforeItsLogBeganGives29) {
  veltatest::WriteText(Request(), "20240101\n");
  ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  // The error arrives while the replay runs, after Login has returned, so it has to be waited for.
  ASSERT_TRUE(veltatest::WaitUntil([&] { return !host_.Of("error", 29).empty(); }));
  auto errors = host_.Of("error", 29);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text,
            "Messages asked of previous date (20240101) not received. Shutdown the aplication "
            "and try again.");
  EXPECT_EQ(errors[0].next_action, 999);
  std::vector<std::string> order;
  // Other callbacks of the replay are left out, so only the order of these two is checked.
  for (const veltatest::Callback& c : host_.Calls())
    if (c.what == "disconnection" || (c.what == "error" && c.code == 29)) order.push_back(c.what);
  EXPECT_EQ(order, (std::vector<std::string>{"disconnection", "error"}));
  // The error is reported first, then the session ends itself.
  EXPECT_TRUE(veltatest::WaitUntil([] {
    // Reporting the error and ending the session are separate steps. Calling Logout between them
    // could still find the session open and not answer 4.
    return !VELTA_In_Session();
  }));
  EXPECT_EQ(host_.Logout(), 4) << "the session has ended itself";
  host_.Clear();
  EXPECT_EQ(host_.Login(nullptr, nullptr), 29);
}

}  // namespace
