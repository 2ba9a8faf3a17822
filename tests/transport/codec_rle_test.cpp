/*
 * Checks the zero-word coder: known blocks first, then round trips, refused arguments and damaged
 * blocks. A block is a 40-byte header followed by the 8-byte words that are not entirely zero. The
 * header starts with the little-endian data length and holds four 64-bit masks from byte 8, one
 * bit for each of up to 256 words. Decoding puts the stored words back where the masks say and
 * zeros elsewhere, so the length and masks must agree with the sizes given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "transport/rle.h"

namespace {

// 8-aligned work areas with slack on both sides, so that a read or write
// outside the given span shows up as a changed guard byte or an ASan report.
struct alignas(8) Area {
  unsigned char bytes[RLE_MAX_BLOCK_LEN + 64];
};

class RleTest : public ::testing::Test {
 protected:
  void SetUp() override { RLE_init(2048); }
  Area in_{}, out_{}, back_{};
};

TEST_F(RleTest, KnownBlocks) {
  // 2048 zero bytes: header only.
  unsigned short n = RLE_Compression(in_.bytes, out_.bytes, 2048);
  ASSERT_EQ(n, 40);
  const unsigned char zeros_head[8] = {0x00, 0x08, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(out_.bytes, zeros_head, 8));
  for (int i = 8; i < 40; i++) EXPECT_EQ(out_.bytes[i], 0) << i;

  // Eight zeros then 01..08: word 1 present.
  std::memset(in_.bytes, 0, 16);
  for (int i = 0; i < 8; i++) in_.bytes[8 + i] = static_cast<unsigned char>(i + 1);
  // Two words are covered and just word 1 is stored. Its bit, value 0x02, sits in byte 15 because
  // each mask is written with its highest byte first. The result is 40 + 8 = 48 bytes.
  n = RLE_Compression(in_.bytes, out_.bytes, 16);
  const unsigned char want[48] = {0x10, 0, 0, 0, 0, 0, 0, 0,  //
                                  0, 0, 0, 0, 0, 0, 0, 0x02,  //
                                  0, 0, 0, 0, 0, 0, 0, 0,     //
                                  0, 0, 0, 0, 0, 0, 0, 0,     //
                                  0, 0, 0, 0, 0, 0, 0, 0,     //
                                  1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(n, 48);
  EXPECT_EQ(0, std::memcmp(out_.bytes, want, 48));
}

TEST_F(RleTest, MaskBitOrder) {
  // Word 63 sets the top bit of the first mask byte; word 64 the low bit of
  // the second mask's last byte; word 255 the top bit of the fourth mask.
  std::memset(in_.bytes, 0, 2048);
  // One non-zero byte is enough to keep a whole word, and the byte's place within the word is kept
  // too.
  in_.bytes[63 * 8] = 0xAA;
  in_.bytes[64 * 8 + 7] = 0xBB;
  in_.bytes[255 * 8 + 3] = 0xCC;
  unsigned short n = RLE_Compression(in_.bytes, out_.bytes, 2048);
  ASSERT_EQ(n, 40 + 3 * 8);
  EXPECT_EQ(out_.bytes[8], 0x80);
  EXPECT_EQ(out_.bytes[16 + 7], 0x01);
  EXPECT_EQ(out_.bytes[32], 0x80);
  EXPECT_EQ(out_.bytes[40], 0xAA);
  EXPECT_EQ(out_.bytes[48 + 7], 0xBB);
  EXPECT_EQ(out_.bytes[56 + 3], 0xCC);
}

TEST_F(RleTest, NoZeroWordsIsNotShorter) {
  // 1500 bytes, no zero word: 40 + 8 * 188 = 1544.
  for (int i = 0; i < 1504; i++) in_.bytes[i] = static_cast<unsigned char>(1 + i % 250);
  EXPECT_EQ(RLE_Compression(in_.bytes, out_.bytes, 1500), 1544);
}

TEST_F(RleTest, RoundTripsAtEveryShape) {
  std::mt19937 rng(7);
  // The lengths fall on and around the edges of a word (8 bytes) and of a mask group (64 words,
  // 512 bytes). The densities run from all words absent to nearly all present.
  for (int len : {0, 1, 7, 8, 9, 63, 64, 511, 512, 513, 1023, 1024, 1500, 2047, 2048}) {
    for (int density : {0, 10, 50, 100}) {
      std::memset(in_.bytes, 0, sizeof in_.bytes);
      for (int i = 0; i < len; i++)
        if (static_cast<int>(rng() % 100) < density) in_.bytes[i] = static_cast<unsigned char>(rng());
      unsigned short n = RLE_Compression(in_.bytes, out_.bytes, static_cast<unsigned short>(len));
      ASSERT_NE(n, RLE_ERROR_COMPRESS);
      ASSERT_LE(n, 40 + ((len + 7) / 8) * 8);
      std::memset(back_.bytes, 0xEE, sizeof back_.bytes);
      // The returned length comes from the header. For length 0 it is 0, the same value a refused
      // block gives.
      ASSERT_EQ(RLE_Decompression(out_.bytes, back_.bytes, 0, n), len) << len << " " << density;
      EXPECT_EQ(0, std::memcmp(in_.bytes, back_.bytes, static_cast<size_t>(len)));
      // Only the last word's tail beyond len may change, never past it.
      int span = (len + 7) / 8 * 8;
      for (int i = span; i < span + 16; i++) ASSERT_EQ(back_.bytes[i], 0xEE);
    }
  }
}

TEST_F(RleTest, RefusedArguments) {
  EXPECT_EQ(RLE_Compression(in_.bytes, out_.bytes, 2049), RLE_ERROR_COMPRESS);
  // Both areas must start on an 8-byte boundary.
  EXPECT_EQ(RLE_Compression(in_.bytes + 1, out_.bytes, 16), RLE_ERROR_COMPRESS);
  EXPECT_EQ(RLE_Compression(in_.bytes, out_.bytes + 4, 16), RLE_ERROR_COMPRESS);

  unsigned g[4] = {9, 9, 9, 9};
  EXPECT_EQ(RLE_adjust_size(in_.bytes, out_.bytes, 0, 1, &g[0], &g[1], &g[2], &g[3]), 0);
  EXPECT_EQ(g[0] + g[1] + g[2] + g[3], 0u);
  // 1100 bytes round up to 138 words, split over the four masks as 64, 64, 10 and 0. The earlier
  // call with length 0 must overwrite the 9s with zeros.
  EXPECT_EQ(RLE_adjust_size(in_.bytes, out_.bytes, 1100, 1, &g[0], &g[1], &g[2], &g[3]), 0);
  EXPECT_EQ(g[0], 64u);
  EXPECT_EQ(g[1], 64u);
  EXPECT_EQ(g[2], 10u);
  EXPECT_EQ(g[3], 0u);
  EXPECT_EQ(RLE_adjust_size(in_.bytes, out_.bytes + 2, 8, 0, &g[0], &g[1], &g[2], &g[3]), -1);

  char raw[24];
  // Rounding up skips at most 7 bytes, so a caller needs that much spare room in the raw buffer.
  unsigned char* a = alignment_buff_to_8(raw);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_GE(a, reinterpret_cast<unsigned char*>(raw));
  EXPECT_LT(a, reinterpret_cast<unsigned char*>(raw) + 8);
}

// Hostile blocks: each is refused with 0 and leaves the output untouched.
TEST_F(RleTest, DamagedBlocksAreRefused) {
  // Length 8 covers word 0 alone, yet mask byte 15 with 0x02 claims word 1. Byte 39 with 0x01
  // claims word 192 of a two-word block. Two claimed words need 40 + 16 = 56 input bytes where 48
  // are given. Length 17 is written as three whole words, so an output area of 17 is too small for
  // its 24 bytes.
  struct Case {
    const char* what;
    uint16_t length;
    int mask_byte;  // byte of the block to set, -1 none
    unsigned char mask_value;
    int in_size;
    int out_size;
  } cases[] = {
      {"length over 2048", 2049, -1, 0, RLE_MAX_BLOCK_LEN, RLE_MAX_LEN},
      {"word beyond the data", 8, 15, 0x02, RLE_MAX_BLOCK_LEN, RLE_MAX_LEN},
      {"word in a group past the data", 16, 39, 0x01, RLE_MAX_BLOCK_LEN, RLE_MAX_LEN},
      {"words past the input", 16, 15, 0x03, 48, RLE_MAX_LEN},
      {"header cut short", 16, -1, 0, 39, RLE_MAX_LEN},
      {"output area too small", 17, -1, 0, RLE_MAX_BLOCK_LEN, 17},
  };
  for (const Case& c : cases) {
    std::memset(in_.bytes, 0, sizeof in_.bytes);
    in_.bytes[0] = static_cast<unsigned char>(c.length);
    in_.bytes[1] = static_cast<unsigned char>(c.length >> 8);
    if (c.mask_byte >= 0) in_.bytes[c.mask_byte] = c.mask_value;
    std::memset(back_.bytes, 0xEE, sizeof back_.bytes);
    EXPECT_EQ(RLE_Decompression(in_.bytes, back_.bytes, 0, c.in_size, c.out_size), 0) << c.what;
    // Nothing may be written before the block is found valid, so even the first byte must still be
    // 0xEE.
    for (unsigned char b : back_.bytes) ASSERT_EQ(b, 0xEE) << c.what;
  }
  // Misaligned areas.
  std::memset(in_.bytes, 0, 64);
  // Length 8 with empty masks is a valid block that would decode to 8 zero bytes, so the 0 for the
  // shifted output comes from its alignment alone.
  in_.bytes[0] = 8;
  EXPECT_EQ(RLE_Decompression(in_.bytes + 4, back_.bytes, 0), 0);
  EXPECT_EQ(RLE_Decompression(in_.bytes, back_.bytes + 4, 0), 0);
}

TEST_F(RleTest, ThirdArgumentIsIgnored) {
  std::memset(in_.bytes, 0, 32);
  in_.bytes[9] = 5;
  unsigned short n = RLE_Compression(in_.bytes, out_.bytes, 20);
  // The input size is the fourth argument. Values for the third that are too small, exact or far
  // too large must all give the same 20 bytes.
  for (unsigned short third : {0, 1, 20, 65535}) {
    std::memset(back_.bytes, 0xEE, 64);
    EXPECT_EQ(RLE_Decompression(out_.bytes, back_.bytes, third, n), 20);
    EXPECT_EQ(0, std::memcmp(back_.bytes, in_.bytes, 20));
  }
}

}  // namespace
