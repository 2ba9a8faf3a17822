/*
 * Both calls leave the buffer untouched and return 0 whatever the arguments.
 */
#include "transport/sock_codec_standin.h"

int crypt_encrypt_data(unsigned int, char*, unsigned short, unsigned short, unsigned short) { return 0; }
int crypt_decrypt_data(unsigned int, char*, unsigned short, unsigned short, unsigned short) { return 0; }
