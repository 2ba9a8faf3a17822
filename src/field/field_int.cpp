// Binary integer fields: CShort, CUnsignedShort, CUnsignedInt and CInteger,
// little-endian in the buffer.
#include <cstdio>
#include <cstdlib>

#include "common/bytes.h"
#include "common/common.h"
#include "field/calclib.h"
#include "field/field.h"

namespace {

// Prints the value and parses it into a decimal number; a text the parser
// refuses is reported and the number keeps what it held.
template <class F>
CALC_MNUM* To_Number(F& f, const char* type_text, const char* format, long long v) {
  // v arrives as long long, so a 32-bit unsigned value above 2147483647 prints as a positive
  // number. snprintf cuts the text at the size of m_str_value and ends it with a zero byte.
  snprintf(f.m_str_value, sizeof f.m_str_value, format, v);
  // A null result from calc_stom means the text was parsed; anything else goes to the log, and the
  // conversion carries on.
  if (calc_stom(f.m_str_value, f.m_svalue) != nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error!: %s of type %s couldn't be %s %s",
                              f.m_field_name ? f.m_field_name : "", type_text, "cast",
                              f.m_str_value);
  }
  // The number belongs to the field, so the next conversion of the same field writes over it.
  // Callers that need two values of one field must copy the first. The pointer is returned even
  // after a refused parse.
  return f.m_svalue;
}

}  // namespace

// Operations every binary kind reports the same way.
#define INT_REPORT_BOOL(cls, type_text, sig, op, arg) \
  bool cls::operator sig {                            \
    Report(type_text, op, arg);                       \
    return false;                                     \
  }
// For assignments that a kind does not carry out: neither the buffer nor the cached value is
// touched.
#define INT_REPORT_INT(cls, type_text, sig, op, arg) \
  int cls::operator sig {                            \
    Report(type_text, op, arg);                      \
    return 0;                                        \
  }
// The result is a null pointer, so a caller has to test it before using it as a number.
#define INT_REPORT_NUM(cls, type_text, sig, op, arg) \
  CALC_MNUM* cls::operator sig {                     \
    Report(type_text, op, arg);                      \
    return nullptr;                                  \
  }

