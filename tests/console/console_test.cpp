// The console program as its user meets it: skarntest runs on a
// pseudo-terminal (or with its input on a pipe) in a fresh directory, and
// each key is typed only once the text it answers has appeared.
//
// SKARNTEST names the program to run (the build's own by default) and
// SKARNTEST_EMULATOR the command that runs it (the build's cross-compiling
// emulator by default, e.g. "qemu-i386 -L /"); SKARNTEST_DATA the folder of
// the recorded day (day.log, vorn.cfg and day.expect, the messages its replay
// delivers, in order).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bounded_wait.h"
#include "fork_baseline.h"
#include "remove_tree.h"
#include "test_files.h"

namespace {

using testsupport::ReadAll;

std::string Setting(const char* env, const char* built) {
  const char* v = std::getenv(env);
  return v != nullptr ? v : built;
}

std::string Program() { return Setting("SKARNTEST", SKARNTEST_PATH); }
std::string Emulator() { return Setting("SKARNTEST_EMULATOR", SKARNTEST_EMULATOR); }
std::string DataDir() { return Setting("SKARNTEST_DATA", SKARNTEST_DATA_DIR); }

// Every wait's bound; an emulated program runs several times slower.
int BoundMs() { return Emulator().empty() ? 20000 : 90000; }

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line + "\n");
  return out;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CopyFile(const std::string& from, const std::string& to) {
  const std::string bytes = ReadAll(from);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << bytes;
  return !bytes.empty() && out.good();
}

// Texts with which the callbacks' lines begin.
const char* const kCallbackStarts[] = {"OnMessageReceived : ", "Connection established.",
                                       "Connection try failed", "Disconnection occurred",
                                       "Status changed ",      "Error "};

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}

// Callback lines in the text; "Error code " is the menu's own line.
size_t CallbackLines(const std::string& text) {
  size_t n = 0;
  for (const char* start : kCallbackStarts) n += CountOf(text, start);
  return n - CountOf(text, "Error code ");
}

// Where each piece is found, in order, one after the other; npos when one is
// missing.
size_t FindInOrder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& p : pieces) {
    at = text.find(p, at);
    if (at == std::string::npos) return at;
    at += p.size();
  }
  return at;
}

std::string Menu(int display) {
  return "\nSimple SKARN test - Version 3.0.0.8 x86\n"
         "-------------------------------------------\n\nOptions are:\n\nL- Make login.\n"
         "D- set(1)-unset(0) mode to Display/process msgs as they are received (" +
         std::to_string(display) +
         ").\nV- View fields depth.\nP- set msg as Processed.\nE- send FI TradE msg.\n"
         "G- Send back Tamvik message.\nO- make logOut.\nQ- Quit.\n\nOption ? \n";
}

const char kUserPrompt[] = "Type the username (ENTER to use value from vorn.cfg):\n";
const char kPasswordPrompt[] = "Type the password (ENTER to use value from vorn.cfg):\n";
const char kTypePrompt[] = "Type the message type (for example, Orden_Transaccion):\n";
const char kNumberPrompt[] = "Type the message number (for example, 123):\n";
const char kOptionPrompt[] =
    "Select buyer and/or seller data filled option:\n1- Buyer Side.\n2- Seller Side.\n"
    "3- Buyer and Seller Side.\n4- Status.\n5- Login Conditions.\n\nChoose one Option ? \n";
const char kFinalized[] = "Interactive testing finalized\n";

