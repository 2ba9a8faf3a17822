// Fixed-point decimal arithmetic on base-10000 digit groups.
#include "field/calclib.h"

#include <cstring>

#include "common/common.h"

SINT GMNtInt = 18;
SINT GMNtDec = 4;
SINT GMNtDig = 22;
SINT GMMxLen = 23;
SINT GMNumIntD4 = 5;
SINT GMNumDecD4 = 2;
SINT GMNtDigD4 = 7;
SINT GMMxLenIntD4 = 8;
char GMDecPoint = '.';
char GMCommaSepar = ',';

namespace {

const int kBase = 10000;
// kKeepDiv[k] = 10^(4 - k): the place value of the last of a group's first k digits.
const int kKeepDiv[5] = {10000, 1000, 100, 10, 1};
const int kMaxGroups = CALC_MXELEMD4 - 1;

// v / 10^(4 - k): the first k digits of a group. Constant divisors, which
// compile to multiplications, where an indexed table would need a division.
inline int leading_digits(int v, int k) {
  switch (k) {
    case 0:
      return 0;
    case 1:
      return v / 1000;
    case 2:
      return v / 100;
    case 3:
      return v / 10;
    default:
      return v;
  }
}

inline int digit_value(char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; }

inline bool groups_zero(const CALC_MNUM* v, int n) {
  for (int i = 1; i <= n; ++i)
    if (v[i] != 0) return false;
  return true;
}

// ---- seven groups ---------------------------------------------------------------
// Both precisions in use (16.8 and 18.4) give 7 groups, so words 0 to 7 are
// 16 bytes, which the hot operations take whole. Other precisions take the
// group loops.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const bool kLittleEndian = true;
#else
const bool kLittleEndian = false;
#endif

inline bool seven_groups() { return kLittleEndian && GMNtDigD4 == 7; }

inline uint64_t load8(const CALC_MNUM* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void store8(CALC_MNUM* p, uint64_t v) { std::memcpy(p, &v, 8); }

#if !CALC_INLINE_WORDS
// Sums without the 16-byte registers: four groups to a 64-bit word, lanes
// reversed so that the more significant group sits in the higher lane. Then
// magnitudes compare as integers, and one binary addition carries every
// group at once: each lane is biased by 65536 - 10000, so a lane that reaches
// 10000 overflows into the next; the lanes that did not overflow get the
// bias back.
const uint64_t kBias = 65536 - kBase;  // 0xD8F0
const uint64_t kLanes4 = 0x0001000100010001ull;
const uint64_t kLanes3 = 0x0000000100010001ull;
const uint64_t kLow3 = 0x0000FFFFFFFFFFFFull;

// Groups 1..3 in lanes 2..0 of hi (lane 3 empty), groups 4..7 in lanes 3..0 of lo.
struct Mag {
  uint64_t hi, lo;
};

inline uint64_t reverse_lanes(uint64_t x) {
  x = (x >> 32) | (x << 32);
  return ((x >> 16) & 0x0000FFFF0000FFFFull) | ((x & 0x0000FFFF0000FFFFull) << 16);
}

inline Mag load_mag(const CALC_MNUM* v) {
  return Mag{reverse_lanes(load8(v)) & kLow3, reverse_lanes(load8(v + 4))};
}

inline void store_mag(CALC_MNUM* v, CALC_MNUM sign, const Mag& m) {
  store8(v, reverse_lanes(m.hi | (static_cast<uint64_t>(static_cast<uint16_t>(sign)) << 48)));
  store8(v + 4, reverse_lanes(m.lo));
}

// Every lane 0..9999: 9999 + 22768 still leaves bit 15 clear, 10000 sets it
// (and a lane of 32768 or more has it set already).
inline bool mags_valid(const Mag& a, const Mag& b) {
  const uint64_t k = 0x58F058F058F058F0ull;
  return ((a.hi | a.lo | b.hi | b.lo | (a.hi + k) | (a.lo + k) | (b.hi + k) | (b.lo + k)) &
          0x8000800080008000ull) == 0;
}

// The lanes whose top bit carried (or borrowed) out, as a 1 in each lane's
// lowest bit: bit 16k of x ^ y ^ result is the carry into lane k.
inline uint64_t lane_carries(uint64_t x, uint64_t y, uint64_t r, uint64_t mask) {
  return ((x ^ y ^ r) >> 16) & mask;
}

// a + b; 1 when group 1 carried out (the groups then hold the sum's low part).
inline int add_mag(const Mag& a, const Mag& b, Mag* r) {
  const uint64_t blo = b.lo + kBias * kLanes4;
  uint64_t lo = a.lo + blo;
  const uint64_t c = lo < blo;
  lo -= ((lane_carries(a.lo, blo, lo, kLanes3) | (c << 48)) ^ kLanes4) * kBias;
  const uint64_t bhi = b.hi + kBias * kLanes3;
  uint64_t hi = a.hi + bhi + c;
  const uint64_t carried = lane_carries(a.hi, bhi, hi, kLanes3);
  hi = (hi - (carried ^ kLanes3) * kBias) & kLow3;
  r->hi = hi;
  r->lo = lo;
  return static_cast<int>(carried >> 32);
}

// a - b for a >= b.
inline Mag sub_mag(const Mag& a, const Mag& b) {
  uint64_t lo = a.lo - b.lo;
  const uint64_t c = a.lo < b.lo;
  lo -= (lane_carries(a.lo, b.lo, lo, kLanes3) | (c << 48)) * kBias;
  uint64_t hi = a.hi - b.hi - c;
  hi -= lane_carries(a.hi, b.hi, hi, kLanes3) * kBias;
  return Mag{hi, lo};
}

inline uint64_t mag_greater(const Mag& a, const Mag& b) {
  return static_cast<uint64_t>(a.hi > b.hi) | (static_cast<uint64_t>(a.hi == b.hi) & (a.lo > b.lo));
}
#endif

// Counting pass of calc_chkstr, with counts that cannot wrap on long texts.
const char* scan_text(const char* text, int* n_int, int* n_dec, int* sign) {
  if (text == nullptr) text = "";  // no text reads as an empty one
  const char* p = text;
  *sign = CALC_SGNPOS;
  while (*p == ' ') ++p;
  if (*p == '-' || *p == '+') {
    *sign = (*p == '-') ? CALC_SGNNEG : CALC_SGNPOS;
    ++p;
    while (*p == ' ') ++p;
  }
  const char* start = p;
  const char point = GMDecPoint;
  int ni = 0, nd = 0, extra_points = 0, invalid = 0;
  bool in_decimals = false;
  for (; *p != '\0'; ++p) {
    char c = *p;
    if (c == point) {
      if (!in_decimals) {
        in_decimals = true;
        continue;
      }
      ++extra_points;
      ++nd;
      continue;
    }
    if (c < '0' || c > '9') ++invalid;
    if (in_decimals)
      ++nd;
    else
      ++ni;
  }
  if (extra_points)
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "Error!: Number string with more than one decimal point. \"%s\"\n",
                              text);
  if (invalid)
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "Error!: Number string with invalid character(s). \"%s\"\n", text);
  *n_int = ni;
  *n_dec = nd;
  return start;
}

