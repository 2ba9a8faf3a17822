// The API object and the session lifecycle: the workers, the constructor,
// Login, Connect, Logout, LogoutForce and the exit handler.
//
// Workers are started through a small wrapper that marks each one ended when
// its body returns, so that no join waits for a thread that is still running:
// Logout joins only ended workers, reports and leaves a stuck one, and the
// master thread's next Login, Connect, Logout or the destructor joins what was
// left (Login and Connect refuse with 17 while one still runs).
#include "velta/velta.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "common/globals.h"
#include "field/field.h"
#include "log/log.h"
#include "log/log_replay.h"
#include "message/msg_session.h"
#include "session/session_globals.h"
#include "transport/dcon.h"
#include "transport/queues.h"
#include "transport/thrct.h"
#include "session/common_send.h"
#include "session/prefix.h"
#include "session/rowmill_apply.h"
#include "velta/velta_lib.h"
#include "velta/velta_master.h"

// ---- process globals of the lifecycle -------------------------------------------------
pthread_t glb_master_thread;
pthread_t glb_thread_log;
pthread_t glb_thread_read;
pthread_t glb_thread_send;
pthread_t glb_thread_dcon;
int glb_thread_log_result = 0;
int glb_thread_read_result = 0;
int glb_thread_send_result = 0;
int glb_thread_dcon_result = 0;
int SetAtExitVelta = 0;

int CVelta::initialize_flag = VORN_NOT_INITIALIZED;
std::atomic<bool> CVelta::atexitvorn{false};
int CVelta::m_verbose_mode = 0;

