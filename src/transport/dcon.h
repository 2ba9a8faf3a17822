// The connection manager: the descriptor of the data-server connection, its
// connection and send threads, and the exported send calls.
#ifndef VELTA_TRANSPORT_DCON_H
#define VELTA_TRANSPORT_DCON_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/globals.h"
#include "transport/dcon_clock.h"
#include "transport/ksock.h"
#include "transport/routix.h"
#include "transport/queues.h"
#include "transport/slotm.h"
#include "transport/tcpstatus.h"

// Defined here, the lowest layer that uses them: the receive dispatcher's
// connected flag (1 from an opened report to the next closed one), which it
// writes through DCON_Set_Main_Connected, and the count of messages sent.
extern std::atomic<int> Glb_main_connected;
extern std::atomic<unsigned int> glb_num_sent_msgs;
void DCON_Set_Main_Connected(int connected);

// ---- the connection manager ---------------------------------------------------
// One descriptor owns the data-server connection: the connection thread
// (DCON_Init) opens it as a client of the configured hosts in turn, or listens
// for one peer when slot 0 has no address, runs the socket's timers and pump
// and closes it on request; the send thread (DCON_Do_Send) frames what the
// send queue holds. Every call on the embedded socket runs under DCON_lock,
// taken with a report hold (no host callback under it); the waits run outside.
//
// Lock order (first taken first): the API's master mutex; mutex_lock; the send
// routine's lock; DCON_lock; a queue's writers' or readers' lock, then its ring
// lock; L_proc_messages, then L_lock; L_log_lock after the log queue's
// writers' lock. L_thread_count_lock and a gather pause's lock are taken
// alone.

#define DCON_MAX_DS_SERVERS 36

#define DCON_ST_NONE 0
#define DCON_ST_OPENING 1
#define DCON_ST_OPENCHK 2
#define DCON_ST_OPENINIT 3
#define DCON_ST_NORMCON 4
#define DCON_ST_CLOSE 5
#define DCON_ST_TERMIN 6
#define DCON_ST_CLOSE_AND_RESTART 7

#define DCON_NEXT_STATE_VOID 0
#define DCON_NEXT_STATE_TERMINATE 1
#define DCON_NEXT_STATE_RESTART 2

#define DCON_SLEEP_TIME 1
#define DEFAULT_CONNECTION_RETRY_WAIT DCON_SLEEP_TIME
#define DCON_TICKING_SPAN_TIME 2
#define MAX_OPEN_TIMES 4
#define MAX_SAME_SERVER_OPEN_TIMES 3
#define DCON_MILISLEEP_TIME 100
// The send thread frames queued records until this many bytes wait, then
// writes them in one call.
#define DCON_SEND_BATCH_BYTES 32768
// A link that drops this many seconds or more after its attempt began is
// reopened on the same host without counting a failure.
#define DCON_MIN_LINK_LIFE 15
#define DCON_CLIENT_WAIT_MS 2000
#define DCON_LISTEN_WAIT_MS 5000
// While closing, the connection thread looks at the socket this often.
#define DCON_CLOSING_WAIT_MS 100
// Longest wait of a link whose reading is held back, between its timers' runs.
#define DCON_PAUSED_WAIT_MS 10
// What the send queue held when a terminate came is written for at most this
// long before the link closes.
#define DCON_FLUSH_MS 2000

struct DCON_DESCR {
  uint32_t number_of_hosts;               // index of the last filled host slot
  std::atomic<uint32_t> current_host;     // the slot in use
  uint32_t fhost[DCON_MAX_DS_SERVERS];    // IPv4, network order; 0: none
  uint16_t tcp_port[DCON_MAX_DS_SERVERS];
  int modesend;
  int use_ssl;
  int ticking_message;
  int expire_time;
  char time_conn_disconn_str[20];
  CMss_Arr* pRecv_Mss;
  CMss_Arr* pSend_Mss;
  CMss_Arr* pLog_Mss;
  const char* id_ptr;
  int id_len;
  const char* thread_name_i;
  int thread_prg_id_i;
  const char* thread_name_s;
  int thread_prg_id_s;
  std::atomic<int> DCON_state;
  std::mutex DCON_lock;
  std::atomic<int> DCON_pauses;
  std::atomic<int> DCON_mpauses;
  // The request: DCON_NEXT_STATE_*; set it with DCON_Request.
  std::atomic<int> DCON_terminate;
  uint32_t send_flag;  // send thread's trace word
  const std::atomic<int>* sock_state;
  KSocket DKsock;

  // 1 while the connection thread, the send thread runs; the send thread's
  // wait for a packet.
  std::atomic<int> conn_running;
  std::atomic<int> send_running;
  std::atomic<int> send_waiting;

  DCON_DESCR();
  DCON_DESCR(const DCON_DESCR&) = delete;
  DCON_DESCR& operator=(const DCON_DESCR&) = delete;
};

extern DCON_DESCR glb_DCon_DESCR;
extern int Glb_connection_retry_wait;

// Texts of the connection states, "Restarting" for 7.
extern const char* const DCON_Status[8];

// Puts the descriptor back to its defaults before a session: no hosts, send
// mode 2, no ssl, the library's receive and send queues, no log queue, id "D",
// no ticks, no request pending. Refused (0, reported) while a thread of an
// earlier session still runs on it, so that no request meant for that thread
// is cleared; 1 when done.
int DCON_Set_Defaults(DCON_DESCR* d);
// One host to connect to (IPv4 in network order, port) in the first slot,
// the only one: a direct address given to the API before it starts.
void DCON_Set_Only_Host(DCON_DESCR* d, uint32_t address, uint16_t port);
// A terminate (1) always takes the place of what is pending; a restart (2)
// never replaces a pending terminate.
void DCON_Request(DCON_DESCR* d, int next_state);
// The range message that follows an accepted login is due by `when`, a time
// of COMMON_GetTime; 0 awaits none. When the time passes on an open link the
// connection thread posts RANGE_NOT_RECEIVED once; a new connection awaits
// nothing until told again.
void DCON_Set_Range_Due(unsigned int when);

void* DCON_Init(void* descriptor);
void* DCON_Do_Send(void* descriptor);
int DCON_Process(DCON_DESCR* d);
int DCON_Attend(DCON_DESCR* d);
void DCON_Compression_Test(DCON_DESCR* d, char* data, uint16_t len);
void GetCompilationPlatform(char* out);

// ---- sending a routed message --------------------------------------------------
// COM_Send_Pkt hands each labelled packet, routed, to the writer set here:
// the activity log's, once the log has been opened.
typedef void (*DCON_Log_Msg_Hook)(const char* label, const char* data, int len, const char* source,
                                  int unused, char* extra);
void DCON_Set_Log_Msg_Hook(DCON_Log_Msg_Hook hook);

void COM_Send_Pkt(char* body, int len, CDestinationsList* list, int priority, const char* label);
void COM_Send_Pkt2(char* body, int len, CDestinationsList* list, int priority, const char* label);

#endif
