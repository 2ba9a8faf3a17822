// Text (CAlpha) and date (CDate) fields.
#include <cstdio>
#include <cstring>

#include "field/field.h"

namespace {

// Copies the field's bytes from offset on into dest, at most maxlen - 1 of
// them, and terminates. An offset outside the field or a count clipped below
// zero copies nothing; with no room at all nothing is written.
char* Copy_Out(const char* src, int len, void* dest, int offset, int maxlen) {
  // The result points at the terminator, so a caller can go on writing there. With len 8, offset 4
  // and maxlen 3, n starts at 2, the 4 bytes left don't lower it, two bytes are copied and d + 2
  // comes back.
  char* d = static_cast<char*>(dest);
  if (maxlen < 1) return d;
  int n = maxlen - 1;
  // An offset equal to len is allowed: the branch below then finds zero bytes left, and the result
  // is an empty text.
  if (offset < 0 || offset > len) n = 0;
  else if (len - offset < n) n = len - offset;
  if (n > 0) memcpy(d, src + offset, static_cast<size_t>(n));
  d[n] = 0;
  return d + n;
}

// strncpy's result, safe when source and field overlap (overlay fields).
void Bounded_Copy(char* dst, const char* src, int len) {
  if (len <= 0) return;
  // The length is measured before anything moves, because with overlapping buffers the move can
  // overwrite the source's terminator. For the same reason the zero fill comes last: clearing dst
  // first could wipe text not yet copied.
  size_t n = strnlen(src, static_cast<size_t>(len));
  memmove(dst, src, n);
  memset(dst + n, 0, static_cast<size_t>(len) - n);
}

// Zero bytes are copied like any other and nothing is padded, so src must have len readable bytes
// even when its text is shorter.
void Raw_Copy(char* dst, const char* src, int len) {
  if (len > 0) memmove(dst, src, static_cast<size_t>(len));
}

}  // namespace

// ---- CAlpha ------------------------------------------------------------------------

CAlpha::CAlpha(CFieldOwner* parent, int field_id, int slot) : CField(parent, field_id, slot) {
  // For a text row the decimals column holds the text type, which decides how a text assignment
  // copies. The id indexes the table directly and must lie within it.
  m_alpha_type = glb_field_equivalence[field_id].field_decimal_len;
}

CAlpha::~CAlpha() {}

// Keeps a pointer into the field's data, not a copy of the bytes.
void CAlpha::Set_Value() {
  m_value = Get_Data_Ptr();
  Mark_Cached();
}

int CAlpha::Compare(const char* text) {
  if (!Cached()) Set_Value();
  // The comparison ends at a shared terminator or after m_len bytes, so bytes behind a terminator
  // don't count, in raw fields too. A longer text can match: a field of length 3 holding "ABC"
  // equals "ABCD".
  return strncmp(m_value, text, static_cast<size_t>(m_len));
}

// Needs room for m_len + 1 bytes at dest, as no limit is passed. It returns the start of the text,
// whereas GetStr returns its end.
char* CAlpha::operator>>(void* dest) {
  char* d = static_cast<char*>(dest);
  memcpy(d, Get_Data_Ptr(), static_cast<size_t>(m_len));
  d[m_len] = 0;
  return d;
}

char* CAlpha::GetStr(void* dest, int offset, int maxlen) {
  return Copy_Out(Get_Data_Ptr(), m_len, dest, offset, maxlen);
}

// Stops at the terminator and zero-fills even for raw fields, unlike the text assignment, and
// leaves the cached pointer as it is.
void CAlpha::SetStr(const char* text) { Bounded_Copy(Own_Ptr(), text, m_len); }

CAlpha::operator int() {
  if (!Cached()) Set_Value();
  // Gives the first byte's signed value, not the number the text spells: "7" gives 55 in ASCII.
  return static_cast<signed char>(m_value[0]);
}

CAlpha::operator unsigned int() {
  Report("CAlpha", "cast", "unsigned int");
  return 0;
}

CAlpha::operator CALC_MNUM*() {
  Report("CAlpha", "cast", "CALC_MNUM *");
  return nullptr;
}

// Only the other side is loaded here, since Compare loads this one. The length used is that of the
// left-hand field.
bool CAlpha::operator==(CAlpha& other) {
  if (!other.Cached()) other.Set_Value();
  return Compare(other.m_value) == 0;
}
bool CAlpha::operator!=(CAlpha& other) {
  if (!other.Cached()) other.Set_Value();
  return Compare(other.m_value) != 0;
}
bool CAlpha::operator<(CAlpha& other) {
  if (!other.Cached()) other.Set_Value();
  return Compare(other.m_value) < 0;
}
bool CAlpha::operator>(CAlpha& other) {
  if (!other.Cached()) other.Set_Value();
  return Compare(other.m_value) > 0;
}
// Goes through the text assignment, so this field's own length and text type decide how the bytes
// are copied. Returns 0, where the text form returns 1.
int CAlpha::operator=(CAlpha& other) {
  if (!other.Cached()) other.Set_Value();
  *this = static_cast<const char*>(other.m_value);
  return 0;
}
int CAlpha::operator+(CAlpha& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  return 0;
}
int CAlpha::operator-(CAlpha& other) { return *this + other; }

