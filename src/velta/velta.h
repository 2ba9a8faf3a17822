// The client API: the CVelta class a host program derives from (one object
// per process), its error codes and texts, and the process globals of the API
// unit.
//
// The host defines Cur_Vorn: the one unit of the host that defines
// GLOBALS_HERE before including this header gets its definition.
#ifndef VELTA_VELTA_VELTA_H
#define VELTA_VELTA_VELTA_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/common.h"
#include "session/objects.h"
#include "session/reffiles.h"
#include "session/session_globals.h"
#include "velta/velta_conditions.h"

class CMessage;
class CGTUser;

// ---- error codes, texts, next actions ----------------------------------------
#define VORN_ERROR_MESSAGE_LEN 200

#define VORN_NEXT_ACTION_CONTINUE 0
#define VORN_NEXT_ACTION_RECONNECT 1
#define VORN_NEXT_ACTION_MAKE_LOGON 2
#define VORN_NEXT_ACTION_EXIT 999

#ifndef VORN_ERR_INTERNAL_ERROR
#define VORN_ERR_INTERNAL_ERROR 1
#endif
#define VORN_ERR_CONFIG_NOT_FOUND 2
#define VORN_ERR_CONFIG_BAD_DATA 3
#define VORN_ERR_NOT_INITIALIZED_YET 4
#define VORN_ERR_REJECTED_CONNECTION 5
#define VORN_ERR_RC_NOT_AUTHORIZED_USER 6
#define VORN_ERR_RC_USERNAME_DONOT_EXIST 7
#define VORN_ERR_RC_ILLEGAL_PASSWORD 8
#define VORN_ERR_RC_NO_DMACHINES_TRY_LATER 9
#define VORN_ERR_RC_DUPLICATED_MACHINE_CODE 10
#define VORN_ERR_RC_MACHINE_NOT_REGISTERED 11
#define VORN_ERR_RC_ILLEGAL_BRANCH_PASSWORD 12
#define VORN_ERR_STATUS_NOT_EXPECTED 13
#ifndef VORN_ERR_IMPROPER_OPERATION
#define VORN_ERR_IMPROPER_OPERATION 14
#endif
#define VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED 15
#define VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED 16
#define VORN_ERR_ALREADY_INITIALIZED 17
#define VORN_ERR_RECORD_NOT_FOUND 18
#define VORN_ERR_CONDITION_EVALUATION 19
#define VORN_ERR_COULDNT_USE_LOG_FILES 20
#define VORN_ERR_NO_DS_DIRECTIVE 21
#define VORN_ERR_ILLEGAL_ADDRESS_TYPE_SPECIFIED 22
#define VORN_ERR_NO_RECORD_TAKEN 23
#define VORN_ERR_NO_FIELD_TAKEN 24
#define VORN_ERR_READING_TMP_CONFIG 25
#define VORN_ERR_EMPTY_TMP_CONFIG 26
#define VORN_ERR_INVALID_DATE 27
#define VORN_ERR_CANNOT_DELETE_TMP_CONFIG 28
#define VORN_ERR_DATE_NOT_EXIST_DS 29

