// ASCII number fields: CNumAsciiInt (right-aligned integer) and CNumAsciiDouble
// (fixed-point decimal over the decimal arithmetic).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "field/calclib.h"
#include "field/field.h"

// These three macros write stubs for operators a kind lacks. The slots are pure virtual in CField,
// so leaving one out would make the class abstract. A stub for != returns false just like one for
// ==, so neither answer says anything about the values.
#define ASCII_REPORT_BOOL(cls, type_text, sig, op, arg) \
  bool cls::operator sig {                              \
    Report(type_text, op, arg);                         \
    return false;                                       \
  }
#define ASCII_REPORT_INT(cls, type_text, sig, op, arg) \
  int cls::operator sig {                              \
    Report(type_text, op, arg);                        \
    return 0;                                          \
  }
// Null marks the refusal here, so callers of the decimal + and - must test the result before using
// it.
#define ASCII_REPORT_NUM(cls, type_text, sig, op, arg) \
  CALC_MNUM* cls::operator sig {                       \
    Report(type_text, op, arg);                        \
    return nullptr;                                    \
  }

// The comparisons and arithmetic on another field: the same kind only.
#define ASCII_ON_FIELD(cls, type_text, type_code, ret, op, text, fail) \
  ret cls::operator op(CField& other) {                                \
    if (other.m_type != type_code) {                                   \
      Report(type_text, text, "CField &");                             \
      return fail;                                                     \
    }                                                                  \
    return *this op static_cast<cls&>(other);                          \
  }

// Slots neither ASCII kind supports.
#define ASCII_UNSUPPORTED(cls, type_text)                                        \
  ASCII_REPORT_BOOL(cls, type_text, ==(const char*), "==", "char *")             \
  ASCII_REPORT_BOOL(cls, type_text, !=(const char*), "!=", "char *")             \
  ASCII_REPORT_BOOL(cls, type_text, ==(short), "==", "short")                    \
  ASCII_REPORT_BOOL(cls, type_text, !=(short), "!=", "short")                    \
  ASCII_REPORT_INT(cls, type_text, =(short), "=", "short")                       \
  ASCII_REPORT_BOOL(cls, type_text, ==(unsigned short), "==", "unsigned short")  \
  ASCII_REPORT_BOOL(cls, type_text, !=(unsigned short), "!=", "unsigned short")  \
  ASCII_REPORT_INT(cls, type_text, =(unsigned short), "=", "unsigned short")     \
  ASCII_REPORT_BOOL(cls, type_text, ==(unsigned int), "==", "unsigned int")      \
  ASCII_REPORT_BOOL(cls, type_text, !=(unsigned int), "!=", "unsigned int")      \
  ASCII_REPORT_INT(cls, type_text, =(unsigned int), "=", "unsigned int")

// ---- CNumAsciiInt ------------------------------------------------------------------

CNumAsciiInt::CNumAsciiInt(CFieldOwner* parent, int field_id, int slot)
    : CField(parent, field_id, slot) {}

CNumAsciiInt::~CNumAsciiInt() {}

void CNumAsciiInt::Set_Value() {
  // A longer field is refused without setting the cache flag: m_value stays as it was, and each
  // later read reports again.
  if (m_len > NUMASCIIINT_MAX_LEN) {
    Report("CNumAsciiInt", "Length", "CField &");
    return;
  }
  // Blanks are skipped wherever they stand, a "-" anywhere makes the value
  // negative, a NUL is a 0 digit and any other byte counts as a digit.
  const char* p = Get_Data_Ptr();
  // Unsigned arithmetic keeps the steps well defined when a byte below '0' contributes a negative
  // amount. " -42" collects 42 and is negated at the end; "4 2" also reads as 42, and "12"
  // followed by a NUL reads as 120.
  uint32_t v = 0;
  bool negative = false;
  for (int k = 0; k < m_len; k++) {
    // The explicit signed type gives bytes above 127 the same value on platforms where plain char
    // is unsigned.
    signed char c = static_cast<signed char>(p[k]);
    if (c == ' ') continue;
    if (c == '-') {
      negative = true;
    } else if (c == 0) {
      v *= 10;
    } else {
      v = v * 10 + static_cast<uint32_t>(static_cast<int32_t>(c) - 48);
    }
  }
  if (negative) v = 0u - v;
  m_value = static_cast<int32_t>(v);
  Mark_Cached();
}

