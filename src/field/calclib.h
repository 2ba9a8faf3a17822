// Fixed-point decimal numbers in base-10000 digit groups, with a process-wide
// precision, and their conversion from and to fixed-width text.
//
// A number is an array of CALC_MXELEMD4 words: word 0 is the sign (0 positive
// or zero, -1 negative, 9 overflow), then GMNumIntD4 integer groups (most
// significant first) and GMNumDecD4 decimal groups; every group holds 0..9999.
// Numbers made under one precision are read under that precision only.
#ifndef VELTA_FIELD_CALCLIB_H
#define VELTA_FIELD_CALCLIB_H

#include <cstdint>
#include <cstring>

// The sum, difference, copy and compare are inline on x86-64 (below), where
// a number's 16 bytes fit one register; the library exports them under the
// same names all the same.
#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define CALC_INLINE_WORDS 1
#else
#define CALC_INLINE_WORDS 0
#endif

typedef int16_t CALC_MNUM;
typedef int16_t SINT;

#define CALC_MXDIGITS 32
#define CALC_MXELEMD4 (CALC_MXDIGITS / 4 + 1)
#define COMMON_CALC_SIZE 9
// Widest text of a number under 16.8, with sign and point.
#define DFN_MAX_NUM_ASCII_DOUBLE_LEN 26

#define CALC_SGN 0
#define CALC_SGNPOS 0
#define CALC_SGNNEG (-1)
#define CALC_SGNOVF 9

// What calc_stom answers for a text with more integer digits than GMNtInt.
#define CALC_STOM_TOO_LONG (reinterpret_cast<char*>(2))

// The precision. Written only by calc_set_precision and calc_set_decimal_point,
// which the client's initialisation calls before its threads start.
extern SINT GMNtInt;       // integer digits
extern SINT GMNtDec;       // decimal digits
extern SINT GMNtDig;       // GMNtInt + GMNtDec
extern SINT GMMxLen;       // GMNtDig + 1
extern SINT GMNumIntD4;    // integer groups
extern SINT GMNumDecD4;    // decimal groups
extern SINT GMNtDigD4;     // groups after the sign word
extern SINT GMMxLenIntD4;  // words in use
extern char GMDecPoint;
extern char GMCommaSepar;  // kept, used by no operation

// 0; -1 and nothing changed for a precision a number of CALC_MXELEMD4 words
// cannot hold (more than 32 digits or more than 8 groups, no integer digit, a
// negative count).
int calc_set_precision(SINT nint, SINT ndec);
// "," or "." becomes the decimal point, the other the separator; -1 otherwise.
int calc_set_decimal_point(char ind);

// Null on success; CALC_STOM_TOO_LONG (Vn unchanged) for too many integer digits.
char* calc_stom(const char* s, CALC_MNUM* Vn);
// Counts integer and decimal characters and takes the sign; advances *s past
// leading blanks, the sign and the blanks after it. Always null.
char* calc_chkstr(const char** s, SINT* pn_int, SINT* pn_dec, SINT* psigno);
// Formats Vm ds characters wide (at most 32) with ndec decimals, rounded half
// away from zero; s must hold ds + 1 characters.
void calc_mtos(const CALC_MNUM* Vm, char* s, SINT ds, SINT ndec, int positive_sign,
               int no_blank_spaces_after_sign);
// Rounds in place at n_dec decimals; a carry out of the top group marks overflow.
void calc_redondear(CALC_MNUM* Vm, short n_dec, int poner_ceros_despues);

// Vn := Vn + Vm, Vn - Vm, Vm * Vn, Vi * Vn: 1 and sign word 9 on overflow, else 0.
#if CALC_INLINE_WORDS
inline int calc_add(const CALC_MNUM* Vm, CALC_MNUM* Vn);
inline int calc_sub(const CALC_MNUM* Vm, CALC_MNUM* Vn);
#else
int calc_add(const CALC_MNUM* Vm, CALC_MNUM* Vn);
int calc_sub(const CALC_MNUM* Vm, CALC_MNUM* Vn);
#endif
int calc_mul(const CALC_MNUM* Vm, CALC_MNUM* Vn);
int calc_muli(int Vi, CALC_MNUM* Vn);
// Vn := Vn / Vm truncated; 1 with Vn zero for a zero operand or an overflow.
int calc_div(const CALC_MNUM* Vm, CALC_MNUM* Vn);
// op '+', '-', '*' or '/'; -1 for any other op.
int calc_do(const CALC_MNUM* Vm, SINT op, CALC_MNUM* Vn);
// Below 0, 0 or above 0 as Vm < Vn, Vm == Vn, Vm > Vn; -0 equals +0.
#if CALC_INLINE_WORDS
inline int calc_cmp(const CALC_MNUM* Vm, const CALC_MNUM* Vn);
#else
int calc_cmp(const CALC_MNUM* Vm, const CALC_MNUM* Vn);
#endif
// calc_cmp, the same results, for callers that compare in a loop (keys, sorts).
inline int calc_cmp_inline(const CALC_MNUM* Vm, const CALC_MNUM* Vn);

