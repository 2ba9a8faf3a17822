#include "transport/dcon.h"

#include <poll.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/common.h"
#include "transport/routix.h"
#include "transport/thrct.h"

char Glb_Local_Machine[4] = {0, 0, 0, 0};
const char* Glb_DS_Id = "D";
const char* Glb_BR_Id = "B";

std::atomic<int> Glb_main_connected{0};
std::atomic<unsigned int> glb_num_sent_msgs{0};

std::atomic<unsigned int> L_next_check_time{0};
std::atomic<unsigned int> L_process_this_time{0};
std::atomic<unsigned int> L_process_last_time{0};
std::atomic<int> L_do_not_receive_messages{0};

namespace {

// Stamp structure offsets inside the time message's body.
const int kNextPosition = OFFSET_POSITION;
const int kLogged = OFFSET_POSITION + 2;
const int kNumera = kLogged + 4 * TIME_SLOTS;
const int kDenomi = kNumera + 4 * TIME_SLOTS;
const int kStampsEnd = kDenomi + 4 * TIME_SLOTS;  // 171
static_assert(kStampsEnd - OFFSET_POSITION == TIME_STR_LEN, "TIME_STR is 74 bytes");

// t read back as local time after being broken down as UTC gives the local
// zone's distance, which the stamp takes off.
uint32_t to_local_seconds(unsigned int t) {
  time_t tt = static_cast<time_t>(t);
  tm b;
  gmtime_r(&tt, &b);
  b.tm_isdst = -1;
  time_t m = mktime(&b);
  return static_cast<uint32_t>(static_cast<int64_t>(tt) - (static_cast<int64_t>(m) - tt));
}

void stamp_slot(unsigned char* body, int i) {
  unsigned int f = 0, r = 0, t;
  if (i % 4 == 0 || i % 4 == 3)
    t = COMMON_GetTime_Frc(&f, &r);
  else
    t = COMMON_GetLocTime_Frc(&f, &r);
  put_le32(body + kLogged + 4 * i, to_local_seconds(t));
  put_le32(body + kNumera + 4 * i, f);
  put_le32(body + kDenomi + 4 * i, r);
}

void install_offset(const unsigned char* body) {
  uint64_t r2 = get_le32(body + kDenomi + 8);
  uint64_t t2 = static_cast<uint64_t>(get_le32(body + kLogged + 8)) * r2 + get_le32(body + kNumera + 8);
  uint64_t t5 = static_cast<uint64_t>(get_le32(body + kLogged + 20)) * r2 + get_le32(body + kNumera + 20);
  uint64_t t3 = static_cast<uint64_t>(get_le32(body + kLogged + 12)) * r2;
  uint64_t r3 = get_le32(body + kDenomi + 12);
  if (r3 != 0) t3 += static_cast<uint64_t>(get_le32(body + kNumera + 12)) * r2 / r3;
  int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(t3 - ((t2 + t5) >> 1)));
  COMMON_Adjust_Time(offset);
  unsigned int now = COMMON_GetTime();
  L_process_this_time = now;
  L_process_last_time = 0;
  L_next_check_time = now + ELAPSED_TIME_TO_CHECK;
}

// Stamps a time message in place. routed/routed_len: the whole routed message
// (for the answer); body/body_len: its body. 0 consumed, 1 pass on, -1 bad.
int handle_time_message(unsigned char* routed, int routed_len, unsigned char* body, int body_len,
                        const char* source) {
  if (body_len < kStampsEnd) {
    LOG_Put_Err_Msg("Time message dropped: body of %d bytes cannot hold its stamps\n", body_len);
    return -1;
  }
  for (;;) {
    unsigned int np = get_le16(body + kNextPosition);
    int i = static_cast<int>(np / 4);
    if (i >= TIME_SLOTS) {
      LOG_Put_Err_Msg("Time message dropped: stamp position %u is past the six slots\n", np);
      return -1;
    }
    stamp_slot(body, i);
    if (i > 4) {
      install_offset(body);
      return 0;
    }
    put_le16(body + kNextPosition, static_cast<uint16_t>(np + 4));
    if (i % 2 == 1) continue;
    if (source != nullptr && source[0] == Glb_DS_Id[0])
      Glb_Send_Mss.Collect(TCP_NO_ERROR, reinterpret_cast<const char*>(routed), routed_len,
                           Glb_DS_Id, nullptr);
    return 1;
  }
}

}  // namespace

