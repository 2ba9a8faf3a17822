// Login conditions: the host's postfix conditions per message kind, checked
// against each received message before it is stored for the host.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "common/common.h"
#include "log/log.h"
#include "log/log_index.h"
#include "message/classid.h"
#include "session/objects.h"
#include "velta/velta_lib.h"
#include "velta/velta_kinds.h"

namespace {


char* L_copy(const char* text, int len) {
  char* c = new char[static_cast<size_t>(len) + 2];
  if (len > 0) std::memcpy(c, text, static_cast<size_t>(len));
  c[len] = 0;
  c[len + 1] = 0;
  return c;
}

int L_operator(const char* op) {
  if (op == nullptr) return COND_OP_NONE;
  if (std::strcmp(op, "==") == 0 || std::strcmp(op, "=") == 0) return COND_OP_EQUAL;
  if (strcasecmp(op, "like") == 0) return COND_OP_LIKE;
  if (strcasecmp(op, "not like") == 0) return COND_OP_NOT_LIKE;
  return COND_OP_NONE;
}

void L_stack_report(int pos) {
  COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, VORN_ERR_CONDITION_EVALUATION_TXT, pos);
}

// The field's bytes as a text, for the log lines and LIKE.
void L_field_text(CField* f, char* out, int room) {
  int n = f->m_index >= 1 ? f->m_elem_len : f->m_len;
  if (n > room - 1) n = room - 1;
  if (n < 0) n = 0;
  std::memcpy(out, f->Get_Ptr(), static_cast<size_t>(n));
  out[n] = 0;
}

// A number's integer part, cut toward zero, as its digits without leading
// zeros ("" for 0) and its sign: blanks, a sign, digits up to the first other
// character. With `decimal`, also blanks after the sign (the decimal kind
// writes "-  12.5000"), a fraction and an exponent. Digits, not a machine
// number, so amounts of any width compare exactly. False when the exponent
// puts the integer part beyond any field's width: nothing equals it.
struct IntPart {
  std::string digits;
  bool negative = false;
};

bool L_integer_part(const char* text, size_t len, bool decimal, IntPart* out) {
  const char* p = text;
  const char* end = text + len;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    negative = *p++ == '-';
    while (decimal && p < end && *p == ' ') ++p;
  }
  std::string mantissa;
  long point = 0;  // digits before the point
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++point) mantissa += *p;
  if (decimal) {
    if (p < end && *p == '.')
      for (++p; p < end && *p >= '0' && *p <= '9'; ++p) mantissa += *p;
    if (p < end && (*p == 'e' || *p == 'E') && !mantissa.empty()) {
      const char* e = p + 1;
      bool e_neg = false;
      if (e < end && (*e == '-' || *e == '+')) e_neg = *e++ == '-';
      long exp = 0;
      for (; e < end && *e >= '0' && *e <= '9'; ++e)
        if (exp < 100000) exp = exp * 10 + (*e - '0');
      point += e_neg ? -exp : exp;
    }
  }
  if (point > 256) return false;
  std::string digits = point <= 0 ? std::string() : mantissa.substr(0, static_cast<size_t>(point));
  if (point > static_cast<long>(mantissa.size())) digits.append(static_cast<size_t>(point) - mantissa.size(), '0');
  const size_t first = digits.find_first_not_of('0');
  out->digits = first == std::string::npos ? std::string() : digits.substr(first);
  out->negative = negative && !out->digits.empty();
  return true;
}

// The value text read as a decimal integer, modulo 2^64: exact in its low
// 16 and 32 bits, which is all the unsigned kinds keep of it.
uint64_t L_low_bits(const char* value) {
  IntPart v;
  L_integer_part(value, std::strlen(value), false, &v);
  uint64_t n = 0;
  for (char c : v.digits) n = n * 10 + static_cast<uint64_t>(c - '0');
  return v.negative ? 0 - n : n;
}

bool L_same_integer(const IntPart& a, const char* value, bool decimal) {
  IntPart b;
  return L_integer_part(value, std::strlen(value), decimal, &b) && a.digits == b.digits &&
         a.negative == b.negative;
}

