// Zero-word suppression: a block of at most 2048 bytes becomes a bit map of
// its non-zero 8-byte words followed by those words. Used by the framed socket
// for payloads of 1024 to 2048 bytes and by the reader of recorded logs.
//
// Block layout (the wire's and the log's):
//   0-1   length of the data, low byte first (at most 2048)
//   2-7   zero
//   8-39  four 64-bit masks, most significant byte first; bit j of mask g is
//         set when word 64g + j holds a non-zero byte
//   40..  the present words, 8 bytes each, in increasing word order
#ifndef VELTA_TRANSPORT_RLE_H
#define VELTA_TRANSPORT_RLE_H

#include <cstdint>

#define RLE_MAX_LEN 2048
#define RLE_HEADER_LEN 40
// Largest block: the header and all 256 words.
#define RLE_MAX_BLOCK_LEN (RLE_HEADER_LEN + RLE_MAX_LEN)
#define RLE_ERROR_COMPRESS 65535

// Entry i: the word with only bit i set, its bytes reversed, so that a mask
// stored most significant byte first and loaded little-endian is tested by
// and-ing it with entry i. Filled before main as well as by RLE_init.
extern uint64_t RLE_Bitmask[64];

unsigned short RLE_init(unsigned short unused);

// Both buffers must be 8-aligned; the input area must hold len rounded up to
// 8 (the last word is read whole). Returns the block's length, or 65535 with
// nothing written when len exceeds 2048 or a buffer is not aligned. The output
// area must hold 40 + len rounded up to 8.
unsigned short RLE_Compression(unsigned char* in, unsigned char* out, unsigned short len);

// Decodes one block into out and returns its data length. The block is taken
// as hostile: in_size bytes are readable at in and out_size bytes writable at
// out (the defaults are the largest block and the largest data, which is what
// a caller without smaller areas provides). Returns 0 and writes nothing when
// the block claims more than 2048 bytes, marks words beyond its length, needs
// more than in_size bytes, decodes past out_size (the last word is written
// whole) or a buffer is not 8-aligned. The third argument is not used: the
// length comes from the block alone.
unsigned short RLE_Decompression(unsigned char* in, unsigned char* out, unsigned short unused,
                                 int in_size = RLE_MAX_BLOCK_LEN, int out_size = RLE_MAX_LEN);

// Shared check and split: -1 when len exceeds 2048 or a buffer is not
// 8-aligned; otherwise the words of each 64-word group in g1..g4 and 0.
int RLE_adjust_size(unsigned char* in, unsigned char* out, unsigned short len, int direction,
                    unsigned int* g1, unsigned int* g2, unsigned int* g3, unsigned int* g4);

// First address at or after p that is a multiple of 8.
unsigned char* alignment_buff_to_8(char* p);

#endif