// One pass over the usual text: blanks, a sign, blanks, digits, the point,
// digits. False, with Vn either untouched or to be written over, for anything
// else (a character to report, a second point, an integer part longer than
// the precision or than 19 digits), which the counting pass then handles.
bool parse_plain(const char* text, CALC_MNUM* Vn) {
  const char* p = text != nullptr ? text : "";
  while (*p == ' ') ++p;
  CALC_MNUM sign = CALC_SGNPOS;
  if (*p == '-' || *p == '+') {
    if (*p == '-') sign = CALC_SGNNEG;
    ++p;
    while (*p == ' ') ++p;
  }
  const char* digits = p;
  uint64_t iv = 0;
  unsigned d;
  while ((d = static_cast<unsigned>(*p - '0')) < 10 && p - digits < 19) {
    iv = iv * 10 + d;
    ++p;
  }
  const int ni = static_cast<int>(p - digits);
  const char point = GMDecPoint;
  if (ni > GMNtInt || (*p != point && *p != '\0')) return false;

  const int n = GMNtDigD4;
  const int int_groups = GMNumIntD4;
  if (seven_groups()) {
    store8(Vn, static_cast<uint16_t>(sign));
    store8(Vn + 4, 0);
  } else {
    for (int i = 1; i <= n; ++i) Vn[i] = 0;
    Vn[0] = sign;
  }
  if (*p == point) {
    ++p;
    const int nd = GMNtDec;
    CALC_MNUM* g = Vn + int_groups + 1;
    int k = 0;
    if (nd <= 8) {
      // Up to 8 decimals (both precisions in use) in one 32-bit value,
      // scaled to 8 places and split into its two groups at the end.
      uint32_t dv = 0;
      while (k < nd && (d = static_cast<unsigned>(*p - '0')) < 10) {
        dv = dv * 10 + d;
        ++p;
        ++k;
      }
      if (k > 4) {
        dv *= static_cast<uint32_t>(kKeepDiv[k - 4]);
        g[0] = static_cast<CALC_MNUM>(dv / kBase);
        g[1] = static_cast<CALC_MNUM>(dv % kBase);
      } else if (k > 0) {
        g[0] = static_cast<CALC_MNUM>(dv * static_cast<uint32_t>(kKeepDiv[k]));
      }
    } else {
      int acc = 0;
      while (k < nd && (d = static_cast<unsigned>(*p - '0')) < 10) {
        acc = acc * 10 + static_cast<int>(d);
        ++p;
        if ((++k & 3) == 0) {
          *g++ = static_cast<CALC_MNUM>(acc);
          acc = 0;
        }
      }
      if (k & 3) *g = static_cast<CALC_MNUM>(acc * kKeepDiv[k & 3]);
    }
    while (static_cast<unsigned>(*p - '0') < 10) ++p;  // decimals past the precision
    if (*p != '\0') return false;
  }
  // The integer part, at most 19 digits, split from the units upwards.
  CALC_MNUM* units = Vn + int_groups;
  if (iv < 100000000u) {
    const uint32_t low8 = static_cast<uint32_t>(iv);
    units[0] = static_cast<CALC_MNUM>(low8 % kBase);
    if (int_groups >= 2) units[-1] = static_cast<CALC_MNUM>(low8 / kBase);
    return true;
  }
  const uint32_t low8 = static_cast<uint32_t>(iv % 100000000u);
  const uint64_t high = iv / 100000000u;
  const uint32_t mid8 = static_cast<uint32_t>(high % 100000000u);
  units[0] = static_cast<CALC_MNUM>(low8 % kBase);
  if (int_groups >= 2) units[-1] = static_cast<CALC_MNUM>(low8 / kBase);
  if (int_groups >= 3) units[-2] = static_cast<CALC_MNUM>(mid8 % kBase);
  if (int_groups >= 4) units[-3] = static_cast<CALC_MNUM>(mid8 / kBase);
  if (int_groups >= 5) units[-4] = static_cast<CALC_MNUM>(high / 100000000u);
  return true;
}