// Formats the parsed number at the field's width and decimals rather than copying the raw bytes,
// so dest needs room for at least m_len characters.
char* CNumAsciiInt::operator>>(void* dest) {
  CALC_MNUM* n = operator CALC_MNUM*();
  calc_mtos(n, static_cast<char*>(dest), static_cast<SINT>(m_len),
            static_cast<SINT>(m_decimal_len), 0, 1);
  return static_cast<char*>(dest);
}

CNumAsciiInt::operator int() {
  if (!Cached()) Set_Value();
  return m_value;
}

// A negative value wraps modulo 2^32: -1 becomes 4294967295.
CNumAsciiInt::operator unsigned int() { return static_cast<unsigned int>(operator int()); }

// Parses the text anew on each call, since the cache flag vouches for m_value and not for
// m_svalue. The result is the field's own storage, overwritten by the next conversion; a text the
// parser refuses is reported and the pointer is returned all the same.
CNumAsciiInt::operator CALC_MNUM*() {
  if (!Cached()) Set_Value();
  int n = m_len < static_cast<int>(sizeof m_str_value) ? m_len : sizeof m_str_value - 1;
  memcpy(m_str_value, Get_Data_Ptr(), static_cast<size_t>(n));
  m_str_value[n] = 0;
  if (calc_stom(m_str_value, m_svalue) != nullptr) Report("CNumAsciiInt", "cast", m_str_value);
  return m_svalue;
}

// Compares decoded values, not bytes, so "  7" and "007" are equal. Both sides are decoded on
// demand, as in the other typed operators here.
bool CNumAsciiInt::operator==(CNumAsciiInt& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  return m_value == other.m_value;
}
bool CNumAsciiInt::operator!=(CNumAsciiInt& other) { return !(*this == other); }
bool CNumAsciiInt::operator<(CNumAsciiInt& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  return m_value < other.m_value;
}
bool CNumAsciiInt::operator>(CNumAsciiInt& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  return m_value > other.m_value;
}
// Goes through the int assignment, so the text is laid out afresh at this field's width: "0042"
// copied into six characters becomes "    42". It returns 0, where the int assignment returns 1.
int CNumAsciiInt::operator=(CNumAsciiInt& other) {
  if (!other.Cached()) other.Set_Value();
  *this = static_cast<int>(other.m_value);
  return 0;
}
int32_t CNumAsciiInt::operator+(CNumAsciiInt& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  // Added as unsigned because signed overflow is undefined; 2147483647 plus 1 wraps to
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(m_value) + static_cast<uint32_t>(other.m_value));
}
int32_t CNumAsciiInt::operator-(CNumAsciiInt& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  return static_cast<int32_t>(static_cast<uint32_t>(m_value) - static_cast<uint32_t>(other.m_value));
}

// The type check in each of these is what makes the downcast valid; the typed overload then does
// the work. A refused + or - returns 0, which cannot be told from a real result of 0.
ASCII_ON_FIELD(CNumAsciiInt, "CNumAsciiInt", FLD_NUM_ASCII_INT, bool, ==, "==", false)
ASCII_ON_FIELD(CNumAsciiInt, "CNumAsciiInt", FLD_NUM_ASCII_INT, bool, !=, "!=", false)
ASCII_ON_FIELD(CNumAsciiInt, "CNumAsciiInt", FLD_NUM_ASCII_INT, bool, <, "<", false)
ASCII_ON_FIELD(CNumAsciiInt, "CNumAsciiInt", FLD_NUM_ASCII_INT, bool, >, ">", false)
ASCII_ON_FIELD(CNumAsciiInt, "CNumAsciiInt", FLD_NUM_ASCII_INT, int, =, "=", 0)
ASCII_ON_FIELD(CNumAsciiInt, "CNumAsciiInt", FLD_NUM_ASCII_INT, int, +, "+", 0)
ASCII_ON_FIELD(CNumAsciiInt, "CNumAsciiInt", FLD_NUM_ASCII_INT, int, -, "-", 0)

bool CNumAsciiInt::operator==(int value) { return static_cast<int>(*this) == value; }
bool CNumAsciiInt::operator!=(int value) { return static_cast<int>(*this) != value; }

