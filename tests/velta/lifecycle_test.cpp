// Session lifecycle: sequences of Login, Connect, Initialize, Logout and
// LogoutForce, their results, the callbacks they raise and on which thread,
// and that no worker is left behind; the edge cases of starting and ending.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pinned_clock.h"
#include "log/log_index.h"
#include "session/session_globals.h"
#include "transport/dcon.h"
#include "velta_support.h"

namespace {

using veltatest::Exists;
using veltatest::RecordingHost;
using veltatest::ThreadCount;
using veltatest::WaitUntil;
using veltatest::WorkDir;

enum Op { kLogin, kConnect, kInitialize, kLogout, kLogoutForce };
const char* const kOpNames[] = {"Login", "Connect", "Initialize", "Logout", "LogoutForce"};

class Lifecycle : public testing::Test {
 protected:
  void SetUp() override {
    baseline_ = veltatest::BaselineThreads();
    veltatest::WriteText(dir_ / "vorn.cfg", veltatest::TestModeConf(dir_));
  }
  void TearDown() override {
    host_.Logout();
    host_.ProcessMyEvents();  // nothing may wait for it at the end
    EXPECT_TRUE(NoWorkerLeft());
  }
  int Run(Op op) {
    char address[] = "127.0.0.1";
    switch (op) {
      case kLogin: return host_.Login(nullptr, nullptr);
      case kConnect: return host_.Connect(address, 0, nullptr, 0);
      case kInitialize: return host_.Initialize();
      case kLogout: return host_.Logout();
      case kLogoutForce: return host_.LogoutForce();
    }
    return -1;
  }
  // Every worker joined: the process has its threads of before the test.
  bool NoWorkerLeft() {
    return WaitUntil([&] { return ThreadCount() <= baseline_; }, 5000) &&
           THRCT_Get_App_Thread_Counter() == 0 && VELTA_Session_State() == 0;
  }

  WorkDir dir_;
  RecordingHost host_;
  int baseline_ = 0;
  std::thread::id main_ = std::this_thread::get_id();
};

TEST_F(Lifecycle, OrderedPairs) {
  struct Case {
    Op first, second;
    int r1, r2;
  } cases[] = {
      {kLogin, kLogin, 0, 17},          {kLogin, kConnect, 0, 17},
      {kLogin, kInitialize, 0, 0},      {kLogin, kLogout, 0, 0},
      {kLogin, kLogoutForce, 0, 0},     {kConnect, kLogin, 0, 17},
      {kConnect, kConnect, 0, 17},      {kConnect, kInitialize, 0, 0},
      {kConnect, kLogout, 0, 0},        {kConnect, kLogoutForce, 0, 0},
      {kInitialize, kLogin, 0, 0},      {kInitialize, kConnect, 0, 0},
      {kInitialize, kInitialize, 0, 0}, {kInitialize, kLogout, 0, 4},
      {kInitialize, kLogoutForce, 0, 4}, {kLogout, kLogin, 4, 0},
      {kLogout, kConnect, 4, 0},        {kLogout, kInitialize, 4, 0},
      {kLogout, kLogout, 4, 4},         {kLogout, kLogoutForce, 4, 4},
      {kLogoutForce, kLogin, 4, 0},     {kLogoutForce, kConnect, 4, 0},
      {kLogoutForce, kInitialize, 4, 0}, {kLogoutForce, kLogout, 4, 4},
      {kLogoutForce, kLogoutForce, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kOpNames[c.first]) + ", " + kOpNames[c.second]);
    host_.Clear();
    EXPECT_EQ(Run(c.first), c.r1);
    // Without a session the end posts nothing and raises nothing.
    if (c.r1 == 4) {
      EXPECT_TRUE(host_.Calls().empty());
    }
    EXPECT_EQ(Run(c.second), c.r2);
    // A refusal is reported on the calling thread, with the connection state.
    auto refused = host_.Of("error", 17);
    EXPECT_EQ(refused.size(), c.r2 == 17 ? 1u : 0u);
    for (const auto& e : refused) {
      EXPECT_EQ(e.text.rfind("The API was already initiated state ", 0), 0u) << e.text;
      EXPECT_EQ(e.next_action, 0);
      EXPECT_EQ(e.thread, std::this_thread::get_id());
    }
    host_.Logout();
    EXPECT_TRUE(NoWorkerLeft());
  }
}

