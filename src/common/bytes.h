// Little-endian load/store helpers. Every integer on the wire, in a file, in a
// key or in a message buffer goes through these, so that the x86-64 and the
// i386 builds produce the same bytes. memcpy-free byte assembly keeps them
// alignment-safe; compilers fold them into single moves on x86.
#ifndef VELTA_COMMON_BYTES_H
#define VELTA_COMMON_BYTES_H

#include <cstdint>

inline uint16_t get_le16(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t get_le32(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline uint64_t get_le64(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<uint64_t>(get_le32(b)) | (static_cast<uint64_t>(get_le32(b + 4)) << 32);
}

inline void put_le16(void* p, uint16_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}

inline void put_le32(void* p, uint32_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

inline void put_le64(void* p, uint64_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  put_le32(b, static_cast<uint32_t>(v));
  put_le32(b + 4, static_cast<uint32_t>(v >> 32));
}

// Big-endian forms, for the few formats stored most significant byte first
// (RLE word masks, LZ77 words, IDEA blocks, RSA blocks).
inline uint16_t get_be16(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

inline uint32_t get_be32(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

inline void put_be16(void* p, uint16_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v >> 8);
  b[1] = static_cast<unsigned char>(v);
}

inline void put_be32(void* p, uint32_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}

#endif