// Digits right-aligned, leading zeros blank (0 is all blanks). A negative value
// is written as its magnitude with a "-" right before the first digit, which
// this kind's reader and the decimal parser both take as the sign; it needs one
// position more than the digits.
int CNumAsciiInt::operator=(int value) {
  m_value = value;
  char* p = Own_Ptr();
  bool negative = value < 0;
  // Taking the magnitude in unsigned form also covers -2147483648, whose positive counterpart does
  // not fit an int.
  uint32_t rest = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int first = negative ? 1 : 0;  // first digit position
  if (negative && m_len > 0) p[0] = ' ';
  // Digits are filled from the right: -42 in five characters first gives " 0042", then the leading
  // zeros turn blank and the sign goes before the 4, giving "  -42".
  for (int k = m_len - 1; k >= first; k--) {
    p[k] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  while (first < m_len && p[first] == '0') p[first++] = ' ';
  // first began at 1 for a negative value, so this index is never below 0.
  if (negative && m_len > 0) p[first - 1] = '-';
  Mark_Cached();
  // Digits left over did not fit: 12345 in three characters writes "345" and leaves 12. The report
  // is the sole signal, as the return value is 1 either way.
  if (rest != 0) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    Report("CNumAsciiInt", "=", text);
  }
  return 1;
}

// The text is cut to the field's width before it is converted, so "12345" for three characters
// stores 123, whereas assigning the number 12345 keeps the low digits 345. Empty text converts to
// 0 and leaves the field blank.
int CNumAsciiInt::operator=(const char* text) {
  int n = 0;
  int max = m_len < static_cast<int>(sizeof m_str_value) ? m_len : sizeof m_str_value - 1;
  while (n < max && text[n]) {
    m_str_value[n] = text[n];
    n++;
  }
  m_str_value[n] = 0;
  return *this = FIELD_Atoi(m_str_value);
}

// This kind can be read as a decimal through its conversion, but comparing with, assigning or
// adding a decimal is refused; the caller has to do that on the converted number.
ASCII_REPORT_BOOL(CNumAsciiInt, "CNumAsciiInt", ==(CALC_MNUM*), "==", "CALC_MNUM *")
ASCII_REPORT_BOOL(CNumAsciiInt, "CNumAsciiInt", !=(CALC_MNUM*), "!=", "CALC_MNUM *")
ASCII_REPORT_BOOL(CNumAsciiInt, "CNumAsciiInt", <(CALC_MNUM*), "<", "CALC_MNUM *")
ASCII_REPORT_BOOL(CNumAsciiInt, "CNumAsciiInt", >(CALC_MNUM*), ">", "CALC_MNUM *")
ASCII_REPORT_INT(CNumAsciiInt, "CNumAsciiInt", =(CALC_MNUM*), "=", "CALC_MNUM *")
ASCII_REPORT_NUM(CNumAsciiInt, "CNumAsciiInt", +(CALC_MNUM*), "+", "CALC_MNUM *")
ASCII_REPORT_NUM(CNumAsciiInt, "CNumAsciiInt", -(CALC_MNUM*), "-", "CALC_MNUM *")
ASCII_UNSUPPORTED(CNumAsciiInt, "CNumAsciiInt")

// ---- CNumAsciiDouble -------------------------------------------------------------

namespace {

// Parses "0" on the first call and hands out the same storage afterwards, so callers must copy
// from it and not write to it.
CALC_MNUM* Zero_Number() {
  static CALC_MNUM zero[CALC_MXELEMD4];
  static bool zero_initialized = false;
  if (!zero_initialized) {
    calc_stom("0", zero);
    zero_initialized = true;
  }
  return zero;
}

}  // namespace

CNumAsciiDouble::CNumAsciiDouble(CFieldOwner* parent, int field_id, int slot)
    : CField(parent, field_id, slot) {
  // A view built before its buffer exists starts with an empty text.
  int n = parent->m_data != nullptr ? Text_Len() : 0;
  // Copies the raw text without parsing it or setting the cache flag, so the number itself is
  // still decoded by Set_Value on first use.
  if (n > 0) memcpy(m_str_value, Own_Ptr(), static_cast<size_t>(n));
  m_str_value[n] = 0;
}

CNumAsciiDouble::~CNumAsciiDouble() {}

// Caps the length at 27 characters, which leaves room for the closing NUL in the 28-byte
// m_str_value: a 30-character field would be handled as 27.
int CNumAsciiDouble::Text_Len() const {
  int n = m_len < static_cast<int>(sizeof m_str_value) ? m_len : sizeof m_str_value - 1;
  return n > 0 ? n : 0;
}

