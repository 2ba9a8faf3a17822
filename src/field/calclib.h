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
int calc_add(const CALC_MNUM* Vm, CALC_MNUM* Vn);
int calc_sub(const CALC_MNUM* Vm, CALC_MNUM* Vn);
int calc_mul(const CALC_MNUM* Vm, CALC_MNUM* Vn);
int calc_muli(int Vi, CALC_MNUM* Vn);
// Vn := Vn / Vm truncated; 1 with Vn zero for a zero operand or an overflow.
int calc_div(const CALC_MNUM* Vm, CALC_MNUM* Vn);
// op '+', '-', '*' or '/'; -1 for any other op.
int calc_do(const CALC_MNUM* Vm, SINT op, CALC_MNUM* Vn);
// Below 0, 0 or above 0 as Vm < Vn, Vm == Vn, Vm > Vn; -0 equals +0.
int calc_cmp(const CALC_MNUM* Vm, const CALC_MNUM* Vn);
// calc_cmp, the same results, for callers that compare in a loop (keys, sorts).
inline int calc_cmp_inline(const CALC_MNUM* Vm, const CALC_MNUM* Vn);

int calc_not_zero(const CALC_MNUM* Vm);
int calc_with_decimals(const CALC_MNUM* Vm, int n_dec);
int calc_truncate(CALC_MNUM* Vm, int n_dec);
void calc_mtom(const CALC_MNUM* Vm, CALC_MNUM* Vn);
void calc_zer(CALC_MNUM* Vn);
void calc_com(CALC_MNUM* Vm);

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
  return calc_cmp(Vm, Vn);
}

#endif
