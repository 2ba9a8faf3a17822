// Decimal arithmetic: worked cases in both precisions, then every operation
// against an exact decimal reference of the test's own over random operands.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "field/calclib.h"
#include "test_host.h"

namespace {

// The precision of a fresh process, read during static initialisation, before
// any test can have changed it.
const SINT kFreshPrecision[] = {GMNtInt,    GMNtDec,   GMNtDig,   GMMxLen,
                                GMNumIntD4, GMNumDecD4, GMNtDigD4, GMMxLenIntD4};
const char kFreshPoint = GMDecPoint;
const char kFreshSepar = GMCommaSepar;

// ---- exact reference ---------------------------------------------------------

// Unsigned decimal integer, one digit per byte, least significant first. Plain
// schoolbook arithmetic: slow next to the library, but obviously right.
struct Dec {
  static const int kMax = 80;
  uint8_t d[kMax];
  int len;  // significant digits; 0 for zero

  Dec() : len(0) { std::memset(d, 0, sizeof d); }
  bool zero() const { return len == 0; }
  int digit(int k) const { return (k >= 0 && k < len) ? d[k] : 0; }
  void trim() {
    while (len > 0 && d[len - 1] == 0) --len;
  }
};

Dec FromDigits(const std::string& digits) {
  Dec r;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) r.d[i] = static_cast<uint8_t>(digits[n - 1 - i] - '0');
  r.len = n;
  r.trim();
  return r;
}

std::string ToDigits(const Dec& a) {
  if (a.zero()) return "0";
  std::string s;
  for (int i = a.len - 1; i >= 0; --i) s.push_back(static_cast<char>('0' + a.d[i]));
  return s;
}

int Cmp(const Dec& a, const Dec& b) {
  if (a.len != b.len) return a.len < b.len ? -1 : 1;
  for (int i = a.len - 1; i >= 0; --i)
    if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
  return 0;
}

Dec Add(const Dec& a, const Dec& b) {
  Dec r;
  int n = a.len > b.len ? a.len : b.len;
  int carry = 0;
  for (int i = 0; i < n; ++i) {
    int s = a.digit(i) + b.digit(i) + carry;
    r.d[i] = static_cast<uint8_t>(s % 10);
    carry = s / 10;
  }
  r.d[n] = static_cast<uint8_t>(carry);
  r.len = n + 1;
  r.trim();
  return r;
}

// a - b for a >= b.
Dec Sub(const Dec& a, const Dec& b) {
  Dec r;
  int borrow = 0;
  for (int i = 0; i < a.len; ++i) {
    int s = a.digit(i) - b.digit(i) - borrow;
    borrow = s < 0;
    r.d[i] = static_cast<uint8_t>(borrow ? s + 10 : s);
  }
  r.len = a.len;
  r.trim();
  return r;
}

Dec Mul(const Dec& a, const Dec& b) {
  Dec r;
  if (a.zero() || b.zero()) return r;
  int acc[Dec::kMax] = {0};
  for (int i = 0; i < a.len; ++i)
    for (int j = 0; j < b.len; ++j) acc[i + j] += a.d[i] * b.d[j];
  int carry = 0;
  int n = a.len + b.len;
  for (int k = 0; k < n; ++k) {
    int s = acc[k] + carry;
    r.d[k] = static_cast<uint8_t>(s % 10);
    carry = s / 10;
  }
  r.len = n;
  r.trim();
  return r;
}

// a * 10^k.
Dec Shl(const Dec& a, int k) {
  if (a.zero()) return a;
  Dec r;
  for (int i = 0; i < a.len; ++i) r.d[i + k] = a.d[i];
  r.len = a.len + k;
  return r;
}

// floor(a / 10^k).
Dec Shr(const Dec& a, int k) {
  Dec r;
  for (int i = k; i < a.len; ++i) r.d[i - k] = a.d[i];
  r.len = a.len > k ? a.len - k : 0;
  r.trim();
  return r;
}

// a mod 10^k.
Dec Low(const Dec& a, int k) {
  Dec r;
  for (int i = 0; i < k && i < a.len; ++i) r.d[i] = a.d[i];
  r.len = a.len < k ? a.len : k;
  r.trim();
  return r;
}

Dec One() { return FromDigits("1"); }

// A signed value in units of the last decimal position a number stores.
struct Ref {
  int neg;  // 1 negative
  Dec mag;
};

int CmpSigned(const Ref& a, const Ref& b) {
  int sa = a.mag.zero() ? 0 : (a.neg ? -1 : 1);
  int sb = b.mag.zero() ? 0 : (b.neg ? -1 : 1);
  if (sa != sb) return sa < sb ? -1 : 1;
  int c = Cmp(a.mag, b.mag);
  return sa < 0 ? -c : c;
}

// a + b, signs included.
Ref AddSigned(const Ref& a, const Ref& b) {
  Ref r;
  if (a.neg == b.neg) {
    r.neg = a.neg;
    r.mag = Add(a.mag, b.mag);
  } else if (Cmp(a.mag, b.mag) >= 0) {
    r.neg = a.neg;
    r.mag = Sub(a.mag, b.mag);
  } else {
    r.neg = b.neg;
    r.mag = Sub(b.mag, a.mag);
  }
  return r;
}

// ---- numbers of the library ----------------------------------------------------

struct Num {
  CALC_MNUM w[CALC_MXELEMD4];
};

// Stored decimal positions and digit capacity under the current precision.
int Scale() { return 4 * GMNumDecD4; }
int Capacity() { return 4 * GMNtDigD4; }

// Groups straight from the reference, in the layout the library documents;
// the spare words get a pattern that no operation may touch.
Num ToNum(const Ref& r, CALC_MNUM sign_word) {
  Num x;
  for (int i = 0; i < CALC_MXELEMD4; ++i) x.w[i] = 0x5A5A;
  x.w[0] = sign_word;
  int n = GMNtDigD4;
  for (int g = 1; g <= n; ++g) {
    int low = 4 * (n - g);  // digit index of the group's units
    x.w[g] = static_cast<CALC_MNUM>(r.mag.digit(low) + 10 * r.mag.digit(low + 1) +
                                    100 * r.mag.digit(low + 2) + 1000 * r.mag.digit(low + 3));
  }
  return x;
}

Num ToNum(const Ref& r) { return ToNum(r, r.neg ? CALC_SGNNEG : CALC_SGNPOS); }

Ref FromNum(const Num& x) {
  Ref r;
  r.neg = x.w[0] == CALC_SGNNEG;
  std::string digits;
  for (int g = 1; g <= GMNtDigD4; ++g) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04d", x.w[g]);
    digits += buf;
  }
  r.mag = FromDigits(digits);
  return r;
}

// "-12.5" exactly, in units of the last stored decimal.
Ref Exact(const std::string& text) {
  Ref r;
  std::string t = text;
  r.neg = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t = t.substr(1);
  size_t point = t.find('.');
  std::string ip = t.substr(0, point);
  std::string dp = point == std::string::npos ? "" : t.substr(point + 1);
  dp.resize(static_cast<size_t>(Scale()), '0');
  r.mag = FromDigits(ip + dp);
  return r;
}

Num Make(const std::string& text) { return ToNum(Exact(text)); }

std::string Words(const Num& x) {
  std::string s = "[";
  for (int i = 0; i <= GMNtDigD4; ++i) s += (i ? " " : "") + std::to_string(x.w[i]);
  return s + "]";
}

std::string Show(const Ref& r) {
  std::string d = ToDigits(r.mag);
  size_t scale = static_cast<size_t>(Scale());
  if (d.size() <= scale) d.insert(0, scale + 1 - d.size(), '0');
  d.insert(d.size() - scale, ".");
  return (r.neg ? "-" : "") + d;
}