int DCON_Skip_Header(const char** data, int* len, const char* source) {
  const char* m = *data;
  int n = *len;
  if (m == nullptr || n < HEAD_FIX_DATA_LEN) {
    LOG_Put_Err_Msg("Received message dropped: %d bytes cannot hold a routed header\n", n);
    return 0;
  }
  int d = get_le16(m + OFFSET_TO_NUM_DEST);
  if (HEAD_FIX_DATA_LEN + d > n) {
    LOG_Put_Err_Msg("Received message dropped: %d bytes of destinations in %d bytes\n", d, n);
    return 0;
  }
  int skip = HEAD_FIX_DATA_LEN + d;
  // The total and the body's length the header declares must be what
  // arrived: a message cut short (or padded) would otherwise reach the host
  // as a whole one, its missing fields read as zeros. The declared body
  // length counts the 3 closing bytes.
  const int total = get_le16(m + 2);
  const int body = get_le16(m + HEAD_FIX_LEN + d + 2);
  if (total != n || body != n - skip || body < 3) {
    LOG_Put_Err_Msg("Received message dropped: %d bytes arrived, its header declares %d in all "
                    "and a body of %d with its end\n",
                    n, total, body);
    return 0;
  }
  *data = m + skip;
  *len = n - skip;
  if (*len < 3 || std::memcmp(*data, "869", 3) != 0) return 1;

  // The stamps are written into a copy: the received bytes may live in an
  // area the caller does not let us change. Both the answer and the posted
  // message carry the new stamps.
  thread_local std::string copy;
  copy.assign(m, static_cast<size_t>(n));
  unsigned char* c = reinterpret_cast<unsigned char*>(&copy[0]);
  int r = handle_time_message(c, n, c + skip, n - skip, source);
  if (r != 1) return 0;
  *data = copy.data() + skip;
  return 1;
}

void DCON_Put_Message_In_Recv_Array(CMss_Arr* queue, int status, const char* data, int len,
                                    const char* source, char*, int, int raw) {
  if (L_do_not_receive_messages || queue == nullptr) return;
  if (status != TCP_STATUS_PACKET_RECEIVED) {
    queue->Collect(status, data, len, source, nullptr);
    return;
  }
  char extra[EXTRA_MESSAGE_DATA];
  std::memset(extra, 0, sizeof extra);
  if (raw) {
    if (len > 0) std::memcpy(extra, data, static_cast<size_t>(len < EXTRA_MESSAGE_DATA ? len : EXTRA_MESSAGE_DATA));
    queue->Collect(status, data, len, source, extra);
    return;
  }
  const char* body = data;
  int body_len = len;
  if (!DCON_Skip_Header(&body, &body_len, source)) return;
  // The first 20 bytes of the routed message as it stands after stamping.
  const char* head = body - (len - body_len);
  std::memcpy(extra, head, static_cast<size_t>(len < EXTRA_MESSAGE_DATA ? len : EXTRA_MESSAGE_DATA));
  queue->Collect(status, body, body_len, source, extra);
}

void DCON_Do_Not_Receive_Msgs() { L_do_not_receive_messages = 1; }

int DCON_Format_time_message() {
  L_next_check_time = COMMON_GetTime() + ELAPSED_TIME_TO_CHECK;
  unsigned char m[MAX_TIME_MESSAGE_LEN];
  std::memset(m, 0, sizeof m);
  const int body_len = TIME_MESSAGE_LEN - HEAD_FIX_DATA_LEN - 3;  // 188
  put_le16(m + 0, ENVIA_EQUIPO);
  put_le16(m + 2, TIME_MESSAGE_LEN);
  put_le16(m + 4, TIME_MESSAGE_TYPE);
  put_le16(m + 6, TIME_MESSAGE_PRIORITY);
  std::memcpy(m + 8, Glb_Local_Machine, 4);
  put_le16(m + OFFSET_TO_NUM_DEST, 0);
  put_le16(m + 14, body_len + 3);
  unsigned char* body = m + HEAD_FIX_DATA_LEN;
  std::memcpy(body, "869", 3);
  std::memcpy(body + 3, Glb_Local_Machine, 4);
  put_le16(body + kNextPosition, 8);
  handle_time_message(m, TIME_MESSAGE_LEN, body, body_len + 3, Glb_DS_Id);
  return 1;
}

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

// DCON_lock with a report hold around it: reports raised inside reach the
// host after the lock is released (the hold is made first, ended last).
class DconLock {
 public:
  explicit DconLock(DCON_DESCR* d) : lock_(d->DCON_lock) {}