namespace {

// ---- workers ------------------------------------------------------------------
enum { kWorkerConn = 0, kWorkerRead, kWorkerSend, kWorkerLog, kWorkers };

struct L_Worker {
  void* (*body)(void*);
  void* arg;
  pthread_t* handle;
  int* result;
  const char* name;
  bool started;               // master thread only
  bool reported;              // reported as still running after the wait
  std::atomic<bool> ended{false};
};

// In the order Logout joins them.
L_Worker L_workers[kWorkers] = {
    {nullptr, nullptr, &glb_thread_dcon, &glb_thread_dcon_result, "connection", false, false, {}},
    {nullptr, nullptr, &glb_thread_read, &glb_thread_read_result, "dispatcher", false, false, {}},
    {nullptr, nullptr, &glb_thread_send, &glb_thread_send_result, "sender", false, false, {}},
    {nullptr, nullptr, &glb_thread_log, &glb_thread_log_result, "log writer", false, false, {}},
};

// Started workers that no thread has joined yet; read by every thread.
std::atomic<int> L_started_count{0};


// The test-mode texts of an ended session wait here until the replay thread,
// which reads them, has been joined.
std::atomic<bool> L_free_texts_pending{false};

// Bound of the waits for workers: the same 35 seconds as the thread counter's.
const int64_t kWorkerWaitMs = THRCT_WAIT_SECONDS_THREAD_TERMINATION * 1000LL;

void* L_run(void* arg) {
  L_Worker* w = static_cast<L_Worker*>(arg);
  void* r = w->body(w->arg);
  w->ended.store(true, std::memory_order_release);
  return r;
}

void L_start(int i, void* (*body)(void*), void* arg) {
  L_Worker& w = L_workers[i];
  w.body = body;
  w.arg = arg;
  w.reported = false;
  w.ended.store(false, std::memory_order_relaxed);
  *w.result = pthread_create(w.handle, nullptr, L_run, &w);
  if (*w.result != 0) {
    LOG_Put_Err_Msg("The %s thread could not be created (%d)\n", w.name, *w.result);
    return;
  }
  w.started = true;
  L_started_count.fetch_add(1);
}

bool L_is_self(const L_Worker& w) { return w.started && pthread_equal(pthread_self(), *w.handle); }

// Waits, bounded on the library clock, until every started worker but the
// calling thread has ended; workers already reported as stuck are not waited
// for again. True when none is left running.
bool L_wait_workers(int64_t bound_ms) {
  CClockSpan span(bound_ms);
  for (;;) {
    bool running = false;
    for (auto& w : L_workers)
      if (w.started && !L_is_self(w) && !w.reported && !w.ended.load(std::memory_order_acquire))
        running = true;
    if (!running) return true;
    if (span.Passed()) return false;
    span.Wait(5);
  }
}

void L_free_texts() {
  std::free(Glb_logging_test_name);
  std::free(Glb_logging_test_output_name);
  std::free(Glb_logging_start);
  std::free(Glb_logging_end);
  Glb_logging_test_name = nullptr;
  Glb_logging_test_output_name = nullptr;
  Glb_logging_start = nullptr;
  Glb_logging_end = nullptr;
  L_free_texts_pending = false;
}

// Master thread: joins every ended worker; reports (once) those still
// running. Frees the test-mode texts once no replay thread reads them.
void L_join_ended() {
  for (auto& w : L_workers) {
    if (!w.started || L_is_self(w)) continue;
    if (w.ended.load(std::memory_order_acquire)) {
      pthread_join(*w.handle, nullptr);
      w.started = false;
      w.reported = false;
      L_started_count.fetch_sub(1);
    } else if (!w.reported) {
      w.reported = true;
      LOG_Put_Err_Msg("The %s thread did not end; it is left running\n", w.name);
    }
  }
  if (L_free_texts_pending && !L_workers[kWorkerConn].started) L_free_texts();
}

// Master thread, no session: waits (bounded) for what an earlier session
// left and joins it. True when no worker is left.
bool L_reap() {
  if (L_started_count.load() == 0) {
    if (L_free_texts_pending) L_free_texts();
    return true;
  }
  L_wait_workers(kWorkerWaitMs);
  L_join_ended();
  return L_started_count.load() == 0;
}

void L_post_terminate() {
  Glb_Log_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  Glb_Recv_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  if (Glb_run_log_testing) {
    // No connection thread posts its own.
    Glb_Recv_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
    Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  }
}

void L_send_off_line() {
  CMsgEqOffLine off(nullptr);
  off.Zero_Data_Buffer();
  CField& machine = off[CODIGO_EQUIPO_RETIRO];
  CField& user = off[NOMBRE_USUARIO_RETIRO];
  std::memcpy(machine.Get_Ptr(), Glb_Local_Machine, machine.m_len < 4 ? machine.m_len : 4);
  std::memcpy(user.Get_Ptr(), Gbl_User_Name, user.m_len < 10 ? user.m_len : 10);
  COMMON_Put_Message_In_Send_Queue(&off, 4, nullptr, 0, nullptr);
}

// Steps shared by Logout and LogoutForce: the terminate request, the
// off-line message of a client session and the terminate packets. Logout
// queues the off-line message before the request: a connection thread that
// took the request first (any frame from the server wakes it) would find the
// send queue empty, skip the flush and close without it.
void L_request_end(bool farewell_first) {
  const bool farewell = VELTA_Session_State() == VORN_INITIALIZED;
  if (farewell && farewell_first) L_send_off_line();
  DCON_Request(&glb_DCon_DESCR, DCON_NEXT_STATE_TERMINATE);
  if (farewell && !farewell_first) L_send_off_line();
  L_post_terminate();
  if (Glb_run_log_testing) LOG_Stop_Testing();
}

void AtExitVelta() {
  const bool active = VELTA_In_Session();
  // Workers a LogoutForce left are ending: they are waited for and joined too.
  if (!active && L_started_count.load() == 0) return;
  CVelta::atexitvorn = true;
  VELTA_Wait_Callbacks();
  if (Cur_Vorn == nullptr) return;
  if (active) Cur_Vorn->Logout();
  if (!active && VELTA_On_Master()) L_reap();
  // Off the master thread (a host that exits from a callback), Logout does
  // not wait: the other workers get a bounded time to finish, and those that
  // ended are joined here (never the calling thread).
  if (!VELTA_On_Master()) {
    L_wait_workers(kWorkerWaitMs);
    L_join_ended();
  }
}

void L_register_exit_handler() {
  if (SetAtExitVelta) return;
  SetAtExitVelta = 1;
  std::atexit(AtExitVelta);
}

// The common report's delivery: the host's OnError, outside every library lock.
void L_deliver_report(int code, const char* text) {
  CVelta* host = Cur_Vorn;
  if (host != nullptr) host->CallReportError(code, text, 0, 0);
}

}  // namespace

