// Reports raised on a thread that holds the master mutex: inside a callback,
// or on a host thread that took it with TakeMasterMutex. Each reaches the
// host at once, nested on that thread, the session goes on and Logout
// returns. Each session runs in a child process, so that a frozen one fails
// the test instead of hanging it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "child_session.h"
#include "script_server.h"
#include "velta_support.h"

namespace {

using veltatest::ChildSession;
using veltatest::RecordingHost;
using veltatest::WaitUntil;
using veltatest::WorkDir;

char* C(const char* s) { return const_cast<char*>(s); }

// Misuse reports (code 14) that reached the host on the calling thread.
int MisuseReportsHere(RecordingHost& host) {
  int n = 0;
  for (const auto& c : host.Of("error", 14)) n += c.thread == std::this_thread::get_id();
  return n;
}

// "what=result/misuse reports so far on this thread,", the call made first.
std::string Step(RecordingHost& host, const char* what, const std::function<int()>& call) {
  const int rc = call();
  return std::string(what) + "=" + std::to_string(rc) + "/" +
         std::to_string(MisuseReportsHere(host)) + ",";
}

// The first order's callback reads a field the order lacks, finishes the
// order, then finishes and takes it again.
class MisusingHost : public RecordingHost {
 public:
  void OnMessageReceived(char* type_name, unsigned int number) override {
    if (first_) {
      first_ = false;
      std::string type = type_name;
      char out[64];
      char* t = &type[0];
      steps_ += Step(*this, "take", [&] { return TakeMessage(t, number); });
      steps_ += Step(*this, "field", [&] { return GetField(C("no_such_field"), out); });
      steps_ += Step(*this, "finish", [&] { return FinishMessageProcess(t, number); });
      steps_ += Step(*this, "again", [&] { return FinishMessageProcess(t, number); });
      steps_ += Step(*this, "retake", [&] { return TakeMessage(t, number); });
    }
    // Recorded after the steps: a reader that sees this callback sees them.
    RecordingHost::OnMessageReceived(type_name, number);
  }
  std::string steps_;  // written by the first callback only

 private:
  bool first_ = true;  // the dispatcher's alone
};

class NestedReport : public testing::Test {
 protected:
  void SetUp() override {
    port_ = server_.Listen();
    ASSERT_NE(port_, 0);
    veltatest::WriteText(dir_ / "vorn.cfg", veltatest::OneServerConf(port_));
  }

  // Logs in, runs misuse on the master thread of the child while the server
  // sends two orders, waits for both, logs out; the child's line is
  // misuse's result, then the orders seen and Logout's result.
  std::string RunSession(const std::function<std::string(MisusingHost&)>& misuse) {
    const std::string head = " CODIGO_DATASERVER=01 FECHA=20260301 clase_mensaje=3 mercado=69";
    const std::string text =
        "timeout 20000\n"
        "accept\n"
        "expect 201 NOMBRE_USUARIO=alice\n"
        "send 201 BANDERA_LOGIN=S CODIGO_SUCURSAL_INGRESADA_4C=BR4C EQUIPO_USUARIO=EQ01\n"
        "send 111 NUMERO_DATASERVER=1" + head + "\n"
        "send 111 NUMERO_DATASERVER=2" + head + "\n"
        "expect 202\n"
        "expect close\n";
    ChildSession child([&] {
      MisusingHost host;
      if (host.Login(nullptr, nullptr) != 0) return std::string("login failed");
      std::string line = misuse(host) + ";";
      WaitUntil([&] { return host.Of("message").size() >= 2; }, 10000);
      line += "orders=" + std::to_string(host.Of("message").size()) + ";";
      line += host.steps_ + ";logout=" + std::to_string(host.Logout());
      return line;
    });
    EXPECT_TRUE(child.started());
    peer::PeerResult result;
    std::thread play([&] { result = server_.RunText(text); });
    const std::string line = child.Read(30000);
    int status = 0;
    EXPECT_TRUE(child.Wait(5000, &status)) << "the child did not end: " << line;
    child.Kill();
    play.join();
    EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.error;
    return line;
  }

  peer::ScriptPeer server_;
  uint16_t port_ = 0;
  WorkDir dir_;
};

const char* kCallbackSteps = "take=0/0,field=0/1,finish=0/1,again=18/2,retake=18/3,";

TEST_F(NestedReport, ReportsInsideACallbackReachTheHostAndTheSessionGoesOn) {
  EXPECT_EQ(RunSession([](MisusingHost&) { return std::string(); }),
            std::string(";orders=2;") + kCallbackSteps + ";logout=0");
}

TEST_F(NestedReport, AHostThreadHoldingTheMasterMutexGetsItsReportsNested) {
  const std::string line = RunSession([](MisusingHost& host) {
    std::string out;
    std::thread worker([&] {
      const int taken = host.TakeMasterMutex();
      // Not recursive: a second take on the same thread holds nothing more.
      const int again = host.TakeMasterMutex();
      const int rc = host.TakeMessage(C("Orden_Transaccion"), 424242);
      const int nested = MisuseReportsHere(host);
      host.ReleaseMasterMutex();
      out = "taken=" + std::to_string(taken) + ",again=" + std::to_string(again) +
            ",rc=" + std::to_string(rc) + ",nested=" + std::to_string(nested);
    });
    worker.join();
    return out;
  });
  EXPECT_EQ(line, std::string("taken=1,again=0,rc=18,nested=1;orders=2;") + kCallbackSteps +
                      ";logout=0");
}

}  // namespace
