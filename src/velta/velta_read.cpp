// Reading received messages: taking a stored record, reading its fields by
// name, walking them, and finishing it. Every lookup and read holds
// mutex_lock, with reports delivered after its release.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/common.h"
#include "log/log.h"
#include "log/log_index.h"
#include "message/classid.h"
#include "velta/velta_lib.h"
#include "velta/velta_kinds.h"

namespace {

// L_find treats a longer name as a field that does not exist.
const int kMaxName = 1023;

// Result buffers of GetSField.
char L_snumber[50];
// Holds at most 4095 bytes of a field and the closing zero; GetSField cuts longer ones.
char L_stext[4096];

// The bytes a field shows and their count (the element's, for an indexed one).
int L_width(CField* f) { return f->m_index >= 1 ? f->m_elem_len : f->m_len; }

const char* L_kind_name(int code) { return COMMON_Get_Message_Name(code); }

// A null message, a null name and an unknown name give the same null result, so callers that
// report must replace a null name themselves before printing it.
CField* L_find(CMessage* m, const char* name) {
  if (m == nullptr || name == nullptr || std::strlen(name) > kMaxName) return nullptr;
  return m->Find_Field(name);
}

void L_report_field(const char* text, const char* name, int code) {
  COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, "%s (%s) in %s message", text, name,
                            L_kind_name(code));
}

// The 3-digit code at the start of a message's bytes, 0 when none.
int L_buffer_code(CMessage* m) {
  // Built digit by digit: "113" gives 1, then 11, then 113. One character that is no digit makes
  // the whole code 0.
  int code = 0;
  for (int i = 0; i < MSG_NUMBER_FIELD_SIZE; i++) {
    const char c = m->m_data[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// A reader given no place for its result: the host is told, nothing is read.
bool L_null_output(const char* operation, const void* out) {
  if (out != nullptr) return false;
  COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, "%s called with a null buffer", operation);
  return true;
}

}  // namespace

// Looks in the taken message, with the lock held by the caller. The field pointer is written on
// success alone, so callers must check the result before they use it.
int COMMON_Get_Field(char* field_name, CField** field) {
  if (Glb_taken_message_ptr == nullptr) return VORN_ERR_NO_RECORD_TAKEN;
  CField* f = L_find(Glb_taken_message_ptr, field_name);
  if (f != nullptr) {
    *field = f;
    return 0;
  }
  // These three names are answered for a chat message with a code of their own and without a
  // report in the system log, unlike other names that are not found.
  if (Glb_taken_message_type == MSS_CHAT && field_name != nullptr &&
      (strcasecmp(field_name, "mercado") == 0 || strcasecmp(field_name, "clase_mensaje") == 0 ||
       strcasecmp(field_name, "bandera") == 0))
    return VORN_ERR_NO_FIELD_TAKEN;
  L_report_field(VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED_TXT, field_name != nullptr ? field_name : "",
                 Glb_taken_message_type);
  return VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED;
}

// Steps through the taken message. The name goes in by address, since Next_Field works from it,
// and a step that gives no field is not reported.
int COMMON_Get_Next_Field(char** field_name, CField** field) {
  if (Glb_taken_message_ptr == nullptr) return VORN_ERR_NO_RECORD_TAKEN;
  CField* f = Glb_taken_message_ptr->Next_Field(field_name);
  if (f == nullptr) return VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED;
  *field = f;
  return 0;
}

// Looks in the current send message instead of the taken one. No kind is stored beside that
// message here, so the report takes it from the digits at the start of its bytes.
int COMMON_Get_SField(char* field_name, CField** field) {
  if (Glb_cur_message_ptr == nullptr) return VORN_ERR_NO_RECORD_TAKEN;
  CField* f = L_find(Glb_cur_message_ptr, field_name);
  if (f == nullptr) {
    L_report_field(VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED_TXT, field_name != nullptr ? field_name : "",
                   L_buffer_code(Glb_cur_message_ptr));
    return VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED;
  }
  *field = f;
  return 0;
}

// Takes mutex_lock itself, unlike the lookups above, whose callers hold it:
// hosts call this one directly.
int COMMON_Get_RField(char* field_name, CField** field) {
  if (Cur_Vorn == nullptr) return VORN_ERR_NO_RECORD_TAKEN;
  CTablesGuard g(Cur_Vorn);
  if (Glb_cur_rmessage_ptr == nullptr) return VORN_ERR_NO_RECORD_TAKEN;
  CField* f = L_find(Glb_cur_rmessage_ptr, field_name);
  if (f == nullptr) {
    L_report_field(VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED_TXT, field_name != nullptr ? field_name : "",
                   L_buffer_code(Glb_cur_rmessage_ptr));
    return VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED;
  }
  if (field != nullptr) *field = f;
  return 0;
}

// Makes a stored record the one that GetField, GetNextField, IsDefined and the like read from. It
// stays in its table until FinishMessageProcess removes it.
int CVelta::TakeMessage(char* type_name, unsigned int record_number) {
  if (!VELTA_In_Session()) return VORN_ERR_NOT_INITIALIZED_YET;
  int gt_type = -1;
  // The name is resolved before the lock is taken, so the tables are not held during the lookup.
  const int code = COMMON_Take_Message_Kind(type_name, &gt_type);
  const VELTA_KIND* k = code != 0 ? VELTA_Kind_Of(code, gt_type) : nullptr;
  CTablesGuard g(this);
  // Done ahead of both failure returns, so that after a failed take the readers do not go on with
  // the message taken before.
  VELTA_Forget_Taken(nullptr);
  if (k == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED_TXT,
                              type_name != nullptr ? type_name : "");
    return VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED;
  }
  CMessage* rec = k->find(record_number);
  if (rec == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, VORN_ERR_RECORD_NOT_FOUND_TXT, type_name,
                              static_cast<int>(record_number));
    return VORN_ERR_RECORD_NOT_FOUND;
  }
  Glb_taken_message_ptr = rec;
  // A message's own code: an order taken by either name keeps 111, 113 or 121.
  const int own = code != MSS_TABLA_GLOBAL ? L_buffer_code(rec) : 0;
  Glb_taken_message_type = own != 0 ? own : code;
  // The table type has a meaning for global-table records alone; -1 marks an ordinary message.
  Glb_taken_global_table_type = code == MSS_TABLA_GLOBAL ? gt_type : -1;
  return 0;
}

