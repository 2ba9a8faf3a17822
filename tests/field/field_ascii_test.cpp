// ASCII number kinds: the exact texts they read and write (blanks, signs,
// truncation and rounding), their decimal conversion and text output, the
// shared sum storage, the value cache and the report texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "field/calclib.h"
#include "field_stub_message.h"
#include "test_host.h"

namespace {

const int kInt5 = G_SUBMITTINGBROKER_BUYER;      // width 5
const int kInt3 = TIPO_SUPER_FINANCIERA;          // width 3
const int kInt1 = NUMERO_CLAVES_INCORRECTAS;      // width 1
const int kInt8 = NUMERO_TRANSACCIONES_DIA;       // width 8
const int kDbl10_4 = PRECIO_HOY;                  // width 10, 4 decimals
const int kDbl6_2 = GW_PRICE;                     // width 6, 2 decimals
const int kDbl26_9 = PRECIO_X_MONTO_TOTAL_DIA;    // width 26, 9 decimals

// Parses the text into a vector that owns the number and fails the test if the parser returns an
// error. Callers pass `.data()` of the temporary, which stays valid only to the end of that full
// expression, so never store that pointer.
std::vector<CALC_MNUM> Num(const char* text) {
  std::vector<CALC_MNUM> n(CALC_MXELEMD4);
  EXPECT_EQ(calc_stom(text, n.data()), nullptr) << text;
  return n;
}

class AsciiFields : public ::testing::Test {
 protected:
  // The '#' fill makes untouched bytes visible: a '#' left inside a field was never written, and
  // one replaced outside it means a write ran over.
  AsciiFields() : m(128) { memset(m.Bytes(0), '#', 128); }
  ClientPrecision precision;
  TestHost host;
  StubMessage m;
};

// Pins the table rows the other cases take for granted. The expected texts depend on these widths
// and decimals, so a changed row shows up here as the cause of failures further down.
TEST_F(AsciiFields, RowsUsed) {
  struct Case {
    int id, kind, len, dec;
  } cases[] = {{kInt5, 4, 5, 0}, {kInt3, 4, 3, 0}, {kInt1, 4, 1, 0}, {kInt8, 4, 8, 0},
               {kDbl10_4, 5, 10, 4}, {kDbl6_2, 5, 6, 2}, {kDbl26_9, 5, 26, 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(glb_field_equivalence[c.id].field_type, c.kind);
    EXPECT_EQ(glb_field_equivalence[c.id].field_len, c.len);
    EXPECT_EQ(glb_field_equivalence[c.id].field_decimal_len, c.dec);
  }
}

// The integer read gathers digits across the whole width, skips blanks wherever they stand and
// takes '-' from any position. A NUL counts as a zero digit, so "12" plus three NULs gives 12000.
// Other bytes are not rejected: 'A' adds its code less 48, so "   4A" gives 40 + 17 = 57.
TEST_F(AsciiFields, IntegerReads) {
  struct Case {
    int id;
    std::string text;
    int value;
  } cases[] = {
      {kInt5, "  -42", -42},     {kInt5, "42-  ", -42},
      {kInt5, "-  42", -42},     {kInt5, "     ", 0},
      {kInt5, std::string("12\0\0\0", 5), 12000},
      {kInt5, std::string("\0\0\0\0\0", 5), 0},
      {kInt5, "1 2 3", 123},     {kInt5, "   4A", 4 * 10 + ('A' - 48)},
      {kInt8, "12345678", 12345678}, {kInt1, "7", 7},
  };
  for (const Case& c : cases) {
    // A fresh message per case, so no value cached by an earlier case can answer the read.
    StubMessage msg(64);
    CField& f = msg.Place(c.id, 10);
    msg.Put(10, c.text);
    EXPECT_EQ(static_cast<int>(f), c.value) << '"' << c.text << '"';
    // Negative values convert modulo 2^32, so -42 is expected as 4294967254.
    EXPECT_EQ(static_cast<unsigned int>(f), static_cast<unsigned int>(c.value));
    EXPECT_TRUE(f == c.value);
    EXPECT_FALSE(f != c.value);
  }
  EXPECT_TRUE(host.Errors().empty());
}

// Integers are right-aligned and blank-padded, and zero is written as all blanks. A value too wide
// keeps its lowest digits and is reported. The sign takes one position: -123 in width 3 becomes
// "-23", and -5 in width 1 leaves a bare "-", which reads back as 0.
TEST_F(AsciiFields, IntegerWrites) {
  struct Case {
    int id;
    int value;
    const char* text;
    const char* report;  // nullptr: none
    int read_after_reset;
  } cases[] = {
      {kInt5, 42, "   42", nullptr, 42},
      {kInt5, 0, "     ", nullptr, 0},
      {kInt5, 10, "   10", nullptr, 10},
      {kInt5, 99999, "99999", nullptr, 99999},
      {kInt3, 123456, "456", "Error!: n of type CNumAsciiInt couldn't be = 123456", 456},
      {kInt5, -42, "  -42", nullptr, -42},
      {kInt3, -42, "-42", nullptr, -42},
      {kInt3, -5, " -5", nullptr, -5},
      {kInt3, -123, "-23", "Error!: n of type CNumAsciiInt couldn't be = -123", -23},
      {kInt1, 7, "7", nullptr, 7},
      {kInt1, -5, "-", "Error!: n of type CNumAsciiInt couldn't be = -5", 0},
      {kInt8, 2147483647, "47483647", "Error!: n of type CNumAsciiInt couldn't be = 2147483647",
       47483647},
      {kInt8, -1234567, "-1234567", nullptr, -1234567},
  };
  for (const Case& c : cases) {
    host.Clear();
    StubMessage msg(64);
    memset(msg.Bytes(0), '#', 64);
    CField& f = msg.Place(c.id, 10, "n");
    // The result is 1 even when digits were cut, so only the report tells a caller about the loss.
    EXPECT_EQ(f = c.value, 1);
    EXPECT_EQ(msg.Text(10, f.m_len), c.text) << c.value;
    // The two bytes behind the field must still hold the fill, which proves the write stayed
    // within its width.
    EXPECT_EQ(msg.Text(10 + f.m_len, 2), "##");
    EXPECT_EQ(static_cast<int>(f), c.value) << "the cache keeps the whole argument";
    // Drops the cached value so that the next read decodes the bytes. For 123456 in width 3 the
    // read gives 123456 before this call and 456 after it.
    msg.Clear_Flags();
    EXPECT_EQ(static_cast<int>(f), c.read_after_reset) << c.value;
    auto errors = host.Errors();
    if (c.report) {
      ASSERT_EQ(errors.size(), 1u) << c.value;
      EXPECT_EQ(errors[0].text, c.report);
    } else {
      EXPECT_TRUE(errors.empty()) << c.value;
    }
  }
}

// Text is converted up to the first character that is not part of the number, so "17xyz" gives 17,
// and "abc" gives 0 and therefore blanks. An overlong text keeps its first digits, "12345" of
// "1234567", while an overlong int keeps its last ones.
TEST_F(AsciiFields, IntegerFromText) {
  struct Case {
    const char* text;
    const char* field;
  } cases[] = {{"  17xyz", "   17"}, {"-8", "   -8"}, {"abc", "     "}, {"1234567", "12345"}};
  for (const Case& c : cases) {
    CField& f = m.Place(kInt5, 10);
    EXPECT_EQ(f = c.text, 1);
    EXPECT_EQ(m.Text(10, 5), c.field) << c.text;
  }
  // Only the field's width of the text is converted.
  CField& f = m.Place(kInt5, 10);
  f = "1234567";
  // Read without clearing the flags, so the cached value too must be the shortened number.
  EXPECT_EQ(static_cast<int>(f), 12345);
}

// The same bytes go through two decoders that disagree on odd input. With "12" and three NULs the
// decimal conversion stops at the NUL and gives 12, while the integer read gives 12000. With "42-
// " the conversion reports and counts the last three characters as zeros, giving 42000, while the
// integer read gives -42.
TEST_F(AsciiFields, IntegerDecimalConversionAndTextOutput) {
  struct Case {
    std::string field;
    const char* number;
    const char* out;
    const char* report;
    int as_int;
  } cases[] = {
      {"  -42", "-42", "-42", nullptr, -42},
      {"   42", "42", "42", nullptr, 42},
      {"     ", "0", "0", nullptr, 0},
      {std::string("12\0\0\0", 5), "12", "12", nullptr, 12000},
      {"42-  ", "42000", "42000",
       "Error!: Number string with invalid character(s). \"42-  \"\n", -42},
  };
  for (const Case& c : cases) {
    host.Clear();
    StubMessage msg(64);
    CField& f = msg.Place(kInt5, 10, "n");
    msg.Put(10, c.field);
    CALC_MNUM* n = f;
    EXPECT_EQ(calc_cmp(n, Num(c.number).data()), 0) << c.field;
    char out[16];
    EXPECT_EQ(f >> out, out);
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(static_cast<int>(f), c.as_int);
    auto errors = host.Errors();
    if (c.report) {
      ASSERT_FALSE(errors.empty());
      // Only the first report is compared; the case does not fix how many the conversion and the
      // text output make together.
      EXPECT_EQ(errors[0].text, c.report);
    } else {
      EXPECT_TRUE(errors.empty()) << c.field;
    }
  }
}

TEST_F(AsciiFields, IntegerSameKindAndReports) {
  CField& a = m.Place(kInt5, 10, "a");
  CField& b = m.Place(kInt5, 20, "b");
  CField& d = m.Place(kDbl10_4, 30, "d");
  a = 100;
  b = -30;
  // Forces the sums and comparisons below to decode the field bytes instead of using the assigned
  // values.
  m.Clear_Flags();
  EXPECT_EQ(a + b, 70);
  EXPECT_EQ(a - b, 130);
  EXPECT_TRUE(a > b);
  EXPECT_TRUE(b < a);
  EXPECT_TRUE(a != b);
  // Copying from a field of the same kind returns 0 although it succeeds, whereas assigning an int
  // returns 1. The result is no general success flag.
  EXPECT_EQ(b = a, 0);
  EXPECT_EQ(m.Text(20, 5), "  100");
  EXPECT_TRUE(a == b);
  host.Clear();
  CALC_MNUM n[CALC_MXELEMD4] = {};
  EXPECT_FALSE(a == d);
  EXPECT_EQ(a + d, 0);
  EXPECT_FALSE(a == "100");
  EXPECT_EQ(a = static_cast<short>(1), 0);
  EXPECT_FALSE(a == 100u);
  // An unsupported sum with a number yields a null pointer, so the result must not be dereferenced
  // unchecked.
  EXPECT_EQ(a + n, nullptr);
  EXPECT_FALSE(a < n);
  // The value stays 100, and the report names "Dest pointer" instead of the field's kind.
  a += 3;
  EXPECT_EQ(static_cast<int>(a), 100);
  const char* want[] = {
      "Error!: a of type CNumAsciiInt couldn't be == CField &",
      "Error!: a of type CNumAsciiInt couldn't be + CField &",
      "Error!: a of type CNumAsciiInt couldn't be == char *",
      "Error!: a of type CNumAsciiInt couldn't be = short",
      "Error!: a of type CNumAsciiInt couldn't be == unsigned int",
      "Error!: a of type CNumAsciiInt couldn't be + CALC_MNUM *",
      "Error!: a of type CNumAsciiInt couldn't be < CALC_MNUM *",
      "Error!: a of type Dest pointer couldn't be += int",
  };
  auto errors = host.Errors();
  // Reports are compared by position, so the operations above and the texts in `want` must stay in
  // the same order. The assert stops the test before the loop could index past either list.
  ASSERT_EQ(errors.size(), sizeof want / sizeof want[0]);
  for (size_t k = 0; k < errors.size(); k++) EXPECT_EQ(errors[k].text, want[k]);
  EXPECT_EQ(m.Text(10, 5), "  100");
}

// A CNumAsciiInt wider than 8 never decodes: every read reports again.
TEST_F(AsciiFields, IntegerWiderThanEightReportsEveryRead) {
  // The table is global, so the row is changed only while the field is placed and restored before
  // the first assert can leave the test. The view keeps the length 9 it took at placement.
  FIELD_EQUIVALENCE saved = glb_field_equivalence[kInt8];
  glb_field_equivalence[kInt8].field_len = 9;
  CField& f = m.Place(kInt8, 10, "n");
  glb_field_equivalence[kInt8] = saved;
  ASSERT_EQ(f.m_len, 9);
  m.Put(10, "        5");
  EXPECT_EQ(static_cast<int>(f), 0);
  EXPECT_EQ(static_cast<int>(f), 0);
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text, "Error!: n of type CNumAsciiInt couldn't be Length CField &");
  // The flag stays 0 after a failed decode, which is why the second read tries again and reports
  // again.
  EXPECT_EQ(*f.m_msg_field_init_pointer, 0);
}

// The sign goes into the first column, with blanks between it and the right-aligned digits. Width
// 10 with 4 decimals leaves 10 - 4 - 1 = 5 integer positions, so 123456789.5 becomes "56789.5000".
// Halves round away from zero: 0.00005 gives 0.0001, and 9.99995 carries to 10.0000.
TEST_F(AsciiFields, DecimalWrites) {
  struct Case {
    int id;
    const char* number;
    const char* field;
    // The integer read works on the field text and drops the decimals. It stops at a blank after
    // the sign, so "-  12.5000" gives 0 although the decimal value is -12.5.
    int as_int;
    const char* out;
  } cases[] = {
      {kDbl10_4, "12.5", "   12.5000", 12, "12.5000"},
      {kDbl10_4, "-12.5", "-  12.5000", 0, "-12.5000"},
      {kDbl10_4, "0", "    0.0000", 0, "0.0000"},
      {kDbl10_4, "0.00005", "    0.0001", 0, "0.0001"},
      {kDbl10_4, "9.99995", "   10.0000", 10, "10.0000"},
      {kDbl10_4, "123456789.5", "56789.5000", 56789, "56789.5000"},
      {kDbl6_2, "12345.678", "345.68", 345, "345.68"},
      {kDbl6_2, "-0.5", "- 0.50", 0, "-0.50"},
      // Sign and 16 integer digits do not fit 16 positions: the top digit goes;
      // the integer read saturates, as the 32-bit conversion does.
      {kDbl26_9, "-1234567890123456.12345678", "-234567890123456.123456780", -2147483647 - 1,
       "-234567890123456.123456780"},
      {kDbl26_9, "1234567890123456.12345678", "1234567890123456.123456780", 2147483647,
       "1234567890123456.123456780"},
  };
  for (const Case& c : cases) {
    StubMessage msg(64);
    memset(msg.Bytes(0), '#', 64);
    CField& f = msg.Place(c.id, 10, "n");
    EXPECT_EQ(f = Num(c.number).data(), 1);
    EXPECT_EQ(msg.Text(10, f.m_len), c.field) << c.number;
    EXPECT_EQ(msg.Text(10 + f.m_len, 2), "##");
    EXPECT_EQ(static_cast<int>(f), c.as_int) << c.number;
    char out[40];
    // Text output removes the padding and joins the sign to the digits: "- 0.50" comes out as
    // "-0.50".
    EXPECT_STREQ(f >> out, c.out);
  }
  // Decimal fields lose high digits without a report, unlike the integer kind.
  EXPECT_TRUE(host.Errors().empty());
}

// The decimal decoder accepts blanks between sign and digits and takes a field of all blanks or
// all NULs as 0. The integer read gives -12 only when the sign touches the digits.
TEST_F(AsciiFields, DecimalReads) {
  struct Case {
    std::string field;
    const char* number;
    int as_int;
  } cases[] = {
      {"-  12.5000", "-12.5", 0},
      {"  -12.5000", "-12.5", -12},
      {"   12.7500", "12.75", 12},
      {std::string(10, '\0'), "0", 0},
      {"          ", "0", 0},
      {"+    1.0000", "1", 0},
  };
  for (const Case& c : cases) {
    StubMessage msg(64);
    CField& f = msg.Place(kDbl10_4, 10);
    // Cuts the text to the field width. The "+" case is 11 characters long and loses its last
    // zero, which leaves its value at 1.
    msg.Put(10, c.field.substr(0, 10));
    EXPECT_TRUE(f == Num(c.number).data()) << c.field;
    EXPECT_EQ(static_cast<int>(f), c.as_int) << c.field;
  }
  EXPECT_TRUE(host.Errors().empty());
}

TEST_F(AsciiFields, DecimalTooManyDigitsKeepsThePreviousNumber) {
  CField& f = m.Place(kDbl26_9, 10, "monto");
  m.Put(10, std::string(22, ' ') + "7.50");
  // This read is needed: it decodes and stores 7.5, the number the refused text must later fall
  // back to.
  EXPECT_TRUE(f == Num("7.5").data());
  m.Put(10, "12345678901234567.00000000");  // 17 integer digits
  m.Clear_Flags();
  EXPECT_TRUE(f == Num("7.5").data());
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].text,
            "Error!: monto of type CNumAsciiDouble couldn't be set 12345678901234567.00000000");
}