// "00" to "99".
struct DigitPairs {
  char c[200];
  constexpr DigitPairs() : c() {
    for (int i = 0; i < 100; ++i) {
      c[2 * i] = static_cast<char>('0' + i / 10);
      c[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

// Four digits of a group, two pairs at a time; "####" for a group outside 0..9999.
inline void put_group(char* d, int value) {
  if (static_cast<unsigned>(value) >= static_cast<unsigned>(kBase)) {
    std::memcpy(d, "####", 4);
    return;
  }
  std::memcpy(d, kPairs.c + 2 * (value / 100), 2);
  std::memcpy(d + 2, kPairs.c + 2 * (value % 100), 2);
}

// Character k (0..3) of a group's four.
inline char group_char(int value, int k) {
  if (static_cast<unsigned>(value) >= static_cast<unsigned>(kBase)) return '#';
  const int pair = k < 2 ? value / 100 : value % 100;
  return kPairs.c[2 * pair + (k & 1)];
}

// Characters a group shows from its first that is not "0": 1 to 4; 4 for a
// group shown as "####".
inline int group_width(int value) {
  if (static_cast<unsigned>(value) >= static_cast<unsigned>(kBase)) return 4;
  return value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1;
}

// Blanks at positions from up to, not including, end: 8 or 4 at a time,
// the last store overlapping the one before (a byte loop would become a
// call of memset).
inline void put_blanks(char* s, int from, int end) {
  const int n = end - from;
  if (n >= 8) {
    for (int p = from; p < end - 8; p += 8) std::memcpy(s + p, "        ", 8);
    std::memcpy(s + end - 8, "        ", 8);
  } else if (n >= 4) {
    std::memcpy(s + from, "    ", 4);
    std::memcpy(s + end - 4, "    ", 4);
  } else {
    if (n > 0) s[from] = ' ';
    if (n > 1) s[from + 1] = ' ';
    if (n > 2) s[from + 2] = ' ';
  }
}

inline SINT clamp_sint(int v) { return static_cast<SINT>(v > 32767 ? 32767 : v); }

// Rounds half away from zero at n_dec decimals (the first dropped digit only);
// with zero_after the dropped digits go too. A carry out of group 1 marks the
// number as overflowed instead of wrapping it to zero.
void round_at(CALC_MNUM* v, int n_dec, bool zero_after) {
  if (n_dec < 0) n_dec = 0;
  const int n = GMNtDigD4;
  const int g = GMNumIntD4 + n_dec / 4 + 1;
  if (g > n) return;  // every stored decimal is kept
  const int kept_digits = n_dec % 4;
  const int div = kKeepDiv[kept_digits];
  int value = v[g];
  int kept = leading_digits(value, kept_digits);
  // The digit after the kept ones, (v / 10^(3 - k)) % 10, without a second
  // division: above k = 0 the kept digits are that quotient / 10, and at
  // k = 0 a group within 0..9999 leaves a single digit.
  int first_dropped;
  if (kept_digits > 0)
    first_dropped = leading_digits(value, kept_digits + 1) - 10 * kept;
  else if (static_cast<unsigned>(value) < static_cast<unsigned>(kBase))
    first_dropped = value / 1000;
  else
    first_dropped = value / 1000 % 10;
  if (first_dropped >= 5) {
    value = (kept + 1) * div;
    int i = g;
    while (value >= kBase && i > 1) {
      v[i--] = 0;
      value = v[i] + 1;
    }
    if (value >= kBase) {
      v[1] = 0;
      v[0] = CALC_SGNOVF;
    } else {
      v[i] = static_cast<CALC_MNUM>(value);
    }
  } else if (zero_after) {
    v[g] = static_cast<CALC_MNUM>(kept * div);
  }
  if (zero_after) {
    for (int i = g + 1; i <= n; ++i) v[i] = 0;
  }
}

}  // namespace

namespace calc_detail {

int add_groups(const CALC_MNUM* Vm, CALC_MNUM sm, CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  int i = 1;
  while (i <= n && Vm[i] == Vn[i]) ++i;
  const bool vm_larger = i <= n && Vm[i] > Vn[i];
  const CALC_MNUM sn = Vn[0];
  int any = 0;
  if (sm == sn) {
    int carry = 0;
    for (int k = n; k >= 1; --k) {
      int s = Vn[k] + Vm[k] + carry;
      carry = s >= kBase;
      if (carry) s -= kBase;
      Vn[k] = static_cast<CALC_MNUM>(s);
      any |= s;
    }
    if (carry) {
      Vn[0] = CALC_SGNOVF;
      return 1;
    }
    Vn[0] = any ? sn : CALC_SGNPOS;
    return 0;
  }
  const CALC_MNUM* big = vm_larger ? Vm : Vn;
  const CALC_MNUM* small = vm_larger ? Vn : Vm;
  int borrow = 0;
  for (int k = n; k >= 1; --k) {
    int d = big[k] - small[k] - borrow;
    borrow = d < 0;
    if (borrow) d += kBase;
    Vn[k] = static_cast<CALC_MNUM>(d);
    any |= d;
  }
  Vn[0] = any ? (vm_larger ? sm : sn) : CALC_SGNPOS;
  return 0;
}

int cmp_groups(const CALC_MNUM* Vm, const CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  if (Vm[0] == Vn[0]) {
    for (int i = 1; i <= n; ++i) {
      if (Vm[i] != Vn[i]) {
        int d = Vm[i] - Vn[i];
        return Vm[0] == CALC_SGNNEG ? -d : d;
      }
    }
    return 0;
  }
  if (groups_zero(Vm, n) && groups_zero(Vn, n)) return 0;
  return Vm[0] == CALC_SGNPOS ? 1 : -1;
}

}  // namespace calc_detail

namespace {

#if CALC_INLINE_WORDS
using calc_detail::groups_valid;
using calc_detail::lanes_zero;
using calc_detail::load_words;
#endif

// Seven groups, every one of both numbers 0..9999: the word paths apply.
inline bool seven_valid(const CALC_MNUM* Vm, const CALC_MNUM* Vn) {
  if (!seven_groups()) return false;
#if CALC_INLINE_WORDS
  return groups_valid(load_words(Vm), load_words(Vn));
#else
  return mags_valid(load_mag(Vm), load_mag(Vn));
#endif
}

#if !CALC_INLINE_WORDS
// Vn := Vn + (Vm with sign word sm) for calc_add and calc_sub. Vm may be Vn.
int add_signed(const CALC_MNUM* Vm, CALC_MNUM sm, CALC_MNUM* Vn) {
  if (seven_groups()) {
    const Mag a = load_mag(Vm);
    const Mag b = load_mag(Vn);
    if (mags_valid(a, b)) {
      const CALC_MNUM sn = Vn[0];
      Mag r;
      if (sm == sn) {
        if (add_mag(a, b, &r)) {
          store_mag(Vn, CALC_SGNOVF, r);
          return 1;
        }
        store_mag(Vn, (r.hi | r.lo) ? sn : CALC_SGNPOS, r);
        return 0;
      }
      // On equal magnitudes Vn counts as the larger.
      const bool vm_larger = mag_greater(a, b);
      r = vm_larger ? sub_mag(a, b) : sub_mag(b, a);
      store_mag(Vn, (r.hi | r.lo) ? (vm_larger ? sm : sn) : CALC_SGNPOS, r);
      return 0;
    }
  }
  return calc_detail::add_groups(Vm, sm, Vn);
}
#endif

// The sign word of a product or quotient: a zero result is a positive zero,
// as sums are, so that no "-0" reaches a text.
inline CALC_MNUM result_sign(CALC_MNUM a, CALC_MNUM b, const CALC_MNUM* v, int n) {
  return groups_zero(v, n) ? CALC_SGNPOS : static_cast<CALC_MNUM>(a ^ b);
}

const uint64_t kLimb = 100000000;  // two groups

#if !CALC_INLINE_WORDS
// Seven groups (and an empty one in front) as four limbs of two groups each,
// most significant first.
inline void to_limbs(const CALC_MNUM* v, uint64_t* l) {
  l[0] = static_cast<uint64_t>(v[1]);
  l[1] = static_cast<uint64_t>(v[2]) * kBase + static_cast<uint64_t>(v[3]);
  l[2] = static_cast<uint64_t>(v[4]) * kBase + static_cast<uint64_t>(v[5]);
  l[3] = static_cast<uint64_t>(v[6]) * kBase + static_cast<uint64_t>(v[7]);
}
#endif

#if CALC_INLINE_WORDS
// Limbs 2 to 5 of a product (each below 10^8) as the result's words: all
// four split into their groups at once, the quotient by 10000 from a
// multiplication by 2^40 / 10000 rounded up (exact below 2^27), and laid out
// for int_groups 4 (product groups 4 to 10) or 5 (groups 5 to 11). Returns
// the words with sign word 0.
template <int int_groups>
inline __m128i limbs_to_words(uint32_t l2, uint32_t l3, uint32_t l4, uint32_t l5) {
  const __m128i l = _mm_set_epi32(static_cast<int>(l5), static_cast<int>(l4), static_cast<int>(l3),
                                  static_cast<int>(l2));
  const __m128i m = _mm_set1_epi32(109951163);
  const __m128i q02 = _mm_srli_epi64(_mm_mul_epu32(l, m), 40);
  const __m128i q13 = _mm_slli_epi64(_mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(l, 32), m), 40), 32);
  const __m128i q = _mm_or_si128(q02, q13);
  const __m128i r = _mm_sub_epi32(l, _mm_madd_epi16(q, _mm_set1_epi32(kBase)));
  // Each limb's high group, then its low one: groups 4 to 11 in order.
  const __m128i g = _mm_or_si128(q, _mm_slli_epi32(r, 16));
  return int_groups == 4 ? _mm_slli_si128(g, 2) : _mm_insert_epi16(g, 0, 0);
}
#endif

#if CALC_INLINE_WORDS
// The seven columns of the product (10^8 each, most significant first, each
// below 4 x 10^16) from the 16 bytes of both numbers: one multiply-add of
// the word pairs by (10000, 1) makes each number's four limbs, and eight
// multiplications of two limbs at a time make the sixteen products.
inline void product_columns(__m128i x, __m128i y, uint64_t* c0, uint64_t* c1, uint64_t* c2,
                            uint64_t* c3, uint64_t* c4, uint64_t* c5, uint64_t* c6) {
  const __m128i k = _mm_set_epi16(1, kBase, 1, kBase, 1, kBase, 1, 0);
  const __m128i a = _mm_madd_epi16(x, k);  // a0 a1 a2 a3
  const __m128i b = _mm_madd_epi16(y, k);  // b0 b1 b2 b3
  const __m128i ao = _mm_srli_epi64(a, 32);            // a1 . a3 .
  const __m128i bo = _mm_srli_epi64(b, 32);            // b1 . b3 .
  const __m128i bx = _mm_shuffle_epi32(b, 0x4E);       // b2 . b0 .
  const __m128i by = _mm_shuffle_epi32(b, 0x1B);       // b3 . b1 .
  const __m128i p04 = _mm_mul_epu32(a, b);    // a0b0, a2b2
  const __m128i p26 = _mm_mul_epu32(ao, bo);  // a1b1, a3b3
  const __m128i p15 = _mm_add_epi64(_mm_mul_epu32(a, bo), _mm_mul_epu32(ao, b));  // c1, c5
  const __m128i p22 = _mm_mul_epu32(a, bx);   // a0b2, a2b0
  const __m128i p44 = _mm_mul_epu32(ao, by);  // a1b3, a3b1
  const __m128i p33 = _mm_add_epi64(_mm_mul_epu32(a, by), _mm_mul_epu32(ao, bx));  // both c3
  const __m128i p24 = _mm_add_epi64(_mm_add_epi64(_mm_unpacklo_epi64(p22, p44), _mm_unpackhi_epi64(p22, p44)),
                                    _mm_unpackhi_epi64(_mm_unpacklo_epi64(p04, p26), p04));  // c2, c4
  const __m128i p3 = _mm_add_epi64(p33, _mm_unpackhi_epi64(p33, p33));
  *c0 = static_cast<uint64_t>(_mm_cvtsi128_si64(p04));
  *c6 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(p26, p26)));
  *c1 = static_cast<uint64_t>(_mm_cvtsi128_si64(p15));
  *c5 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(p15, p15)));
  *c2 = static_cast<uint64_t>(_mm_cvtsi128_si64(p24));
  *c4 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(p24, p24)));
  *c3 = static_cast<uint64_t>(_mm_cvtsi128_si64(p3));
}
#endif

