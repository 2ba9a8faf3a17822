// LZ77 byte coder: literals, back references of 3 to 18 bytes up to 4095
// bytes back, and runs of 16 to 4095 equal bytes, grouped under 16-bit control
// words. Exported for the socket's test hook; nothing sends it on the wire.
//
// Stream: byte 0 is FLAG_Compress (groups follow) or FLAG_Copied (the input
// follows unchanged). A group is a control word, most significant byte first,
// whose bits from the top say for each of up to 16 items: 0 a literal byte,
// 1 a copy item (offset << 4 | length - 3, two bytes) or, when the offset is
// 0, a run item (0x00, run length - 16 in 16 bits, the byte).
#ifndef VELTA_TRANSPORT_LZ77_H
#define VELTA_TRANSPORT_LZ77_H

#define FLAG_Compress 0x40
#define FLAG_Copied 0x80

// The decoder's error result: never a decoded length.
#define LZ77_ERROR 65535
// Largest input the encoder takes: its stored form must have a length that
// an unsigned short can hold.
#define LZ77_MAX_SOURCE 65534

// Encodes SourceSize bytes and returns the output length: the compressed
// stream when it is not longer than the input, else the stored form
// (SourceSize + 1). Dest must hold SourceSize + 1 bytes; nothing is written
// past that. Returns 0 and writes nothing when SourceSize exceeds
// LZ77_MAX_SOURCE.
unsigned short Compression(unsigned char* Source, unsigned char* Dest, unsigned short SourceSize);

// Decodes SourceSize bytes into Dest, which holds DestSize bytes, and returns
// the decoded length; LZ77_ERROR for a stream that is malformed, truncated,
// refers before its start or decodes past DestSize (or past 65534 bytes).
unsigned short Decompression(unsigned char* Source, unsigned char* Dest, unsigned short SourceSize,
                             unsigned short DestSize);

// Match finder: hashes the 3 bytes at X (bytes past the end count as zero),
// takes the candidate from Hash (4096 last positions, -1 empty) into Pos and
// puts X in its place. Returns 1 with the match length (3 to 18) in Size when
// the candidate is at most 4095 bytes back and matches 3 bytes or more.
int GetMatch(unsigned char* Source, unsigned short X, unsigned short SourceSize, short* Hash,
             unsigned short* Size, short* Pos);

#endif
