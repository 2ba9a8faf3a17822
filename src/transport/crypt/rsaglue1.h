// RSA block operations over the multiprecision unit: PKCS #1 v1.5 style
// blocks of type 1 (private key) and type 2 (public key), as byte strings
// most significant byte first over the whole current precision.
#ifndef VELTA_TRANSPORT_CRYPT_RSAGLUE1_H
#define VELTA_TRANSPORT_CRYPT_RSAGLUE1_H

#include "transport/crypt/mpilib.h"

// Type 2 (random non-zero filler, at least one byte) raised to e mod n.
// 0, -4 when the data leaves no room for a filler byte, -1 when the
// exponentiation fails.
int rsa_public_encrypt(unitptr out, unsigned char* in, short len, unitptr e, unitptr n);
// Type 1 (0xFF filler, none needed) raised to d mod n by the Chinese
// remainder theorem; e is not used. 0, -4, -1.
int rsa_private_encrypt(unitptr out, unsigned char* in, short len, unitptr e, unitptr d, unitptr p,
                        unitptr q, unitptr u, unitptr n);
// in ^ e mod n unpacked from type 1 into out (room for the block size, the
// modulus's bytes less one): the data length, -9 a broken block, -7 the
// byte-reversed layout without its leading 0x01, -1 the exponentiation failed.
int rsa_public_decrypt(unsigned char* out, unitptr in, unitptr e, unitptr n);
// in ^ d mod n by the Chinese remainder theorem, unpacked from type 2: the
// data length (at least 1), -9 or -1.
int rsa_private_decrypt(unsigned char* out, unitptr in, unitptr e, unitptr d, unitptr p, unitptr q,
                        unitptr u, unitptr n);

#endif
