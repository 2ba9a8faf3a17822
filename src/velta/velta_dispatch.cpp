// The receive dispatchers (the session's and the data-server mode's): each
// drives every packet of the receive queue, asks the session what the packet
// is and what it needs, and does what only the API does (the host's
// callbacks, its record tables, the previous-date log).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "log/log.h"
#include "message/classid.h"
#include "message/msg_classes.h"
#include "replica/table_registry.h"
#include "session/common_login.h"
#include "session/common_send.h"
#include "session/dispatch.h"
#include "session/objects.h"
#include "session/rowmill.h"
#include "session/rowmill_apply.h"
#include "session/session_globals.h"
#include "session/session_tables.h"
#include "transport/dcon.h"
#include "transport/queues.h"
#include "transport/tcpstatus.h"
#include "transport/thrct.h"
#include "velta/velta_lib.h"
#include "velta/velta_kinds.h"

namespace {

// Stores a copy of the view in the kind's table; the record's number, 0 when
// nothing was stored. Reports raised inside reach the host after the release.
unsigned int L_store(const VELTA_KIND* k, CMessage* view) {
  CTablesGuard g(Cur_Vorn);
  CMessage* stored = k->insert(view);
  return stored != nullptr ? stored->m_unic_number : 0;
}

void L_announce(const char* name, unsigned int number) {
  Cur_Vorn->CallMessageReceived(const_cast<char*>(name), number);
}

// Applies a global-table record to the reference tables, apart from the
// host's readers, with what it asks of the API: a range's primary tables
// before the level-1 subscription, a user record's markets.
void L_apply_global(const char* extra, int len) {
  CTablesGuard g(Cur_Vorn);
  const int events = ROWMILL_Process_Global_Table_Msg(extra, len);
  if (events & ROWMILL_EVENT_RANGE) {
    Set_Subscription_MX_Primary_Tables();
    ROWMILL_Send_Global_Tables_Subscription(FIRST_LEVEL_TABLE);
  }
  if (events & ROWMILL_EVENT_USER_RECORD) Get_Market_Access_Since_Table_User(Glb_cur_user);
}

// The client's own copy of a host-visible global table that the reference
// tables keep too: the record of that index, or null.
CMessage* L_own_copy(int type, unsigned int idx) {
  switch (type) {
    case VOICE_GROUP_CODE_ID: return Glb_IntVoiceGroup_Table->Find_By_Idx(idx);
    case FIXEDINCOMEMARKETS_TABLE_ID: return Glb_IntFixedIncomeMarkets_Table->Find_By_Idx(idx);
    case HISTORYTRANSDAYTERM_CODE_ID: return Glb_IntHistoryTransDayTerm_Table->Find_By_Idx(idx);
    case RATES_TABLE_ID: return Glb_IntRates_Table->Find_By_Idx(idx);
    default: return nullptr;
  }
}

void L_zero_field(CMessage* m, int field_id) {
  CField& f = (*m)[field_id];
  if (f.m_len > 0) std::memset(f.Get_Ptr(), 0, static_cast<size_t>(f.m_len));
}


// A global-table record: a copy for the host when its table is one the host
// reads, and the reference tables unless only the host keeps the table.
void L_global_record(const char* extra, int len) {
  Glb_cur_gt_order_msg.Init();
  const unsigned int data_code = static_cast<unsigned int>(Glb_cur_gt_order_msg[DATA_CODE]);
  const int type = data_code < VELTA_MAX_DATA_CODES ? Glb_subscribed_global_table_type[data_code] : 0;
  const ROWMILL_ROUTE route = ROWMILL_Global_Route(type);
  const VELTA_KIND* k = route != ROWMILL_ROUTE_REFERENCE ? VELTA_Kind_Of_Type(type) : nullptr;
  if (k == nullptr) {
    L_apply_global(extra, len);
    return;
  }
  CMessage* view = k->view();
  view->Init();
  const char letter = MESSAGE_First_Char(view, I_OP);
  if (route == ROWMILL_ROUTE_HOST) {
    if (type == VOICE_SUMMARY_CODE_ID && letter == 'z') ROWMILL_Check_Referenced_Table(type);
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
  L_apply_global(extra, len);
}

// Stores a message of the kind's table and announces it to the host.
void L_store_and_announce(const VELTA_KIND* k) {
  CMessage* view = k->view();
  const char* name = k->code == MSS_ORDEN ? VELTA_Order_Name(view) : k->type_name;
  const unsigned int number = L_store(k, view);
  L_announce(name, number);
}

// A message of a kind the host's tables keep: stored and announced unless
// the log index has it already or the host's conditions refuse it.
void L_client_record(const VELTA_KIND* k, const char* extra) {
  CMessage* view = k->view();
  view->Init();
  // Looks the head up in the log index and writes the kind letter into the
  // head's log byte: true for a record already processed.
  if (COMMON_Is_Processed_Record(view, const_cast<char*>(extra))) return;
  if (!Cur_Vorn->FitConditions(k->code, view)) return;
  L_store_and_announce(k);
}

void L_status_changed(int status, const char* text) {
  Cur_Vorn->CallStatusChanged(status, const_cast<char*>(text));
}

// Every client message, before it is handled; answers its code.
int L_data_received(const DISPATCH_PACKET& p) {
  const int code = DISPATCH_Code();
  DISPATCH_Log_Received(p, code);
  Cur_Vorn->CallDataReceived(p.source, COMMON_Get_Message_Name(code), Glb_cur_msg_buffer);
  return code;
}

void L_login_rejected(int letter) {
  CVelta* api = Cur_Vorn;
  const int code = api->MakeLoginReportError(letter);
  // The zero byte is no letter: the host gets the unknown letter's code,
  // never 0, which would tell it the session is ready.
  const int reported = letter != 0 ? static_cast<unsigned char>(letter) : code;
  api->CallOnConnection(reported);
  // Only once the host has heard: the restart closes the link under it.
  DISPATCH_Restart();
}

// The log of a previous date began.
void L_log_began() {
  if (Glb_Prev_Date_Log_Req_Successfullty) {
    Glb_Status_Init_Ask_Log = 1;
    Glb_Prev_Date_Log_Req_Successfullty = 0;
  }
}

// Ends the session when a previous date was asked for and its log never
// began; 1 when it did.
int L_previous_date_lost() {
  if (!Glb_Prev_Date_Log_Req_Successfullty || Glb_Status_Init_Ask_Log) return 0;
  CVelta* api = Cur_Vorn;
  char* text = api->Get_Error_Text(const_cast<char*>(VORN_ERR_DATE_NOT_EXIST_DS_TXT),
                                   Glb_Prev_Date_Log_Req_Copy);
  LOG_Text(L_error_text_format, VORN_ERR_DATE_NOT_EXIST_DS, text, VORN_NEXT_ACTION_EXIT);
  api->CallReportError(VORN_ERR_DATE_NOT_EXIST_DS, text, VORN_NEXT_ACTION_EXIT, 0);
  api->LogoutForce();
  return 1;
}

void L_client_message(const DISPATCH_PACKET& p) {
  const int code = L_data_received(p);
  if (const VELTA_KIND* k = VELTA_Kind_Of_Code(code)) {
    L_client_record(k, p.extra);
    return;
  }
  const DISPATCH_VERDICT v = DISPATCH_Message(code);
  switch (v.ask) {
    case DISPATCH_ASK_LOGIN_REJECTED:
      L_login_rejected(v.letter);
      break;
    case DISPATCH_ASK_LOG_BEGAN:
      L_log_began();
      break;
    case DISPATCH_ASK_GLOBAL_RECORD:
      L_global_record(p.extra, p.len);
      break;
    case DISPATCH_ASK_NOTHING:
      break;
  }
}

}  // namespace

bool VELTA_Dispatch_Packet(const DISPATCH_PACKET& p) {
  CVelta* api = Cur_Vorn;
  switch (p.status) {
    case TCP_STATUS_OPEN_CONNECTION:
      DISPATCH_Opened();
      L_status_changed(TCP_STATUS_OPEN_CONNECTION, "Connected");
      DISPATCH_Send_Login();
      return true;
    case TCP_STATUS_PACKET_RECEIVED:
      L_client_message(p);
      return true;
    case PRIMARY_TABLES_RECEIVED:
      DISPATCH_Level_One_Ended();
      SendVersionInformation();
      api->CallOnConnection(0);
      return true;
    case RANGE_NOT_RECEIVED:
      DISPATCH_Range_Missing();
      return true;
    case TCP_ERROR_CANT_CONNECT:
      L_status_changed(TCP_ERROR_CANT_CONNECT, "Can't connect");
      return true;
    case TCP_STATUS_CLOSED_CONNECTION:
      DISPATCH_Closed();
      L_status_changed(TCP_STATUS_CLOSED_CONNECTION, "Disconnected");
      DISPATCH_Drop_Send_Queue();
      api->VORN_Clean_Tables();
      api->CallOnDisconnection(glb_DCon_DESCR.DCON_state.load(), p.source);
      return !L_previous_date_lost();
    case TCP_SHUTTING_DOWN:
      api->VORN_Clean_Tables();
      L_status_changed(
          TCP_SHUTTING_DOWN,
          "Attempts to establish a connection and processing messages have been suspended");
      return false;
    default:
      DISPATCH_Report_Status(p);
      return true;
  }
}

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
  CTablesGuard g(this);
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
  DISPATCH_Start();
  DISPATCH_PACKET p;
  for (;;) {
    if (!Glb_Recv_Mss.Wait_For_Any_Pkt() || !DISPATCH_Take(&p)) continue;
    const bool go_on = VELTA_Dispatch_Packet(p);
    if (!Glb_Recv_Mss.Is_Any_Pkt()) LOG_Packet_Handled();
    if (!go_on) {
      THRCT_Decrease_App_Thread_Counter();
      return nullptr;
    }
  }
}

