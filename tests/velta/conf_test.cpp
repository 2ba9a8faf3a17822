// vorn.cfg: the result of reading it, the line refused, the globals and host
// slots it sets, and its echo in vorn.log, which never carries a password.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log/log_index.h"
#include "session/session_globals.h"
#include "transport/dcon.h"
#include "transport/queues.h"
#include "velta/velta_lib.h"
#include "velta_support.h"

namespace {

using veltatest::LogTexts;
using veltatest::RecordingHost;
using veltatest::WorkDir;

// Clears the fixed-size fields and flags that a reading leaves as they were when no line names
// them, so one case's values cannot satisfy the next one's check. The send mode and the access
// tables are left out because the reading restarts them: the case with no send_mode expects 2
// right after a case that set 3.
void ResetConfig() {
  std::memset(Glb_Local_Machine, 0, sizeof Glb_Local_Machine);
  std::memset(Glb_User_Code, 0, sizeof Glb_User_Code);
  std::memset(Gbl_Branch_Code, 0, sizeof Gbl_Branch_Code);
  std::memset(Gbl_User_Name, 0, sizeof Gbl_User_Name);
  std::memset(Glb_User_Key, 0, sizeof Glb_User_Key);
  std::memset(Glb_suscribed_message, 0, sizeof Glb_suscribed_message);
  Glb_Language = 0;
  Glb_Message_Code = 0;
  Glb_Send_Msg_Delay_Millisec = 0;
}

// Builds the string from an explicit length, so the NUL padding takes part in the comparison and a
// field filled to its last byte, with no terminator, can still be read.
std::string Bytes(const char* p, size_t n) { return std::string(p, n); }

// With no slash in the path, rfind gives npos, and npos + 1 wraps to 0, so the whole text comes
// back.
std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Gives the address in network byte order, the form the host slots are compared in. The text must
// be a valid dotted IPv4 address, because the result of inet_pton is not looked at.
uint32_t Ip(const char* dotted) {
  in_addr a;
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// Reads the file through Initialize, then lets the log thread write what was
// logged, and answers Initialize's result and vorn.log's text records.
class Conf : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    Glb_Log_Mss.Initialize();
  }
  void TearDown() override { LOG_End(); }

  // Goes through the whole path a host would use: file on disk, Initialize, then the log. Flush
  // has to come before LogTexts, since the records asked for are written by the log thread that
  // Flush runs. The texts are collected whatever the result code, so a refused file can be checked
  // for its echo too.
  int Read(const std::string& cfg, std::vector<std::string>* texts = nullptr) {
    veltatest::WriteText(dir_ / "vorn.cfg", cfg);
    const int rc = host_.Initialize();
    Flush();
    if (texts != nullptr) *texts = LogTexts(dir_ / "vorn.log");
    return rc;
  }
  // Runs the log thread just long enough to empty the queue. The TCP_SHUTTING_DOWN entry is
  // collected after what the reading logged and is what lets LOG_Process return; without it the
  // join would wait on a thread with no reason to end.
  void Flush() {
    std::thread writer([] { LOG_Process(nullptr); });
    Glb_Log_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
    writer.join();
  }

  // Declared before the host, so the directory exists when the host is built and is still there
  // when the host is destroyed.
  WorkDir dir_;
  RecordingHost host_;
};