int L_equal(CField* f, const char* value) {
  switch (f->m_type) {
    case 6:
    case 8:
      return (*f == value) ? 1 : 0;
    case 1:
    case 4:
    case 7: {
      // The value is read whole, not capped to 32 bits, so a text past the
      // field's range equals nothing.
      const int v = static_cast<int>(*f);
      IntPart field;
      field.negative = v < 0;
      const uint32_t mag = field.negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
      if (mag != 0) field.digits = std::to_string(mag);
      return L_same_integer(field, value, false) ? 1 : 0;
    }
    case 2:
      return static_cast<unsigned short>(static_cast<unsigned int>(*f)) ==
                     static_cast<unsigned short>(L_low_bits(value))
                 ? 1
                 : 0;
    case 3:
      return static_cast<unsigned int>(*f) == static_cast<unsigned int>(L_low_bits(value)) ? 1 : 0;
    case 5: {
      // Integer parts from the texts themselves: the kind's int reading is
      // capped at 32 bits and takes its own negatives ("-  12.5000") as 0.
      const int width = f->m_index >= 1 ? f->m_elem_len : f->m_len;
      const char* bytes = f->Get_Ptr();
      const size_t n = width > 0 ? strnlen(bytes, static_cast<size_t>(width)) : 0;
      IntPart field;
      return L_integer_part(bytes, n, true, &field) && L_same_integer(field, value, true) ? 1 : 0;
    }
    default:
      return 0;
  }
}

// The receive views of the condition checks: a scratch record per class that
// takes conditions, so that a check never reads or writes the dispatcher's
// views, whose shared buffer the next packet fills. Used under mutex_lock
// only (a path reads the reference tables).
CMessage* L_class_record(int code) {
  static CMsgPrcMntTrans* prc = nullptr;
  static CMsgOrder* order = nullptr;
  static CMsgTransMon* transmon = nullptr;
  static CMsgPrcMntTransRentaFija* renta = nullptr;
  static CTamvikMsg* tamvik = nullptr;
  static CTamvikWhMsg* tamvikwh = nullptr;
  static CMsgPayInstruc* payinst = nullptr;
  static CMsgPrcMntHour* hour = nullptr;
  static CMsgPrcMntHourTerm* hourterm = nullptr;
  static CMsgLogin* login = nullptr;
  static CMsgLogReq* logreq = nullptr;
  static CMsgLogBegin* logbegin = nullptr;
  static CMsgLogEnd* logend = nullptr;
  static CMsgNextLogReq* nextlog = nullptr;
  static CMsgAvgPurchasePrice* avg = nullptr;
  static CMsgPrcMntHourAmPm* ampm = nullptr;
  static CMsgChat* chat = nullptr;
  static CMsgEndTransaction* endt = nullptr;
#define L_MAKE(var, cls) return var != nullptr ? var : (var = new cls(nullptr))
  switch (code) {
    case MSS_PRCMNT_TRANS_HOY: L_MAKE(prc, CMsgPrcMntTrans);
    case MSS_ORDEN:
    case MSS_ORDEN_RFQ:
    case MSS_ORDEN_2:
    case MSS_LOG_ORDER_TABLE: L_MAKE(order, CMsgOrder);
    case MSS_TRANS_MONEDA: L_MAKE(transmon, CMsgTransMon);
    case MSS_PRCMNT_TRANS_RENTA_FIJA: L_MAKE(renta, CMsgPrcMntTransRentaFija);
    case MSS_TAMVIK: L_MAKE(tamvik, CTamvikMsg);
    case MSS_TAMVIKWH: L_MAKE(tamvikwh, CTamvikWhMsg);
    case MSS_PAY_INSTRUCTION: L_MAKE(payinst, CMsgPayInstruc);
    case MSS_PRCMNT_HORA_HOY: L_MAKE(hour, CMsgPrcMntHour);
    case MSS_PRCMNT_HORA_PLAZO_HOY: L_MAKE(hourterm, CMsgPrcMntHourTerm);
    case MSS_INGRESO_EQUIPO: L_MAKE(login, CMsgLogin);
    case MSS_PEDIDO_LOG: L_MAKE(logreq, CMsgLogReq);
    case MSS_INICIO_LOG: L_MAKE(logbegin, CMsgLogBegin);
    case MSS_FIN_LOG: L_MAKE(logend, CMsgLogEnd);
    case MSS_PEDIDO_SIGUIENTE_LOG: L_MAKE(nextlog, CMsgNextLogReq);
    case MSS_AVGPURCHASEPRICE: L_MAKE(avg, CMsgAvgPurchasePrice);
    case MSS_PRCMNT_HORA_AM_PM_HOY: L_MAKE(ampm, CMsgPrcMntHourAmPm);
    case MSS_CHAT: L_MAKE(chat, CMsgChat);
    case MSS_END_TRANSACTION: L_MAKE(endt, CMsgEndTransaction);
    default: return nullptr;
  }
#undef L_MAKE
}