::testing::AssertionResult SameNum(const Num& got, const Num& want) {
  for (int i = 0; i < CALC_MXELEMD4; ++i)
    if (got.w[i] != want.w[i])
      return ::testing::AssertionFailure()
             << "words " << Words(got) << " want " << Words(want) << " (word " << i << ")";
  return ::testing::AssertionSuccess();
}

Num Parse(const char* text) {
  Num x;
  for (int i = 0; i < CALC_MXELEMD4; ++i) x.w[i] = 0x5A5A;
  char* r = calc_stom(text, x.w);
  EXPECT_EQ(r, nullptr) << text;
  return x;
}

std::string Format(const Num& x, int ds, int ndec, int plus = 0, int no_blank = 0) {
  char buf[64];
  std::memset(buf, 'Z', sizeof buf);
  calc_mtos(x.w, buf, static_cast<SINT>(ds), static_cast<SINT>(ndec), plus, no_blank);
  EXPECT_EQ(buf[ds > 32 ? 33 : ds + 1], 'Z') << "wrote past the width";
  return buf;
}

// ---- the two precisions ----------------------------------------------------------

struct Precision {
  SINT nint;
  SINT ndec;
};

void PrintTo(const Precision& p, std::ostream* os) { *os << p.nint << "." << p.ndec; }

class CalcPrecision : public ::testing::TestWithParam<Precision> {
 protected:
  void SetUp() override {
    saved_int_ = GMNtInt;
    saved_dec_ = GMNtDec;
    ASSERT_EQ(calc_set_precision(GetParam().nint, GetParam().ndec), 0);
  }
  void TearDown() override { calc_set_precision(saved_int_, saved_dec_); }
  bool Wide() const { return GetParam().nint == 18; }

  TestHost host_;

 private:
  SINT saved_int_ = 0;
  SINT saved_dec_ = 0;
};

std::string PrecisionName(const ::testing::TestParamInfo<Precision>& info) {
  return "P" + std::to_string(info.param.nint) + "_" + std::to_string(info.param.ndec);
}

INSTANTIATE_TEST_SUITE_P(Presets, CalcPrecision,
                         ::testing::Values(Precision{18, 4}, Precision{16, 8}), PrecisionName);

// ---- precision settings ------------------------------------------------------

TEST(CalcSettings, FreshProcessHas18Point4) {
  const SINT want[] = {18, 4, 22, 23, 5, 2, 7, 8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kFreshPrecision[i], want[i]) << "global " << i;
  EXPECT_EQ(kFreshPoint, '.');
  EXPECT_EQ(kFreshSepar, ',');
}

TEST(CalcSettings, SetPrecision) {
  SINT saved_int = GMNtInt, saved_dec = GMNtDec;
  struct Case {
    SINT nint, ndec;
    int result;
    SINT want[8];  // the globals afterwards
  } cases[] = {
      {16, 8, 0, {16, 8, 24, 25, 4, 3, 7, 8}},
      {18, 4, 0, {18, 4, 22, 23, 5, 2, 7, 8}},
      {30, 4, -1, {18, 4, 22, 23, 5, 2, 7, 8}},  // more than 32 digits
      {28, 4, -1, {18, 4, 22, 23, 5, 2, 7, 8}},  // 9 groups do not fit 9 words
      {0, 4, -1, {18, 4, 22, 23, 5, 2, 7, 8}},
      {4, -1, -1, {18, 4, 22, 23, 5, 2, 7, 8}},
      {20, 11, 0, {20, 11, 31, 32, 5, 3, 8, 9}},  // the widest that fits
      {18, 4, 0, {18, 4, 22, 23, 5, 2, 7, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calc_set_precision(c.nint, c.ndec), c.result) << c.nint << "." << c.ndec;
    const SINT got[] = {GMNtInt,    GMNtDec,    GMNtDig,   GMMxLen,
                        GMNumIntD4, GMNumDecD4, GMNtDigD4, GMMxLenIntD4};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], c.want[i]) << c.nint << "." << c.ndec << " global " << i;
  }
  calc_set_precision(saved_int, saved_dec);
}

TEST_P(CalcPrecision, DecimalPointCharacter) {
  EXPECT_EQ(calc_set_decimal_point(';'), -1);
  EXPECT_EQ(GMDecPoint, '.');
  ASSERT_EQ(calc_set_decimal_point(','), 0);
  EXPECT_EQ(GMCommaSepar, '.');
  Num x = Parse("12,5");
  EXPECT_TRUE(SameNum(x, Make("12.5")));
  EXPECT_EQ(Format(x, 10, 4), "   12,5000");
  ASSERT_EQ(calc_set_decimal_point('.'), 0);
  EXPECT_EQ(GMCommaSepar, ',');
  EXPECT_TRUE(host_.Errors().empty());
}

// ---- text ----------------------------------------------------------------------

TEST_P(CalcPrecision, ParsesTexts) {
  struct Case {
    const char* text;
    const char* value;  // exact value kept, both precisions
    const char* value_16_8;  // where 16.8 keeps more
    const char* report;      // a piece of the report, or null
  } cases[] = {
      {"   -12.5", "-12.5", nullptr, nullptr},
      {"+  7", "7", nullptr, nullptr},
      {"- 0.25", "-0.25", nullptr, nullptr},
      {".5", "0.5", nullptr, nullptr},
      {"12.", "12", nullptr, nullptr},
      {"0001234", "1234", nullptr, nullptr},
      {"123456789012345678", "123456789012345678", nullptr, nullptr},
      {"12.123456789", "12.1234", "12.12345678", nullptr},  // dropped, not rounded
      {"0.99999", "0.9999", "0.99999", nullptr},
      {"", "0", nullptr, nullptr},
      {"    ", "0", nullptr, nullptr},
      {"  1 2", "102", nullptr, "invalid character(s). \"  1 2\""},
      {"1.2.3", "1.203", nullptr, "more than one decimal point. \"1.2.3\""},
      {"1x", "10", nullptr, "invalid character(s)"},
      {"12.5 ", "12.5", nullptr, "invalid character(s)"},  // a trailing blank is a 0 decimal
  };
  ASSERT_EQ(Cur_Vorn, &host_);  // the reports below reach this host
  for (const Case& c : cases) {
    if (!Wide() && strlen(c.text) > 17) continue;  // 18 integer digits: the wide preset only
    host_.Clear();
    Num x = Parse(c.text);
    Num want = Make(!Wide() && c.value_16_8 ? c.value_16_8 : c.value);
    if (c.text[0] != '\0' && strchr(c.text, '-') != nullptr) want.w[0] = CALC_SGNNEG;
    EXPECT_TRUE(SameNum(x, want)) << "\"" << c.text << "\"";
    if (c.report)
      EXPECT_TRUE(host_.Reported(c.report)) << "\"" << c.text << "\"";
    else
      EXPECT_TRUE(host_.Errors().empty()) << "\"" << c.text << "\"";
  }
}

TEST_P(CalcPrecision, NoTextIsZero) {
  Num x = Make("5");
  EXPECT_EQ(calc_stom(nullptr, x.w), nullptr);
  EXPECT_TRUE(SameNum(x, Make("0")));
}