// Builds on the class's own Set_Value, Store, operator int and same-class operators. The CField
// forms compare m_type before the static_cast, because that match is what makes the downcast
// valid; on a mismatch both == and != return false. Values are compared in the class's own type,
// so unsigned kinds order as unsigned. Assignment from int casts to the stored type without a
// range check: 70000 put into a CShort becomes 4464. Text takes the same path after FIELD_Atoi.
#define INT_COMMON(cls, type_text, type_code)                                          \
  cls::~cls() {}                                                                       \
  cls::operator unsigned int() { return static_cast<unsigned int>(operator int()); }   \
  bool cls::operator==(cls& other) {                                                   \
    if (!other.Cached()) other.Set_Value();                                            \
    if (!Cached()) Set_Value();                                                        \
    return m_value == other.m_value;                                                   \
  }                                                                                    \
  bool cls::operator!=(cls& other) { return !(*this == other); }                       \
  bool cls::operator<(cls& other) {                                                    \
    if (!other.Cached()) other.Set_Value();                                            \
    if (!Cached()) Set_Value();                                                        \
    return m_value < other.m_value;                                                    \
  }                                                                                    \
  bool cls::operator>(cls& other) {                                                    \
    if (!other.Cached()) other.Set_Value();                                            \
    if (!Cached()) Set_Value();                                                        \
    return m_value > other.m_value;                                                    \
  }                                                                                    \
  bool cls::operator==(CField& other) {                                                \
    if (other.m_type != type_code) {                                                   \
      Report(type_text, "==", "CField &");                                             \
      return false;                                                                    \
    }                                                                                  \
    return *this == static_cast<cls&>(other);                                          \
  }                                                                                    \
  bool cls::operator!=(CField& other) {                                                \
    if (other.m_type != type_code) {                                                   \
      Report(type_text, "!=", "CField &");                                             \
      return false;                                                                    \
    }                                                                                  \
    return *this != static_cast<cls&>(other);                                          \
  }                                                                                    \
  bool cls::operator<(CField& other) {                                                 \
    if (other.m_type != type_code) {                                                   \
      Report(type_text, "<", "CField &");                                              \
      return false;                                                                    \
    }                                                                                  \
    return *this < static_cast<cls&>(other);                                           \
  }                                                                                    \
  bool cls::operator>(CField& other) {                                                 \
    if (other.m_type != type_code) {                                                   \
      Report(type_text, ">", "CField &");                                              \
      return false;                                                                    \
    }                                                                                  \
    return *this > static_cast<cls&>(other);                                           \
  }                                                                                    \
  int cls::operator=(CField& other) {                                                  \
    if (other.m_type != type_code) {                                                   \
      Report(type_text, "=", "CField &");                                              \
      return 0;                                                                        \
    }                                                                                  \
    return *this = static_cast<cls&>(other);                                           \
  }                                                                                    \
  int cls::operator+(CField& other) {                                                  \
    if (other.m_type != type_code) {                                                   \
      Report(type_text, "+", "CField &");                                              \
      return 0;                                                                        \
    }                                                                                  \
    return *this + static_cast<cls&>(other);                                           \
  }                                                                                    \
  int cls::operator-(CField& other) {                                                  \
    if (other.m_type != type_code) {                                                   \
      Report(type_text, "-", "CField &");                                              \
      return 0;                                                                        \
    }                                                                                  \
    return *this - static_cast<cls&>(other);                                           \
  }                                                                                    \
  bool cls::operator!=(int value) { return !(*this == value); }                        \
  int cls::operator=(int value) {                                                      \
    Store(static_cast<decltype(m_value)>(value));                                      \
    return 1;                                                                          \
  }                                                                                    \
  int cls::operator=(const char* text) { return *this = FIELD_Atoi(text); }                  \
  INT_REPORT_BOOL(cls, type_text, ==(const char*), "==", "char *")                     \
  INT_REPORT_BOOL(cls, type_text, !=(const char*), "!=", "char *")                     \
  INT_REPORT_BOOL(cls, type_text, ==(CALC_MNUM*), "==", "CALC_MNUM *")                 \
  INT_REPORT_BOOL(cls, type_text, !=(CALC_MNUM*), "!=", "CALC_MNUM *")                 \
  INT_REPORT_BOOL(cls, type_text, <(CALC_MNUM*), "<", "CALC_MNUM *")                   \
  INT_REPORT_BOOL(cls, type_text, >(CALC_MNUM*), ">", "CALC_MNUM *")                   \
  INT_REPORT_INT(cls, type_text, =(CALC_MNUM*), "=", "CALC_MNUM *")                    \
  INT_REPORT_NUM(cls, type_text, +(CALC_MNUM*), "+", "CALC_MNUM *")                    \
  INT_REPORT_NUM(cls, type_text, -(CALC_MNUM*), "-", "CALC_MNUM *")

// ---- CShort ----------------------------------------------------------------------------

CShort::CShort(CFieldOwner* parent, int field_id, int slot) : CField(parent, field_id, slot) {
  // The length is fixed by the kind. Set_Value and Store move two bytes without looking at m_len.
  m_len = SHORT_MAX_LEN;
}

// Decodes the buffer into m_value whatever the cached state is; the accessors call it when
// Cached() is false. The cast gives the sign: bytes FE FF read as 65534 and become -2.
void CShort::Set_Value() {
  m_value = static_cast<int16_t>(get_le16(Get_Data_Ptr()));
  // Marked after m_value is set. From here on reads answer from m_value, so bytes changed by a
  // route other than Store go unseen while the mark stands.
  Mark_Cached();
}

// Writes through: buffer, cached value and mark change together, so a read straight after needs no
// decoding. The address comes from Own_Ptr here, while reads use Get_Data_Ptr.
void CShort::Store(int16_t v) {
  put_le16(Own_Ptr(), static_cast<uint16_t>(v));
  m_value = v;
  Mark_Cached();
}

// Decodes on first use, then serves the cached value. The comparison with int and the unsigned
// conversion go through here, so -1 turned into unsigned int gives 4294967295.
CShort::operator int() {
  if (!Cached()) Set_Value();
  return m_value;
}

CShort::operator CALC_MNUM*() {
  if (!Cached()) Set_Value();
  return To_Number(*this, "CShort", "%lld", m_value);
}

// The source is decoded first because its m_value is read directly. That may change its cached
// state, which is why the parameter is not const.
int CShort::operator=(CShort& other) {
  if (!other.Cached()) other.Set_Value();
  *this = static_cast<short>(other.m_value);
  // A copy between fields returns 0, while assigning a plain short returns 1.
  return 0;
}
int16_t CShort::operator+(CShort& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  // The sum is formed in int and then cut to 16 bits, so 32767 + 1 comes back as -32768. Neither
  // field is changed.
  return static_cast<int16_t>(m_value + other.m_value);
}
int16_t CShort::operator-(CShort& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  // Cut to 16 bits like the sum: -32768 - 1 gives 32767.
  return static_cast<int16_t>(m_value - other.m_value);
}

