// Decimal arithmetic against a baseline of 64-bit integers scaled by 10^8, the
// same operations on the same values: parse, format, add, multiply, divide,
// compare. Prices of up to 5 integer digits and 8 decimals, so that products
// still fit the baseline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "field/calclib.h"

namespace {

// The power of two lets an index wrap with & (kCount - 1) in place of a division: the partner of
// operand 1023 is 1024 & 1023 = 0.
const int kCount = 1024;  // operands cycled through, a power of two
// One unit of the baseline is 0.00000001, so 1.5 is held as 150000000.
const int64_t kScale = 100000000;

// One index means one operand in all three vectors: its text, the library's number and the
// baseline's integer, the last two parsed from that same text.
struct Operands {
  std::vector<std::string> texts;
  std::vector<std::vector<CALC_MNUM>> nums;
  std::vector<int64_t> ints;
};

int64_t Int64Parse(const char* s);
void Int64Format(int64_t v, char* s);
int64_t Int64Mul(int64_t a, int64_t b);
int64_t Int64Div(int64_t a, int64_t b);
void Verify(const Operands& o);

// Built on the first call and kept until the process ends. Each benchmark calls this before its
// timed loop, so the building is not measured and the precision is set before the benchmark's own
// calc_* calls.
const Operands& Data() {
  static Operands* d = [] {
    calc_set_precision(16, 8);
    Operands* o = new Operands();
    // The fixed seed gives a build the same operands on every run, so its results can be compared
    // between runs.
    std::mt19937 gen(12345);
    for (int i = 0; i < kCount; ++i) {
      char buf[40];
      int int_digits = static_cast<int>(gen() % 6);
      int dec_digits = static_cast<int>(gen() % 9);
      uint64_t ip = 0;
      // With no digits drawn ip stays 0, and leading zeros vanish: 0, 4, 2 gives 42.
      for (int k = 0; k < int_digits; ++k) ip = ip * 10 + gen() % 10;
      std::string dp;
      for (int k = 0; k < dec_digits; ++k) dp.push_back(static_cast<char>('0' + gen() % 10));
      // Empty or all-zero decimals become "5", so even an operand with integer part 0 is at least
      // 0.00000001 in size and can divide.
      if (dp.empty() || dp == std::string(dp.size(), '0')) dp = "5";  // no zero divisors
      // The empty string printed with width 0 to 3 gives that many leading blanks for the parsers
      // to skip, as in "  -42.05". The longest text has 18 characters.
      std::snprintf(buf, sizeof buf, "%*s%s%llu.%s", static_cast<int>(gen() % 4), "",
                    gen() % 2 ? "-" : "", static_cast<unsigned long long>(ip), dp.c_str());
      o->texts.push_back(buf);
      std::vector<CALC_MNUM> n(CALC_MXELEMD4, 0);
      calc_stom(buf, n.data());
      o->nums.push_back(n);
      o->ints.push_back(Int64Parse(buf));
    }
    // The operands are passed in because a call to Data() from here would re-enter the
    // initialization of d while it is still running.
    Verify(*o);
    return o;
  }();
  return *d;
}

// ---- the baseline -----------------------------------------------------------

int64_t Int64Parse(const char* s) {
  while (*s == ' ') ++s;
  bool neg = false;
  // At most one sign is taken; the increment steps past it whichever it is.
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + (*s - '0');
  // The decimals are appended to the same integer and counted, and the power then fills up to 8
  // places: "42.05" gives 4205 with dec 2, times 1000000 is 4205000000. Digits after the eighth
  // are dropped, not rounded, which also keeps dec inside kPow.
  int dec = 0;
  if (*s == '.')
    for (++s; *s >= '0' && *s <= '9' && dec < 8; ++s, ++dec) v = v * 10 + (*s - '0');
  static const int64_t kPow[9] = {100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
  v *= kPow[dec];
  return neg ? -v : v;
}

// Width 20, 4 decimals, half away from zero, right-aligned: the same text as
// calc_mtos(n, s, 20, 4, 0, 0) for these values.
void Int64Format(int64_t v, char* s) {
  bool neg = v < 0;
  // Negating as unsigned gives the right magnitude even for the smallest int64_t, whose negation
  // as signed would overflow.
  uint64_t m = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // Drops four of the eight decimals. Half a unit is added to the magnitude, so ties go away from
  // zero for both signs: 1.00005 is 100005000, which becomes 10001 and prints as 1.0001.
  m = (m + 5000) / 10000;
  // Filled from the right: decimals in 16 to 19, the point in 15, integer digits from 14 down to
  // 1. Column 0 is kept for the sign.
  int pos = 19;
  for (int k = 0; k < 4; ++k, m /= 10) s[pos--] = static_cast<char>('0' + m % 10);
  s[pos--] = '.';
  // Runs at least once, so that 0.5 prints as 0.5000 with its leading zero.
  do {
    s[pos--] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0 && pos >= 1);
  while (pos >= 1) s[pos--] = ' ';
  // The sign stands in the first column, apart from the digits. It comes from v before rounding,
  // so a tiny negative prints as 0.0000 with a minus.
  s[0] = neg ? '-' : ' ';
  s[20] = '\0';
}

// The raw product carries the scale twice, so one factor is divided out, truncating toward zero:
// 1.5 * 2 is 150000000 * 200000000 / 10^8 = 300000000. Operands below 10^13 give products up to
// 10^26, hence the 128-bit step; the result stays below 10^18.
int64_t Int64Mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<__int128>(a) * b / kScale);
}