void VELTA_Release_Test_Texts() {
  // A replay thread still running reads them: they are left to it.
  if (L_workers[kWorkerConn].started) {
    Glb_logging_test_name = nullptr;
    Glb_logging_test_output_name = nullptr;
    Glb_logging_start = nullptr;
    Glb_logging_end = nullptr;
    L_free_texts_pending = false;
    return;
  }
  L_free_texts();
}

// ---- the object --------------------------------------------------------------------
CVelta::CVelta() : dest_port(0) {
  Cur_Vorn = this;
  std::memset(dest_host, 0, sizeof dest_host);
  std::memset(last_error_msg, 0, sizeof last_error_msg);
  VELTA_Set_Session_State(VORN_NOT_INITIALIZED);
  atexitvorn = false;
  m_verbose_mode = 0;
  COMMON_Reset_Sent_Message_Num();
  glb_master_thread = pthread_self();
  COMMON_Set_Report_Delivery(L_deliver_report);
  COMMON_Adjust_Time(0);
  PREFIX_Register_Lookups();
}

CVelta::~CVelta() {
  Logout();
  if (glb_master_holds.load() && VELTA_On_Master()) {
    glb_master_holds.store(false);
    master_mutex.unlock();
  }
  if (Cur_Vorn == this) Cur_Vorn = nullptr;
}

void CVelta::OnMessageReceived(char*, unsigned int) {}
void CVelta::OnConnection(int) {}
void CVelta::OnDisconnection(int, const char*) {}
void CVelta::OnError(int, char*, int, int) {}
void CVelta::OnStatusChanged(int, char*) {}