// calc_mul for seven valid groups with int_groups 4 or 5: the product in
// base 10^8 columns (each below 4 x 10^16), carried in one pass from the
// least significant column. Product group m (0..13) is the high group of
// limb m / 2 for even m, the low one for odd m; the result is groups I to
// I + 6, anything before them is an overflow.
template <int int_groups>
int mul_seven(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  const CALC_MNUM sign = static_cast<CALC_MNUM>(Vm[0] ^ Vn[0]);
  uint64_t c0, c1, c2, c3, c4, c5, c6;
#if CALC_INLINE_WORDS
  product_columns(load_words(Vm), load_words(Vn), &c0, &c1, &c2, &c3, &c4, &c5, &c6);
#else
  uint64_t a[4], b[4];
  to_limbs(Vm, a);
  to_limbs(Vn, b);
  c0 = a[0] * b[0];
  c1 = a[0] * b[1] + a[1] * b[0];
  c2 = a[0] * b[2] + a[1] * b[1] + a[2] * b[0];
  c3 = a[0] * b[3] + a[1] * b[2] + a[2] * b[1] + a[3] * b[0];
  c4 = a[1] * b[3] + a[2] * b[2] + a[3] * b[1];
  c5 = a[2] * b[3] + a[3] * b[2];
  c6 = a[3] * b[3];
#endif
  uint64_t q = c6 / kLimb;
  c5 += q;
  q = c5 / kLimb;
  const uint32_t l5 = static_cast<uint32_t>(c5 - q * kLimb);
  c4 += q;
  q = c4 / kLimb;
  const uint32_t l4 = static_cast<uint32_t>(c4 - q * kLimb);
  c3 += q;
  q = c3 / kLimb;
  const uint32_t l3 = static_cast<uint32_t>(c3 - q * kLimb);
  c2 += q;
  // Limbs 0 and 1 (and any carry into them) are overflow under both layouts;
  // under 5 integer groups limb 2's high group is too.
  const bool high = (c0 | c1) != 0 || c2 >= (int_groups == 4 ? kLimb : static_cast<uint64_t>(kBase));
  // An overflow keeps the low groups.
  const uint32_t l2 = static_cast<uint32_t>(__builtin_expect(c2 >= kLimb, 0) ? c2 % kLimb : c2);
#if CALC_INLINE_WORDS
  // The sign word from the limbs, not from the words, so that it is ready
  // before them; limb 5's low group is past the result under 4 integer groups.
  const uint32_t last = int_groups == 4 ? static_cast<uint32_t>(l5 >= static_cast<uint32_t>(kBase)) : l5;
  CALC_MNUM s = (l2 | l3 | l4 | last) ? sign : CALC_SGNPOS;
  if (high) s = CALC_SGNOVF;
  const __m128i w = limbs_to_words<int_groups>(l2, l3, l4, l5);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Vn), _mm_insert_epi16(w, s, 0));
#else
  uint32_t g[8] = {l2 / kBase, l2 % kBase, l3 / kBase, l3 % kBase,
                   l4 / kBase, l4 % kBase, l5 / kBase, l5 % kBase};
  const uint32_t* r = g + (int_groups - 4);
  const uint32_t any = r[0] | r[1] | r[2] | r[3] | r[4] | r[5] | r[6];
  CALC_MNUM s = any ? sign : CALC_SGNPOS;
  if (high) s = CALC_SGNOVF;
  store8(Vn, static_cast<uint16_t>(s) | static_cast<uint64_t>(r[0]) << 16 |
                 static_cast<uint64_t>(r[1]) << 32 | static_cast<uint64_t>(r[2]) << 48);
  store8(Vn + 4, static_cast<uint64_t>(r[3]) | static_cast<uint64_t>(r[4]) << 16 |
                     static_cast<uint64_t>(r[5]) << 32 | static_cast<uint64_t>(r[6]) << 48);
#endif
  return high ? 1 : 0;
}