// The name a condition's field is checked by: a path's first name (what it
// refers to depends on each message, where it is resolved), or the name.
const char* L_checked_name(const char* name, char* head) {
  const char* cut = std::strpbrk(name, ".[");
  if (cut == nullptr || cut == name || cut - name >= MESSAGE_MAX_PATH) return name;
  std::memcpy(head, name, static_cast<size_t>(cut - name));
  head[cut - name] = 0;
  return head;
}

}  // namespace

CCondField::CCondField(CField* field, int message_code, const char* op, const char* value,
                       int value_len)
    : FitField(field),
      field_path(nullptr),
      message_t(message_code),
      eq_value(L_copy(value, value_len)),
      eq_len(value_len),
      eq_op(L_operator(op)),
      next(nullptr) {}

CCondField::~CCondField() {
  delete[] eq_value;
  delete[] field_path;
}

CFitFields::CFitFields() : first(nullptr), last(nullptr), r_stack_pos(0), result_stack{} {}

CFitFields::~CFitFields() { EraseAll(); }

void CFitFields::Add(CField* field, int message_code, char const* op, char const* value,
                     int value_len) {
  CCondField* node = new CCondField(field, message_code, op, value, value_len);
  std::lock_guard<std::mutex> g(cond_lock);
  if (last == nullptr)
    first = node;
  else
    last->next = node;
  last = node;
}

void CFitFields::Add(char const* field_path, int message_code, char const* op, char const* value,
                     int value_len) {
  CCondField* node = new CCondField(static_cast<CField*>(nullptr), message_code, op, value, value_len);
  if (field_path != nullptr) node->field_path = L_copy(field_path, static_cast<int>(std::strlen(field_path)));
  std::lock_guard<std::mutex> g(cond_lock);
  if (last == nullptr)
    first = node;
  else
    last->next = node;
  last = node;
}

void CFitFields::EraseAll() {
  std::lock_guard<std::mutex> g(cond_lock);
  CCondField* n = first;
  while (n != nullptr) {
    CCondField* next = n->next;
    delete n;
    n = next;
  }
  first = last = nullptr;
}

int CFitFields::NextPos() {
  if (r_stack_pos >= MAX_R_STACK) {
    L_stack_report(MAX_R_STACK);
    r_stack_pos = MAX_R_STACK - 1;
    return r_stack_pos;
  }
  return r_stack_pos++;
}

int CFitFields::GetPos(int pos) {
  const int p = r_stack_pos - pos;
  if (p < 0) {
    L_stack_report(r_stack_pos);
    return 0;
  }
  return p >= MAX_R_STACK ? MAX_R_STACK - 1 : p;
}

int CFitFields::BackPos() {
  if (--r_stack_pos < 0) {
    L_stack_report(-1);
    r_stack_pos = 0;
  }
  return r_stack_pos;
}

