// A dispatcher under test: a session's settings read from a vorn.cfg of the
// test's own, the dispatcher thread of the mode started on the receive queue,
// packets posted into that queue as the connection manager posts them, and
// the messages the library queued for sending read back.
#ifndef VELTA_TESTS_DISPATCH_SUPPORT_H
#define VELTA_TESTS_DISPATCH_SUPPORT_H

#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "log/log_index.h"
#include "session/objects.h"
#include "transport/dcon.h"
#include "transport/queues.h"
#include "transport/routix.h"
#include "transport/tcpstatus.h"
#include "velta/velta_kinds.h"
#include "velta_support.h"

namespace veltatest {

// Bytes of a message of class MSG with the code, a head from data server
// "01" with the given number and date, and fields set by fill.
template <class MSG>
std::string Compose(int code, uint32_t number, const std::function<void(MSG&)>& fill = nullptr,
                    const char* date = "20260301") {
  MSG m(nullptr);
  m.Zero_Data_Buffer();
  m.Init();
  m[0] = code;
  if (code != 888) {
    CABEZA_DFN head;
    std::memset(&head, 0, sizeof head);
    std::memcpy(head.codigo_primaryuser, "P001", 4);
    std::memcpy(head.codigo_dataserver, "01", 2);
    CABEZA_Put_Le32(&head.numero_dataserver, number);
    CABEZA_Put_Le32(&head.numero_remitente, number);
    std::memcpy(head.fecha, date, 8);
    std::memcpy(m.m_data + 3, &head, sizeof head);
    m.Init();
  }
  if (fill) fill(m);
  return std::string(m.m_data, static_cast<size_t>(m.m_data_len));
}

inline void SetText(CMessage& m, int field_id, const std::string& text) {
  CField& f = m[field_id];
  std::memset(f.Get_Ptr(), 0, static_cast<size_t>(f.m_len));
  std::memcpy(f.Get_Ptr(), text.data(), std::min(text.size(), static_cast<size_t>(f.m_len)));
  m.Init();
}

// The bodies of the routed messages queued for sending, oldest first (the
// queue is emptied).
inline std::vector<std::string> SentBodies() {
  std::vector<std::string> out;
  std::vector<char> rec(static_cast<size_t>(Glb_Send_Mss.m_rec_len));
  int len = 0;
  while (Glb_Send_Mss.Withdraw(rec.data(), &len, nullptr, nullptr) >= 0) {
    if (len < HEAD_FIX_DATA_LEN) continue;
    const int body = HEAD_FIX_DATA_LEN + get_le16(rec.data() + OFFSET_TO_NUM_DEST);
    if (body + 3 > len) continue;
    out.emplace_back(rec.data() + body, static_cast<size_t>(len - body));
  }
  return out;
}

// Everything queued for the activity log so far, as one text (the queue is
// emptied).
inline std::string LoggedBytes() {
  std::string out;
  std::vector<char> rec(static_cast<size_t>(Glb_Log_Mss.m_rec_len));
  int len = 0;
  while (Glb_Log_Mss.Withdraw(rec.data(), &len, nullptr, nullptr) >= 0)
    out.append(rec.data(), static_cast<size_t>(len));
  return out;
}

class DispatcherRun {
 public:
  // ds: the data-server mode's dispatcher.
  DispatcherRun(RecordingHost* host, const WorkDir& dir, bool ds, const std::string& extra_cfg = "")
      : host_(host), ds_(ds) {
    WriteText(dir / "vorn.cfg",
              "data_server DS01\nlocal_code M001\nuser_code U001\nbranch_code B0000001\n"
              "user_name tester\ntransaction_feed 1\ntamvik_feed 1\n" +
                  extra_cfg);
    init_ = host_->Initialize();
    Glb_Log_Mss.Initialize();
    Glb_Send_Mss.Initialize();
    VELTA_Set_Session_State(ds ? VORN_INITIALIZED_AS_DS : VORN_INITIALIZED);
    pthread_create(&thread_, nullptr, ds ? CVelta::Process_DS_Messages : CVelta::Process_Messages,
                   nullptr);
    running_ = true;
  }
  ~DispatcherRun() {
    Stop();
    VELTA_Set_Session_State(VORN_NOT_INITIALIZED);
    glb_DCon_DESCR.DCON_terminate = DCON_NEXT_STATE_VOID;
    glb_DCon_DESCR.DCON_state = DCON_ST_NONE;
    std::memset(Glb_subscribed_global_table_type, 0, sizeof Glb_subscribed_global_table_type);
    LOG_End();
    Glb_Log_Mss.Initialize();
  }
  int init() const { return init_; }

  void Post(int status, const std::string& data = "", const char* source = "D") {
    char extra[EXTRA_MESSAGE_DATA] = {0};
    Glb_Recv_Mss.Collect(status, data.data(), static_cast<int>(data.size()), source, extra);
  }
  // Posts a message and waits until the dispatcher has taken everything
  // posted so far (a marker status it reports last).
  void Settle() {
    const size_t before = host_->Of("error", 23001).size();
    Post(TCP_TICKING_MESSAGE, "settle");
    WaitUntil([&] { return host_->Of("error", 23001).size() > before; });
  }
  void Stop() {
    if (!running_) return;
    Post(TCP_SHUTTING_DOWN);
    pthread_join(thread_, nullptr);
    running_ = false;
  }

 private:
  RecordingHost* host_;
  bool ds_;
  int init_ = -1;
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace veltatest

#endif
