/*
 * Wraps short data in padded blocks and applies RSA to them, and reverses both steps. Public
 * encryption pairs with private decryption through type 2 blocks with random filler, and private
 * encryption pairs with public decryption through type 1 blocks with 0xFF filler. Outgoing data
 * passes through Pack, FromBytes and an exponentiation; incoming numbers pass through an
 * exponentiation, ToBytes and Unpack. Block positions and buffer lengths follow global_precision,
 * which must not change during a call.
 */
#include "transport/crypt/rsaglue1.h"

#include <cstring>

#include "common/bytes.h"
#include "transport/crypt/crypt.h"

namespace {

int Bytes() { return global_precision * 4; }

// Byte string (most significant first, Bytes() long) to number and back.
void FromBytes(unitptr r, const unsigned char* buf) {
  unsigned char tmp[MAX_BYTE_PRECISION];
  int n = Bytes();
  std::memcpy(tmp, buf, static_cast<size_t>(n));
  hiloswap(tmp, n);
  // Clears the units above the current precision too, which the loop below does not reach.
  mp_burn(r);
  for (int i = 0; i < global_precision; i++) r[i] = get_le32(tmp + 4 * i);
  std::memset(tmp, 0, sizeof tmp);
}

void ToBytes(unsigned char* buf, const unit* r) {
  int n = Bytes();
  for (int i = 0; i < global_precision; i++) put_le32(buf + 4 * i, r[i]);
  hiloswap(buf, n);
}

// One byte less than n occupies, so a block read as a number is always below n, as mp_modexp
// demands. A 512-bit n gives 63.
int BlockSize(const unit* n) { return (countbits(n) + 7) / 8 - 1; }

// Type 1 or 2 block for len bytes into buf (Bytes() long): zeros in front,
// the type byte, the filler, 0x00, the data.
int Pack(unsigned char* buf, int type, const unsigned char* in, int len, const unit* n) {
  int bs = BlockSize(n);
  // The type byte and the 0x00 separator take the other two bytes: 18 data bytes in a 63-byte
  // block leave 43 of filler. Type 2 insists on at least one filler byte, type 1 accepts none.
  int filler = bs - len - 2;
  if (len < 0 || filler < (type == 2 ? 1 : 0) || bs > Bytes()) return -4;
  std::memset(buf, 0, static_cast<size_t>(Bytes()));
  unsigned char* b = buf + (Bytes() - bs);
  b[0] = static_cast<unsigned char>(type);
  for (int i = 0; i < filler; i++) {
    if (type == 1) {
      b[1 + i] = 0xFF;
    } else {
      unsigned char r;
      // A zero in the filler would be taken by Unpack for the separator, and the data would appear
      // to start too early.
      do r = cryptRandByte(); while (r == 0);
      b[1 + i] = r;
    }
  }
  b[1 + filler] = 0;
  if (len > 0) std::memcpy(b + 2 + filler, in, static_cast<size_t>(len));
  return 0;
}

// Finds the data of a type 1 or 2 block; returns its length with *start at
// its first byte, or a negative result.
int Unpack(const unsigned char* buf, int type, const unit* n, const unsigned char** start) {
  int bs = BlockSize(n);
  if (bs < 3 || bs > Bytes()) return -9;
  // Everything in front of the block must be zero, as Pack leaves it; a wrong key or damaged input
  // will usually fail here or at the type byte.
  for (int i = 0; i < Bytes() - bs; i++)
    if (buf[i] != 0) return -9;
  const unsigned char* b = buf + (Bytes() - bs);
  if (type == 1) {
    // The reversed layout is recognised by its closing 0x01 and two bytes of the 0xFF run at fixed
    // places, so it is tested before the usual layout, which also starts with 0x01.
    if (bs >= 18 && b[bs - 1] == 0x01 && b[bs - 17] == 0xFF && b[bs - 18] == 0xFF) {
      // Byte-reversed layout: 0x01, the data, 0x00, the 0xFF run, 0x01.
      if (b[0] != 0x01) return -7;
      int i = bs - 2;
      while (i > 0 && b[i] == 0xFF) i--;
      if (i < 1 || b[i] != 0x00) return -9;
      *start = b + 1;
      // The separator is at i and the data fills 1 to i - 1, hence i - 1 bytes.
      return i - 1;
    }
    if (b[0] != 0x01) return -9;
    int i = 1;
    while (i < bs && b[i] == 0xFF) i++;
    if (i >= bs || b[i] != 0x00) return -9;
    *start = b + i + 1;
    // For the 63-byte block with 18 data bytes, the separator is at i = 44 and 63 - 44 - 1 = 18.
    return bs - i - 1;
  }
  if (b[0] != 0x02 && b[bs - 1] == 0x02) {
    // Byte-reversed layout: the data, 0x00, the filler, 0x02.
    int i = bs - 2;
    while (i >= 0 && b[i] != 0x00) i--;
    if (i < 0) return -9;
    *start = b;
    return i;
  }
  if (b[0] != 0x02) return -9;
  int i = 1;
  while (i < bs && b[i] != 0x00) i++;
  if (i >= bs) return -9;
  *start = b + i + 1;
  return bs - i - 1;
}

// dp = d mod (p - 1), dq = d mod (q - 1).
void CrtExponents(unitptr dp, unitptr dq, const unit* d, const unit* p, const unit* q) {
  // p and q are copied because mp_dec works in place and the caller still needs the primes
  // themselves.
  unit t[MAX_UNIT_PRECISION];
  mp_move(t, p);
  mp_dec(t);
  mp_mod(dp, d, t);
  mp_move(t, q);
  mp_dec(t);
  mp_mod(dq, d, t);
  mp_burn(t);
}

}  // namespace

