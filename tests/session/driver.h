// A thin receive dispatcher for the conversation tests: on a thread of its
// own it takes the receive queue's packets and routes connection statuses,
// session answers and global-table letters to the session protocol as the
// API's dispatcher does.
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
#include "session/rowmill_apply.h"
#include "session/session_globals.h"
#include "table/mapkey.h"
#include "transport/dcon.h"
#include "transport/queues.h"

namespace sessiontest {

class Driver {
 public:
  // city: the table of kind 9 the global-table records go to.
  explicit Driver(CTableGTCity* city) : city_(city) {}
  ~Driver() { Stop(); }

  void Start() {
    stop_ = false;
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
    while (!stop_) {
      int len = 0;
      const char* source = nullptr;
      char extra[EXTRA_MESSAGE_DATA];
      int status = Glb_Recv_Mss.Withdraw(Glb_cur_msg_buffer, &len, &source, extra);
      if (status == -1) {
        if (!Glb_main_connected || restarting_) PinnedClock::AddTicks(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      Handle(status, len);
    }
  }

  void Handle(int status, int len) {
    switch (status) {
      case TCP_STATUS_OPEN_CONNECTION: {
        Glb_main_connected = 1;
        restarting_ = false;
        const char* code = glb_dss[glb_DCon_DESCR.current_host.load()];
        COMMON_Set_Current_DS(code);
        Note("opened");
        COMMON_Send_Login();
        break;
      }
      case TCP_STATUS_CLOSED_CONNECTION:
        Glb_main_connected = 0;
        Glb_Send_Mss.Initialize();
        Note("closed");
        break;
      case PRIMARY_TABLES_RECEIVED:
        Note("140");
        ROWMILL_Primary_Tables_Received();
        break;
      case TCP_STATUS_PACKET_RECEIVED:
        Message(len);
        break;
      default:
        Note("status " + std::to_string(status));
        break;
    }
  }

  void Message(int len) {
    {
      std::lock_guard<std::mutex> g(m_);
      received_.emplace_back(Glb_cur_msg_buffer, static_cast<size_t>(len));
    }
    const char* b = Glb_cur_msg_buffer;
    const int code = (b[0] - '0') * 100 + (b[1] - '0') * 10 + (b[2] - '0');
    switch (code) {
      case 201: {
        // Head byte 0 is the primary-user code, byte 18 the log flag; the
        // login letter lies at 87, the expiry at 114.
        if (b[3] == '$' || b[21] == 'S') return;
        if (b[87] == 'S') {
          Note("accepted");
          std::lock_guard<std::mutex> g(glb_DCon_DESCR.DCON_lock);
          glb_DCon_DESCR.DKsock.SetExpireTime(80);
        } else {
          Note(std::string("rejected ") + b[87]);
          restarting_ = true;
          DCON_Request(&glb_DCon_DESCR, DCON_NEXT_STATE_RESTART);
        }
        return;
      }
      case 204:
        COMMON_Log_Req(204);
        return;
      case 205: {
        int phase = COMMON_Log_Req(205);
        if (phase == 1) {
          COMMON_Send_Next_Log_Req();
        } else if (phase == 2) {
          ROWMILL_Send_Global_Tables_Subscription(2);
          COMMON_Send_Final_Log_Request();
        }
        return;
      }
      case 888:
        Global(len);
        return;
      default:
        return;
    }
  }

  // Global-table messages go to the global-table step with their length
  // (without the three closing bytes); the buffer past the packet reads as
  // zero bytes.
  void Global(int len) {
    std::memset(Glb_cur_msg_buffer + len, 0, sizeof Glb_cur_msg_buffer - static_cast<size_t>(len));
    if (Glb_cur_msg_buffer[3] == 'g') Note("range");
    ROWMILL_Process_Global_Table_Msg(nullptr, len >= 3 ? len - 3 : 0);
  }

  CTableGTCity* city_;
  std::atomic<bool> stop_{false};
  // A restart asked for: the clock moves until the link is open again.
  bool restarting_ = false;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> events_;
  std::vector<std::string> received_;
};

}  // namespace sessiontest

#endif