TEST_P(CalcPrecision, RefusesTooManyIntegerDigits) {
  std::string most(static_cast<size_t>(GMNtInt), '9');
  Num x = Parse(most.c_str());
  EXPECT_TRUE(SameNum(x, Make(most)));
  for (const std::string& text : {most + "1", "-" + most + "1.5", "0" + most}) {
    Num y = Make("3.25");
    EXPECT_EQ(calc_stom(text.c_str(), y.w), CALC_STOM_TOO_LONG) << text;
    EXPECT_TRUE(SameNum(y, Make("3.25"))) << "changed by " << text;
  }
}

TEST_P(CalcPrecision, ScansTexts) {
  struct Case {
    const char* text;
    int skipped;
    SINT n_int, n_dec, sign;
  } cases[] = {
      {"  - 12.50", 4, 2, 2, -1}, {"+3", 1, 1, 0, 0},   {"1.2.3", 0, 1, 3, 0},
      {"", 0, 0, 0, 0},           {"   ", 3, 0, 0, 0}, {" .25", 1, 0, 2, 0},
  };
  for (const Case& c : cases) {
    const char* p = c.text;
    SINT ni = -7, nd = -7, sg = -7;
    EXPECT_EQ(calc_chkstr(&p, &ni, &nd, &sg), nullptr);
    EXPECT_EQ(p - c.text, c.skipped) << c.text;
    EXPECT_EQ(ni, c.n_int) << c.text;
    EXPECT_EQ(nd, c.n_dec) << c.text;
    EXPECT_EQ(sg, c.sign) << c.text;
  }
}

TEST_P(CalcPrecision, FormatsNumbers) {
  struct Case {
    const char* value;
    int ds, ndec, plus, no_blank;
    const char* want;
  } cases[] = {
      {"12.5", 10, 4, 0, 0, "   12.5000"},
      {"12.5", 10, 4, 0, 1, "12.5000"},
      {"-12.5", 10, 4, 0, 0, "-  12.5000"},
      {"-12.5", 10, 4, 0, 1, "-12.5000"},
      {"0", 10, 4, 0, 0, "    0.0000"},
      {"0", 10, 4, 0, 1, "0.0000"},
      {"0", 10, 4, 1, 0, "    0.0000"},  // zero takes no "+"
      {"123456789.5", 10, 4, 0, 0, "56789.5000"},  // digits past the width dropped
      {"-123456789.5", 10, 4, 0, 0, "-6789.5000"},
      {"12.5", 10, 4, 1, 0, "+  12.5000"},
      {"12.5", 10, 4, 1, 1, "+12.5000"},
      {"42", 7, 0, 0, 0, "     42"},
      {"0", 7, 0, 0, 0, "      0"},
      {"-42", 3, 0, 0, 0, "-42"},
      {"0.0005", 10, 4, 0, 0, "    0.0005"},
      {"1000.0001", 12, 2, 0, 0, "     1000.00"},
      {"1.005", 8, 2, 0, 0, "    1.01"},
      {"-1.005", 8, 2, 0, 0, "-   1.01"},
      {"1.0049", 8, 2, 0, 0, "    1.00"},
      {"0.5", 5, 0, 0, 0, "    1"},
      {"-0.4", 5, 0, 0, 0, "-   0"},  // the sign word stays
      {"2.75", 6, 6, 0, 0, ".75000"},  // no room for the point: the decimals that fit
            {"1.25", 0, 0, 0, 0, ""},
      {"12.5", 12, 14, 0, 0, "       12.50"},  // width below the decimals: width - 10 decimals
      {"12.5", 5, 8, 0, 0, "   13"},          // ... and none when that is below 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(Make(c.value), c.ds, c.ndec, c.plus, c.no_blank), c.want)
        << c.value << " width " << c.ds << " decimals " << c.ndec;
  }
  // The width is capped at 32.
  EXPECT_EQ(Format(Make("99.5"), 40, 4), std::string(25, ' ') + "99.5000");
  // The text uses the decimals the precision stores; more are zeros.
  EXPECT_EQ(Format(Make("0.1234"), 20, 14), "    0.12340000000000");
}

TEST_P(CalcPrecision, FormatRoundsHalfAwayFromZero) {
  // 0.00005 and 9.99995 need 5 stored decimals; 18.4 keeps 4.
  if (Wide()) {
    EXPECT_EQ(Format(Make("0.0005"), 10, 3), "     0.001");
    EXPECT_EQ(Format(Make("9.9995"), 10, 3), "    10.000");
    return;
  }
  EXPECT_EQ(Format(Make("0.00005"), 10, 4), "    0.0001");
  EXPECT_EQ(Format(Make("9.99995"), 10, 4), "   10.0000");
  EXPECT_EQ(Format(Make("-9.99995"), 10, 4), "-  10.0000");
  EXPECT_EQ(Format(Make("9.99994999"), 10, 4), "    9.9999");
  EXPECT_EQ(Format(Make("0.000000004"), 12, 8), "  0.00000000");
  EXPECT_EQ(Format(Make("0.000000005"), 12, 8), "  0.00000001");
}

TEST_P(CalcPrecision, RoundingCarryOutOfTheTopIsOverflow) {
  // Every integer group full and the first dropped decimal 5: the carry has
  // nowhere to go. It used to vanish and leave "0.0000".
  std::string nines(static_cast<size_t>(4 * GMNumIntD4), '9');
  Num x = Make(nines + ".99995");
  if (Wide()) x = Make(nines + ".9995");
  int nd = Wide() ? 3 : 4;
  std::string text = Format(x, 12, nd);
  EXPECT_EQ(text[0], '?') << text;
  calc_redondear(x.w, static_cast<short>(nd), 1);
  EXPECT_EQ(x.w[0], CALC_SGNOVF);
  EXPECT_EQ(calc_not_zero(x.w), 0);
}

TEST_P(CalcPrecision, FormatMarksBadGroups) {
  Num x = Make("12.5");
  x.w[GMNumIntD4] = 12345;
  EXPECT_EQ(Format(x, 10, 4), " ####.5000");
  x = Make("12.5");
  x.w[GMNumIntD4 + 1] = -3;
  EXPECT_EQ(Format(x, 10, 4), "   12.####");
}

// ---- rounding and small operations ---------------------------------------------

TEST_P(CalcPrecision, RoundsInPlace) {
  struct Case {
    const char* value;
    int ndec, zero_after;
    const char* want;
  } cases[] = {
      {"1.005", 2, 1, "1.01"},      {"-1.005", 2, 1, "-1.01"},  {"1.0049", 2, 1, "1"},
      {"1.0049", 2, 0, "1.0049"},   {"1.0051", 2, 0, "1.01"},  // dropped digits of the group go
      {"0.9999", 0, 1, "1"},        {"99.95", 1, 1, "100"},    {"0.25", 4, 1, "0.25"},
      {"12.3456", 9, 1, "12.3456"},  // past every stored decimal
      {"1.5", -2, 1, "2"},           // below 0 decimals is 0
  };
  for (const Case& c : cases) {
    Num x = Make(c.value);
    calc_redondear(x.w, static_cast<short>(c.ndec), c.zero_after);
    EXPECT_TRUE(SameNum(x, Make(c.want))) << c.value << " at " << c.ndec;
  }
  if (!Wide()) {
    Num x = Make("1.23456789");
    calc_redondear(x.w, 2, 0);  // later groups keep their digits
    EXPECT_TRUE(SameNum(x, Make("1.23456789")));
    x = Make("1.23556789");
    calc_redondear(x.w, 2, 0);
    EXPECT_TRUE(SameNum(x, Make("1.24006789")));
  }
}

