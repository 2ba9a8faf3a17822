/*
 * Builds the session's requests in message objects that are reused from call to call and hands
 * them to COMMON_Put_Message_In_Send_Queue, which adds the head, logs and queues them. The login
 * and the log request fill their bodies from the session globals, the connected server and what
 * the log recorded; the short requests carry just a code. The send routine takes glb_send_lock
 * itself, so code here that needs the lock for glb_ds_dest or the head template releases it before
 * sending. The resend loop bypasses that routine and posts logged packets straight to the send
 * queue.
 */
#include "session/common_login.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/bytes.h"
#include "common/common.h"
#include "common/globals.h"
#include "field/field.h"
#include "log/log.h"
#include "log/log_index.h"
#include "message/classid.h"
#include "message/msg_session.h"
#include "session/common_send.h"
#include "session/rowmill.h"
#include "session/session_globals.h"
#include "transport/dcon.h"
#include "transport/queues.h"

namespace {

std::atomic<int> L_log_phase{0};

const int kDateLen = 8;
const int kLowerBoundSeconds = 604800;  // seven days
const int kMaxEmptyRecords = 13;
const int kMaxDestBlocks = 127;
const char kLogClasses[MAX_LOG_TYPES] = {'P', 'A', 'B'};

bool has_server_address() { return glb_DCon_DESCR.fhost[0] != 0; }

// Copies n bytes into the field's width, zero-padding the rest.
void put_bytes(CMessage* m, int id, const char* src, int n) {
  // A field without a length, or one that would run past the message buffer and its extra bytes,
  // is skipped silently. Longer input is cut to the field's width.
  CField& f = (*m)[id];
  if (f.m_len <= 0 || f.m_displacement < 0 ||
      f.m_displacement + f.m_len > m->m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE)
    return;
  char* to = m->m_data + f.m_displacement;
  if (n > f.m_len) n = f.m_len;
  std::memset(to, 0, static_cast<size_t>(f.m_len));
  if (n > 0) std::memcpy(to, src, static_cast<size_t>(n));
}

void send_bare(CMessage* m, int code) {
  m->Zero_Data_Buffer();
  (*m)[MSG_NUMBER_FIELD] = code;
  COMMON_Put_Message_In_Send_Queue(m, 4, nullptr, 0, nullptr);
}

// Compares the 8 bytes as text, which is date order only while the year comes first and the day
// last. A date of zero bytes sorts before any date in digits.
bool earlier(const char* a, const char* b) { return std::memcmp(a, b, kDateLen) < 0; }

}  // namespace

void COMMON_Send_Login() {
  if (!has_server_address()) return;
  SESSION_Views_Init();
  CMsgLogin* m = Glb_cur_login_msg;
  m->Zero_Data_Buffer();
  (*m)[MSG_NUMBER_FIELD] = MSS_INGRESO_EQUIPO;
  char head[10];
  {
    // The template carries the code of the server it was built for; a
    // failover or reconnection must log in with the one now connected.
    std::lock_guard<std::mutex> g(glb_send_lock);
    // The server's 2-character code is the second half of its 4-character code. The lock must end
    // with this block: the send routine locks the same non-recursive mutex, and holding it here
    // would deadlock.
    if (glb_ds_dest != nullptr) std::memcpy(glb_cabeza_dfn.codigo_dataserver, glb_ds_dest + 2, 2);
    std::memcpy(head, &glb_cabeza_dfn, sizeof head);
  }
  put_bytes(m, EQUIPO_USUARIO, head, 4);
  put_bytes(m, TEXTO_CLAVE_SUCURSAL, head, 10);
  put_bytes(m, NOMBRE_USUARIO, Gbl_User_Name, sizeof Gbl_User_Name);
  put_bytes(m, CLAVE_USUARIO_16, Glb_User_Key, sizeof Glb_User_Key);
  put_bytes(m, BANDERA_FORMATO_CLAVE_USUARIO, "U", 1);
  put_bytes(m, VERSION, "3003", 4);
  put_bytes(m, BANDERA_TIPO_PRIMARYUSER, "d", 1);
  put_bytes(m, BANDERA_USUARIO, "S", 1);
  put_bytes(m, TIEMPO_EXPIRACION_CONEXION, "  80", 4);
  const char* ip = COMMON_Get_IP_LocalHost();
  // 15 characters are the longest dotted IPv4 address. A null address gives length 0, which leaves
  // the field all zeros.
  put_bytes(m, DIRECCION_IP_REAL_PU, ip, ip != nullptr ? static_cast<int>(strnlen(ip, 15)) : 0);
  COMMON_Put_Message_In_Send_Queue(m, 4, nullptr, 0, nullptr);
}