// Division by a group value d (2..9999) of a number below 10000 * 10000 as a
// multiplication by a rounded-up reciprocal: the estimate is exact or one too
// large (the error stays below num / 2^32 < 1/32), and one step corrects it.
class GroupDivisor {
 public:
  explicit GroupDivisor(int d) : d_(static_cast<uint32_t>(d)), inv_(0xFFFFFFFFu / d_ + 1) {}
  int Divide(int num, int* rem) const {
    const uint32_t n = static_cast<uint32_t>(num);
    uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(n) * inv_) >> 32);
    int32_t r = static_cast<int32_t>(n - q * d_);
    if (r < 0) {
      --q;
      r += static_cast<int32_t>(d_);
    }
    *rem = r;
    return static_cast<int>(q);
  }

 private:
  uint32_t d_;
  uint32_t inv_;
};

// Long division in base 10000 of u[0..ul) by v[0..vl), most significant group
// first, v[0] != 0, vl <= ul; writes ul - vl + 1 quotient groups to q.
void divide_groups(const int* u, int ul, const int* v, int vl, int* q) {
  if (vl == 1) {
    if (v[0] == 1) {
      for (int k = 0; k < ul; ++k) q[k] = u[k];
      return;
    }
    const GroupDivisor d(v[0]);
    int r = 0;
    for (int k = 0; k < ul; ++k) q[k] = d.Divide(r * kBase + u[k], &r);
    return;
  }
  // Scale both so the divisor's top group is at least base / 2; then each
  // estimated quotient group is at most two too large (Knuth, algorithm D).
  int un[2 * kMaxGroups + 2];
  int vn[kMaxGroups + 1];
  const int scale = kBase / (v[0] + 1);
  int carry = 0;
  for (int k = vl - 1; k >= 0; --k) {
    int p = v[k] * scale + carry;
    vn[k] = p % kBase;
    carry = p / kBase;
  }
  carry = 0;
  for (int k = ul - 1; k >= 0; --k) {
    int p = u[k] * scale + carry;
    un[k + 1] = p % kBase;
    carry = p / kBase;
  }
  un[0] = carry;
  const GroupDivisor top(vn[0]);
  for (int j = 0; j <= ul - vl; ++j) {
    int rhat;
    int qhat = top.Divide(un[j] * kBase + un[j + 1], &rhat);
    while (qhat >= kBase || qhat * vn[1] > rhat * kBase + un[j + 2]) {
      --qhat;
      rhat += vn[0];
      if (rhat >= kBase) break;
    }
    int borrow = 0;
    carry = 0;
    for (int k = vl - 1; k >= 0; --k) {
      int p = qhat * vn[k] + carry;
      carry = p / kBase;
      int t = un[j + 1 + k] - p % kBase - borrow;
      borrow = t < 0;
      un[j + 1 + k] = borrow ? t + kBase : t;
    }
    int top = un[j] - carry - borrow;
    if (top < 0) {
      --qhat;
      carry = 0;
      for (int k = vl - 1; k >= 0; --k) {
        int t = un[j + 1 + k] + vn[k] + carry;
        carry = t >= kBase;
        un[j + 1 + k] = carry ? t - kBase : t;
      }
      top += carry;
    }
    un[j] = top;
    q[j] = qhat;
  }
}

// Groups g[first..end) paired from the right end into limbs of 10^8, most
// significant first, g[first] != 0; groups at or past avail read as 0.
// Returns the number of limbs.
inline int to_limbs_from(const CALC_MNUM* g, int first, int end, int avail, uint64_t* limb) {
  const int count = end - first;
  int k = 0;
  int i = first;
  if (count & 1) {
    limb[k++] = static_cast<uint64_t>(g[i]);
    ++i;
  }
  for (; i < end; i += 2) {
    const uint64_t hi = i < avail ? static_cast<uint64_t>(g[i]) : 0;
    const uint64_t lo = i + 1 < avail ? static_cast<uint64_t>(g[i + 1]) : 0;
    limb[k++] = hi * kBase + lo;
  }
  return k;
}

// Value of a number's groups as a 64-bit integer, when its top group is 0
// and its next two are below top (so that the value is below top x 10^16).
inline bool small_value(const CALC_MNUM* v, uint64_t top, uint64_t* value) {
  const uint64_t l1 = static_cast<uint64_t>(v[2]) * kBase + static_cast<uint64_t>(v[3]);
  if (v[1] != 0 || l1 >= top) return false;
  const uint64_t l2 = static_cast<uint64_t>(v[4]) * kBase + static_cast<uint64_t>(v[5]);
  const uint64_t l3 = static_cast<uint64_t>(v[6]) * kBase + static_cast<uint64_t>(v[7]);
  *value = (l1 * kLimb + l2) * kLimb + l3;
  return true;
}

// calc_div for seven valid groups with 2 or 3 decimal groups, the dividend
// below 1844 x 10^16 (under 2^64) and the divisor below 461 x 10^16 (under
// 2^62), both non-zero: calc_div's result, or -1 (nothing written) for other
// operands. With U and V the values of the groups and d the decimal groups,
// the quotient U x 10^(4d) / V is q x 10^(4d) + r x 10^(4d) / V, q and r from
// one hardware division. The second part, below 10^12, is estimated in double
// precision, whose relative error (a few units of 2^-53) leaves it at most 1
// off; the remainder, exact in 64-bit arithmetic that wraps (it lies within
// (-V, 2V)), tells which way.
int div_small(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  const int dec_groups = GMNumDecD4;
  uint64_t u, v;
  if ((dec_groups != 2 && dec_groups != 3) || !small_value(Vn, 1844, &u) ||
      !small_value(Vm, 461, &v) || u == 0 || v == 0)
    return -1;
  const CALC_MNUM sign = static_cast<CALC_MNUM>(Vm[0] ^ Vn[0]);
  const uint64_t scale = dec_groups == 3 ? 1000000000000ull : kLimb;
  const uint64_t q = u / v;
  const uint64_t r = u % v;
  uint64_t low = static_cast<uint64_t>(static_cast<double>(r) * (static_cast<double>(scale) / static_cast<double>(v)));
  const int64_t rem = static_cast<int64_t>(r * scale - low * v);
  if (rem < 0)
    --low;
  else if (static_cast<uint64_t>(rem) >= v)
    ++low;
  uint64_t w0, w1;
  if (dec_groups == 3) {
    // q fills groups 1 to 4, low groups 5 to 7.
    if (q >= kLimb * kLimb) {
      calc_zer(Vn);
      return 1;
    }
    const uint32_t qh = static_cast<uint32_t>(q / kLimb), ql = static_cast<uint32_t>(q % kLimb);
    const uint32_t lh = static_cast<uint32_t>(low / kLimb), ll = static_cast<uint32_t>(low % kLimb);
    w0 = static_cast<uint64_t>(qh / kBase) << 16 | static_cast<uint64_t>(qh % kBase) << 32 |
         static_cast<uint64_t>(ql / kBase) << 48;
    w1 = static_cast<uint64_t>(ql % kBase) | static_cast<uint64_t>(lh) << 16 |
         static_cast<uint64_t>(ll / kBase) << 32 | static_cast<uint64_t>(ll % kBase) << 48;
  } else {
    // q (below 1845 x 10^16) fills groups 1 to 5, low groups 6 and 7.
    const uint64_t qh = q / kLimb;
    const uint32_t ql = static_cast<uint32_t>(q % kLimb);
    const uint32_t qt = static_cast<uint32_t>(qh / kBase), qm = static_cast<uint32_t>(qh % kBase);
    const uint32_t l = static_cast<uint32_t>(low);
    w0 = static_cast<uint64_t>(qt / kBase) << 16 | static_cast<uint64_t>(qt % kBase) << 32 |
         static_cast<uint64_t>(qm) << 48;
    w1 = static_cast<uint64_t>(ql / kBase) | static_cast<uint64_t>(ql % kBase) << 16 |
         static_cast<uint64_t>(l / kBase) << 32 | static_cast<uint64_t>(l % kBase) << 48;
  }
  const CALC_MNUM s = (q | low) != 0 ? sign : CALC_SGNPOS;
  store8(Vn, w0 | static_cast<uint16_t>(s));
  store8(Vn + 4, w1);
  return 0;
}