int calc_not_zero(const CALC_MNUM* Vm);
int calc_with_decimals(const CALC_MNUM* Vm, int n_dec);
int calc_truncate(CALC_MNUM* Vm, int n_dec);
#if CALC_INLINE_WORDS
inline void calc_mtom(const CALC_MNUM* Vm, CALC_MNUM* Vn);
#else
void calc_mtom(const CALC_MNUM* Vm, CALC_MNUM* Vn);
#endif
void calc_zer(CALC_MNUM* Vn);
void calc_com(CALC_MNUM* Vm);

namespace calc_detail {

// Vn := Vn + (Vm with sign word sm), by the group loops: any layout, any
// group values. Vm may be Vn.
int add_groups(const CALC_MNUM* Vm, CALC_MNUM sm, CALC_MNUM* Vn);
// calc_cmp by the group loops.
int cmp_groups(const CALC_MNUM* Vm, const CALC_MNUM* Vn);

#if CALC_INLINE_WORDS
// Seven groups (both precisions in use) make words 0 to 7 one 16-byte
// register, lane k holding word k: a carry or borrow moves one lane down, to
// the more significant group, by a 2-byte shift of the register.
inline __m128i load_words(const CALC_MNUM* v) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
}

// Lanes 1 to 7 of both 0..9999: as unsigned words none is above 9999.
inline bool groups_valid(__m128i x, __m128i y) {
  const __m128i top = _mm_set1_epi16(9999);
  const __m128i over = _mm_or_si128(_mm_subs_epu16(x, top), _mm_subs_epu16(y, top));
  return (_mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) | 3) == 0xFFFF;
}

// Lanes 1 to 7 all 0.
inline bool lanes_zero(__m128i x) {
  return (_mm_movemask_epi8(_mm_cmpeq_epi16(x, _mm_setzero_si128())) | 3) == 0xFFFF;
}

// Sums of groups (lane 0 empty) brought back to 0..9999, the carries moved
// down; lane 0 ends 1 when group 1 carried out.
inline __m128i carry_sum(__m128i s) {
  const __m128i top = _mm_set1_epi16(9999);
  const __m128i base = _mm_set1_epi16(10000);
  __m128i c = _mm_cmpgt_epi16(s, top);
  s = _mm_sub_epi16(_mm_sub_epi16(s, _mm_and_si128(c, base)), _mm_srli_si128(c, 2));
  // A 9999 that took a carry: rare, one more step each.
  while (_mm_movemask_epi8(c = _mm_cmpgt_epi16(s, top)) != 0)
    s = _mm_sub_epi16(_mm_sub_epi16(s, _mm_and_si128(c, base)), _mm_srli_si128(c, 2));
  return s;
}

// Differences of groups (big - small, lane 0 empty) brought back to 0..9999.
inline __m128i borrow_diff(__m128i d) {
  const __m128i base = _mm_set1_epi16(10000);
  __m128i b = _mm_cmplt_epi16(d, _mm_setzero_si128());
  d = _mm_add_epi16(_mm_add_epi16(d, _mm_and_si128(b, base)), _mm_srli_si128(b, 2));
  // A 0 that lent: rare, one more step each.
  while (_mm_movemask_epi8(b = _mm_cmplt_epi16(d, _mm_setzero_si128())) != 0)
    d = _mm_add_epi16(_mm_add_epi16(d, _mm_and_si128(b, base)), _mm_srli_si128(b, 2));
  return d;
}

inline void store_words(CALC_MNUM* v, __m128i x, CALC_MNUM sign) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_insert_epi16(x, sign, 0));
}