// Zero is the only int tried here that is accepted; 5 is reported, returns 0 and leaves the bytes
// alone.
TEST_F(AsciiFields, DecimalFromIntegerAndText) {
  CField& f = m.Place(kDbl10_4, 10, "precio");
  m.Put(10, "    3.2500");
  EXPECT_EQ(f = 0, 1);
  EXPECT_EQ(m.Text(10, 10), "    0.0000");
  m.Put(10, "    3.2500");
  m.Clear_Flags();
  EXPECT_EQ(f = 5, 0);
  EXPECT_EQ(m.Text(10, 10), "    3.2500");
  EXPECT_EQ(f = " -7.125", 1);
  EXPECT_EQ(m.Text(10, 10), "-   7.1250");
  // The second point counts as a zero digit, so "1.2.3" becomes 1.203.
  EXPECT_EQ(f = "1.2.3", 1);  // the parser reports and still gives a number
  EXPECT_EQ(m.Text(10, 10), "    1.2030");
  // Refused text: reported, and the field is rewritten with the number held before.
  m.Put(10, "##########");
  EXPECT_EQ(f = "12345678901234567", 1);
  EXPECT_EQ(m.Text(10, 10), "    1.2030");
  const char* want[] = {
      "Error!: precio of type CNumAsciiDouble couldn't be = int",
      "Error!: Number string with more than one decimal point. \"1.2.3\"\n",
      "Error!: precio of type CNumAsciiDouble couldn't be = 12345678901234567",
  };
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 3u);
  for (size_t k = 0; k < 3; k++) EXPECT_EQ(errors[k].text, want[k]);
}