// Compared as int, so a value outside the short range never matches: 65535 is not equal to a field
// holding -1.
bool CShort::operator==(int value) { return value == static_cast<int>(*this); }

bool CShort::operator==(short value) { return value == static_cast<int>(*this); }
bool CShort::operator!=(short value) { return !(*this == value); }
// The argument already has the stored width, so no range check is needed. The other short
// assignments end here once they have checked or narrowed their value.
int CShort::operator=(short value) {
  Store(value);
  return 1;
}
// Neither comparison is carried out: == and != both report and return false, so one is not the
// negation of the other.
INT_REPORT_BOOL(CShort, "CShort", ==(unsigned short), "==", "unsigned short")
INT_REPORT_BOOL(CShort, "CShort", !=(unsigned short), "!=", "unsigned short")
int CShort::operator=(unsigned short value) {
  // The upper half of the unsigned range has no place in a signed short: 32767 is stored, 32768 is
  // reported and the field keeps its value.
  if (value <= 32767) {
    *this = static_cast<short>(value);
  } else {
    // The refused value itself is passed to Report where the other calls pass a type name. Five
    // digits and the ending zero fit easily.
    char text[16];
    snprintf(text, sizeof text, "%hu", value);
    Report("CShort", "=", text);
  }
  return 0;
}
INT_REPORT_BOOL(CShort, "CShort", ==(unsigned int), "==", "unsigned int")
INT_REPORT_BOOL(CShort, "CShort", !=(unsigned int), "!=", "unsigned int")
int CShort::operator=(unsigned int value) {
  // Seen as signed first, so that a small negative number that was converted to unsigned is still
  // accepted: 4294967295 becomes -1 and is stored, while 40000 stays 40000 and is reported.
  int32_t s = static_cast<int32_t>(value);
  if (s >= -32768 && s <= 32767) {
    *this = static_cast<short>(s);
  } else {
    char text[16];
    // Printed in its unsigned form, so a refused -40000 appears in the report as 4294927296.
    snprintf(text, sizeof text, "%u", value);
    Report("CShort", "=", text);
  }
  return 0;
}

// Needs Store, Set_Value and the same-class operators above to exist with these signatures, since
// the generated CField forms forward to them.
INT_COMMON(CShort, "CShort", FLD_SHORT)

// ---- CUnsignedShort -------------------------------------------------------------------

CUnsignedShort::CUnsignedShort(CFieldOwner* parent, int field_id, int slot)
    : CField(parent, field_id, slot) {
  m_len = UNSIGNED_SHORT_MAX_LEN;
}

// No signed cast here: bytes FE FF stay 65534.
void CUnsignedShort::Set_Value() {
  m_value = get_le16(Get_Data_Ptr());
  Mark_Cached();
}

void CUnsignedShort::Store(uint16_t v) {
  put_le16(Own_Ptr(), v);
  m_value = v;
  Mark_Cached();
}

// Every 16-bit unsigned value fits an int, so nothing is lost.
CUnsignedShort::operator int() {
  if (!Cached()) Set_Value();
  return m_value;
}

CUnsignedShort::operator CALC_MNUM*() {
  if (!Cached()) Set_Value();
  return To_Number(*this, "CUnsignedShort", "%lld", m_value);
}

int CUnsignedShort::operator=(CUnsignedShort& other) {
  if (!other.Cached()) other.Set_Value();
  *this = static_cast<unsigned short>(other.m_value);
  return 0;
}
uint16_t CUnsignedShort::operator+(CUnsignedShort& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  // Wraps at 65536: 65535 + 1 gives 0.
  return static_cast<uint16_t>(m_value + other.m_value);
}
// The difference is signed although the operands are not, so 5 - 7 gives -2. Differences above
// 32767 wrap into the negative range.
int16_t CUnsignedShort::operator-(CUnsignedShort& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  return static_cast<int16_t>(m_value - other.m_value);
}

// The field is widened to int, so a negative value never matches; -1 is not equal to 65535.
bool CUnsignedShort::operator==(int value) { return value == static_cast<int>(*this); }

