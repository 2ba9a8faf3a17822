/*
 * Packs a block by dropping its all-zero 8-byte words and marking the kept ones in four masks of
 * 64 bits. RLE_Compression and RLE_Decompression both start with RLE_adjust_size, which checks the
 * arguments and splits the words into groups, and both use RLE_Bitmask so that mask bits land in
 * the stored byte order. Decoding checks the masks and sizes first and writes only afterwards.
 */
#include "transport/rle.h"

#include <cstring>

#include "common/bytes.h"

namespace {

// Moves byte k of the word to byte 7 - k. For i = 9 the word 0x200 has its bit in byte 1; it goes
// to byte 6, giving 1 << 49.
constexpr uint64_t ReversedBit(int i) {
  uint64_t v = uint64_t{1} << i;
  uint64_t r = 0;
  for (int k = 0; k < 8; k++) r |= ((v >> (8 * k)) & 0xFF) << (8 * (7 - k));
  return r;
}

bool Aligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

bool WordPresent(const unsigned char* w) {
  for (int k = 0; k < 8; k++)
    if (w[k] != 0) return true;
  return false;
}

}  // namespace

uint64_t RLE_Bitmask[64] = {
#define B(i) ReversedBit(i)
    B(0),  B(1),  B(2),  B(3),  B(4),  B(5),  B(6),  B(7),  B(8),  B(9),  B(10), B(11), B(12),
    B(13), B(14), B(15), B(16), B(17), B(18), B(19), B(20), B(21), B(22), B(23), B(24), B(25),
    B(26), B(27), B(28), B(29), B(30), B(31), B(32), B(33), B(34), B(35), B(36), B(37), B(38),
    B(39), B(40), B(41), B(42), B(43), B(44), B(45), B(46), B(47), B(48), B(49), B(50), B(51),
    B(52), B(53), B(54), B(55), B(56), B(57), B(58), B(59), B(60), B(61), B(62), B(63)
#undef B
};

unsigned short RLE_init(unsigned short) {
  for (int i = 0; i < 64; i++) RLE_Bitmask[i] = ReversedBit(i);
  return 0;
}

// The result can lie up to 7 bytes past p, so the area needs that much slack. With a & 7 = 3 it
// adds 5; the outer mask turns 8 into 0 for an aligned p.
unsigned char* alignment_buff_to_8(char* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<unsigned char*>(p + ((8 - (a & 7)) & 7));
}

// For 1000 bytes there are 125 words, split as 64, 61, 0 and 0.
int RLE_adjust_size(unsigned char* in, unsigned char* out, unsigned short len, int,
                    unsigned int* g1, unsigned int* g2, unsigned int* g3, unsigned int* g4) {
  if (len > RLE_MAX_LEN || !Aligned8(in) || !Aligned8(out)) return -1;
  unsigned int words = (len + 7u) / 8u;
  unsigned int* g[4] = {g1, g2, g3, g4};
  for (int i = 0; i < 4; i++) {
    unsigned int n = words > 64 ? 64 : words;
    *g[i] = n;
    words -= n;
  }
  return 0;
}

unsigned short RLE_Compression(unsigned char* in, unsigned char* out, unsigned short len) {
  unsigned int g[4];
  if (RLE_adjust_size(in, out, len, 1, &g[0], &g[1], &g[2], &g[3]) != 0) return RLE_ERROR_COMPRESS;
  unsigned char* w = out + RLE_HEADER_LEN;
  const unsigned char* word = in;
  for (int grp = 0; grp < 4; grp++) {
    uint64_t mask = 0;  // as loaded little-endian from its stored bytes
    for (unsigned int j = 0; j < g[grp]; j++, word += 8) {
      // The last word is tested and copied whole, so non-zero bytes between len and the next
      // multiple of 8 count as data.
      if (!WordPresent(word)) continue;
      std::memcpy(w, word, 8);
      w += 8;
      mask |= RLE_Bitmask[j];
    }
    put_le64(out + 8 + 8 * grp, mask);
  }
  put_le16(out, len);
  std::memset(out + 2, 0, 6);
  return static_cast<unsigned short>(w - out);
}

unsigned short RLE_Decompression(unsigned char* in, unsigned char* out, unsigned short, int in_size,
                                 int out_size) {
  if (!Aligned8(in) || !Aligned8(out) || in_size < RLE_HEADER_LEN) return 0;
  unsigned short len = get_le16(in);
  unsigned int g[4];
  if (RLE_adjust_size(in, out, len, 0, &g[0], &g[1], &g[2], &g[3]) != 0) return 0;
  // The last word is written whole, so 13 bytes of data need 16 bytes of room.
  int span = static_cast<int>((len + 7u) & ~7u);
  if (span > out_size) return 0;

  // Check the whole block before writing anything.
  uint64_t masks[4];
  int present = 0;
  for (int grp = 0; grp < 4; grp++) {
    masks[grp] = get_le64(in + 8 + 8 * grp);
    // Runs over all 64 bits, not just g[grp], to find marks beyond the data.
    for (unsigned int j = 0; j < 64; j++) {
      if ((masks[grp] & RLE_Bitmask[j]) == 0) continue;
      if (j >= g[grp]) return 0;  // a word beyond the data
      present++;
    }
  }
  if (RLE_HEADER_LEN + 8 * present > in_size) return 0;

  // Words not marked in a mask get their zeros from here; the loop below fills in only the present
  // ones.
  std::memset(out, 0, static_cast<size_t>(len));
  const unsigned char* r = in + RLE_HEADER_LEN;
  for (int grp = 0; grp < 4; grp++) {
    if (masks[grp] == 0) continue;
    for (unsigned int j = 0; j < g[grp]; j++) {
      if ((masks[grp] & RLE_Bitmask[j]) == 0) continue;
      std::memcpy(out + 8 * (64 * grp + j), r, 8);
      r += 8;
    }
  }
  // A valid block of length 0 also returns 0, the same as a refused one.
  return len;
}
