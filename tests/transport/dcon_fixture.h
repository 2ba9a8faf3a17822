// The connection manager driven over loopback: the descriptor reset, host
// slots served by frame peers, the connection and send threads started by the
// test, and the library clock pinned and moved by the test, so that waits of
// seconds pass in milliseconds.
#ifndef VELTA_TESTS_TRANSPORT_DCON_FIXTURE_H
#define VELTA_TESTS_TRANSPORT_DCON_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "frame_peer.h"
#include "sock_fixture.h"
#include "pinned_clock.h"
#include "test_host.h"
#include "transport/dcon.h"

// Waits up to ms of real time for done(); the clock stays where it is.
inline bool Within(const std::function<bool()>& done, int ms = 5000) { return WaitUntil(done, ms, 500); }

class DconTest : public ::testing::Test {
 protected:
  static constexpr int64_t kWall = 1700000000;
  static constexpr int kRate = PinnedClock::kRate;

  void SetUp() override {
    ASSERT_EQ(Cur_Vorn, &host);
    std::memcpy(Glb_Local_Machine, "M001", 4);
    Fresh();
  }

  void TearDown() override { Fresh(); }

  // Ends what runs and starts afresh: the descriptor reset, no hosts, no
  // peers, empty queues.
  void Fresh() {
    Terminate();
    EXPECT_EQ(DCON_Set_Defaults(&d), 1);
    hosts_ = 0;
    peers.clear();
    got.clear();
    Glb_Send_Mss.Initialize();
    Glb_Recv_Mss.Initialize();
  }

  // A listening peer in the next host slot; returns its slot.
  int AddPeer() {
    peers.emplace_back(new FramePeer);
    uint16_t port = peers.back()->Listen();
    EXPECT_NE(port, 0);
    AddHost(port);
    return static_cast<int>(peers.size()) - 1;
  }
  void AddHost(uint16_t port) {
    uint32_t n = hosts_++;
    d.fhost[n] = htonl(INADDR_LOOPBACK);
    d.tcp_port[n] = port;
    d.number_of_hosts = n;
  }

  // A peer in slot 0 that takes the link, with the connection thread (and the
  // send thread) running; true once the link is open.
  bool OpenLink(bool sender) {
    AddPeer();
    StartConnection();
    if (sender) StartSender();
    return NextAttempt() == 0 && WaitStatus(TCP_STATUS_OPEN_CONNECTION);
  }

  void StartConnection() {
    conn_done = false;
    conn_ = std::thread([this] {
      DCON_Init(&d);
      conn_done = true;
    });
  }
  void StartSender() {
    send_done = false;
    send_ = std::thread([this] {
      DCON_Do_Send(&d);
      send_done = true;
    });
  }

  // The slot whose peer has a connection waiting, which it accepts; -1 when
  // none has.
  int AcceptAny() {
    for (size_t i = 0; i < peers.size(); i++)
      if (peers[i]->Accept(0)) return static_cast<int>(i);
    return -1;
  }

  // Moves the clock a twentieth of a second at a time until some peer sees a
  // connection, which it accepts; its slot, or -1 after cap seconds.
  int NextAttempt(int64_t cap_seconds = 30) {
    int slot = -1;
    PinnedClock::AdvanceUntil([&] { return (slot = AcceptAny()) != -1; }, 5, cap_seconds * kRate);
    return slot;
  }

  // Takes what the receive queue holds into got; true once a packet of that
  // status has arrived (waiting up to ms of real time).
  bool WaitStatus(int status, int ms = 5000) {
    return Within([&] {
      for (Packet& p : TakePackets(Glb_Recv_Mss)) got.push_back(p);
      for (const Packet& p : got)
        if (p.status == status) return true;
      return false;
    }, ms);
  }
  int Count(int status) {
    for (Packet& p : TakePackets(Glb_Recv_Mss)) got.push_back(p);
    int n = 0;
    for (const Packet& p : got)
      if (p.status == status) n++;
    return n;
  }

  // Asks the threads to end as Logout does and moves the clock, step ticks
  // at a time, until they have; returns the clock ticks that took (-1 when
  // they did not end).
  int64_t Terminate(int64_t step = 5) {
    if (!conn_.joinable() && !send_.joinable()) return 0;
    DCON_Request(&d, DCON_NEXT_STATE_TERMINATE);
    if (send_.joinable() && !conn_.joinable())
      Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
    int64_t moved = PinnedClock::AdvanceUntil(
        [&] { return (!conn_.joinable() || conn_done) && (!send_.joinable() || send_done); }, step,
        60 * kRate);
    bool ended = Within([&] { return (!conn_.joinable() || conn_done) && (!send_.joinable() || send_done); });
    if (!ended && send_.joinable() && !send_done)  // let a stuck sender go before failing
      Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
    if (conn_.joinable()) conn_.join();
    if (send_.joinable()) send_.join();
    return ended ? moved : -1;
  }

  TestHost host;
  PinnedClock clock{kWall};
  DCON_DESCR& d = glb_DCon_DESCR;
  std::vector<std::unique_ptr<FramePeer>> peers;
  std::vector<Packet> got;
  std::atomic<bool> conn_done{true};
  std::atomic<bool> send_done{true};

 private:
  uint32_t hosts_ = 0;
  std::thread conn_;
  std::thread send_;
};

#endif
