/*
 * Turns a 16-byte key into 52 subkeys, derives the schedule that undoes them, and runs 64-bit
 * blocks through the IDEA rounds. To encipher, a caller expands the key and passes the subkeys to
 * a cipher function; to decipher, it passes them through ideaInvertKey first and uses the same
 * cipher functions, because the direction lies in the subkeys alone. The functions keep no state
 * between calls, and chaining blocks is left to the caller.
 */
#include "transport/crypt/idea.h"

#include <cstring>

#include "common/bytes.h"

namespace {

// Multiplication modulo 65537, with 0 standing for 65536.
inline uint16_t Mul(uint16_t a, uint16_t b) {
  // 65536 is -1 modulo 65537, so the product is -b, that is 65537 - b, which is 1 - b in 16 bits.
  // With both operands 0 the result is 1.
  if (a == 0) return static_cast<uint16_t>(1 - b);
  if (b == 0) return static_cast<uint16_t>(1 - a);
  uint32_t p = static_cast<uint32_t>(a) * b;
  // 2^16 is -1 modulo 65537, so hi * 2^16 + lo reduces to lo - hi; when that is negative, adding
  // 65537 is adding 1 in 16 bits. For 2 * 32768, lo = 0 and hi = 1 give 0, which stands for 65536.
  uint16_t lo = static_cast<uint16_t>(p);
  uint16_t hi = static_cast<uint16_t>(p >> 16);
  return static_cast<uint16_t>(lo - hi + (lo < hi ? 1 : 0));
}

}  // namespace

unsigned short mulInv(unsigned int x_in) {
  uint16_t x = static_cast<uint16_t>(x_in);
  if (x <= 1) return x;  // 0 and 1 are their own inverses
  // Euclid's algorithm on 65537 and x. Throughout, x equals t0 times the input and y equals -t1
  // times the input, modulo 65537, so whichever reaches 1 first yields the inverse; the y side
  // needs the sign turned, hence 1 - t1. Input 2 gives t1 = 32768, y = 1 and the result 32769, and
  // 2 * 32769 = 65538 is 1.
  uint16_t t1 = static_cast<uint16_t>(0x10001u / x);
  uint16_t y = static_cast<uint16_t>(0x10001u % x);
  if (y == 1) return static_cast<uint16_t>(1 - t1);
  uint16_t t0 = 1;
  do {
    uint16_t q = x / y;
    x = x % y;
    t0 = static_cast<uint16_t>(t0 + q * t1);
    if (x == 1) return t0;
    q = y / x;
    y = y % x;
    t1 = static_cast<uint16_t>(t1 + q * t0);
  } while (y != 1);
  return static_cast<uint16_t>(1 - t1);
}

void ideaExpandKey(const unsigned char* key, unsigned short* EK) {
  for (int j = 0; j < 8; j++) EK[j] = get_be16(key + 2 * j);
  // Each further group of eight is the previous 128 bits rotated left by 25.
  for (int j = 8; j < IDEAKEYLEN; j++) {
    // base is the start of the previous group, and the & 7 wraps inside it: EK[8] joins EK[1] and
    // EK[2], while EK[14] joins EK[7] and EK[0].
    int base = (j & ~7) - 8;
    int a = base + ((j + 1) & 7);
    int b = base + ((j + 2) & 7);
    EK[j] = static_cast<uint16_t>((EK[a] << 9) | (EK[b] >> 7));
  }
}

void ideaInvertKey(const unsigned short* EK, unsigned short* DK) {
  uint16_t temp[IDEAKEYLEN];
  // EK is read forwards while temp is filled from its end, so the last subkeys used in enciphering
  // come first in deciphering. Multiplicative subkeys are inverted, additive ones negated, and the
  // pair used inside each round is only moved.
  uint16_t* p = temp + IDEAKEYLEN;
  uint16_t t1 = mulInv(*EK++);
  uint16_t t2 = static_cast<uint16_t>(-*EK++);
  uint16_t t3 = static_cast<uint16_t>(-*EK++);
  *--p = mulInv(*EK++);
  *--p = t3;
  *--p = t2;
  *--p = t1;
  for (int i = 0; i < IDEAROUNDS - 1; i++) {
    t1 = *EK++;
    *--p = *EK++;
    *--p = t1;
    t1 = mulInv(*EK++);
    t2 = static_cast<uint16_t>(-*EK++);
    t3 = static_cast<uint16_t>(-*EK++);
    *--p = mulInv(*EK++);
    *--p = t2;  // middle additive subkeys swap in inner rounds
    *--p = t3;
    *--p = t1;
  }
  t1 = *EK++;
  *--p = *EK++;
  *--p = t1;
  t1 = mulInv(*EK++);
  t2 = static_cast<uint16_t>(-*EK++);
  t3 = static_cast<uint16_t>(-*EK++);
  *--p = mulInv(*EK++);
  *--p = t3;
  *--p = t2;
  *--p = t1;
  // DK is written only after EK has been read in full, so both may be the same array.
  std::memcpy(DK, temp, sizeof temp);
  std::memset(temp, 0, sizeof temp);
}