// Refreshes the text and the number together, because the int conversion reads the first and the
// arithmetic the second. The field is marked as cached even when the text is refused, so bad
// content is reported once and not on every read.
void CNumAsciiDouble::Set_Value() {
  int n = Text_Len();
  memcpy(m_str_value, Get_Data_Ptr(), static_cast<size_t>(n));
  m_str_value[n] = 0;
  if (calc_stom(m_str_value, m_value) != nullptr) Report("CNumAsciiDouble", "set", m_str_value);
  Mark_Cached();
}

char* CNumAsciiDouble::operator>>(void* dest) {
  if (!Cached()) Set_Value();
  calc_mtos(m_value, static_cast<char*>(dest), static_cast<SINT>(m_len),
            static_cast<SINT>(m_decimal_len), 0, 1);
  return static_cast<char*>(dest);
}

// The standard conversion: stops at the point, and a sign must touch its
// digits ("-  12.5000", the form this kind writes, gives 0).
CNumAsciiDouble::operator int() {
  // Decoding first matters although m_value is not used here: it brings m_str_value up to date. "
  // 12.7500" gives 12, cut and not rounded.
  if (!Cached()) Set_Value();
  return FIELD_Atoi(m_str_value);
}

CNumAsciiDouble::operator unsigned int() { return static_cast<unsigned int>(operator int()); }

// Returns the cached number itself, not a copy: a later assignment to this field changes what the
// caller holds, and writing through the pointer alters the cache without touching the buffer.
CNumAsciiDouble::operator CALC_MNUM*() {
  if (!Cached()) Set_Value();
  return m_value;
}

bool CNumAsciiDouble::operator==(CNumAsciiDouble& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  return calc_cmp(m_value, other.m_value) == 0;
}
bool CNumAsciiDouble::operator!=(CNumAsciiDouble& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  return calc_cmp(m_value, other.m_value) != 0;
}
bool CNumAsciiDouble::operator<(CNumAsciiDouble& other) {
  if (!Cached()) Set_Value();
  if (!other.Cached()) other.Set_Value();
  return calc_cmp(m_value, other.m_value) < 0;
}
bool CNumAsciiDouble::operator>(CNumAsciiDouble& other) {
  if (!Cached()) Set_Value();
  if (!other.Cached()) other.Set_Value();
  return calc_cmp(m_value, other.m_value) > 0;
}
// Hands over the other field's cached number, which is then written with this field's own width
// and decimals. Assigning a field to itself is caught by the pointer test in the decimal
// assignment.
int CNumAsciiDouble::operator=(CNumAsciiDouble& other) {
  if (!other.Cached()) other.Set_Value();
  *this = other.m_value;
  return 0;
}
CALC_MNUM* CNumAsciiDouble::operator+(CNumAsciiDouble& other) {
  // Each of the four + and - operators has its own static result, so a sum and a difference can be
  // held together, but a second sum overwrites the first.
  static CALC_MNUM rsum[CALC_MXELEMD4];
  if (!Cached()) Set_Value();
  if (!other.Cached()) other.Set_Value();
  // calc_add leaves the sum in its second argument, so a copy is passed there and both fields keep
  // their numbers.
  memcpy(rsum, other.m_value, sizeof rsum);
  calc_add(m_value, rsum);
  return rsum;
}
CALC_MNUM* CNumAsciiDouble::operator-(CNumAsciiDouble& other) {
  static CALC_MNUM rsum[CALC_MXELEMD4];
  if (!Cached()) Set_Value();
  if (!other.Cached()) other.Set_Value();
  // The order matters: the number subtracted from goes into rsum and the other is taken away from
  // it. For 5 - 3, rsum starts as 5 and ends as 2.
  memcpy(rsum, m_value, sizeof rsum);
  calc_sub(other.m_value, rsum);
  return rsum;
}

// Comparisons and assignment pass on to the typed overloads after the type check. For + and - the
// CField slot returns int, which cannot carry a decimal result, so it reports; callers need the
// typed or CALC_MNUM overload.
ASCII_ON_FIELD(CNumAsciiDouble, "CNumAsciiDouble", FLD_NUM_ASCII_DOUBLE, bool, ==, "==", false)
ASCII_ON_FIELD(CNumAsciiDouble, "CNumAsciiDouble", FLD_NUM_ASCII_DOUBLE, bool, !=, "!=", false)
ASCII_ON_FIELD(CNumAsciiDouble, "CNumAsciiDouble", FLD_NUM_ASCII_DOUBLE, bool, <, "<", false)
ASCII_ON_FIELD(CNumAsciiDouble, "CNumAsciiDouble", FLD_NUM_ASCII_DOUBLE, bool, >, ">", false)
ASCII_ON_FIELD(CNumAsciiDouble, "CNumAsciiDouble", FLD_NUM_ASCII_DOUBLE, int, =, "=", 0)
ASCII_REPORT_INT(CNumAsciiDouble, "CNumAsciiDouble", +(CField&), "+", "CField &")
ASCII_REPORT_INT(CNumAsciiDouble, "CNumAsciiDouble", -(CField&), "-", "CField &")

