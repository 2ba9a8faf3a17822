/*
 * Checks the IDEA block cipher, the chaining built on it and the payload framing around both. The
 * cipher tests expand a 16-byte key into an enciphering schedule, invert that for deciphering, and
 * hold the grouped and chained routines against the single-block one. The payload tests encipher
 * inside a buffer with spare room, read header bytes directly, and decipher with the frame length,
 * which is the plain length plus the growth returned. Several buffers are filled with marker bytes
 * beforehand, so that a write outside the expected range shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "transport/crypt/crypt.h"
#include "transport/crypt/idea.h"
#include "test_host.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(Idea, PublishedTestVector) {
  const unsigned char key[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
  unsigned char block[8] = {0, 0, 0, 1, 0, 2, 0, 3};
  const unsigned char want[8] = {0x11, 0xFB, 0xED, 0x2B, 0x01, 0x98, 0x6D, 0xE5};
  unsigned short ek[IDEAKEYLEN], dk[IDEAKEYLEN];
  ideaExpandKey(key, ek);
  ideaInvertKey(ek, dk);
  unsigned char out[8];
  ideaCipher(block, out, ek);
  EXPECT_EQ(0, std::memcmp(out, want, 8));
  unsigned char back[8];
  ideaCipher(out, back, dk);
  EXPECT_EQ(0, std::memcmp(back, block, 8));
  // In place.
  ideaCipher(block, block, ek);
  EXPECT_EQ(0, std::memcmp(block, want, 8));
}

TEST(Idea, MulInvIsTheInverseModulo65537) {
  // IDEA reads a zero word as 65536, which is -1 modulo 65537 and so its own inverse.
  EXPECT_EQ(mulInv(0), 0);
  EXPECT_EQ(mulInv(1), 1);
  for (uint32_t x = 2; x < 65536; x += 97) {
    uint32_t inv = mulInv(x);
    EXPECT_EQ((x * inv) % 65537, 1u) << x;
  }
  // The stride of 97 ends at 65477, so the largest word is checked apart. It equals -2, and its
  // inverse is 32768: -2 * 32768 = -65536 = 1 modulo 65537.
  EXPECT_EQ((65535u * mulInv(65535)) % 65537, 1u);
}

TEST(Idea, CbcMatchesBlockByBlockChaining) {
  std::mt19937 rng(5);
  unsigned char key[16];
  for (auto& b : key) b = static_cast<unsigned char>(rng());
  unsigned short ek[IDEAKEYLEN], dk[IDEAKEYLEN];
  ideaExpandKey(key, ek);
  ideaInvertKey(ek, dk);
  Bytes plain(43);
  for (auto& b : plain) b = static_cast<unsigned char>(rng());
  Bytes enc(plain.size());
  // The tail is put in place by hand, because the last comparison covers the full 43 bytes and
  // chaining reaches only the first 40.
  std::memcpy(enc.data() + 40, plain.data() + 40, 3);
  DataEncrypt(ek, plain.data(), enc.data(), static_cast<int>(plain.size()));
  // Chaining done here: the vector is the key's first 8 bytes, pairs swapped.
  unsigned char iv[8] = {key[1], key[0], key[3], key[2], key[5], key[4], key[7], key[6]};
  // DataEncrypt is handed no vector, only the schedule, whose first four words are the key's first
  // 8 bytes read high byte first. In little-endian memory that gives the swapped pairs used here.
  for (int off = 0; off < 40; off += 8) {
    unsigned char blk[8], c[8];
    for (int k = 0; k < 8; k++) blk[k] = plain[off + k] ^ iv[k];
    ideaCipher(blk, c, ek);
    ASSERT_EQ(0, std::memcmp(c, enc.data() + off, 8)) << off;
    std::memcpy(iv, c, 8);
  }
  EXPECT_EQ(0, std::memcmp(enc.data() + 40, plain.data() + 40, 3));  // tail left alone
  DataDecrypt(ek, dk, enc.data(), enc.data(), static_cast<int>(enc.size()));
  EXPECT_EQ(enc, plain);
}

// Deciphering runs blocks side by side and chains them afterwards: lengths
// around the four-block groups and the 32-block runs, in place and into a
// separate area, must give back the plain text and leave a short tail alone.
TEST(Idea, CbcDecipherAcrossBlockGroups) {
  std::mt19937 rng(11);
  unsigned char key[16];
  for (auto& b : key) b = static_cast<unsigned char>(rng());
  unsigned short ek[IDEAKEYLEN], dk[IDEAKEYLEN];
  ideaExpandKey(key, ek);
  ideaInvertKey(ek, dk);
  // In whole blocks: 5 bytes hold none; 24, 32 and 40 are three, four and five; 255, 256 and 264
  // are 31, 32 and 33; 4000 is 500, or fifteen runs of 32 with 20 left over. 5, 255 and 519 also
  // end in a partial block.
  for (int len : {0, 5, 8, 24, 32, 40, 255, 256, 264, 519, 3072, 4000}) {
    Bytes plain(static_cast<size_t>(len));
    for (auto& b : plain) b = static_cast<unsigned char>(rng());
    Bytes enc = plain;
    DataEncrypt(ek, enc.data(), enc.data(), len);
    Bytes apart(plain.size(), 0x5A);
    DataDecrypt(ek, dk, enc.data(), apart.data(), len);
    int whole = len / 8 * 8;
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + whole, apart.begin())) << len;
    for (int i = whole; i < len; i++) EXPECT_EQ(apart[static_cast<size_t>(i)], 0x5A) << len;
    // In place comes last, since it destroys the cipher text. enc began as a copy of plain, so its
    // tail already matches.
    DataDecrypt(ek, dk, enc.data(), enc.data(), len);
    EXPECT_EQ(enc, plain) << len;
  }
}

TEST(Idea, BlocksMatchOneBlockAtATime) {
  std::mt19937 rng(12);
  unsigned char key[16];
  for (auto& b : key) b = static_cast<unsigned char>(rng());
  unsigned short ek[IDEAKEYLEN];
  ideaExpandKey(key, ek);
  for (int blocks : {1, 3, 4, 5, 9}) {
    Bytes in(static_cast<size_t>(blocks) * 8);
    for (auto& b : in) b = static_cast<unsigned char>(rng());
    // Zero words reach the multiplication's special case.
    in[0] = in[1] = 0;
    // This is the last word of the fifth block, the first block past a group of four. IDEA
    // multiplies the first and fourth words of a block by subkeys, so a zero in either is taken as
    // 65536.
    if (blocks > 4) in[32 + 6] = in[32 + 7] = 0;
    Bytes want(in.size());
    for (int i = 0; i < blocks; i++) ideaCipher(&in[static_cast<size_t>(i) * 8], &want[static_cast<size_t>(i) * 8], ek);
    Bytes got(in.size());
    ideaCipherBlocks(in.data(), got.data(), blocks, ek);
    EXPECT_EQ(got, want) << blocks;
    ideaCipherBlocks(in.data(), in.data(), blocks, ek);
    EXPECT_EQ(in, want) << blocks;
  }
}

// Method 3 as the socket uses it: payload in a buffer with room for growth.
struct Frame {
  Bytes buf;
  int len;
};

Frame Encipher(const Bytes& plain) {
  // The direct method adds at most 20 header bytes and 7 of padding, so at least 13 of the 40
  // spare bytes must keep their 0xEE.
  Frame f{Bytes(plain.size() + 40, 0xEE), 0};
  if (!plain.empty()) std::memcpy(f.buf.data(), plain.data(), plain.size());
  int growth = crypt_encrypt_data(0, reinterpret_cast<char*>(f.buf.data()), IDEA_DIRECT, 0,
                                   static_cast<unsigned short>(plain.size()));
  f.len = static_cast<int>(plain.size()) + growth;
  return f;
}

// Growth is the 20-byte header plus the padding to a multiple of 8: 9 bytes become 16, so 20 + 16
// - 9 = 27. An empty payload is a bare header.
TEST(PayloadCipher, GrowthAndHeader) {
  struct Case {
    size_t plain;
    int growth;
  } cases[] = {{0, 20}, {1, 27}, {8, 20}, {9, 27}, {100, 24}, {4000, 20}};
  for (const Case& c : cases) {
    Bytes plain(c.plain);
    for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<unsigned char>(i * 7 + 1);
    Frame f = Encipher(plain);
    ASSERT_EQ(f.len - static_cast<int>(c.plain), c.growth) << c.plain;
    // Bytes 0 and 1 hold the plain length, low byte first, 2 to 17 the key, and 18 and 19 repeat
    // bytes 4 and 5 as a check. Cipher text starts at byte 20.
    EXPECT_EQ(f.buf[0] | (f.buf[1] << 8), static_cast<int>(c.plain));
    EXPECT_EQ(f.buf[18], f.buf[4]);
    EXPECT_EQ(f.buf[19], f.buf[5]);
    for (size_t i = static_cast<size_t>(f.len); i < f.buf.size(); i++) ASSERT_EQ(f.buf[i], 0xEE);
    int back = crypt_decrypt_data(0, reinterpret_cast<char*>(f.buf.data()), IDEA_DIRECT, 0,
                                  static_cast<unsigned short>(f.len));
    // Deciphering returns the bytes to take off again, not the plain length.
    ASSERT_EQ(back, c.growth);
    if (!plain.empty()) {
      EXPECT_EQ(0, std::memcmp(f.buf.data(), plain.data(), plain.size())) << c.plain;
    }
  }
}

TEST(PayloadCipher, OverlongPlainTextIsRefusedAndReported) {
  TestHost host;
  ASSERT_EQ(Cur_Vorn, &host);
  // 4001 rounds up to 4008, and with the header that is 4028 = 4001 + 27. The result would fit the
  // buffer, so it is the length limit that refuses; 4000 still passes in GrowthAndHeader.
  Bytes big(4001 + 27, 0x11);
  EXPECT_EQ(crypt_encrypt_data(0, reinterpret_cast<char*>(big.data()), IDEA_DIRECT, 0, 4001), -1);
  EXPECT_EQ(big, Bytes(4001 + 27, 0x11));
  EXPECT_TRUE(host.Reported("Cannot cipher 4001 bytes"));
  EXPECT_EQ(crypt_encrypt_data(0, reinterpret_cast<char*>(big.data()), IDEA_DIRECT, 9, 8), -1);
}

TEST(PayloadCipher, FreshKeyEveryPayload) {
  Bytes plain(24, 'x');
  // The vector is taken from the key too, so equal plain texts under one key would give equal
  // cipher text.
  Frame a = Encipher(plain), b = Encipher(plain);
  EXPECT_NE(Bytes(a.buf.begin() + 2, a.buf.begin() + 18), Bytes(b.buf.begin() + 2, b.buf.begin() + 18));
  EXPECT_NE(Bytes(a.buf.begin() + 20, a.buf.begin() + 44), Bytes(b.buf.begin() + 20, b.buf.begin() + 44));
}

TEST(PayloadCipher, BrokenCheckFieldDeliversZeros) {
  Bytes plain(13, 'q');
  Frame f = Encipher(plain);
  f.buf[18] ^= 0x01;
  int growth = crypt_decrypt_data(0, reinterpret_cast<char*>(f.buf.data()), IDEA_DIRECT, 0,
                                  static_cast<unsigned short>(f.len));
  // The return value does not show the mismatch: growth is the usual 23, and the caller gets 13
  // zero bytes instead of the text.
  ASSERT_EQ(growth, 20 + 16 - 13);
  EXPECT_EQ(Bytes(f.buf.begin(), f.buf.begin() + 13), Bytes(13, 0));
}

TEST(PayloadCipher, VectorComesFromTheKey) {
  Bytes plain = {'O', 'R', 'D', 'E', 'R', ' ', '4', '2', 'x'};
  Frame f = Encipher(plain);
  const unsigned char* key = f.buf.data() + 2;
  unsigned short ek[IDEAKEYLEN], dk[IDEAKEYLEN];
  ideaExpandKey(key, ek);
  ideaInvertKey(ek, dk);
  unsigned char blk[8];
  // Undoing only the block cipher leaves plain text XOR vector, so a chain started from zero would
  // already show the text in blk.
  ideaCipher(f.buf.data() + 20, blk, dk);
  unsigned char iv[8] = {key[1], key[0], key[3], key[2], key[5], key[4], key[7], key[6]};
  unsigned char with_iv[8], with_zero[8];
  for (int k = 0; k < 8; k++) {
    with_iv[k] = blk[k] ^ iv[k];
    with_zero[k] = blk[k];
  }
  EXPECT_EQ(0, std::memcmp(with_iv, plain.data(), 8));
  EXPECT_NE(0, std::memcmp(with_zero, plain.data(), 8));
}

TEST(PayloadCipher, AtAnOffset) {
  Bytes buf(64, 0xEE);
  const char* text = "HEADtext after the head";
  std::memcpy(buf.data(), text, 23);
  // Offset 4 keeps the head out of the cipher, while the length of 23 still counts it. The
  // remaining 19 bytes round up to 24.
  int growth = crypt_encrypt_data(0, reinterpret_cast<char*>(buf.data()), IDEA_DIRECT, 4, 23);
  EXPECT_EQ(growth, 20 + 24 - 19);
  EXPECT_EQ(0, std::memcmp(buf.data(), "HEAD", 4));
  EXPECT_EQ(crypt_decrypt_data(0, reinterpret_cast<char*>(buf.data()), IDEA_DIRECT, 4,
                               static_cast<unsigned short>(23 + growth)),
            growth);
  EXPECT_EQ(0, std::memcmp(buf.data(), text, 23));
}

// A header that claims more than the frame holds: refused, nothing written.
TEST(PayloadCipher, FramesThatCannotBeDeciphered) {
  struct Case {
    // With 20 bytes of header, a 40-byte frame has room for 20, so a claim of 21 fails. In a
    // 35-byte frame 9 fits the 15 bytes left, but its padded 16 does not. 65535 rounds up to
    // 65536, which would wrap to 0 in 16 bits and pass for an empty payload.
    const char* what;
    int frame;
    uint16_t claimed;
  } cases[] = {
      {"shorter than the header", 19, 0},
      {"length past the frame", 40, 21},
      {"rounded length past the frame", 35, 9},
      {"largest length", 60000, 65535},
  };
  for (const Case& c : cases) {
    Bytes buf(static_cast<size_t>(c.frame) + 16, 0x5A);
    if (c.frame >= 2) {
      buf[0] = static_cast<unsigned char>(c.claimed);
      buf[1] = static_cast<unsigned char>(c.claimed >> 8);
    }
    Bytes before = buf;
    EXPECT_EQ(crypt_decrypt_data(0, reinterpret_cast<char*>(buf.data()), IDEA_DIRECT, 0,
                                 static_cast<unsigned short>(c.frame)),
              CRYPT_BAD_FRAME)
        << c.what;
    EXPECT_EQ(buf, before) << c.what;
  }
  Bytes buf(8);
  EXPECT_EQ(crypt_decrypt_data(0, reinterpret_cast<char*>(buf.data()), IDEA_DIRECT, 9, 8), CRYPT_BAD_FRAME);
}

TEST(PayloadCipher, IdeaMethodHeaders) {
  // Without "CRYPT" in the environment method 1 leaves the data plain.
  ::unsetenv("CRYPT");
  Bytes buf(80, 0);
  std::memcpy(buf.data(), "plain text", 10);
  if (std::getenv("CRYPT") == nullptr) {
    // The lookup is cached per process; only meaningful when it was absent.
    EXPECT_EQ(crypt_encrypt_data(0, reinterpret_cast<char*>(buf.data()), IDEA_ENCRYPT, 0, 10), 0);
    EXPECT_EQ(0, std::memcmp(buf.data(), "plain text", 10));
  }
  // Method 1 deciphers only under its mark.
  EXPECT_EQ(crypt_decrypt_data(0, reinterpret_cast<char*>(buf.data()), IDEA_ENCRYPT, 0, 10), 0);
  EXPECT_EQ(0, std::memcmp(buf.data(), "plain text", 10));

  // Method 2 without a key file: the 26-byte header, mark 0xEBEA, remitent 0.
  int growth = crypt_encrypt_data(7, reinterpret_cast<char*>(buf.data()), RSA_ENCRYPT, 0, 10);
  ASSERT_EQ(growth, 26 + 16 - 10);
  EXPECT_EQ(buf[0], 0xEA);
  EXPECT_EQ(buf[1], 0xEB);
  EXPECT_EQ(buf[2] | buf[3] | buf[4] | buf[5], 0);
  EXPECT_EQ(buf[6], 10);
  // The check field repeats the bytes 14 places earlier, the same distance as from 18 to 4 in the
  // direct header.
  EXPECT_EQ(buf[24], buf[10]);
  EXPECT_EQ(buf[25], buf[11]);
  EXPECT_EQ(crypt_decrypt_data(0, reinterpret_cast<char*>(buf.data()), RSA_ENCRYPT, 0,
                               static_cast<unsigned short>(10 + growth)),
            growth);
  EXPECT_EQ(0, std::memcmp(buf.data(), "plain text", 10));
}

TEST(PayloadCipher, Helpers) {
  unsigned char a[5] = {1, 2, 3, 4, 5};
  hiloswap(a, 5);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[4], 1);
  EXPECT_EQ(a[2], 3);
  EXPECT_EQ(crypt_idea_header_len(), 28);
  EXPECT_EQ(crypt_error(42), 42);
  EXPECT_EQ(crypt_host_error(1, 43), 43);
  unsigned char r[7] = {0, 0, 0, 0, 0, 0, 0xEE};
  Random_Area(r, 7);  // three words; the odd byte stays
  EXPECT_EQ(r[6], 0xEE);
  char rec[80];
  // Filled with a non-zero byte first, so the zeros found below must come from the call.
  std::memset(rec, 0x33, sizeof rec);
  EXPECT_EQ(crypt_get_public_key(5, rec), 80);
  for (char c : rec) EXPECT_EQ(c, 0);
}

}  // namespace
