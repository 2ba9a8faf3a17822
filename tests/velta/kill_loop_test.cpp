// A host finishing orders, killed with SIGKILL over and over in the same
// directory: the server sends the whole (growing) day at every connection.
// No order comes back once a finish returned 0 for it, and none is missed:
// every order reaches a host and is finished by the last, unkilled, session.
// Each session is a child process; its host reports each delivery ("D n")
// and each finish that returned 0 ("F n") on a pipe before going on, so the
// parent knows what was done before the kill.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kill_writer.h"
#include "script_server.h"
#include "velta_support.h"

namespace {

using veltatest::Callback;
using veltatest::RecordingHost;
using veltatest::WaitUntil;
using veltatest::WorkDir;

char* C(const char* s) { return const_cast<char*>(s); }

// Orders 1 to last of log class B, then a persistent chat of a number of
// its own, which the host never finishes: its sign that everything before
// it was dispatched.
std::string Day(int last, int session) {
  std::string out =
      "timeout 10000\naccept\nexpect 201 NOMBRE_USUARIO=alice\n"
      "send 201 BANDERA_LOGIN=S CODIGO_SUCURSAL_INGRESADA_4C=BR4C EQUIPO_USUARIO=EQ01\n";
  for (int n = 1; n <= last; n++)
    out += "send 121 CODIGO_DATASERVER=01 NUMERO_DATASERVER=" + std::to_string(n) +
           " FECHA=20260301 clase_mensaje=5 bandera=A mercado=140 o_d=D codigo_postura=N" +
           std::to_string(n) + "\n";
  return out + "send 575 NUMERO_DATASERVER=" + std::to_string(100000 + session) +
         " CODIGO_DATASERVER=01 FECHA=20260301 bandera_mensaje_persistente=S\n" +
         "expect 202\nexpect close\n";
}

void Say(int fd, const std::string& line) {
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
}

// The child: finishes every order as it comes; "M" at the marker, then
// (last session) logs out and says "L". Otherwise it waits to be killed.
[[noreturn]] void Host(int fd, bool last) {
  {
    RecordingHost host;
    if (host.Login(nullptr, nullptr) != 0) Say(fd, "X login\n");
    size_t seen = 0;
    bool marker = false;
    WaitUntil([&] {
      const std::vector<Callback> msgs = host.Of("message");
      for (; seen < msgs.size() && !marker; seen++) {
        std::string type = msgs[seen].text;
        const unsigned int number = static_cast<unsigned int>(msgs[seen].code);
        if (type == "Chat") {
          marker = true;
          break;
        }
        char label[64] = {0};
        if (host.TakeMessage(&type[0], number) != 0 || host.GetField(C("codigo_postura"), label) != 6 ||
            label[0] != 'N') {
          Say(fd, "X take\n");
          continue;
        }
        const std::string n = label + 1;
        Say(fd, "D " + n + "\n");
        const int rc = host.FinishMessageProcess(&type[0], number);
        Say(fd, rc == 0 ? "F " + n + "\n" : "E " + n + " " + std::to_string(rc) + "\n");
      }
      return marker;
    }, 20000);
    Say(fd, marker ? "M\n" : "X no marker\n");
    if (last) Say(fd, host.Logout() == 0 ? "L\n" : "X logout\n");
    if (!last) sleep(30);
  }
  _exit(0);
}

TEST(KillNine, FinishedOrdersNeverComeBackAndNoneIsMissed) {
  // The children inherit the process's state, which earlier sessions would
  // have changed.
  if (!veltatest::FirstSuiteOfTheProcess())
    GTEST_SKIP() << "needs a process of its own: --gtest_filter=KillNine.*";
  const int kKills = 100;
  WorkDir dir;
  kill_writer::Rng rng(29);
  std::set<int> finished;   // a finish returned 0
  std::set<int> cut;        // delivered, then killed before its finish said how it went
  int last_order = 0;
  int kills = 0, cut_mid_finish = 0, redelivered_after_cut = 0;
  std::string history;
  for (int session = 0; session <= kKills; session++) {
    SCOPED_TRACE(session);
    const bool last = session == kKills;
    // Two new orders a session; the last one adds none.
    if (!last) last_order += 2;
    peer::ScriptPeer server;
    const uint16_t port = server.Listen();
    ASSERT_NE(port, 0);
    veltatest::WriteText(dir / "vorn.cfg", veltatest::OneServerConf(port));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = ForkAtBaseline();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      Host(fds[1], last);
    }
    close(fds[1]);
    std::thread play([&] { server.RunText(Day(last_order, session)); });
    // Killed after a random number of its lines: inside a finish, between
    // two, or once it is idle.
    const std::set<int> pending_before = [&] {
      std::set<int> p;
      for (int n = 1; n <= last_order; n++)
        if (finished.count(n) == 0) p.insert(n);
      return p;
    }();
    const int kill_at = last ? -1 : static_cast<int>(rng.Next() % (2 * pending_before.size() + 2));
    std::string buffer;
    std::string said;  // the session's whole lines, for a failure's message
    int lines = 0;
    bool ended = false;
    int open_delivery = 0;  // delivered, finish not yet answered
    auto take = [&](const std::string& line) {
      lines++;
      history += std::to_string(session) + ":" + line + (lines > kill_at && !last ? "*" : "") + " ";
      if (line[0] == 'D') {
        const int order = std::atoi(line.c_str() + 2);
        EXPECT_EQ(finished.count(order), 0u) << "order " << order << " came back after its finish";
        if (cut.erase(order) != 0) redelivered_after_cut++;
        open_delivery = order;
      } else if (line[0] == 'F') {
        finished.insert(std::atoi(line.c_str() + 2));
        open_delivery = 0;
      } else if (line[0] == 'E' || line[0] == 'X') {
        ADD_FAILURE() << line;
        open_delivery = 0;
      }
      if (last ? line == "L" : lines > kill_at || line == "M") ended = true;
    };
    // Reads lines until `until` holds or the child's end of the pipe closes.
    auto read_lines = [&](const std::function<bool()>& until, int bound_s) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(bound_s);
      for (;;) {
        // Whole lines read already come first.
        size_t nl;
        while (!until() && (nl = buffer.find('\n')) != std::string::npos) {
          const std::string line = buffer.substr(0, nl);
          buffer.erase(0, nl + 1);
          said += line + "\n";
          take(line);
        }
        if (until() || std::chrono::steady_clock::now() >= end) return;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char b[256];
        const ssize_t n = read(fds[0], b, sizeof b);
        if (n <= 0) return;
        buffer.append(b, static_cast<size_t>(n));
      }
    };
    read_lines([&] { return ended; }, 30);
    if (!last) {
      kill(child, SIGKILL);
      kills++;
      // What it said before it died is still in the pipe.
      read_lines([] { return false; }, 10);
      if (open_delivery != 0) {
        cut.insert(open_delivery);
        cut_mid_finish++;
      }
    }
    int status = 0;
    const bool reaped = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000);
    if (!reaped) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    close(fds[0]);
    play.join();
    ASSERT_TRUE(reaped);
    ASSERT_TRUE(ended) << "session " << session << " said:\n" << said << buffer;
    if (last) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
  EXPECT_EQ(kills, kKills);
  // Nothing missed: every order was finished, but those whose host was
  // killed inside their finish; those the index took (the finish had
  // written its mark) never came again, the others did and are finished.
  for (int n = 1; n <= last_order; n++)
    EXPECT_TRUE(finished.count(n) != 0 || cut.count(n) != 0) << "order " << n << " was missed";
  EXPECT_LE(cut.size(), static_cast<size_t>(cut_mid_finish));
  if (HasFailure()) std::printf("%s\n", history.c_str());
  std::printf("%d kills, %d orders, %d kills inside a finish (%d of those orders came again)\n",
              kills, last_order, cut_mid_finish, redelivered_after_cut);
}

}  // namespace