TEST_F(Conf, SyntaxAndBounds) {
  // Far past the longest line accepted. The oper_file_version rows fix the exact limit: the key
  // and its blank take 18 characters, so 1006 more make 1024 without the newline and pass, while
  // 1007 make 1025 and are refused. The local_code after a refused line must stay unset, which
  // shows that reading stops there.
  const std::string line(1100, 'x');
  struct Case {
    std::string cfg;
    int rc;
    int line;  // of a 3
    // Run after the reading whatever its result, so a row can also check what a refused file left
    // set; nullptr means there is nothing more to check.
    std::function<void()> check;
  } cases[] = {
      {"data_server DS01\nuser_name = Ana\n", 0, 0,
       [] { EXPECT_EQ(Bytes(Gbl_User_Name, 10), std::string("Ana\0\0\0\0\0\0\0", 10)); }},
      {"data_server DS01\nUSER_NAME Ana\n", 0, 0,
       [] { EXPECT_EQ(Bytes(Gbl_User_Name, 4), std::string("Ana\0", 4)); }},
      {"data_server DS01\nuser_name=Ana\n", 3, 2, nullptr},
      {"data_server DS01\nuser_name =Ana\n", 3, 2, nullptr},
      {"data_server DS01\nusername Bartolomeo_long\n", 0, 0,
       [] { EXPECT_EQ(Bytes(Gbl_User_Name, 10), "Bartolomeo"); }},
      {"data_server DS01\n#key value\n", 0, 0, nullptr},
      {"data_server DS01\n#key\n", 3, 2, nullptr},
      {"data_server DS01\n# a comment\n\n\t\n", 0, 0, nullptr},
      {"local_code M1\nuser_code U\nbranch_code BR\n", 21, 0,
       [] {
         // Result 21 is given after the lines have been applied: the three codes are set although
         // data_server is missing. Values shorter than their field are padded with NULs.
         EXPECT_EQ(Bytes(Glb_Local_Machine, 4), std::string("M1\0\0", 4));
         EXPECT_EQ(Bytes(Glb_User_Code, 4), std::string("U\0\0\0", 4));
         EXPECT_EQ(Bytes(Gbl_Branch_Code, 8), std::string("BR\0\0\0\0\0\0", 8));
       }},
      {"data_server DS01\nlocal_code M0012345\n", 0, 0,
       [] { EXPECT_EQ(Bytes(Glb_Local_Machine, 4), "M001"); }},
      {"data_server DS01\nds_tcp_port 70000\n", 3, 2, nullptr},
      {"data_server DS01\nds_tcp_port -1\n", 3, 2, nullptr},
      {"data_server DS01\nds_tcp_port 80x\n", 3, 2, nullptr},
      {"data_server DS01\nds_tcp_port 65535\n", 0, 0,
       [] { EXPECT_EQ(glb_DCon_DESCR.tcp_port[0], 65535); }},
      {"data_server DS01\nds_ip_address 10.0.0\n", 3, 2, nullptr},
      {"data_server DS01\nds_ip_address server.example\n", 3, 2, nullptr},
      {"data_server DS01\nds_ip_address 10.1.2.3\n", 0, 0,
       [] { EXPECT_EQ(glb_DCon_DESCR.fhost[0], Ip("10.1.2.3")); }},
      {"data_server DS01\nsend_mode 4\n", 3, 2, nullptr},
      {"data_server DS01\nsend_mode 3\n", 0, 0, [] { EXPECT_EQ(glb_DCon_DESCR.modesend, 3); }},
      {"data_server DS01\n", 0, 0, [] { EXPECT_EQ(glb_DCon_DESCR.modesend, 2); }},
      {"data_server DS01\ntable_code 31\n", 3, 2, nullptr},
      {"data_server DS01\ntable_code 0 Grupos_Vigentes\n", 3, 2, nullptr},
      {"data_server DS01\ntable_code 40000 Grupos_Vigentes\n", 3, 2, nullptr},
      {"data_server DS01\ntable_code 31 Grupos_Vigentes\ntable_code 36 indices_vigentes\n", 0, 0,
       [] {
         // Entries are filled in file order, the code beside the number for the named table; the
         // name matches in lower case too. A zero code closes the list.
         EXPECT_EQ(Glb_access_tables[0][0], 31);
         EXPECT_EQ(Glb_access_tables[0][1], 14);
         EXPECT_EQ(Glb_access_tables[1][0], 36);
         EXPECT_EQ(Glb_access_tables[1][1], 17);
         EXPECT_EQ(Glb_access_tables[2][0], 0);
       }},
      {"data_server DS01\ntable_code 31 Chat\ntable_code 32 Global_Table\n", 0, 0,
       [] { EXPECT_EQ(Glb_access_tables[0][0], 0); }},
      {"data_server DS01\nlanguage ENGLISH\n", 0, 0, [] { EXPECT_EQ(Glb_Language, 0); }},
      {"data_server DS01\nlanguage SPANISH\n", 0, 0, [] { EXPECT_EQ(Glb_Language, 1); }},
      {"data_server DS01\nlanguage english\n", 0, 0, [] { EXPECT_EQ(Glb_Language, 2); }},
      {"data_server DS01\nuse_msg_code 121 in markets 69 140 141\n", 0, 0,
       [] {
         // The count follows the numbers after "in markets", so the third market sits at index 2.
         EXPECT_EQ(Glb_Message_Code, 121);
         ASSERT_EQ(Glb_markets_code_counter, 3);
         EXPECT_EQ(Glb_Markets_Code[2], 141);
       }},
      {"data_server DS01\nuse_msg_code 121\n", 3, 2, nullptr},
      {"data_server DS01\nuse_msg_code 121 in 69\n", 3, 2, nullptr},
      {"data_server DS01\nuse_msg_code 121 in markets\n", 3, 2, nullptr},
      {"data_server DS01\ntesting_file vorn.log\n", 3, 2, nullptr},
      {"data_server DS01\ntesting_file ../" + Base(dir_.path()) + "/./vorn.log\n", 3, 2, nullptr},
      {"data_server DS01\ntesting_file day.log\ntesting_output_file ./day.log\n", 3, 3, nullptr},
      {"data_server DS01\ntesting_output_file out.log\ntesting_file out.log\n", 3, 3, nullptr},
      {"data_server DS01\ntesting_file day.log\ntesting_output_file vorn.log\n", 3, 3, nullptr},
      {"data_server DS01\ntesting_file day.log\ntesting_output_file out.log\n", 0, 0,
       [] {
         EXPECT_EQ(Glb_run_log_testing, 1);
         EXPECT_EQ(Glb_run_log_output, 1);
         EXPECT_STREQ(Glb_logging_test_output_name, "out.log");
       }},
      {"data_server DS01\n" + line + "\nlocal_code M9\n", 3, 2,
       [] { EXPECT_EQ(Glb_Local_Machine[1], 0); }},
      {"data_server DS01\noper_file_version " + std::string(1006, 'y') + "\nlocal_code M8\n", 0, 0,
       [] { EXPECT_EQ(Bytes(Glb_Local_Machine, 2), "M8"); }},
      {"data_server DS01\noper_file_version " + std::string(1007, 'y') + "\nlocal_code M7\n", 3, 2,
       [] { EXPECT_EQ(Glb_Local_Machine[0], 0); }},
      {"data_server DS01\nlocal_code M6\noper_file_version " + std::string(1006, 'y'), 0, 0,
       [] { EXPECT_EQ(Bytes(Glb_Local_Machine, 2), "M6"); }},
      {"data_server DS01\ntransaction_feed 1\n", 0, 0,
       [] {
         for (int c : {121, 111, 113, 112, 87, 176, 132, 153, 879, 114, 177, 300, 291, 575})
           EXPECT_EQ(Glb_suscribed_message[c], 1) << c;
         // Code 133 stays off here because it has its own directive, tamvik_feed, tested in the
         // next row.
         EXPECT_EQ(Glb_suscribed_message[133], 0);
       }},
      {"data_server DS01\ntamvik_feed 1\n", 0, 0,
       [] { EXPECT_EQ(Glb_suscribed_message[133], 1); }},
      {"data_server DS01\nsend_msg_delay_millisec -5\nlog_last_processed_message First\n", 0, 0,
       [] {
         // A negative delay is stored as written, and of the word "First" just the initial letter
         // is kept.
         EXPECT_EQ(Glb_Send_Msg_Delay_Millisec, -5);
         EXPECT_EQ(Glb_log_last_processed_message, 'F');
       }},
      {"data_server DS01\nuser_name\n", 3, 2, nullptr},
      {"data_server DS01\nunknown_key\n", 3, 2, nullptr},
      {"data_server DS01\nunknown_key value\n", 0, 0, nullptr},
      {"user_name Ana\n", 21, 0, [] { EXPECT_EQ(Bytes(Gbl_User_Name, 3), "Ana"); }},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(i++) + ": " + c.cfg.substr(0, 80));
    // SetUp runs once for the whole table, so the globals have to be cleared again before each
    // row.
    ResetConfig();
    std::vector<std::string> texts;
    EXPECT_EQ(Read(c.cfg, &texts), c.rc);
    if (c.rc == 3) {
      EXPECT_STREQ(host_.last_error_msg,
                   ("Config file has incorrect line " + std::to_string(c.line)).c_str());
    }
    if (c.rc == 21) {
      EXPECT_STREQ(host_.last_error_msg, "There is no \"data_server\" directive in the config file");
    }
    if (c.check) c.check();
    // Ends this row's log before the next row reads a new file. TearDown calls LOG_End once more
    // after the last row, so it has to stand a repeated call.
    LOG_End();
  }
}

