// Text and date kinds: string and raw copies, integer writes, comparisons over
// the width, GetStr bounds, day arithmetic and the report texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "field_stub_message.h"
#include "test_host.h"

namespace {

// Checks text and date fields through the bytes they leave in a message buffer, the values they
// return and the reports they raise. Each test places fields at chosen positions of a StubMessage
// filled with '#', acts through the CField operators, and reads the raw bytes back, neighbours
// included. A TestHost collects the error reports, which tests clear when they need an exact
// count. Bytes put straight into the buffer bypass the fields, so a value already decoded must be
// dropped with Clear_Flags before the field is read again.
const int kFlag = BANDERA_MENSAJE_PERSISTENTE;  // raw, width 1
const int kCity = CIUDAD;                       // raw, width 3
const int kRaw4 = CODIGO_PRIMARYUSER;           // raw, width 4
const int kStr4 = CODIGO_4C_INSTITUCION;        // string, width 4
const int kRaw6 = HORA;                         // raw, width 6
const int kRaw8 = FECHA;                        // raw, width 8
const int kDate = FECHA_RETIRO_AUX;             // date, width 8

class TextFields : public ::testing::Test {
 protected:
  // The '#' filling makes a write outside a field visible, since neither the fields nor the
  // expected texts use that character.
  TextFields() : m(64) { memset(m.Bytes(0), '#', 64); }
  TestHost host;
  StubMessage m;
};

// Pins the table rows the other tests rely on: if a width or kind changed there, the positions and
// expected bytes below would no longer fit. kStr4 is the row with 10 as its decimal length, and
// its field must come out as the string type.
TEST_F(TextFields, RowsUsed) {
  struct Case {
    int id, kind, len, dec;
  } cases[] = {{kFlag, 6, 1, 0}, {kCity, 6, 3, 0}, {kRaw4, 6, 4, 0}, {kStr4, 6, 4, 10},
               {kRaw6, 6, 6, 0}, {kRaw8, 6, 8, 0}, {kDate, 8, 8, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(glb_field_equivalence[c.id].field_type, c.kind) << c.id;
    EXPECT_EQ(glb_field_equivalence[c.id].field_len, c.len) << c.id;
    EXPECT_EQ(glb_field_equivalence[c.id].field_decimal_len, c.dec) << c.id;
  }
  EXPECT_EQ(static_cast<CAlpha&>(m.Place(kStr4, 10)).m_alpha_type, FLD_ALPHA_TYPE_STRING);
}

TEST_F(TextFields, OneCharacterFlag) {
  CField& f = m.Place(kFlag, 10, "flag");
  m.Put(10, "S");
  EXPECT_EQ(static_cast<int>(f), 83);
  EXPECT_TRUE(f == 83);
  // 78 is 'N': a field of width 1 stores the integer as a character, not as decimal digits.
  EXPECT_EQ(f = 78, 1);
  EXPECT_EQ(m.Text(9, 3), "#N#");
  m.Put(10, "\xE9");
  // Put changed the byte behind the field's back, so the flags are reset before reading. 0xE9 is
  // 233 unsigned and 233 - 256 = -23 signed.
  m.Clear_Flags();
  EXPECT_EQ(static_cast<int>(f), -23);  // a signed character
  EXPECT_TRUE(host.Errors().empty());
}

// Wider fields take the decimal text, cut on the right when too long (12345 in 3 bytes gives
// "123") and filled with NULs when short. Width 1 keeps the low byte instead: 0x141 becomes 0x41,
// 'A'.
TEST_F(TextFields, IntegerWrites) {
  struct Case {
    int id;
    int value;
    std::string bytes;
  } cases[] = {
      {kCity, 12345, "123"},
      {kRaw8, 12345, std::string("12345\0\0\0", 8)},
      {kRaw8, -42, std::string("-42\0\0\0\0\0", 8)},
      {kRaw4, -2147483647 - 1, "-214"},
      {kFlag, 0x141, "A"},
  };
  for (const Case& c : cases) {
    // A new message for each row, so bytes written by an earlier row can't satisfy a later check.
    StubMessage msg(64);
    memset(msg.Bytes(0), '#', 64);
    CField& f = msg.Place(c.id, 10);
    EXPECT_EQ(f = c.value, 1);
    EXPECT_EQ(msg.Text(10, f.m_len), c.bytes) << c.value;
    EXPECT_EQ(msg.Text(10 + f.m_len, 1), "#") << "the byte after the field";
    EXPECT_EQ(msg.Text(9, 1), "#");
  }
}

// A string field stops at the source's NUL and pads with NULs; a raw field copies its full width,
// so its source must have at least that many readable bytes.
TEST_F(TextFields, StringAndRawCopies) {
  CField& s = m.Place(kStr4, 10);
  CField& r = m.Place(kRaw4, 20);
  const char source[] = "AB\0XYZ";
  EXPECT_EQ(s = "AB", 1);
  EXPECT_EQ(m.Text(10, 5), std::string("AB\0\0#", 5));
  EXPECT_EQ(r = source, 1);  // raw: exactly 4 bytes of the source
  EXPECT_EQ(m.Text(20, 5), std::string("AB\0X#", 5));
  EXPECT_EQ(s = "ABCDEFG", 1);  // fills the width, no terminator
  EXPECT_EQ(m.Text(10, 5), "ABCD#");
  r.SetStr("Q");  // SetStr copies as a string whatever the type
  EXPECT_EQ(m.Text(20, 5), std::string("Q\0\0\0#", 5));
  EXPECT_TRUE(s == "ABCD");
  EXPECT_TRUE(s == "ABCDxyz");  // compared over the width only
  EXPECT_TRUE(s != "ABCE");
  // Field to field, overlapping bytes included.
  CField& t = m.Place(kStr4, 12);
  // s covers bytes 10 to 13 and t covers 12 to 15. The result must be as if the source were read
  // first: "ABCD" lands at 12, leaving "ABABCD", where a plain forward byte copy would give
  // "ABABAB". The 0 returned here is not a failure.
  EXPECT_EQ(t = s, 0);
  EXPECT_EQ(m.Text(10, 6), "ABABCD");
}

TEST_F(TextFields, ComparisonsOverTheWidth) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"ABC", "ABD", -1},
      {"ABD", "ABC", 1},
      {std::string("AB\0", 3), std::string("AB\0", 3), 0},
      {std::string("AB\0", 3), "AB", 0},
      {"ab\xE9", "abc", 1},  // bytes compare unsigned
      {"ABC", "ABC", 0},
  };
  for (const Case& c : cases) {
    StubMessage msg(64);
    CField& a = msg.Place(kCity, 10);
    CField& b = msg.Place(kCity, 20);
    msg.Put(10, c.a.substr(0, 3));
    // Pads b to the full width, so "AB" is stored as "AB" and a NUL and no '\0' or stale byte is
    // left to chance.
    msg.Put(20, (c.b + std::string(3, '\0')).substr(0, 3));
    EXPECT_EQ(a == b, c.sign == 0) << c.a << "/" << c.b;
    EXPECT_EQ(a != b, c.sign != 0);
    EXPECT_EQ(a < b, c.sign < 0);
    EXPECT_EQ(a > b, c.sign > 0);
    // Adding or subtracting two text fields has no meaning and answers 0, whatever they hold.
    EXPECT_EQ(a + b, 0);
    EXPECT_EQ(a - b, 0);
  }
  // Bytes after a NUL do not count.
  StubMessage msg(64);
  CField& a = msg.Place(kRaw6, 10);
  CField& b = msg.Place(kRaw6, 20);
  msg.Put(10, std::string("AB\0xyz", 6));
  msg.Put(20, std::string("AB\0qrs", 6));
  EXPECT_TRUE(a == b);
}

