// The exported send calls: a routed message built around a body and queued
// for the send thread, and the hook that logs it.
#include "transport/dcon.h"

#include <atomic>

#include "transport/routix.h"

// ---- sending a routed message --------------------------------------------------

namespace {

std::atomic<DCON_Log_Msg_Hook> L_log_msg_hook{nullptr};

// Each call builds in an area of its own, so callers on different threads
// never mix their bytes.
void send_pkt(char* body, int len, CDestinationsList* list, int priority, const char* label) {
  if (list == nullptr) return;
  const char* source;
  bool to_send = false;
  int target = list->Get_Target();
  const std::atomic<int>* sock = glb_DCon_DESCR.sock_state;
  if (target == NUVA_DEST) {
    source = Glb_BR_Id;
  } else if ((target == NORMAL_DEST || target == DS_DEST) && sock != nullptr && *sock == CONN_STATE_OPENED) {
    source = Glb_DS_Id;
    to_send = true;
  } else {
    return;
  }
  MON_MESS_DESTR area;
  uint16_t total = DCON_Set_Header(&area, body, len, list, priority);
  if (total == 0) return;
  const char* routed = reinterpret_cast<const char*>(area.head);
  DCON_Log_Msg_Hook hook = L_log_msg_hook.load();
  if (label != nullptr && label[0] != 0 && hook != nullptr)
    hook(label, routed + OFFSET_TO_NUM_DEST, total - OFFSET_TO_NUM_DEST, source, 0, nullptr);
  if (to_send && Glb_main_connected) {
    glb_num_sent_msgs++;
    Glb_Send_Mss.Collect(TCP_NO_ERROR, routed, total, source, nullptr);
  }
}

}  // namespace

void DCON_Set_Log_Msg_Hook(DCON_Log_Msg_Hook hook) { L_log_msg_hook = hook; }

void COM_Send_Pkt(char* body, int len, CDestinationsList* list, int priority, const char* label) {
  send_pkt(body, len, list, priority, label);
}

void COM_Send_Pkt2(char* body, int len, CDestinationsList* list, int priority, const char* label) {
  send_pkt(body, len, list, priority, label);
}