// printf formats of the codes (none for 4 and 14).
extern const char* VORN_ERR_INTERNAL_ERROR_TXT;
extern const char* VORN_ERR_CONFIG_NOT_FOUND_TXT;
extern const char* VORN_ERR_CONFIG_BAD_DATA_TXT;
extern const char* VORN_ERR_REJECTED_CONNECTION_TXT;
extern const char* VORN_ERR_RC_NOT_AUTHORIZED_USER_TXT;
extern const char* VORN_ERR_RC_USERNAME_DONOT_EXIST_TXT;
extern const char* VORN_ERR_RC_ILLEGAL_PASSWORD_TXT;
extern const char* VORN_ERR_RC_NO_DMACHINES_TRY_LATER_TXT;
extern const char* VORN_ERR_RC_DUPLICATED_MACHINE_CODE_TXT;
extern const char* VORN_ERR_RC_MACHINE_NOT_REGISTERED_TXT;
extern const char* VORN_ERR_RC_ILLEGAL_BRANCH_PASSWORD_TXT;
extern const char* VORN_ERR_STATUS_NOT_EXPECTED_TXT;
extern const char* VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED_TXT;
extern const char* VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED_TXT;
extern const char* VORN_ERR_ALREADY_INITIALIZED_TXT;
extern const char* VORN_ERR_RECORD_NOT_FOUND_TXT;
extern const char* VORN_ERR_CONDITION_EVALUATION_TXT;
extern const char* VORN_ERR_COULDNT_USE_LOG_FILES_TXT;
extern const char* VORN_ERR_NO_DS_DIRECTIVE_TXT;
extern const char* VORN_ERR_ILLEGAL_ADDRESS_TYPE_SPECIFIED_TXT;
extern const char* VORN_ERR_NO_RECORD_TAKEN_TXT;
extern const char* VORN_ERR_NO_FIELD_TAKEN_TXT;
extern const char* VORN_ERR_READING_TMP_CONFIG_TXT;
extern const char* VORN_ERR_EMPTY_TMP_CONFIG_TXT;
extern const char* VORN_ERR_INVALID_DATE_TXT;
extern const char* VORN_ERR_CANNOT_DELETE_TMP_CONFIG_TXT;
extern const char* VORN_ERR_DATE_NOT_EXIST_DS_TXT;
extern const char* VORN_ERR_TMP_CONFIG_BAD_DATA_TXT;

// Session states (CVelta::initialize_flag).
#define VORN_NOT_INITIALIZED 0
#define VORN_INITIALIZED 1
#define VORN_INITIALIZED_AS_DS 2

#define VORN_VERSION "3.0.0.8"
#define VORN_COMPILATION_TYPE "x86"
#define VORN_CONFIG_FILE_NAME "vorn.cfg"
#define VORN_TMP_CONFIG_FILE_NAME "vorn_tmp_previous_date_log_request.txt"
#define VORN_DEST_HOST_LEN 60
// Longest configuration line the reader takes whole.
#define VORN_CONF_LINE_LEN 1024

// The master mutex: first come, first served. A thread that unlocks and locks
// again queues behind every thread already waiting, so ProcessMyEvents lets
// each of them run once before the master thread continues.
class CMasterMutex {
 public:
  void lock();
  void unlock();
  // The holder lets every thread already waiting run once, then has it again:
  // its next turn is taken before the mutex is released, so none that comes
  // later can go first.
  void yield();
  // Threads waiting for it now (a diagnostic for tests).
  int Waiters();

 private:
  // Spins a little for the turn before sleeping: a handover between a
  // callback and a master thread in ProcessMyEvents is usually that short.
  void wait_turn(std::unique_lock<std::mutex>& g, uint64_t ticket);

  std::mutex m_;
  std::condition_variable cv_;
  // Changed under m_; atomic so that a spinner and an idle yield read them
  // without it.
  std::atomic<uint64_t> next_ticket_{0};
  std::atomic<uint64_t> serving_{0};
};

class CVelta {
 public:
  CVelta();
  virtual ~CVelta();
  CVelta(const CVelta&) = delete;
  CVelta& operator=(const CVelta&) = delete;

  // ---- the host's callbacks (the base versions do nothing) -------------------
  virtual void OnMessageReceived(char* type_name, unsigned int record_number);
  virtual void OnConnection(int result);
  virtual void OnDisconnection(int state, const char* reason);
  virtual void OnError(int error_code, char* error_text, int next_action, int next_action_data);
  virtual void OnStatusChanged(int status, char* text);

  // ---- session lifecycle -----------------------------------------------------
  int Login(char* user, char* password);
  int Connect(char* address, int port, char* unused_text, int unused_value);
  int Logout();
  int LogoutForce();
  void ProcessMyEvents();
  int TakeMasterMutex();
  void ReleaseMasterMutex();

  // ---- callback raisers: under the master mutex off the master thread --------
  void CallMessageReceived(char* type_name, unsigned int record_number);
  void CallOnConnection(int result);
  void CallOnDisconnection(int state, const char* reason);
  void CallReportError(int error_code, const char* error_text, int next_action,
                       int next_action_data);
  void CallStatusChanged(int status, char* text);
  void CallDataReceived(const char* source, char* type_name, char* buffer);