TEST_P(CalcPrecision, TruncatesAndTestsDecimals) {
  Num x = Parse("1.23456789");
  EXPECT_EQ(calc_truncate(x.w, 2), 0);
  EXPECT_TRUE(SameNum(x, Make("1.23")));
  Num n = Make("-7.9999");
  calc_truncate(n.w, 0);
  EXPECT_TRUE(SameNum(n, Make("-7")));
  Num y = Make("1.0005");
  EXPECT_EQ(calc_with_decimals(y.w, 3), 0);
  EXPECT_EQ(calc_with_decimals(y.w, 4), 1);
  EXPECT_EQ(calc_with_decimals(y.w, 40), 1);
  EXPECT_EQ(calc_with_decimals(y.w, 0), 0);
  Num z = Make("5");
  EXPECT_EQ(calc_with_decimals(z.w, 40), 0);
  EXPECT_EQ(calc_not_zero(z.w), 1);
  calc_zer(z.w);
  EXPECT_TRUE(SameNum(z, Make("0")));
  EXPECT_EQ(calc_not_zero(z.w), 0);
}

TEST_P(CalcPrecision, CopiesAndComplements) {
  Num a = Make("-12.5");
  Num b = Make("3");
  calc_mtom(a.w, b.w);
  EXPECT_TRUE(SameNum(b, a));
  calc_com(a.w);
  EXPECT_EQ(a.w[0], CALC_SGNOVF);
  for (int g = 1; g <= GMNtDigD4; ++g) EXPECT_EQ(a.w[g] + b.w[g], 9999) << g;
  Num p = Make("1");
  calc_com(p.w);
  EXPECT_EQ(p.w[0], 0);
}

// ---- arithmetic ---------------------------------------------------------------------

TEST_P(CalcPrecision, AddsAndSubtracts) {
  struct Case {
    const char* n;  // Vn
    char op;
    const char* m;  // Vm
    int result;
    const char* want;
  } cases[] = {
      {"-5", '+', "5", 0, "0"},       {"5", '+', "-5", 0, "0"},
      {"12.5", '+', "0.75", 0, "13.25"}, {"-12.5", '+', "0.75", 0, "-11.75"},
      {"0.75", '+', "-12.5", 0, "-11.75"}, {"9999.9999", '+', "0.0001", 0, "10000"},
      {"3", '-', "5", 0, "-2"},       {"-3", '-', "-3", 0, "0"},
      {"-3", '-', "5", 0, "-8"},      {"0", '-', "0.0001", 0, "-0.0001"},
  };
  for (const Case& c : cases) {
    Num n = Make(c.n);
    Num m = Make(c.m);
    Num m_before = m;
    EXPECT_EQ(calc_do(m.w, c.op, n.w), c.result) << c.n << c.op << c.m;
    EXPECT_TRUE(SameNum(n, Make(c.want))) << c.n << c.op << c.m;
    EXPECT_TRUE(SameNum(m, m_before)) << "operand changed by " << c.n << c.op << c.m;
  }
  // The same number on both sides.
  Num x = Make("-42.5");
  EXPECT_EQ(calc_sub(x.w, x.w), 0);
  EXPECT_TRUE(SameNum(x, Make("0")));
  x = Make("-42.5");
  EXPECT_EQ(calc_add(x.w, x.w), 0);
  EXPECT_TRUE(SameNum(x, Make("-85")));
}

TEST_P(CalcPrecision, AdditionOverflowIsMarked) {
  // One more integer digit than the groups hold: 17 under 16.8, 21 under 18.4.
  std::string top = "1" + std::string(static_cast<size_t>(4 * GMNumIntD4 - 1), '0');
  Num n = Make(top);
  Num m = Make(top);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(calc_add(m.w, n.w), 0);  // 9 x 10^(digits-1)
  EXPECT_EQ(calc_add(m.w, n.w), 1);
  EXPECT_EQ(n.w[0], CALC_SGNOVF);
  EXPECT_EQ(Format(n, 10, 4)[0], '?');
  Num a = Make("-" + std::string(static_cast<size_t>(4 * GMNumIntD4), '9'));
  Num b = Make("-1");
  EXPECT_EQ(calc_sub(Make("1").w, a.w), 1);
  EXPECT_EQ(a.w[0], CALC_SGNOVF);
  EXPECT_EQ(calc_sub(Make("1").w, b.w), 0);
  EXPECT_TRUE(SameNum(b, Make("-2")));
}

TEST_P(CalcPrecision, Compares) {
  struct Case {
    const char* m;
    const char* n;
    int sign;
  } cases[] = {
      {"-0", "0", 0},  {"0", "-0", 0},     {"-2", "1", -1},     {"1", "-2", 1},
      {"3", "5", -1},  {"5", "3", 1},      {"-3", "-5", 1},     {"-5", "-3", -1},
      {"2.5", "2.5", 0}, {"0.0001", "0", 1}, {"-0.0001", "0", -1}, {"1000", "999.9999", 1},
  };
  for (const Case& c : cases) {
    Num m = Make(c.m);
    Num n = Make(c.n);
    if (c.m[0] == '-') m.w[0] = CALC_SGNNEG;  // "-0" is a negative zero
    if (c.n[0] == '-') n.w[0] = CALC_SGNNEG;
    int r = calc_cmp(m.w, n.w);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.m << " vs " << c.n;
  }
  EXPECT_EQ(calc_cmp(Make("-2").w, Make("1").w), -1);
}

TEST_P(CalcPrecision, Multiplies) {
  struct Case {
    const char* m;
    const char* n;
    const char* want;
  } cases[] = {
      {"2.5", "-4", "-10"},         {"-2.5", "-4", "10"},     {"0.5", "0.5", "0.25"},
      {"0", "-4", "0"},             {"-0.00000001", "0.00000001", "0"},  // cut to a positive zero
      {"1234.5678", "1", "1234.5678"},
  };
  for (const Case& c : cases) {
    Num m = Make(c.m);
    Num n = Make(c.n);
    EXPECT_EQ(calc_do(m.w, '*', n.w), 0) << c.m << "*" << c.n;
    EXPECT_TRUE(SameNum(n, Make(c.want))) << c.m << "*" << c.n;
  }
  if (!Wide()) {
    Num m = Make("0.00000001");
    Num n = Make("123456.123456789999");
    ASSERT_EQ(calc_mul(m.w, n.w), 0);
    EXPECT_TRUE(SameNum(n, Make("0.001234561234")));  // cut after 12 decimals
  }
}

TEST_P(CalcPrecision, MultiplicationOverflowIsMarked) {
  // The product 10000^(integer groups + 1) sits two groups above the integer
  // part; it was reported as success with the groups wrapped to 0.
  std::string half = "1" + std::string(static_cast<size_t>(2 * GMNumIntD4 + 2), '0');
  Num m = Make(half);
  Num n = Make(half);
  EXPECT_EQ(calc_mul(m.w, n.w), 1);
  EXPECT_EQ(n.w[0], CALC_SGNOVF);
  EXPECT_EQ(Format(n, 10, 4)[0], '?');
  // The group right above the integer part.
  std::string big = "1" + std::string(static_cast<size_t>(4 * GMNumIntD4 - 1), '0');
  Num a = Make(big);
  Num ten = Make("-10");
  EXPECT_EQ(calc_mul(ten.w, a.w), 1);
  EXPECT_EQ(a.w[0], CALC_SGNOVF);
  // Just below the limit still fits.
  std::string nines(static_cast<size_t>(4 * GMNumIntD4), '9');
  Num b = Make(nines);
  EXPECT_EQ(calc_mul(Make("1").w, b.w), 0);
  EXPECT_TRUE(SameNum(b, Make(nines)));
}