 private:
  CReportHold hold_;
  std::lock_guard<std::mutex> lock_;
};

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
// by a full receive queue, when only a short pause is taken so that reading
// resumes soon after the reader has made room.
void wait_open_link(DCON_DESCR* d, int fd, int ms) {
  KSocket& ks = d->DKsock;
  if (ks.GetState() == CONN_STATE_DELETING) return;
  bool paused;
  {
    DconLock g(d);
    paused = ks.rx_paused != 0;
  }
  if (paused) {
    bool full = d->pRecv_Mss != nullptr && d->pRecv_Mss->Queued_Records() >= CMSS_HIGH_WATER_RECORDS;
    wait_descriptor(full ? fd : -1, false, 10);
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

void* DCON_Do_Send(void* descriptor) {
  DCON_DESCR* d = static_cast<DCON_DESCR*>(descriptor);
  KSocket& ks = d->DKsock;
  CMss_Arr* q = d->pSend_Mss;
  THRCT_Increase_App_Thread_Counter();
  d->send_running = 1;
  std::vector<char> buf(static_cast<size_t>(q != nullptr ? q->m_rec_len : 0) + 1);
  while (q != nullptr) {
    SET_FLAG(d->send_flag, 1);
    d->send_waiting = 1;
    int any = q->Wait_For_Any_Pkt();
    d->send_waiting = 0;
    if (!any) continue;
    SET_FLAG(d->send_flag, 2);
    int len = 0;
    int status = q->Withdraw(buf.data(), &len, nullptr, nullptr);
    if (status == -1) continue;
    if (status == TCP_SHUTTING_DOWN) break;
    // One pass: frame every record the queue holds, up to the batch bound,
    // then write them with one call; a burst then costs one system call per
    // batch instead of one per record, and the bytes are the same.
    bool shutting = false;
    for (;;) {
      SET_FLAG(d->send_flag, 3);
      int queued = 0;
      bool taken = false;
      for (;;) {
        {
          DconLock g(d);
          // A record of length 0 frames a keep-alive, whose answer is 0 too.
          taken = ks.FrameRec(buf.data(), static_cast<unsigned short>(len)) != 0 || len == 0;
          if (!taken && !ks.mss_pend) {
            // The buffer is full: write what the pass framed, then retry.
            ks.DoCheckSend();
            taken = ks.FrameRec(buf.data(), static_cast<unsigned short>(len)) != 0;
          }
          queued = ks.info_len;
        }
        if (taken) break;
        // Still full: wait for it to drain while the link is open, whatever
        // the connection thread's state (it follows the socket's a pass
        // later, and while a terminate writes out what was queued before it
        // the link is still open).
        if (ks.GetState() != CONN_STATE_OPENED) break;
        SET_FLAG(d->send_flag, 4);
        ks.WaitForSend(0, DCON_MILISLEEP_TIME);
        {
          DconLock g(d);
          ks.Sock_Check();
        }
        d->DCON_pauses++;
      }
      if (queued >= DCON_SEND_BATCH_BYTES || !q->Is_Any_Pkt()) break;
      SET_FLAG(d->send_flag, 2);
      status = q->Withdraw(buf.data(), &len, nullptr, nullptr);
      if (status == -1) break;
      if (status == TCP_SHUTTING_DOWN) {
        shutting = true;
        break;
      }
    }
    {
      // As a frame queued on an open link is written at once: a closing
      // link has shut its sending side, and what it holds stays unwritten.
      DconLock g(d);
      if (!ks.mss_pend && ks.GetState() == CONN_STATE_OPENED) ks.DoCheckSend();
    }
    if (shutting) break;
    while (ks.mss_pend) {
      SET_FLAG(d->send_flag, 5);
      ks.WaitForSend(0, DCON_MILISLEEP_TIME);
      {
        DconLock g(d);
        ks.Sock_Check();
      }
      d->DCON_mpauses++;
      if (q->Is_Any_Pkt()) break;
    }
  }
  SET_FLAG(d->send_flag, 6);
  d->send_running = 0;
  THRCT_Decrease_App_Thread_Counter();
  return nullptr;
}

void DCON_Compression_Test(DCON_DESCR* d, char* data, uint16_t len) {
  DconLock g(d);
  d->DKsock.Compression_Test(data, len);
}

void GetCompilationPlatform(char* out) { std::memcpy(out, "x86", 4); }

// ---- sending a routed message --------------------------------------------------

namespace {

std::atomic<DCON_Log_Msg_Hook> L_log_msg_hook{nullptr};

// Each call builds in an area of its own, so callers on different threads
// never mix their bytes.
void send_pkt(char* body, int len, CDestinationsList* list, int priority, const char* label) {
  if (list == nullptr) return;
  const char* source;
  bool to_send = false;
  int target = list->Get_Target();
  const std::atomic<int>* sock = glb_DCon_DESCR.sock_state;
  if (target == NUVA_DEST) {
    source = Glb_BR_Id;
  } else if ((target == NORMAL_DEST || target == DS_DEST) && sock != nullptr && *sock == CONN_STATE_OPENED) {
    source = Glb_DS_Id;
    to_send = true;
  } else {
    return;
  }
  MON_MESS_DESTR area;
  uint16_t total = DCON_Set_Header(&area, body, len, list, priority);
  if (total == 0) return;
  const char* routed = reinterpret_cast<const char*>(area.head);
  DCON_Log_Msg_Hook hook = L_log_msg_hook.load();
  if (label != nullptr && label[0] != 0 && hook != nullptr)
    hook(label, routed + OFFSET_TO_NUM_DEST, total - OFFSET_TO_NUM_DEST, source, 0, nullptr);
  if (to_send && Glb_main_connected) {
    glb_num_sent_msgs++;
    Glb_Send_Mss.Collect(TCP_NO_ERROR, routed, total, source, nullptr);
  }
}

}  // namespace

void DCON_Set_Log_Msg_Hook(DCON_Log_Msg_Hook hook) { L_log_msg_hook = hook; }

void COM_Send_Pkt(char* body, int len, CDestinationsList* list, int priority, const char* label) {
  send_pkt(body, len, list, priority, label);
}

void COM_Send_Pkt2(char* body, int len, CDestinationsList* list, int priority, const char* label) {
  send_pkt(body, len, list, priority, label);
}