// calc_div for seven valid groups, both operands non-zero: long division in
// base 10^8, so a quotient digit and each step of its multiply-and-subtract
// cover two groups at once.
int div_seven(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  const int n = 7;
  const CALC_MNUM sign = static_cast<CALC_MNUM>(Vm[0] ^ Vn[0]);
  // Dividend Vn scaled by 10000^dec_groups; a trailing zero group of the
  // divisor only shifts the quotient: floor(U / (V * b)) = floor(floor(U / b) / V).
  int vl = n;
  while (Vm[vl] == 0) --vl;
  const int ul = n + GMNumDecD4 - (n - vl);
  int fu = 1;
  while (Vn[fu] == 0) ++fu;
  int fv = 1;
  while (Vm[fv] == 0) ++fv;
  uint64_t u[kMaxGroups + 2];
  uint64_t v[kMaxGroups / 2 + 1] = {};
  const int nu = fu - 1 < ul ? to_limbs_from(Vn + 1, fu - 1, ul, n, u + 1) : 0;
  const int nv = to_limbs_from(Vm + 1, fv - 1, vl, n, v);
  uint64_t q[kMaxGroups + 1];
  int nq = 0;
  if (nu >= nv) {
    nq = nu - nv + 1;
    if (nv == 1) {
      const uint64_t d = v[0];
      uint64_t r = 0;
      for (int k = 0; k < nu; ++k) {
        const uint64_t num = r * kLimb + u[k + 1];
        q[k] = num / d;
        r = num % d;
      }
    } else {
      // Scale both so the divisor's top limb is at least 10^8 / 2; each
      // estimated quotient limb is then at most two too large.
      const uint64_t scale = kLimb / (v[0] + 1);
      uint64_t carry = 0;
      for (int k = nv - 1; k >= 0; --k) {
        const uint64_t p = v[k] * scale + carry;
        v[k] = p % kLimb;
        carry = p / kLimb;
      }
      carry = 0;
      for (int k = nu; k >= 1; --k) {
        const uint64_t p = u[k] * scale + carry;
        u[k] = p % kLimb;
        carry = p / kLimb;
      }
      u[0] = carry;
      u[nu + 1] = 0;  // read by the estimate's check only
      for (int j = 0; j < nq; ++j) {
        const uint64_t num = u[j] * kLimb + u[j + 1];
        uint64_t qhat = num / v[0];
        uint64_t rhat = num % v[0];
        while (qhat >= kLimb || qhat * v[1] > rhat * kLimb + u[j + 2]) {
          --qhat;
          rhat += v[0];
          if (rhat >= kLimb) break;
        }
        uint64_t mul_carry = 0;
        int64_t borrow = 0;
        for (int k = nv - 1; k >= 0; --k) {
          const uint64_t p = qhat * v[k] + mul_carry;
          mul_carry = p / kLimb;
          int64_t t = static_cast<int64_t>(u[j + 1 + k]) - static_cast<int64_t>(p % kLimb) - borrow;
          borrow = t < 0;
          u[j + 1 + k] = static_cast<uint64_t>(borrow ? t + static_cast<int64_t>(kLimb) : t);
        }
        int64_t top = static_cast<int64_t>(u[j]) - static_cast<int64_t>(mul_carry) - borrow;
        if (top < 0) {
          --qhat;
          uint64_t c = 0;
          for (int k = nv - 1; k >= 0; --k) {
            const uint64_t t = u[j + 1 + k] + v[k] + c;
            c = t >= kLimb;
            u[j + 1 + k] = c ? t - kLimb : t;
          }
          top += static_cast<int64_t>(c);
        }
        u[j] = static_cast<uint64_t>(top);
        q[j] = qhat;
      }
    }
  }
  // The quotient's last limb holds the last two groups; anything past seven
  // groups is an overflow.
  uint32_t high = 0;
  for (int k = 0; k < nq - 4; ++k) high |= static_cast<uint32_t>(q[k]);
  if (nq >= 4) high |= static_cast<uint32_t>(q[nq - 4]) / kBase;
  if (high) {
    calc_zer(Vn);
    return 1;
  }
  uint32_t any = 0;
  for (int r = 0; r < 4; ++r) {
    const uint32_t limb = r < nq ? static_cast<uint32_t>(q[nq - 1 - r]) : 0;
    any |= limb;
    Vn[n - 2 * r] = static_cast<CALC_MNUM>(limb % kBase);
    if (r < 3) Vn[n - 2 * r - 1] = static_cast<CALC_MNUM>(limb / kBase);
  }
  Vn[0] = any ? sign : CALC_SGNPOS;
  return 0;
}

}  // namespace

int calc_set_precision(SINT nint, SINT ndec) {
  if (nint < 1 || ndec < 0 || nint + ndec > CALC_MXDIGITS) return -1;
  const int int_groups = (nint + 3) / 4;
  const int dec_groups = (ndec + 4) / 4;
  if (int_groups + dec_groups > kMaxGroups) return -1;
  GMNtInt = nint;
  GMNtDec = ndec;
  GMNtDig = static_cast<SINT>(nint + ndec);
  GMMxLen = static_cast<SINT>(GMNtDig + 1);
  GMNumIntD4 = static_cast<SINT>(int_groups);
  GMNumDecD4 = static_cast<SINT>(dec_groups);
  GMNtDigD4 = static_cast<SINT>(int_groups + dec_groups);
  GMMxLenIntD4 = static_cast<SINT>(GMNtDigD4 + 1);
  return 0;
}

int calc_set_decimal_point(char ind) {
  if (ind == ',') {
    GMDecPoint = ',';
    GMCommaSepar = '.';
    return 0;
  }
  if (ind == '.') {
    GMDecPoint = '.';
    GMCommaSepar = ',';
    return 0;
  }
  return -1;
}

char* calc_chkstr(const char** s, SINT* pn_int, SINT* pn_dec, SINT* psigno) {
  int ni, nd, sign;
  *s = scan_text(*s, &ni, &nd, &sign);
  *pn_int = clamp_sint(ni);
  *pn_dec = clamp_sint(nd);
  *psigno = static_cast<SINT>(sign);
  return nullptr;
}

