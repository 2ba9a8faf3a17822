// The session protocol's side of the receive dispatcher: connection
// statuses, the login answer (201), the log phases (204, 205), the
// global-table records (888), the end of the level-1 tables and the missing
// range. The API's dispatcher calls each piece and acts on what it answers.
#include "session/dispatch.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "log/log.h"
#include "log/log_index.h"
#include "message/classid.h"
#include "message/msg_classes.h"
#include "session/common_login.h"
#include "session/common_send.h"
#include "session/objects.h"
#include "session/rowmill.h"
#include "session/rowmill_apply.h"
#include "session/reffiles.h"
#include "session/session_globals.h"
#include "transport/dcon.h"
#include "transport/routix.h"
#include "transport/tcpstatus.h"

namespace {

// The dispatcher's view of the current connection: the range message is
// awaited (from an accepted login to the range), the level-1 tables have
// ended (packet 140). A log's 204 and 205 count only after the 140: before
// it they would move the log phases of the previous connection.
bool L_range_awaited = false;
bool L_tables_ended = false;

// Time allowed for the range message when the login answer gives no expiry.
const unsigned int kRangeWaitSeconds = 80;

// Answers the refused login's letter, or -1.
int L_login_answer() {
  Glb_cur_login_msg->Init();
  if (MESSAGE_First_Char(Glb_cur_login_msg, CODIGO_PRIMARYUSER) == '$' ||
      MESSAGE_First_Char(Glb_cur_login_msg, LOG) == 'S')
    return -1;
  std::memcpy(Glb_Branch_4c, (*Glb_cur_login_msg)[CODIGO_SUCURSAL_INGRESADA_4C].Get_Ptr(), 4);
  std::memcpy(Glb_PU_Code, (*Glb_cur_login_msg)[EQUIPO_USUARIO].Get_Ptr(), 4);
  const char letter = MESSAGE_First_Char(Glb_cur_login_msg, BANDERA_LOGIN);
  if (letter == 'S') {
    ROWMILL_Keep_Login_Answer(
        (*Glb_cur_login_msg)[FECHA_ULTIMO_MENSAJE_RECIBIDO_DESDE_PU].Get_Ptr(),
        static_cast<unsigned int>((*Glb_cur_login_msg)[ULTIMO_MENSAJE_RECIBIDO_DESDE_PU]));
    const unsigned short expire =
        static_cast<unsigned short>(static_cast<unsigned int>((*Glb_cur_login_msg)[TIEMPO_EXPIRACION_CONEXION]));
    {
      CReportHold hold;
      std::lock_guard<std::mutex> g(glb_DCon_DESCR.DCON_lock);
      glb_DCon_DESCR.DKsock.SetExpireTime(expire);
    }
    L_range_awaited = true;
    DCON_Set_Range_Due(COMMON_GetTime() + (expire != 0 ? expire : kRangeWaitSeconds));
    return -1;
  }
  return letter;
}

// True when a log began (204).
bool L_log_phase(int code) {
  if (!L_tables_ended) {
    LOG_Text("Log message %d before the tables ended: ignored", code);
    return false;
  }
  if (code == MSS_INICIO_LOG) {
    COMMON_Log_Req(MSS_INICIO_LOG);
    return true;
  }
  switch (COMMON_Log_Req(MSS_FIN_LOG)) {
    case 1:
      COMMON_Send_Next_Log_Req();
      break;
    case 2:
      ROWMILL_Send_Global_Tables_Subscription(2);
      COMMON_Send_Final_Log_Request();
      break;
    default:
      break;
  }
  return false;
}

// A global-table record ends the wait for the range when it is one.
void L_end_range_wait() {
  Glb_cur_gt_order_msg.Init();
  if (L_range_awaited && MESSAGE_First_Char(&Glb_cur_gt_order_msg, I_OP) == DATA_RANGE[0]) {
    L_range_awaited = false;
    DCON_Set_Range_Due(0);
  }
}

}  // namespace

DISPATCH_VERDICT DISPATCH_Message(int code) {
  DISPATCH_VERDICT v;
  switch (code) {
    case MSS_INGRESO_EQUIPO:
      v.letter = L_login_answer();
      if (v.letter >= 0) v.ask = DISPATCH_ASK_LOGIN_REJECTED;
      break;
    case MSS_INICIO_LOG:
    case MSS_FIN_LOG:
      if (L_log_phase(code)) v.ask = DISPATCH_ASK_LOG_BEGAN;
      break;
    case MSS_TABLA_GLOBAL:
      L_end_range_wait();
      v.ask = DISPATCH_ASK_GLOBAL_RECORD;
      break;
    default:
      break;
  }
  return v;
}