// maxlen counts the terminator, so offset 0 with maxlen 4 yields "ABC". The returned pointer
// stands on the terminator, ready for appending. An offset that is negative or at or past the
// width yields an empty string and returns dest.
TEST_F(TextFields, GetStrBounds) {
  struct Case {
    int offset, maxlen;
    const char* out;
    int returned;  // offset of the returned pointer from dest
  } cases[] = {
      {2, 10, "CDEF", 4}, {0, 4, "ABC", 3},  {0, 10, "ABCDEF", 6}, {5, 10, "F", 1},
      {6, 10, "", 0},     {7, 10, "", 0},    {100, 10, "", 0},     {-1, 10, "", 0},
      {3, 1, "", 0},      {4, 3, "EF", 2},
  };
  CField& f = m.Place(kRaw6, 10);
  CField& d = m.Place(kDate, 30);
  m.Put(10, "ABCDEF");
  m.Put(30, "20240228");
  for (const Case& c : cases) {
    char dest[16];
    memset(dest, '*', sizeof dest);
    char* p = f.GetStr(dest, c.offset, c.maxlen);
    EXPECT_STREQ(dest, c.out) << c.offset << "," << c.maxlen;
    EXPECT_EQ(p, dest + c.returned);
    EXPECT_EQ(dest[c.returned + 1], '*') << "nothing written past the terminator";
  }
  char dest[4] = {'*', '*', '*', '*'};
  // With maxlen 0 there isn't room even for the terminator, so dest must not be read as a string
  // afterwards.
  EXPECT_EQ(f.GetStr(dest, 0, 0), dest);
  EXPECT_EQ(dest[0], '*');  // no room: nothing written
  char out[16];
  EXPECT_EQ(static_cast<CDate&>(d).StrCpy(out, 4, 10), out + 4);
  EXPECT_STREQ(out, "0228");
  EXPECT_STREQ(d.GetStr(out, 9, 10), "");
  // Unlike GetStr, the >> operator returns the start of the text, and it takes no limit: the
  // destination must hold the width plus a terminator.
  EXPECT_STREQ(f >> out, "ABCDEF");
  EXPECT_STREQ(d >> out, "20240228");
  EXPECT_TRUE(host.Errors().empty());
}