// The kind check makes the downcast valid. The cast also selects the CAlpha& overload; without it
// the operator would call itself endlessly.
#define ALPHA_SAME_KIND(op, text, fail)                                  \
  if (other.m_type != FLD_ALPHA) {                                       \
    Report("CAlpha", text, "CField &");                                  \
    return fail;                                                         \
  }                                                                      \
  return *this op static_cast<CAlpha&>(other);

bool CAlpha::operator==(CField& other) { ALPHA_SAME_KIND(==, "==", false) }
bool CAlpha::operator!=(CField& other) { ALPHA_SAME_KIND(!=, "!=", false) }
bool CAlpha::operator<(CField& other) { ALPHA_SAME_KIND(<, "<", false) }
bool CAlpha::operator>(CField& other) { ALPHA_SAME_KIND(>, ">", false) }
int CAlpha::operator+(CField& other) { ALPHA_SAME_KIND(+, "+", 0) }
int CAlpha::operator-(CField& other) { ALPHA_SAME_KIND(-, "-", 0) }
int CAlpha::operator=(CField& other) {
  if (other.m_type != FLD_ALPHA) {
    Report("CAlpha", "=", "CField &");
    return 0;
  }
  return *this = static_cast<CAlpha&>(other);
}

bool CAlpha::operator==(int value) {
  if (m_len != 1) {
    Report("CAlpha", "==", "int");
    return false;
  }
  // The byte is compared as signed: 0xFF equals -1, not 255.
  return static_cast<signed char>(Get_Data_Ptr()[0]) == value;
}

// Reports for one-byte fields too, so this is not the negation of == and its false doesn't mean
// equal.
bool CAlpha::operator!=(int) {
  Report("CAlpha", "!=", "int");
  return false;
}

// A one-byte field stores the value itself, so 65 becomes "A" in ASCII. Longer fields get decimal
// text, cut on the right or zero-filled: 12345 gives "123" in three bytes, and five digits plus
// three zeros in eight. A field that is filled has no terminator.
int CAlpha::operator=(int value) {
  char* p = Own_Ptr();
  m_value = Get_Data_Ptr();
  if (m_len <= 0) return 1;
  if (m_len == 1) {
    p[0] = static_cast<char>(value);
    return 1;
  }
  // The longest 32-bit value, -2147483648, takes 11 characters plus the terminator, so snprintf
  // never cuts here and n is the true length.
  char text[16];
  int n = snprintf(text, sizeof text, "%d", value);
  if (n > m_len) n = m_len;
  memcpy(p, text, static_cast<size_t>(n));
  memset(p + n, 0, static_cast<size_t>(m_len - n));
  return 1;
}

bool CAlpha::operator==(const char* text) { return Compare(text) == 0; }
bool CAlpha::operator!=(const char* text) { return Compare(text) != 0; }

// Source and destination may overlap, as both copy helpers use memmove. For a raw field the source
// must hold m_len readable bytes.
int CAlpha::operator=(const char* text) {
  // Raw fields take exactly m_len bytes from the source (binary blocks such as
  // the head template); strings stop at the terminator.
  if (m_alpha_type == FLD_ALPHA_TYPE_STRING)
    Bounded_Copy(Own_Ptr(), text, m_len);
  else
    Raw_Copy(Own_Ptr(), text, m_len);
  Set_Value();
  return 1;
}

// sig carries the operator symbol together with its unnamed parameter, such as ==(short), while op
// and arg repeat them as strings for the report.
#define REPORT_BOOL(cls, type_text, sig, op, arg) \
  bool cls::operator sig {                        \
    Report(type_text, op, arg);                   \
    return false;                                 \
  }
#define REPORT_INT(cls, type_text, sig, op, arg) \
  int cls::operator sig {                        \
    Report(type_text, op, arg);                  \
    return 0;                                    \
  }
#define REPORT_NUM(cls, type_text, sig, op, arg) \
  CALC_MNUM* cls::operator sig {                 \
    Report(type_text, op, arg);                  \
    return nullptr;                              \
  }