// Chat is a known message kind but not a table, so the entry is skipped with a log record while
// the reading still answers 0.
TEST_F(Conf, TheNotHandledLineNamesTheTable) {
  std::vector<std::string> texts;
  ASSERT_EQ(Read("data_server DS01\ntable_code 31 Chat\n", &texts), 0);
  const std::string want = "ER-Table code 31 with name Chat defined in config file is not handled. "
                           "This table code will be ignored.";
  EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end());
}

TEST_F(Conf, MissingFile) {
  // Initialize is called directly because Read would first create the file.
  EXPECT_EQ(host_.Initialize(), 2);
  EXPECT_EQ(std::string(host_.last_error_msg), "Config file " + (dir_ / "vorn.cfg") + " does not exist");
}

// No path at all: a file that cannot be opened, named by an empty text,
// after the same resets as any reading.
TEST_F(Conf, NoPathIsAFileThatCannotBeOpened) {
  // A full reading first, so that the counter and both testing flags are nonzero and the zeros
  // expected below can come only from the resets.
  ASSERT_EQ(Read("data_server DS01\ntesting_file day.log\ntesting_output_file out.log\n"), 0);
  ASSERT_EQ(glb_dss_counter.load(), 1);
  ASSERT_EQ(Glb_run_log_testing, 1);
  EXPECT_EQ(host_.Read_Conf_File(nullptr), 2);
  EXPECT_STREQ(host_.last_error_msg, "Config file  does not exist");
  EXPECT_EQ(glb_dss_counter.load(), 0);
  EXPECT_EQ(Glb_run_log_testing, 0);
  EXPECT_EQ(Glb_run_log_output, 0);
}