void ideaCipher(unsigned char* in, unsigned char* out, const unsigned short* key) {
  uint16_t x1 = get_be16(in), x2 = get_be16(in + 2), x3 = get_be16(in + 4), x4 = get_be16(in + 6);
  for (int r = 0; r < IDEAROUNDS; r++) {
    x1 = Mul(x1, *key++);
    x2 = static_cast<uint16_t>(x2 + *key++);
    x3 = static_cast<uint16_t>(x3 + *key++);
    x4 = Mul(x4, *key++);
    // The two middle words are kept as they were before mixing, because each ends up in the
    // other's place at the end of the round.
    uint16_t s3 = x3;
    x3 ^= x1;
    x3 = Mul(x3, *key++);
    uint16_t s2 = x2;
    x2 ^= x4;
    x2 = static_cast<uint16_t>(x2 + x3);
    x2 = Mul(x2, *key++);
    x3 = static_cast<uint16_t>(x3 + x2);
    x1 ^= x2;
    x4 ^= x3;
    x2 ^= s3;
    x3 ^= s2;
  }
  x1 = Mul(x1, *key++);
  x3 = static_cast<uint16_t>(x3 + *key++);
  x2 = static_cast<uint16_t>(x2 + *key++);
  x4 = Mul(x4, *key);
  put_be16(out, x1);
  put_be16(out + 2, x3);  // the last round's swap is undone
  put_be16(out + 4, x2);
  put_be16(out + 6, x4);
}

void ideaCipherBlocks(const unsigned char* in, unsigned char* out, int blocks, const unsigned short* key) {
  // Groups of four blocks run their rounds side by side: each block is a
  // chain of dependent multiplications, and four chains keep the multiplier
  // busy where one leaves it waiting.
  const int kLanes = 4;
  for (; blocks >= kLanes; blocks -= kLanes, in += kLanes * IDEABLOCKSIZE, out += kLanes * IDEABLOCKSIZE) {
    // All four blocks are loaded before any output is written, which is what allows in and out to
    // be the same area.
    uint16_t x1[kLanes], x2[kLanes], x3[kLanes], x4[kLanes];
    for (int j = 0; j < kLanes; j++) {
      const unsigned char* b = in + j * IDEABLOCKSIZE;
      x1[j] = get_be16(b);
      x2[j] = get_be16(b + 2);
      x3[j] = get_be16(b + 4);
      x4[j] = get_be16(b + 6);
    }
    const unsigned short* k = key;
    for (int r = 0; r < IDEAROUNDS; r++, k += 6) {
      for (int j = 0; j < kLanes; j++) {
        uint16_t a = Mul(x1[j], k[0]);
        uint16_t b = static_cast<uint16_t>(x2[j] + k[1]);
        uint16_t c = static_cast<uint16_t>(x3[j] + k[2]);
        uint16_t d = Mul(x4[j], k[3]);
        uint16_t t1 = Mul(static_cast<uint16_t>(a ^ c), k[4]);
        uint16_t t2 = Mul(static_cast<uint16_t>((b ^ d) + t1), k[5]);
        t1 = static_cast<uint16_t>(t1 + t2);
        x1[j] = static_cast<uint16_t>(a ^ t2);
        x4[j] = static_cast<uint16_t>(d ^ t1);
        x2[j] = static_cast<uint16_t>(c ^ t2);
        x3[j] = static_cast<uint16_t>(b ^ t1);
      }
    }
    // k has advanced 48 subkeys by now and points at the last four, for the output step.
    for (int j = 0; j < kLanes; j++) {
      unsigned char* b = out + j * IDEABLOCKSIZE;
      put_be16(b, Mul(x1[j], k[0]));
      put_be16(b + 2, static_cast<uint16_t>(x3[j] + k[1]));
      put_be16(b + 4, static_cast<uint16_t>(x2[j] + k[2]));
      put_be16(b + 6, Mul(x4[j], k[3]));
    }
  }
  unsigned char blk[IDEABLOCKSIZE];
  // The one to three blocks left over go singly: nine blocks make two groups and one single.
  for (; blocks > 0; blocks--, in += IDEABLOCKSIZE, out += IDEABLOCKSIZE) {
    std::memcpy(blk, in, IDEABLOCKSIZE);
    ideaCipher(blk, out, key);
  }
}

// Sets only the vector (zeros for a null iv) and the count; oldcipher and key keep their contents.
void ideaCfbReinit(IdeaCfbContext* context, const unsigned char* iv) {
  if (iv != nullptr)
    std::memcpy(context->iv, iv, IDEABLOCKSIZE);
  else
    std::memset(context->iv, 0, IDEABLOCKSIZE);
  context->bufleft = 0;
}
