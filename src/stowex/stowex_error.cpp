// The record-file unit's error route: every error text of the unit goes
// through STOWEX_Report_Error, to the installed callback or to the common
// error report.
#include "stowex/stowex_error.h"

#include <cstdarg>
#include <cstdio>

#include "common/common.h"

void (*L_CallBacFunction_p)(char*, int) = nullptr;
char L_buffer[512];

const char* STOWEX_FILE_ERROR = "The file \"%s\" could not be opened, error = %u\n";
const char* ILLEGAL_RECORD_LEN_ERROR = "Illegal record length , record:(%u) length:(%u)\n";
const char* OUT_WRITE_FILE_ERROR = "Couldn't write to file \"%s\" , error = %u\n";

void STOWEX_SetErrFunction(void (*cb)(char*, int)) { L_CallBacFunction_p = cb; }

void STOWEX_Report_Error(int error_level, const char* text_format, ...) {
  va_list args;
  va_start(args, text_format);
  int n = std::vsnprintf(L_buffer, sizeof L_buffer, text_format, args);
  va_end(args);
  if (n < 0) L_buffer[0] = '\0';
  if (L_CallBacFunction_p != nullptr)
    L_CallBacFunction_p(L_buffer, error_level);
  else
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "%s", L_buffer);
}