// Returns the field's type, or 0 with an empty text when it cannot be read. The host's buffer
// needs room for the field's width and one more byte for the zero.
int CVelta::GetField(char* field_name, char* out) {
  if (L_null_output("GetField", out)) return 0;
  CTablesGuard g(this);
  CField* f = nullptr;
  if (COMMON_Get_Field(field_name, &f) != 0) {
    out[0] = 0;
    return 0;
  }
  const int n = L_width(f);
  std::memcpy(out, f->Get_Ptr(), static_cast<size_t>(n));
  out[n] = 0;
  return f->m_type;
}

// Unlike GetField, it returns the number of bytes copied, and it leaves the buffer as it was when
// the field is not found.
int CVelta::GetFieldBSTR(char* field_name, char* out) {
  if (L_null_output("GetFieldBSTR", out)) return 0;
  CTablesGuard g(this);
  CField* f = nullptr;
  if (COMMON_Get_Field(field_name, &f) != 0) return 0;
  const int n = L_width(f);
  std::memcpy(out, f->Get_Ptr(), static_cast<size_t>(n));
  out[n] = 0;
  return n;
}

int CVelta::GetFieldDATE(char* field_name, char* out) {
  if (L_null_output("GetFieldDATE", out)) return 0;
  CTablesGuard g(this);
  CField* f = nullptr;
  if (COMMON_Get_Field(field_name, &f) != 0) return 0;
  // A shorter field is filled up with zero bytes: one of 4 bytes gives those 4 and then 4 zeros.
  // Exactly 8 bytes are written, with no closing zero after them.
  const int n = L_width(f) < 8 ? L_width(f) : 8;
  std::memset(out, 0, 8);
  std::memcpy(out, f->Get_Ptr(), static_cast<size_t>(n));
  return 8;
}

// The result 0 stands both for a field that cannot be read and for one whose value is 0; IsDefined
// tells them apart.
long CVelta::GetFieldLONG(char* field_name) {
  CTablesGuard g(this);
  CField* f = nullptr;
  if (COMMON_Get_Field(field_name, &f) != 0) return 0;
  // 32 bits on every build.
  return static_cast<long>(static_cast<int32_t>(static_cast<int>(*f)));
}

// The name is input and output: it says where the walk stands, and it is rewritten for the
// following call. It therefore needs room for MESSAGE_MAX_PATH bytes, whatever the length of the
// name passed in.
int CVelta::GetNextField(char* name, char* out) {
  if (L_null_output("GetNextField", out)) return 0;
  // Checked after the output buffer, because this branch already writes an empty text there.
  if (L_null_output("GetNextField", name)) {
    out[0] = 0;
    return 0;
  }
  CTablesGuard g(this);
  out[0] = 0;
  CField* f = nullptr;
  char* path = name;
  if (COMMON_Get_Next_Field(&path, &f) != 0) return 0;
  const int n = L_width(f);
  std::memcpy(out, f->Get_Ptr(), static_cast<size_t>(n));
  out[n] = 0;
  // After an element of an indexed field, the index goes back to 0 so that L_width gives the whole
  // field's length again, and the name is not replaced here. For a plain field, its own name is
  // copied into the host's buffer.
  if (f->m_index != 0) {
    f->m_index = 0;
  } else if (f->m_field_name != nullptr) {
    std::snprintf(name, MESSAGE_MAX_PATH, "%s", f->m_field_name);
  }
  return f->m_type;
}

