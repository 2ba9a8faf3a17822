/*
 * Tests the text helpers: a LIKE-style matcher, in-place lower-casing and the local address text.
 * The matcher is checked in three ways: a table of hand-picked cases, random short input compared
 * with a slow recursive walk of the same rules, and a timed run on patterns that walk could not
 * finish. All three reach the real matcher through Like().
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "common/common.h"

namespace {

// The matcher's rules as a direct recursive walk: exponential on many "%",
// kept only to check the real matcher against.
int RefLike(const char* f, int fl, const char* p, int pl) {
  for (;;) {
    if (pl <= 0) return (fl <= 0 || *f == 0) ? 1 : 0;
    // With the field used up and pattern left over, only a single last "%" can match nothing, so
    // "" matches "%" but not "%%". A NUL on both sides goes on to the switch and is compared like
    // any other character.
    if (fl <= 0 || (*f == 0 && *p != 0)) return (pl == 1 && *p == '%') ? 1 : 0;
    switch (*p) {
      case '%':
        if (pl == 1) return 1;
        // The rest of the pattern is tried at each remaining field character: for "ABC" against
        // "%X%", "X%" is tried at A, B and C, and then the match fails.
        while (fl > 0 && *f != 0) {
          if (RefLike(f, fl, p + 1, pl - 1)) return 1;
          f++;
          fl--;
        }
        return 0;
      // Both stand for exactly one character; "*" is not a run here.
      case '_':
      case '*':
        f++, fl--, p++, pl--;
        break;
      case '[': {
        int k = 1;
        bool negated = k < pl && p[k] == '^';
        if (negated) k++;
        // The set ends at the first "]", even one directly after "[" or "^": "[]" is empty and
        // matches nothing, while "[^]" takes any one character. There are no ranges: in "[a-z]"
        // the "-" is a plain member.
        int close = k;
        while (close < pl && p[close] != ']') close++;
        if (close >= pl) return 0;
        bool member = false;
        for (int m = k; m < close; m++)
          if (p[m] == *f) member = true;
        if (member == negated) return 0;
        f++, fl--;
        p += close + 1, pl -= close + 1;
        break;
      }
      default:
        if (*p != *f) return 0;
        f++, fl--, p++, pl--;
    }
  }
}

// A negative f_len means the whole field; a value below its size cuts the field short.
int Like(const std::string& field, const std::string& pattern, int f_len = -1) {
  std::string f = field, p = pattern;
  return Is_Like(&f[0], f_len < 0 ? static_cast<int>(f.size()) : f_len, &p[0],
                 static_cast<int>(p.size()));
}

TEST(IsLike, CasesOfTheRules) {
  using std::string;
  struct Case {
    string field;
    string pattern;
    int want;
  } cases[] = {
      {"ABC", "A%", 1},        {"ABC", "%C", 1},         {"ABC", "A_C", 1},
      {"ABC", "A*C", 1},       {"ABC", "[AX]BC", 1},     {"ABC", "[^X]BC", 1},
      {"ABC", "AB", 0},        {"ABC", "[^A]BC", 0},     {"ABC", "[^AB]BC", 0},
      {"ABC", "ab%", 0},       {string("ABC\0\0", 5), "ABC", 1},
      {string("ABC\0\0", 5), "ABC%", 1},                 {"A", "A%%", 0},
      {"AB", "A%%", 1},        {"", "%", 1},             {"", "%%", 0},
      {"", "", 1},             {"A", "", 0},             {"ABC", "%", 1},
      {"ABC", "%B%", 1},       {"ABC", "%%C", 1},        {"ABC", "%X%", 0},
      {"ABC", "[AX", 0},       {"ABC", "A[]C", 0},       {"ABC", "A[^]C", 1},
      {"A-C", "A[a-z]C", 1},   {"ABC", "A[a-z]C", 0},    {"ABC", "ABC_", 0},
      {"A%C", "A%C", 1},       {"AXXXC", "A%C", 1},      {"ABCD", "%B_D", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Like(c.field, c.pattern), c.want) << "'" << c.field << "' LIKE '" << c.pattern << "'";
  // The length bounds the field.
  EXPECT_EQ(Like("ABCD", "ABC", 3), 1);
  EXPECT_EQ(Like("ABCD", "ABCD", 3), 0);
  EXPECT_EQ(Like("ABCD", "%", 0), 1);
}

TEST(IsLike, AgreesWithTheRecursiveWalkOnRandomInput) {
  std::mt19937 rng(12345);
  const char field_chars[] = {'A', 'B', 'C', '\0'};
  const char pattern_chars[] = {'A', 'B', '%', '%', '_', '*', '[', ']', '^', '\0', 'C'};
  for (int n = 0; n < 40000; n++) {
    std::string f(rng() % 9, ' '), p(rng() % 10, ' ');
    for (char& c : f) c = field_chars[rng() % sizeof field_chars];
    for (char& c : p) c = pattern_chars[rng() % sizeof pattern_chars];
    // About half the rounds drop the last character, so the length bound is tested apart from the
    // string's own size.
    int f_len = static_cast<int>(f.size()) - static_cast<int>(rng() % 2);
    if (f_len < 0) f_len = 0;
    int want = RefLike(f.data(), f_len, p.data(), static_cast<int>(p.size()));
    ASSERT_EQ(Like(f, p, f_len), want) << "field '" << f << "' (" << f_len << ") pattern '" << p << "'";
  }
}

TEST(IsLike, ManyPercentSignsTakeLinearTime) {
  std::string field(3000, 'A');
  std::string pattern(60, '%');
  pattern += "B";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Like(field, pattern), 0);
  EXPECT_EQ(Like(field + "B", pattern), 1);
  EXPECT_EQ(Like(field, std::string(40, '%') + "_A%" + std::string(40, '%') + "A"), 1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);  // the recursive walk would not finish at all
}

TEST(Texts, LowerCaseInPlace) {
  char text[] = "MiXeD 123 Ñ-Z";
  tolowerstr(text);
  EXPECT_STREQ(text, "mixed 123 Ñ-z");
  char empty[] = "";
  tolowerstr(empty);
  EXPECT_STREQ(empty, "");
}

TEST(Texts, LocalAddressIsAnAddressText) {
  const char* ip = COMMON_Get_IP_LocalHost();
  ASSERT_NE(ip, nullptr);
  unsigned char bytes[16];
  EXPECT_TRUE(inet_pton(AF_INET, ip, bytes) == 1 || inet_pton(AF_INET6, ip, bytes) == 1) << ip;
  // Copied before the second call, so the comparison still means something if both calls return
  // the same buffer.
  std::string first = ip;
  EXPECT_EQ(std::string(COMMON_Get_IP_LocalHost()), first);
}

}  // namespace
