// Sessions whose files stop growing: a file-size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored, as a full disk makes writes fail) set in the child
// process that runs the host. A finish whose mark cannot be written is an
// error to the host, the record stays for a retry, and after a restart the
// order comes back unless a finish returned 0; activity-log records that
// could not be written are all counted in the reports by Logout.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_session.h"
#include "script_server.h"
#include "velta_support.h"

namespace {

using veltatest::Callback;
using veltatest::ChildSession;
using veltatest::RecordingHost;
using veltatest::WaitUntil;
using veltatest::WorkDir;

char* C(const char* s) { return const_cast<char*>(s); }

// Limits the size of every file the process writes (soft limit only, so it
// can be lifted again); a write past it fails with EFBIG instead of a signal.
bool LimitFileSize(uint64_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit r;
  if (getrlimit(RLIMIT_FSIZE, &r) != 0) return false;
  r.rlim_cur = bytes == 0 ? r.rlim_max : static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_FSIZE, &r) == 0;
}

// Orders of log class B (priority 5, not persistent: index file vorn.0101.log),
// labelled "N<number>" in codigo_postura.
std::string Orders(const std::vector<uint32_t>& numbers) {
  std::string out;
  for (uint32_t n : numbers)
    out += "send 121 CODIGO_DATASERVER=01 NUMERO_DATASERVER=" + std::to_string(n) +
           " FECHA=20260301 codigo_primaryuser=PU02 clase_mensaje=5 bandera=A mercado=140"
           " o_d=D codigo_postura=N" + std::to_string(n) + "\n";
  return out;
}

std::string Script(const std::string& orders) {
  return "timeout 20000\naccept\nexpect 201 NOMBRE_USUARIO=alice\n"
         "send 201 BANDERA_LOGIN=S CODIGO_SUCURSAL_INGRESADA_4C=BR4C EQUIPO_USUARIO=EQ01\n" +
         orders + "expect 202\nexpect close\n";
}

// The label of a delivered order, taken; empty when it cannot be read.
std::string Label(RecordingHost& host, const Callback& c) {
  std::string type = c.text;
  char label[64] = {0};
  if (host.TakeMessage(&type[0], static_cast<unsigned int>(c.code)) != 0 ||
      host.GetField(C("codigo_postura"), label) != 6)
    return "";
  return label;
}

class FullDisk : public testing::Test {
 protected:
  // One session in a child over the script; body runs after Login. The
  // child's line: the body's, Logout's result, and the sum of the log
  // records that the reports up to Logout's return say were lost.
  std::string Session(const std::string& orders,
                      const std::function<std::string(RecordingHost&)>& body) {
    peer::ScriptPeer server;
    const uint16_t port = server.Listen();
    EXPECT_NE(port, 0);
    veltatest::WriteText(dir_ / "vorn.cfg", veltatest::OneServerConf(port));
    ChildSession child([&] {
      RecordingHost host;
      if (host.Login(nullptr, nullptr) != 0) return std::string("login failed");
      std::string line = body(host);
      line += ";logout=" + std::to_string(host.Logout());
      unsigned long lost = 0;
      for (const Callback& c : host.Of("error", 23001)) {
        unsigned long n = 0;
        if (std::sscanf(c.text.c_str(), "%lu log records lost", &n) == 1) lost += n;
      }
      return line + ";lost=" + std::to_string(lost);
    });
    EXPECT_TRUE(child.started());
    peer::PeerResult result;
    std::thread play([&] { result = server.RunText(Script(orders)); });
    const std::string line = child.Read(40000);
    int status = 0;
    EXPECT_TRUE(child.Wait(5000, &status)) << line;
    child.Kill();
    play.join();
    EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.error;
    return line;
  }

  WorkDir dir_;
};