int CFitFields::FitConditions(int message_code, CMessage* message) {
  CReportHold hold;
  std::lock_guard<std::mutex> g(cond_lock);
  r_stack_pos = 0;
  result_stack[NextPos()] = 1;
  char text[4096];
  for (CCondField* n = first; n != nullptr; n = n->next) {
    if (n->message_t != message_code) continue;
    if (n->eq_value[0] == '&' || n->eq_value[0] == '|') {
      const bool is_and = n->eq_value[0] == '&';
      const int lower = GetPos(2);
      const int a = result_stack[lower];
      const int b = result_stack[GetPos(1)];
      LOG_Text(is_and ? "FitConditions. field1= %d, operator(&), field2= %d"
                      : "FitConditions. field1= %d, operator(|), field2= %d",
               a, b);
      result_stack[lower] = is_and ? (a && b) : (a || b);
      LOG_Text(is_and ? "FitConditions. Result operator (&): %d"
                      : "FitConditions. Result operator (|): %d",
               result_stack[lower]);
      BackPos();
      continue;
    }
    // The field of the message under evaluation, found afresh each time.
    CField* f = n->field_path != nullptr ? message->Find_Field(n->field_path) : n->FitField;
    if (f != nullptr)
      L_field_text(f, text, static_cast<int>(sizeof text));
    else
      text[0] = 0;
    switch (n->eq_op) {
      case COND_OP_LIKE:
      case COND_OP_NOT_LIKE: {
        const bool neg = n->eq_op == COND_OP_NOT_LIKE;
        LOG_Text(neg ? "FitConditions. field1= %s, operator(!LIKE), field2= %s"
                     : "FitConditions. field1= %s, operator(LIKE), field2= %s",
                 text, n->eq_value);
        int r = 0;
        if (f != nullptr) {
          const int width = f->m_index >= 1 ? f->m_elem_len : f->m_len;
          r = Is_Like(f->Get_Ptr(), width, n->eq_value, n->eq_len) ? 1 : 0;
          if (neg) r = !r;
        }
        result_stack[NextPos()] = r;
        LOG_Text(neg ? "FitConditions. Result operator !LIKE: %d"
                     : "FitConditions. Result operator LIKE: %d",
                 r);
        break;
      }
      case COND_OP_EQUAL: {
        LOG_Text("FitConditions. field1= %s, operator(==), field2= %s", text, n->eq_value);
        const int r = f != nullptr ? L_equal(f, n->eq_value) : 0;
        result_stack[NextPos()] = r;
        LOG_Text("FitConditions. Result operator (==): %d", r);
        break;
      }
      default:
        result_stack[NextPos()] = 0;
        LOG_Text("FitConditions. Result default= %d", 0);
        break;
    }
  }
  BackPos();
  const int result = result_stack[r_stack_pos];
  if (result == 0) LOG_Text("It doesn't fit required conditions");
  LOG_Text("FitConditions. Return= %d", result);
  return result;
}

int CVelta::AddLoginCondition(char* type_name, char* field_name, char* op, char* value) {
  int gt_type = -1;
  const int code = COMMON_Take_Message_Kind(type_name, &gt_type);
  const char* v = value != nullptr ? value : "";
  const char* o = op != nullptr ? op : "";
  {
    CTablesGuard g(this);
    CMessage* rec = code != MSS_TABLA_GLOBAL ? L_class_record(code) : nullptr;
    if (rec == nullptr) {
      COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION,
                                VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED_TXT,
                                type_name != nullptr ? type_name : "");
      return VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED;
    }
    // The view's code names the kind in the lookup's report.
    (*rec)[0] = code;
    Glb_cur_rmessage_ptr = rec;
  }
  if (field_name != nullptr && (field_name[0] == '&' || field_name[0] == '|')) {
    m_fit_fields.Add(static_cast<const char*>(nullptr), code, o, field_name, 1);
    return 0;
  }
  char head[MESSAGE_MAX_PATH];
  const char* name = field_name != nullptr ? field_name : "";
  CField* f = nullptr;
  const int e = COMMON_Get_RField(const_cast<char*>(L_checked_name(name, head)), &f);
  if (e != 0) return e;
  m_fit_fields.Add(name, code, o, v, static_cast<int>(std::strlen(v)));
  return 0;
}

int CVelta::FitConditions(int message_code, CMessage* message) {
  const bool subscribed = message_code >= 0 && message_code < VORN_MAX_MESSAGE_CODES &&
                          Glb_suscribed_message[message_code] != 0;
  const int fits = subscribed && m_fit_fields.FitConditions(message_code, message) ? 1 : 0;
  const char* head = message->m_data + MSG_NUMBER_FIELD_SIZE;
  if (fits)
    LOG_Register_Record(head);
  else
    LOG_Update_Last_Proc_Message(head, 0);
  return fits;
}
