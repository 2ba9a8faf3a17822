#include "transport/sock_codec_standin.h"

#include <cstdint>
#include <cstdlib>

unsigned char* alignment_buff_to_8(char* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<unsigned char*>((a + 7) & ~static_cast<uintptr_t>(7));
}
unsigned short RLE_Compression(unsigned char*, unsigned char*, unsigned short) { return 65535; }
unsigned short RLE_Decompression(unsigned char*, unsigned char*, unsigned short) { return 0; }
void* bsd_comp_alloc() { return std::malloc(1); }
void* bsd_decomp_alloc() { return std::malloc(1); }
void bsd_free(void* s) { std::free(s); }
int bsd_comp_init(void*, int, int, int) { return 1; }
int bsd_decomp_init(void*, int, int, int) { return 1; }
int bsd_compress(void*, unsigned char*, unsigned char*, int len) { return len + 1; }
void bsd_incomp(void*, unsigned char*, int) {}
int bsd_decompress(void*, unsigned char*, int, unsigned char*) { return DECOMP_FATALERROR; }
int crypt_encrypt_data(unsigned int, char*, unsigned short, unsigned short, unsigned short) { return 0; }
int crypt_decrypt_data(unsigned int, char*, unsigned short, unsigned short, unsigned short) { return 0; }
