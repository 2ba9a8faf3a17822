// The record-file format: slot geometry, block and item codes, record
// versions and the answers of the item readers.
//
// Slot 0 holds the file header block; record n has its record header block at
// n * L and its record data block at n * L + 150, L being the slot length kept
// in the file header. Every block is a 24-byte head {u32 data_length, u32
// data_items, 16 reserved bytes} and items {u32 code, u32 len, len bytes}, all
// little-endian, written through common/bytes.h.
#ifndef VELTA_STOWEX_FORMAT_H
#define VELTA_STOWEX_FORMAT_H

// ---- sizes -----------------------------------------------------------------
#define MESSAGE_TRANS_RECORD_SIZE 3300
#define STOWEX_BLOCKS_IN_BUFFER 1
#define STOWEX_BUFFER_MAX_SIZE (MESSAGE_TRANS_RECORD_SIZE * STOWEX_BLOCKS_IN_BUFFER)
#define CPERS_DATA_HEAD_SIZE 24
#define MESSAGE_HEADER_ALLOCATED_SIZE 150
#define MESSAGE_EXTRA_ALLOCATED_SIZE 100
// Smallest slot the format makes (a record size of 0).
#define STOWEX_MIN_SLOT_LENGTH (MESSAGE_HEADER_ALLOCATED_SIZE + MESSAGE_EXTRA_ALLOCATED_SIZE)
// Largest record a block holds: its items without item 21 are the version
// (8 + 4), the content (8 + size) and the end mark (8 + 2).
#define STOWEX_MAX_RECORD_SIZE (STOWEX_BUFFER_MAX_SIZE - 30)
// Largest slot the format makes for a record that fits a block; a longer
// slot holds nothing more and only spreads the records apart.
#define STOWEX_MAX_SLOT_LENGTH (STOWEX_MAX_RECORD_SIZE + STOWEX_MIN_SLOT_LENGTH)
#define STOWEX_IDENTITY_SIZE 8

// ---- item codes ---------------------------------------------------------------
#define STOWEX_FILEHEADER_FILE_CODE 1
#define STOWEX_FILEHEADER_TOTAL_RECORDS 2
#define STOWEX_FILEHEADER_ERASED_RECORDS 3
#define STOWEX_FILEHEADER_MAX_RECORDS 4
#define STOWEX_FILEHEADER_RECORD_LENGTH 5
#define STOWEX_FILEHEADER_LAST_ERASED 6
#define STOWEX_FILEHEADER_DATE_REFERENCE 7

#define STOWEX_RECORDHEADER_DELETED 1
#define STOWEX_RECORDHEADER_LENGTH 2

#define STOWEX_RECORDDATA_VERSION 1
#define STOWEX_RECORDDATA_COMPLETE_BUFFER 10
#define STOWEX_RECORDDATA_END_OF_RECORD 11
#define STOWEX_RECORDDATA_CRC32 21
#define STOWEX_RECORDDATA_ENVIRONMENT 22  // reserved, never written

#define END_OF_RECORD_SIGNAL_0 0x07
#define END_OF_RECORD_SIGNAL_1 0x9C

// Item readers' answers (the block reader does not act on them).
#define STOWEX_SER_BAD_DATA 0
#define STOWEX_SER_GOOD_DATA 1
#define STOWEX_SER_END_PENDING 2
#define STOWEX_SER_END_SIGNAL (-2)

// Get_Data: reverse the first four bytes when the file is byte-swapped.
#define MEM_DATA 0
#define INT_DATA 1

// A file code above this, read as stored, marks a byte-swapped file.
#define STOWEX_SWAPPED_CODE_LIMIT 1000000u

// ---- record versions ------------------------------------------------------
#define STOWEX_FIRST_VERSION 100
#define STOWEX_VERSION_CRC32 101
#define STOWEX_VERSION_ENV_CRC32 102
#define STOWEX_VERSION_FACTRIESGO 103
#define STOWEX_VERSION_PENDCOBRANZA 104
#define STOWEX_VERSION_INDICATIVES 105
#define STOWEX_VERSION_CUPOSXDIA 106
#define STOWEX_VERSION_PRIMARYUSER 107
#define STOWEX_VERSION_CONFCUPOS 108

#endif
