// The base stream socket: its state bits and the handlers its event pump
// calls, over real loopback sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "frame_peer.h"
#include "pinned_clock.h"
#include "test_host.h"
#include "transport/psock.h"

namespace {

// Records every handler call; keeps the base behaviour.
class Recorder : public DAsyncSocket {
 public:
  void OnAccept(int e) override {
    // Records the call before the base handler runs, so the list keeps the order in which the pump
    // called.
    calls.push_back("accept " + std::to_string(e));
    DAsyncSocket::OnAccept(e);
  }
  void OnSend(int e) override { calls.push_back("send " + std::to_string(e)); }
  void OnConnect(int e) override {
    calls.push_back("connect " + std::to_string(e));
    DAsyncSocket::OnConnect(e);
  }
  void OnClose(int e) override { calls.push_back("close " + std::to_string(e)); }
  void OnReceive(int e) override { calls.push_back("receive " + std::to_string(e)); }
  // Exposes the protected state bits to the tests.
  int State() const { return wstate; }
  std::vector<std::string> calls;
};

// Drives the socket by hand until done holds or the time is up. The condition is tested before
// each Sock_Check, so no extra pump runs once it is met and the tests can look at exact calls and
// states.
template <class Done>
bool Pump(DAsyncSocket& s, Done done, int timeout_ms = 5000) {
  return WaitUntil(
      [&] {
        if (done()) return true;
        s.Sock_Check();
        return false;
      },
      timeout_ms, 200);
}

// Opens s as a listener on a port the system picks; returns that port.
uint16_t ListenAnywhere(DAsyncSocket& s, int ssl) {
  // Port 0 lets the system choose, and GetSockName then reads the choice back. A failed Listen
  // returns 0, which callers must treat as an error.
  s.Create(0, ssl);
  if (s.Listen() != 1) return 0;
  char text[20];
  unsigned short port = 0;
  s.GetSockName(text, port);
  return port;
}

class BaseSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Cur_Vorn, &host); }
  TestHost host;
};

TEST_F(BaseSocketTest, ConnectedSocketClearsOpeningThenSeesThePeerClose) {
  FramePeer peer;
  uint16_t port = peer.Listen();
  Recorder s;
  char addr[] = "127.0.0.1";
  int r = s.Connect(addr, port);
  // The connect does not block: 0 with EAGAIN means it is still under way. The state is opening in
  // either case, until the pump delivers OnConnect.
  if (r == 0) {
    EXPECT_EQ(DAsyncSocket::GetLastError(), EAGAIN);
  }
  EXPECT_EQ(s.State(), SOCK_STATE_OPENING);
  ASSERT_TRUE(Pump(s, [&] { return !s.calls.empty(); }));
  EXPECT_EQ(s.calls[0], "connect 0");
  EXPECT_EQ(s.State(), 0);
  ASSERT_TRUE(peer.Accept());
  peer.Close();
  ASSERT_TRUE(Pump(s, [&] { return s.calls.size() >= 2; }));
  EXPECT_EQ(s.calls[1], "receive 0");
  char buf[16];
  // The peer's close first shows up as readable data. Receive then finds the end of the stream and
  // returns -1 with error 0, which tells an orderly close from a failure.
  EXPECT_EQ(s.Receive(buf, sizeof buf), -1);
  EXPECT_EQ(DAsyncSocket::GetLastError(), 0);
  EXPECT_EQ(s.State(), SOCK_STATE_CLOSING);
  s.calls.clear();
  // Receive only marked the socket as closing; the next pump turns that mark into OnClose, with no
  // second receive call.
  s.Sock_Check();
  EXPECT_EQ(s.calls, std::vector<std::string>{"close 0"});
}