// Vn := Vn + (Vm with sign word sm), the one sum behind calc_add and
// calc_sub: equal signs add the lanes, different ones take the smaller
// magnitude from the larger. (Computing both and picking one by masks
// measured slower: the branch on the signs is the cheaper part.)
inline int add_signed(const CALC_MNUM* Vm, CALC_MNUM sm, CALC_MNUM* Vn) {
  if (GMNtDigD4 != 7) return add_groups(Vm, sm, Vn);
  const __m128i xa = load_words(Vm);
  const __m128i xb = load_words(Vn);
  if (!groups_valid(xa, xb)) return add_groups(Vm, sm, Vn);
  const __m128i groups = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
  const __m128i a = _mm_and_si128(xa, groups);
  const __m128i b = _mm_and_si128(xb, groups);
  const CALC_MNUM sn = static_cast<CALC_MNUM>(_mm_cvtsi128_si32(xb));
  if (sm == sn) {
    const __m128i r = carry_sum(_mm_add_epi16(a, b));
    if (_mm_cvtsi128_si32(r) & 0xFFFF) {
      store_words(Vn, r, CALC_SGNOVF);
      return 1;
    }
    store_words(Vn, r, lanes_zero(r) ? CALC_SGNPOS : sn);
    return 0;
  }
  const int differ = ~_mm_movemask_epi8(_mm_cmpeq_epi16(a, b)) & 0xFFFC;
  if (differ == 0) {
    store_words(Vn, _mm_setzero_si128(), CALC_SGNPOS);
    return 0;
  }
  const int i = __builtin_ctz(static_cast<unsigned>(differ)) >> 1;
  const bool vm_larger = Vm[i] > Vn[i];
  const __m128i big = vm_larger ? a : b;
  const __m128i small = vm_larger ? b : a;
  const __m128i r = borrow_diff(_mm_sub_epi16(big, small));
  store_words(Vn, r, vm_larger ? sm : sn);
  return 0;
}

// The first group that differs, found from the lanes that compare unequal;
// with none, group 7, whose difference is then 0.
inline int cmp_words(const CALC_MNUM* Vm, const CALC_MNUM* Vn) {
  const __m128i x = load_words(Vm);
  const __m128i y = load_words(Vn);
  const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y)));
  if ((differ & 3) == 0) {
    const int i = __builtin_ctz(differ | 0x8000u) >> 1;
    const int d = Vm[i] - Vn[i];
    return Vm[0] == CALC_SGNNEG ? -d : d;
  }
  // Different sign words: two zeros are equal whatever their signs.
  if (lanes_zero(_mm_or_si128(x, y))) return 0;
  return Vm[0] == CALC_SGNPOS ? 1 : -1;
}
#endif

}  // namespace calc_detail

#if CALC_INLINE_WORDS
inline int calc_add(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  return calc_detail::add_signed(Vm, Vm[0], Vn);
}

// The negated sign is passed rather than written into Vm, so Vm is never
// touched and calc_sub(x, x) gives zero.
inline int calc_sub(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  return calc_detail::add_signed(Vm, static_cast<CALC_MNUM>(~Vm[0]), Vn);
}

inline int calc_cmp(const CALC_MNUM* Vm, const CALC_MNUM* Vn) {
  if (GMNtDigD4 != 7) return calc_detail::cmp_groups(Vm, Vn);
  return calc_detail::cmp_words(Vm, Vn);
}

inline int calc_cmp_inline(const CALC_MNUM* Vm, const CALC_MNUM* Vn) { return calc_cmp(Vm, Vn); }

// One 16-byte store, so that the 16-byte load of the operation that usually
// follows is forwarded from it.
inline void calc_mtom(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  if (GMNtDigD4 == 7) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Vn), calc_detail::load_words(Vm));
    return;
  }
  std::memmove(Vn, Vm, sizeof(CALC_MNUM) * static_cast<size_t>(GMNtDigD4 + 1));
}
#else
// With seven groups (both precisions in use) words 0 to 7 are 16 bytes: two
// 8-byte loads a side, and the first differing word found from the lowest set
// bit of their exclusive or.
inline int calc_cmp_inline(const CALC_MNUM* Vm, const CALC_MNUM* Vn) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (GMNtDigD4 == 7) {
    uint64_t m0, m1, n0, n1;
    std::memcpy(&m0, Vm, 8);
    std::memcpy(&m1, Vm + 4, 8);
    std::memcpy(&n0, Vn, 8);
    std::memcpy(&n1, Vn + 4, 8);
    if (Vm[0] == Vn[0]) {
      uint64_t x = m0 ^ n0;
      int i;
      if (x != 0) {
        i = __builtin_ctzll(x) >> 4;
      } else {
        x = m1 ^ n1;
        if (x == 0) return 0;
        i = 4 + (__builtin_ctzll(x) >> 4);
      }
      const int d = Vm[i] - Vn[i];
      return Vm[0] == CALC_SGNNEG ? -d : d;
    }
    // Different sign words: two zeros are equal whatever their signs.
    if ((((m0 | n0) >> 16) | m1 | n1) == 0) return 0;
    return Vm[0] == CALC_SGNPOS ? 1 : -1;
  }
#endif
  return calc_detail::cmp_groups(Vm, Vn);
}
#endif

#endif
