/*
 * Checks the LZ77 coder against hand-made streams, by round trips and with damaged input. A stream
 * opens with a flag byte: 0x80 for stored bytes, 0x40 for groups of up to 16 items, each group led
 * by a control word whose bits, highest first, mark literals (0) or copies and runs (1). Output
 * areas carry 0xEE guard bytes, so a write past the permitted length shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "transport/lz77.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The output never needs more than the input length plus the flag byte, because data that does not
// shrink is stored. The 16 bytes after that are guards.
Bytes Encode(Bytes in) {
  Bytes out(in.size() + 1 + 16, 0xEE);
  unsigned short n = Compression(in.data(), out.data(), static_cast<unsigned short>(in.size()));
  for (size_t i = in.size() + 1; i < out.size(); i++) EXPECT_EQ(out[i], 0xEE) << "wrote past the area";
  out.resize(n);
  return out;
}

TEST(Lz77, KnownStreams) {
  // As literals these ten bytes would need 1 + 2 + 10 = 13 bytes, so the 11-byte stored form wins.
  Bytes distinct = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Bytes stored = {0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(Encode(distinct), stored);
  // The run item ends in 0x54, 0x5A: 84 is the run length less 16, giving 100, and 0x5A is the
  // repeated byte.
  EXPECT_EQ(Encode(Bytes(100, 0x5A)), (Bytes{0x40, 0x80, 0x00, 0x00, 0x00, 0x54, 0x5A}));
  EXPECT_EQ(Encode(Bytes()), Bytes{0x80});
}

TEST(Lz77, CopyAndLiteralItems) {
  // "abcabcabcabcX": three literals, then a copy of 9 bytes from 3 back
  // (overlapping its own output), then the literal X.
  Bytes in = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'X'};
  // Control bits 0 0 0 1 0 -> 0x1000; copy word (3 << 4) | (9 - 3) = 0x0036.
  EXPECT_EQ(Encode(in), (Bytes{0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x36, 'X'}));
}

TEST(Lz77, RoundTrips) {
  std::mt19937 rng(77);
  for (int round = 0; round < 300; round++) {
    size_t n = rng() % 5000;
    if (round == 0) n = 40000;  // positions past 32767
    Bytes in(n);
    int kind = round % 4;
    for (size_t i = 0; i < n; i++) {
      if (kind == 0) in[i] = static_cast<unsigned char>(rng());
      else if (kind == 1) in[i] = static_cast<unsigned char>("ORDER BUY 100 MXN "[rng() % 18]);
      else if (kind == 2) in[i] = (i / 50) % 2 ? 0 : static_cast<unsigned char>(rng() % 4);
      else in[i] = (i > 20 && rng() % 3) ? in[i - 1 - rng() % 20] : static_cast<unsigned char>(rng());
    }
    // The table GetMatch uses holds positions as short, so those past 32767 do not fit as positive
    // values. Repeating data from 3000 bytes back makes the coder look for matches there, within
    // the 12-bit copy distance.
    if (round == 0)
      for (size_t i = 33000; i < n; i++) in[i] = in[i - 3000];
    Bytes enc = Encode(in);
    ASSERT_LE(enc.size(), n + 1);
    if (kind == 2 && n > 100) {
      EXPECT_LT(enc.size(), n * 3 / 4) << round;
    }
    Bytes out(n + 16, 0xEE);
    ASSERT_EQ(Decompression(enc.data(), out.data(), static_cast<unsigned short>(enc.size()),
                            static_cast<unsigned short>(n)),
              n)
        << round;
    EXPECT_EQ(0, std::memcmp(out.data(), in.data(), n));
    for (size_t i = n; i < out.size(); i++) ASSERT_EQ(out[i], 0xEE);
  }
}

TEST(Lz77, DamagedStreams) {
  // Most cases break one rule. In "copy before the start" the word 0x0020 asks for distance 2 when
  // only 'a' has been written. In "copy past the area" 3 literals and a copy of 6 + 3 bytes make
  // 12, one over 11. The last case spends its first control word on 16 literals and then has only
  // half of the next one.
  struct Case {
    const char* what;
    Bytes stream;
    unsigned short area;
  } cases[] = {
      {"empty", {}, 64},
      {"unknown flag", {0x41, 0, 0}, 64},
      {"compressed without control word", {0x40, 0x00}, 64},
      {"copy before the start", {0x40, 0x40, 0x00, 'a', 0x00, 0x20}, 64},
      {"copy item cut short", {0x40, 0x40, 0x00, 'a', 0x00}, 64},
      {"run item cut short", {0x40, 0x80, 0x00, 0x00, 0x00, 0x54}, 64},
      {"run past the area", {0x40, 0x80, 0x00, 0x00, 0x00, 0x54, 0x5A}, 99},
      {"copy past the area", {0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x36}, 11},
      {"literals past the area", {0x40, 0x00, 0x00, 'a', 'b', 'c'}, 2},
      {"stored past the area", {0x80, 1, 2, 3}, 2},
      {"control word cut short",
       {0x40, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x80},
       64},
  };
  for (const Case& c : cases) {
    Bytes in = c.stream;
    Bytes out(static_cast<size_t>(c.area) + 16, 0xEE);
    EXPECT_EQ(Decompression(in.empty() ? nullptr : in.data(), out.data(),
                            static_cast<unsigned short>(in.size()), c.area),
              LZ77_ERROR)
        << c.what;
    for (size_t i = c.area; i < out.size(); i++) ASSERT_EQ(out[i], 0xEE) << c.what;
  }
  // The run example decodes with room for exactly its 100 bytes.
  Bytes run = {0x40, 0x80, 0x00, 0x00, 0x00, 0x54, 0x5A};
  Bytes out(100);
  EXPECT_EQ(Decompression(run.data(), out.data(), 7, 100), 100);
  EXPECT_EQ(out, Bytes(100, 0x5A));
}

TEST(Lz77, GetMatchFindsTheEarlierCopy) {
  short hash[4096];
  for (short& h : hash) h = -1;
  unsigned char src[] = "xyzQRSxyzQRS";
  unsigned short size = 0;
  short pos = 0;
  // The table starts at -1, meaning no position known. This call finds nothing but records
  // position 0, which the call at 6 needs for its match. That match stops at the input length 12,
  // hence size 6.
  EXPECT_EQ(GetMatch(src, 0, 12, hash, &size, &pos), 0);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(GetMatch(src, 6, 12, hash, &size, &pos), 1);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(size, 6);
}

TEST(Lz77, OversizedInputIsRefused) {
  // A stored result takes one byte more than the input, and 65536 would not fit the unsigned short
  // that is returned. Hence 65534 is the limit, and 0 signals refusal.
  Bytes in(65535, 1), out(65536 + 16, 0xEE);
  EXPECT_EQ(Compression(in.data(), out.data(), 65535), 0);
  EXPECT_EQ(out[0], 0xEE);
  // The largest accepted input: 16 runs of 4095, a literal and a copy of the
  // last 13 bytes, under two control words.
  ASSERT_EQ(Compression(in.data(), out.data(), 65534), 1 + 2 + 16 * 4 + 2 + 1 + 2);
  Bytes back(65534);
  EXPECT_EQ(Decompression(out.data(), back.data(), 72, 65534), 65534);
  EXPECT_EQ(back, Bytes(65534, 1));
}

}  // namespace