TEST_P(CalcPrecision, MultipliesByAnInteger) {
  Num x = Make("2.5");
  EXPECT_EQ(calc_muli(3, x.w), 0);
  EXPECT_TRUE(SameNum(x, Make("7.5")));
  EXPECT_EQ(calc_muli(-2, x.w), 0);
  EXPECT_TRUE(SameNum(x, Make("-15")));
  EXPECT_EQ(calc_muli(-1, x.w), 0);
  EXPECT_TRUE(SameNum(x, Make("15")));
  EXPECT_EQ(calc_muli(0, x.w), 0);
  EXPECT_TRUE(SameNum(x, Make("0")));
  Num y = Make("1" + std::string(static_cast<size_t>(4 * GMNumIntD4 - 3), '0'));
  EXPECT_EQ(calc_muli(1000, y.w), 1);
  EXPECT_EQ(y.w[0], CALC_SGNOVF);
  Num z = Make("0.0001");
  EXPECT_EQ(calc_muli(-2147483647 - 1, z.w), 0);
  EXPECT_TRUE(SameNum(z, Make("-214748.3648")));
}

TEST_P(CalcPrecision, Divides) {
  struct Case {
    const char* n;  // dividend
    const char* m;  // divisor
    int result;
    const char* want;
  } cases[] = {
      {"10", "4", 0, "2.5"},
      {"-10", "4", 0, "-2.5"},
      {"-10", "-0.5", 0, "20"},
      {"1", "0", 1, "0"},   // divisor zero
      {"0", "3", 1, "0"},   // dividend zero
      {"-0", "3", 1, "0"},
      {"7", "7", 0, "1"},
      {"0.0001", "10000000000000", 0, "0"},  // cut to a positive zero
  };
  for (const Case& c : cases) {
    Num n = Make(c.n);
    Num m = Make(c.m);
    EXPECT_EQ(calc_do(m.w, '/', n.w), c.result) << c.n << "/" << c.m;
    EXPECT_TRUE(SameNum(n, Make(c.want))) << c.n << "/" << c.m;
  }
  Num third = Make("1");
  ASSERT_EQ(calc_div(Make("3").w, third.w), 0);
  EXPECT_TRUE(SameNum(third, Make(Wide() ? "0.33333333" : "0.333333333333")));
  Num twothirds = Make("-2");
  ASSERT_EQ(calc_div(Make("3").w, twothirds.w), 0);
  EXPECT_TRUE(SameNum(twothirds, Make(Wide() ? "-0.66666666" : "-0.666666666666")));
  // A quotient past the integer groups fails and leaves zero.
  std::string big(static_cast<size_t>(4 * GMNumIntD4 - 1), '9');
  Num q = Make(big);
  EXPECT_EQ(calc_div(Make("0.01").w, q.w), 1);
  EXPECT_TRUE(SameNum(q, Make("0")));
  Num x = Make("-12.5");
  EXPECT_EQ(calc_div(x.w, x.w), 0);
  EXPECT_TRUE(SameNum(x, Make("1")));
}

TEST_P(CalcPrecision, UnknownOperation) {
  Num n = Make("1");
  EXPECT_EQ(calc_do(Make("2").w, '%', n.w), -1);
  EXPECT_TRUE(SameNum(n, Make("1")));
}

// ---- randomized against the reference ----------------------------------------------

uint64_t NewSeed() {
  const char* env = std::getenv("VELTA_CALC_SEED");
  if (env != nullptr && *env != '\0') return std::strtoull(env, nullptr, 0);
  std::random_device rd;
  uint64_t seed = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  return seed;
}

const int kCases = 100000;

class Random {
 public:
  explicit Random(uint64_t seed) : gen_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  bool Chance(int percent) { return Int(0, 99) < percent; }
  // Style 0: all nines; 1: a lone 1; 2 and 3: sparse digits, so that whole
  // groups of zeros turn up inside products and quotients; else random.
  char Pick(int style) {
    if (style == 0) return '9';
    if (style == 2 || style == 3) return Chance(90) ? '0' : static_cast<char>('0' + Int(1, 9));
    return static_cast<char>('0' + Int(0, 9));
  }
  std::string Digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('0' + Int(0, 9)));
    return s;
  }
  // A stored magnitude: a random spread of integer and decimal lengths, with
  // runs of nines and zeros that exercise carries, and zero now and then.
  Ref Number(int max_int_digits) {
    Ref r;
    r.neg = Chance(50);
    if (Chance(3)) return r;
    int ni = Int(0, max_int_digits);
    int nd = Int(0, Scale());
    std::string ip, dp;
    int style = Int(0, 9);
    for (int i = 0; i < ni; ++i) ip.push_back(Pick(style));
    for (int i = 0; i < nd; ++i) dp.push_back(style == 1 ? (i == nd - 1 ? '1' : '0') : Pick(style));
    dp.resize(static_cast<size_t>(Scale()), '0');
    r.mag = FromDigits(ip + dp);
    return r;
  }

 private:
  std::mt19937_64 gen_;
};

// Failures name the seed that replays them (VELTA_CALC_SEED=...).
class RandomRun {
 public:
  RandomRun() : seed_(NewSeed()), rnd_(seed_) {}
  Random& rnd() { return rnd_; }
  // False once enough failures have been shown.
  bool Check(bool ok, const std::string& detail) {
    if (ok) return true;
    ADD_FAILURE() << detail << "\n  seed " << seed_ << " (VELTA_CALC_SEED=" << seed_
                  << " replays it), precision " << GMNtInt << "." << GMNtDec;
    return ++failures_ < 5;
  }

 private:
  uint64_t seed_;
  Random rnd_;
  int failures_ = 0;
};

bool Fits(const Dec& mag) { return mag.len <= Capacity(); }

// What the library must give for an exact result: past the capacity the low
// groups with the overflow sign and result 1; else the value, zero positive.
Num Expected(Ref r, int* want_res) {
  if (!Fits(r.mag)) {
    *want_res = 1;
    r.mag = Low(r.mag, Capacity());
    return ToNum(r, CALC_SGNOVF);
  }
  *want_res = 0;
  return ToNum(r, r.mag.zero() ? CALC_SGNPOS : (r.neg ? CALC_SGNNEG : CALC_SGNPOS));
}

TEST_P(CalcPrecision, RandomParse) {
  RandomRun run;
  Random& r = run.rnd();
  for (int i = 0; i < kCases; ++i) {
    std::string text(static_cast<size_t>(r.Int(0, 3)), ' ');
    int sign = r.Int(0, 2);
    if (sign) text += sign == 1 ? "-" : "+";
    if (sign) text += std::string(static_cast<size_t>(r.Int(0, 2)), ' ');
    int ni = r.Int(0, GMNtInt + 1);
    std::string ip = r.Digits(ni);
    std::string dp;
    text += ip;
    if (r.Chance(80)) {
      dp = r.Digits(r.Int(0, GMNtDec + 3));
      text += "." + dp;
    }
    Num x;
    for (int k = 0; k < CALC_MXELEMD4; ++k) x.w[k] = 0x5A5A;
    Num before = x;
    char* res = calc_stom(text.c_str(), x.w);
    if (ni > GMNtInt) {
      if (!run.Check(res == CALC_STOM_TOO_LONG && SameNum(x, before), "too long: \"" + text + "\""))
        break;
      continue;
    }
    if (dp.size() > static_cast<size_t>(GMNtDec)) dp.resize(static_cast<size_t>(GMNtDec));
    Ref want;
    want.neg = sign == 1;
    dp.resize(static_cast<size_t>(Scale()), '0');
    want.mag = FromDigits(ip + dp);
    ::testing::AssertionResult same = SameNum(x, ToNum(want));
    if (!run.Check(res == nullptr && same, "\"" + text + "\": " + same.message())) break;
  }
}

