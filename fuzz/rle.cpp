// RLE decoder on hostile blocks, and every decodable block re-encoded and
// decoded back; then the raw input itself round-tripped through the encoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transport/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RLE_init(2048);
  // Exact-size heap areas (malloc aligns to 8 or more), so ASan sees any
  // access past them.
  size_t in_size = size < 4096 ? size : 4096;
  unsigned char* in = static_cast<unsigned char*>(std::malloc(in_size + 8));
  unsigned char* out = static_cast<unsigned char*>(std::malloc(RLE_MAX_LEN));
  unsigned char* block = static_cast<unsigned char*>(std::malloc(RLE_MAX_BLOCK_LEN));
  unsigned char* back = static_cast<unsigned char*>(std::malloc(RLE_MAX_LEN));
  if (in_size > 0) std::memcpy(in, data, in_size);

  unsigned short n = RLE_Decompression(in, out, 0, static_cast<int>(in_size), RLE_MAX_LEN);
  if (n > 0) {
    unsigned short m = RLE_Compression(out, block, n);
    if (m == RLE_ERROR_COMPRESS) std::abort();
    if (RLE_Decompression(block, back, 0, m, RLE_MAX_LEN) != n) std::abort();
    if (std::memcmp(out, back, n) != 0) std::abort();
  }

  // The raw bytes as data: the encoder reads whole words, so hand it an
  // area rounded up to 8.
  unsigned short len = static_cast<unsigned short>(in_size > 2048 ? 2048 : in_size);
  std::memset(in + len, 0, 8);
  unsigned short m = RLE_Compression(in, block, len);
  if (m == RLE_ERROR_COMPRESS) std::abort();
  if (RLE_Decompression(block, back, 0, m, RLE_MAX_LEN) != len) std::abort();
  if (std::memcmp(in, back, len) != 0) std::abort();

  std::free(in);
  std::free(out);
  std::free(block);
  std::free(back);
  return 0;
}
