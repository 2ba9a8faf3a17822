// The record-file unit's error route: its error texts, the report levels and
// the callback that takes the reports in place of the common error report.
#ifndef VELTA_STOWEX_STOWEX_ERROR_H
#define VELTA_STOWEX_STOWEX_ERROR_H

#include "common/common.h"

extern void (*L_CallBacFunction_p)(char*, int);
extern char L_buffer[512];

extern const char* STOWEX_FILE_ERROR;
extern const char* ILLEGAL_RECORD_LEN_ERROR;
extern const char* OUT_WRITE_FILE_ERROR;

// Report levels: 1 file code at open, 2 unreadable slot or failed file
// operation, 3 a record that does not fit its slot.
#define STOWEX_LEVEL_OPEN 1
#define STOWEX_LEVEL_IO 2
#define STOWEX_LEVEL_FIT 3

void STOWEX_SetErrFunction(void (*cb)(char*, int));
void STOWEX_Report_Error(int error_level, const char* text_format, ...) VELTA_PRINTF(2, 3);

#endif