void COMMON_Send_Log_Req() {
  if (!has_server_address()) return;
  SESSION_Views_Init();
  CMsgLogReq* m = Glb_cur_log_req_msg;
  m->Zero_Data_Buffer();
  (*m)[MSG_NUMBER_FIELD] = MSS_PEDIDO_LOG;

  char today[16] = {0}, lower[16] = {0}, last_sent[kDateLen];
  L_Get_Other_Date(0, today, nullptr);
  L_Get_Other_Date(-kLowerBoundSeconds, lower, nullptr);
  COMMON_Get_Last_Sent_Date(last_sent);
  // The lower bound is the earlier of seven days ago and the last sent date. If the last message
  // was sent ten days ago the bound moves back to ten days; if two days ago it stays at seven.
  if (earlier(last_sent, lower)) std::memcpy(lower, last_sent, kDateLen);
  const bool prev = Glb_Prev_Date_Log_Req[0] != 0;
  const bool takes_133 = Glb_suscribed_message[MSS_TAMVIK] != 0;

  int servers = glb_dss_counter.load();
  if (servers < 0) servers = 0;
  if (servers > VORN_MAX_DATA_SERVERS) servers = VORN_MAX_DATA_SERVERS;
  // Past 12 servers the three runs do not fit: each run keeps 12 entries and
  // starts with the connected server, whose log matters most, so none of its
  // classes is the one cut.
  const int per_run = PED_LOG_NUM_ENTRIES / MAX_LOG_TYPES;
  const bool crowded = servers > per_run;
  int connected = 0;
  // The server is found by comparing pointers, not text, since glb_ds_dest points into glb_dss.
  // With no match, index 0 leads each run.
  if (crowded) {
    std::lock_guard<std::mutex> g(glb_send_lock);
    for (int d = 0; d < servers; d++)
      if (glb_ds_dest == glb_dss[d]) connected = d;
  }
  char* entry = m->m_data + MSG_NUMBER_FIELD_SIZE + CABEZA_HEADER_SIZE;
  int written = 0, left_out = 0;
  for (int k = 0; k < MAX_LOG_TYPES; k++) {
    for (int i = 0; i < servers; i++) {
      // Moves the connected server to the front and shifts those before it by one. With connected
      // 3, i = 0, 1, 2, 3, 4 gives d = 3, 0, 1, 2, 4, so no server is repeated or skipped.
      const int d = !crowded ? i : i == 0 ? connected : i <= connected ? i - 1 : i;
      // With 14 servers each of the three runs keeps 12 entries and passes over 2, so left_out
      // ends at 6.
      if (written == PED_LOG_NUM_ENTRIES || (crowded && i >= per_run)) {
        left_out++;
        continue;
      }
      char recv_date[kDateLen] = {0};
      unsigned long processed = 0;
      unsigned long received = LOG_Get_Last_Processed_Message(d, k, recv_date, &processed);
      char recv_after[kDateLen];
      std::memcpy(recv_after, recv_date, kDateLen);
      if (std::memcmp(recv_date, today, kDateLen) > 0) {
        received = processed = 0;
        std::memcpy(recv_after, today, kDateLen);
      }
      char date[kDateLen];
      uint32_t number = 0;
      // The persistent class starts at its recorded date, raised to the previous-date setting if
      // there is one and to the lower bound otherwise. The processed count belongs to the recorded
      // day, so it is sent only when the date was not moved and MSS_TAMVIK is not subscribed. For
      // a record from nine days ago and a bound of seven, the entry gets the bound and number 0.
      if (k == LOG_PERSISTENT) {
        std::memcpy(date, recv_date, kDateLen);
        if (prev) {
          if (earlier(date, Glb_Prev_Date_Log_Req)) std::memcpy(date, Glb_Prev_Date_Log_Req, kDateLen);
        } else if (earlier(date, lower)) {
          std::memcpy(date, lower, kDateLen);
        }
        if (!takes_133 && std::memcmp(date, recv_after, kDateLen) == 0)
          number = static_cast<uint32_t>(processed);
      } else if (prev) {
        std::memcpy(date, Glb_Prev_Date_Log_Req, kDateLen);
      } else {
        std::memcpy(date, recv_after, kDateLen);
        // Without a previous-date setting, the other classes resume after the last received
        // message for 'L', after the last processed one for 'F', and from 0 for any other value.
        switch (Glb_log_last_processed_message) {
          case 'L': number = static_cast<uint32_t>(received); break;
          case 'F': number = static_cast<uint32_t>(processed); break;
          default: number = 0; break;
        }
      }
      entry[PED_LOG_ENTRY_CLASS] = kLogClasses[k];
      std::memcpy(entry + PED_LOG_ENTRY_DATASERVER, glb_dss[d] + 2, 2);
      std::memcpy(entry + PED_LOG_ENTRY_DATE, date, kDateLen);
      std::memset(entry + PED_LOG_ENTRY_HOUR, 0, 6);
      put_le32(entry + PED_LOG_ENTRY_LAST_DS, number);
      put_le32(entry + PED_LOG_ENTRY_LAST_PU, 0);
      entry += PED_LOG_ENTRY_SIZE;
      written++;
    }
  }
  if (left_out > 0)
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Log request holds %d entries: %d entries of %d data servers left out.",
                              PED_LOG_NUM_ENTRIES, left_out, servers);
  COMMON_Put_Message_In_Send_Queue(m, 4, nullptr, 0, nullptr);
}

