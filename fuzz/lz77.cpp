// LZ77 decoder on hostile streams with an exact-size output area (its size
// from the first two bytes), then the input round-tripped through the encoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transport/lz77.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65000) return 0;
  unsigned short area = static_cast<unsigned short>((data[0] << 8) | data[1]);
  unsigned short n = static_cast<unsigned short>(size - 2);
  unsigned char* in = static_cast<unsigned char*>(std::malloc(n > 0 ? n : 1));
  std::memcpy(in, data + 2, n);
  unsigned char* out = static_cast<unsigned char*>(std::malloc(area > 0 ? area : 1));
  unsigned short got = Decompression(n > 0 ? in : nullptr, out, n, area);
  if (got != LZ77_ERROR && got > area) std::abort();
  std::free(out);

  unsigned char* enc = static_cast<unsigned char*>(std::malloc(n + 1u));
  unsigned short m = Compression(in, enc, n);
  if (m == 0 || m > n + 1u) std::abort();
  unsigned char* back = static_cast<unsigned char*>(std::malloc(n > 0 ? n : 1));
  if (Decompression(enc, back, m, n) != n) std::abort();
  if (n > 0 && std::memcmp(back, in, n) != 0) std::abort();
  std::free(back);
  std::free(enc);
  std::free(in);
  return 0;
}
