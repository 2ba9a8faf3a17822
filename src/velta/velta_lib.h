// The API unit's own declarations, shared by its sources and by the tests,
// tools and benchmarks that reach inside it: the process globals of the
// lifecycle, the configuration values, the previous-date request, the name
// lookups, the session announcements and the tables guard. A host includes
// velta.h alone.
#ifndef VELTA_VELTA_VELTA_LIB_H
#define VELTA_VELTA_VELTA_LIB_H

#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "common/common.h"
#include "velta/velta.h"

class CGTUser;

#define VORN_CONFIG_FILE_NAME "vorn.cfg"
#define VORN_TMP_CONFIG_FILE_NAME "vorn_tmp_previous_date_log_request.txt"
// Longest configuration line the reader takes whole.
#define VORN_CONF_LINE_LEN 1024

// ---- process globals of the lifecycle -----------------------------------------
extern pthread_t glb_master_thread;
extern pthread_t glb_thread_log;
extern pthread_t glb_thread_read;
extern pthread_t glb_thread_send;
extern pthread_t glb_thread_dcon;
extern int glb_thread_log_result;
extern int glb_thread_read_result;
extern int glb_thread_send_result;
extern int glb_thread_dcon_result;
extern int SetAtExitVelta;
extern const char* L_error_text_format;  // "Error code %d, txt %s, nxt_a %d"
// Frees the four test-mode texts before a new reading of vorn.cfg; while a
// replay thread of an earlier session still runs they are left to it.
void VELTA_Release_Test_Texts();

// ---- session state --------------------------------------------------------------
// CVelta::initialize_flag is an int the host may read; the library reads and
// writes it through these alone, atomically, since the dispatcher ends a
// session through LogoutForce while the host's thread may look at it.
inline int VELTA_Session_State() { return __atomic_load_n(&CVelta::initialize_flag, __ATOMIC_ACQUIRE); }
inline void VELTA_Set_Session_State(int state) {
  __atomic_store_n(&CVelta::initialize_flag, state, __ATOMIC_RELEASE);
}
inline bool VELTA_In_Session() { return VELTA_Session_State() != VORN_NOT_INITIALIZED; }

// ---- configuration values -------------------------------------------------------
// (The identity, the scheme code and the log-request letter are the session
// protocol's: session_globals.h, reffiles.h.)
#define VORN_MAX_ACCESS_TABLES 4096
#define VORN_MAX_MARKETS_CODE 30
#define VORN_OPER_FILE_VERSION_LEN 90

extern char Gbl_Oper_File_Version[VORN_OPER_FILE_VERSION_LEN];
extern int64_t Glb_Send_Msg_Delay_Millisec;
extern int Glb_run_log_testing;
extern int Glb_run_log_output;
extern char* Glb_logging_test_name;
extern char* Glb_logging_test_output_name;
extern char* Glb_logging_start;
extern char* Glb_logging_end;
extern int Glb_Language;
// {server table code, global-table type}; the readers stop at {0, 0}.
extern int32_t Glb_access_tables[VORN_MAX_ACCESS_TABLES][2];
extern int Glb_Message_Code;
extern int Glb_Markets_Code[VORN_MAX_MARKETS_CODE];
extern int Glb_markets_code_counter;
// The working directory Initialize found.
extern char Glb_working_directory[1025];

// Parses the rest of a use_msg_code line ("121 in markets 69 140"); 0 when a
// market was stored, 1 when the line is malformed.
int COMMON_Set_Code_Markets_List(char* value);

// Copies the text into a field of width bytes: cut at the width, the rest
// zeros (a full field is unterminated).
inline void VELTA_Copy_Padded(char* to, size_t width, const char* from) {
  std::memset(to, 0, width);
  size_t n = std::strlen(from);
  std::memcpy(to, from, n < width ? n : width);
}

// ---- previous-date request ----------------------------------------------------
extern char Glb_Prev_Date_Log_Req_Copy[10];
extern int Glb_Prev_Date_Log_Req_Successfullty;
extern int Glb_Status_Init_Ask_Log;

int VELTA_Validate_Date(char* date);
short str_isnum(char* text);
short VELTA_Verify_YMD(short year, short month, short day);
short VELTA_IsLeapyr(short year);

// ---- name lookups --------------------------------------------------------------
// The name of a message code in the selected language, or "Undefined <code>"
// in the calling thread's buffer.
char* COMMON_Get_Message_Name(int code);
// The code of a type name (any column, any case): a message kind's code with
// -1 stored as type, 888 with a host-visible global table's type, or 0.
int COMMON_Take_Message_Kind(char* name, int* global_table_type);

// ---- the receive dispatcher ------------------------------------------------------
struct DISPATCH_PACKET;
// Handles one packet taken from the receive queue: the session's part, then
// the API's; false when the receive thread is to end.
bool VELTA_Dispatch_Packet(const DISPATCH_PACKET& p);

// ---- session announcements and market access ------------------------------------
// The receive dispatcher calls them on what the session answers.
// In the environment "MX", subscribes the fixed primary tables.
void Set_Subscription_MX_Primary_Tables();
// Subscribes the configured tables of the markets the user record grants.
int Get_Market_Access_Since_Table_User(CGTUser* user);
// Sends the connected-user record, then the version information (253).
void SendVersionInformation();
void Send_Msg_Vorn_Connected();
void COMMON_Fill_Version_General_Info(char* description, char* version);
#define VORN_GENERAL_INFO_LEN 10000
extern char Glb_General_Info[VORN_GENERAL_INFO_LEN];

// ---- guards --------------------------------------------------------------------
// mutex_lock with the calling thread's reports held: a report raised inside
// reaches the host after the lock is released.
class CTablesGuard {
 public:
  explicit CTablesGuard(CVelta* api) : lock_(api->mutex_lock) {}
  CTablesGuard(const CTablesGuard&) = delete;
  CTablesGuard& operator=(const CTablesGuard&) = delete;

 private:
  CReportHold hold_;  // built first, ended last
  std::lock_guard<std::mutex> lock_;
};

#endif
