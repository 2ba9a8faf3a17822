// Payload cipher on hostile frames: the first byte picks the method (and the
// offset of the payload), the rest is the frame, in an exact-size heap area.
// Then the frame's bytes are enciphered with method 3 and must decipher back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transport/crypt/crypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8000) return 0;
  unsigned short method = static_cast<unsigned short>(1 + data[0] % 3);
  unsigned short pos = static_cast<unsigned short>((data[0] >> 2) % 8);
  size_t len = size - 1;
  char* frame = static_cast<char*>(std::malloc(len > 0 ? len : 1));
  if (len > 0) std::memcpy(frame, data + 1, len);
  int growth = crypt_decrypt_data(0, frame, method, pos, static_cast<unsigned short>(len));
  if (growth != CRYPT_BAD_FRAME && (growth < 0 || growth > static_cast<int>(len))) std::abort();
  std::free(frame);

  size_t plain = len > MAX_BUFF_LEN ? MAX_BUFF_LEN : len;
  char* buf = static_cast<char*>(std::malloc(plain + 27));
  if (plain > 0) std::memcpy(buf, data + 1, plain);
  int g = crypt_encrypt_data(0, buf, IDEA_DIRECT, 0, static_cast<unsigned short>(plain));
  if (g < 20 || g > 27) std::abort();
  if (crypt_decrypt_data(0, buf, IDEA_DIRECT, 0, static_cast<unsigned short>(plain + g)) != g) std::abort();
  if (plain > 0 && std::memcmp(buf, data + 1, plain) != 0) std::abort();
  std::free(buf);
  return 0;
}