// One run of the program in its own directory.
class Console {
 public:
  // stdin_pipe: the input is a pipe (written at once by Type and closed by
  // EndInput); the output is the terminal either way.
  Console(const std::string& dir, bool stdin_pipe) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    tcgetattr(slave_, &initial_);
    int in[2] = {-1, -1};
    if (stdin_pipe && pipe(in) != 0) return;
    std::vector<std::string> args = Words(Emulator());
    args.push_back(Program());
    pid_ = ForkAtBaseline();
    if (pid_ == 0) {
      close(master_);
      login_tty(slave_);
      if (stdin_pipe) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
      }
      if (chdir(dir.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(slave_);
    slave_ = -1;
    if (stdin_pipe) {
      close(in[0]);
      input_ = in[1];
    } else {
      input_ = master_;
    }
  }

  ~Console() {
    Kill();
    if (input_ != master_ && input_ >= 0) close(input_);
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return pid_ > 0; }

  // Waits until the text appears after the end of the previous match, or
  // (same_start) after where the previous one was looked for.
  bool WaitFor(const std::string& text, bool same_start) {
    const size_t start = same_start ? start_ : cursor_;
    const auto end = Deadline();
    for (;;) {
      const size_t at = out_.find(text, start);
      if (at != std::string::npos) {
        start_ = start;
        if (at + text.size() > cursor_) cursor_ = at + text.size();
        return true;
      }
      if (!Pump(end)) return false;
    }
  }

  void Type(const std::string& keys) {
    const ssize_t n = write(input_, keys.data(), keys.size());
    EXPECT_EQ(n, static_cast<ssize_t>(keys.size()));
  }

  // Closes a pipe input (the terminal stays).
  void EndInput() {
    if (input_ != master_ && input_ >= 0) close(input_);
    if (input_ != master_) input_ = -1;
  }

  // Waits for the program's end; its exit status, or -1 when it did not end
  // within the bound.
  int WaitExit() {
    const auto end = Deadline();
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        while (Pump(Clock::now() + std::chrono::milliseconds(200))) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      Pump(Clock::now() + std::chrono::milliseconds(50));
    }
    return -1;
  }

  // Still running after the given time, reading what it prints meanwhile.
  bool AliveAfter(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) Pump(end);
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

  void Kill() { KillAndReap(&pid_); }

  // The terminal's settings now against those it had before the program ran.
  bool TerminalRestored() {
    struct termios now;
    if (tcgetattr(master_, &now) != 0) return false;
    return now.c_lflag == initial_.c_lflag && now.c_cc[VMIN] == initial_.c_cc[VMIN] &&
           now.c_cc[VTIME] == initial_.c_cc[VTIME];
  }

  // All it printed, without the terminal's carriage returns.
  const std::string& Output() const { return out_; }

 private:
  using Clock = std::chrono::steady_clock;

  Clock::time_point Deadline() const { return Clock::now() + std::chrono::milliseconds(BoundMs()); }

  // Reads what is there, waiting until the deadline; false at the deadline
  // or at the end of the output.
  bool Pump(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || master_ < 0) return false;
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left > 100 ? 100 : left)) <= 0) return Clock::now() < end;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; i++)
      if (buf[i] != '\r') out_.push_back(buf[i]);
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  int input_ = -1;
  pid_t pid_ = -1;
  struct termios initial_ {};
  std::string out_;
  size_t cursor_ = 0;
  size_t start_ = 0;
};