// Texts with blanks, stray characters and extra points among the digits:
// every character but the first point is a digit place, worth 0 unless it is
// a digit; the number and the reports follow from that.
TEST_P(CalcPrecision, RandomParseOfOddTexts) {
  RandomRun run;
  Random& r = run.rnd();
  const char kOdd[] = {' ', 'x', '-', '+', ',', '.', '#'};
  for (int i = 0; i < kCases / 10; ++i) {
    std::string body;
    const int len = r.Int(0, GMNtInt + 6);
    for (int k = 0; k < len; ++k)
      body.push_back(r.Chance(85) ? static_cast<char>('0' + r.Int(0, 9)) : kOdd[r.Int(0, 6)]);
    std::string text = std::string(static_cast<size_t>(r.Int(0, 2)), ' ');
    int sign = r.Int(0, 2);
    if (sign) text += sign == 1 ? "- " : "+";
    // What the rules make of it, from the first character after the sign's blanks.
    std::string prefix = text;
    text += body;
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    int want_sign = 0;
    if (start < text.size() && (text[start] == '-' || text[start] == '+')) {
      want_sign = text[start] == '-';
      ++start;
      while (start < text.size() && text[start] == ' ') ++start;
    }
    std::string ip, dp;
    bool in_dec = false, extra_point = false, invalid = false;
    for (size_t k = start; k < text.size(); ++k) {
      char c = text[k];
      if (c == '.' && !in_dec) {
        in_dec = true;
        continue;
      }
      if (c == '.') extra_point = true;
      else if (c < '0' || c > '9') invalid = true;
      char digit = (c >= '0' && c <= '9') ? c : '0';
      (in_dec ? dp : ip).push_back(digit);
    }
    host_.Clear();
    Num x;
    for (int k = 0; k < CALC_MXELEMD4; ++k) x.w[k] = 0x5A5A;
    const Num before = x;
    char* res = calc_stom(text.c_str(), x.w);
    bool ok;
    std::string detail;
    if (ip.size() > static_cast<size_t>(GMNtInt)) {
      ok = res == CALC_STOM_TOO_LONG && SameNum(x, before);
    } else {
      if (dp.size() > static_cast<size_t>(GMNtDec)) dp.resize(static_cast<size_t>(GMNtDec));
      dp.resize(static_cast<size_t>(Scale()), '0');
      Ref want;
      want.neg = want_sign;
      want.mag = FromDigits(ip + dp);
      ::testing::AssertionResult same = SameNum(x, ToNum(want, want_sign ? CALC_SGNNEG : CALC_SGNPOS));
      ok = res == nullptr && same;
      detail = same.message();
    }
    ok = ok && host_.Reported("more than one decimal point") == extra_point &&
         host_.Reported("invalid character(s)") == invalid &&
         host_.Errors().size() == static_cast<size_t>(extra_point + invalid);
    if (!run.Check(ok, "\"" + text + "\": " + detail + " reports " +
                           std::to_string(host_.Errors().size())))
      break;
  }
}

// The text as the formatting rules lay it out, from the exact value.
std::string RefFormat(const Ref& v, int ds, int ndec, bool plus, bool no_blank) {
  int width = ds > 32 ? 32 : ds;
  int nd = ndec;
  if (width < nd) nd = width - 10;
  if (nd < 0) nd = 0;
  if (nd > 0 && nd >= width) nd = width - 1;
  int scale = Scale();
  // Shown value in units of 10^-nd, rounded on the first dropped digit.
  Dec shown;
  bool overflow = false;
  if (nd >= scale) {
    shown = Shl(v.mag, nd - scale);
  } else {
    int k = scale - nd;
    shown = Shr(v.mag, k);
    if (v.mag.digit(k - 1) >= 5) shown = Add(shown, One());
    if (shown.len > Capacity() - k) {  // the carry left the top group
      overflow = true;
      shown = Low(shown, Capacity() - k);
    }
  }
  std::string all = ToDigits(shown);
  if (static_cast<int>(all.size()) < nd + 1) all.insert(0, static_cast<size_t>(nd + 1) - all.size(), '0');
  std::string ip = all.substr(0, all.size() - static_cast<size_t>(nd));
  std::string dp = all.substr(all.size() - static_cast<size_t>(nd));

  int int_pos = nd > 0 ? width - nd - 1 : width;
  char sign = 0;
  if (int_pos >= 1) {
    if (overflow) sign = '?';
    else if (v.neg) sign = '-';
    else if (plus && !v.mag.zero()) sign = '+';
  }
  int room = sign ? int_pos - 1 : int_pos;
  // The lowest digits that find a place, leading zeros blank, the units digit
  // always written.
  std::string digits = ip.size() > static_cast<size_t>(room) ? ip.substr(ip.size() - static_cast<size_t>(room)) : ip;
  size_t nz = digits.find_first_not_of('0');
  if (room > 0) digits = nz == std::string::npos ? "0" : digits.substr(nz);
  std::string out;
  if (sign) out += sign;
  if (!no_blank) out += std::string(static_cast<size_t>(room) - digits.size(), ' ');
  out += digits;
  if (nd > 0) out += "." + dp;
  return out;
}

TEST_P(CalcPrecision, RandomFormat) {
  RandomRun run;
  Random& r = run.rnd();
  for (int i = 0; i < kCases; ++i) {
    Ref v = r.Number(4 * GMNumIntD4);
    int ds = r.Int(0, 34);
    int ndec = r.Chance(90) ? r.Int(0, 5) * (r.Chance(50) ? 1 : 2) : r.Int(0, 16);
    bool plus = r.Chance(30), no_blank = r.Chance(30);
    Num x = ToNum(v);
    Num before = x;
    std::string got = Format(x, ds, ndec, plus, no_blank);
    std::string want = RefFormat(v, ds, ndec, plus, no_blank);
    if (!run.Check(got == want && SameNum(x, before),
                   Show(v) + " width " + std::to_string(ds) + " decimals " + std::to_string(ndec) +
                       (plus ? " +" : "") + (no_blank ? " trim" : "") + ": \"" + got + "\" want \"" +
                       want + "\""))
      break;
  }
}

// What the sum (or difference) must leave: the exact value, or the wrapped
// low groups with sign word 9.
void ExpectSum(RandomRun& run, bool* go_on, const Ref& a, const Ref& b, bool subtract) {
  Num m = ToNum(b);
  Num n = ToNum(a);
  Num m_before = m;
  int res = subtract ? calc_sub(m.w, n.w) : calc_add(m.w, n.w);
  Ref bb = b;
  if (subtract) bb.neg = !bb.neg;
  Ref sum = AddSigned(a, bb);
  int want_res = 0;
  Num want = Expected(sum, &want_res);
  ::testing::AssertionResult same = SameNum(n, want);
  *go_on = run.Check(res == want_res && same && SameNum(m, m_before),
                     Show(a) + (subtract ? " - " : " + ") + Show(b) + ": result " +
                         std::to_string(res) + " " + same.message());
}

TEST_P(CalcPrecision, RandomAdd) {
  RandomRun run;
  Random& r = run.rnd();
  bool go_on = true;
  for (int i = 0; i < kCases && go_on; ++i)
    ExpectSum(run, &go_on, r.Number(4 * GMNumIntD4), r.Number(4 * GMNumIntD4), false);
}