// ---- lifecycle ------------------------------------------------------------------------
namespace {

// The refusal of a second session: logged, reported and returned.
int L_refuse_active(CVelta* api) {
  const int state = glb_DCon_DESCR.DCON_state.load();
  const char* text = api->Get_Error_Text(const_cast<char*>(VORN_ERR_ALREADY_INITIALIZED_TXT),
                                         DCON_Status[(state >= 0 && state < 8) ? state : 0]);
  LOG_Text(L_error_text_format, VORN_ERR_ALREADY_INITIALIZED, text, VORN_NEXT_ACTION_CONTINUE);
  api->CallReportError(VORN_ERR_ALREADY_INITIALIZED, text, VORN_NEXT_ACTION_CONTINUE, 0);
  return VORN_ERR_ALREADY_INITIALIZED;
}

// Master thread: L_reap with the master mutex released meanwhile, so that a
// worker's last callbacks do not wait for the thread that waits for it.
bool L_reap_released(CVelta* api) {
  if (L_started_count.load() == 0) return L_reap();
  const bool held = glb_master_holds.load();
  if (held) api->master_mutex.unlock();
  const bool done = L_reap();
  if (held) api->master_mutex.lock();
  return done;
}

// A session, or a worker an earlier one left running, stands in the way.
bool L_busy(CVelta* api) {
  if (VELTA_In_Session()) return true;
  if (VELTA_On_Master()) return !L_reap_released(api);
  return L_started_count.load() != 0;
}

void L_report_start_error(CVelta* api, int code) {
  const int next = code == VORN_ERR_CONFIG_BAD_DATA ? VORN_NEXT_ACTION_EXIT : VORN_NEXT_ACTION_CONTINUE;
  LOG_Text(L_error_text_format, code, api->last_error_msg, next);
  api->CallReportError(code, api->last_error_msg, next, 0);
}

// The fourth worker of a session: the translation (on the calling thread,
// none started), the replay or the connection thread. 0, or 20 when the
// recorded log or the output file cannot be used.
int L_start_fourth(CVelta* api, bool from_connect) {
  if (!Glb_run_log_testing) {
    L_start(kWorkerConn, DCON_Init, &glb_DCon_DESCR);
    return 0;
  }
  if (Glb_run_log_output) {
    api->CallStatusChanged(21, const_cast<char*>("Initiating log translation"));
    const int done = LOG_Decompress(Glb_logging_test_output_name);
    if (!done) {
      std::snprintf(api->last_error_msg, sizeof api->last_error_msg,
                    VORN_ERR_COULDNT_USE_LOG_FILES_TXT, Glb_logging_test_output_name);
      return VORN_ERR_COULDNT_USE_LOG_FILES;
    }
    api->CallStatusChanged(20, const_cast<char*>("Finalizing log translation"));
    // Connect marks its session afterwards: it stays until the host's Logout.
    if (!from_connect) api->Logout();
    return 0;
  }
  L_start(kWorkerConn, LOG_Do_Testing, &glb_DCon_DESCR);
  return 0;
}

// Test mode: the recorded log must open before any worker starts.
int L_open_recorded_log(CVelta* api) {
  if (!Glb_run_log_testing) return 0;
  if (LOG_Set_Source_Messages(Glb_logging_test_name, Glb_logging_start, Glb_logging_end)) return 0;
  std::snprintf(api->last_error_msg, sizeof api->last_error_msg, VORN_ERR_COULDNT_USE_LOG_FILES_TXT,
                Glb_logging_test_name);
  return VORN_ERR_COULDNT_USE_LOG_FILES;
}

}  // namespace

int CVelta::Login(char* user, char* password) {
  if (user != nullptr && user[0] != '\0') VELTA_Copy_Padded(Gbl_User_Name, 10, user);
  if (password != nullptr && password[0] != '\0') VELTA_Copy_Padded(Glb_User_Key, 16, password);

  if (L_busy(this)) return L_refuse_active(this);

  if (Glb_Prev_Date_Log_Req_Successfullty && !Glb_Status_Init_Ask_Log) {
    const char* text = Get_Error_Text(const_cast<char*>(VORN_ERR_DATE_NOT_EXIST_DS_TXT),
                                      Glb_Prev_Date_Log_Req_Copy);
    LOG_Text(L_error_text_format, VORN_ERR_DATE_NOT_EXIST_DS, text, VORN_NEXT_ACTION_EXIT);
    CallReportError(VORN_ERR_DATE_NOT_EXIST_DS, text, VORN_NEXT_ACTION_EXIT, 0);
    return VORN_ERR_DATE_NOT_EXIST_DS;
  }

  int rc = Initialize();
  if (rc == 0) rc = L_open_recorded_log(this);
  if (rc != 0) {
    L_report_start_error(this, rc);
    // A session without its log would lose its record and its memory of
    // what was processed: nothing of it stays open.
    if (rc == VORN_ERR_COULDNT_USE_LOG_FILES) LOG_End();
    return rc;
  }

  rc = Process_Tmp_Config_File();
  if (rc != 0) {
    LOG_Text("Error (%d) to process file (vorn_tmp_previous_date_log_request.txt).", rc);
    return rc;
  }

  VELTA_Set_Session_State(VORN_INITIALIZED);
  L_start(kWorkerLog, LOG_Process, nullptr);
  L_start(kWorkerRead, Process_Messages, nullptr);
  L_start(kWorkerSend, DCON_Do_Send, &glb_DCon_DESCR);
  rc = L_start_fourth(this, false);
  if (rc != 0) {
    L_report_start_error(this, rc);
    Logout();
    return rc;
  }
  L_register_exit_handler();
  return 0;
}

