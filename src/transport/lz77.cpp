/*
 * Codes a block of bytes in one greedy pass and decodes it again. At each position Compression
 * tries a long run first, then asks GetMatch for an earlier copy, and falls back to a literal. A
 * table of last positions, local to one call, links these steps. Items gather behind a control
 * word whose slot is reserved before them and filled once its bits are known. Decompression walks
 * the same groups and needs no table.
 */
#include "transport/lz77.h"

#include <cstring>

#include "common/bytes.h"

namespace {

const unsigned kHashSize = 4096;
// A copy item packs 12 bits of offset and 4 bits of length: 4095 is 0xFFF, and 18 - 3 = 15 fills
// the low four bits.
const unsigned kMaxOffset = 4095;
const unsigned kMinMatch = 3;
const unsigned kMaxMatch = 18;
const unsigned kMinRun = 16;
// This limit keeps a run distinct from a copy: 4095 - 16 = 4079 is 0x0FEF, whose high byte 0x0F
// stays within the low four bits of the item's first word. From 4112 up that byte would be 0x10,
// and the decoder would read offset 1.
const unsigned kMaxRun = 4095;

// Table positions are stored as shorts; read them back unsigned so that
// inputs past 32767 bytes keep finding their matches.
inline unsigned Position(short stored) { return static_cast<unsigned short>(stored); }

}  // namespace

int GetMatch(unsigned char* Source, unsigned short X, unsigned short SourceSize, short* Hash,
             unsigned short* Size, short* Pos) {
  unsigned b0 = Source[X];
  unsigned b1 = (X + 1u < SourceSize) ? Source[X + 1] : 0;
  unsigned b2 = (X + 2u < SourceSize) ? Source[X + 2] : 0;
  unsigned h = ((((((b0 << 4) ^ b1) << 4) ^ b2) * 40543u) >> 4) & (kHashSize - 1);
  short cand = Hash[h];
  // The bucket takes X even when the old candidate then fails. Positions that Compression jumps
  // over, inside runs and copies, are never entered.
  Hash[h] = static_cast<short>(X);
  *Pos = cand;
  *Size = 0;
  if (cand == -1) return 0;
  unsigned c = Position(cand);
  // Offset 0 is the mark of a run, so a candidate must lie strictly before X.
  if (c >= X || X - c > kMaxOffset) return 0;
  unsigned max = SourceSize - X;
  if (max > kMaxMatch) max = kMaxMatch;
  // Different bytes can share a bucket, so the comparison starts at the first byte. It may run on
  // past X, which gives a copy that overlaps itself.
  unsigned n = 0;
  while (n < max && Source[c + n] == Source[X + n]) n++;
  *Size = static_cast<unsigned short>(n);
  return n >= kMinMatch ? 1 : 0;
}