TEST_F(Lifecycle, ChosenTriplesRepeated) {
  struct Case {
    Op ops[3];
    int results[3];
  } cases[] = {
      {{kLogin, kLogoutForce, kLogin}, {0, 0, 0}},
      {{kConnect, kLogoutForce, kConnect}, {0, 0, 0}},
      {{kLogin, kLogout, kLogin}, {0, 0, 0}},
      {{kLogin, kConnect, kLogout}, {0, 17, 0}},
      {{kConnect, kLogin, kLogoutForce}, {0, 17, 0}},
      {{kInitialize, kLogin, kLogout}, {0, 0, 0}},
      {{kLogoutForce, kLogout, kLogin}, {4, 4, 0}},
      {{kLogin, kInitialize, kLogin}, {0, 0, 17}},
      {{kConnect, kLogout, kLogin}, {0, 0, 0}},
  };
  for (int round = 0; round < 2; round++)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kOpNames[c.ops[0]]) + ", " + kOpNames[c.ops[1]] + ", " +
                   kOpNames[c.ops[2]] + " round " + std::to_string(round));
      for (int i = 0; i < 3; i++) EXPECT_EQ(Run(c.ops[i]), c.results[i]) << i;
      host_.Logout();
      EXPECT_TRUE(NoWorkerLeft());
    }
}

TEST_F(Lifecycle, ARefusedLoginHasReplacedUserAndPassword) {
  char user1[] = "first", pass1[] = "one", user2[] = "second_user_long", pass2[] = "two";
  ASSERT_EQ(host_.Login(user1, pass1), 0);
  EXPECT_EQ(std::string(Gbl_User_Name, 6), std::string("first\0", 6));
  EXPECT_EQ(host_.Login(user2, pass2), 17);
  EXPECT_EQ(std::string(Gbl_User_Name, 10), "second_use");
  EXPECT_EQ(std::string(Glb_User_Key, 4), std::string("two\0", 4));
  ASSERT_EQ(host_.Logout(), 0);
  // Empty arguments keep what is there.
  char empty[] = "";
  ASSERT_EQ(host_.Login(empty, nullptr), 0);
  EXPECT_EQ(std::string(Gbl_User_Name, 10), "second_use");
  EXPECT_EQ(std::string(Glb_User_Key, 4), std::string("two\0", 4));
}

TEST_F(Lifecycle, AConnectWhoseInitializeFailsStartsNothing) {
  std::remove((dir_ / "vorn.cfg").c_str());
  char address[] = "127.0.0.1";
  EXPECT_EQ(host_.Connect(address, 7000, nullptr, 0), 2);
  EXPECT_EQ(VELTA_Session_State(), 0);
  EXPECT_EQ(ThreadCount(), baseline_);
  EXPECT_EQ(host_.Logout(), 4);
  // The same with a file that names no data server.
  veltatest::WriteText(dir_ / "vorn.cfg", "local_code M001\n");
  EXPECT_EQ(host_.Connect(address, 7000, nullptr, 0), 21);
  EXPECT_EQ(VELTA_Session_State(), 0);
  EXPECT_EQ(ThreadCount(), baseline_);
  EXPECT_EQ(host_.LogoutForce(), 4);
}

TEST_F(Lifecycle, ConnectWithAPortIsTheOnlyServerTried) {
  veltatest::WriteText(dir_ / "vorn.cfg",
                       veltatest::TestModeConf(dir_, "data_server DS02\ndata_server DS03\n"
                                                     "ds_ip_address 10.0.0.1\nds_tcp_port 7001\n"
                                                     "ds_ip_address 10.0.0.2\nds_tcp_port 7002\n"));
  char address[] = "127.0.0.5";
  ASSERT_EQ(host_.Connect(address, 7777, nullptr, 0), 0);
  EXPECT_EQ(glb_DCon_DESCR.number_of_hosts, 0u);
  EXPECT_EQ(glb_DCon_DESCR.tcp_port[0], 7777);
  EXPECT_EQ(glb_dss_counter.load(), 1);
  EXPECT_STREQ(host_.dest_host, "127.0.0.5");
  ASSERT_EQ(host_.Logout(), 0);
  ASSERT_EQ(host_.Connect(address, 0, nullptr, 0), 0);
  EXPECT_EQ(glb_DCon_DESCR.number_of_hosts, 1u);
  EXPECT_EQ(glb_DCon_DESCR.tcp_port[1], 7002);
  EXPECT_EQ(glb_dss_counter.load(), 3);
  ASSERT_EQ(host_.Logout(), 0);
  // A good address is kept before the check of a session; one that is no
  // address is refused first and leaves the last one.
  char other[] = "127.0.0.6";
  EXPECT_EQ(host_.Login(nullptr, nullptr), 0);
  EXPECT_EQ(host_.Connect(other, 0, nullptr, 0), 17);
  EXPECT_STREQ(host_.dest_host, "127.0.0.6");
  std::string long_address(70, '7');
  EXPECT_EQ(host_.Connect(&long_address[0], 0, nullptr, 0), 22);
  EXPECT_STREQ(host_.dest_host, "127.0.0.6");
}

