// Bytes as lower-case hex text, the form the scripted server's raw lines take.
#ifndef VELTA_TESTS_SUPPORT_HEX_TEXT_H
#define VELTA_TESTS_SUPPORT_HEX_TEXT_H

#include <string>

inline std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

#endif