TEST_F(BaseSocketTest, RefusedConnectionEndsInOnConnectWithTheError) {
  FramePeer closed;
  uint16_t port = closed.HoldClosed();
  ASSERT_NE(port, 0);
  Recorder s;
  char addr[] = "127.0.0.1";
  // A loopback refusal can arrive during Connect itself or later through the pump, so both ways
  // are accepted. In the later case the descriptor must be gone as well.
  if (s.Connect(addr, port) == 0 && DAsyncSocket::GetLastError() == EAGAIN) {
    ASSERT_TRUE(Pump(s, [&] { return !s.calls.empty(); }));
    EXPECT_EQ(s.calls[0], "connect " + std::to_string(ECONNREFUSED));
    EXPECT_EQ(s.State(), SOCK_STATE_CLOSED);
    EXPECT_EQ(s.Get_Sockfd(), -1);
  } else {
    EXPECT_EQ(DAsyncSocket::GetLastError(), ECONNREFUSED);
  }
}

TEST_F(BaseSocketTest, BadAddressIsRefusedWithoutTouchingTheSocket) {
  FramePeer peer;
  uint16_t port = peer.Listen();
  Recorder s;
  char good[] = "127.0.0.1";
  // Gives the socket a live descriptor first, so the checks below can show that a bad address does
  // not replace or close it.
  s.Connect(good, port);
  int fd = s.Get_Sockfd();
  ASSERT_NE(fd, -1);
  for (const char* bad : {"0.0.0.0", "not-an-address"}) {
    host.Clear();
    // Connect takes a writable string, so the literal is copied.
    std::string text = bad;
    EXPECT_EQ(s.Connect(&text[0], port), 0);
    EXPECT_EQ(DAsyncSocket::GetLastError(), EINVAL);
    EXPECT_TRUE(host.Reported(std::string("Error. Bad ip address ") + bad)) << bad;
    EXPECT_EQ(s.Get_Sockfd(), fd);
  }
}

TEST_F(BaseSocketTest, SendOnAClosedSocketLeavesTheLastError) {
  Recorder s;
  char addr[] = "0.0.0.0";
  s.Connect(addr, 1);  // records EINVAL
  char buf[4] = "abc";
  // With no descriptor Send fails before reaching the system and leaves the EINVAL from Connect in
  // place. Close still answers 1 with nothing open.
  EXPECT_EQ(s.Send(buf, 3), -1);
  EXPECT_EQ(DAsyncSocket::GetLastError(), EINVAL);
  EXPECT_EQ(s.Close(), 1);
}