// Scaling the dividend first keeps 8 decimals in the quotient: 1 / 3 gives 33333333. b must not be
// zero, which Data() ensures for its operands.
int64_t Int64Div(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<__int128>(a) * kScale / b);
}

// Both sides must give the same texts, or the comparison means nothing.
void Verify(const Operands& o) {
  int bad = 0;
  CALC_MNUM limit[CALC_MXELEMD4];
  calc_stom("10000000000", limit);
  for (int i = 0; i < kCount; ++i) {
    const int j = (i + 1) & (kCount - 1);
    char a[40], b[40];
    calc_mtos(o.nums[i].data(), a, 20, 4, 0, 0);
    Int64Format(o.ints[i], b);
    // One side is made a std::string so that the characters are compared, not the array addresses.
    bad += std::string(a) != b;
    CALC_MNUM r[CALC_MXELEMD4];
    // calc_mul leaves its result in its second argument, so r is loaded anew before each
    // operation.
    calc_mtom(o.nums[i].data(), r);
    calc_mul(o.nums[j].data(), r);
    calc_mtos(r, a, 20, 4, 0, 0);
    Int64Format(Int64Mul(o.ints[i], o.ints[j]), b);
    bad += std::string(a) != b;
    calc_mtom(o.nums[i].data(), r);
    r[0] = 0;
    if (calc_div(o.nums[j].data(), r) == 0 && calc_cmp(r, limit) < 0) {
      // The trial division overwrote r, so the dividend is loaded again for the quotient whose
      // text is compared.
      calc_mtom(o.nums[i].data(), r);
      calc_div(o.nums[j].data(), r);
      calc_mtos(r, a, 20, 4, 0, 0);
      Int64Format(Int64Div(o.ints[i], o.ints[j]), b);
      bad += std::string(a) != b;
    }
  }
  std::fprintf(stderr, "baseline and calc_* texts of %d operands: %s\n", kCount,
               bad ? "DISAGREE" : "agree");
}

// ---- parse and format ----------------------------------------------------------