char* calc_stom(const char* s, CALC_MNUM* Vn) {
  if (parse_plain(s, Vn)) return nullptr;
  int ni, nd, sign;
  const char* p = scan_text(s, &ni, &nd, &sign);
  if (nd > GMNtDec) nd = GMNtDec;
  if (ni > GMNtInt) return CALC_STOM_TOO_LONG;
  const int n = GMNtDigD4;
  const int int_groups = GMNumIntD4;
  for (int i = 1; i <= n; ++i) Vn[i] = 0;
  Vn[0] = static_cast<CALC_MNUM>(sign);

  int g = int_groups - (ni - 1) / 4;
  int acc = 0;
  for (int left = ni; left > 0; --left) {
    acc = acc * 10 + digit_value(*p++);
    if ((left - 1) % 4 == 0) {
      Vn[g++] = static_cast<CALC_MNUM>(acc);
      acc = 0;
    }
  }
  if (*p != '\0') ++p;  // the decimal point

  g = int_groups + 1;
  int in_group = 0;
  for (int k = 0; k < nd; ++k) {
    acc = acc * 10 + digit_value(*p++);
    if (++in_group == 4) {
      Vn[g++] = static_cast<CALC_MNUM>(acc);
      acc = 0;
      in_group = 0;
    }
  }
  if (in_group) Vn[g] = static_cast<CALC_MNUM>(acc * kKeepDiv[in_group]);
  return nullptr;
}

void calc_mtos(const CALC_MNUM* Vm, char* s, SINT ds, SINT ndec, int positive_sign,
               int no_blank_spaces_after_sign) {
  int width = ds;
  if (width > CALC_MXDIGITS) width = CALC_MXDIGITS;
  if (width < 0) width = 0;
  int nd = ndec;
  if (width < nd) nd = width - 10;
  if (nd < 0) nd = 0;
  // No room for the point and the decimals: keep what fits after the point.
  if (nd > 0 && nd >= width) nd = width - 1;

  const int int_groups = GMNumIntD4;
  const int n = GMNtDigD4;
  CALC_MNUM v[CALC_MXELEMD4];
  if (seven_groups()) {
    store8(v, load8(Vm));
    store8(v + 4, load8(Vm + 4));
  } else {
    for (int i = 0; i <= n; ++i) v[i] = Vm[i];
  }
  round_at(v, nd, false);

  const int int_pos = nd > 0 ? width - nd - 1 : width;
  const CALC_MNUM sign = v[0];
  const bool sign_shown = int_pos >= 1 && sign != CALC_SGNPOS;
  const int first_digit = sign_shown ? 1 : 0;

  int lead = first_digit;  // first position that may be trimmed or moved
  if (!sign_shown && int_pos >= 1 && positive_sign && calc_not_zero(Vm)) lead = 1;
  // Integer characters from the first that is not "0" (a "####" group counts
  // whole); the positions above them hold "0" and turn blank, except the
  // last integer position.
  int sig = 0;
  for (int g = 1; g <= int_groups; ++g) {
    if (v[g] != 0) {
      sig = 4 * (int_groups - g) + group_width(v[g]);
      break;
    }
  }
  // The digits from the units upwards, four at a time while a whole group
  // finds room. They go straight to the text: a copy through a local buffer
  // would read four bytes just written as two pairs, which stalls.
  const bool all_shown = sig <= int_pos - lead;
  int stop = all_shown ? int_pos - (sig > 0 ? sig : 1) : first_digit;
  if (stop < first_digit) stop = first_digit;  // no integer position at all
  int pos = int_pos;  // one past the next position to fill
  for (int g = int_groups; g >= 1 && pos > stop; --g) {
    if (pos - 4 >= stop) {
      put_group(s + pos - 4, v[g]);
      pos -= 4;
    } else {
      for (int k = 3; pos > stop; --k) s[--pos] = group_char(v[g], k);
    }
  }
  if (all_shown) {
    put_blanks(s, first_digit, pos);
  } else {
    // Digits cut off at the left: the zeros to blank are inside the number.
    while (pos > first_digit) s[--pos] = '0';
    for (int p = lead; p < int_pos - 1 && s[p] == '0'; ++p) s[p] = ' ';
  }
  if (sign_shown) {
    s[0] = sign == CALC_SGNNEG ? '-' : '?';
  } else if (lead == 1) {
    s[0] = '+';
  }

  if (nd > 0) {
    s[int_pos] = GMDecPoint;
    char* d = s + int_pos + 1;
    int left = nd;
    for (int g = int_groups + 1; g <= n && left > 0; ++g) {
      if (left >= 4) {
        put_group(d, v[g]);
        d += 4;
        left -= 4;
      } else {
        for (int k = 0; left > 0; ++k, --left) *d++ = group_char(v[g], k);
      }
    }
    for (; left > 0; --left) *d++ = '0';
  }
  s[width] = '\0';

  if (no_blank_spaces_after_sign) {
    int q = lead;
    while (q < width && s[q] == ' ') ++q;
    if (q > lead) std::memmove(s + lead, s + q, static_cast<size_t>(width - q + 1));
  }
}

void calc_redondear(CALC_MNUM* Vm, short n_dec, int poner_ceros_despues) {
  round_at(Vm, n_dec, poner_ceros_despues != 0);
}

#if CALC_INLINE_WORDS
// The header's inline operations, emitted here too so that the library
// exports them for hosts that call them through the symbol.
namespace {
struct Exported {
  int (*add)(const CALC_MNUM*, CALC_MNUM*);
  int (*sub)(const CALC_MNUM*, CALC_MNUM*);
  int (*cmp)(const CALC_MNUM*, const CALC_MNUM*);
  void (*mtom)(const CALC_MNUM*, CALC_MNUM*);
};
__attribute__((used)) const Exported kExported = {calc_add, calc_sub, calc_cmp, calc_mtom};
}  // namespace
#else
int calc_add(const CALC_MNUM* Vm, CALC_MNUM* Vn) { return add_signed(Vm, Vm[0], Vn); }

int calc_sub(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  // The negated sign is passed rather than written into Vm, so Vm is never
  // touched and calc_sub(x, x) gives zero.
  return add_signed(Vm, static_cast<CALC_MNUM>(~Vm[0]), Vn);
}
#endif