void DISPATCH_Opened() {
  L_range_awaited = false;
  L_tables_ended = false;
  DCON_Set_Main_Connected(1);
  const uint32_t slot = glb_DCon_DESCR.current_host.load();
  if (slot < static_cast<uint32_t>(glb_dss_counter.load())) {
    const char* code = glb_dss[slot];
    COMMON_Set_Current_DS(code);
    {
      CReportHold hold;
      std::lock_guard<std::mutex> g(glb_send_lock);
      glb_ds_dest_list.Set_in_PU_List(code);
    }
    std::memcpy(Glb_Current_DS, code, 4);
  }
  LOG_Text("-RO%c-Status changed to opened connection", Glb_cur_msg_buffer[0]);
}

void DISPATCH_Send_Login() {
  LOG_Text("Status changed to opened connection reported");
  LOG_Text("Sending login requirements");
  COMMON_Send_Login();
  LOG_Text("Login requirements sent");
  COMMON_Table_Delete("vorn.markets");
  COMMON_Table_Delete("vorn.userper");
}

void DISPATCH_Closed() {
  DCON_Set_Main_Connected(0);
  L_range_awaited = false;
  L_tables_ended = false;
  DCON_Set_Range_Due(0);
  LOG_Text("-RC%c-Status changed to closed connection", Glb_cur_msg_buffer[0]);
}

void DISPATCH_Start() {
  L_range_awaited = false;
  L_tables_ended = false;
}

bool DISPATCH_Range_Awaited() { return L_range_awaited; }

bool DISPATCH_Take(DISPATCH_PACKET* p) {
  const char* source = nullptr;
  char* data = nullptr;
  int len = 0;
  std::memset(p->extra, 0, sizeof p->extra);
  // In place: the data goes from the queue's record straight into the
  // receive buffer, once.
  const int status = Glb_Recv_Mss.Init_Withdraw(&data, &len, &source, p->extra);
  if (status < 0) return false;
  const int room = static_cast<int>(sizeof Glb_cur_msg_buffer);
  if (len < 0) len = 0;
  if (len > Glb_Recv_Mss.m_rec_len) len = Glb_Recv_Mss.m_rec_len;
  const int whole = len;
  if (len > room) len = room;
  std::memcpy(Glb_cur_msg_buffer, data, static_cast<size_t>(len));
  Glb_Recv_Mss.Take_Withdraw();
  if (whole > len) LOG_Put_Err_Msg("Received packet of %d bytes cut to %d", whole, room);
  std::memset(Glb_cur_msg_buffer + len, 0, static_cast<size_t>(room - len));
  Glb_cur_message.m_data_len = len;
  p->status = status;
  p->len = len;
  std::snprintf(p->source, sizeof p->source, "%s", source != nullptr ? source : "");
  return true;
}

void DISPATCH_Level_One_Ended() {
  L_tables_ended = true;
  ROWMILL_Primary_Tables_Received();
}

void DISPATCH_Restart() { DCON_Request(&glb_DCon_DESCR, DCON_NEXT_STATE_RESTART); }

void DISPATCH_Range_Missing() {
  // Gone stale when the range came meanwhile, or the link changed.
  if (!L_range_awaited) return;
  L_range_awaited = false;
  LOG_Put_Err_Msg("No global table range came after the accepted login; the connection "
                  "restarts");
  DISPATCH_Restart();
}

int DISPATCH_Code() {
  Glb_cur_order_msg.Init();
  return static_cast<int>(Glb_cur_order_msg[0]);
}

void DISPATCH_Log_Received(const DISPATCH_PACKET& p, int code) {
  if (code == MSS_INGRESO_EQUIPO) {
    static char copy[sizeof Glb_cur_msg_buffer];
    std::memcpy(copy, Glb_cur_msg_buffer, static_cast<size_t>(p.len));
    COMMON_Blank_Login_Password(copy, p.len, 0);
    LOG_Put_Msg("RM-Message Received", copy, p.len, p.source, 0, const_cast<char*>(p.extra));
    return;
  }
  LOG_Put_Msg("RM-Message Received", Glb_cur_msg_buffer, p.len, p.source, 0,
              const_cast<char*>(p.extra));
}

void DISPATCH_Drop_Send_Queue() {
  std::vector<char> rec(static_cast<size_t>(Glb_Send_Mss.m_rec_len));
  std::vector<int> kept;
  int dropped = 0;
  int len = 0;
  int status;
  while ((status = Glb_Send_Mss.Withdraw(rec.data(), &len, nullptr, nullptr)) >= 0) {
    if (status == TCP_NO_ERROR)
      dropped++;
    else
      kept.push_back(status);
  }
  for (int k : kept) Glb_Send_Mss.Collect(k, nullptr, 0, nullptr, nullptr);
  if (dropped > 0)
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION,
                              "Connection closed: %d messages waiting to be sent were dropped",
                              dropped);
}

void DISPATCH_Report_Status(const DISPATCH_PACKET& p) {
  LOG_Put_Err_Msg("The connection changed to status %d, detail (%.*s)", p.status, p.len,
                  Glb_cur_msg_buffer);
}