unsigned short Compression(unsigned char* Source, unsigned char* Dest, unsigned short SourceSize) {
  if (SourceSize > LZ77_MAX_SOURCE) return 0;
  short Hash[kHashSize];
  for (unsigned i = 0; i < kHashSize; i++) Hash[i] = -1;

  // Once the output would pass the input's length the stored form wins, so
  // stop there rather than write past SourceSize + 1.
  unsigned X = 0, Y = 3, cmdPos = 1, items = 0;
  unsigned Command = 0;
  // Y starts behind the flag and the first control word, so inputs of 0 to 2 bytes are stored at
  // once.
  bool stored = SourceSize < Y;
  while (!stored && X < SourceSize) {
    // A full group is closed only when more input follows; the last control word, full or not, is
    // written after the loop.
    if (items == 16) {
      put_be16(Dest + cmdPos, static_cast<uint16_t>(Command));
      if (Y + 2 > SourceSize) {
        stored = true;
        break;
      }
      cmdPos = Y;
      Y += 2;
      items = 0;
      Command = 0;
    }
    unsigned run = 1;
    while (X + run < SourceSize && run < kMaxRun && Source[X + run] == Source[X]) run++;
    if (run >= kMinRun) {
      if (Y + 4 > SourceSize) {
        stored = true;
        break;
      }
      Dest[Y] = 0;
      put_be16(Dest + Y + 1, static_cast<uint16_t>(run - kMinRun));
      Dest[Y + 3] = Source[X];
      Y += 4;
      Command = (Command << 1) | 1;
      X += run;
    } else {
      unsigned short size;
      short pos;
      if (GetMatch(Source, static_cast<unsigned short>(X), SourceSize, Hash, &size, &pos)) {
        if (Y + 2 > SourceSize) {
          stored = true;
          break;
        }
        // Offset 5 and length 7 give (5 << 4) | 4 = 0x54.
        put_be16(Dest + Y, static_cast<uint16_t>(((X - Position(pos)) << 4) | (size - kMinMatch)));
        Y += 2;
        Command = (Command << 1) | 1;
        X += size;
      } else {
        if (Y + 1 > SourceSize) {
          stored = true;
          break;
        }
        Dest[Y++] = Source[X++];
        Command <<= 1;
      }
    }
    items++;
  }
  if (stored) {
    Dest[0] = FLAG_Copied;
    if (SourceSize > 0) std::memmove(Dest + 1, Source, SourceSize);
    return static_cast<unsigned short>(SourceSize + 1);
  }
  Dest[0] = FLAG_Compress;
  // The bits of a short group move to the top, where the decoder starts: three items 1, 0, 1
  // become 101 << 13 = 0xA000.
  put_be16(Dest + cmdPos, static_cast<uint16_t>(Command << (16 - items)));
  return static_cast<unsigned short>(Y);
}

unsigned short Decompression(unsigned char* Source, unsigned char* Dest, unsigned short SourceSize,
                             unsigned short DestSize) {
  if (Source == nullptr || SourceSize < 1) return LZ77_ERROR;
  // The cap keeps a decoded length from ever equaling LZ77_ERROR.
  unsigned cap = DestSize < LZ77_MAX_SOURCE ? DestSize : LZ77_MAX_SOURCE;
  if (Source[0] == FLAG_Copied) {
    unsigned n = SourceSize - 1u;
    if (n > cap) return LZ77_ERROR;
    if (n > 0) std::memcpy(Dest, Source + 1, n);
    return static_cast<unsigned short>(n);
  }
  if (Source[0] != FLAG_Compress || SourceSize < 3) return LZ77_ERROR;

  unsigned X = 3, Y = 0, items = 0;
  unsigned Command = get_be16(Source + 1);
  while (X < SourceSize) {
    if (items == 16) {
      if (X + 2 > SourceSize) return LZ77_ERROR;
      Command = get_be16(Source + X);
      X += 2;
      items = 0;
      continue;
    }
    bool coded = (Command & 0x8000) != 0;
    Command = (Command << 1) & 0xFFFF;
    items++;
    if (!coded) {
      if (Y >= cap) return LZ77_ERROR;
      Dest[Y++] = Source[X++];
      continue;
    }
    if (X + 2 > SourceSize) return LZ77_ERROR;
    unsigned w = get_be16(Source + X);
    unsigned offset = w >> 4;
    if (offset == 0) {
      if (X + 4 > SourceSize) return LZ77_ERROR;
      unsigned run = get_be16(Source + X + 1) + kMinRun;
      if (run > cap - Y) return LZ77_ERROR;
      std::memset(Dest + Y, Source[X + 3], run);
      Y += run;
      X += 4;
    } else {
      unsigned len = (w & 15) + kMinMatch;
      // Y never exceeds cap, so cap - Y cannot wrap.
      if (offset > Y || len > cap - Y) return LZ77_ERROR;
      for (unsigned k = 0; k < len; k++, Y++) Dest[Y] = Dest[Y - offset];  // may overlap
      X += 2;
    }
  }
  return static_cast<unsigned short>(Y);
}
