// The connection state machine: the descriptor, the requests, and the
// connection thread that opens, keeps and closes the data-server link.
#include "transport/dcon.h"

#include <poll.h>

#include <cstring>
#include <ctime>

#include "common/common.h"
#include "transport/dcon_lock.h"
#include "transport/thrct.h"

char Glb_Local_Machine[4] = {0, 0, 0, 0};
const char* Glb_DS_Id = "D";
const char* Glb_BR_Id = "B";

std::atomic<int> Glb_main_connected{0};
std::atomic<unsigned int> glb_num_sent_msgs{0};

void DCON_Set_Main_Connected(int connected) { Glb_main_connected.store(connected); }

std::atomic<unsigned int> L_next_check_time{0};
std::atomic<unsigned int> L_process_this_time{0};
std::atomic<unsigned int> L_process_last_time{0};

// ---- the connection manager ---------------------------------------------------

DCON_DESCR glb_DCon_DESCR;
int Glb_connection_retry_wait = DEFAULT_CONNECTION_RETRY_WAIT;

const char* const DCON_Status[8] = {"None",         "Opening at", "Trying since", "Open init",
                                    "Connected at", "Closing at", "Terminating",  "Restarting"};

DCON_DESCR::DCON_DESCR()
    : number_of_hosts(0),
      current_host(0),
      modesend(DEFAULT_MODE_SEND),
      use_ssl(0),
      ticking_message(0),
      expire_time(0),
      pRecv_Mss(nullptr),
      pSend_Mss(nullptr),
      pLog_Mss(nullptr),
      id_ptr(Glb_DS_Id),
      id_len(1),
      thread_name_i(nullptr),
      thread_prg_id_i(0),
      thread_name_s(nullptr),
      thread_prg_id_s(0),
      DCON_state(DCON_ST_NONE),
      DCON_pauses(0),
      DCON_mpauses(0),
      DCON_terminate(DCON_NEXT_STATE_VOID),
      send_flag(0),
      sock_state(&DKsock.state),
      conn_running(0),
      send_running(0),
      send_waiting(0) {
  std::memset(fhost, 0, sizeof fhost);
  std::memset(tcp_port, 0, sizeof tcp_port);
  std::memset(time_conn_disconn_str, 0, sizeof time_conn_disconn_str);
}

void DCON_Set_Only_Host(DCON_DESCR* d, uint32_t address, uint16_t port) {
  d->fhost[0] = address;
  d->tcp_port[0] = port;
  d->number_of_hosts = 0;
}

int DCON_Set_Defaults(DCON_DESCR* d) {
  if (d->conn_running.load() || d->send_running.load()) {
    LOG_Put_Err_Msg("Connection threads of the previous session still run; the connection was not reset\n");
    return 0;
  }
  std::memset(d->fhost, 0, sizeof d->fhost);
  std::memset(d->tcp_port, 0, sizeof d->tcp_port);
  d->number_of_hosts = 0;
  d->current_host = 0;
  d->modesend = DEFAULT_MODE_SEND;
  d->use_ssl = 0;
  d->pRecv_Mss = &Glb_Recv_Mss;
  d->pSend_Mss = &Glb_Send_Mss;
  d->pLog_Mss = nullptr;
  d->sock_state = &d->DKsock.state;
  d->id_ptr = Glb_DS_Id;
  d->id_len = 1;
  d->ticking_message = 0;
  // No thread of an earlier session is left to see it, and none of this
  // session has started: a request set from here on is never lost.
  d->DCON_terminate = DCON_NEXT_STATE_VOID;
  return 1;
}

namespace {
std::atomic<unsigned int> L_range_due{0};
}  // namespace

void DCON_Set_Range_Due(unsigned int when) { L_range_due = when; }

void DCON_Request(DCON_DESCR* d, int next_state) {
  if (next_state != DCON_NEXT_STATE_RESTART) {
    d->DCON_terminate = next_state;
    return;
  }
  int expected = DCON_NEXT_STATE_VOID;
  d->DCON_terminate.compare_exchange_strong(expected, DCON_NEXT_STATE_RESTART);
}

