// CRC-32 of the reflected polynomial 0xEDB88320 with the library's start rule
// and no final inversion.
//
// Long buffers are folded with carry-less multiplication where the processor
// has it: four 16-byte lanes, each multiplied forward past the data that
// follows it, so that the independent chains keep the multiplier busy. The
// folded 16 bytes and the tail then go through the table.
#include "common/crc32.h"

#include <cstring>

#include "common/common.h"

#if defined(__x86_64__) || defined(__i386__)
#define VELTA_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace {

struct CrcTables {
  uint32_t t[8][256];
  constexpr CrcTables() : t() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
      for (int s = 1; s < 8; s++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

constexpr CrcTables kCrc;

}  // namespace

const uint32_t crc_32_tab[256] = {
#define R(i) kCrc.t[0][i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

uint32_t COMMON_Crc32_Table(uint32_t crc, const unsigned char* p, size_t n) {
  while (n >= 8) {
    uint32_t lo = crc ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    crc = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
          kCrc.t[4][lo >> 24] ^ kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^
          kCrc.t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = kCrc.t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef VELTA_CRC_CLMUL

namespace {

// x^n modulo the polynomial (x^32 + 0x04C11DB7), in the bit order the
// multiplier needs for reflected data: bit j holds the coefficient of x^(32-j).
// A 16-byte lane moved forward by d bits is multiplied by x^(d+32) in its first
// eight bytes and by x^(d-32) in its last eight.
constexpr uint64_t FoldConstant(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; i++) {
    r <<= 1;
    if (r & (1ull << 32)) r ^= 0x104C11DB7ull;
  }
  uint64_t out = 0;
  for (int i = 0; i < 32; i++)
    if (r & (1ull << i)) out |= 1ull << (32 - i);
  return out;
}

constexpr uint64_t kFold512Lo = FoldConstant(512 + 32);
constexpr uint64_t kFold512Hi = FoldConstant(512 - 32);
constexpr uint64_t kFold128Lo = FoldConstant(128 + 32);
constexpr uint64_t kFold128Hi = FoldConstant(128 - 32);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i a = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i b = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Pair(uint64_t lo, uint64_t hi) {
  return _mm_set_epi32(static_cast<int>(hi >> 32), static_cast<int>(hi),
                       static_cast<int>(lo >> 32), static_cast<int>(lo));
}

}  // namespace

__attribute__((target("pclmul,sse2"))) uint32_t COMMON_Crc32_Clmul(uint32_t crc,
                                                                  const unsigned char* p,
                                                                  size_t n) {
  if (n < 64) return COMMON_Crc32_Table(crc, p, n);
  // The register enters as the first four bytes of data.
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = Pair(kFold512Lo, kFold512Hi);
  while (n >= 64) {
    x0 = Fold(x0, k512, Load(p));
    x1 = Fold(x1, k512, Load(p + 16));
    x2 = Fold(x2, k512, Load(p + 32));
    x3 = Fold(x3, k512, Load(p + 48));
    p += 64;
    n -= 64;
  }
  const __m128i k128 = Pair(kFold128Lo, kFold128Hi);
  __m128i x = Fold(x0, k128, x1);
  x = Fold(x, k128, x2);
  x = Fold(x, k128, x3);
  while (n >= 16) {
    x = Fold(x, k128, Load(p));
    p += 16;
    n -= 16;
  }
  unsigned char folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
  return COMMON_Crc32_Table(COMMON_Crc32_Table(0, folded, 16), p, n);
}

bool COMMON_Crc32_Has_Clmul() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("pclmul")) &&
                          __builtin_cpu_supports("sse2");
  return has;
}

#else

uint32_t COMMON_Crc32_Clmul(uint32_t crc, const unsigned char* p, size_t n) {
  return COMMON_Crc32_Table(crc, p, n);
}

bool COMMON_Crc32_Has_Clmul() { return false; }

#endif

unsigned int COMMON_Get_Crc32(const char* ptr, int len, unsigned int start_crc32) {
  uint32_t crc = start_crc32 != 0 ? start_crc32 : 0xFFFFFFFFu;
  if (len <= 0) return crc;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(ptr);
  const size_t n = static_cast<size_t>(len);
  if (n >= 64 && COMMON_Crc32_Has_Clmul()) return COMMON_Crc32_Clmul(crc, p, n);
  return COMMON_Crc32_Table(crc, p, n);
}
