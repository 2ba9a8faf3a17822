/*
 * Does fixed-width arithmetic on little-endian unit arrays and builds modular exponentiation from
 * it. Nearly every routine works on the low global_precision units, so operands must be valid at
 * that width and units above it are left as they were. mp_modexp narrows the precision to fit the
 * modulus, stages the modulus images, runs mp_modmult repeatedly, then clears the staging and
 * restores the precision. mp_modexp_crt does this once for each prime and joins the two results.
 * The precision and the staging tables are shared by the whole process, so two calls must not
 * overlap.
 */
#include "transport/crypt/mpilib.h"

#include <cstring>

short global_precision = MAX_UNIT_PRECISION;

namespace {

// Staging of the modulus and of the multiplicand (process-wide, as the
// callers never overlap).
unit g_moduli[UNITSIZE][MAX_UNIT_PRECISION];
unit g_msu_moduli[UNITSIZE];   // most significant unit of each image
unit g_nmsu_moduli[UNITSIZE];  // the unit below it
unit g_mpd[UNITSIZE][MAX_UNIT_PRECISION];
// The cached top units are taken at this width, so global_precision must stay the same from
// stage_modulus to the last mp_modmult that uses the images.
short g_mod_units = 0;  // precision the modulus was staged at

inline int Units() { return global_precision; }

bool TestZero(const unit* r) {
  for (int i = 0; i < Units(); i++)
    if (r[i] != 0) return false;
  return true;
}

void SetBit(unitptr r, int bit) { r[bit / UNITSIZE] |= unit{1} << (bit % UNITSIZE); }

bool TestBit(const unit* r, int bit) { return (r[bit / UNITSIZE] >> (bit % UNITSIZE)) & 1; }

void Zero(unitptr r) { std::memset(r, 0, sizeof(unit) * static_cast<size_t>(Units())); }

// prod >= the staged image i, looking first at the two cached top units.
bool AtLeastImage(const unit* prod, int i) {
  // The top two units nearly always decide; the full comparison is needed only when both are equal
  // to the image's.
  int top = g_mod_units - 1;
  if (prod[top] != g_msu_moduli[i]) return prod[top] > g_msu_moduli[i];
  if (top > 0 && prod[top - 1] != g_nmsu_moduli[i]) return prod[top - 1] > g_nmsu_moduli[i];
  return mp_compare(prod, g_moduli[i]) >= 0;
}

}  // namespace

// Out-of-range requests are clamped to 1..MAX_UNIT_PRECISION, so no loop runs past an array.
void set_precision(short prec) {
  if (prec < 1) prec = 1;
  if (prec > MAX_UNIT_PRECISION) prec = MAX_UNIT_PRECISION;
  global_precision = prec;
}

void mp_move(unitptr dst, const unit* src) {
  std::memmove(dst, src, sizeof(unit) * static_cast<size_t>(Units()));
}

// Covers the whole array whatever the current precision, unlike Zero and mp_move.
void mp_burn(unitptr r) { std::memset(r, 0, sizeof(unit) * MAX_UNIT_PRECISION); }

bool mp_addc(unitptr r1, const unit* r2, bool carry) {
  uint64_t c = carry ? 1 : 0;
  for (int i = 0; i < Units(); i++) {
    c += static_cast<uint64_t>(r1[i]) + r2[i];
    r1[i] = static_cast<unit>(c);
    c >>= 32;
  }
  return c != 0;
}

bool mp_subb(unitptr r1, const unit* r2, bool borrow) {
  uint64_t b = borrow ? 1 : 0;
  for (int i = 0; i < Units(); i++) {
    uint64_t d = static_cast<uint64_t>(r1[i]) - r2[i] - b;
    r1[i] = static_cast<unit>(d);
    // A negative difference wraps to the top of the 64-bit range, so bit 63 is the borrow into the
    // next unit.
    b = (d >> 63) & 1;
  }
  return b != 0;
}

// Doubles r1 with carry entering at bit 0 and returns the bit pushed out of the top unit.
bool mp_rotate_left(unitptr r1, bool carry) {
  unit c = carry ? 1 : 0;
  for (int i = 0; i < Units(); i++) {
    unit out = r1[i] >> 31;
    r1[i] = (r1[i] << 1) | c;
    c = out;
  }
  return c != 0;
}

short mp_compare(const unit* r1, const unit* r2) {
  for (int i = Units() - 1; i >= 0; i--) {
    if (r1[i] > r2[i]) return 1;
    if (r1[i] < r2[i]) return -1;
  }
  return 0;
}

// The carry goes on only while units wrap to 0; true means that the whole number wrapped to zero.
bool mp_inc(unitptr r) {
  for (int i = 0; i < Units(); i++)
    if (++r[i] != 0) return false;
  return true;
}

// The test sees each unit before its decrement, so the borrow goes on only through zero units;
// true means that the number was zero and is now all ones.
bool mp_dec(unitptr r) {
  for (int i = 0; i < Units(); i++)
    if (r[i]-- != 0) return false;
  return true;
}

