// The field dictionary: one row per field id, kind, length, decimals, the
// global table its value refers to and its place in a block of fields. The
// rows are stored with layout codes; the layout pass turns them into byte
// offsets within the block, once per process.
#ifndef VELTA_FIELD_FLDEQUIV_H
#define VELTA_FIELD_FLDEQUIV_H

#include <cstdint>

#include "field/flddescr.h"

// Field kinds (field_type).
#define FLD_SHORT 1
#define FLD_UNSIGNED_SHORT 2
#define FLD_UNSIGNED_INT 3
#define FLD_NUM_ASCII_INT 4
#define FLD_NUM_ASCII_DOUBLE 5
#define FLD_ALPHA 6
#define FLD_INT 7
#define FLD_DATE 8

// field_decimal_len of a kind-6 row: a NUL-terminated string; any other value
// marks raw bytes.
#define FLD_ALPHA_TYPE_STRING 10

// Layout codes (field_offset before the pass). Code 0 has no name.
#define FLD_LAYOUT_IX 1  // starts a block, overlay at 0
#define FLD_LAYOUT_X 2   // overlay at the running position
#define FLD_LAYOUT_I 3   // starts a block at 0
#define FLD_LAYOUT_B 4   // steps back end_pos bytes first

// Reference ids: the global-table lookup that resolves a field's value.
#define _CIU_ 1
#define _EMI_ 2
#define _INS_ 3
#define _MER_ 4
#define _MON_ 5
#define _PAI_ 6
#define _PU__ 7
#define _SUC_ 8
#define _USU_ 9
#define _VGR_ 10
#define _SGR_ 11
#define _INP_ 12
#define _CMC_ 13
#define _FIC_ 14
#define _FIV_ 15
#define _EMP_ 16
#define _ESQ_ 17
#define _CMV_ 18
#define _SCM_ 19
#define _CMP_ 20
#define _CMT_ 21
#define _CCP_ 22
#define _USM_ 23

// 16 integer digits, 8 decimals, sign and point.
#define DFN_MAX_NUM_ASCII_DOUBLE_LEN 26
// Eight digits YYYYMMDD.
#define DFN_DATE_LEN 8

struct FIELD_EQUIVALENCE {
  int32_t field_id;
  int32_t field_type;
  int32_t field_reference;
  int32_t field_offset;  // layout code before the pass, offset in the block after
  int32_t field_len;
  int32_t field_decimal_len;
  int32_t file_line;
  int32_t end_pos;     // running position after the row, 0 for none; B: bytes back
  int32_t has_offset;  // set by the pass for overlay rows (IX, X)
};

extern FIELD_EQUIVALENCE glb_field_equivalence[MAX_NUMBER_FIELDS_EQUIVALENCE];

// A bit-group request.
struct S_Bits {
  uint32_t grp_bits;
  uint32_t position;
  uint32_t set_value;
};

// The layout pass; only the first call does any work.
void FIELD_Check_Consistency();
// The pass itself, over any run of rows (ids counted from 0).
void FIELD_Layout_Rows(FIELD_EQUIVALENCE* rows, int num_rows);
void FIELD_Report_No_Definition(int field_id, int message_id);

// Groups of 1 to 8 bits, packed from bit 0 of the buffer upwards.
void FIELD_Set_Bits(unsigned char* buffer, unsigned int grp_bits, unsigned int position,
                    unsigned int set_value);
unsigned int FIELD_Get_Bits(unsigned char* buffer, unsigned int grp_bits, unsigned int position);
void FIELD_Init_Bits(unsigned char* buffer, unsigned int len, unsigned int grp_bits,
                     unsigned int set_value);

#endif
