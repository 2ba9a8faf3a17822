// Temporary declarations of the cipher interface until the cipher unit lands;
// removed at that merge.
#ifndef VELTA_TRANSPORT_SOCK_CODEC_STANDIN_H
#define VELTA_TRANSPORT_SOCK_CODEC_STANDIN_H

#define IDEA_DIRECT 3

int crypt_encrypt_data(unsigned int dest, char* buf, unsigned short method, unsigned short pos,
                       unsigned short buflen);
int crypt_decrypt_data(unsigned int dest, char* buf, unsigned short method, unsigned short pos,
                       unsigned short buflen);

#endif