// Returns a pointer to one of two buffers shared by successive calls, so the host must copy the
// text before it calls again. A field that cannot be read gives an empty text.
char* CVelta::GetSField(char* field_name, char*) {
  CTablesGuard g(this);
  CField* f = nullptr;
  L_stext[0] = 0;
  // No send buffer selected yet: nothing to read.
  if (Glb_cur_message_ptr == nullptr || COMMON_Get_SField(field_name, &f) != 0) return L_stext;
  switch (f->m_type) {
    // Types 1 and 2 are cut to 16 bits, signed and unsigned: a value of 65535 prints as -1 here
    // and as 65535 under type 2.
    case 1:
      std::snprintf(L_snumber, sizeof L_snumber, "%ld",
                    static_cast<long>(static_cast<int16_t>(static_cast<int>(*f))));
      return L_snumber;
    case 2:
      std::snprintf(L_snumber, sizeof L_snumber, "%hu",
                    static_cast<unsigned short>(static_cast<unsigned int>(*f)));
      return L_snumber;
    case 3:
      std::snprintf(L_snumber, sizeof L_snumber, "%u", static_cast<unsigned int>(*f));
      return L_snumber;
    case 7:
      std::snprintf(L_snumber, sizeof L_snumber, "%d", static_cast<int>(*f));
      return L_snumber;
    default: {
      int n = L_width(f);
      if (n > static_cast<int>(sizeof L_stext) - 1) n = static_cast<int>(sizeof L_stext) - 1;
      std::memcpy(L_stext, f->Get_Ptr(), static_cast<size_t>(n));
      L_stext[n] = 0;
      return L_stext;
    }
  }
}

// With no message taken the answer is 0 without a report; a name missing from the taken message is
// also reported.
int CVelta::IsDefined(char* field_name) {
  CTablesGuard g(this);
  if (Glb_taken_message_ptr == nullptr) return 0;
  if (L_find(Glb_taken_message_ptr, field_name) != nullptr) return 1;
  L_report_field("There is not the field", field_name != nullptr ? field_name : "",
                 Glb_taken_message_type);
  return 0;
}

int CVelta::FinishMessageProcess(char* type_name, unsigned int record_number) {
  if (!VELTA_In_Session()) return VORN_ERR_NOT_INITIALIZED_YET;
  LOG_Text("FinishMessageProcess called with message_type=\"%s\" and message_num=%u",
           type_name != nullptr ? type_name : "", record_number);
  int gt_type = -1;
  const int code = COMMON_Take_Message_Kind(type_name, &gt_type);
  const VELTA_KIND* k = code != 0 ? VELTA_Kind_Of(code, gt_type) : nullptr;
  if (k == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED_TXT,
                              type_name != nullptr ? type_name : "");
    return VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED;
  }
  // A message is marked processed before its record goes: when the index
  // cannot take the mark, the record stays for the host to finish again, and
  // the message counts as unfinished, so a restart delivers it again.
  char head[CABEZA_HEADER_SIZE];
  // Carries the outcome past the block: the record pointer must not be used once the lock is
  // released, since the tables may change.
  bool found = false;
  {
    CTablesGuard g(this);
    CMessage* rec = k->find(record_number);
    if (rec != nullptr) {
      found = true;
      if (k->code != MSS_TABLA_GLOBAL) {
        // The header follows the digits of the message code, so the copy starts behind them. It
        // lets the log be updated without touching the record.
        std::memcpy(head, rec->m_data + MSG_NUMBER_FIELD_SIZE, CABEZA_HEADER_SIZE);
      } else {
        VELTA_Forget_Taken(rec);
        k->remove(rec);
      }
    }
  }
  // Global-table records were removed above and are not marked in the log index. Finishing one
  // that is no longer there also returns 0.
  if (k->code == MSS_TABLA_GLOBAL) return 0;
  if (!found) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, VORN_ERR_RECORD_NOT_FOUND_TXT, type_name,
                              static_cast<int>(record_number));
    return VORN_ERR_RECORD_NOT_FOUND;
  }
  char path[LOG_MAX_PATH + 6] = "";
  // Runs between the two guards of this method, so readers are not kept waiting for the log files.
  // That is why the record is looked up a second time below.
  const int err = LOG_Update_Last_Proc_Message(head, 1, path, sizeof path);
  if (err != 0) {
    char reason[128];
    COMMON_Put_Syslog_Message(VORN_ERR_COULDNT_USE_LOG_FILES,
                              "The following log file couldn't be written %s: %s", path,
                              strerror_r(err, reason, sizeof reason));
    return VORN_ERR_COULDNT_USE_LOG_FILES;
  }
  CTablesGuard g(this);
  // Gone already when the link dropped meanwhile and the tables were emptied.
  if (CMessage* rec = k->find(record_number)) {
    // Readers of the taken message must not meet the slot's next record.
    VELTA_Forget_Taken(rec);
    k->remove(rec);
  }
  return 0;
}
