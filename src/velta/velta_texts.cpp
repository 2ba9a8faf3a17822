// The error texts the host is given, their formatting, and the version
// queries.
#include "velta/velta.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "velta/velta_lib.h"

// Most of these texts are printf formats, so a change to a placeholder must be matched wherever
// the text is used.
const char* VORN_ERR_INTERNAL_ERROR_TXT = "Internal system error %d";
const char* VORN_ERR_CONFIG_NOT_FOUND_TXT = "Config file %s does not exist";
const char* VORN_ERR_CONFIG_BAD_DATA_TXT = "Config file has incorrect line %d";
const char* VORN_ERR_REJECTED_CONNECTION_TXT = "The connection has been denied";
const char* VORN_ERR_RC_NOT_AUTHORIZED_USER_TXT = "User login is not permitted";
const char* VORN_ERR_RC_USERNAME_DONOT_EXIST_TXT = "The username does not exist";
const char* VORN_ERR_RC_ILLEGAL_PASSWORD_TXT = "Username correct, but password is incorrect";
const char* VORN_ERR_RC_NO_DMACHINES_TRY_LATER_TXT =
    "No administration machine is connected to authorize access to the system";
const char* VORN_ERR_RC_DUPLICATED_MACHINE_CODE_TXT =
    "Another user is currently connected with this code";
const char* VORN_ERR_RC_MACHINE_NOT_REGISTERED_TXT = "The computer is not registered";
const char* VORN_ERR_RC_ILLEGAL_BRANCH_PASSWORD_TXT = "Incorrect branch password";
const char* VORN_ERR_STATUS_NOT_EXPECTED_TXT = "The connection changed to status %d, detail (%s)";
const char* VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED_TXT = "Illegal record type specified (%s)";
// Has no placeholder because L_report_field passes it as an argument of its own format, which adds
// the field and the message kind: "Illegal name field specified (x) in ... message".
const char* VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED_TXT = "Illegal name field specified";
const char* VORN_ERR_ALREADY_INITIALIZED_TXT = "The API was already initiated state %s";
// Takes the name first and then the number as an int, which is why the unsigned record number is
// cast where this is used.
const char* VORN_ERR_RECORD_NOT_FOUND_TXT = "Record (%s) number (%d) not found";
const char* VORN_ERR_CONDITION_EVALUATION_TXT = "Error evaluating login conditions pos (%d)";
const char* VORN_ERR_COULDNT_USE_LOG_FILES_TXT = "The following log file couldn't be opened %s";
const char* VORN_ERR_NO_DS_DIRECTIVE_TXT =
    "There is no \"data_server\" directive in the config file";
const char* VORN_ERR_ILLEGAL_ADDRESS_TYPE_SPECIFIED_TXT = "Illegal address type specified (%s)";
const char* VORN_ERR_NO_RECORD_TAKEN_TXT = "There is no record previously taken";
const char* VORN_ERR_NO_FIELD_TAKEN_TXT = "There is no field to take from referenced table";
// Read_Tmp_Conf_File uses it for a file that will not open, for a failed read and for a line with
// a 0xFF byte.
const char* VORN_ERR_READING_TMP_CONFIG_TXT = "Reading temporal config file %s";
const char* VORN_ERR_EMPTY_TMP_CONFIG_TXT = "Empty temporal config file %s";
// The date comes before the path; both are strings, so arguments in the wrong order would compile
// without complaint.
const char* VORN_ERR_INVALID_DATE_TXT = "Invalid date (%s) in the tmp config file (%s)";
const char* VORN_ERR_CANNOT_DELETE_TMP_CONFIG_TXT = "Can not delete tmp config file %s";
const char* VORN_ERR_DATE_NOT_EXIST_DS_TXT =
    "Messages asked of previous date (%s) not received. Shutdown the aplication and try "
    "again.";
const char* VORN_ERR_TMP_CONFIG_BAD_DATA_TXT =
    "Config file (vorn_tmp_previos_date_log_request.txt) has incorrect line %d";

// The finished error text goes in as the second argument and not as a format, so a percent sign in
// it is printed as it stands.
const char* L_error_text_format = "Error code %d, txt %s, nxt_a %d";

// ---- small queries -----------------------------------------------------------------
char* CVelta::Get_Error_Text(char* format, ...) {
  // One per thread: a dispatcher's text cannot change under the host's.
  thread_local char buffer[VORN_ERROR_MESSAGE_LEN];
  // vsnprintf must not be given a null format, so the host gets an empty text instead.
  if (format == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, "Get_Error_Text called with a null format");
    buffer[0] = '\0';
    return buffer;
  }
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Returns 1 when the text was copied and 0 for a null buffer. The length is not passed in, so the
// host must provide at least sizeof VORN_VERSION bytes.
int CVelta::GetVersion(char* out) {
  if (out == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION, "GetVersion called with a null buffer");
    return 0;
  }
  std::memcpy(out, VORN_VERSION, sizeof VORN_VERSION);
  return 1;
}

// Follows the same contract as GetVersion, with the buffer sized for VORN_COMPILATION_TYPE.
int CVelta::GetCompilationType(char* out) {
  if (out == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION,
                              "GetCompilationType called with a null buffer");
    return 0;
  }
  std::memcpy(out, VORN_COMPILATION_TYPE, sizeof VORN_COMPILATION_TYPE);
  return 1;
}