int COMMON_Log_Req(int code) {
  // The increment and the value returned are one atomic step, so the caller gets the count its own
  // call produced.
  if (code == MSS_INICIO_LOG) return ++L_log_phase;
  if (code == 0) L_log_phase = 0;
  return L_log_phase.load();
}

void COMMON_Send_Next_Log_Req() {
  SESSION_Views_Init();
  send_bare(Glb_cur_next_log_req, MSS_PEDIDO_SIGUIENTE_LOG);
}

void COMMON_Send_Final_Log_Request() {
  SESSION_Views_Init();
  send_bare(Glb_cur_tablesreq_msg, MSS_FIN_PEDIR_TABLAS);
}

void COMMON_Send_Log_Mss(int flag) {
  if (flag == 0) return;
  SESSION_Views_Init();
  send_bare(Glb_cur_log_begin, MSS_INICIO_LOG);
  send_bare(Glb_cur_log_end, MSS_FIN_LOG);
}

int COMMON_Is_Processed_Record(CMessage* msg, char* extra) {
  // A message too short to hold its code and head is answered as not processed, because the log
  // lookup is given the head that follows the code.
  if (msg == nullptr || msg->m_data == nullptr || msg->m_data_len < MSG_NUMBER_FIELD_SIZE + CABEZA_HEADER_SIZE) return 0;
  int answer = LOG_Is_Processed_Record(msg->m_data + MSG_NUMBER_FIELD_SIZE, extra);
  if (answer != 0) LOG_Text("It was already processed ");
  return answer;
}

void COMMON_Send_Pend_Msgs() {
  static char buf[VORN_ROUTED_PACKET_LEN];
  int empty = 0;
  for (unsigned int n = Glb_req_message_num; empty < kMaxEmptyRecords; n++) {
    int len = -1;
    if (LOG_Load_Record(buf, &len, n) == 0) return;
    // A record the loader did not hand over whole counts as empty.
    if (len < HEAD_FIX_DATA_LEN || len > static_cast<int>(sizeof buf) ||
        get_le16(buf + 2) != static_cast<uint16_t>(len)) {
      // Only consecutive empty records count: 13 in a row end the loop, and a whole record sets
      // the count back to 0. The loop also ends when the loader answers 0.
      empty++;
      continue;
    }
    empty = 0;
    const int dests = get_le16(buf + OFFSET_TO_NUM_DEST);
    if (dests > kMaxDestBlocks) continue;
    const int head = HEAD_FIX_DATA_LEN + dests + MSG_NUMBER_FIELD_SIZE;
    // The bytes changed below are head positions 5, 8 and 9, so ten bytes of head must lie within
    // the packet.
    if (head + 10 > len) continue;
    buf[head + 5] = 'S';
    {
      std::lock_guard<std::mutex> g(glb_send_lock);
      if (glb_ds_dest != nullptr) std::memcpy(buf + head + 8, glb_ds_dest + 2, 2);
    }
    Glb_Send_Mss.Collect(TCP_NO_ERROR, buf, len, nullptr, nullptr);
  }
}