void* CVelta::Process_DS_Messages(void*) {
  THRCT_Increase_App_Thread_Counter();
  DISPATCH_PACKET p;
  for (;;) {
    if (!Glb_Recv_Mss.Wait_For_Any_Pkt() || !DISPATCH_Take(&p)) continue;
    CVelta* api = Cur_Vorn;
    switch (p.status) {
      case TCP_STATUS_OPEN_CONNECTION:
        DCON_Set_Main_Connected(1);
        L_status_changed(TCP_STATUS_OPEN_CONNECTION, "Connected");
        COMMON_Send_Log_Mss(0);
        break;
      case TCP_STATUS_CLOSED_CONNECTION:
        DCON_Set_Main_Connected(0);
        L_status_changed(TCP_STATUS_CLOSED_CONNECTION, "Disconnected");
        DISPATCH_Drop_Send_Queue();
        api->CallOnDisconnection(glb_DCon_DESCR.DCON_state.load(), p.source);
        break;
      case TCP_SHUTTING_DOWN:
        THRCT_Decrease_App_Thread_Counter();
        return nullptr;
      case TCP_STATUS_PACKET_RECEIVED: {
        const int code = L_data_received(p);
        switch (code) {
          case MSS_ORDEN:
          case MSS_ORDEN_RFQ:
          case MSS_ORDEN_2:
          case MSS_TAMVIK:
          case MSS_TAMVIKWH:
          case MSS_CHAT: {
            const VELTA_KIND* k = VELTA_Kind_Of_Code(code);
            k->view()->Init();
            L_store_and_announce(k);
            break;
          }
          case MSS_INGRESO_EQUIPO:
            api->CallMessageReceived(const_cast<char*>("User_Entered"), 0);
            Glb_cur_login_msg->Init();
            (*Glb_cur_login_msg)[BANDERA_LOGIN] = "S";
            COMMON_Put_Message_In_Send_Queue(Glb_cur_login_msg, 0, nullptr, 0, nullptr);
            break;
          case MSS_PEDIDO_LOG:
          case MSS_PEDIDO_SIGUIENTE_LOG:
            COMMON_Send_Log_Mss(1);
            break;
          default:
            break;
        }
        break;
      }
      default:
        DISPATCH_Report_Status(p);
        break;
    }
    if (!Glb_Recv_Mss.Is_Any_Pkt()) LOG_Packet_Handled();
  }
}