// Slots neither text kind supports.
#define TEXT_UNSUPPORTED(cls, type_text)                                    \
  REPORT_BOOL(cls, type_text, ==(short), "==", "short")                     \
  REPORT_BOOL(cls, type_text, !=(short), "!=", "short")                     \
  REPORT_INT(cls, type_text, =(short), "=", "short")                        \
  REPORT_BOOL(cls, type_text, ==(unsigned short), "==", "unsigned short")   \
  REPORT_BOOL(cls, type_text, !=(unsigned short), "!=", "unsigned short")   \
  REPORT_INT(cls, type_text, =(unsigned short), "=", "unsigned short")      \
  REPORT_BOOL(cls, type_text, ==(unsigned int), "==", "unsigned int")       \
  REPORT_BOOL(cls, type_text, !=(unsigned int), "!=", "unsigned int")       \
  REPORT_INT(cls, type_text, =(unsigned int), "=", "unsigned int")          \
  REPORT_BOOL(cls, type_text, ==(CALC_MNUM*), "==", "CALC_MNUM *")          \
  REPORT_BOOL(cls, type_text, !=(CALC_MNUM*), "!=", "CALC_MNUM *")          \
  REPORT_BOOL(cls, type_text, <(CALC_MNUM*), "<", "CALC_MNUM *")            \
  REPORT_BOOL(cls, type_text, >(CALC_MNUM*), ">", "CALC_MNUM *")            \
  REPORT_INT(cls, type_text, =(CALC_MNUM*), "=", "CALC_MNUM *")             \
  REPORT_NUM(cls, type_text, +(CALC_MNUM*), "+", "CALC_MNUM *")             \
  REPORT_NUM(cls, type_text, -(CALC_MNUM*), "-", "CALC_MNUM *")

// Expands to sixteen complete function definitions, hence no semicolon.
TEXT_UNSUPPORTED(CAlpha, "CAlpha")

// ---- CDate --------------------------------------------------------------------------

CDate::CDate(CFieldOwner* parent, int field_id, int slot) : CField(parent, field_id, slot) {
  // The broken-down date isn't parsed until Set_Value runs.
  m_tm_valid = 0;
  // A view built before its buffer exists starts with an empty text.
  int n = m_len < static_cast<int>(sizeof m_str_value) ? m_len : sizeof m_str_value - 1;
  if (parent->m_data != nullptr && n > 0) memcpy(m_str_value, Own_Ptr(), static_cast<size_t>(n));
  m_str_value[n > 0 ? n : 0] = 0;
}

CDate::~CDate() {}

// Caches the date in three forms: the pointer into the data, a terminated copy for sscanf, and
// m_tm for arithmetic. An empty field counts as valid and is not reported; m_tm then stands at day
// 0 of January 1900.
void CDate::Set_Value() {
  m_value = Get_Data_Ptr();
  int n = m_len < static_cast<int>(sizeof m_str_value) ? m_len : sizeof m_str_value - 1;
  if (n < 0) n = 0;
  memcpy(m_str_value, m_value, static_cast<size_t>(n));
  m_str_value[n] = 0;
  m_tm = tm{};
  m_tm.tm_hour = 12;
  m_tm_valid = 1;
  if (m_str_value[0] != 0) {
    int year = 1970, month = 1, day = 0;
    // "20240315" gives 2024, 3 and 15, stored as tm_year 124, tm_mon 2 and tm_mday 15. "202403"
    // yields two parts and is marked invalid. Only the number of parts is checked, not the ranges
    // of month and day.
    int parts = sscanf(m_str_value, "%4d%2d%2d", &year, &month, &day);
    m_tm.tm_year = year - 1900;
    m_tm.tm_mon = month - 1;
    m_tm.tm_mday = day;
    m_tm.tm_hour = 12;
    if (parts < 3) {
      m_tm_valid = 0;
      Report("CDate", "set", m_str_value);
    }
  }
  // An invalid date is cached as well, so code that uses m_tm has to consult m_tm_valid.
  Mark_Cached();
}

int CDate::Compare(const char* text) {
  if (!Cached()) Set_Value();
  // Year, month and day stand in falling weight at fixed width, so byte order is date order:
  // "20231231" sorts before "20240101". The parsed date plays no part, so invalid texts compare
  // too.
  return strncmp(m_value, text, static_cast<size_t>(m_len));
}

char* CDate::operator>>(void* dest) {
  char* d = static_cast<char*>(dest);
  memcpy(d, Get_Data_Ptr(), static_cast<size_t>(m_len));
  d[m_len] = 0;
  return d;
}

char* CDate::GetStr(void* dest, int offset, int maxlen) {
  return Copy_Out(Get_Data_Ptr(), m_len, dest, offset, maxlen);
}