TEST_P(CalcPrecision, RandomSubtract) {
  RandomRun run;
  Random& r = run.rnd();
  bool go_on = true;
  for (int i = 0; i < kCases && go_on; ++i) {
    Ref a = r.Number(4 * GMNumIntD4);
    Ref b = r.Chance(5) ? a : r.Number(4 * GMNumIntD4);
    ExpectSum(run, &go_on, a, b, true);
  }
}

// What the product b * a must leave in a: the exact value truncated at the
// last group, or its low groups with sign word 9.
bool CheckProduct(RandomRun& run, const Ref& a, const Ref& b) {
  Num m = ToNum(b);
  Num n = ToNum(a);
  int res = calc_mul(m.w, n.w);
  Ref p;
  p.neg = a.neg != b.neg;
  p.mag = Shr(Mul(a.mag, b.mag), Scale());
  int want_res = 0;
  Num want = Expected(p, &want_res);
  ::testing::AssertionResult same = SameNum(n, want);
  return run.Check(res == want_res && same, Show(b) + " * " + Show(a) + ": result " +
                                                std::to_string(res) + " " + same.message());
}

// What a / b must leave in a: the truncated quotient, or zero and result 1
// for a zero operand or a quotient past the groups.
bool CheckQuotient(RandomRun& run, const Ref& a, const Ref& b) {
  const Dec limit = Shl(One(), Capacity());
  Num m = ToNum(b);
  Num n = ToNum(a);
  int res = calc_div(m.w, n.w);
  std::string what = Show(a) + " / " + Show(b) + ": result " + std::to_string(res) + " " + Words(n);
  Dec scaled = Shl(a.mag, Scale());
  bool ok;
  if (a.mag.zero() || b.mag.zero() || Cmp(scaled, Mul(limit, b.mag)) >= 0) {
    ok = res == 1 && SameNum(n, ToNum(Ref{0, Dec()}));
  } else {
    // q is floor(a / b) exactly when q * b <= a < (q + 1) * b.
    Ref q = FromNum(n);
    Dec low = Mul(q.mag, b.mag);
    Dec high = Add(low, b.mag);
    CALC_MNUM want_sign = q.mag.zero() ? CALC_SGNPOS : (a.neg != b.neg ? CALC_SGNNEG : CALC_SGNPOS);
    ok = res == 0 && n.w[0] == want_sign && Cmp(low, scaled) <= 0 && Cmp(scaled, high) < 0 &&
         (GMNtDigD4 + 1 >= CALC_MXELEMD4 || n.w[GMNtDigD4 + 1] == 0x5A5A);
  }
  return run.Check(ok, what);
}

TEST_P(CalcPrecision, RandomMultiply) {
  RandomRun run;
  Random& r = run.rnd();
  for (int i = 0; i < kCases; ++i) {
    Ref a = r.Number(4 * GMNumIntD4);
    Ref b = r.Number(r.Chance(50) ? 4 * GMNumIntD4 : 2 * GMNumIntD4);
    if (!CheckProduct(run, a, b)) break;
  }
}

TEST_P(CalcPrecision, RandomDivide) {
  RandomRun run;
  Random& r = run.rnd();
  for (int i = 0; i < kCases; ++i) {
    Ref a = r.Number(4 * GMNumIntD4);  // dividend
    Ref b = r.Chance(30) ? r.Number(6) : r.Number(4 * GMNumIntD4);
    if (!CheckQuotient(run, a, b)) break;
  }
}

// Quotients whose part past the integer groups is a whole number of the last
// group or a hair on either side of one: the dividend q x V + r with
// r = n x V / 10^s rounded down or up (s the stored decimals), or exact for a
// divisor V = w x 10^s; then dividends and divisors on both sides of 2^64 and
// 2^62 (as the values of their groups), where one 64-bit division no longer
// holds them.
TEST_P(CalcPrecision, DividesNearWholeQuotients) {
  RandomRun run;
  Random& r = run.rnd();
  bool go_on = true;
  const Dec scale_less_one = FromDigits(std::string(static_cast<size_t>(Scale()), '9'));
  for (int i = 0; i < kCases / 10 && go_on; ++i) {
    const Dec n = FromDigits(r.Digits(r.Int(1, Scale())));
    Dec v, rest;
    switch (r.Int(0, 2)) {
      case 0:
        v = FromDigits(r.Digits(r.Int(1, 20)));
        rest = Shr(Mul(n, v), Scale());
        break;
      case 1:
        v = FromDigits(r.Digits(r.Int(1, 20)));
        rest = Shr(Add(Mul(n, v), scale_less_one), Scale());
        break;
      default: {
        const Dec w = FromDigits(r.Digits(r.Int(1, 8)));
        v = Shl(w, Scale());
        rest = Mul(n, w);
        break;
      }
    }
    const Dec u = Add(Mul(FromDigits(r.Digits(r.Int(1, 10))), v), rest);
    if (v.zero() || !Fits(u) || !Fits(v)) continue;
    go_on = CheckQuotient(run, Ref{r.Int(0, 1), u}, Ref{r.Int(0, 1), v});
  }
  const char* dividends[] = {"18439999999999999999", "18440000000000000000", "18446744073709551615",
                             "18446744073709551616", "999999999999999999999"};
  const char* divisors[] = {"1", "7", "99999999", "4609999999999999999", "4610000000000000000",
                            "4611686018427387904", "18446744073709551617"};
  for (const char* u : dividends)
    for (const char* v : divisors)
      if (go_on) go_on = CheckQuotient(run, Ref{0, FromDigits(u)}, Ref{1, FromDigits(v)});
}

// The value calc_cmp documents: the difference of the first differing
// groups (negated for negative numbers), or 1 / -1 by the sign words.
int RefCompareValue(const Num& m, const Num& n) {
  if (m.w[0] == n.w[0]) {
    for (int g = 1; g <= GMNtDigD4; ++g)
      if (m.w[g] != n.w[g]) return m.w[0] == CALC_SGNNEG ? n.w[g] - m.w[g] : m.w[g] - n.w[g];
    return 0;
  }
  bool zero = true;
  for (int g = 1; g <= GMNtDigD4; ++g) zero = zero && m.w[g] == 0 && n.w[g] == 0;
  if (zero) return 0;
  return m.w[0] == CALC_SGNPOS ? 1 : -1;
}

// The inline compare and calc_cmp give the same value, the documented one,
// whatever the spare word holds; equal groups that differ in one late group
// and zeros of both signs turn up often.
TEST_P(CalcPrecision, RandomCompareValues) {
  RandomRun run;
  Random& r = run.rnd();
  for (int i = 0; i < kCases; ++i) {
    Ref a = r.Number(4 * GMNumIntD4);
    Num m = ToNum(a);
    Num n = m;
    switch (r.Int(0, 3)) {
      case 0:
        n = ToNum(r.Number(4 * GMNumIntD4));
        break;
      case 1:
        n.w[r.Int(1, GMNtDigD4)] = static_cast<CALC_MNUM>(r.Int(0, 9999));
        break;
      case 2:
        for (int g = 1; g <= GMNtDigD4; ++g) m.w[g] = n.w[g] = 0;
        break;
      default:
        break;
    }
    if (r.Chance(30)) n.w[0] = r.Chance(50) ? CALC_SGNNEG : CALC_SGNPOS;
    if (r.Chance(5)) m.w[0] = CALC_SGNOVF;
    if (GMNtDigD4 + 1 < CALC_MXELEMD4) n.w[GMNtDigD4 + 1] = static_cast<CALC_MNUM>(r.Int(-32768, 32767));
    const int want = RefCompareValue(m, n);
    const int got = calc_cmp(m.w, n.w);
    const int got_inline = calc_cmp_inline(m.w, n.w);
    if (!run.Check(got == want && got_inline == want,
                   Words(m) + " vs " + Words(n) + ": " + std::to_string(got) + " and inline " +
                       std::to_string(got_inline) + ", want " + std::to_string(want)))
      break;
  }
}

