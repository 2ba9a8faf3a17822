// The receive dispatchers: the thread that turns every packet of the receive
// queue into session steps, reference-table updates and records for the host.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "log/log.h"
#include "log/log_index.h"
#include "message/msg_classes.h"
#include "session/common_login.h"
#include "session/common_send.h"
#include "session/rowmill.h"
#include "transport/dcon.h"
#include "transport/queues.h"
#include "transport/tcpstatus.h"
#include "transport/thrct.h"
#include "session/reffiles.h"
#include "session/rowmill_apply.h"
#include "velta/velta.h"
#include "velta/velta_kinds.h"

namespace {

const int kCodeLen = 3;

// The packet being handled: its length, source text and extra data.
struct L_Packet {
  int status = -1;
  int len = 0;
  char source[32] = {0};
  char extra[EXTRA_MESSAGE_DATA] = {0};
};

// Withdraws the next packet into the shared receive buffer. Bytes past the
// packet read as zero, so no view meets the previous packet's bytes; a packet
// longer than the buffer is cut, and reported. False when the queue is empty.
// The dispatcher's view of the current connection: the range message is
// awaited (from an accepted login to the range), the level-1 tables have
// ended (packet 140). A log's 204 and 205 count only after the 140: before
// it they would move the log phases of the previous connection.
bool L_range_awaited = false;
bool L_tables_ended = false;

// Time allowed for the range message when the login answer gives no expiry.
const unsigned int kRangeWaitSeconds = 80;

bool L_take(std::vector<char>* rec, L_Packet* p) {
  if (!Glb_Recv_Mss.Wait_For_Any_Pkt()) return false;
  const char* source = nullptr;
  int len = 0;
  std::memset(p->extra, 0, sizeof p->extra);
  const int status = Glb_Recv_Mss.Withdraw(rec->data(), &len, &source, p->extra);
  if (status < 0) return false;
  const int room = static_cast<int>(sizeof Glb_cur_msg_buffer);
  if (len < 0) len = 0;
  if (len > static_cast<int>(rec->size())) len = static_cast<int>(rec->size());
  if (len > room) {
    LOG_Put_Err_Msg("Received packet of %d bytes cut to %d", len, room);
    len = room;
  }
  std::memcpy(Glb_cur_msg_buffer, rec->data(), static_cast<size_t>(len));
  std::memset(Glb_cur_msg_buffer + len, 0, static_cast<size_t>(room - len));
  Glb_cur_message.m_data_len = len;
  p->status = status;
  p->len = len;
  std::snprintf(p->source, sizeof p->source, "%s", source != nullptr ? source : "");
  return true;
}

// The 3-digit code of the packet in the buffer (0 when it holds no digits).
int L_code() {
  Glb_cur_order_msg.Init();
  return static_cast<int>(Glb_cur_order_msg[0]);
}

char L_first(CMessage* m, int field_id) { return (*m)[field_id].Get_Ptr()[0]; }

// Writes the packet to the activity log; a login's password never reaches it.
void L_log_received(const L_Packet& p, int code) {
  if (code == 201) {
    static char copy[sizeof Glb_cur_msg_buffer];
    std::memcpy(copy, Glb_cur_msg_buffer, static_cast<size_t>(p.len));
    COMMON_Blank_Login_Password(copy, p.len, 0);
    LOG_Put_Msg("RM-Message Received", copy, p.len, p.source, 0, const_cast<char*>(p.extra));
    return;
  }
  LOG_Put_Msg("RM-Message Received", Glb_cur_msg_buffer, p.len, p.source, 0,
              const_cast<char*>(p.extra));
}

// Stores a copy of the view in the kind's table; the record's number, 0 when
// nothing was stored. Reports raised inside reach the host after the release.
unsigned int L_store(const VELTA_KIND* k, CMessage* view) {
  CReportHold hold;
  std::lock_guard<std::mutex> g(Cur_Vorn->mutex_lock);
  CMessage* stored = k->insert(view);
  return stored != nullptr ? stored->m_unic_number : 0;
}

void L_announce(const char* name, unsigned int number) {
  Cur_Vorn->CallMessageReceived(const_cast<char*>(name), number);
}

// Applies a global-table record to the reference tables, apart from the
// host's readers.
void L_apply_global(const L_Packet& p) {
  CReportHold hold;
  std::lock_guard<std::mutex> g(Cur_Vorn->mutex_lock);
  ROWMILL_Process_Global_Table_Msg(p.extra, p.len);
}

// Empties the send queue of its messages and reports how many were dropped.
// Other records (a terminate request for the send thread) are put back, in
// their order: dropping them would leave the send thread running.
void L_drop_send_queue() {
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

void L_report_status(const L_Packet& p) {
  LOG_Put_Err_Msg("The connection changed to status %d, detail (%.*s)", p.status, p.len,
                  Glb_cur_msg_buffer);
}

// The client's own copy of the host-visible global tables 14 to 17: the
// record of that index, or null.
CMessage* L_own_copy(int type, unsigned int idx) {
  switch (type) {
    case 14: return Glb_IntVoiceGroup_Table->Find_By_Idx(idx);
    case 15: return Glb_IntFixedIncomeMarkets_Table->Find_By_Idx(idx);
    case 16: return Glb_IntHistoryTransDayTerm_Table->Find_By_Idx(idx);
    case 17: return Glb_IntRates_Table->Find_By_Idx(idx);
    default: return nullptr;
  }
}

void L_zero_field(CMessage* m, int field_id) {
  CField& f = (*m)[field_id];
  if (f.m_len > 0) std::memset(f.Get_Ptr(), 0, static_cast<size_t>(f.m_len));
}

void L_global_record(const L_Packet& p) {
  Glb_cur_gt_order_msg.Init();
  const unsigned int data_code = static_cast<unsigned int>(Glb_cur_gt_order_msg[DATA_CODE]);
  const int type = data_code < VELTA_MAX_DATA_CODES ? Glb_subscribed_global_table_type[data_code] : 0;
  const VELTA_KIND* k = (type == 1 || type == 2 || (type >= 14 && type <= 17))
                            ? VELTA_Kind_Of_Type(type)
                            : nullptr;
  if (k == nullptr) {
    L_apply_global(p);
    return;
  }
  CMessage* view = k->view();
  view->Init();
  const char letter = L_first(view, I_OP);
  if (type == 1 || type == 2) {
    if (type == 2 && letter == 'z') ROWMILL_Check_Referenced_Table(2);
    if (!Cur_Vorn->GlobalTables_SendTo_MessageReceived(letter)) return;
    if (letter == 'B') L_zero_field(view, DATA_INFO);
    (*view)[CODIGO_UNICO_REGISTRO] = static_cast<unsigned int>((*view)[REC_IDX]);
    const unsigned int number = L_store(k, view);
    L_announce(k->type_name, number);
    return;
  }
  if (Cur_Vorn->GlobalTables_SendTo_MessageReceived(letter)) {
    const unsigned int idx = static_cast<unsigned int>((*view)[REC_IDX]);
    if (letter == 'B') {
      CMessage* own = L_own_copy(type, idx);
      CField& to = (*view)[DATA_INFO];
      if (own != nullptr) {
        CField& from = (*own)[DATA_INFO];
        const int n = from.m_len < to.m_len ? from.m_len : to.m_len;
        std::memset(to.Get_Ptr(), 0, static_cast<size_t>(to.m_len));
        if (n > 0) std::memcpy(to.Get_Ptr(), from.Get_Ptr(), static_cast<size_t>(n));
        view->Init();
      } else {
        L_zero_field(view, DATA_INFO);
      }
    }
    (*view)[CODIGO_UNICO_REGISTRO] = idx;
    const unsigned int number = L_store(k, view);
    L_announce(k->type_name, number);
  }
  L_apply_global(p);
}

void L_login_answer() {
  CVelta* api = Cur_Vorn;
  Glb_cur_login_msg->Init();
  if (L_first(Glb_cur_login_msg, CODIGO_PRIMARYUSER) == '$' ||
      L_first(Glb_cur_login_msg, LOG) == 'S')
    return;
  std::memcpy(Glb_Branch_4c, (*Glb_cur_login_msg)[CODIGO_SUCURSAL_INGRESADA_4C].Get_Ptr(), 4);
  std::memcpy(Glb_PU_Code, (*Glb_cur_login_msg)[EQUIPO_USUARIO].Get_Ptr(), 4);
  const char letter = L_first(Glb_cur_login_msg, BANDERA_LOGIN);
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
    return;
  }
  const int code = api->MakeLoginReportError(letter);
  // The zero byte is no letter: the host gets the unknown letter's code,
  // never 0, which would tell it the session is ready.
  const int reported = letter != 0 ? static_cast<unsigned char>(letter) : code;
  api->CallOnConnection(reported);
  DCON_Request(&glb_DCon_DESCR, DCON_NEXT_STATE_RESTART);
}

void L_client_message(const L_Packet& p) {
  const int code = L_code();
  L_log_received(p, code);
  Cur_Vorn->CallDataReceived(p.source, COMMON_Get_Message_Name(code), Glb_cur_msg_buffer);
  const VELTA_KIND* k = VELTA_Kind_Of_Code(code);
  if (k != nullptr) {
    CMessage* view = k->view();
    view->Init();
    if (COMMON_Is_Processed_Record(view, const_cast<char*>(p.extra))) return;
    if (!Cur_Vorn->FitConditions(code, view)) return;
    const char* name = k->code == 111 ? VELTA_Order_Name(view) : k->type_name;
    const unsigned int number = L_store(k, view);
    L_announce(name, number);
    return;
  }
  switch (code) {
    case 201:
      L_login_answer();
      break;
    case 204:
    case 205:
      if (!L_tables_ended) {
        LOG_Text("Log message %d before the tables ended: ignored", code);
        break;
      }
      if (code == 205) {
        switch (COMMON_Log_Req(205)) {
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
        break;
      }
      if (Glb_Prev_Date_Log_Req_Successfullty) {
        Glb_Status_Init_Ask_Log = 1;
        Glb_Prev_Date_Log_Req_Successfullty = 0;
      }
      COMMON_Log_Req(204);
      break;
    case 888:
      Glb_cur_gt_order_msg.Init();
      if (L_range_awaited && L_first(&Glb_cur_gt_order_msg, I_OP) == DATA_RANGE[0]) {
        L_range_awaited = false;
        DCON_Set_Range_Due(0);
      }
      L_global_record(p);
      break;
    default:
      break;
  }
}

void L_opened() {
  Glb_main_connected = 1;
  const uint32_t slot = glb_DCon_DESCR.current_host.load();
  if (slot < static_cast<uint32_t>(glb_dss_counter.load())) {
    const char* code = glb_dss[slot];
    COMMON_Set_Current_DS(code);
    {
      CReportHold hold;
      std::lock_guard<std::mutex> g(L_send_lock);
      glb_ds_dest_list.Set_in_PU_List(code);
    }
    std::memcpy(Glb_Current_DS, code, 4);
  }
  LOG_Text("-RO%c-Status changed to opened connection", Glb_cur_msg_buffer[0]);
  Cur_Vorn->CallStatusChanged(TCP_STATUS_OPEN_CONNECTION, const_cast<char*>("Connected"));
  LOG_Text("Status changed to opened connection reported");
  LOG_Text("Sending login requirements");
  COMMON_Send_Login();
  LOG_Text("Login requirements sent");
  COMMON_Table_Delete("vorn.markets");
  COMMON_Table_Delete("vorn.userper");
}

// Ends the session when a previous date was asked for and its log never
// began; true when it did.
bool L_previous_date_lost() {
  if (!Glb_Prev_Date_Log_Req_Successfullty || Glb_Status_Init_Ask_Log) return false;
  CVelta* api = Cur_Vorn;
  char* text = api->Get_Error_Text(const_cast<char*>(VORN_ERR_DATE_NOT_EXIST_DS_TXT),
                                   Glb_Prev_Date_Log_Req_Copy);
  LOG_Text(L_error_text_format, VORN_ERR_DATE_NOT_EXIST_DS, text, VORN_NEXT_ACTION_EXIT);
  api->CallReportError(VORN_ERR_DATE_NOT_EXIST_DS, text, VORN_NEXT_ACTION_EXIT, 0);
  api->LogoutForce();
  return true;
}

}  // namespace

int CVelta::GlobalTables_SendTo_MessageReceived(int operation_letter) {
  switch (operation_letter) {
    case 'I':
    case 'A':
    case 'B':
    case 'C':
      return 1;
    default:
      return 0;
  }
}

int CVelta::MakeLoginReportError(int login_letter) {
  struct Row {
    char letter;
    int code;
    const char* const* text;
  };
  static const Row rows[] = {
      {'X', VORN_ERR_RC_NOT_AUTHORIZED_USER, &VORN_ERR_RC_NOT_AUTHORIZED_USER_TXT},
      {'N', VORN_ERR_RC_USERNAME_DONOT_EXIST, &VORN_ERR_RC_USERNAME_DONOT_EXIST_TXT},
      {'C', VORN_ERR_RC_ILLEGAL_PASSWORD, &VORN_ERR_RC_ILLEGAL_PASSWORD_TXT},
      {'D', VORN_ERR_RC_NO_DMACHINES_TRY_LATER, &VORN_ERR_RC_NO_DMACHINES_TRY_LATER_TXT},
      {'R', VORN_ERR_RC_DUPLICATED_MACHINE_CODE, &VORN_ERR_RC_DUPLICATED_MACHINE_CODE_TXT},
      {'E', VORN_ERR_RC_MACHINE_NOT_REGISTERED, &VORN_ERR_RC_MACHINE_NOT_REGISTERED_TXT},
      {'L', VORN_ERR_RC_ILLEGAL_BRANCH_PASSWORD, &VORN_ERR_RC_ILLEGAL_BRANCH_PASSWORD_TXT},
  };
  int code = VORN_ERR_REJECTED_CONNECTION;
  const char* format = VORN_ERR_REJECTED_CONNECTION_TXT;
  const int upper = std::toupper(static_cast<unsigned char>(login_letter));
  for (const Row& r : rows)
    if (r.letter == upper) {
      code = r.code;
      format = *r.text;
    }
  char* text = Get_Error_Text(const_cast<char*>("%s"), format);
  LOG_Text(L_error_text_format, code, text, VORN_NEXT_ACTION_RECONNECT);
  CallReportError(code, text, VORN_NEXT_ACTION_RECONNECT, 0);
  return code;
}

void CVelta::VORN_Clean_Tables() {
  CReportHold hold;
  std::lock_guard<std::mutex> g(mutex_lock);
  CRecordTable* const tables[] = {
      Glb_Tamvik_Message_Table,         Glb_Tamvik_Wh_Message_Table,
      Glb_Order_Message_Table,          Glb_Chat_Message_Table,
      Glb_Trans_Moneda_Message_Table,   Glb_PrcMntTrans_Message_Table,
      Glb_PrcMntHour_Message_Table,     Glb_PrcMnt_Trans_Renta_Fija_Table,
      Glb_PayInstruct_Message_Table,    Glb_EndTransaction_Message_Table,
      Glb_LogOrderTable_Message_Table,  Glb_Order_Table,
      Glb_Published_Order_Table,        Glb_VoiceSummary_Table,
      Glb_VoiceGroup_Table,             Glb_FixedIncomeMarkets_Table,
      Glb_HistoryTransDayTerm_Table,    Glb_Rates_Table,
      Glb_IntFixedIncomeMarkets_Table,  Glb_IntHistoryTransDayTerm_Table,
      Glb_IntRates_Table,               Glb_PrcMntHourTerm_Message_Table,
      Glb_PrcMntHourAmPm_Message_Table, Glb_Average_Puchase_Price_Message_Table,
      Glb_Markets_Table,                Glb_User_Table,
  };
  for (CRecordTable* t : tables) t->Delete_All_Records();
  // Every table a record can be taken from was emptied.
  VELTA_Forget_Taken(nullptr);
}

void* CVelta::Process_Messages(void*) {
  THRCT_Increase_App_Thread_Counter();
  L_range_awaited = false;
  L_tables_ended = false;
  std::vector<char> rec(static_cast<size_t>(Glb_Recv_Mss.m_rec_len));
  L_Packet p;
  for (;;) {
    if (!L_take(&rec, &p)) continue;
    CVelta* api = Cur_Vorn;
    switch (p.status) {
      case TCP_STATUS_OPEN_CONNECTION:
        L_range_awaited = false;
        L_tables_ended = false;
        L_opened();
        break;
      case TCP_STATUS_PACKET_RECEIVED:
        L_client_message(p);
        break;
      case PRIMARY_TABLES_RECEIVED:
        L_tables_ended = true;
        ROWMILL_Primary_Tables_Received();
        break;
      case RANGE_NOT_RECEIVED:
        // Gone stale when the range came meanwhile, or the link changed.
        if (!L_range_awaited) break;
        L_range_awaited = false;
        LOG_Put_Err_Msg("No global table range came after the accepted login; the connection "
                        "restarts");
        DCON_Request(&glb_DCon_DESCR, DCON_NEXT_STATE_RESTART);
        break;
      case TCP_ERROR_CANT_CONNECT:
        api->CallStatusChanged(TCP_ERROR_CANT_CONNECT, const_cast<char*>("Can't connect"));
        break;
      case TCP_STATUS_CLOSED_CONNECTION:
        Glb_main_connected = 0;
        L_range_awaited = false;
        L_tables_ended = false;
        DCON_Set_Range_Due(0);
        LOG_Text("-RC%c-Status changed to closed connection", Glb_cur_msg_buffer[0]);
        api->CallStatusChanged(TCP_STATUS_CLOSED_CONNECTION, const_cast<char*>("Disconnected"));
        L_drop_send_queue();
        api->VORN_Clean_Tables();
        api->CallOnDisconnection(glb_DCon_DESCR.DCON_state.load(), p.source);
        if (L_previous_date_lost()) {
          THRCT_Decrease_App_Thread_Counter();
          return nullptr;
        }
        break;
      case TCP_SHUTTING_DOWN:
        api->VORN_Clean_Tables();
        api->CallStatusChanged(
            TCP_SHUTTING_DOWN,
            const_cast<char*>(
                "Attempts to establish a connection and processing messages have been suspended"));
        THRCT_Decrease_App_Thread_Counter();
        return nullptr;
      default:
        L_report_status(p);
        break;
    }
  }
}

void* CVelta::Process_DS_Messages(void*) {
  THRCT_Increase_App_Thread_Counter();
  std::vector<char> rec(static_cast<size_t>(Glb_Recv_Mss.m_rec_len));
  L_Packet p;
  for (;;) {
    if (!L_take(&rec, &p)) continue;
    CVelta* api = Cur_Vorn;
    switch (p.status) {
      case TCP_STATUS_OPEN_CONNECTION:
        Glb_main_connected = 1;
        api->CallStatusChanged(TCP_STATUS_OPEN_CONNECTION, const_cast<char*>("Connected"));
        COMMON_Send_Log_Mss(0);
        break;
      case TCP_STATUS_CLOSED_CONNECTION:
        Glb_main_connected = 0;
        api->CallStatusChanged(TCP_STATUS_CLOSED_CONNECTION, const_cast<char*>("Disconnected"));
        L_drop_send_queue();
        api->CallOnDisconnection(glb_DCon_DESCR.DCON_state.load(), p.source);
        break;
      case TCP_SHUTTING_DOWN:
        THRCT_Decrease_App_Thread_Counter();
        return nullptr;
      case TCP_STATUS_PACKET_RECEIVED: {
        const int code = L_code();
        L_log_received(p, code);
        api->CallDataReceived(p.source, COMMON_Get_Message_Name(code), Glb_cur_msg_buffer);
        switch (code) {
          case 111:
          case 113:
          case 121:
          case 133:
          case 134:
          case 575: {
            const VELTA_KIND* k = VELTA_Kind_Of_Code(code);
            k->view()->Init();
            const char* name = k->code == 111 ? VELTA_Order_Name(k->view()) : k->type_name;
            const unsigned int number = L_store(k, k->view());
            L_announce(name, number);
            break;
          }
          case 201:
            api->CallMessageReceived(const_cast<char*>("User_Entered"), 0);
            Glb_cur_login_msg->Init();
            (*Glb_cur_login_msg)[BANDERA_LOGIN] = "S";
            COMMON_Put_Message_In_Send_Queue(Glb_cur_login_msg, 0, nullptr, 0, nullptr);
            break;
          case 203:
          case 252:
            COMMON_Send_Log_Mss(1);
            break;
          default:
            break;
        }
        break;
      }
      default:
        L_report_status(p);
        break;
    }
  }
}