int CVelta::Connect(char* address, int port, char*, int) {
  // Slot 0 without an address means "listen on every interface" and port 0
  // "use the configured servers": an address that is not dotted IPv4 or a
  // port cut to 16 bits would fall into either unasked. Refused before
  // anything is stored or started.
  const char* refused = nullptr;
  char port_text[16];
  in_addr parsed;
  if (address != nullptr && address[0] != '\0' && inet_pton(AF_INET, address, &parsed) != 1) {
    refused = address;
  } else if (port < 0 || port > 65535) {
    std::snprintf(port_text, sizeof port_text, "%d", port);
    refused = port_text;
  }
  if (refused != nullptr) {
    const char* text =
        Get_Error_Text(const_cast<char*>(VORN_ERR_ILLEGAL_ADDRESS_TYPE_SPECIFIED_TXT), refused);
    LOG_Text(L_error_text_format, VORN_ERR_ILLEGAL_ADDRESS_TYPE_SPECIFIED, text,
             VORN_NEXT_ACTION_CONTINUE);
    CallReportError(VORN_ERR_ILLEGAL_ADDRESS_TYPE_SPECIFIED, text, VORN_NEXT_ACTION_CONTINUE, 0);
    return VORN_ERR_ILLEGAL_ADDRESS_TYPE_SPECIFIED;
  }
  std::memset(dest_host, 0, sizeof dest_host);
  if (address != nullptr) std::strncpy(dest_host, address, sizeof dest_host - 1);
  dest_port = static_cast<int16_t>(static_cast<uint16_t>(port));

  if (L_busy(this)) return L_refuse_active(this);

  int rc = Initialize();
  if (rc == 0) rc = L_open_recorded_log(this);
  if (rc != 0) {
    if (rc == VORN_ERR_COULDNT_USE_LOG_FILES) LOG_End();
    return rc;
  }
  L_start(kWorkerLog, LOG_Process, nullptr);
  L_start(kWorkerRead, Process_DS_Messages, nullptr);
  L_start(kWorkerSend, DCON_Do_Send, &glb_DCon_DESCR);
  rc = L_start_fourth(this, true);
  VELTA_Set_Session_State(VORN_INITIALIZED_AS_DS);
  if (rc != 0) {
    Logout();
    return rc;
  }
  // A host object that outlives the library's objects (a global one) would
  // end the session too late from its destructor.
  L_register_exit_handler();
  return 0;
}

int CVelta::Logout() {
  const bool master = VELTA_On_Master();
  if (VELTA_Session_State() == VORN_NOT_INITIALIZED) {
    if (master) L_reap_released(this);
    return VORN_ERR_NOT_INITIALIZED_YET;
  }

  L_request_end(true);

  if (!master) {
    // A callback on a library thread, or the exit handler there: the
    // session ends now; its workers, the calling one included, end on the
    // packets just posted and the master thread joins them later.
    VELTA_Set_Session_State(VORN_NOT_INITIALIZED);
    L_free_texts_pending = true;
    return 0;
  }

  const bool held = glb_master_holds.load();
  if (held) master_mutex.unlock();
  L_wait_workers(kWorkerWaitMs);
  THRCT_Wait_For_Threads_Termination();
  L_join_ended();
  if (held) master_mutex.lock();

  VELTA_Set_Session_State(VORN_NOT_INITIALIZED);
  L_free_texts_pending = true;
  if (!L_workers[kWorkerConn].started) L_free_texts();
  m_fit_fields.EraseAll();
  LOG_End();
  return 0;
}

int CVelta::LogoutForce() {
  if (VELTA_Session_State() == VORN_NOT_INITIALIZED) return VORN_ERR_NOT_INITIALIZED_YET;
  L_request_end(false);
  VELTA_Set_Session_State(VORN_NOT_INITIALIZED);
  L_free_texts_pending = true;
  return 0;
}