namespace {

// Waits up to ms of the library clock for the descriptor to have something
// to read (when read is set) or an exceptional condition. A clock set by a
// test is looked at every few milliseconds; fd -1 only waits.
void wait_descriptor(int fd, bool read, int ms) {
  CClockSpan span(ms);
  const int slice = span.On_Set_Source() ? 5 : ms;
  while (!span.Passed()) {
    pollfd p;
    p.fd = fd;
    p.events = static_cast<short>(read ? (POLLIN | POLLPRI) : POLLPRI);
    p.revents = 0;
    if (poll(&p, 1, slice) != 0) return;
  }
}

// The request pending, taken: the state it leads to, or the state as it was.
int take_request(DCON_DESCR* d, int state, int restart_state) {
  int t = d->DCON_terminate.exchange(DCON_NEXT_STATE_VOID);
  if (t == DCON_NEXT_STATE_TERMINATE) return DCON_ST_CLOSE;
  if (t == DCON_NEXT_STATE_RESTART) return restart_state;
  return state;
}

// Closes the link for a terminate or restart request. An open link closes
// with its report once the peer has closed or the linger time has passed; an
// attempt that never opened (connecting, listening) is dropped at once, with
// no report, since none said it was open.
void close_on_request(DCON_DESCR* d) {
  KSocket& ks = d->DKsock;
  DconLock g(d);
  int s = ks.GetState();
  if (s == CONN_STATE_CLOSING || s == CONN_STATE_DELETING) return;
  if (s == CONN_STATE_OPENED) {
    ks.DoClose(DO_CLOSE_1);
    return;
  }
  ks.Close();
  ks.state = CONN_STATE_DELETING;
}

// Before the link closes on a terminate: the send thread writes what its
// queue held and the socket writes what it holds, for a bounded time.
void flush_before_close(DCON_DESCR* d) {
  KSocket& ks = d->DKsock;
  CClockSpan span(DCON_FLUSH_MS);
  while (!span.Passed()) {
    bool send_done = !d->send_running.load() ||
                     (d->send_waiting.load() && (d->pSend_Mss == nullptr || !d->pSend_Mss->Is_Any_Pkt()));
    bool unwritten;
    {
      DconLock g(d);
      if (ks.GetState() != CONN_STATE_OPENED) return;
      ks.Sock_Check();
      unwritten = ks.info_len > 0;
    }
    if (send_done && !unwritten) return;
    span.Wait(1);
  }
}

// The connection's own 27s: every reader leaves its loop.
void post_shutdown(DCON_DESCR* d) {
  DCON_Put_Message_In_Recv_Array(d->pRecv_Mss, TCP_SHUTTING_DOWN, d->id_ptr, d->id_len, d->id_ptr,
                                  nullptr, 0, 0);
  if (d->pSend_Mss != nullptr) d->pSend_Mss->Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  if (d->pLog_Mss != nullptr) d->pLog_Mss->Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
}

// State 6: until the socket has closed, its timers and pump run (the linger
// time bounds this), with a short wait on the descriptor between passes.
void finish_closing(DCON_DESCR* d) {
  KSocket& ks = d->DKsock;
  for (;;) {
    int fd;
    {
      DconLock g(d);
      if (ks.GetState() == CONN_STATE_DELETING || ks.Get_Sockfd() == -1) return;
      ks.Control(COMMON_GetTime());
      ks.Sock_Check();
      if (ks.GetState() == CONN_STATE_DELETING) return;
      fd = ks.Get_Sockfd();
    }
    wait_descriptor(fd, true, DCON_CLOSING_WAIT_MS);
  }
}

// The wait of an open link: on the descriptor, unless reading is held back
// by a full receive queue, when it waits for the reader to take the queue
// down to the resume mark, and for a short pause at most, for the timers.
void wait_open_link(DCON_DESCR* d, int fd, int ms) {
  KSocket& ks = d->DKsock;
  if (ks.GetState() == CONN_STATE_DELETING) return;
  bool paused;
  {
    DconLock g(d);
    paused = ks.rx_paused != 0;
  }
  if (paused) {
    if (d->pRecv_Mss != nullptr) d->pRecv_Mss->Wait_For_Room(CMSS_RESUME_RECORDS, DCON_PAUSED_WAIT_MS);
    return;
  }
  wait_descriptor(fd, true, ms);
}

// One pass of an open link's timers and pump; the socket's state after it.
int run_open_link(DCON_DESCR* d, int fd, int ms) {
  wait_open_link(d, fd, ms);
  unsigned int now = COMMON_GetTime();
  L_process_this_time = now;
  DconLock g(d);
  d->DKsock.Control(now);
  d->DKsock.Sock_Check();
  return d->DKsock.GetState();
}

// The states both modes share: closing on a terminate (the listener closes
// before it posts its 27s, the client after), waiting for the close, and
// closing for a restart. The next state, or -1 when the thread's loop ends;
// any other state does nothing.
int closing_state(DCON_DESCR* d, int state, int* fd, bool close_first) {
  switch (state) {
    case DCON_ST_CLOSE:
      flush_before_close(d);
      if (close_first) close_on_request(d);
      d->DCON_state = DCON_ST_TERMIN;
      post_shutdown(d);
      if (!close_first) close_on_request(d);
      return DCON_ST_TERMIN;
    case DCON_ST_TERMIN:
      finish_closing(d);
      return -1;
    case DCON_ST_CLOSE_AND_RESTART:
      close_on_request(d);
      *fd = d->DKsock.Get_Sockfd();
      return DCON_ST_NORMCON;
    default:
      return state;
  }
}

}  // namespace