TEST_F(Lifecycle, LogTranslation) {
  veltatest::WriteText(dir_ / "vorn.cfg",
                       veltatest::TestModeConf(dir_, "testing_output_file " + (dir_ / "out.log") + "\n"));
  ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  // Both statuses on this thread, in order, and the session over before Login returned.
  std::vector<veltatest::Callback> statuses;
  for (const auto& c : host_.Of("status"))
    if (c.text == "Initiating log translation" || c.text == "Finalizing log translation")
      statuses.push_back(c);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].code, 21);
  EXPECT_EQ(statuses[0].text, "Initiating log translation");
  EXPECT_EQ(statuses[1].code, 20);
  EXPECT_EQ(statuses[1].text, "Finalizing log translation");
  for (const auto& s : statuses) EXPECT_EQ(s.thread, std::this_thread::get_id());
  EXPECT_EQ(VELTA_Session_State(), 0);
  EXPECT_TRUE(Exists(dir_ / "out.log"));
  EXPECT_TRUE(NoWorkerLeft());
  EXPECT_EQ(host_.Logout(), 4);

  // Started by Connect, the session stays until the host's Logout.
  std::remove((dir_ / "out.log").c_str());
  char address[] = "127.0.0.1";
  ASSERT_EQ(host_.Connect(address, 0, nullptr, 0), 0);
  EXPECT_EQ(VELTA_Session_State(), 2);
  EXPECT_TRUE(Exists(dir_ / "out.log"));
  EXPECT_EQ(host_.Logout(), 0);
}

TEST_F(Lifecycle, ALogThatCannotBeWrittenStopsTheSession) {
  struct Case {
    const char* what;
    std::function<std::string()> spoil;  // answers the path the report names
  } cases[] = {
      {"activity log",
       [&] {
         mkdir((dir_ / "vorn.log").c_str(), 0755);
         return dir_ / "vorn.log";
       }},
      {"index file",
       [&] {
         mkdir((dir_ / "vorn.0100.log").c_str(), 0755);
         return dir_ / "vorn.0100.log";
       }},
      {"recorded log",
       [&] {
         std::remove((dir_ / "day.log").c_str());
         return dir_ / "day.log";
       }},
      {"translation output",
       [&] {
         const std::string out = dir_ / "missing/out.log";
         veltatest::WriteText(dir_ / "vorn.cfg",
                              veltatest::TestModeConf(dir_, "testing_output_file " + out + "\n"));
         return out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    veltatest::WriteText(dir_ / "vorn.cfg", veltatest::TestModeConf(dir_));
    const std::string path = c.spoil();
    for (Op op : {kLogin, kConnect}) {
      host_.Clear();
      EXPECT_EQ(Run(op), 20) << kOpNames[op];
      EXPECT_EQ(VELTA_Session_State(), 0);
      EXPECT_TRUE(NoWorkerLeft());
      EXPECT_EQ(host_.Logout(), 4);
      if (op == kLogin) {
        auto errors = host_.Of("error", 20);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, "The following log file couldn't be opened " + path);
      }
    }
    rmdir((dir_ / "vorn.log").c_str());
    rmdir((dir_ / "vorn.0100.log").c_str());
  }
}

TEST_F(Lifecycle, LogoutOffTheMasterThreadEndsTheSessionWithoutWaiting) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "master holds the master mutex" : "nobody holds it");
    if (held) host_.ProcessMyEvents();
    ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
    host_.Clear();
    int result = -1;
    std::thread library([&] { result = host_.Logout(); });
    library.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(VELTA_Session_State(), 0);
    // It did not wait for the workers (the wait reports itself).
    EXPECT_TRUE(host_.With("error", "Waiting threads termination........").empty());
    if (held) {
      // Still held by the master thread: a callback from elsewhere waits.
      veltatest::BoundedThread other([&] { host_.CallStatusChanged(77, const_cast<char*>("later")); },
                                     [&] { host_.ProcessMyEvents(); });
      // The dispatcher's own callbacks may queue as well, before or after it.
      ASSERT_TRUE(WaitUntil([&] { return host_.master_mutex.Waiters() >= 1; }));
      EXPECT_TRUE(host_.Of("status", 77).empty());
      ASSERT_TRUE(WaitUntil([&] {
        host_.ProcessMyEvents();
        return !host_.Of("status", 77).empty();
      }));
      other.Join();
      EXPECT_EQ(host_.Of("status", 77).size(), 1u);
    }
    // The master's next call joins what is left.
    EXPECT_EQ(host_.Logout(), 4);
    EXPECT_TRUE(NoWorkerLeft());
    EXPECT_EQ(host_.Login(nullptr, nullptr), 0);
    EXPECT_EQ(host_.Logout(), 0);
  }
}

