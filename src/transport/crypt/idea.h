// IDEA block cipher as published: 64-bit blocks taken as four 16-bit words,
// most significant byte first; 128-bit keys expanded into 52 subkeys.
#ifndef VELTA_TRANSPORT_CRYPT_IDEA_H
#define VELTA_TRANSPORT_CRYPT_IDEA_H

#include <cstdint>

#define IDEAKEYSIZE 16
#define IDEABLOCKSIZE 8
#define IDEAROUNDS 8
#define IDEAKEYLEN (6 * IDEAROUNDS + 4)

// Cipher-feedback context: last cipher block, initial vector, subkeys and the
// bytes left of the current block. Only ideaCfbReinit uses it.
struct IdeaCfbContext {
  unsigned char oldcipher[IDEABLOCKSIZE];
  unsigned char iv[IDEABLOCKSIZE];
  uint16_t key[IDEAKEYLEN];
  int bufleft;
};

void ideaExpandKey(const unsigned char* key, unsigned short* EK);
void ideaInvertKey(const unsigned short* EK, unsigned short* DK);
// One block; in and out may be the same area.
void ideaCipher(unsigned char* in, unsigned char* out, const unsigned short* subkeys);
// ideaCipher over `blocks` independent blocks (no chaining between them);
// in and out may be the same area.
void ideaCipherBlocks(const unsigned char* in, unsigned char* out, int blocks, const unsigned short* subkeys);
// Multiplicative inverse modulo 65537, with 0 standing for 65536.
unsigned short mulInv(unsigned int x);
void ideaCfbReinit(IdeaCfbContext* context, const unsigned char* iv);

#endif