// Anything but a regular file is refused as one that cannot be opened, at
// once: a FIFO would hold Login until some writer came, a directory would
// read as a file without directives.
TEST_F(Conf, ANonRegularFileCannotBeOpened) {
  const std::string path = dir_ / "vorn.cfg";
  const struct {
    const char* what;
    std::function<int()> make;
  } cases[] = {{"fifo", [&] { return mkfifo(path.c_str(), 0600); }},
               {"directory", [&] { return mkdir(path.c_str(), 0700); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.make(), 0);
    host_.Clear();
    // -1 stands for "still running"; it is the value the wait below polls against.
    std::atomic<int> rc{-1};
    // Login runs on its own thread so that a wait on the FIFO shows up as a failed expectation
    // after 3 seconds instead of hanging the test.
    std::thread login([&] { rc = host_.Login(nullptr, nullptr); });
    const bool returned = veltatest::WaitUntil([&] { return rc.load() != -1; }, 3000);
    if (!returned) {
      // A writer that comes and goes ends the reader's wait.
      const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) close(w);
    }
    // Joined before the ASSERT below: a fatal assertion returns from the test, and destroying a
    // thread that is still joinable ends the process.
    login.join();
    EXPECT_TRUE(returned) << "Login waited on the file";
    EXPECT_EQ(rc.load(), 2);
    ASSERT_EQ(host_.Of("error", 2).size(), 1u);
    EXPECT_EQ(host_.Of("error", 2)[0].text, "Config file " + path + " does not exist");
    // Should Login succeed after all, the session is closed before the next case starts.
    if (rc.load() == 0) host_.Logout();
    // The path must be free again for the next case to create its own kind of file there.
    EXPECT_EQ(c.what[0] == 'f' ? unlink(path.c_str()) : rmdir(path.c_str()), 0);
  }
}