// Writing 1.005 with 2 decimals stores "1.01" in the bytes but 1.005 in the cache. Comparisons
// therefore change their answer once the flags are cleared and the bytes are decoded.
TEST_F(AsciiFields, DecimalCacheKeepsTheUnroundedNumber) {
  CField& f = m.Place(kDbl6_2, 10);
  f = Num("1.005").data();
  EXPECT_EQ(m.Text(10, 6), "  1.01");
  EXPECT_TRUE(f == Num("1.005").data());
  EXPECT_TRUE(f < Num("1.01").data());
  m.Clear_Flags();
  EXPECT_TRUE(f == Num("1.01").data());
  EXPECT_TRUE(f > Num("1.005").data());
  EXPECT_TRUE(f != Num("1.005").data());
}

TEST_F(AsciiFields, DecimalSameKindArithmeticSharesItsResult) {
  CField& a = m.Place(kDbl10_4, 10, "a");
  CField& b = m.Place(kDbl10_4, 20, "b");
  CField& c = m.Place(kDbl10_4, 30, "c");
  CField& d = m.Place(kDbl10_4, 40, "d");
  m.Put(10, "    1.5000    2.2500   10.0000   -0.0001");
  // The casts select the same-kind operators; through `CField&` the sum of two decimal fields is
  // only reported.
  CNumAsciiDouble& A = static_cast<CNumAsciiDouble&>(a);
  CNumAsciiDouble& B = static_cast<CNumAsciiDouble&>(b);
  CNumAsciiDouble& C = static_cast<CNumAsciiDouble&>(c);
  CNumAsciiDouble& D = static_cast<CNumAsciiDouble&>(d);
  CALC_MNUM* s1 = A + B;
  EXPECT_EQ(calc_cmp(s1, Num("3.75").data()), 0);
  CALC_MNUM* s2 = C + D;
  // The second sum overwrites the first, so s1 now reads 10.0000 - 0.0001 = 9.9999. Use or copy a
  // sum before making the next one.
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(calc_cmp(s1, Num("9.9999").data()), 0);
  CALC_MNUM* d1 = A - B;
  EXPECT_EQ(calc_cmp(d1, Num("-0.75").data()), 0);
  // Differences have storage apart from sums, so one of each can be held together.
  EXPECT_NE(d1, s1);
  // Against a number: their own storage each.
  CALC_MNUM* p = a + Num("1").data();
  CALC_MNUM* q = a - Num("1").data();
  EXPECT_EQ(calc_cmp(p, Num("2.5").data()), 0);
  EXPECT_EQ(calc_cmp(q, Num("0.5").data()), 0);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(c > b);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(d = a, 0);
  EXPECT_EQ(m.Text(40, 10), "    1.5000");
  EXPECT_TRUE(d == a);
  EXPECT_EQ(calc_cmp(static_cast<CALC_MNUM*>(d), Num("1.5").data()), 0);
  EXPECT_TRUE(host.Errors().empty());
}