void BM_Parse_Calc(benchmark::State& state) {
  const Operands& d = Data();
  CALC_MNUM n[CALC_MXELEMD4];
  // Unsigned overflow is harmless here: 1024 divides 2^32, so the masked index runs on without a
  // jump.
  unsigned i = 0;
  for (auto _ : state) {
    calc_stom(d.texts[i++ & (kCount - 1)].c_str(), n);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Parse_Calc);

void BM_Parse_Int64(benchmark::State& state) {
  const Operands& d = Data();
  unsigned i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Int64Parse(d.texts[i++ & (kCount - 1)].c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Parse_Int64);

void BM_Format_Calc(benchmark::State& state) {
  const Operands& d = Data();
  char s[40];
  unsigned i = 0;
  for (auto _ : state) {
    calc_mtos(d.nums[i++ & (kCount - 1)].data(), s, 20, 4, 0, 0);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Format_Calc);

void BM_Format_Int64(benchmark::State& state) {
  const Operands& d = Data();
  char s[40];
  unsigned i = 0;
  for (auto _ : state) {
    Int64Format(d.ints[i++ & (kCount - 1)], s);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Format_Int64);

// ---- arithmetic: r := a op b over consecutive operands -----------------------------

template <int (*Op)(const CALC_MNUM*, CALC_MNUM*)>
void CalcBinary(benchmark::State& state) {
  const Operands& d = Data();
  CALC_MNUM r[CALC_MXELEMD4];
  unsigned i = 0;
  for (auto _ : state) {
    const CALC_MNUM* a = d.nums[i & (kCount - 1)].data();
    const CALC_MNUM* b = d.nums[(i + 1) & (kCount - 1)].data();
    ++i;
    // The operation overwrites r, so this copy is needed in every pass and is part of the measured
    // time. The baseline has no such step.
    calc_mtom(a, r);
    benchmark::DoNotOptimize(Op(b, r));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// Op is a template argument, known at compile time, so the compiler can inline the small integer
// operations instead of calling through a pointer.
template <int64_t (*Op)(int64_t, int64_t)>
void Int64Binary(benchmark::State& state) {
  const Operands& d = Data();
  unsigned i = 0;
  for (auto _ : state) {
    int64_t a = d.ints[i & (kCount - 1)];
    int64_t b = d.ints[(i + 1) & (kCount - 1)];
    ++i;
    benchmark::DoNotOptimize(Op(a, b));
  }
  state.SetItemsProcessed(state.iterations());
}

int64_t Int64Add(int64_t a, int64_t b) { return a + b; }
int64_t Int64Sub(int64_t a, int64_t b) { return a - b; }
// Gives -1, 0 or 1 without branching: for 5 and 7 it is 0 - 1 = -1.
int64_t Int64Cmp(int64_t a, int64_t b) { return (a > b) - (a < b); }

// These wrappers give each instantiation a plain name, since BENCHMARK reports a result under the
// name of its function.
void BM_Add_Calc(benchmark::State& state) { CalcBinary<calc_add>(state); }
void BM_Add_Int64(benchmark::State& state) { Int64Binary<Int64Add>(state); }
void BM_Sub_Calc(benchmark::State& state) { CalcBinary<calc_sub>(state); }
void BM_Sub_Int64(benchmark::State& state) { Int64Binary<Int64Sub>(state); }
void BM_Mul_Calc(benchmark::State& state) { CalcBinary<calc_mul>(state); }
void BM_Mul_Int64(benchmark::State& state) { Int64Binary<Int64Mul>(state); }
void BM_Div_Calc(benchmark::State& state) { CalcBinary<calc_div>(state); }
void BM_Div_Int64(benchmark::State& state) { Int64Binary<Int64Div>(state); }
BENCHMARK(BM_Add_Calc);
BENCHMARK(BM_Add_Int64);
BENCHMARK(BM_Sub_Calc);
BENCHMARK(BM_Sub_Int64);
BENCHMARK(BM_Mul_Calc);
BENCHMARK(BM_Mul_Int64);
BENCHMARK(BM_Div_Calc);
BENCHMARK(BM_Div_Int64);

// A comparison only reads its operands, so unlike CalcBinary no copy into a work number is timed.
template <int (*Cmp)(const CALC_MNUM*, const CALC_MNUM*)>
void CalcCompare(benchmark::State& state) {
  const Operands& d = Data();
  unsigned i = 0;
  for (auto _ : state) {
    const CALC_MNUM* a = d.nums[i & (kCount - 1)].data();
    const CALC_MNUM* b = d.nums[(i + 1) & (kCount - 1)].data();
    ++i;
    benchmark::DoNotOptimize(Cmp(a, b));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Cmp_Calc(benchmark::State& state) { CalcCompare<calc_cmp>(state); }
void BM_Cmp_Int64(benchmark::State& state) { Int64Binary<Int64Cmp>(state); }
BENCHMARK(BM_Cmp_Calc);
BENCHMARK(BM_Cmp_Int64);

// The inline compare beside calc_cmp, for callers that compare in a loop.
void BM_CmpInline_Calc(benchmark::State& state) { CalcCompare<calc_cmp_inline>(state); }
BENCHMARK(BM_CmpInline_Calc);

}  // namespace

BENCHMARK_MAIN();