void mp_neg(unitptr r) {
  for (int i = 0; i < Units(); i++) r[i] = ~r[i];
  mp_inc(r);
}

void mp_init(unitptr r, unsigned short value) {
  Zero(r);
  r[0] = value;
}

short significance(const unit* r) {
  for (int i = Units() - 1; i >= 0; i--)
    if (r[i] != 0) return static_cast<short>(i + 1);
  return 0;
}

// Bit length of the number, 0 for zero. Units {0, 5} give 32 + 3 = 35.
short countbits(const unit* r) {
  short units = significance(r);
  if (units == 0) return 0;
  unit top = r[units - 1];
  short bits = static_cast<short>((units - 1) * UNITSIZE);
  while (top != 0) {
    bits++;
    top >>= 1;
  }
  return bits;
}

// Multiplies by 2^32; the top unit is lost, so it must be zero if the value is to be kept.
void mp_lshift_unit(unitptr r) {
  for (int i = Units() - 1; i > 0; i--) r[i] = r[i - 1];
  r[0] = 0;
}

// Binary long division from the dividend's top bit down. For 13 / 5 the remainder runs 1, 3, 6 - 5
// = 1, 3 and the quotient is 2. Working in local arrays lets the outputs share storage with the
// inputs; a zero divisor returns -1 and leaves the outputs alone.
int mp_udiv(unitptr remainder, unitptr quotient, const unit* dividend, const unit* divisor) {
  if (TestZero(divisor)) return -1;
  unit rem[MAX_UNIT_PRECISION] = {0};
  unit quot[MAX_UNIT_PRECISION] = {0};
  for (int bit = countbits(dividend) - 1; bit >= 0; bit--) {
    // A bit shifted out of the top means the remainder is past the divisor.
    bool out = mp_rotate_left(rem, TestBit(dividend, bit));
    if (out || mp_compare(rem, divisor) >= 0) {
      mp_subb(rem, divisor, false);
      if (quotient != nullptr) SetBit(quot, bit);
    }
  }
  mp_move(remainder, rem);
  if (quotient != nullptr) mp_move(quotient, quot);
  mp_burn(rem);
  mp_burn(quot);
  return 0;
}

int mp_mod(unitptr remainder, const unit* dividend, const unit* divisor) {
  return mp_udiv(remainder, nullptr, dividend, divisor);
}

unsigned short mp_shortmod(const unit* dividend, unsigned short divisor) {
  // 65535 cannot be a real remainder, since a remainder is below its 16-bit divisor.
  if (divisor == 0) return 65535;
  uint64_t rem = 0;
  for (int i = Units() - 1; i >= 0; i--) rem = ((rem << 32) | dividend[i]) % divisor;
  return static_cast<unsigned short>(rem);
}

// Shift and add from the multiplier's top bit. Only the low global_precision units of the product
// are kept.
int mp_mult(unitptr prod, const unit* multiplicand, const unit* multiplier) {
  unit acc[MAX_UNIT_PRECISION] = {0};
  for (int bit = countbits(multiplier) - 1; bit >= 0; bit--) {
    mp_rotate_left(acc, false);
    if (TestBit(multiplier, bit)) mp_addc(acc, multiplicand, false);
  }
  mp_move(prod, acc);
  mp_burn(acc);
  return 0;
}

int stage_modulus(const unit* n) {
  g_mod_units = global_precision;
  for (int i = 0; i < UNITSIZE; i++) {
    std::memset(g_moduli[i], 0, sizeof g_moduli[i]);
    mp_move(g_moduli[i], i == 0 ? n : g_moduli[i - 1]);
    // Each image doubles the one before, so n needs at least 31 clear bits at the top of the
    // current width or the high images lose bits.
    if (i > 0) mp_rotate_left(g_moduli[i], false);
    g_msu_moduli[i] = g_moduli[i][g_mod_units - 1];
    g_nmsu_moduli[i] = g_mod_units > 1 ? g_moduli[i][g_mod_units - 2] : 0;
  }
  return 0;
}

void stage_mp_images(unitptr images[UNITSIZE], const unit* m) {
  mp_move(images[0], m);
  for (int i = 1; i < UNITSIZE; i++) {
    mp_move(images[i], images[i - 1]);
    mp_rotate_left(images[i], false);
    // With m below n, a doubled image is below 2n, so one subtraction brings it back under n.
    if (mp_compare(images[i], g_moduli[0]) >= 0) mp_subb(images[i], g_moduli[0], false);
  }
}