// The rows cross month, year and leap-day borders in both directions. From 20240228, 28 days back
// is 20240131 and 31 more is 20231231, hence -59. 2100 is not a leap year, so its February 28 is
// followed by March 1, and the last row goes below the 1970 epoch.
TEST_F(TextFields, DateArithmetic) {
  struct Case {
    const char* date;
    int days;
    const char* result;
  } cases[] = {
      {"20240228", 1, "20240229"},  {"20240228", 2, "20240301"}, {"20240228", -59, "20231231"},
      {"20231231", 1, "20240101"},  {"20230228", 1, "20230301"}, {"20240315", 0, "20240315"},
      {"20240131", 30, "20240301"}, {"21000228", 1, "21000301"}, {"19700101", -1, "19691231"},
  };
  for (const Case& c : cases) {
    StubMessage msg(64);
    memset(msg.Bytes(0), '#', 64);
    CField& d = msg.Place(kDate, 10);
    EXPECT_EQ(d = c.date, 1);
    EXPECT_EQ(&(d += c.days), &d);
    EXPECT_EQ(msg.Text(10, 8), c.result) << c.date << " + " << c.days;
    EXPECT_EQ(msg.Text(18, 1), "#");
    EXPECT_TRUE(d == c.result);
    // The first comparison may use the value kept by the addition; after the reset the date must
    // be decoded again from the bytes, so both have to agree.
    msg.Clear_Flags();
    EXPECT_TRUE(d == c.result);
  }
  EXPECT_TRUE(host.Errors().empty());
  // Successive additions work from the date before.
  CField& d = m.Place(kDate, 10);
  d = "20240228";
  // The second step must start from 20240229, the result of the first, to reach 20240301.
  d += 1;
  d += 1;
  EXPECT_EQ(m.Text(10, 8), "20240301");
}