// A directive fills its half of the current slot and moves to the next slot when that half is
// already taken. In the second case the second address opens slot 1, port 7001 fits beside it, and
// port 7002 finds slot 1's port taken and opens slot 2, which keeps address 0.0.0.0.
TEST_F(Conf, HostSlotsFollowTheOrderOfTheFile) {
  struct Slot {
    const char* ip;
    int port;
  };
  struct Case {
    std::string lines;
    std::vector<Slot> slots;
  } cases[] = {
      {"ds_ip_address 10.0.0.1\nds_tcp_port 7001\nds_ip_address 10.0.0.2\nds_tcp_port 7002\n",
       {{"10.0.0.1", 7001}, {"10.0.0.2", 7002}}},
      {"ds_ip_address 10.0.0.1\nds_ip_address 10.0.0.2\nds_tcp_port 7001\nds_tcp_port 7002\n",
       {{"10.0.0.1", 0}, {"10.0.0.2", 7001}, {"0.0.0.0", 7002}}},
      {"ds_tcp_port 7001\nds_ip_address 10.0.0.1\n", {{"10.0.0.1", 7001}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ASSERT_EQ(Read("data_server DS01\n" + c.lines), 0);
    // The field holds the index of the last slot in use, not a count: one host gives 0.
    EXPECT_EQ(glb_DCon_DESCR.number_of_hosts, c.slots.size() - 1);
    for (size_t s = 0; s < c.slots.size(); s++) {
      EXPECT_EQ(glb_DCon_DESCR.fhost[s], Ip(c.slots[s].ip)) << s;
      EXPECT_EQ(glb_DCon_DESCR.tcp_port[s], c.slots[s].port) << s;
    }
    LOG_End();
  }
  // Past 36 addresses the last slot is overwritten.
  std::string many = "data_server DS01\n";
  for (int i = 1; i <= 40; i++) many += "ds_ip_address 10.0.1." + std::to_string(i) + "\n";
  // Addresses .1 to .35 fill slots 0 to 34; .36 to .40 are then written one over another into slot
  // 35, so .40 remains.
  ASSERT_EQ(Read(many), 0);
  EXPECT_EQ(glb_DCon_DESCR.number_of_hosts, 35u);
  EXPECT_EQ(glb_DCon_DESCR.fhost[34], Ip("10.0.1.35"));
  EXPECT_EQ(glb_DCon_DESCR.fhost[35], Ip("10.0.1.40"));
}

// The echo of a line whose key contains "password", in either case and even behind a #, stops
// after the key, whether a blank, a tab or an equals sign follows. The user_name row is the
// control: an ordinary line is echoed whole.
TEST_F(Conf, EchoCarriesNoPassword) {
  struct Case {
    const char* line;
    const char* echo;
  } cases[] = {
      {"password s3cret", "password"},
      {"PASSWORD = s3cret", "PASSWORD"},
      {"password=s3cret", "password"},
      {"# password s3cret", "# password"},
      {"old_Password\ts3cret", "old_Password"},
      {"user_name Ana", "user_name Ana"},
  };
  std::string cfg = "data_server DS01\n";
  for (const Case& c : cases) cfg += std::string(c.line) + "\n";
  std::vector<std::string> texts;
  // "password=s3cret" is a key without value: the reading stops there.
  EXPECT_EQ(Read(cfg, &texts), 3);
  EXPECT_STREQ(host_.last_error_msg, "Config file has incorrect line 4");
  const std::string all = veltatest::ReadAll(dir_ / "vorn.log");
  EXPECT_EQ(all.find("s3cret"), std::string::npos);
  // Row i sits on file line i + 2, after data_server. The third row is the refused line itself, so
  // a line is echoed even when the reading fails on it.
  for (int i = 0; i < 3; i++) {
    const std::string want = "ER-Conf-line " + std::to_string(i + 2) + ": " + cases[i].echo;
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
  }
  // Leaving the value out of the echo does not lose it: the key is still stored for the session.
  EXPECT_EQ(Bytes(Glb_User_Key, 7), std::string("s3cret\0", 7));

  // The lines after it, in a file that reads to its end.
  cfg = "data_server DS01\n";
  for (int i = 3; i < 6; i++) cfg += std::string(cases[i].line) + "\n";
  ASSERT_EQ(Read(cfg, &texts), 0);
  EXPECT_EQ(veltatest::ReadAll(dir_ / "vorn.log").find("s3cret"), std::string::npos);
  for (int i = 3; i < 6; i++) {
    const std::string want = "ER-Conf-line " + std::to_string(i - 1) + ": " + cases[i].echo;
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
  }
}

TEST_F(Conf, EachReadingListsItsMarketsAnew) {
  const std::string cfg = "data_server DS01\nuse_msg_code 121 in markets 69 140 141\n";
  // Twelve readings of three markets make 36, past the 30 the list holds, so a count carried over
  // would show as 6 on the second reading and go on to hit the limit.
  for (int reading = 0; reading < 12; reading++) {
    ASSERT_EQ(Read(cfg), 0);
    EXPECT_EQ(Glb_markets_code_counter, 3) << "reading " << reading;
    LOG_End();
  }
  // More than 30 on one line: the first 30 are kept and the excess reported.
  std::string many = "data_server DS01\nuse_msg_code 111 IN MARKETS";
  // 32 markets leave two over, yet a single report is expected for the line and the reading still
  // answers 0. The keywords are accepted in capitals as well.
  for (int m = 1; m <= 32; m++) many += " " + std::to_string(m);
  host_.Clear();
  ASSERT_EQ(Read(many + "\n"), 0);
  EXPECT_EQ(Glb_markets_code_counter, 30);
  EXPECT_EQ(Glb_Markets_Code[29], 30);
  EXPECT_EQ(host_.Of("error", 3).size(), 1u);
}

// The market list takes the rest of the line being read: called by a host
// outside a reading, before or after one, it refuses with 1 and a report,
// and the list stays as the reading left it.
TEST_F(Conf, MarketsListOutsideAReadingIsRefused) {
  // An array rather than a literal, because the function takes a pointer to writable text.
  char line[] = "121 in markets 69";
  EXPECT_EQ(COMMON_Set_Code_Markets_List(line), 1);
  ASSERT_EQ(Read("data_server DS01\nuse_msg_code 121 in markets 69 140\n"), 0);
  EXPECT_EQ(COMMON_Set_Code_Markets_List(line), 1);
  EXPECT_EQ(COMMON_Set_Code_Markets_List(nullptr), 1);
  EXPECT_EQ(Glb_markets_code_counter, 2);
  EXPECT_EQ(Glb_Markets_Code[1], 140);
  // One report for each of the three refused calls, the one made before the reading included, as
  // the host's record is not cleared in between.
  EXPECT_EQ(host_.Of("error", 14).size(), 3u);
}

TEST_F(Conf, AccessTablesKeepTheirClosingEntry) {
  std::string cfg = "data_server DS01\n";
  // Codes start at 1 because 0 is refused as a bad line.
  for (int i = 0; i < VORN_MAX_ACCESS_TABLES + 3; i++)
    cfg += "table_code " + std::to_string(1 + i) + " Hechos_Vigentes\n";
  std::vector<std::string> texts;
  ASSERT_EQ(Read(cfg, &texts), 0);
  // The last entry is reserved for the closing zeros, so codes 1 to VORN_MAX_ACCESS_TABLES - 1 are
  // kept, the highest at index VORN_MAX_ACCESS_TABLES - 2.
  EXPECT_EQ(Glb_access_tables[VORN_MAX_ACCESS_TABLES - 2][0], VORN_MAX_ACCESS_TABLES - 1);
  EXPECT_EQ(Glb_access_tables[VORN_MAX_ACCESS_TABLES - 1][0], 0);
  EXPECT_EQ(Glb_access_tables[VORN_MAX_ACCESS_TABLES - 1][1], 0);
  int not_handled = 0;
  for (const std::string& t : texts)
    if (t.find("is not handled") != std::string::npos) not_handled++;
  // Of the maximum plus 3 lines, the maximum minus 1 find room; the other 4 are each logged as not
  // handled, and the reading still succeeds.
  EXPECT_EQ(not_handled, 4);
}

}  // namespace