TEST_P(CalcPrecision, RandomCompare) {
  RandomRun run;
  Random& r = run.rnd();
  for (int i = 0; i < kCases; ++i) {
    Ref a = r.Number(4 * GMNumIntD4);
    Ref b = r.Chance(10) ? a : r.Number(4 * GMNumIntD4);
    if (r.Chance(5)) b.neg = !b.neg;
    Num m = ToNum(a);
    Num n = ToNum(b);
    int got = calc_cmp(m.w, n.w);
    int want = CmpSigned(a, b);
    if (!run.Check((got > 0) - (got < 0) == want,
                   Show(a) + " vs " + Show(b) + ": " + std::to_string(got)))
      break;
  }
}

TEST_P(CalcPrecision, RandomRound) {
  RandomRun run;
  Random& r = run.rnd();
  const int scale = Scale();
  for (int i = 0; i < kCases; ++i) {
    Ref v = r.Number(4 * GMNumIntD4);
    int nd = r.Int(0, scale + 1);
    bool zero_after = r.Chance(50);
    Num x = ToNum(v);
    calc_redondear(x.w, static_cast<short>(nd), zero_after);
    Ref want = v;
    CALC_MNUM sign = v.neg ? CALC_SGNNEG : CALC_SGNPOS;
    if (nd < scale) {
      int k = scale - nd;
      bool up = v.mag.digit(k - 1) >= 5;
      Dec kept = Shr(v.mag, k);
      if (up) kept = Add(kept, One());
      want.mag = Shl(kept, k);
      // Without zeroing, the groups after the rounded one keep their digits.
      int after = scale - 4 - 4 * (nd / 4);
      if (!zero_after && up) want.mag = Add(want.mag, Low(v.mag, after));
      if (!zero_after && !up) want.mag = v.mag;
      if (!Fits(want.mag)) {
        sign = CALC_SGNOVF;
        want.mag = Low(want.mag, Capacity());
      }
    }
    ::testing::AssertionResult same = SameNum(x, ToNum(want, sign));
    if (!run.Check(same, Show(v) + " at " + std::to_string(nd) + (zero_after ? " zeroing: " : ": ") +
                             same.message()))
      break;
  }
}

TEST_P(CalcPrecision, RandomMultiplyByInteger) {
  RandomRun run;
  Random& r = run.rnd();
  for (int i = 0; i < kCases; ++i) {
    Ref a = r.Number(4 * GMNumIntD4);
    int64_t vi = r.Chance(2) ? INT32_MIN : r.Chance(50) ? r.Int(-9999, 9999) : r.Int(INT32_MIN, INT32_MAX);
    Num n = ToNum(a);
    int res = calc_muli(static_cast<int>(vi), n.w);
    Ref p;
    p.neg = a.neg != (vi < 0);
    p.mag = Mul(a.mag, FromDigits(std::to_string(vi < 0 ? -vi : vi)));
    int want_res = 0;
    Num want = Expected(p, &want_res);
    ::testing::AssertionResult same = SameNum(n, want);
    if (!run.Check(res == want_res && same, std::to_string(vi) + " * " + Show(a) + ": result " +
                                                std::to_string(res) + " " + same.message()))
      break;
  }
}

TEST_P(CalcPrecision, RandomTruncateAndDecimalTest) {
  RandomRun run;
  Random& r = run.rnd();
  const int scale = Scale();
  for (int i = 0; i < kCases; ++i) {
    Ref v = r.Number(4 * GMNumIntD4);
    int nd = r.Int(0, scale + 2);
    int kept = nd < scale ? nd : scale;
    Num x = ToNum(v);
    int has = calc_with_decimals(x.w, nd);
    int want_has = Shr(Low(v.mag, scale), scale - kept).zero() ? 0 : 1;
    int res = calc_truncate(x.w, nd);
    Ref want = v;
    want.mag = Shl(Shr(v.mag, scale - kept), scale - kept);
    ::testing::AssertionResult same = SameNum(x, ToNum(want));
    if (!run.Check(res == 0 && has == want_has && same,
                   Show(v) + " at " + std::to_string(nd) + ": decimals " + std::to_string(has) + " " +
                       same.message()))
      break;
  }
}

// Text out and back in gives the number rounded at the parsed decimals.
TEST_P(CalcPrecision, RandomTextRoundTrip) {
  RandomRun run;
  Random& r = run.rnd();
  for (int i = 0; i < kCases / 10; ++i) {
    Ref v = r.Number(GMNtInt - 1);
    Num x = ToNum(v);
    std::string text = Format(x, 32, GMNtDec, r.Chance(50), r.Chance(50));
    Num back = Parse(text.c_str());
    Num rounded = x;
    calc_redondear(rounded.w, GMNtDec, 1);
    if (!run.Check(calc_cmp(back.w, rounded.w) == 0,
                   Show(v) + " -> \"" + text + "\" -> " + Words(back)))
      break;
  }
}

// Precisions other than the two presets: the layouts of seven groups that
// the fast word paths take, and narrower and wider ones that take the group
// loops; each operation against the exact reference.
TEST(CalcOtherPrecisions, RandomArithmetic) {
  struct Case {
    SINT nint, ndec;
  } cases[] = {{20, 4}, {12, 12}, {8, 16}, {4, 23}, {1, 0}, {8, 4}, {20, 11}, {28, 0}};
  const SINT saved_int = GMNtInt, saved_dec = GMNtDec;
  TestHost host;
  for (const Case& c : cases) {
    ASSERT_EQ(calc_set_precision(c.nint, c.ndec), 0) << c.nint << "." << c.ndec;
    RandomRun run;
    Random& r = run.rnd();
    bool go_on = true;
    for (int i = 0; i < kCases / 20 && go_on; ++i) {
      const int digits = 4 * GMNumIntD4;
      Ref a = r.Number(digits), b = r.Number(r.Chance(50) ? digits : digits / 2);
      ExpectSum(run, &go_on, a, b, r.Chance(50));
      go_on = go_on && CheckProduct(run, a, b) && CheckQuotient(run, a, b);
      Num m = ToNum(a), n = ToNum(b);
      const int cmp = calc_cmp(m.w, n.w);
      go_on = go_on && run.Check((cmp > 0) - (cmp < 0) == CmpSigned(a, b) &&
                                     calc_cmp_inline(m.w, n.w) == cmp,
                                 Show(a) + " vs " + Show(b));
      Ref v = r.Number(GMNtInt);
      std::string text = Show(v);
      Num parsed = Parse(text.c_str());
      Num want = ToNum(v);
      calc_truncate(want.w, GMNtDec);
      go_on = go_on && run.Check(calc_cmp(parsed.w, want.w) == 0 && parsed.w[0] == want.w[0],
                                 "parse \"" + text + "\" " + Words(parsed));
      // One integer digit less, so that sign, digits, point and decimals fit 32.
      Num fits = ToNum(r.Number(GMNtInt - 1));
      calc_truncate(fits.w, GMNtDec);
      std::string shown = Format(fits, 32, GMNtDec, 0, 1);
      go_on = go_on && run.Check(calc_cmp(Parse(shown.c_str()).w, fits.w) == 0,
                                 Words(fits) + " formatted \"" + shown + "\"");
    }
  }
  EXPECT_TRUE(host.Errors().empty());
  calc_set_precision(saved_int, saved_dec);
}

}  // namespace