  // Formats into the calling thread's result buffer (199 characters at most).
  char* Get_Error_Text(char* format, ...) __attribute__((format(printf, 2, 3)));
  int GetVersion(char* out);
  int GetCompilationType(char* out);

  // ---- initialisation and configuration --------------------------------------
  int Initialize();
  int Read_Conf_File(char* path);

  // ---- previous-date log request ---------------------------------------------
  int Process_Tmp_Config_File();
  int Read_Tmp_Conf_File(char* path);

  // ---- receive dispatchers (thread bodies) -----------------------------------
  static void* Process_Messages(void* unused);
  static void* Process_DS_Messages(void* unused);
  void VORN_Clean_Tables();
  int MakeLoginReportError(int login_letter);
  int GlobalTables_SendTo_MessageReceived(int operation_letter);

  // ---- reading received messages ---------------------------------------------
  int TakeMessage(char* type_name, unsigned int record_number);
  int GetField(char* field_name, char* out);
  int GetFieldBSTR(char* field_name, char* out);
  int GetFieldDATE(char* field_name, char* out);
  long GetFieldLONG(char* field_name);
  int GetNextField(char* name, char* out);
  char* GetSField(char* field_name, char* unused);
  int IsDefined(char* field_name);
  int FinishMessageProcess(char* type_name, unsigned int record_number);

  // ---- composing and sending -------------------------------------------------
  int Locate_Record(char* type_name, int* code);
  int InitMessage(char* type_name);
  int SetFieldBSTR(char* type_name, char* field_name, char* value);
  int SetFieldDATE(char* type_name, char* field_name, char* value);
  int SetFieldLONG(char* type_name, char* field_name, long value);
  int SetFieldUINT(char* type_name, char* field_name, unsigned int value);
  int SendMessageTo(char* destination);
  int SendMessage(char* type_name);
  int LastAcknowledgedMessage(char* date, unsigned int number);

  // ---- login conditions ------------------------------------------------------
  int AddLoginCondition(char* type_name, char* field_name, char* op, char* value);
  int FitConditions(int message_code, CMessage* message);

  // ---- members ---------------------------------------------------------------
  char dest_host[VORN_DEST_HOST_LEN];      // the address given to Connect
  int16_t dest_port;                       // its port; 0: none given
  char last_error_msg[VORN_ERROR_MESSAGE_LEN];  // last start-up error text
  std::mutex mutex_lock;                   // the tables that hold records for the host
  CMasterMutex master_mutex;               // host callbacks against the master thread
  CFitFields m_fit_fields;                 // the login conditions

  // Written by the master thread (and by the dispatcher through LogoutForce).
  static int initialize_flag;  // VORN_NOT_INITIALIZED, VORN_INITIALIZED, VORN_INITIALIZED_AS_DS
  // Set by the exit handler (on any thread): no status callbacks from then on.
  static std::atomic<bool> atexitvorn;
  static int m_verbose_mode;   // a display switch for hosts; the library only clears it
};

// Defined by the host program (see the top of this header), set by the
// CVelta constructor.
#ifdef GLOBALS_HERE
CVelta* Cur_Vorn = nullptr;
#else
extern CVelta* Cur_Vorn;
#endif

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

// ---- reading and composing (free functions of the API's support unit) ----------
// Field lookups: 0 and the field, or an API error code. In the taken message
// (and the walk over it), in the composed message, and in the receive view of
// the kind the last AddLoginCondition named; the first three under the
// caller's mutex_lock, COMMON_Get_RField under its own.
class CField;
int COMMON_Get_Field(char* field_name, CField** field);
int COMMON_Get_Next_Field(char** field_name, CField** field);
int COMMON_Get_SField(char* field_name, CField** field);
int COMMON_Get_RField(char* field_name, CField** field);

// ---- session announcements and market access ------------------------------------
// Registered with the session (session/announce.h) by the constructor.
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
