// The master mutex: callbacks from library threads reach the host only inside
// ProcessMyEvents (or while Logout waits), each thread already waiting gets
// its turn at every call, and Logout returns with the master thread holding
// the mutex again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "velta_support.h"

namespace {

using veltatest::BoundedThread;
using veltatest::RecordingHost;
using veltatest::WaitUntil;
using veltatest::WorkDir;

// The callback methods take a plain char*, so the cast lets literals through; writing to the
// result would be undefined behaviour.
char* Text(const char* t) { return const_cast<char*>(t); }

// No ProcessMyEvents has been called yet, so the library thread must finish without any help from
// this one. That is why a bare join is enough here, while the later tests hand BoundedThread a
// second callable that pumps events.
TEST(MasterMutex, BeforeTheFirstCallCallbacksRunAtOnce) {
  RecordingHost host;
  std::thread library([&] { host.CallStatusChanged(5, Text("now")); });
  library.join();
  ASSERT_EQ(host.Of("status", 5).size(), 1u);
  EXPECT_NE(host.Of("status", 5)[0].thread, std::this_thread::get_id());
  EXPECT_EQ(host.TakeMasterMutex(), 0) << "the master thread never takes it";
}

TEST(MasterMutex, CallbacksRunOnlyInsideProcessMyEvents) {
  RecordingHost host;
  host.ProcessMyEvents();
  std::thread::id library_id;
  BoundedThread library(
      [&] {
        library_id = std::this_thread::get_id();
        host.CallReportError(14, "held back", 0, 0);
      },
      [&] { host.ProcessMyEvents(); });
  // Waiting for one waiter proves that the library thread is already held. Without it, the check
  // for an empty error list could pass merely because the thread had not started.
  ASSERT_TRUE(WaitUntil([&] { return host.master_mutex.Waiters() == 1; }));
  // On the master thread a callback runs directly.
  host.CallStatusChanged(6, Text("direct"));
  EXPECT_EQ(host.Of("status", 6).size(), 1u);
  // The pause gives a callback that slipped past the mutex time to be recorded before the list is
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(host.Of("error", 14).empty());
  host.ProcessMyEvents();
  library.Join();
  auto got = host.Of("error", 14);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].thread, library_id);
  EXPECT_EQ(got[0].text, "held back");
}

// The worker makes its next callback only after the previous one has returned, so it has to queue
// again for each step. After call i exactly i statuses are recorded, although the worker has more
// to send.
TEST(MasterMutex, AWorkersCallbacksRunOneACall) {
  RecordingHost host;
  host.ProcessMyEvents();
  const int n = 6;
  BoundedThread library(
      [&] {
        for (int i = 1; i <= n; i++) host.CallStatusChanged(100 + i, Text("step"));
      },
      [&] { host.ProcessMyEvents(); });
  for (int i = 1; i <= n; i++) {
    ASSERT_TRUE(WaitUntil([&] { return host.master_mutex.Waiters() == 1; })) << i;
    host.ProcessMyEvents();
    EXPECT_EQ(host.Of("status").size(), static_cast<size_t>(i));
  }
  library.Join();
  auto got = host.Of("status");
  // Order is kept too: the worker sends 100 + i for i from 1 to 6, so got[0] is 101 and got[5] is
  // 106.
  for (int i = 0; i < n; i++) EXPECT_EQ(got[i].code, 101 + i);
}

TEST(MasterMutex, EveryThreadAlreadyWaitingRunsInOneCall) {
  RecordingHost host;
  host.ProcessMyEvents();
  const int k = 5;
  std::vector<std::unique_ptr<BoundedThread>> library;
  for (int i = 0; i < k; i++)
    library.emplace_back(new BoundedThread([&, i] { host.CallOnConnection(i); },
                                           [&] { host.ProcessMyEvents(); }));
  // All five must be queued before the single call, since a thread arriving later would have no
  // claim to a turn in it.
  ASSERT_TRUE(WaitUntil([&] { return host.master_mutex.Waiters() == k; }));
  host.ProcessMyEvents();
  // Counted before the joins, so that the five callbacks are credited to that one call and not to
  // later pumping.
  EXPECT_EQ(host.Of("connection").size(), static_cast<size_t>(k));
  for (auto& t : library) t->Join();
}

TEST(MasterMutex, LogoutLetsWaitingCallbacksRunAndReturnsHoldingIt) {
  WorkDir dir;
  veltatest::WriteText(dir / "vorn.cfg", veltatest::TestModeConf(dir));
  // An empty recorded day: no callback of the library waits, so the one
  // waiter Logout must let through is the test's own thread.
  veltatest::WriteText(dir / "day.log", "");
  RecordingHost host;
  host.ProcessMyEvents();
  ASSERT_EQ(host.Login(nullptr, nullptr), 0);
  ASSERT_EQ(host.master_mutex.Waiters(), 0);
  BoundedThread before([&] { host.CallOnDisconnection(4, "closing"); },
                       [&] { host.ProcessMyEvents(); });
  // The callback has to be waiting before Logout starts; otherwise it would not show that Logout
  // lets a waiter through.
  ASSERT_TRUE(WaitUntil([&] { return host.master_mutex.Waiters() == 1; }));
  EXPECT_EQ(host.Logout(), 0);
  // It ran while Logout waited.
  EXPECT_EQ(host.With("disconnection", "closing").size(), 1u);
  before.Join();
  // Held again: the next one waits for ProcessMyEvents.
  BoundedThread after([&] { host.CallMessageReceived(Text("Held_Back"), 7); },
                      [&] { host.ProcessMyEvents(); });
  ASSERT_TRUE(WaitUntil([&] { return host.master_mutex.Waiters() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(host.With("message", "Held_Back").empty());
  host.ProcessMyEvents();
  after.Join();
  ASSERT_EQ(host.With("message", "Held_Back").size(), 1u);
  EXPECT_EQ(host.With("message", "Held_Back")[0].code, 7);
}

// With the flag set, a status is dropped even on the master thread. An error report is dropped
// from a worker but still delivered from the master, so one error 3 remains out of two.
TEST(MasterMutex, StatusCallbacksStopOnceTheExitHandlerRan) {
  RecordingHost host;
  CVelta::atexitvorn = true;
  host.CallStatusChanged(21, Text("after exit"));
  std::thread library([&] { host.CallReportError(3, "from a worker", 0, 0); });
  library.join();
  host.CallReportError(3, "on the master", 0, 0);
  // The flag is static and outlives this test. It is reset before the checks because a failing
  // ASSERT_EQ returns at once and would leave it set for the tests that follow.
  CVelta::atexitvorn = false;
  EXPECT_TRUE(host.Of("status").empty());
  ASSERT_EQ(host.Of("error", 3).size(), 1u);
  EXPECT_EQ(host.Of("error", 3)[0].text, "on the master");
}

}  // namespace