TEST_F(TextFields, InvalidAndEmptyDates) {
  CField& d = m.Place(kDate, 10, "fecha_retiro_aux");
  // The assignment returns 1 and stores the characters even though they don't form a date; the
  // failure shows only in the report. The addition then raises a second report and leaves the
  // bytes alone.
  EXPECT_EQ(d = "2024AB01", 1);
  d += 1;
  EXPECT_EQ(m.Text(10, 8), "2024AB01");
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text, "Error!: fecha_retiro_aux of type CDate couldn't be set 2024AB01");
  EXPECT_EQ(errors[1].text,
            "Error!: fecha_retiro_aux of type CDate couldn't be + Original date is invalid");
  host.Clear();
  // Eight NULs count as an empty date: it is marked valid and raises no report, unlike the
  // malformed text above.
  EXPECT_EQ(d = std::string(8, '\0').c_str(), 1);
  EXPECT_EQ(static_cast<CDate&>(d).m_tm_valid, 1);
  EXPECT_TRUE(host.Errors().empty());
}

// The cast counts seconds to noon UTC, not midnight: 19781 days x 86400 + 43200 = 1709121600. Day
// 0 therefore gives 43200.
TEST_F(TextFields, DateAsSecondsAtNoon) {
  CField& d = m.Place(kDate, 10);
  d = "20240228";
  EXPECT_EQ(static_cast<unsigned int>(d), 1709121600u);  // 2024-02-28 12:00 UTC
  d = "19700101";
  EXPECT_EQ(static_cast<unsigned int>(d), 43200u);
}

TEST_F(TextFields, DateWithOtherKinds) {
  CField& d = m.Place(kDate, 10, "fecha_retiro_aux");
  CField& a = m.Place(kRaw8, 30, "fecha");
  CField& d2 = m.Place(kDate, 40);
  m.Put(30, "20250110");
  d = "20240228";
  // Drops earlier reports, so the two counted at the end come from the mixed comparison and the
  // sum of two dates.
  host.Clear();
  EXPECT_FALSE(d == a);
  // Another kind hands over its bytes, which are decoded as a date.
  EXPECT_EQ(d = a, 1);
  EXPECT_EQ(m.Text(10, 8), "20250110");
  EXPECT_EQ(static_cast<unsigned int>(d), 1736510400u);
  d2 = "20250111";
  EXPECT_TRUE(d < d2);
  // Date to date returns 0 although the copy succeeds, as the next comparison shows; the
  // assignment from another kind above returns 1.
  EXPECT_EQ(d2 = d, 0);
  EXPECT_TRUE(d2 == d);
  // The casts select the overload taking a CDate, whose report ends in "+ CDate" and not "+ CField
  // &".
  EXPECT_EQ(static_cast<CDate&>(d) + static_cast<CDate&>(d2), 0);
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text, "Error!: fecha_retiro_aux of type CDate couldn't be == CField &");
  EXPECT_EQ(errors[1].text, "Error!: fecha_retiro_aux of type CDate couldn't be + CDate");
}