// calc_mul by the group columns, for other layouts and odd groups. Kept out
// of line so that the word path does not pay for its frame.
static __attribute__((noinline)) int mul_groups(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  const int int_groups = GMNumIntD4;
  // Column i + j collects group i of Vm times group j of Vn; at most 8
  // products of 9999 * 9999 each, so 32 bits hold a column.
  uint32_t col[2 * kMaxGroups + 1] = {};
  int im = 1, jn = 1;
  while (im <= n && Vm[im] == 0) ++im;
  while (jn <= n && Vn[jn] == 0) ++jn;
  for (int i = im; i <= n; ++i) {
    const uint32_t a = static_cast<uint32_t>(Vm[i]);
    if (a == 0) continue;
    for (int j = jn; j <= n; ++j) col[i + j] += a * static_cast<uint32_t>(Vn[j]);
  }
  // Columns before im + jn start empty: the one just before takes a carry of
  // any size, the one before that a carry below 10000.
  for (int c = 2 * n; c >= im + jn - 1 && c > 1; --c) {
    col[c - 1] += col[c] / kBase;
    col[c] %= kBase;
  }
  // Every column above the first integer group must be empty, not only the
  // one next to it.
  bool overflow = false;
  for (int c = 1; c <= int_groups; ++c) overflow |= col[c] != 0;
  const CALC_MNUM sm = Vm[0];
  const CALC_MNUM sn = Vn[0];
  for (int r = 1; r <= n; ++r) Vn[r] = static_cast<CALC_MNUM>(col[int_groups + r]);
  if (overflow) {
    Vn[0] = CALC_SGNOVF;
    return 1;
  }
  Vn[0] = result_sign(sm, sn, Vn, n);
  return 0;
}

int calc_mul(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  const int int_groups = GMNumIntD4;
  if (int_groups == 4 && seven_valid(Vm, Vn)) return mul_seven<4>(Vm, Vn);
  if (int_groups == 5 && seven_valid(Vm, Vn)) return mul_seven<5>(Vm, Vn);
  return mul_groups(Vm, Vn);
}

int calc_muli(int Vi, CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  const uint64_t m = Vi < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(Vi))
                            : static_cast<uint64_t>(Vi);
  uint64_t carry = 0;
  for (int k = n; k >= 1; --k) {
    uint64_t p = static_cast<uint64_t>(static_cast<uint16_t>(Vn[k])) * m + carry;
    Vn[k] = static_cast<CALC_MNUM>(p % kBase);
    carry = p / kBase;
  }
  if (carry) {
    Vn[0] = CALC_SGNOVF;
    return 1;
  }
  const CALC_MNUM neg = Vi < 0 ? CALC_SGNNEG : CALC_SGNPOS;
  Vn[0] = result_sign(Vn[0], neg, Vn, n);
  return 0;
}

// calc_div by groups of 10000, for other layouts, odd groups and zeros.
static __attribute__((noinline)) int div_groups(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  const int dec_groups = GMNumDecD4;
  const CALC_MNUM sign = static_cast<CALC_MNUM>(Vm[0] ^ Vn[0]);
  if (groups_zero(Vn, n)) {
    Vn[0] = CALC_SGNPOS;
    return 1;
  }
  if (groups_zero(Vm, n)) {
    calc_zer(Vn);
    return 1;
  }
  // Dividend Vn scaled by 10000^dec_groups so the quotient comes out in units
  // of the last group; leading zero groups are dropped from both operands.
  int u[2 * kMaxGroups];
  int v[kMaxGroups] = {};
  int ul = 0, vl = 0;
  int i = 1;
  while (Vn[i] == 0) ++i;
  for (; i <= n; ++i) u[ul++] = Vn[i];
  for (int k = 0; k < dec_groups; ++k) u[ul++] = 0;
  i = 1;
  while (Vm[i] == 0) ++i;
  for (; i <= n; ++i) v[vl++] = Vm[i];
  // A trailing zero group of the divisor only shifts the quotient:
  // floor(U / (V * b)) = floor(floor(U / b) / V).
  while (v[vl - 1] == 0) {
    --vl;
    --ul;
  }

  int q[2 * kMaxGroups];
  int ql = 0;
  if (ul >= vl) {
    ql = ul - vl + 1;
    if (ql > n + 1) {
      calc_zer(Vn);
      return 1;
    }
    divide_groups(u, ul, v, vl, q);
  }
  if (ql == n + 1 && q[0] != 0) {
    calc_zer(Vn);
    return 1;
  }
  for (int r = n; r >= 1; --r) {
    int k = ql - 1 - (n - r);
    Vn[r] = static_cast<CALC_MNUM>(k >= 0 ? q[k] : 0);
  }
  Vn[0] = result_sign(sign, 0, Vn, n);
  return 0;
}

int calc_div(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  if (seven_valid(Vm, Vn)) {
    const int r = div_small(Vm, Vn);
    if (r >= 0) return r;
    if (!groups_zero(Vm, 7) && !groups_zero(Vn, 7)) return div_seven(Vm, Vn);
  }
  return div_groups(Vm, Vn);
}

int calc_do(const CALC_MNUM* Vm, SINT op, CALC_MNUM* Vn) {
  switch (op) {
    case '+':
      return calc_add(Vm, Vn);
    case '-':
      return calc_sub(Vm, Vn);
    case '*':
      return calc_mul(Vm, Vn);
    case '/':
      return calc_div(Vm, Vn);
    default:
      return -1;
  }
}

#if !CALC_INLINE_WORDS
int calc_cmp(const CALC_MNUM* Vm, const CALC_MNUM* Vn) { return calc_cmp_inline(Vm, Vn); }
#endif

int calc_not_zero(const CALC_MNUM* Vm) { return groups_zero(Vm, GMNtDigD4) ? 0 : 1; }

int calc_with_decimals(const CALC_MNUM* Vm, int n_dec) {
  if (n_dec <= 0) return 0;
  const int n = GMNtDigD4;
  int g = GMNumIntD4 + 1;
  for (; n_dec >= 4 && g <= n; n_dec -= 4, ++g)
    if (Vm[g] != 0) return 1;
  if (n_dec > 0 && g <= n && leading_digits(Vm[g], n_dec) != 0) return 1;
  return 0;
}

int calc_truncate(CALC_MNUM* Vm, int n_dec) {
  if (n_dec < 0) n_dec = 0;
  const int n = GMNtDigD4;
  const int g = GMNumIntD4 + n_dec / 4 + 1;
  if (g > n) return 0;
  const int kept_digits = n_dec % 4;
  Vm[g] = static_cast<CALC_MNUM>(leading_digits(Vm[g], kept_digits) * kKeepDiv[kept_digits]);
  for (int i = g + 1; i <= n; ++i) Vm[i] = 0;
  return 0;
}

#if !CALC_INLINE_WORDS
void calc_mtom(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  if (seven_groups()) {
    // Both halves read before either is written: overlap stays harmless.
    const uint64_t a = load8(Vm);
    const uint64_t b = load8(Vm + 4);
    store8(Vn, a);
    store8(Vn + 4, b);
    return;
  }
  std::memmove(Vn, Vm, sizeof(CALC_MNUM) * static_cast<size_t>(GMNtDigD4 + 1));
}
#endif

void calc_zer(CALC_MNUM* Vn) {
  std::memset(Vn, 0, sizeof(CALC_MNUM) * static_cast<size_t>(GMNtDigD4 + 1));
}

void calc_com(CALC_MNUM* Vm) {
  if (Vm[0] != 0) Vm[0] = CALC_SGNOVF;
  for (int i = 1; i <= GMNtDigD4; ++i) Vm[i] = static_cast<CALC_MNUM>(kBase - 1 - Vm[i]);
}