int mp_modmult(unitptr prod, const unit* multiplicand, const unit* multiplier) {
  unitptr images[UNITSIZE];
  for (int i = 0; i < UNITSIZE; i++) images[i] = g_mpd[i];
  stage_mp_images(images, multiplicand);
  unit acc[MAX_UNIT_PRECISION] = {0};
  for (int u = significance(multiplier) - 1; u >= 0; u--) {
    // Each pass starts with acc below n. The shift makes it less than 2^32 * n, which is why the
    // width needs 32 spare bits; images 31 to 5 then bring it under 32n.
    mp_lshift_unit(acc);
    for (int i = UNITSIZE - 1; i >= 5; i--)
      if (AtLeastImage(acc, i)) mp_subb(acc, g_moduli[i], false);
    // now acc < 32n
    for (int i = UNITSIZE - 1; i >= 0; i--)
      if ((multiplier[u] >> i) & 1) mp_addc(acc, images[i], false);
    // Up to 32 images, each below n, were added, so acc is below 64n; subtracting 32n, 16n and so
    // on down to n leaves it below n.
    for (int i = 5; i >= 0; i--)
      if (AtLeastImage(acc, i)) mp_subb(acc, g_moduli[i], false);
  }
  // prod is written last, so it may be the same array as either factor, as the squaring in
  // mp_modexp requires.
  mp_move(prod, acc);
  mp_burn(acc);
  return 0;
}

// The images are gone after this; stage_modulus must run again before another mp_modmult.
void modmult_burn() {
  std::memset(g_moduli, 0, sizeof g_moduli);
  std::memset(g_msu_moduli, 0, sizeof g_msu_moduli);
  std::memset(g_nmsu_moduli, 0, sizeof g_nmsu_moduli);
  std::memset(g_mpd, 0, sizeof g_mpd);
}

int mp_modexp(unitptr result, const unit* base, const unit* exponent, const unit* n) {
  if (TestZero(exponent) && TestZero(base)) return -1;
  if (TestZero(n) || (n[Units() - 1] & 0x80000000u) != 0) return -2;
  if (mp_compare(base, n) >= 0) return -3;
  if (mp_compare(exponent, n) >= 0) return -4;
  // result is cleared before the operands are used, so it must not share storage with base,
  // exponent or n.
  Zero(result);  // also the units above the reduced precision
  if (TestZero(exponent)) {
    result[0] = 1;
    return 0;
  }
  short old = global_precision;
  // Room for n plus the 32 spare bits mp_modmult needs: a 1024-bit n gives (1024 + 63) / 32 = 33
  // units.
  set_precision(static_cast<short>((countbits(n) + SLOP_BITS + UNITSIZE - 1) / UNITSIZE));
  stage_modulus(n);
  unit acc[MAX_UNIT_PRECISION] = {0};
  mp_move(acc, base);
  // Starting from base accounts for the exponent's top bit, so the loop begins one bit lower.
  // Exponent 5 (binary 101) squares to b^2, then squares to b^4 and multiplies to b^5.
  for (int bit = countbits(exponent) - 2; bit >= 0; bit--) {
    mp_modmult(acc, acc, acc);
    if (TestBit(exponent, bit)) mp_modmult(acc, acc, base);
  }
  mp_move(result, acc);
  mp_burn(acc);
  modmult_burn();
  set_precision(old);
  return 0;
}

namespace {

// r = a * b mod n, through the staged multiplication at the width
// mp_modexp would use; a and b below n.
void ModMul(unitptr r, const unit* a, const unit* b, const unit* n) {
  short old = global_precision;
  unit acc[MAX_UNIT_PRECISION] = {0};
  set_precision(static_cast<short>((countbits(n) + SLOP_BITS + UNITSIZE - 1) / UNITSIZE));
  stage_modulus(n);
  mp_modmult(acc, a, b);
  // The old width is restored before the move, so the units of r above the reduced width are
  // cleared too.
  set_precision(old);
  mp_move(r, acc);
  mp_burn(acc);
  modmult_burn();
}

}  // namespace

int mp_modexp_crt(unitptr result, const unit* M, const unit* p, const unit* q, const unit* dp,
                  const unit* dq, const unit* u) {
  unit t[MAX_UNIT_PRECISION] = {0};
  unit r1[MAX_UNIT_PRECISION] = {0};
  unit r2[MAX_UNIT_PRECISION] = {0};
  int status = mp_mod(t, M, p);
  if (status == 0) status = mp_modexp(r1, t, dp, p);
  if (status == 0) status = mp_mod(t, M, q);
  if (status == 0) status = mp_modexp(r2, t, dq, q);
  if (status == 0) {
    // r1 is below p and p below q, so adding q once corrects a negative difference. If p is not
    // the smaller prime, the value can stay out of range, and the next test rejects it.
    if (mp_subb(r2, r1, false)) mp_addc(r2, q, false);
    if (mp_compare(u, q) >= 0 || mp_compare(r2, q) >= 0) {
      status = -3;
    } else {
      // Joins the halves as r1 + p * ((r2 - r1) * u mod q). With p = 3, q = 11, u = 4, M = 5 and d
      // = 7, r1 = 2 and r2 = 3, giving 2 + 3 * 4 = 14, which is 5^7 mod 33.
      ModMul(r2, r2, u, q);
      mp_mult(t, p, r2);
      mp_addc(t, r1, false);
      mp_move(result, t);
    }
  }
  if (status != 0) mp_init(result, 1);
  mp_burn(t);
  mp_burn(r1);
  mp_burn(r2);
  return status;
}