// A replay that meets a damaged record reports it on its own thread; a host
// that never returns from that report keeps the worker running.
TEST_F(Lifecycle, AWorkerStillRunningAfterTheWaitIsReportedAndLeft) {
  const std::string t = "20260301120000";
  logfix::WriteFile(dir_ / "day.log",
                    logfix::Join({logfix::Text(t, "-ROD-Status changed to opened connection"),
                                  logfix::Record{t, 0, 'D', 0, 1, "RM-short"}}));
  PinnedClock clock(Utc(2026, 3, 1, 12, 0, 0));
  std::mutex m;
  std::condition_variable cv;
  bool stalled = false, release = false;
  host_.OnErrorHook([&](int code, const std::string&) {
    if (code != 1 || std::this_thread::get_id() == main_) return;
    std::unique_lock<std::mutex> g(m);
    stalled = true;
    cv.notify_all();
    cv.wait_for(g, std::chrono::seconds(60), [&] { return release; });
  });
  ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  {
    std::unique_lock<std::mutex> g(m);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return stalled; }));
  }
  std::atomic<bool> out{false};
  std::thread mover([&] { PinnedClock::AdvanceUntil([&] { return out.load(); }, 100, 100 * 100); });
  EXPECT_EQ(host_.Logout(), 0);
  out = true;
  mover.join();
  auto left_running = [&] {
    std::vector<veltatest::Callback> out;
    for (const auto& e : host_.Of("error", 23001))
      if (e.text.find("did not end") != std::string::npos) out.push_back(e);
    return out;
  };
  // The replay thread is stuck in the host's callback, and the dispatcher may
  // be behind it on the master mutex: each is reported and left.
  auto left = left_running();
  ASSERT_GE(left.size(), 1u);
  for (const auto& e : left) EXPECT_EQ(e.thread, std::this_thread::get_id());
  const size_t reported = left.size();
  EXPECT_EQ(host_.Login(nullptr, nullptr), 17);
  char address[] = "127.0.0.1";
  EXPECT_EQ(host_.Connect(address, 0, nullptr, 0), 17);
  {
    std::lock_guard<std::mutex> g(m);
    release = true;
    cv.notify_all();
  }
  EXPECT_TRUE(WaitUntil([&] { return host_.Login(nullptr, nullptr) == 0; }));
  EXPECT_EQ(host_.Logout(), 0);
  EXPECT_EQ(left_running().size(), reported) << "reported once";
}