// Message n's mark lies at n x 100 in the index: under a 1 MiB limit order 1
// can be marked, orders 20000 and 30000 cannot.
TEST_F(FullDisk, AFinishThatCannotBeRecordedIsAnErrorAndTheOrderComesBack) {
  const std::string first = Session(Orders({1, 20000, 30000}), [&](RecordingHost& host) {
    if (!LimitFileSize(1 << 20)) return std::string("no limit");
    WaitUntil([&] { return host.Of("message").size() >= 3; }, 10000);
    std::string out;
    for (const Callback& c : host.Of("message")) {
      const std::string label = Label(host, c);
      std::string type = c.text;
      const unsigned int number = static_cast<unsigned int>(c.code);
      const size_t errors = host.Of("error", 20).size();
      out += label + "=" + std::to_string(host.FinishMessageProcess(&type[0], number));
      if (host.Of("error", 20).size() > errors) {
        const std::string text = host.Of("error", 20).back().text;
        out += text.find(dir_ / "vorn.0101.log") != std::string::npos ? "(path)" : "(" + text + ")";
      }
      if (label == "N20000") {
        // Still there, and finished once the file can grow again.
        out += ",take=" + std::to_string(host.TakeMessage(&type[0], number));
        LimitFileSize(0);
        out += ",retry=" + std::to_string(host.FinishMessageProcess(&type[0], number));
        LimitFileSize(1 << 20);
      }
      out += ";";
    }
    return out;
  });
  EXPECT_EQ(first, "N1=0;N20000=20(path),take=0,retry=0;N30000=20(path);;logout=0;lost=0");

  // The server sends the three again, then a new one: only the order whose
  // finish failed comes back.
  const std::string second = Session(Orders({1, 20000, 30000, 30001}), [&](RecordingHost& host) {
    WaitUntil([&] { return host.Of("message").size() >= 2; }, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string out;
    for (const Callback& c : host.Of("message")) out += Label(host, c) + ",";
    return out;
  });
  EXPECT_EQ(second, "N30000,N30001,;logout=0;lost=0");
}

// The text records and the order records in a log file.
struct LogCount {
  int finishes = 0;
  int orders = 0;
};

LogCount CountLog(const std::string& path) {
  LogCount n;
  veltatest::ForEachLogRecord(path, [&](uint32_t status, const std::string& body) {
    if (status == 0 && body.compare(0, 32, "ER-FinishMessageProcess called w") == 0) n.finishes++;
    if (status != 0 && body.compare(0, 19, "RM-Message Received") == 0 && body.size() > 91 &&
        body.compare(88, 3, "121") == 0)
      n.orders++;
  });
  return n;
}

TEST_F(FullDisk, EveryLogRecordLostIsReportedByLogout) {
  const int kOrders = 100;
  std::vector<uint32_t> numbers;
  for (int i = 1; i <= kOrders; i++) numbers.push_back(static_cast<uint32_t>(i));
  const std::string line = Session(Orders(numbers), [&](RecordingHost& host) {
    // Room for the index marks (up to 10 kB), not for the whole log.
    if (!LimitFileSize(16 << 10)) return std::string("no limit");
    size_t done = 0;
    int finished = 0;
    WaitUntil([&] {
      const std::vector<Callback> msgs = host.Of("message");
      for (; done < msgs.size(); done++) {
        std::string type = msgs[done].text;
        finished += host.FinishMessageProcess(&type[0], static_cast<unsigned int>(msgs[done].code)) == 0;
      }
      return done >= static_cast<size_t>(kOrders);
    }, 20000);
    return std::to_string(finished);
  });
  const std::string head = std::to_string(kOrders) + ";logout=0;lost=";
  ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
  const unsigned long lost = std::stoul(line.substr(head.size()));
  // Each order left an order record and a finish's text; those missing from
  // the log are some of the lost ones.
  const LogCount kept = CountLog(dir_ / "vorn.log");
  const unsigned long missing = static_cast<unsigned long>(2 * kOrders - kept.orders - kept.finishes);
  EXPECT_GT(missing, 0u) << "the limit did not bite";
  EXPECT_GE(lost, missing) << kept.orders << " orders and " << kept.finishes << " finishes kept";
}

}  // namespace
