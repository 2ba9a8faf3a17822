// Payload cipher. The framed socket uses IDEA_DIRECT: every payload gets a
// fresh random 16-byte key, carried in a 20-byte header in front of the
// payload enciphered with IDEA in CBC mode. The unit also holds a 26-byte
// header IDEA method and an RSA method whose keys come from a key file; the
// system never selects them.
//
// Method 3 on the wire (integers little-endian):
//   0-1   plain length L
//   2-17  the IDEA key
//   18-19 check field, a copy of bytes 4-5
//   20..  ciphertext of L rounded up to 8 bytes
// Methods 1 and 2 put mark (u16) and remitent (u32) in front of length, key
// and check field (26 bytes); method 2 with RSA carries mark, remitent, length
// and 68 bytes of RSA-protected key and check field (76 bytes).
#ifndef VELTA_TRANSPORT_CRYPT_CRYPT_H
#define VELTA_TRANSPORT_CRYPT_CRYPT_H

#include <cstdint>

#include "transport/crypt/idea.h"
#include "transport/crypt/mpilib.h"

// Methods.
#define IDEA_ENCRYPT 1
#define RSA_ENCRYPT 2
#define IDEA_DIRECT 3

// Packet kinds of the framed socket's record markers.
#define PKT_NORMAL 1
#define PKT_COMPRIMIDO_BSD 2
#define PKT_COMPRIMIDO_RLE 4
#define PKT_SINCOMYENCRYPT 5
#define PKT_COMYENCRYPT_BSD 6
#define PKT_COMYENCRYPT_RLE 7
#define PKT_SINCOMPRIMIDO_BSD 8

#define IDEA_METHOD_MARK 0xEAEB
#define RSA_METHOD_MARK 0xEBEA
#define MAX_BUFF_LEN 4000
#define CRYPT_HEADER_SIZE 76
#define KEY_CRYPTED_SIZE 18
#define CRYPT_DIRECT_HEADER_LEN 20
#define CRYPT_IDEA_HEADER_LEN 26
// Result of crypt_decrypt_data for a payload it cannot decipher within the
// frame (header past the frame's end, or a length that does not fit).
#define CRYPT_BAD_FRAME (-1)

#define FILE_ATTRIBUTE_READONLY 0x01
#define FILE_ATTRIBUTE_HIDDEN 0x02
#define FILE_ATTRIBUTE_SYSTEM 0x04
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_ARCHIVE 0x20
#define FILE_ATTRIBUTE_NORMAL 0x80
#define FILE_ATTRIBUTE_TEMPORARY 0x100

// Key-file record (1600 bytes): mark, mark_validate (valid when equal), date
// "%2d%2d%4d" (day, month, year), then modulus, public exponent, private
// exponent, p, q and u, 66 units each, little-endian.
#define KEY_DATA_LEN 1600
#define KEY_DATA_NUMBERS 16
#define KEY_FILE_NEXT_OFFSET 2000
#define STR_DS_KEY_LEN 72
#define STR_QV_KEY_LEN 80
#define MAX_PEER_KEYS 10

struct _KEY_NODE {
  uint32_t destination;
  unit modulus[MAX_UNIT_PRECISION];
  unit exponent[MAX_UNIT_PRECISION];
  _KEY_NODE* next;
};

// Unit state; calls must not overlap (the socket calls under its lock).
extern unsigned short EK[IDEAKEYLEN];
extern unsigned short DK[IDEAKEYLEN];
extern unsigned short init_value;  // 11 until crypt_init succeeds, then 0
extern uint32_t this_equip;
extern unsigned char Actual_Key[KEY_DATA_LEN];
extern unsigned char Future_Key[KEY_DATA_LEN];
extern _KEY_NODE* Frst_KEY_NODE;

// Enciphers the bytes from pos_encrypted to buflen in place and returns the
// growth (header plus padding). The plain text is at most MAX_BUFF_LEN bytes
// and the area has room for the growth (at most 27 bytes for method 3, 83
// for method 2). Method 1 returns 0 and leaves the data plain unless the
// environment variable "CRYPT" exists. Returns -1, data untouched, for a
// plain text over MAX_BUFF_LEN or pos_encrypted past buflen.
int crypt_encrypt_data(unsigned int foreign_dest, char* bufptr, unsigned short encr_method,
                       unsigned short pos_encrypted, unsigned short buflen);

// Deciphers the payload at pos_encrypted (buflen - pos_encrypted bytes of
// frame), leaves the plain text at pos_encrypted and returns the growth, so
// that the plain length is the frame's length less the result. A payload
// whose check field does not match is delivered as L zero bytes. Returns
// CRYPT_BAD_FRAME, and writes nothing, when the header or the ciphertext it
// announces does not fit the frame. Method 1 returns 0 and leaves the data
// alone unless its mark is IDEA_METHOD_MARK.
int crypt_decrypt_data(unsigned int foreign_dest, char* bufptr, unsigned short encr_method,
                       unsigned short pos_encrypted, unsigned short buflen);

// IDEA-CBC over len bytes in whole blocks (a tail under 8 bytes is left
// alone); in and out may be the same area. The initial vector is EK's first
// four subkeys as they lie in memory: key bytes 1, 0, 3, 2, 5, 4, 7, 6.
void DataEncrypt(const unsigned short* EK, const unsigned char* in, unsigned char* out, int len);
void DataDecrypt(const unsigned short* EK, const unsigned short* DK, const unsigned char* in,
                 unsigned char* out, int len);

void Random_Area(void* area, int len);
unsigned char cryptRandByte();

unsigned short crypt_init(char* key_file, char* equip, char* pass_phrase, char* new_pass_phrase);
void crypt_gen_EKDK(char* pass_phrase);
void crypt_end();
void crypt_set_keys(char* table);
_KEY_NODE* crypt_new_key_node(uint32_t destination);
_KEY_NODE* crypt_search_dest(uint32_t destination);
int crypt_get_public_key(unsigned short which, char* out);
unsigned short crypt_host_error(unsigned int dest, unsigned short code);
unsigned short crypt_error(unsigned short code);
int crypt_idea_header_len();
void hiloswap(unsigned char* area, int len);
int SetFileAttributes(char* path, int attributes);

#endif
