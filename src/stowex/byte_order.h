// Byte reversal for the integer items of a record file written in the other
// byte order.
#ifndef VELTA_STOWEX_BYTE_ORDER_H
#define VELTA_STOWEX_BYTE_ORDER_H

#include <cstdint>

inline uint32_t stowex_swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline void stowex_reverse4(unsigned char* b) {
  unsigned char t = b[0];
  b[0] = b[3];
  b[3] = t;
  t = b[1];
  b[1] = b[2];
  b[2] = t;
}

#endif