ASCII_REPORT_BOOL(CNumAsciiDouble, "CNumAsciiDouble", ==(int), "==", "int")
ASCII_REPORT_BOOL(CNumAsciiDouble, "CNumAsciiDouble", !=(int), "!=", "int")

int CNumAsciiDouble::operator=(int value) {
  // Zero is the one integer accepted, as a way to reset the field. Another value is reported and
  // returns 0, with buffer and cache unchanged.
  if (value != 0) {
    Report("CNumAsciiDouble", "=", "int");
    return 0;
  }
  return *this = Zero_Number();
}

int CNumAsciiDouble::operator=(const char* text) {
  CALC_MNUM parsed[CALC_MXELEMD4];
  // Parsing into a local copy keeps m_value out of the parser's reach. The result is 1 even for a
  // refused text, so the report is the sole sign of failure.
  memcpy(parsed, m_value, sizeof parsed);
  if (calc_stom(text, parsed) != nullptr) Report("CNumAsciiDouble", "=", text);
  // A refused text rewrites the field with the number held before.
  return *this = parsed;
}

// After a decimal assignment this compares the unrounded cached number: a two-decimal field given
// 3.14159 shows 3.14 but is not equal to 3.14 while that cache stands.
bool CNumAsciiDouble::operator==(CALC_MNUM* n) {
  if (!Cached()) Set_Value();
  return calc_cmp(m_value, n) == 0;
}
bool CNumAsciiDouble::operator!=(CALC_MNUM* n) {
  if (!Cached()) Set_Value();
  return calc_cmp(m_value, n) != 0;
}
bool CNumAsciiDouble::operator<(CALC_MNUM* n) {
  if (!Cached()) Set_Value();
  return calc_cmp(m_value, n) < 0;
}
bool CNumAsciiDouble::operator>(CALC_MNUM* n) {
  if (!Cached()) Set_Value();
  return calc_cmp(m_value, n) > 0;
}

// The cache keeps the unrounded number; the field gets it rounded at its
// decimals, integer digits that do not fit dropped from the left.
int CNumAsciiDouble::operator=(CALC_MNUM* n) {
  // n can be this field's own number, as when a field is assigned to itself, and memcpy must not
  // be given overlapping areas.
  if (n != m_value) memcpy(m_value, n, sizeof m_value);
  int len = Text_Len();
  // The text is built in m_str_value, which keeps the int conversion in step with the new number,
  // and then exactly len bytes go to the buffer, so no closing NUL reaches the next field.
  calc_mtos(m_value, m_str_value, static_cast<SINT>(len), static_cast<SINT>(m_decimal_len), 0, 0);
  if (len > 0) memcpy(Own_Ptr(), m_str_value, static_cast<size_t>(len));
  Mark_Cached();
  return 1;
}

// n must not be the result of an earlier call of this same operator: the storage is shared by all
// fields of the kind, and copying m_value into rsum would overwrite n before it is added.
CALC_MNUM* CNumAsciiDouble::operator+(CALC_MNUM* n) {
  static CALC_MNUM rsum[CALC_MXELEMD4];
  if (!Cached()) Set_Value();
  memcpy(rsum, m_value, sizeof rsum);
  calc_add(n, rsum);
  return rsum;
}

// Subtracts n from the field's number. The rule on reused results holds here too, though a result
// of + may be passed, since it lives in separate storage.
CALC_MNUM* CNumAsciiDouble::operator-(CALC_MNUM* n) {
  static CALC_MNUM rsum[CALC_MXELEMD4];
  if (!Cached()) Set_Value();
  memcpy(rsum, m_value, sizeof rsum);
  calc_sub(n, rsum);
  return rsum;
}

// Text and the short and unsigned types are refused here instead of being converted; a caller
// comparing this kind with a value has to supply it as a CALC_MNUM.
ASCII_UNSUPPORTED(CNumAsciiDouble, "CNumAsciiDouble")
