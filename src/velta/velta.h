// The client API as a host program sees it: the CVelta class it derives from
// (one object per process), the API's error codes with their texts, the
// next-action and session-state codes, the Cur_Vorn pointer, and the free
// functions that look fields up (a host that reads the CField they return
// includes field/field.h as well). What the library's own units share lives
// in velta_lib.h.
//
// The host defines Cur_Vorn: the one unit of the host that defines
// GLOBALS_HERE before including this header gets its definition.
#ifndef VELTA_VELTA_VELTA_H
#define VELTA_VELTA_VELTA_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "velta/velta_conditions.h"

class CField;
class CMessage;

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

// What GetVersion and GetCompilationType answer; a host may compare them with
// the library it loaded.
#define VORN_VERSION "3.0.0.8"
#define VORN_COMPILATION_TYPE "x86"

// Room of dest_host: 59 characters and a terminator.
#define VORN_DEST_HOST_LEN 60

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

// ---- field lookups (free functions of the API's support unit) -------------------
// Field lookups: 0 and the field, or an API error code. In the taken message
// (and the walk over it), in the composed message, and in the receive view of
// the kind the last AddLoginCondition named; the first three under the
// caller's mutex_lock, COMMON_Get_RField under its own.
int COMMON_Get_Field(char* field_name, CField** field);
int COMMON_Get_Next_Field(char** field_name, CField** field);
int COMMON_Get_SField(char* field_name, CField** field);
int COMMON_Get_RField(char* field_name, CField** field);

#endif
