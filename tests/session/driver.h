// The receive thread of the conversation tests: on a thread of its own it
// hands the receive queue's packets to the receive dispatcher and notes what
// happened (the statuses, the login's fate, the range).
// While no connection is open, or a restart is pending, it moves the pinned
// clock, so that the connection thread's waits pass.
#ifndef VELTA_TESTS_SESSION_DRIVER_H
#define VELTA_TESTS_SESSION_DRIVER_H

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "log/log_index.h"
#include "message/gt_reference.h"
#include "pinned_clock.h"
#include "replica/table_types.h"
#include "session/common_login.h"
#include "session/common_send.h"
#include "session/rowmill.h"
#include "session/dispatch.h"
#include "session/rowmill_apply.h"
#include "session/session_globals.h"
#include "table/mapkey.h"
#include "transport/dcon.h"
#include "transport/queues.h"
#include "velta/velta_lib.h"

namespace sessiontest {

class Driver {
 public:
  // city: the table of kind 9 the global-table records go to.
  explicit Driver(CTableGTCity* city) : city_(city) {}
  ~Driver() { Stop(); }

  void Start() {
    stop_ = false;
    DISPATCH_Start();
    thread_ = std::thread([this] { Loop(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }
  int Count(const std::string& e) {
    int n = 0;
    for (const std::string& s : Events()) n += s == e;
    return n;
  }
  // The messages received, whole (code, body and the three closing bytes).
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> g(m_);
    return received_;
  }

 private:
  void Note(const std::string& e) {
    std::lock_guard<std::mutex> g(m_);
    events_.push_back(e);
  }

  void Loop() {
    DISPATCH_PACKET p;
    while (!stop_) {
      if (!DISPATCH_Take(&p)) {
        if (!Glb_main_connected || restarting_) PinnedClock::AddTicks(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const bool message = p.status == TCP_STATUS_PACKET_RECEIVED;
      if (message) {
        std::lock_guard<std::mutex> g(m_);
        received_.emplace_back(Glb_cur_msg_buffer, static_cast<size_t>(p.len));
      }
      const bool login = message && std::memcmp(Glb_cur_msg_buffer, "201", 3) == 0;
      if (message && std::memcmp(Glb_cur_msg_buffer, "888g", 4) == 0) Note("range");
      switch (p.status) {
        case TCP_STATUS_OPEN_CONNECTION:
          restarting_ = false;
          Note("opened");
          break;
        case TCP_STATUS_CLOSED_CONNECTION:
          Note("closed");
          break;
        case PRIMARY_TABLES_RECEIVED:
          Note("140");
          break;
        case TCP_STATUS_PACKET_RECEIVED:
          break;
        default:
          Note("status " + std::to_string(p.status));
          break;
      }
      VELTA_Dispatch_Packet(p);
      // An accepted login leaves the dispatcher awaiting the range; a refused
      // one restarts the connection.
      if (login && DISPATCH_Range_Awaited()) Note("accepted");
      CMsgLogin& answer = *Glb_cur_login_msg;
      const char letter = answer[BANDERA_LOGIN].Get_Ptr()[0];
      if (login && !DISPATCH_Range_Awaited() && letter != 'S' &&
          answer[CODIGO_PRIMARYUSER].Get_Ptr()[0] != '$' && answer[LOG].Get_Ptr()[0] != 'S') {
        restarting_ = true;
        Note(std::string("rejected ") + letter);
      }
    }
  }

  CTableGTCity* city_;
  std::atomic<bool> stop_{false};
  // A restart asked for: the clock moves until the link is open again.
  std::atomic<bool> restarting_{false};
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> events_;
  std::vector<std::string> received_;
};

}  // namespace sessiontest

#endif