// Signed shorts are refused for comparison and for assignment alike, even when the value would
// fit.
INT_REPORT_BOOL(CUnsignedShort, "CUnsignedShort", ==(short), "==", "short")
INT_REPORT_BOOL(CUnsignedShort, "CUnsignedShort", !=(short), "!=", "short")
INT_REPORT_INT(CUnsignedShort, "CUnsignedShort", =(short), "=", "short")
bool CUnsignedShort::operator==(unsigned short value) {
  if (!Cached()) Set_Value();
  return value == m_value;
}
bool CUnsignedShort::operator!=(unsigned short value) { return !(*this == value); }
int CUnsignedShort::operator=(unsigned short value) {
  Store(value);
  return 1;
}
INT_REPORT_BOOL(CUnsignedShort, "CUnsignedShort", ==(unsigned int), "==", "unsigned int")
INT_REPORT_BOOL(CUnsignedShort, "CUnsignedShort", !=(unsigned int), "!=", "unsigned int")
int CUnsignedShort::operator=(unsigned int value) {
  // There is no signed reading as in CShort: 65535 is stored, but -1 converted to unsigned is
  // 4294967295 and is reported.
  if (value <= 65535) {
    *this = static_cast<unsigned short>(value);
  } else {
    char text[16];
    snprintf(text, sizeof text, "%u", value);
    Report("CUnsignedShort", "=", text);
  }
  return 0;
}

// The generated assignment from int bypasses the range check above and keeps the low 16 bits, so
// -1 is stored as 65535.
INT_COMMON(CUnsignedShort, "CUnsignedShort", FLD_UNSIGNED_SHORT)

// ---- CUnsignedInt -------------------------------------------------------------------

CUnsignedInt::CUnsignedInt(CFieldOwner* parent, int field_id, int slot)
    : CField(parent, field_id, slot) {
  m_len = UNSIGNED_LONG_MAX_LEN;
}

// Takes four bytes, lowest first, with no sign: FE FF FF FF reads as 4294967294.
void CUnsignedInt::Set_Value() {
  m_value = get_le32(Get_Data_Ptr());
  Mark_Cached();
}

void CUnsignedInt::Store(uint32_t v) {
  put_le32(Own_Ptr(), v);
  m_value = v;
  Mark_Cached();
}

CUnsignedInt::operator int() {
  if (!Cached()) Set_Value();
  // Values above 2147483647 come out negative, 4294967295 as -1. The unsigned conversion casts
  // this result back and so recovers the full value.
  return static_cast<int>(m_value);
}

CUnsignedInt::operator CALC_MNUM*() {
  if (!Cached()) Set_Value();
  // Passes m_value and not the int conversion, which keeps large values positive in the printed
  // text.
  return To_Number(*this, "CUnsignedInt", "%lld", m_value);
}

int CUnsignedInt::operator=(CUnsignedInt& other) {
  if (!other.Cached()) other.Set_Value();
  *this = static_cast<unsigned int>(other.m_value);
  return 0;
}
uint32_t CUnsignedInt::operator+(CUnsignedInt& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  // Unsigned arithmetic wraps at 32 bits: 4294967295 + 1 gives 0.
  return m_value + other.m_value;
}
int32_t CUnsignedInt::operator-(CUnsignedInt& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  // The wrapped unsigned difference is read as signed: 5 - 7 is 4294967294, returned as -2.
  return static_cast<int32_t>(m_value - other.m_value);
}

bool CUnsignedInt::operator==(int value) {
  if (!Cached()) Set_Value();
  // The argument is taken as unsigned, so -1 matches a field holding 4294967295, unlike in
  // CUnsignedShort.
  return static_cast<uint32_t>(value) == m_value;
}

INT_REPORT_BOOL(CUnsignedInt, "CUnsignedInt", ==(short), "==", "short")
INT_REPORT_BOOL(CUnsignedInt, "CUnsignedInt", !=(short), "!=", "short")
INT_REPORT_INT(CUnsignedInt, "CUnsignedInt", =(short), "=", "short")
INT_REPORT_BOOL(CUnsignedInt, "CUnsignedInt", ==(unsigned short), "==", "unsigned short")
INT_REPORT_BOOL(CUnsignedInt, "CUnsignedInt", !=(unsigned short), "!=", "unsigned short")
INT_REPORT_INT(CUnsignedInt, "CUnsignedInt", =(unsigned short), "=", "unsigned short")
bool CUnsignedInt::operator==(unsigned int value) {
  if (!Cached()) Set_Value();
  return value == m_value;
}
bool CUnsignedInt::operator!=(unsigned int value) { return !(*this == value); }
int CUnsignedInt::operator=(unsigned int value) {
  Store(value);
  return 1;
}

// The generated sum and difference with a CField return int, so a sum above 2147483647 reaches the
// caller as a negative number.
INT_COMMON(CUnsignedInt, "CUnsignedInt", FLD_UNSIGNED_INT)