int DCON_Process(DCON_DESCR* d) {
  KSocket& ks = d->DKsock;
  int state = DCON_ST_OPENING;
  d->current_host = 0;
  int open_checks = 0, failed = 0, fd = -1;
  unsigned int attempt_start = 0;
  auto failed_attempt = [&] {
    if (++failed > MAX_SAME_SERVER_OPEN_TIMES) {
      failed = 0;
      uint32_t next = d->current_host + 1;
      d->current_host = next > d->number_of_hosts ? 0 : next;
    }
    Do_Sleep(Glb_connection_retry_wait);
    state = DCON_ST_OPENING;
  };
  for (;;) {
    state = take_request(d, state, DCON_ST_CLOSE_AND_RESTART);
    d->DCON_state = state;
    switch (state) {
      case DCON_ST_OPENING: {
        uint32_t h = d->current_host;
        L_range_due = 0;
        {
          DconLock g(d);
          ks.Connect(d->fhost[h], d->tcp_port[h]);
        }
        open_checks = 0;
        L_process_last_time = 0;
        attempt_start = COMMON_GetTime();
        state = DCON_ST_OPENCHK;
        break;
      }
      case DCON_ST_OPENCHK: {
        int s;
        {
          DconLock g(d);
          ks.Sock_Check();
          s = ks.GetState();
          if (s == CONN_STATE_OPENED) {
            state = DCON_ST_NORMCON;
            if (d->expire_time != 0) ks.SetExpireTime(static_cast<unsigned short>(d->expire_time));
            fd = ks.Get_Sockfd();
            DCON_Format_time_message();
          }
        }
        if (s == CONN_STATE_OPENED) break;
        if (s == CONN_STATE_OPENNING && ++open_checks <= MAX_OPEN_TIMES) {
          Do_Sleep(DCON_SLEEP_TIME);
          break;
        }
        failed_attempt();
        break;
      }
      case DCON_ST_NORMCON: {
        int s = run_open_link(d, fd, DCON_CLIENT_WAIT_MS);
        unsigned int now = L_process_this_time;
        if (s != CONN_STATE_DELETING) {
          if (now > L_next_check_time) DCON_Format_time_message();
          unsigned int due = L_range_due.load();
          if (due != 0 && now >= due && L_range_due.compare_exchange_strong(due, 0))
            DCON_Put_Message_In_Recv_Array(d->pRecv_Mss, RANGE_NOT_RECEIVED, d->id_ptr, d->id_len,
                                            d->id_ptr, nullptr, 0, 0);
          if (d->ticking_message && now >= L_process_last_time) {
            L_process_last_time = now + DCON_TICKING_SPAN_TIME;
            DCON_Put_Message_In_Recv_Array(d->pRecv_Mss, TCP_TICKING_MESSAGE, d->id_ptr, d->id_len,
                                            d->id_ptr, nullptr, 0, 0);
          }
        } else if (now - attempt_start >= DCON_MIN_LINK_LIFE) {
          Do_Sleep(DCON_SLEEP_TIME);
          state = DCON_ST_OPENING;
        } else {
          failed_attempt();
        }
        break;
      }
      default:
        state = closing_state(d, state, &fd, false);
        if (state < 0) return 1;
        break;
    }
  }
}

