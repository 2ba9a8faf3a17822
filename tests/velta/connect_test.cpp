// Sessions over loopback: Connect towards the scripted data server, and Login
// with the server's address from vorn.cfg; every worker, the connection thread
// included, is joined by Logout.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "frame_peer.h"
#include "script_server.h"
#include "velta_support.h"

namespace {

using veltatest::RecordingHost;
using veltatest::ThreadCount;
using veltatest::WaitUntil;
using veltatest::WorkDir;

peer::Script Parse(const std::string& text) {
  std::string error;
  const peer::Layouts* layouts = peer::DefaultLayouts(&error);
  peer::Script script;
  EXPECT_NE(layouts, nullptr) << error;
  if (layouts != nullptr) {
    EXPECT_TRUE(peer::ParseScript(text, *layouts, &script, &error)) << error;
  }
  return script;
}

// After a Connect that listens on port: a client gets through, and Logout
// then joins every worker.
void ExpectAPeerReachesItAndTheSessionEndsWhole(RecordingHost& host, uint16_t port, int baseline) {
  FramePeer client;
  EXPECT_TRUE(WaitUntil(
      [&] {
        client.Close();
        return client.Connect(port, 200);
      },
      10000));
  // The client leaves first: a Logout with the link still open waits out the
  // close time-out in real time.
  client.Close();
  EXPECT_EQ(host.Logout(), 0);
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= baseline; }, 5000));
}

TEST(Loopback, SessionsReachTheServerAndEndWhole) {
  WorkDir dir;
  const int baseline = veltatest::BaselineThreads();
  RecordingHost host;
  struct Case {
    const char* how;
    bool by_connect;
  } cases[] = {{"Login", false}, {"Connect", true}, {"Connect again", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto server = std::make_unique<peer::ScriptPeer>();
    const uint16_t port = server->Listen();
    ASSERT_NE(port, 0);
    veltatest::WriteText(dir / "vorn.cfg", "data_server DS01\nlocal_code M001\nds_ip_address 127.0.0.1\n"
                                           "ds_tcp_port " + std::to_string(port) + "\n");
    // In data-server mode the process speaks only when spoken to: the server
    // sees nothing until the link closes. A client session is cut by the
    // server once it has connected, and logs out while it reconnects.
    server->Start(Parse(c.by_connect ? "timeout 20000\naccept\nexpect close\nclose\n"
                                     : "timeout 20000\naccept\n"));
    char address[] = "127.0.0.1";
    const int rc = c.by_connect ? host.Connect(address, port, nullptr, 0) : host.Login(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(VELTA_Session_State(), c.by_connect ? 2 : 1);
    if (!c.by_connect) {
      peer::PeerResult accepted = server->Finish();
      EXPECT_TRUE(accepted.ok) << accepted.error;
      server.reset();
    } else {
      // The connection is up once the clock exchange was answered.
      EXPECT_TRUE(WaitUntil([&] { return server->time_answers() > 0; }));
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Logout(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    if (server) {
      peer::PeerResult closed = server->Finish();
      EXPECT_TRUE(closed.ok) << closed.error;
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= baseline; }, 5000));
    EXPECT_EQ(THRCT_Get_App_Thread_Counter(), 0);
  }
}

TEST(Loopback, ConnectWithNoAddressListensForOnePeer) {
  WorkDir dir;
  const int baseline = veltatest::BaselineThreads();
  veltatest::WriteText(dir / "vorn.cfg", "data_server DS01\nlocal_code M001\n");
  RecordingHost host;
  // Held (bound, not listening) for the test: no other process takes it,
  // and the library's listener still binds it.
  FramePeer hold;
  const uint16_t port = hold.HoldClosed();
  ASSERT_NE(port, 0);
  char any[] = "0.0.0.0";
  ASSERT_EQ(host.Connect(any, port, nullptr, 0), 0);
  ExpectAPeerReachesItAndTheSessionEndsWhole(host, port, baseline);
}

// What Connect cannot take as an address and port would have made it listen
// on every interface (a name is no address) or fall back to the configured
// servers (a port cut to 16 bits): refused with 22, nothing started, the
// address of the last Connect kept. An empty address listens.
TEST(Loopback, ConnectRefusesWhatIsNoAddressAndListensOnAnEmptyOne) {
  WorkDir dir;
  const int baseline = veltatest::BaselineThreads();
  veltatest::WriteText(dir / "vorn.cfg", "data_server DS01\nlocal_code M001\n");
  RecordingHost host;
  // Held (bound, not listening) for the test: no other process takes it,
  // and the library's listener still binds it.
  FramePeer hold;
  const uint16_t port = hold.HoldClosed();
  ASSERT_NE(port, 0);
  char previous[] = "127.0.0.9";
  ASSERT_EQ(host.Connect(previous, 7000, nullptr, 0), 0);
  ASSERT_EQ(host.Logout(), 0);
  struct Case {
    const char* address;
    int port;
    const char* shown;
  };
  const Case cases[] = {{"localhost", port, "localhost"}, {"1.2.3", port, "1.2.3"},
                        {"0.0.0.0", 65536, "65536"},      {"0.0.0.0", 70000, "70000"},
                        {"", -1, "-1"},                   {nullptr, 65536, "65536"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address != nullptr ? c.address : "(null)") + " " + std::to_string(c.port));
    host.Clear();
    std::string address = c.address != nullptr ? c.address : "";
    EXPECT_EQ(host.Connect(c.address != nullptr ? &address[0] : nullptr, c.port, nullptr, 0), 22);
    EXPECT_EQ(VELTA_Session_State(), 0);
    // The session of the first Connect may still be leaving the list.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= baseline; }, 5000));
    auto errors = host.Of("error", 22);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, std::string("Illegal address type specified (") + c.shown + ")");
    EXPECT_STREQ(host.dest_host, "127.0.0.9");
    EXPECT_EQ(host.dest_port, 7000);
    FramePeer client;
    EXPECT_FALSE(client.Connect(port, 200));
    host.Logout();
  }
  char empty[] = "";
  ASSERT_EQ(host.Connect(empty, port, nullptr, 0), 0);
  ExpectAPeerReachesItAndTheSessionEndsWhole(host, port, baseline);
}

}  // namespace