// ---- CInteger --------------------------------------------------------------------------

CInteger::CInteger(CFieldOwner* parent, int field_id, int slot) : CField(parent, field_id, slot) {}

// Limits m_len to 0 through INTEGER_MAX_LEN. The constructor sets no length, so this kind can be
// narrower than a full integer, and a negative length counts as no bytes.
int CInteger::Width() const { return m_len < INTEGER_MAX_LEN ? (m_len > 0 ? m_len : 0) : INTEGER_MAX_LEN; }

void CInteger::Set_Value() {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Get_Data_Ptr());
  int w = Width();
  // The full width is handled apart: with four bytes the sign extension below would shift a 32-bit
  // word by 32, which C++ leaves undefined.
  if (w == INTEGER_MAX_LEN) {
    m_value = static_cast<int32_t>(get_le32(p));
  } else {
    uint32_t u = 0;
    // Builds the value lowest byte first. With two bytes FE FF, u becomes 0xFFFE; bit 15 is set,
    // so the upper half is filled and the result is -2. A width of 0 reads nothing and gives 0.
    for (int k = 0; k < w; k++) u |= static_cast<uint32_t>(p[k]) << (8 * k);
    // Sign-extend from the field's own width.
    if (w > 0 && (u & (1u << (8 * w - 1)))) u |= ~0u << (8 * w);
    m_value = static_cast<int32_t>(u);
  }
  Mark_Cached();
}

// Writes exactly Width() bytes, so data following a narrow field stays as it was.
void CInteger::Store(int32_t v) {
  unsigned char* p = reinterpret_cast<unsigned char*>(Own_Ptr());
  int w = Width();
  if (w == INTEGER_MAX_LEN) {
    put_le32(p, static_cast<uint32_t>(v));
    m_value = v;
  } else {
    uint32_t u = static_cast<uint32_t>(v);
    // Bytes above the width are dropped: 200 in a one-byte field is written as C8 and reads back
    // as -56. The bytes must be in place before the cache is refreshed from them.
    for (int k = 0; k < w; k++) p[k] = static_cast<unsigned char>(u >> (8 * k));
    // The cache holds what a fresh read of the narrow field gives.
    Set_Value();
  }
  // Needed for the full-width branch; in the narrow one Set_Value has already marked the field.
  Mark_Cached();
}

CInteger::operator int() {
  if (!Cached()) Set_Value();
  return m_value;
}

CInteger::operator CALC_MNUM*() {
  if (!Cached()) Set_Value();
  return To_Number(*this, "CInteger", "%lld", m_value);
}

int CInteger::operator=(CInteger& other) {
  if (!other.Cached()) other.Set_Value();
  *this = static_cast<int>(other.m_value);
  return 0;
}
int32_t CInteger::operator+(CInteger& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  // Added as unsigned because signed overflow is undefined in C++; 2147483647 + 1 wraps to
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(m_value) + static_cast<uint32_t>(other.m_value));
}
int32_t CInteger::operator-(CInteger& other) {
  if (!other.Cached()) other.Set_Value();
  if (!Cached()) Set_Value();
  // Unsigned for the same reason as the sum: -2147483648 - 1 wraps to 2147483647.
  return static_cast<int32_t>(static_cast<uint32_t>(m_value) - static_cast<uint32_t>(other.m_value));
}

bool CInteger::operator==(int value) { return value == static_cast<int>(*this); }

// Shorts and unsigned values are refused here, even ones an int could hold; a caller has to
// convert to int first.
INT_REPORT_BOOL(CInteger, "CInteger", ==(short), "==", "short")
INT_REPORT_BOOL(CInteger, "CInteger", !=(short), "!=", "short")
INT_REPORT_INT(CInteger, "CInteger", =(short), "=", "short")
INT_REPORT_BOOL(CInteger, "CInteger", ==(unsigned short), "==", "unsigned short")
INT_REPORT_BOOL(CInteger, "CInteger", !=(unsigned short), "!=", "unsigned short")
INT_REPORT_INT(CInteger, "CInteger", =(unsigned short), "=", "unsigned short")
INT_REPORT_BOOL(CInteger, "CInteger", ==(unsigned int), "==", "unsigned int")
INT_REPORT_BOOL(CInteger, "CInteger", !=(unsigned int), "!=", "unsigned int")
INT_REPORT_INT(CInteger, "CInteger", =(unsigned int), "=", "unsigned int")

INT_COMMON(CInteger, "CInteger", FLD_INT)
