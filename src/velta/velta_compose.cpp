// Composing and sending: selecting a send buffer, filling its fields, order
// stamping, the minimum interval between sends, and the hand-over to the
// common send routine.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/common.h"
#include "message/classid.h"
#include "session/common_send.h"
#include "session/objects.h"
#include "transport/dcon.h"
#include "transport/thrct.h"
#include "velta/velta_lib.h"
#include "velta/velta_kinds.h"

namespace {

// Tick count of the last hand-over; 0 before the first.
int64_t L_last_send = 0;

// Writes n bytes of text (unterminated) into a text field, over its width.
void L_set_text(CMessage* m, int field_id, const char* src, int n) {
  CField& f = (*m)[field_id];
  char tmp[64] = {0};
  const int room = static_cast<int>(sizeof tmp) - 1;
  const int width = f.m_len < room ? f.m_len : room;
  std::memcpy(tmp, src, static_cast<size_t>(n < width ? n : width));
  f = static_cast<const char*>(tmp);
}

void L_stamp_order(CMessage* m) {
  const int market = static_cast<int>((*m)[MERCADO]);
  int code = MSS_ORDEN;
  for (int i = 0; i < Glb_markets_code_counter && i < VORN_MAX_MARKETS_CODE; i++)
    if (Glb_Markets_Code[i] == market) code = Glb_Message_Code;
  (*m)[0] = code;
  const time_t now = static_cast<time_t>(COMMON_GetTime());
  struct tm t;
  localtime_r(&now, &t);
  char date[48];
  char hour[48];
  std::snprintf(date, sizeof date, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  std::snprintf(hour, sizeof hour, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
  L_set_text(m, CODIGO_PRIMARYUSER, Glb_Local_Machine, 4);
  L_set_text(m, USUARIO, Glb_User_Code, 4);
  L_set_text(m, CODIGO_INSTITUCION, Gbl_Branch_Code, 8);
  L_set_text(m, FECHA, date, 8);
  L_set_text(m, HORA, hour, 6);
}

// Keeps the configured minimum interval since the previous hand-over. After
// a sleep the hand-over counts as at the moment the interval ended, the wait
// converted to ticks, so sends in a row go out exactly the interval apart.
// A clock that went back since counts as no time elapsed: never more than
// the interval is waited.
void L_pace() {
  const int64_t d = Glb_Send_Msg_Delay_Millisec;
  if (d <= 0) return;
  unsigned int ticks = 0;
  unsigned int rate = 1;
  const unsigned int seconds = COMMON_GetTime_Frc(&ticks, &rate);
  if (rate == 0) rate = 1;
  const int64_t now = static_cast<int64_t>(seconds) * rate + ticks;
  int64_t elapsed = L_last_send == 0 ? d : (now - L_last_send) * 1000 / rate;
  if (elapsed < 0) elapsed = 0;
  if (elapsed < d) {
    const int64_t wait_ms = d - elapsed < UINT32_MAX ? d - elapsed : UINT32_MAX;
    Do_mSleep(static_cast<unsigned int>(wait_ms));
    // Rounded up as the sleep's own span is: the tick at which it ended.
    L_last_send = now + (wait_ms * rate + 999) / 1000;
  } else {
    L_last_send = now;
  }
}

}  // namespace

int CVelta::Locate_Record(char* type_name, int* code) {
  if (!VELTA_In_Session()) return VORN_ERR_NOT_INITIALIZED_YET;
  int gt_type = -1;
  int c = 0;
  if (type_name != nullptr && type_name[0] != 0) {
    c = COMMON_Take_Message_Kind(type_name, &gt_type);
  } else {
    std::lock_guard<std::mutex> g(mutex_lock);
    c = Glb_taken_message_type;
    gt_type = Glb_taken_global_table_type;
  }
  const VELTA_KIND* k = c != 0 ? VELTA_Kind_Of(c, gt_type) : nullptr;
  if (k == nullptr || k->send_buffer == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED_TXT,
                              type_name != nullptr ? type_name : "");
    return VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED;
  }
  {
    std::lock_guard<std::mutex> g(mutex_lock);
    Glb_cur_message_ptr = k->send_buffer();
  }
  if (code != nullptr) *code = c;
  return 0;
}

int CVelta::InitMessage(char* type_name) {
  m_dest.CleanList();
  const bool copy = type_name == nullptr || type_name[0] == 0;
  if (copy) {
    std::lock_guard<std::mutex> g(mutex_lock);
    if (Glb_taken_message_ptr == nullptr) return VELTA_In_Session() ? VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED
                                                             : VORN_ERR_NOT_INITIALIZED_YET;
  }
  int code = 0;
  const int r = Locate_Record(type_name, &code);
  if (r != 0) return r;
  CTablesGuard g(this);
  CMessage* m = Glb_cur_message_ptr;
  if (!copy) {
    m->Zero_Data_Buffer();
  } else {
    if (Glb_taken_message_ptr == nullptr) return VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED;
    *m = *Glb_taken_message_ptr;
  }
  m->Init();
  (*m)[0] = code;
  return 0;
}

// The SetField family: the buffer, then the field under mutex_lock (a path
// reads the reference tables), then the kind's assignment.
template <class Assign>
static int L_set_field(CVelta* api, char* type_name, char* field_name, Assign assign) {
  const int r = api->Locate_Record(type_name, nullptr);
  if (r != 0) return r;
  CTablesGuard g(api);
  CField* f = nullptr;
  const int e = COMMON_Get_SField(field_name, &f);
  if (e != 0) return e;
  assign(*f);
  return 0;
}

// A host's text into a field. Text and date kinds copy their whole width
// from the source (raw fields byte for byte), which would read past a short
// text into the host's memory and send it: they get the text up to its NUL
// in a zeroed buffer of that width. The numeric kinds read only up to the NUL
// and take the text itself. A null value is an empty text.
static void L_assign_text(CField& f, const char* value) {
  if (value == nullptr) value = "";
  if (f.m_type != FLD_ALPHA && f.m_type != FLD_DATE) {
    f = value;
    return;
  }
  const size_t width = f.m_len > 0 ? static_cast<size_t>(f.m_len) : 0;
  std::vector<char> padded(width + 1, 0);
  std::memcpy(padded.data(), value, strnlen(value, width));
  f = static_cast<const char*>(padded.data());
}

int CVelta::SetFieldBSTR(char* type_name, char* field_name, char* value) {
  return L_set_field(this, type_name, field_name, [value](CField& f) { L_assign_text(f, value); });
}

int CVelta::SetFieldDATE(char* type_name, char* field_name, char* value) {
  return L_set_field(this, type_name, field_name, [value](CField& f) { L_assign_text(f, value); });
}

int CVelta::SetFieldLONG(char* type_name, char* field_name, long value) {
  // 32 bits on every build.
  const int v = static_cast<int>(static_cast<int32_t>(value));
  return L_set_field(this, type_name, field_name, [v](CField& f) { f = v; });
}

int CVelta::SetFieldUINT(char* type_name, char* field_name, unsigned int value) {
  return L_set_field(this, type_name, field_name, [value](CField& f) { f = value; });
}

int CVelta::SendMessageTo(char* destination) {
  if (destination != nullptr && destination[0] != 0) m_dest.Add_in_Gen_To_List(destination, 0);
  return 0;
}

int CVelta::SendMessage(char* type_name) {
  int code = 0;
  const int r = Locate_Record(type_name, &code);
  if (r != 0) return r;
  CMessage* m = Glb_cur_message_ptr;
  if (code != MSS_TABLA_GLOBAL) {
    // The code the message carries: a copied order keeps 113 or 121.
    m->Init();
    code = static_cast<int>((*m)[0]);
    // The head's first flag byte.
    (*m)[BANDERA_MENSAJE_PERSISTENTE] = static_cast<const char*>("S");
  }
  if (code == MSS_ORDEN || code == MSS_ORDEN_2) L_stamp_order(m);
  const int sent_code = static_cast<int>((*m)[0]);
  // The routine's own list decides: a composable kind it drops, or an order
  // that the market list re-coded to a code it has no route for.
  if (!COMMON_Is_Sent_Code(sent_code)) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION,
                              "Message %d not sent: the library does not send this kind", sent_code);
    m_dest.CleanList();
    return VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED;
  }
  const int state = glb_DCon_DESCR.DCON_state.load();
  if (state != DCON_ST_NORMCON) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION,
                              "Message %d not sent: the connection is not connected (%s)", sent_code,
                              state >= 0 && state < 8 ? DCON_Status[state] : "unknown");
    m_dest.CleanList();
    return VORN_ERR_STATUS_NOT_EXPECTED;
  }
  L_pace();
  COMMON_Put_Message_In_Send_Queue(m, 0, &m_dest, 0, nullptr);
  m_dest.CleanList();
  return 0;
}

int CVelta::LastAcknowledgedMessage(char*, unsigned int) {
  return VELTA_In_Session() ? 0 : VORN_ERR_NOT_INITIALIZED_YET;
}