int DCON_Attend(DCON_DESCR* d) {
  KSocket& ks = d->DKsock;
  int state = DCON_ST_OPENING;
  int fd = -1;
  for (;;) {
    // A restart closes an open link first (with its report) and then listens
    // again; with no link it listens again at once.
    int restart = ks.GetState() == CONN_STATE_OPENED ? DCON_ST_CLOSE_AND_RESTART : DCON_ST_OPENING;
    state = take_request(d, state, restart);
    d->DCON_state = state;
    switch (state) {
      case DCON_ST_OPENING: {
        DconLock g(d);
        ks.Listen();
        state = DCON_ST_OPENCHK;
        break;
      }
      case DCON_ST_OPENCHK: {
        int s, lfd;
        {
          DconLock g(d);
          ks.Sock_Check();
          s = ks.GetState();
          lfd = ks.Get_Sockfd();
          if (s == CONN_STATE_OPENED) {
            state = DCON_ST_NORMCON;
            if (d->expire_time != 0) ks.SetExpireTime(static_cast<unsigned short>(d->expire_time));
            fd = lfd;
          }
        }
        if (s == CONN_STATE_OPENED) break;
        if (s == CONN_NO_STATE && lfd != -1) {
          // No peer yet: up to a second, less when one arrives.
          wait_descriptor(lfd, true, DCON_SLEEP_TIME * 1000);
          break;
        }
        // Closed at once, or the listening socket could not be made.
        Do_Sleep(DCON_SLEEP_TIME);
        state = DCON_ST_OPENING;
        break;
      }
      case DCON_ST_NORMCON:
        if (run_open_link(d, fd, DCON_LISTEN_WAIT_MS) == CONN_STATE_DELETING) {
          Do_Sleep(DCON_SLEEP_TIME);
          state = DCON_ST_OPENING;
        }
        break;
      default:
        state = closing_state(d, state, &fd, true);
        if (state < 0) return 1;
        break;
    }
  }
}

void* DCON_Init(void* descriptor) {
  DCON_DESCR* d = static_cast<DCON_DESCR*>(descriptor);
  THRCT_Increase_App_Thread_Counter();
  d->conn_running = 1;
  // The request is not cleared here: the reset before the session did, and
  // a terminate set since then must be seen.
  KSocket& ks = d->DKsock;
  {
    DconLock g(d);
    ks.Create(d->fhost[0] != 0 ? 0 : d->tcp_port[0], d->use_ssl);
    ks.mode_to_send = static_cast<uint16_t>(d->modesend);
    ks.m_Recv_Mss = d->pRecv_Mss;
    ks.m_Send_Mss = d->pSend_Mss;
    ks.m_Log_Mss = d->pLog_Mss;
    ks.m_id = d->id_ptr;
    ks.m_id_len = d->id_len;
  }
  if (d->fhost[d->current_host] != 0)
    DCON_Process(d);
  else
    DCON_Attend(d);
  d->conn_running = 0;
  THRCT_Decrease_App_Thread_Counter();
  return nullptr;
}

void GetCompilationPlatform(char* out) { std::memcpy(out, "x86", 4); }
