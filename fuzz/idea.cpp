// Payload cipher on hostile frames: the first byte picks the method (and the
// offset of the payload), the rest is the frame, in an exact-size heap area.
// Method 2 runs with a loaded RSA key and a peer key for remitent 7, so that
// hostile RSA areas reach the multiprecision code. Then the frame's bytes are
// enciphered with method 3 and must decipher back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "transport/crypt/crypt.h"

namespace {

void PutHex(unsigned char* rec, int which, const std::string& hex) {
  unsigned char* p = rec + 16 + which * MAX_UNIT_PRECISION * 4;
  int bit = 0;
  for (int i = static_cast<int>(hex.size()) - 1; i >= 0; i--, bit += 4) {
    char c = hex[static_cast<size_t>(i)];
    unsigned v = static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    p[bit / 8] = static_cast<unsigned char>(p[bit / 8] | (v << (bit % 8)));
  }
}

// The 511-bit test key (p = 2^255 - 19, q = 2^256 - 189, e = 65537) as the
// own key and as the peer key of equipment 7.
void LoadKeys() {
  std::memset(Actual_Key, 0, sizeof Actual_Key);
  put_le32(Actual_Key, 0x3159454B);
  put_le32(Actual_Key + 4, 0x3159454B);
  const char* n =
      "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff8e"
      "8000000000000000000000000000000000000000000000000000000000000e07";
  PutHex(Actual_Key, 0, n);
  PutHex(Actual_Key, 1, "10001");
  PutHex(Actual_Key, 2,
         "67bd984267bd984267bd984267bd984267bd984267bd984267bd984267bd97e5"
         "3366cc993366cc993366cc993366cc993366cc993366cc993366cc993366d8a1");
  PutHex(Actual_Key, 3, "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  PutHex(Actual_Key, 4, "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff43");
  PutHex(Actual_Key, 5, "47348e691cd239a47348e691cd239a47348e691cd239a47348e691cd239a4700");
  unsigned char table[2 * STR_DS_KEY_LEN] = {0};
  put_le32(table, 7);
  std::memcpy(table + 4, Actual_Key + 16, 64);
  put_le32(table + 68, 65537);
  crypt_set_keys(reinterpret_cast<char*>(table));
  this_equip = 7;
  set_precision(18);
  init_value = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8000) return 0;
  static bool keys = (LoadKeys(), true);
  (void)keys;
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