TEST(Destructor, EndsWhatIsLeftAndReleasesTheMasterMutex) {
  WorkDir dir;
  veltatest::WriteText(dir / "vorn.cfg", veltatest::TestModeConf(dir));
  const int baseline = veltatest::BaselineThreads();
  struct Case {
    const char* how;
    std::function<void(CVelta&)> before;
  } cases[] = {
      {"after Login", [](CVelta& h) { EXPECT_EQ(h.Login(nullptr, nullptr), 0); }},
      {"after Connect",
       [](CVelta& h) {
         char address[] = "127.0.0.1";
         EXPECT_EQ(h.Connect(address, 0, nullptr, 0), 0);
       }},
      {"after LogoutForce",
       [](CVelta& h) {
         EXPECT_EQ(h.Login(nullptr, nullptr), 0);
         EXPECT_EQ(h.LogoutForce(), 0);
       }},
      {"holding the master mutex",
       [](CVelta& h) {
         h.ProcessMyEvents();
         EXPECT_EQ(h.Login(nullptr, nullptr), 0);
       }},
      {"with no session", [](CVelta&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    {
      // The base class itself: a derived host's own members are gone before
      // the base destructor ends the session, while the workers may still
      // call it back (a host that keeps state logs out first).
      CVelta host;
      c.before(host);
    }
    EXPECT_EQ(Cur_Vorn, nullptr);
    EXPECT_EQ(VELTA_Session_State(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= baseline; }, 5000));
    EXPECT_EQ(THRCT_Get_App_Thread_Counter(), 0);
  }
}

// The exit handler, in a child process of its own (a fresh process: the
// handler is registered once per process).
class AtExit : public Lifecycle {
 protected:
  // The threadsafe style re-executes the test program, which the kernel
  // refuses for a 32-bit program here (it runs under an emulator); forking
  // without exec serves, since no session is running when the child starts.
#if defined(__i386__)
  static constexpr const char* kStyle = "fast";
#else
  static constexpr const char* kStyle = "threadsafe";
#endif
  // Counts the status callbacks that run once the exit handler has begun:
  // none may. (The replay's own statuses may run until then.)
  class ExitHost : public RecordingHost {
   public:
    void OnStatusChanged(int status, char* text) override {
      if (CVelta::atexitvorn) {
        std::lock_guard<std::mutex> g(m);
        late.push_back(std::to_string(status) + " " + (text ? text : ""));
      }
      RecordingHost::OnStatusChanged(status, text);
    }
    std::mutex m;
    std::vector<std::string> late;
  };

  static void ChildHost(Op op, bool from_thread, bool force = false) {
    static ExitHost* host;
    WorkDir* dir = new WorkDir;
    veltatest::WriteText(*dir / "vorn.cfg", veltatest::TestModeConf(*dir));
    // Runs after the library's handler: what did it leave?
    std::atexit([] {
      std::lock_guard<std::mutex> g(host->m);
      std::fprintf(stderr, "state=%d counted=%d statuses=%zu\n", VELTA_Session_State(),
                   THRCT_Get_App_Thread_Counter(), host->late.size());
      for (const std::string& l : host->late) std::fprintf(stderr, "late status %s\n", l.c_str());
    });
    host = new ExitHost;
    char address[] = "127.0.0.1";
    int rc = op == kLogin ? host->Login(nullptr, nullptr) : host->Connect(address, 0, nullptr, 0);
    if (rc != 0) _exit(3);
    host->OnErrorHook([](int code, const std::string& text) {
      std::fprintf(stderr, "error %d %s\n", code, text.c_str());
    });
    // The dispatcher says "Connected" on its own thread, after Login or
    // Connect returned.
    if (!WaitUntil([] { return !host->Of("status", 21).empty(); })) _exit(5);
    if (force && host->LogoutForce() != 0) _exit(4);
    if (from_thread) {
      std::thread t([] { std::exit(0); });
      t.join();
    }
    std::exit(0);
  }
};

TEST_F(AtExit, EndsTheSessionOfLoginAndOfConnect) {
  testing::FLAGS_gtest_death_test_style = kStyle;
  EXPECT_EXIT(ChildHost(kLogin, false), testing::ExitedWithCode(0),
              "Waiting threads termination(.|\n)*state=0 counted=0 statuses=0");
  EXPECT_EXIT(ChildHost(kConnect, false), testing::ExitedWithCode(0),
              "Waiting threads termination(.|\n)*state=0 counted=0 statuses=0");
}

TEST_F(AtExit, JoinsTheWorkersALogoutForceLeft) {
  testing::FLAGS_gtest_death_test_style = kStyle;
  EXPECT_EXIT(ChildHost(kLogin, false, true), testing::ExitedWithCode(0), "state=0 counted=0");
}

TEST_F(AtExit, FromAnotherThreadWaitsBoundedForTheWorkers) {
  testing::FLAGS_gtest_death_test_style = kStyle;
  EXPECT_EXIT(ChildHost(kLogin, true), testing::ExitedWithCode(0), "state=0 counted=0");
}

}  // namespace