TEST_F(BaseSocketTest, ListenerOffersEachConnection) {
  Recorder s;
  uint16_t port = ListenAnywhere(s, 7);
  ASSERT_NE(port, 0);
  // The value given to Create is kept as it is; 7 is distinct enough to show that it was carried
  // through.
  EXPECT_EQ(s.get_socketssl(), 7);
  EXPECT_EQ(s.State(), SOCK_STATE_LISTENING);
  s.Sock_Check();
  EXPECT_TRUE(s.calls.empty());  // nobody pending: nothing happens
  FramePeer a;
  ASSERT_TRUE(a.Connect(port));
  ASSERT_TRUE(Pump(s, [&] { return !s.calls.empty(); }));
  EXPECT_EQ(s.calls[0], "accept 0");
  // No handler took it: the base closed it, and the peer sees the end.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The close needs a moment to reach the peer, so reading repeats until the end is seen or five
  // seconds pass.
  while (a.Drain() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(s.State(), SOCK_STATE_LISTENING);
}

// Takes the pump's new descriptor into another socket object.
class Taker : public DAsyncSocket {
 public:
  // Accept has to run inside this handler, before the base version, which closes a connection
  // nobody took. The port arrives in network byte order and is converted for the later comparison.
  void OnAccept(int e) override {
    sockaddr_in addr;
    int len = 0;
    took = Accept(*other, reinterpret_cast<sockaddr*>(&addr), &len);
    peer_port = ntohs(addr.sin_port);
    addr_len = len;
    DAsyncSocket::OnAccept(e);
  }
  Recorder* other = nullptr;
  int took = 0, addr_len = 0;
  uint16_t peer_port = 0;
};

TEST_F(BaseSocketTest, AcceptHandsTheConnectionOver) {
  Taker listener;
  Recorder served;
  listener.other = &served;
  uint16_t port = ListenAnywhere(listener, 0);
  ASSERT_NE(port, 0);
  FramePeer a;
  ASSERT_TRUE(a.Connect(port));
  // Taker sets took from the result of Accept, so a nonzero value shows that the handler ran and
  // the transfer is done.
  ASSERT_TRUE(Pump(listener, [&] { return listener.took != 0; }));
  // The length went in as 0 and comes back as 16, the size of an IPv4 socket address.
  EXPECT_EQ(listener.addr_len, 16);
  EXPECT_NE(listener.peer_port, 0);
  EXPECT_EQ(served.State(), SOCK_STATE_NOTHING);
  // Data arriving at served proves that the base handler left the transferred connection open.
  ASSERT_TRUE(a.Write("ping"));
  ASSERT_TRUE(Pump(served, [&] { return !served.calls.empty(); }));
  EXPECT_EQ(served.calls[0], "receive 0");
  char buf[8];
  EXPECT_EQ(served.Receive(buf, sizeof buf), 4);
  char text[20];
  unsigned short p = 0;
  served.GetPeerName(text, p);
  EXPECT_STREQ(text, "127.0.0.1");
  // Both ends agree: the peer port matches the one Accept reported, and the local port is the
  // listener's own.
  EXPECT_EQ(p, listener.peer_port);
  served.GetSockName(text, p);
  EXPECT_EQ(p, port);
}

TEST_F(BaseSocketTest, ListenOnAHeldPortGivesUpAfterFiveSecondsOfTheClock) {
  FramePeer holder;
  uint16_t port = holder.Listen();
  ASSERT_NE(port, 0);
  PinnedClock clock(1700000000);
  Recorder s;
  s.Create(port, 0);
  std::atomic<int> result{-1};
  auto start = std::chrono::steady_clock::now();
  // Listen blocks while it retries, so it runs on its own thread and this one moves the pinned
  // clock.
  std::thread listener([&] { result = s.Listen(); });
  // The clock moves a tenth of a second at a time until the retries give up.
  int64_t moved = PinnedClock::AdvanceUntil([&] { return result.load() != -1; }, 10,
                                            60 * PinnedClock::kRate);
  listener.join();
  EXPECT_EQ(result.load(), 0);
  // The retries must last five seconds of the pinned clock, yet finish in under four real ones,
  // which waiting on real time could not do.
  EXPECT_GE(moved, 5 * PinnedClock::kRate);
  EXPECT_LT(moved, 60 * PinnedClock::kRate);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4))
      << "the retries ran on real time";
  EXPECT_EQ(s.Get_Sockfd(), -1);
  EXPECT_EQ(s.State(), SOCK_STATE_CLOSED);
  EXPECT_EQ(DAsyncSocket::GetLastError(), EADDRINUSE);
  // The many failed binds produce a single report.
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_TRUE(host.Reported("Error. The bind on listen could not be done, err "));
}

TEST_F(BaseSocketTest, SendToAResetPeerFailsWithoutASignal) {
  FramePeer peer;
  uint16_t port = peer.Listen();
  Recorder s;
  char addr[] = "127.0.0.1";
  s.Connect(addr, port);
  ASSERT_TRUE(Pump(s, [&] { return !s.calls.empty(); }));
  ASSERT_TRUE(peer.Accept());
  peer.Abort();
  std::string data(1000, 'd');
  int r = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The first sends may still succeed, because the reset takes time to arrive; the loop goes on
  // until one fails.
  while ((r = s.Send(&data[0], 1000)) >= 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(r, -1);
  int e = DAsyncSocket::GetLastError();
  // Which error comes depends on how far the reset has got. An unhandled SIGPIPE would have ended
  // the process before this point.
  EXPECT_TRUE(e == EPIPE || e == ECONNRESET) << e;
}

TEST_F(BaseSocketTest, PasswordCallbackCopiesAndTerminates) {
  char buf[6];
  char secret[] = "longsecret";
  // Six bytes hold five characters and the NUL, and the returned length leaves the NUL out. The
  // second, shorter password needs its own NUL to hide what remains of the first.
  EXPECT_EQ(pem_passwd_cb(buf, sizeof buf, 0, secret), 5);
  EXPECT_STREQ(buf, "longs");
  char shortp[] = "ab";
  EXPECT_EQ(pem_passwd_cb(buf, sizeof buf, 0, shortp), 2);
  EXPECT_STREQ(buf, "ab");
}

}  // namespace
