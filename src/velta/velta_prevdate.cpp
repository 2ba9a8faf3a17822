// The previous-date log request: a small file left in the working directory
// before Login asks the first log request of the session for an earlier day.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/log.h"
#include "session/session_globals.h"
#include "velta/velta_lib.h"

// Process_Tmp_Config_File clears the request through SESSION_Set_Prev_Date_Log_Req when it fails,
// but leaves this copy alone, so the date as read from the file is still here afterwards.
char Glb_Prev_Date_Log_Req_Copy[10] = {0};
int Glb_Prev_Date_Log_Req_Successfullty = 0;
int Glb_Status_Init_Ask_Log = 0;

#define ABRIL 4
#define JUNIO 6
#define SEPTIEMBRE 9
#define NOVIEMBRE 11
#define FEBRERO 2

// Years up to 99 count from 1900: 96 is taken as 1996 and is a leap year, while 0 becomes 1900,
// which divides by 100 but not by 400 and is not.
short VELTA_IsLeapyr(short year) {
  int y = year;
  if (y <= 99) y += 1900;
  return static_cast<short>((y % 4 == 0 && y % 100 != 0) || y % 400 == 0);
}

// Returns 1 for a day that exists in the calendar. The ranges are checked first, so the month
// rules below have just days 29 to 31 left to judge: 2023, 2, 29 gives 0 because 2023 is no leap
// year.
short VELTA_Verify_YMD(short year, short month, short day) {
  if (year == 0 && month == 0 && day == 0) return 0;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  if (day == 31 && (month == ABRIL || month == JUNIO || month == SEPTIEMBRE || month == NOVIEMBRE))
    return 0;
  if (month == FEBRERO) {
    if (day >= 30) return 0;
    if (day == 29 && !VELTA_IsLeapyr(year)) return 0;
  }
  return 1;
}

// An empty text passes, so VELTA_Validate_Date checks the length before it relies on this.
short str_isnum(char* text) {
  for (const char* c = text; *c; c++)
    if (*c < '0' || *c > '9') return 0;
  return 1;
}

// No date at all counts as valid. Otherwise the text must be eight digits, YYYYMMDD: "20240229" is
// cut into 2024, 2 and 29 and gives 1.
int VELTA_Validate_Date(char* date) {
  if (date == nullptr || date[0] == '\0') return 1;
  if (std::strlen(date) != 8 || !str_isnum(date)) return 0;
  auto num = [&](int from, int len) {
    int v = 0;
    for (int i = from; i < from + len; i++) v = v * 10 + (date[i] - '0');
    return static_cast<short>(v);
  };
  return VELTA_Verify_YMD(num(0, 4), num(4, 2), num(6, 2));
}

// Returns 0 once a request is set, 1 when there is no file, which is no error, and otherwise an
// error code with last_error_msg filled in. The request is the first word of the first line that
// is neither blank nor a comment; later lines are not read.
int CVelta::Read_Tmp_Conf_File(char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) {
      LOG_Text("Error (ENOENT), file not found (%s).", path);
      return 1;
    }
    LOG_Text("Error (%d) in stat function (%s).", -1, path);
  }
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_READING_TMP_CONFIG_TXT, path);
    return VORN_ERR_READING_TMP_CONFIG;
  }
  char line[VORN_CONF_LINE_LEN + 2];
  int number = 0;
  for (;;) {
    if (std::fgets(line, sizeof line, f) == nullptr) break;
    number++;
    LOG_Text("Conf-line %s(%d): %s", path, number, line);
    // A byte 0xFF is no text: the file is not a request.
    if (std::memchr(line, 0xFF, std::strlen(line)) != nullptr) {
      std::fclose(f);
      std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_READING_TMP_CONFIG_TXT, path);
      return VORN_ERR_READING_TMP_CONFIG;
    }
    char* state = nullptr;
    char* token = strtok_r(line, " \t\n\r", &state);
    if (token == nullptr) continue;
    for (char* c = token; *c; c++) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    // The mark must stand alone as a word: "# note" is skipped, but "#note" would be taken as the
    // date.
    if (std::strcmp(token, "#") == 0) continue;
    SESSION_Set_Prev_Date_Log_Req(token);
    std::memcpy(Glb_Prev_Date_Log_Req_Copy, Glb_Prev_Date_Log_Req, sizeof Glb_Prev_Date_Log_Req);
    std::fclose(f);
    return 0;
  }
  // fgets gives null both at the end of the file and on a read error, so the stream is asked which
  // it was before it is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_READING_TMP_CONFIG_TXT, path);
    return VORN_ERR_READING_TMP_CONFIG;
  }
  std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_EMPTY_TMP_CONFIG_TXT, path);
  return VORN_ERR_EMPTY_TMP_CONFIG;
}

// Returns 0 both without a file and with an accepted request. Any other outcome is logged,
// reported to the host with the exit action, and returned.
int CVelta::Process_Tmp_Config_File() {
  const std::string path = std::string(Glb_working_directory) + "/" + VORN_TMP_CONFIG_FILE_NAME;
  char* p = const_cast<char*>(path.c_str());
  int rc = Read_Tmp_Conf_File(p);
  if (rc == 1) return 0;
  if (rc == 0) {
    if (VELTA_Validate_Date(Glb_Prev_Date_Log_Req)) {
      // The file must be gone before the request counts as made; if it stayed, the next start
      // would ask for the same day again.
      if (std::remove(p) == 0) {
        Glb_Prev_Date_Log_Req_Successfullty = 1;
        return 0;
      }
      std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_CANNOT_DELETE_TMP_CONFIG_TXT, p);
      rc = VORN_ERR_CANNOT_DELETE_TMP_CONFIG;
    } else {
      std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_INVALID_DATE_TXT,
                    Glb_Prev_Date_Log_Req, p);
      rc = VORN_ERR_INVALID_DATE;
    }
    // The request stays unmade.
    SESSION_Set_Prev_Date_Log_Req(nullptr);
  }
  LOG_Text(L_error_text_format, rc, last_error_msg, VORN_NEXT_ACTION_EXIT);
  CallReportError(rc, last_error_msg, VORN_NEXT_ACTION_EXIT, 0);
  return rc;
}