// Negative days go back. On either failure the field's bytes stay unchanged, and only a report
// tells the caller, since the field itself is returned in each case.
CField& CDate::operator+=(int days) {
  if (!Cached()) Set_Value();
  if (!m_tm_valid) {
    Report("CDate", "+", "Original date is invalid");
    return *this;
  }
  // Noon keeps a daylight-saving change from moving the date.
  m_tm.tm_mday += days;
  // mktime carries the excess days over and rewrites m_tm: 20240228 plus 2 is 30 February, which
  // becomes 20240301. strftime below relies on that rewritten form.
  time_t t = mktime(&m_tm);
  if (t == static_cast<time_t>(-1)) {
    m_tm_valid = 0;
    Report("CDate", "+", "Final date is invalid");
    return *this;
  }
  strftime(m_str_value, sizeof m_str_value, "%Y%m%d", &m_tm);
  int n = m_len < static_cast<int>(sizeof m_str_value) ? m_len : sizeof m_str_value;
  memcpy(Own_Ptr(), m_str_value, static_cast<size_t>(n));
  return *this;
}

CDate::operator int() {
  Report("CDate", "cast", "int");
  return 0;
}

// Seconds since the epoch, counted from the 12 o'clock that Set_Value puts in m_tm rather than
// from midnight. 0xFFFFFFFF stands for a date mktime can't convert.
CDate::operator unsigned int() {
  if (!Cached()) Set_Value();
  time_t t = mktime(&m_tm);
  return t == static_cast<time_t>(-1) ? 0xFFFFFFFFu : static_cast<unsigned int>(t);
}

CDate::operator CALC_MNUM*() {
  Report("CDate", "cast", "CALC_MNUM *");
  return nullptr;
}

bool CDate::operator==(CDate& other) {
  if (!other.Cached()) other.Set_Value();
  return Compare(other.m_value) == 0;
}
bool CDate::operator!=(CDate& other) {
  if (!other.Cached()) other.Set_Value();
  return Compare(other.m_value) != 0;
}
bool CDate::operator<(CDate& other) {
  if (!other.Cached()) other.Set_Value();
  return Compare(other.m_value) < 0;
}
bool CDate::operator>(CDate& other) {
  if (!other.Cached()) other.Set_Value();
  return Compare(other.m_value) > 0;
}
// Copies through the text assignment, which also parses the new date, but returns 0 instead of its
// 1.
int CDate::operator=(CDate& other) {
  if (!other.Cached()) other.Set_Value();
  *this = static_cast<const char*>(other.m_value);
  return 0;
}
int CDate::operator+(CDate&) {
  Report("CDate", "+", "CDate");
  return 0;
}
int CDate::operator-(CDate&) {
  Report("CDate", "-", "CDate");
  return 0;
}

// Returns false on a mismatch, which suits comparisons only; the operators with an int result are
// written out separately.
#define DATE_SAME_KIND(op, text)                \
  if (other.m_type != FLD_DATE) {               \
    Report("CDate", text, "CField &");          \
    return false;                               \
  }                                             \
  return *this op static_cast<CDate&>(other);

bool CDate::operator==(CField& other) { DATE_SAME_KIND(==, "==") }
bool CDate::operator!=(CField& other) { DATE_SAME_KIND(!=, "!=") }
bool CDate::operator<(CField& other) { DATE_SAME_KIND(<, "<") }
bool CDate::operator>(CField& other) { DATE_SAME_KIND(>, ">") }

// The text assignment reads this field's m_len bytes, whatever the other field's length, so that
// many must be readable at its pointer.
int CDate::operator=(CField& other) {
  // Any other kind hands over its bytes as a date text.
  if (other.m_type != FLD_DATE) return *this = static_cast<const char*>(other.Get_Ptr());
  return *this = static_cast<CDate&>(other);
}

int CDate::operator+(CField&) {
  Report("CDate", "+", "CField &");
  return 0;
}
int CDate::operator-(CField&) {
  Report("CDate", "-", "CField &");
  return 0;
}

// These can't join the shared list of unsupported slots because CAlpha implements its own int
// versions.
REPORT_BOOL(CDate, "CDate", ==(int), "==", "int")
REPORT_BOOL(CDate, "CDate", !=(int), "!=", "int")
REPORT_INT(CDate, "CDate", =(int), "=", "int")

bool CDate::operator==(const char* text) { return Compare(text) == 0; }
bool CDate::operator!=(const char* text) { return Compare(text) != 0; }

// Copies m_len bytes without stopping at a terminator, so even an empty text must have that many
// readable. The result is 1 even when the date doesn't parse: the bytes stay in the field,
// Set_Value reports them and m_tm_valid is 0.
int CDate::operator=(const char* text) {
  Raw_Copy(Own_Ptr(), text, m_len);
  Set_Value();
  return 1;
}

TEXT_UNSUPPORTED(CDate, "CDate")