// Returns 0, -4 when the data does not fit a block, or -1 when the exponentiation refuses its
// operands; out is not written on either failure.
int rsa_public_encrypt(unitptr out, unsigned char* in, short len, unitptr e, unitptr n) {
  unsigned char buf[MAX_BYTE_PRECISION];
  unit m[MAX_UNIT_PRECISION] = {0};
  int status = Pack(buf, 2, in, len, n);
  if (status == 0) {
    FromBytes(m, buf);
    if (mp_modexp(out, m, e, n) != 0) status = -1;
  }
  std::memset(buf, 0, sizeof buf);
  mp_burn(m);
  return status;
}

// The unnamed parameter is not used. When the exponentiation fails, the result is -1 and out holds
// the number 1.
int rsa_private_encrypt(unitptr out, unsigned char* in, short len, unitptr, unitptr d, unitptr p,
                        unitptr q, unitptr u, unitptr n) {
  unsigned char buf[MAX_BYTE_PRECISION];
  unit m[MAX_UNIT_PRECISION] = {0};
  unit dp[MAX_UNIT_PRECISION] = {0};
  unit dq[MAX_UNIT_PRECISION] = {0};
  int status = Pack(buf, 1, in, len, n);
  if (status == 0) {
    FromBytes(m, buf);
    CrtExponents(dp, dq, d, p, q);
    if (mp_modexp_crt(out, m, p, q, dp, dq, u) != 0) status = -1;
  }
  std::memset(buf, 0, sizeof buf);
  mp_burn(m);
  mp_burn(dp);
  mp_burn(dq);
  return status;
}

// Returns the data length or a negative code. out needs room for BlockSize(n) - 2 bytes, the
// longest data Unpack can report; it is written only when the length is above 0, and an empty
// block returns 0.
int rsa_public_decrypt(unsigned char* out, unitptr in, unitptr e, unitptr n) {
  unsigned char buf[MAX_BYTE_PRECISION];
  unit m[MAX_UNIT_PRECISION] = {0};
  int status = mp_modexp(m, in, e, n) != 0 ? -1 : 0;
  if (status == 0) {
    ToBytes(buf, m);
    const unsigned char* start = nullptr;
    status = Unpack(buf, 1, n, &start);
    if (status > 0) std::memcpy(out, start, static_cast<size_t>(status));
  }
  std::memset(buf, 0, sizeof buf);
  mp_burn(m);
  return status;
}

int rsa_private_decrypt(unsigned char* out, unitptr in, unitptr, unitptr d, unitptr p, unitptr q,
                        unitptr u, unitptr n) {
  unsigned char buf[MAX_BYTE_PRECISION];
  unit m[MAX_UNIT_PRECISION] = {0};
  unit dp[MAX_UNIT_PRECISION] = {0};
  unit dq[MAX_UNIT_PRECISION] = {0};
  CrtExponents(dp, dq, d, p, q);
  int status = mp_modexp_crt(m, in, p, q, dp, dq, u) != 0 ? -1 : 0;
  if (status == 0) {
    ToBytes(buf, m);
    // start points into buf, so the data must be copied out before buf is cleared below.
    const unsigned char* start = nullptr;
    status = Unpack(buf, 2, n, &start);
    // Unlike rsa_public_decrypt, an empty block counts as an error here, so a result of 0 never
    // occurs.
    if (status == 0) status = -9;  // no data
    if (status > 0) std::memcpy(out, start, static_cast<size_t>(status));
  }
  std::memset(buf, 0, sizeof buf);
  mp_burn(m);
  mp_burn(dp);
  mp_burn(dq);
  return status;
}