TEST_F(AsciiFields, DecimalReports) {
  CField& a = m.Place(kDbl10_4, 10, "a");
  CField& b = m.Place(kDbl10_4, 20, "b");
  CField& i = m.Place(kInt5, 30, "i");
  m.Put(10, "    1.0000    2.0000   7 ");
  host.Clear();
  EXPECT_EQ(a + b, 0);  // the field forms of + and - always report
  EXPECT_EQ(a - b, 0);
  EXPECT_FALSE(a == i);
  EXPECT_EQ(a = i, 0);
  EXPECT_FALSE(a == 1);
  // Unsupported comparisons return false for both == and !=, so neither may be taken as the
  // negation of the other.
  EXPECT_FALSE(a != 1);
  EXPECT_FALSE(a == "1");
  EXPECT_EQ(a = 1u, 0);
  EXPECT_FALSE(a != static_cast<unsigned short>(1));
  const char* want[] = {
      "Error!: a of type CNumAsciiDouble couldn't be + CField &",
      "Error!: a of type CNumAsciiDouble couldn't be - CField &",
      "Error!: a of type CNumAsciiDouble couldn't be == CField &",
      "Error!: a of type CNumAsciiDouble couldn't be = CField &",
      "Error!: a of type CNumAsciiDouble couldn't be == int",
      "Error!: a of type CNumAsciiDouble couldn't be != int",
      "Error!: a of type CNumAsciiDouble couldn't be == char *",
      "Error!: a of type CNumAsciiDouble couldn't be = unsigned int",
      "Error!: a of type CNumAsciiDouble couldn't be != unsigned short",
  };
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), sizeof want / sizeof want[0]);
  for (size_t k = 0; k < errors.size(); k++) EXPECT_EQ(errors[k].text, want[k]);
  EXPECT_EQ(m.Text(10, 10), "    1.0000");
}

// A view built before its message has a buffer starts empty.
TEST_F(AsciiFields, ViewWithoutBuffer) {
  StubMessage msg(64);
  char* saved = msg.m_data;
  msg.m_data = nullptr;
  CField& f = msg.Place(kDbl10_4, 10);
  CField& dt = msg.Place(FECHA_RETIRO_AUX, 30);
  // The buffer comes back before anything is written or read. The views were built without it, yet
  // the read at the end finds the new bytes through the message.
  msg.m_data = saved;
  EXPECT_STREQ(static_cast<CNumAsciiDouble&>(f).m_str_value, "");
  EXPECT_STREQ(static_cast<CDate&>(dt).m_str_value, "");
  msg.Put(10, "    2.0000");
  EXPECT_EQ(static_cast<int>(f), 2);
}

}  // namespace
