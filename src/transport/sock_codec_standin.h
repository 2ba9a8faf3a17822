// Temporary declarations of the codec and cipher interfaces until the codec
// branch lands; removed at that merge.
#ifndef VELTA_TRANSPORT_SOCK_CODEC_STANDIN_H
#define VELTA_TRANSPORT_SOCK_CODEC_STANDIN_H

#define IDEA_DIRECT 3
#define DECOMP_FATALERROR 20002

unsigned char* alignment_buff_to_8(char* p);
unsigned short RLE_Compression(unsigned char* in, unsigned char* out, unsigned short len);
unsigned short RLE_Decompression(unsigned char* in, unsigned char* out, unsigned short len);
void* bsd_comp_alloc();
void* bsd_decomp_alloc();
void bsd_free(void* state);
int bsd_comp_init(void* state, int unit, int opthdr, int debug);
int bsd_decomp_init(void* state, int unit, int opthdr, int debug);
int bsd_compress(void* state, unsigned char* in, unsigned char* out, int len);
void bsd_incomp(void* state, unsigned char* data, int len);
int bsd_decompress(void* state, unsigned char* in, int len, unsigned char* out);
int crypt_encrypt_data(unsigned int dest, char* buf, unsigned short method, unsigned short pos,
                       unsigned short buflen);
int crypt_decrypt_data(unsigned int dest, char* buf, unsigned short method, unsigned short pos,
                       unsigned short buflen);

#endif
