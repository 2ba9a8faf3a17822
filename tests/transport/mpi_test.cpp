/*
 * Checks the multi-precision arithmetic and the RSA block functions on top of it. Small operands
 * are compared with native 64-bit results, large ones with identities and with constants worked
 * out elsewhere. Numbers are arrays of 32-bit units, lowest first, and the arithmetic depends on
 * global_precision, a shared setting that the fixture puts to 18 units before each test and back
 * to the maximum afterwards. The RSA tests share one fixed key and give the unpackers both
 * properly packed blocks and blocks laid out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transport/crypt/crypt.h"
#include "transport/crypt/mpilib.h"
#include "transport/crypt/rsaglue1.h"

namespace {

// The units start at zero because a call at a lower precision may leave the upper ones untouched,
// while To64 and later comparisons read them.
struct Num {
  unit u[MAX_UNIT_PRECISION] = {0};
  unitptr p() { return u; }
};

// Big-endian hex to a number.
Num Hex(const std::string& hex) {
  Num n;
  int bit = 0;
  for (int i = static_cast<int>(hex.size()) - 1; i >= 0; i--, bit += 4) {
    // Digits are taken from the last one back, so "1F" puts 15 at bit 0 and 1 at bit 4.
    char c = hex[static_cast<size_t>(i)];
    unit v = static_cast<unit>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    n.u[bit / 32] |= v << (bit % 32);
  }
  return n;
}

Num Pow2Minus(int bits, unit minus) {
  Num n;
  for (int i = 0; i < bits / 32; i++) n.u[i] = 0xFFFFFFFFu;
  if (bits % 32) n.u[bits / 32] = (1u << (bits % 32)) - 1;
  // The units hold 2^bits - 1 at this point, so minus - 1 is left to take off. With 32 bits or
  // more the lowest unit is all ones and no borrow arises: for 255 and 19 it becomes 0xFFFFFFFF -
  // 18 = 0xFFFFFFED.
  n.u[0] -= minus - 1;
  return n;
}

// Native 64-bit arithmetic is the reference for numbers of up to two units.
Num From64(uint64_t v) {
  Num n;
  n.u[0] = static_cast<unit>(v);
  n.u[1] = static_cast<unit>(v >> 32);
  return n;
}

uint64_t To64(const Num& n) {
  for (int i = 2; i < MAX_UNIT_PRECISION; i++)
    if (n.u[i] != 0) return ~uint64_t{0};  // never a result below
  return (static_cast<uint64_t>(n.u[1]) << 32) | n.u[0];
}

class MpiTest : public ::testing::Test {
 protected:
  void SetUp() override { set_precision(18); }
  void TearDown() override { set_precision(MAX_UNIT_PRECISION); }
};

TEST_F(MpiTest, BasicOperationsAgainstNativeArithmetic) {
  std::mt19937_64 rng(105);
  for (int i = 0; i < 500; i++) {
    // Both factors stay below 2^32, so the product fits the native 64 bits; the second shift
    // varies the length of b.
    uint64_t a = rng() >> 32, b = (rng() >> 32) >> (rng() % 32);
    if (b == 0) b = 1;
    Num x = From64(a), y = From64(b), r, q;
    ASSERT_EQ(mp_mult(r.p(), x.p(), y.p()), 0);
    ASSERT_EQ(To64(r), a * b) << i;

    uint64_t big = rng(), div = rng() >> (rng() % 64);
    if (div == 0) div = 3;
    Num z = From64(big), d = From64(div);
    ASSERT_EQ(mp_udiv(r.p(), q.p(), z.p(), d.p()), 0);
    ASSERT_EQ(To64(q), big / div);
    ASSERT_EQ(To64(r), big % div);
    ASSERT_EQ(mp_mod(r.p(), z.p(), d.p()), 0);
    ASSERT_EQ(To64(r), big % div);
    unsigned short s = static_cast<unsigned short>(1 + rng() % 65535);
    ASSERT_EQ(mp_shortmod(z.p(), s), big % s);

    // Both stay below 2^63, so c + e + 1, with the carry passed in as true, cannot wrap the native
    // sum.
    uint64_t c = rng() >> 1, e = rng() >> 1;
    Num sum = From64(c);
    EXPECT_FALSE(mp_addc(sum.p(), From64(e).u, true));
    ASSERT_EQ(To64(sum), c + e + 1);
    EXPECT_FALSE(mp_subb(sum.p(), From64(e).u, true));
    ASSERT_EQ(To64(sum), c);
    EXPECT_EQ(mp_compare(From64(c).u, From64(e).u), c > e ? 1 : (c < e ? -1 : 0));
  }
}

TEST_F(MpiTest, EdgeCases) {
  Num a = From64(12345), b = From64(12345), zero, r, q;
  EXPECT_EQ(mp_compare(a.p(), b.p()), 0);
  Num ones;
  for (int i = 0; i < 18; i++) ones.u[i] = 0xFFFFFFFFu;
  // One more than all ones leaves the 18 units at zero, with the carry as return value; mp_dec
  // then borrows its way back.
  EXPECT_TRUE(mp_inc(ones.p()));
  EXPECT_EQ(significance(ones.p()), 0);
  EXPECT_TRUE(mp_dec(ones.p()));  // back to all ones
  EXPECT_EQ(countbits(ones.p()), 18 * 32);
  EXPECT_EQ(mp_shortmod(a.p(), 0), 65535);
  EXPECT_EQ(mp_udiv(r.p(), q.p(), a.p(), zero.p()), -1);
  EXPECT_EQ(mp_mod(r.p(), a.p(), zero.p()), -1);

  // Carries, borrows and shifts at the edge of the precision.
  Num top;
  top.u[17] = 0x80000000u;
  Num t = top;
  EXPECT_TRUE(mp_rotate_left(t.p(), true));
  EXPECT_EQ(t.u[17], 0u);
  EXPECT_EQ(t.u[0], 1u);
  t = top;
  EXPECT_TRUE(mp_addc(t.p(), top.p(), false));
  EXPECT_EQ(significance(t.p()), 0);
  Num one = From64(1);
  // This leaves zero holding all ones, so the checks that need a real zero stand above it.
  EXPECT_TRUE(mp_subb(zero.p(), one.p(), false));
  t = From64(7);
  mp_neg(t.p());
  mp_addc(t.p(), From64(7).u, false);
  EXPECT_EQ(significance(t.p()), 0);
  t = From64(0xABCDEF);
  mp_lshift_unit(t.p());
  EXPECT_EQ(t.u[0], 0u);
  EXPECT_EQ(t.u[1], 0xABCDEFu);
  mp_init(t.p(), 513);
  EXPECT_EQ(countbits(t.p()), 10);
  EXPECT_EQ(significance(t.p()), 1);

  // Division whose remainder passes the top bit of the precision.
  Num big;
  for (int i = 0; i < 18; i++) big.u[i] = 0xFFFFFFFFu;
  Num div = top;
  div.u[0] = 1;  // 2^575 + 1
  // Taking 2^575 + 1 from 2^576 - 1 leaves 2^575 - 2, so the quotient is 1. The lines below
  // rebuild the dividend as q * div + r.
  ASSERT_EQ(mp_udiv(r.p(), q.p(), big.p(), div.p()), 0);
  EXPECT_EQ(To64(q), 1u);
  Num back;
  mp_mult(back.p(), q.p(), div.p());
  mp_addc(back.p(), r.p(), false);
  EXPECT_EQ(mp_compare(back.p(), big.p()), 0);
}

TEST_F(MpiTest, ModexpErrors) {
  Num n = From64(1000003), base = From64(5), exp = From64(7), zero, r;
  // Codes by cause: -1 for zero to the power zero, -2 for a modulus that is zero or sets the top
  // bit of the precision, -3 for a base and -4 for an exponent not below the modulus.
  EXPECT_EQ(mp_modexp(r.p(), zero.p(), zero.p(), n.p()), -1);
  EXPECT_EQ(mp_modexp(r.p(), base.p(), exp.p(), zero.p()), -2);
  Num top = n;
  top.u[17] = 0x80000000u;
  EXPECT_EQ(mp_modexp(r.p(), base.p(), exp.p(), top.p()), -2);
  EXPECT_EQ(mp_modexp(r.p(), n.p(), exp.p(), n.p()), -3);
  EXPECT_EQ(mp_modexp(r.p(), base.p(), n.p(), n.p()), -4);
  ASSERT_EQ(mp_modexp(r.p(), base.p(), zero.p(), n.p()), 0);
  EXPECT_EQ(To64(r), 1u);
  // Neither the error exits nor the success may leave the shared precision changed, or later calls
  // would work on the wrong number of units.
  EXPECT_EQ(global_precision, 18);
}

TEST_F(MpiTest, ModexpAgainstNativeAndKnownValues) {
  std::mt19937_64 rng(9);
  for (int i = 0; i < 200; i++) {
    // m is odd and between 3 and 2^31 + 1, so the squares in the reference loop fit in 64 bits.
    // Base and exponent are reduced because mp_modexp refuses values not below the modulus; zero
    // to the power zero is avoided for the same reason.
    uint64_t m = ((rng() >> 33) | 1) + 2, b = rng() % m, e = rng() % m;
    if (b == 0 && e == 0) e = 1;
    uint64_t want = 1 % m, base = b;
    for (uint64_t k = e; k != 0; k >>= 1) {
      if (k & 1) want = want * base % m;
      base = base * base % m;
    }
    Num r;
    ASSERT_EQ(mp_modexp(r.p(), From64(b).u, From64(e).u, From64(m).u), 0);
    ASSERT_EQ(To64(r), want) << i;
  }
  // Fermat on known primes: a^(p-1) = 1 (mod p).
  set_precision(MAX_UNIT_PRECISION);
  struct Prime {
    int bits;
    unit minus;
  } primes[] = {{127, 1}, {255, 19}, {256, 189}, {521, 1}};
  // 127 and 255 bits leave one bit free in the top unit, 256 bits fill eight units exactly, and
  // 521 bits reach 9 bits into the 17th.
  for (const Prime& pr : primes) {
    Num p = Pow2Minus(pr.bits, pr.minus), e = p, r;
    mp_dec(e.p());
    for (unit a : {2u, 3u, 0xDEADBEEFu}) {
      ASSERT_EQ(mp_modexp(r.p(), From64(a).u, e.p(), p.p()), 0);
      EXPECT_EQ(To64(r), 1u) << pr.bits << " " << a;
    }
  }
  // 3^(2^200 + 7) mod 2^255 - 19, computed elsewhere with Python's pow.
  Num p = Pow2Minus(255, 19), e, r;
  e.u[200 / 32] = 1u << (200 % 32);
  e.u[0] |= 7;
  ASSERT_EQ(mp_modexp(r.p(), From64(3).u, e.p(), p.p()), 0);
  Num want = Hex("2ebdec3354ff1e184fb9f03736bbcc011af6e5f3c8e2588e2950a4130509c126");
  EXPECT_EQ(mp_compare(r.p(), want.p()), 0);
  EXPECT_EQ(global_precision, MAX_UNIT_PRECISION);
}

TEST_F(MpiTest, ModmultWithStagedModulus) {
  Num n = Pow2Minus(255, 19), a = Hex("1234567890abcdef1122334455667788"), b, r, full, want;
  for (int i = 0; i < 8; i++) b.u[i] = 0x9E3779B9u * static_cast<unit>(i + 1);
  // b starts above n, its top unit being 0xF1BBCDC8 against 0x7FFFFFFF, and is reduced before it
  // serves as a factor.
  mp_mod(b.p(), b.p(), n.p());
  // Against multiply-then-divide.
  mp_mult(full.p(), a.p(), b.p());
  mp_mod(want.p(), full.p(), n.p());
  short old = global_precision;
  // One unit more than the modulus fills: (255 + 63) / 32 = 9, where 255 bits take 8.
  set_precision(static_cast<short>((countbits(n.p()) + 63) / 32));
  // mp_modmult has no modulus argument and works with the one staged here, so staging has to come
  // first and modmult_burn after the multiplication.
  stage_modulus(n.p());
  mp_modmult(r.p(), a.p(), b.p());
  modmult_burn();
  set_precision(old);
  EXPECT_EQ(mp_compare(r.p(), want.p()), 0);
}

// The 511-bit key p = 2^255 - 19, q = 2^256 - 189, e = 65537; d, u and the
// signature below were computed with Python's integers.
struct TestKey {
  // n is p * q, and u is the inverse of p modulo q, which the CRT functions need to join their two
  // half results.
  Num n, e, d, p, q, u;
  TestKey() {
    p = Pow2Minus(255, 19);
    q = Pow2Minus(256, 189);
    e = From64(65537);
    n = Hex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff8e"
            "8000000000000000000000000000000000000000000000000000000000000e07");
    d = Hex("67bd984267bd984267bd984267bd984267bd984267bd984267bd984267bd97e5"
            "3366cc993366cc993366cc993366cc993366cc993366cc993366cc993366d8a1");
    u = Hex("47348e691cd239a47348e691cd239a47348e691cd239a47348e691cd239a4700");
  }
};

TEST_F(MpiTest, KeyIsConsistent) {
  TestKey k;
  Num pq, pu, one;
  mp_mult(pq.p(), k.p.p(), k.q.p());
  EXPECT_EQ(mp_compare(pq.p(), k.n.p()), 0);
  mp_mult(pu.p(), k.p.p(), k.u.p());
  mp_mod(one.p(), pu.p(), k.q.p());
  EXPECT_EQ(To64(one), 1u);
  // CRT exponentiation equals the plain one.
  Num m = Hex("0123456789abcdef0123456789abcdef0123456789abcdef"), plain, crt, dp, dq, t;
  ASSERT_EQ(mp_modexp(plain.p(), m.p(), k.d.p(), k.n.p()), 0);
  t = k.p;
  mp_dec(t.p());
  // Powers modulo a prime p repeat every p - 1 steps, so d can be cut down to d mod (p - 1) for
  // one half and d mod (q - 1) for the other.
  mp_mod(dp.p(), k.d.p(), t.p());
  t = k.q;
  mp_dec(t.p());
  mp_mod(dq.p(), k.d.p(), t.p());
  ASSERT_EQ(mp_modexp_crt(crt.p(), m.p(), k.p.p(), k.q.p(), dp.p(), dq.p(), k.u.p()), 0);
  EXPECT_EQ(mp_compare(plain.p(), crt.p()), 0);
  Num zero;
  EXPECT_EQ(mp_modexp_crt(crt.p(), m.p(), zero.p(), k.q.p(), dp.p(), dq.p(), k.u.p()), -1);
  EXPECT_EQ(To64(crt), 1u);
}

TEST_F(MpiTest, RsaBlocks) {
  TestKey k;
  unsigned char data[] = "velta key check!";
  Num sig;
  ASSERT_EQ(rsa_private_encrypt(sig.p(), data, 16, k.e.p(), k.d.p(), k.p.p(), k.q.p(), k.u.p(), k.n.p()), 0);
  Num want = Hex("6f2d35eb4e66368fc3873c51bb689186fc1637137ec3c20f6d77c19d587cc07c"
                 "cc86773169dc98304f4170f3bfdaba3b3f3d2612fe112fd262e23c6e4a621731");
  EXPECT_EQ(mp_compare(sig.p(), want.p()), 0);
  unsigned char out[MAX_BYTE_PRECISION];
  ASSERT_EQ(rsa_public_decrypt(out, sig.p(), k.e.p(), k.n.p()), 16);
  EXPECT_EQ(0, std::memcmp(out, data, 16));

  // Type 2 round trip; the block carries random non-zero filler.
  Num c1, c2, raw;
  ASSERT_EQ(rsa_public_encrypt(c1.p(), data, 16, k.e.p(), k.n.p()), 0);
  ASSERT_EQ(rsa_public_encrypt(c2.p(), data, 16, k.e.p(), k.n.p()), 0);
  EXPECT_NE(mp_compare(c1.p(), c2.p()), 0);
  // Cleared because out still holds the same 16 bytes from the signature check.
  std::memset(out, 0, sizeof out);
  ASSERT_EQ(rsa_private_decrypt(out, c1.p(), k.e.p(), k.d.p(), k.p.p(), k.q.p(), k.u.p(), k.n.p()), 16);
  EXPECT_EQ(0, std::memcmp(out, data, 16));
  ASSERT_EQ(mp_modexp(raw.p(), c1.p(), k.d.p(), k.n.p()), 0);
  // Block size 63: byte 62 (most significant of the block) is 0x02.
  EXPECT_EQ(raw.u[15] >> 16, 0x0002u);

  // Room: block size 63. Type 2 needs a filler byte; type 1 does not.
  unsigned char full[63] = {0};
  // A block is a type byte, filler, a zero byte and the data, so 63 - 2 = 61 bytes are left for
  // filler and data together.
  EXPECT_EQ(rsa_public_encrypt(c1.p(), full, 61, k.e.p(), k.n.p()), -4);
  EXPECT_EQ(rsa_public_encrypt(c1.p(), full, 60, k.e.p(), k.n.p()), 0);
  ASSERT_EQ(rsa_private_encrypt(c1.p(), full, 61, k.e.p(), k.d.p(), k.p.p(), k.q.p(), k.u.p(), k.n.p()), 0);
  EXPECT_EQ(rsa_public_decrypt(out, c1.p(), k.e.p(), k.n.p()), 61);
  EXPECT_EQ(rsa_private_encrypt(c1.p(), full, 62, k.e.p(), k.d.p(), k.p.p(), k.q.p(), k.u.p(), k.n.p()), -4);
}

// A 63-byte block (the key's block size) as a number at precision 18: nine
// zero bytes in front, or front set in the byte just before the block.
Num BlockNumber(const std::vector<unsigned char>& block, unsigned char front = 0) {
  unsigned char s[72] = {0};
  // After the swap this is byte 63, the top byte of unit 15. With front = 1 the number still lies
  // below the 511-bit n, so mp_modexp accepts it.
  s[8] = front;
  std::memcpy(s + 9, block.data(), 63);
  hiloswap(s, 72);
  Num m;
  // The fourth byte is made a unit before its shift; as a promoted int, 0xFF << 24 would run into
  // the sign bit.
  for (int i = 0; i < 18; i++)
    m.u[i] = s[4 * i] | (s[4 * i + 1] << 8) | (s[4 * i + 2] << 16) | (unit{s[4 * i + 3]} << 24);
  return m;
}

// Blocks laid out by hand in each layout the unpackers accept or refuse.
TEST_F(MpiTest, Unpacking) {
  TestKey k;
  auto type1 = [](int data_len) {
    // With 5 bytes of data: 0x01 at index 0, 0xFF up to 56, 0x00 at 57 and data from 58 to 62. The
    // no_zero case below overwrites that index 57.
    std::vector<unsigned char> b(63, 0xFF);
    b[0] = 0x01;
    b[62 - data_len] = 0x00;
    for (int i = 0; i < data_len; i++) b[63 - data_len + i] = static_cast<unsigned char>('a' + i);
    return b;
  };
  auto type1_reversed = [](int data_len) {
    // The data itself still reads forward, with the 0x00 behind it, and 0x01 stands at both ends.
    // With 8 bytes of data the 0x00 is at index 9.
    std::vector<unsigned char> b(63, 0xFF);
    b[0] = 0x01;
    for (int i = 0; i < data_len; i++) b[1 + i] = static_cast<unsigned char>('a' + i);
    b[1 + data_len] = 0x00;
    b[62] = 0x01;
    return b;
  };
  auto type2 = [](int data_len) {
    std::vector<unsigned char> b(63, 0x77);
    b[0] = 0x02;
    b[62 - data_len] = 0x00;
    for (int i = 0; i < data_len; i++) b[63 - data_len + i] = static_cast<unsigned char>('a' + i);
    return b;
  };
  auto type2_reversed = [](int data_len) {
    // Unlike the reversed type 1, no mark stands in front: data starts at index 0 and 0x02 is the
    // last byte.
    std::vector<unsigned char> b(63, 0x77);
    for (int i = 0; i < data_len; i++) b[i] = static_cast<unsigned char>('a' + i);
    b[data_len] = 0x00;
    b[62] = 0x02;
    return b;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> block;
    unsigned char front;
    int type;
    int want;
  };
  std::vector<unsigned char> no_zero = type1(5);
  no_zero[57] = 0xFF;
  std::vector<unsigned char> rev_no_lead = type1_reversed(8);
  rev_no_lead[0] = 0x05;
  std::vector<unsigned char> rev2_no_zero = type2_reversed(4);
  rev2_no_zero[4] = 0x55;
  std::vector<unsigned char> two_no_zero = type2(4);
  two_no_zero[58] = 0x55;
  std::vector<Case> cases = {
      {"type 1", type1(5), 0, 1, 5},
      {"type 1 without filler", type1(61), 0, 1, 61},
      {"type 1 without its 0x00", no_zero, 0, 1, -9},
      {"type 1 byte-reversed", type1_reversed(8), 0, 1, 8},
      {"type 1 byte-reversed without its leading 0x01", rev_no_lead, 0, 1, -7},
      {"type 1 with a byte in front of the block", type1(5), 0x01, 1, -9},
      {"type 2 read as type 1", type2(5), 0, 1, -9},
      {"type 2", type2(16), 0, 2, 16},
      {"type 2 byte-reversed", type2_reversed(4), 0, 2, 4},
      {"type 2 byte-reversed without 0x00", rev2_no_zero, 0, 2, -9},
      {"type 2 without 0x00", two_no_zero, 0, 2, -9},
      {"type 2 without data", type2(0), 0, 2, -9},
      {"type 2 with a byte in front of the block", type2(16), 0x01, 2, -9},
  };
  for (const Case& c : cases) {
    Num m = BlockNumber(c.block, c.front), sent;
    unsigned char out[MAX_BYTE_PRECISION];
    int got;
    // Bare exponentiation replaces the packing functions, so malformed layouts can be sent as
    // well. A type 1 block is raised to d, which rsa_public_decrypt undoes with e; a type 2 block
    // is raised to e and undone by rsa_private_decrypt.
    if (c.type == 1) {
      ASSERT_EQ(mp_modexp(sent.p(), m.p(), k.d.p(), k.n.p()), 0) << c.what;
      got = rsa_public_decrypt(out, sent.p(), k.e.p(), k.n.p());
    } else {
      ASSERT_EQ(mp_modexp(sent.p(), m.p(), k.e.p(), k.n.p()), 0) << c.what;
      got = rsa_private_decrypt(out, sent.p(), k.e.p(), k.d.p(), k.p.p(), k.q.p(), k.u.p(), k.n.p());
    }
    EXPECT_EQ(got, c.want) << c.what;
    // A refusal gives a negative got, so the loop then checks nothing.
    for (int i = 0; i < got; i++) ASSERT_EQ(out[i], 'a' + i) << c.what;
  }
}

}  // namespace
