// BSD-Compress: the LZW scheme published with RFC 1977, with the dictionary,
// hashing, code packing, width growth, ratio check and clearing rules of that
// RFC's reference algorithm, so that it agrees bit for bit with the data
// server's. Packaging differs from PPP's: a compressed message is the bare code
// stream (no header, protocol or sequence number), and the compressor always
// produces its whole output, leaving to the caller the choice of sending the
// input uncompressed (the peer then feeds it to bsd_incomp).
//
// One compressor and one decompressor state per direction of a connection; the
// dictionaries carry over from message to message and start afresh with
// bsd_comp_init / bsd_decomp_init. Messages must be decoded in the order they
// were compressed.
#ifndef VELTA_TRANSPORT_BSD_H
#define VELTA_TRANSPORT_BSD_H

#include <cstdint>

#define BSD_MAX_BITS 12
#define BSD_INIT_BITS 9
#define BSD_HSIZE 5003
#define BSD_HSHIFT 4
#define DECOMP_FATALERROR 20002

// Size of the framed socket's work area, the output area a caller gets when it
// names none.
#define BSD_DEFAULT_AREA_LEN 60096

struct bsd_dict {
  uint32_t fcode;   // (suffix << 16) + prefix
  uint16_t codem1;  // code - 1 of the entry; BADCODEM1 when free
  uint16_t cptr;    // indexed by code: the hash slot holding that code
};

struct bsd_db {
  uint32_t hsize;
  uint8_t hshift;
  uint8_t n_bits;
  uint8_t maxbits;
  uint8_t debug;
  uint8_t unit;
  uint16_t seqno;
  uint32_t maxmaxcode;
  uint32_t max_ent;
  uint32_t in_count;   // uncompressed bytes, aged
  uint32_t bytes_out;  // compressed bytes, aged
  uint32_t ratio;
  uint32_t checkpoint;
  uint32_t clear_count;
  uint32_t incomp_count;
  uint32_t incomp_bytes;
  uint32_t uncomp_count;
  uint32_t uncomp_bytes;
  uint32_t comp_count;
  uint32_t comp_bytes;
  uint16_t* lens;  // decompressor only: string length of each code
  bsd_dict* dict;
};

void* bsd_alloc(int decomp);
void* bsd_comp_alloc();
void* bsd_decomp_alloc();
void bsd_free(void* state);

int bsd_init(void* state, int unit, int debug, int decomp);
int bsd_comp_init(void* state, int unit, int opthdr, int debug);
int bsd_decomp_init(void* state, int unit, int opthdr, int debug);

void bsd_reset(void* state);
void bsd_clear(bsd_db* db);
int bsd_check(bsd_db* db);

// Compresses len bytes and returns the full output length (which may exceed
// len; the caller then sends the input uncompressed). Writes at most out_size
// bytes to out; past that it only consumes and counts. With out null it only
// takes the data into the dictionary.
int bsd_compress(void* state, unsigned char* in, unsigned char* out, int len,
                 int out_size = BSD_DEFAULT_AREA_LEN);

// Takes a message that travelled uncompressed into a decompressor's
// dictionary, exactly as the peer's compressor took it.
void bsd_incomp(void* state, unsigned char* data, int len);

// Decodes one message into out and returns its length, or DECOMP_FATALERROR
// for a bad code, a CLEAR that is not the last code, or a message that would
// not fit out_size bytes. Never writes past out + out_size. After an error
// result the dictionary no longer matches the peer's: the connection's states
// must start afresh before another message is decoded.
int bsd_decompress(void* state, unsigned char* in, int len, unsigned char* out,
                   int out_size = BSD_DEFAULT_AREA_LEN);

#endif
