// The API's side of the receive dispatchers: the thread that hands every
// packet of the receive queue to the session protocol, which calls back here
// for what only the API does (the host's callbacks, its record tables, the
// previous-date log), and the data-server mode's dispatcher.
#include "velta/velta_dispatch.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "log/log.h"
#include "message/classid.h"
#include "message/msg_classes.h"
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
void L_apply_global(const char* extra, int len) {
  CReportHold hold;
  std::lock_guard<std::mutex> g(Cur_Vorn->mutex_lock);
  ROWMILL_Process_Global_Table_Msg(extra, len);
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


// A global-table record: a copy for the host when its table is one the host
// reads, and the reference tables (but for types 1 and 2, which only the host
// keeps).
void L_global_record(const char* extra, int len) {
  Glb_cur_gt_order_msg.Init();
  const unsigned int data_code = static_cast<unsigned int>(Glb_cur_gt_order_msg[DATA_CODE]);
  const int type = data_code < VELTA_MAX_DATA_CODES ? Glb_subscribed_global_table_type[data_code] : 0;
  const VELTA_KIND* k = (type == 1 || type == 2 || (type >= 14 && type <= 17))
                            ? VELTA_Kind_Of_Type(type)
                            : nullptr;
  if (k == nullptr) {
    L_apply_global(extra, len);
    return;
  }
  CMessage* view = k->view();
  view->Init();
  const char letter = MESSAGE_First_Char(view, I_OP);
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
  L_apply_global(extra, len);
}

// A message of a kind the host's tables keep: stored and announced unless
// the log index has it already or the host's conditions refuse it.
int L_client_record(int code, char* extra) {
  const VELTA_KIND* k = VELTA_Kind_Of_Code(code);
  if (k == nullptr) return 0;
  CMessage* view = k->view();
  view->Init();
  // Looks the head up in the log index and writes the kind letter into the
  // head's log byte: true for a record already processed.
  if (COMMON_Is_Processed_Record(view, extra)) return 1;
  if (!Cur_Vorn->FitConditions(code, view)) return 1;
  const char* name = k->code == MSS_ORDEN ? VELTA_Order_Name(view) : k->type_name;
  const unsigned int number = L_store(k, view);
  L_announce(name, number);
  return 1;
}

void L_status_changed(int status, const char* text) {
  Cur_Vorn->CallStatusChanged(status, const_cast<char*>(text));
}

void L_data_received(const char* source, int code) {
  Cur_Vorn->CallDataReceived(source, COMMON_Get_Message_Name(code), Glb_cur_msg_buffer);
}

void L_login_rejected(int letter) {
  CVelta* api = Cur_Vorn;
  const int code = api->MakeLoginReportError(letter);
  // The zero byte is no letter: the host gets the unknown letter's code,
  // never 0, which would tell it the session is ready.
  const int reported = letter != 0 ? static_cast<unsigned char>(letter) : code;
  api->CallOnConnection(reported);
}

// The log of a previous date began.
void L_log_began() {
  if (Glb_Prev_Date_Log_Req_Successfullty) {
    Glb_Status_Init_Ask_Log = 1;
    Glb_Prev_Date_Log_Req_Successfullty = 0;
  }
}

void L_clean_tables() { Cur_Vorn->VORN_Clean_Tables(); }

void L_disconnected(int dcon_state, const char* source) {
  Cur_Vorn->CallOnDisconnection(dcon_state, source);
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

void VELTA_Register_Dispatch() {
  DISPATCH_Set_Calls(DISPATCH_CALLS{L_status_changed, L_data_received, L_client_record,
                                    L_login_rejected, L_log_began, L_global_record,
                                    L_clean_tables, L_disconnected, L_previous_date_lost});
}

void* CVelta::Process_Messages(void*) {
  THRCT_Increase_App_Thread_Counter();
  DISPATCH_Start();
  DISPATCH_PACKET p;
  for (;;) {
    if (!Glb_Recv_Mss.Wait_For_Any_Pkt() || !DISPATCH_Take(&p)) continue;
    if (!DISPATCH_Packet(p)) {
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
        Glb_main_connected = 1;
        api->CallStatusChanged(TCP_STATUS_OPEN_CONNECTION, const_cast<char*>("Connected"));
        COMMON_Send_Log_Mss(0);
        break;
      case TCP_STATUS_CLOSED_CONNECTION:
        Glb_main_connected = 0;
        api->CallStatusChanged(TCP_STATUS_CLOSED_CONNECTION, const_cast<char*>("Disconnected"));
        DISPATCH_Drop_Send_Queue();
        api->CallOnDisconnection(glb_DCon_DESCR.DCON_state.load(), p.source);
        break;
      case TCP_SHUTTING_DOWN:
        THRCT_Decrease_App_Thread_Counter();
        return nullptr;
      case TCP_STATUS_PACKET_RECEIVED: {
        const int code = DISPATCH_Code();
        DISPATCH_Log_Received(p, code);
        api->CallDataReceived(p.source, COMMON_Get_Message_Name(code), Glb_cur_msg_buffer);
        switch (code) {
          case MSS_ORDEN:
          case MSS_ORDEN_RFQ:
          case MSS_ORDEN_2:
          case MSS_TAMVIK:
          case MSS_TAMVIKWH:
          case MSS_CHAT: {
            const VELTA_KIND* k = VELTA_Kind_Of_Code(code);
            k->view()->Init();
            const char* name = k->code == MSS_ORDEN ? VELTA_Order_Name(k->view()) : k->type_name;
            const unsigned int number = L_store(k, k->view());
            L_announce(name, number);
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
  }
}