// A fresh working directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/velta_console_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
  }
  ~TempDir() { RemoveTree(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What the replay of the recorded day delivers, in order.
struct Day {
  std::vector<std::string> lines;            // "OnMessageReceived : <type> number : <n>\n"
  std::map<std::string, std::vector<std::string>> numbers;  // by type, in order

  explicit Day(const std::string& path) {
    lines = Lines(ReadAll(path));
    for (const std::string& l : lines) {
      char type[128];
      unsigned int n = 0;
      if (std::sscanf(l.c_str(), "OnMessageReceived : %127s number : %u", type, &n) == 2)
        numbers[type].push_back(std::to_string(n));
    }
  }
  // The k-th (from 0) delivered message of a type; "?" when there is none.
  std::string Number(const std::string& type, size_t k) const {
    const auto it = numbers.find(type);
    return it != numbers.end() && k < it->second.size() ? it->second[k] : "?";
  }
};

// Placeholders in the keys and texts of a step: {last} the last delivered
// line, {order0} and {order1} the first two delivered "Orden_Transaccion"
// numbers, {rfq0} the first "Orden_Transaccion_RFQ" (an order of class 8),
// {tamvik0} the first "Tamvik", {posturas_last} the last "Posturas_Vigentes".
// The recorded day's first two orders are fixed-income ones of markets 140
// and 70; its live order is inserted, then deleted.
std::string Fill(std::string text, const Day& day) {
  std::map<std::string, std::string> values = {
      {"{last}", day.lines.empty() ? "?" : day.lines.back()},
      {"{order0}", day.Number("Orden_Transaccion", 0)},
      {"{order1}", day.Number("Orden_Transaccion", 1)},
      {"{rfq0}", day.Number("Orden_Transaccion_RFQ", 0)},
      {"{tamvik0}", day.Number("Tamvik", 0)},
  };
  const auto p = day.numbers.find("Posturas_Vigentes");
  values["{posturas_last}"] = p != day.numbers.end() && !p->second.empty() ? p->second.back() : "?";
  for (const auto& v : values)
    for (size_t at = text.find(v.first); at != std::string::npos; at = text.find(v.first, at))
      text.replace(at, v.first.size(), v.second);
  return text;
}

// Wait for the text (after the previous one; with `same_start`, anywhere
// after where the previous one was looked for), then type the keys.
struct Step {
  std::string expect;
  std::string keys;
  bool same_start = false;
};

enum class Log { kEqualsCallbacks, kDirectory };
enum class End { kQuits, kKeepsRunning };

struct Case {
  const char* name;
  bool replay;      // the recorded day's files in the directory
  bool stdin_pipe;  // input from a pipe that ends after the keys
  Log log;
  std::vector<Step> steps;
  std::vector<std::string> present;  // each somewhere in the output
  std::vector<std::string> absent;   // none anywhere in the output
  bool day_order;                    // the day's deliveries, in order, each once
  bool displayed;                    // each delivery followed by its display
  End end;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kLogin = "L\n";
// The display of the recorded day's last delivery.
const std::string kLastDisplay =
    "DisplayMessageContent. Global table SKIPPED. i_op: B. Message Posturas_Vigentes. Number : "
    "{posturas_last}\n";

std::vector<Case> Cases() {
  const std::string menu0 = Menu(0);
  const std::string menu1 = Menu(1);
  return {
      {"MenuShownAgainForUnknownLetterAndEmptyLine",
       false,
       false,
       Log::kEqualsCallbacks,
       {{menu0, "x\n"}, {menu0, "\n"}, {menu0, "q\n"}, {kFinalized, ""}},
       {},
       {},
       false,
       false,
       End::kQuits},
      // Backspace erases as 127 (what terminals send for the key) and as 8;
      // at the start of a line it does nothing.
      {"BackspaceErasesAsDelAndAsBs",
       false,
       false,
       Log::kEqualsCallbacks,
       {{menu0, std::string("\x7f") + "Z" + "\x7f" + "Y" + "\b" + "q\n"}, {kFinalized, ""}},
       {"\b \b"},
       {},
       false,
       false,
       End::kQuits},
      {"LoginReplaysTheDayWithoutEchoingThePassword",
       true,
       false,
       Log::kEqualsCallbacks,
       {{menu0, kLogin},
        {kUserPrompt, "alice\n"},
        {kPasswordPrompt, "secret\n"},
        {"{last}", ""},
        {"Connection established.\n", "Q\n", true},
        {kFinalized, ""}},
       {"alice", "Status changed 21, Connected\n", "Connection established.\n"},
       {"secret", "Error code "},
       true,
       false,
       End::kQuits},
      {"DisplayModeShowsFieldsOfEachDelivery",
       true,
       false,
       Log::kEqualsCallbacks,
       {{menu0, "D\n"},
        {menu1, kLogin},
        {kUserPrompt, "\n"},
        {kPasswordPrompt, "\n"},
        {"{last}", ""},
        {"Connection established.\n", "", true},
        // The last delivery's display, before the keys: the terminal echoes
        // them at once, and would split that delivery's line from it.
        {kLastDisplay, "q\n", true},
        {kFinalized, ""}},
       {"Status changed 21, Connected\n", "  Field codigo_primaryuser : alpha ", kLastDisplay},
       {"DisplayMessageContent error"},
       true,
       true,
       End::kQuits},
      {"ViewProcessView",
       true,
       false,
       Log::kEqualsCallbacks,
       {{menu0, kLogin},
        {kUserPrompt, "\n"},
        {kPasswordPrompt, "\n"},
        {"{last}", ""},
        {"Connection established.\n", "V\n", true},
        {kTypePrompt, "Orden_Transaccion\n"},
        {kNumberPrompt, "{order0}\n"},
        {"  Field mercado : num-ascii 140\n", ""},
        {menu0, "P\n"},
        {kTypePrompt, "orden_transaccion\n"},
        {kNumberPrompt, "{order0}\n"},
        {menu0, "v\n"},
        {kTypePrompt, "Orden_Transaccion\n"},
        {kNumberPrompt, "{order0}\n"},
        {"DisplayMessageContent error TakeMessage. Message Orden_Transaccion. Number: {order0}\n", ""},
        {menu0, "q\n"},
        {kFinalized, ""}},
       {"Error 14, Record (Orden_Transaccion) number ({order0}) not found. Next sugested action code 0-0.\n"},
       {},
       true,
       false,
       End::kQuits},
      {"FixedIncomeOrderAndItsRefusals",
       true,
       false,
       Log::kEqualsCallbacks,
       {{menu0, kLogin},
        {kUserPrompt, "\n"},
        {kPasswordPrompt, "\n"},
        {"{last}", ""},
        {"Connection established.\n", "E\n", true},
        {kTypePrompt, "orden_transaccion\n"},
        {kNumberPrompt, "{order0}\n"},
        // A replay has no connection to send on.
        {"Error 14, Message 111 not sent: the connection is not connected (", ""},
        {menu0, "E\n"},
        {kTypePrompt, "Orden_Transaccion\n"},
        {kNumberPrompt, "{order1}\n"},
        {"Selected record is NOT a trade of Fixed Income markets 69,140,141 (Field mercado)." + menu0,
         "E\n"},
        {kTypePrompt, "Orden_Transaccion\n"},
        {kNumberPrompt, "{rfq0}\n"},
        {"Selected record is NOT a trade (Field clase_mensaje=5)." + menu0, "E\n"},
        {kTypePrompt, "Tamvik\n"},
        {kNumberPrompt, "{tamvik0}\n"},
        {"Selected record is NOT a trade (MsgType=Orden_Transaccion)(Field clase_mensaje=5)." + menu0,
         "E\n"},
        {kTypePrompt, "Orden_Transaccion\n"},
        {kNumberPrompt, "x\n"},
        {"Invalid message number, try again.\n" + menu0, "q\n"},
        {kFinalized, ""}},
       {},
       {},
       true,
       false,
       End::kQuits},
      {"LoginConditionsOnlyBeforeLogin",
       true,
       false,
       Log::kEqualsCallbacks,
       {{menu0, "G\n"},
        {kTypePrompt, "Tamvik\n"},
        {kNumberPrompt, "1\n"},
        {kOptionPrompt, "5\n"},
        {"AddLoginCondition test processed.\n" + menu0, kLogin},
        {kUserPrompt, "\n"},
        {kPasswordPrompt, "\n"},
        {"{last}", ""},
        {"Connection established.\n", "G\n", true},
        {kTypePrompt, "Tamvik\n"},
        {kNumberPrompt, "{tamvik0}\n"},
        {kOptionPrompt, "5\n"},
        {"Login already was setting. Please press logout to set the login conditions.\n" + menu0, "G\n"},
        {kTypePrompt, "Chat\n"},
        {kNumberPrompt, "1\n"},
        {"The message type must be Tamvik one\n" + menu0, "q\n"},
        {kFinalized, ""}},
       {},
       {"Illegal name field"},
       true,
       false,
       End::kQuits},
      {"LogoutGivesStatus27",
       true,
       false,
       Log::kEqualsCallbacks,
       {{menu0, kLogin},
        {kUserPrompt, "\n"},
        {kPasswordPrompt, "\n"},
        {"{last}", ""},
        {"Connection established.\n", "O\n", true},
        {"Status changed 27, ", ""},
        {menu0, "Q\n"},
        {kFinalized, ""}},
       {},
       {},
       true,
       false,
       End::kQuits},
      {"LogDirectorySilencesTheCallbacks",
       true,
       false,
       Log::kDirectory,
       {{menu0, kLogin},
        {kUserPrompt, "\n"},
        {kPasswordPrompt, "\n"},
        {menu0, "O\n"},
        {menu0, "q\n"},
        {kFinalized, ""}},
       {},
       {"OnMessageReceived", "Status changed", "Connection established", "Error "},
       false,
       false,
       End::kQuits},
      {"EndedInputKeepsItRunning",
       true,
       true,
       Log::kEqualsCallbacks,
       {{menu0, "x\n"}, {menu0, "L\n\n\n"}, {kUserPrompt + std::string(kPasswordPrompt), ""}, {"{last}", ""}},
       {"Status changed 21, Connected\n"},
       {},
       true,
       false,
       End::kKeepsRunning},
  };
}

const Step& LastWithKeys(const std::vector<Step>& steps) {
  size_t last = 0;
  for (size_t i = 0; i < steps.size(); i++)
    if (!steps[i].keys.empty()) last = i;
  return steps[last];
}

class ConsoleTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleTest, Runs) {
  const Case& c = GetParam();
  const Day day(DataDir() + "/day.expect");
  ASSERT_FALSE(day.lines.empty()) << DataDir() << "/day.expect";

  // A replay marks what it processed in its directory: every case has its own.
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  if (c.replay) {
    ASSERT_TRUE(CopyFile(DataDir() + "/day.log", dir / "day.log"));
    ASSERT_TRUE(CopyFile(DataDir() + "/vorn.cfg", dir / "vorn.cfg"));
  }
  if (c.log == Log::kDirectory) {
    ASSERT_EQ(mkdir((dir / "vorn_c_log").c_str(), 0755), 0);
  }

  Console con(dir.path(), c.stdin_pipe);
  ASSERT_TRUE(con.Started());
  for (const Step& s : c.steps) {
    const std::string expect = Fill(s.expect, day);
    ASSERT_TRUE(con.WaitFor(expect, s.same_start)) << "waiting for:\n" << expect << "\n--- output:\n" << con.Output();
    if (s.keys.empty()) continue;
    // Keys on a pipe come once the program waits idle (holding the master
    // mutex it releases only while it processes events); the last ones end
    // the input.
    if (c.stdin_pipe) usleep(200 * 1000);
    con.Type(Fill(s.keys, day));
    if (c.stdin_pipe && &s == &LastWithKeys(c.steps)) con.EndInput();
  }

  if (c.end == End::kQuits) {
    EXPECT_EQ(con.WaitExit(), 0) << con.Output();
    EXPECT_TRUE(con.TerminalRestored());
  } else {
    EXPECT_TRUE(con.AliveAfter(Emulator().empty() ? 2000 : 6000)) << con.Output();
    con.Kill();
  }

  const std::string& out = con.Output();
  // A sanitizer's report, in a build that has one.
  EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
  for (const std::string& p : c.present) EXPECT_NE(out.find(Fill(p, day)), std::string::npos) << p << "\n" << out;
  for (const std::string& a : c.absent) EXPECT_EQ(out.find(Fill(a, day)), std::string::npos) << a << "\n" << out;

  if (c.day_order) {
    EXPECT_NE(FindInOrder(out, day.lines), std::string::npos) << out;
    EXPECT_EQ(CountOf(out, "OnMessageReceived : "), day.lines.size()) << out;
  }
  if (c.displayed) {
    for (const std::string& l : day.lines) {
      const size_t at = out.find(l);
      ASSERT_NE(at, std::string::npos) << l;
      const std::string next = out.substr(at + l.size(), 14);
      EXPECT_TRUE(next.rfind("  Field ", 0) == 0 || next.rfind("DisplayMessage", 0) == 0) << l << next;
    }
  }

  // The text log holds the callbacks' lines, and the screen shows no others.
  if (c.log == Log::kDirectory) {
    EXPECT_TRUE(IsDir(dir / "vorn_c_log"));
    EXPECT_EQ(CallbackLines(out), 0u) << out;
  } else if (c.end == End::kQuits) {
    const std::string log = ReadAll(dir / "vorn_c_log");
    EXPECT_NE(FindInOrder(out, Lines(log)), std::string::npos) << log << "\n---\n" << out;
    EXPECT_EQ(CallbackLines(log), CallbackLines(out)) << log << "\n---\n" << out;
    EXPECT_EQ(CallbackLines(log) == 0, !c.replay) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, ConsoleTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