// An unsupported operation answers false, 0 or a null pointer, raises one report and changes no
// field bytes. Since both == and != answer false, a false result alone doesn't tell whether the
// values are equal.
TEST_F(TextFields, UnsupportedSlotsReport) {
  CField& a = m.Place(kCity, 10, "ciudad");
  CField& d = m.Place(kDate, 20, "fecha_retiro_aux");
  CField& n = m.Place(PRECIO_HOY, 30, "precio");
  m.Put(10, "BUE");
  m.Put(20, "20240228");
  CALC_MNUM num[CALC_MXELEMD4] = {};
  struct Case {
    // Each row wraps its operation in a function because the operand types differ, and the
    // literal's type (1, 1u, a cast to short) picks the overload under test.
    std::function<void()> op;
    const char* report;
  } cases[] = {
      {[&] { EXPECT_FALSE(a == 66); }, "Error!: ciudad of type CAlpha couldn't be == int"},
      {[&] { EXPECT_FALSE(a != 66); }, "Error!: ciudad of type CAlpha couldn't be != int"},
      {[&] { EXPECT_EQ(static_cast<unsigned int>(a), 0u); }, "Error!: ciudad of type CAlpha couldn't be cast unsigned int"},
      {[&] { EXPECT_EQ(static_cast<CALC_MNUM*>(a), nullptr); }, "Error!: ciudad of type CAlpha couldn't be cast CALC_MNUM *"},
      {[&] { EXPECT_FALSE(a == n); }, "Error!: ciudad of type CAlpha couldn't be == CField &"},
      {[&] { EXPECT_EQ(a = n, 0); }, "Error!: ciudad of type CAlpha couldn't be = CField &"},
      {[&] { EXPECT_EQ(a - n, 0); }, "Error!: ciudad of type CAlpha couldn't be - CField &"},
      {[&] { a += 1; }, "Error!: ciudad of type Dest pointer couldn't be += int"},
      {[&] { EXPECT_EQ(a = static_cast<short>(1), 0); }, "Error!: ciudad of type CAlpha couldn't be = short"},
      {[&] { EXPECT_FALSE(a == static_cast<unsigned short>(1)); }, "Error!: ciudad of type CAlpha couldn't be == unsigned short"},
      {[&] { EXPECT_EQ(a = 1u, 0); }, "Error!: ciudad of type CAlpha couldn't be = unsigned int"},
      {[&] { EXPECT_FALSE(a > num); }, "Error!: ciudad of type CAlpha couldn't be > CALC_MNUM *"},
      {[&] { EXPECT_EQ(a + num, nullptr); }, "Error!: ciudad of type CAlpha couldn't be + CALC_MNUM *"},
      {[&] { EXPECT_EQ(static_cast<int>(d), 0); }, "Error!: fecha_retiro_aux of type CDate couldn't be cast int"},
      {[&] { EXPECT_EQ(static_cast<CALC_MNUM*>(d), nullptr); }, "Error!: fecha_retiro_aux of type CDate couldn't be cast CALC_MNUM *"},
      {[&] { EXPECT_EQ(d = 5, 0); }, "Error!: fecha_retiro_aux of type CDate couldn't be = int"},
      {[&] { EXPECT_FALSE(d == 5); }, "Error!: fecha_retiro_aux of type CDate couldn't be == int"},
      {[&] { EXPECT_EQ(d + a, 0); }, "Error!: fecha_retiro_aux of type CDate couldn't be + CField &"},
      {[&] { EXPECT_EQ(d - d, 0); }, "Error!: fecha_retiro_aux of type CDate couldn't be - CField &"},
      {[&] { d.SetStr("20250101"); }, "Error!: fecha_retiro_aux of type Dest pointer couldn't be GetStrCopy CField"},
      {[&] { EXPECT_FALSE(d != 7u); }, "Error!: fecha_retiro_aux of type CDate couldn't be != unsigned int"},
      {[&] { EXPECT_EQ(d - num, nullptr); }, "Error!: fecha_retiro_aux of type CDate couldn't be - CALC_MNUM *"},
  };
  for (const Case& c : cases) {
    // Reports accumulate in the host, so each row starts empty to prove its operation raised
    // exactly one.
    host.Clear();
    c.op();
    auto errors = host.Errors();
    // Must stop the test on a wrong count, because the next line indexes the first report.
    ASSERT_EQ(errors.size(), 1u) << c.report;
    EXPECT_EQ(errors[0].text, c.report);
    EXPECT_EQ(m.Text(10, 3), "BUE");
    EXPECT_EQ(m.Text(20, 8), "20240228");
  }
}

}  // namespace
