// Unsigned multiprecision arithmetic on arrays of 32-bit units, least
// significant unit first, at one process-wide precision (global_precision
// units); modular multiplication and exponentiation for RSA.
#ifndef VELTA_TRANSPORT_CRYPT_MPILIB_H
#define VELTA_TRANSPORT_CRYPT_MPILIB_H

#include <cstdint>

typedef uint32_t unit;
typedef unit* unitptr;

#define UNITSIZE 32
#define MAX_KEY_BITS 2048
#define MIN_KEY_BITS 384
#define SLOP_BITS 32
#define MAX_BIT_PRECISION (MAX_KEY_BITS + 2 * UNITSIZE)
#define MAX_BYTE_PRECISION (MAX_BIT_PRECISION / 8)
#define MAX_UNIT_PRECISION (MAX_BIT_PRECISION / UNITSIZE)

// Units every operation works on; at most MAX_UNIT_PRECISION. Numbers are
// arrays of MAX_UNIT_PRECISION units.
extern short global_precision;
void set_precision(short prec);

void mp_move(unitptr dst, const unit* src);
void mp_burn(unitptr r);  // zero the whole array
bool mp_addc(unitptr r1, const unit* r2, bool carry);
bool mp_subb(unitptr r1, const unit* r2, bool borrow);
bool mp_rotate_left(unitptr r1, bool carry);
short mp_compare(const unit* r1, const unit* r2);
bool mp_inc(unitptr r);
bool mp_dec(unitptr r);
void mp_neg(unitptr r);
void mp_init(unitptr r, unsigned short value);
short significance(const unit* r);
short countbits(const unit* r);
void mp_lshift_unit(unitptr r);
int mp_udiv(unitptr remainder, unitptr quotient, const unit* dividend, const unit* divisor);
int mp_mod(unitptr remainder, const unit* dividend, const unit* divisor);
unsigned short mp_shortmod(const unit* dividend, unsigned short divisor);
int mp_mult(unitptr prod, const unit* multiplicand, const unit* multiplier);

// Modular multiplication against a staged modulus n: the images n << i
// (i = 0..31) and, per multiplication, the images m * 2^i mod n.
int stage_modulus(const unit* n);
void stage_mp_images(unitptr images[UNITSIZE], const unit* m);
int mp_modmult(unitptr prod, const unit* multiplicand, const unit* multiplier);
void modmult_burn();

// result = base ^ exponent mod n. -1 base and exponent both zero, -2 n zero
// or its top bit (at the current precision) set, -3 base >= n, -4 exponent
// >= n; 0 otherwise.
int mp_modexp(unitptr result, const unit* base, const unit* exponent, const unit* n);
// result = M ^ d mod pq from dp, dq and u = p^-1 mod q (p < q); the first
// error of mp_modexp, with result 1, or 0.
int mp_modexp_crt(unitptr result, const unit* M, const unit* p, const unit* q, const unit* dp,
                  const unit* dq, const unit* u);

#endif
