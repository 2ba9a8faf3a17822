#include "transport/ksock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/bytes.h"
#include "common/common.h"
#include "transport/dcon_clock.h"
#include "transport/bsd.h"
#include "transport/lz77.h"
#include "transport/rle.h"

const char* const KSOCK_Reason[10] = {
    "The reason of disconnection is not clearly defined",
    "1",
    "2",
    "Closed by remote, the remote host has terminated the connection",
    "Closed by this host, limit time exeeded and couldn't send more data",
    "Closed by this host, limit time exeeded and didn't receive alive signal",
    "Closed by remote, triggered when receiving data",
    "Closed by this host, after a tcp-ip error encountered when receiving",
    "Closed by this host, after a tcp-ip error encountered when sending",
    "Closed by this host, the connection led back to this same socket",
};

namespace {

// Marker order of the receiver's comparison, with the kind each gives.
struct Marker {
  const char* text;
  int kind;
};
const Marker kMarkers[] = {
    {MARCA_QVCP, PKT_NORMAL},          {MARCA_QVNC, PKT_SINCOMPRIMIDO_BSD},
    {MARCA_QVBC, PKT_COMPRIMIDO_BSD},  {MARCA_QVRC, PKT_COMPRIMIDO_RLE},
    {MARCA_QVBE, PKT_COMYENCRYPT_BSD}, {MARCA_QVRE, PKT_COMYENCRYPT_RLE},
    {MARCA_QVNE, PKT_SINCOMYENCRYPT},  {MARCA_QVCE, IDEA_DIRECT},
};

int marker_kind(const char* p) {
  for (const Marker& m : kMarkers)
    if (std::memcmp(p, m.text, 4) == 0) return m.kind;
  return 0;
}

const int kCipherHeader = 20;
// The work areas are 8-aligned members, so the aligned starts are their starts.
const int kDecArea = TCP_MAX_BUF_LEN;

int round8(int n) { return (n + 7) & ~7; }

}  // namespace

bool KSOCK_Rle_Block_Ok(const unsigned char* block, int len) {
  if (len < 40) return false;
  int plain = get_le16(block);
  if (plain < 1 || plain > HIGH_LIMIT_SIZE_USE_COMPRESS) return false;
  int words = (plain + 7) / 8;
  int present = 0;
  for (int g = 0; g < 4; g++) {
    uint64_t mask = (static_cast<uint64_t>(get_be32(block + 8 + 8 * g)) << 32) | get_be32(block + 12 + 8 * g);
    int in_group = words - 64 * g;
    if (in_group <= 0) {
      if (mask != 0) return false;
      continue;
    }
    if (in_group < 64 && (mask >> in_group) != 0) return false;
    present += __builtin_popcountll(mask);
  }
  return len == 40 + 8 * present;
}

unsigned int KSocket::SetTimeOut(int seconds) {
  return COMMON_GetTime() + static_cast<unsigned int>(seconds);
}

KSocket::KSocket()
    : m_id(""),
      m_id_len(0),
      m_Recv_Mss(nullptr),
      m_Send_Mss(nullptr),
      m_Log_Mss(nullptr),
      mode_to_send(DEFAULT_MODE_SEND),
      m_compressed(0),
      state(CONN_NO_STATE),
      mss_pend(0),
      do_close_last_reason(0),
      m_last_error(0),
      rec_counter(0),
      rx_paused(0),
      fhost(0),
      rem_port(0),
      this_port(0),
      my_ip(0),
      noencrypt(0),
      nocompress(0),
      bsd_dbc(nullptr),
      bsd_dbd(nullptr),
      bsd_test_c(nullptr),
      bsd_test_d(nullptr),
      time_chk_connection(TIME_CHK_CONNECTION),
      time_rcv_connection(TIME_RCV_CONNECTION),
      time_send_expired_warning(TIME_SEND_EXPIRED_WARNING),
      time_send_expired(TIME_SEND_EXPIRED),
      extra_time_send(0),
      extra_time_recv(0),
      info_len(0),
      len_recved(0),
      len_to_recv(0),
      flag_test(0),
      rx_broken(0),
      rx_desync(0) {
  timeout_conn = SetTimeOut(TIME_CHK_CONNECTION);
  timeout_rcv = SetTimeOut(TIME_RCV_CONNECTION);
  timeout_snd = SetTimeOut(TIME_SEND_EXPIRED);
  std::memset(rem_ip, 0, sizeof rem_ip);
  std::memset(this_ip, 0, sizeof this_ip);
  std::memset(&m_saddr, 0, sizeof m_saddr);
  bsd_dbc = bsd_comp_alloc();
  if (bsd_dbc == nullptr) COMMON_Put_Syslog_Message(1, "There was no memory for BSD compression");
  bsd_dbd = bsd_decomp_alloc();
  if (bsd_dbd == nullptr) COMMON_Put_Syslog_Message(1, "There was no memory for BSD decompression");
  ptr_alg8_buff_recv = alignment_buff_to_8(buff_recv);
  ptr_alg8_buff_com = alignment_buff_to_8(buff_comp);
  ptr_alg8_buff_decom = alignment_buff_to_8(buff_dec);
}

KSocket::~KSocket() {
  bsd_free(bsd_dbc);
  bsd_free(bsd_dbd);
  bsd_free(bsd_test_c);
  bsd_free(bsd_test_d);
}

void KSocket::Post(int status) {
  DCON_Put_Message_In_Recv_Array(m_Recv_Mss, status, m_id, m_id_len, m_id, nullptr, 0, 0);
}

void KSocket::Deliver(char* payload, int len) {
  DCON_Put_Message_In_Recv_Array(m_Recv_Mss, 22, payload, len, m_id, nullptr, 0, 0);
}

// A frame whose header was sound but whose payload cannot be decoded: it is
// dropped alone and reported as bad data; the frames after it still count.
void KSocket::BadFrame() { Post(TCP_BAD_DATA_RECEIVED); }

int KSocket::Connect(unsigned int address, unsigned short p) {
  fhost = address;
  state = CONN_STATE_OPENNING;
  char text[INET_ADDRSTRLEN];
  in_addr a;
  a.s_addr = address;
  if (inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) text[0] = 0;
  int r = DAsyncSocket::Connect(text, p);
  if (r == 1) {
    OnConnect(0);
  } else {
    m_last_error = GetLastError();
    if (m_last_error != EAGAIN) OnConnect(m_last_error);
  }
  return r;
}

int KSocket::Listen() {
  state = CONN_NO_STATE;
  return DAsyncSocket::Listen();
}

void KSocket::Opened() {
  timeout_conn = SetTimeOut(TIME_CHK_CONNECTION);
  timeout_rcv = SetTimeOut(TIME_RCV_CONNECTION);
  info_len = 0;
  rx_paused = 0;
  rx_desync = 0;
  // A warning the previous connection left is not this one's to end: its
  // first read or write would otherwise post status 31 for nothing.
  extra_time_send = 0;
  extra_time_recv = 0;
  state = CONN_STATE_OPENED;
  Post(TCP_STATUS_OPEN_CONNECTION);
}

void KSocket::OnConnect(int error) {
  DAsyncSocket::OnConnect(error);
  if (error) {
    state = CONN_NO_STATE;
    Post(TCP_ERROR_CANT_CONNECT);
    return;
  }
  if (!Init_fhost_myip()) {
    DoClose(DO_CLOSE_TCP_SELF_CONNECT);
    Post(TCP_ERROR_CANT_CONECT_SAME);
    return;
  }
  Opened();
}

void KSocket::OnAccept(int error) {
  if (error) Post(TCP_ERROR_CANT_CONNECT);
  Close();
  int alen = static_cast<int>(sizeof m_saddr);
  if (Accept(*this, reinterpret_cast<sockaddr*>(&m_saddr), &alen)) {
    if (!Init_fhost_myip()) {
      DoClose(DO_CLOSE_TCP_SELF_CONNECT);
      Post(TCP_ERROR_CANT_CONECT_SAME);
    } else {
      Opened();
    }
  }
  DAsyncSocket::OnAccept(error);
}

void KSocket::OnReceive(int error) {
  if (error) Post(TCP_ERROR_RECEIVE);
  DoCheckRcv();
}

void KSocket::OnSend(int error) {
  if (error) Post(TCP_ERROR_NO_READY_FOR_SEND);
  DoCheckSend();
}

void KSocket::OnClose(int error) {
  state = CONN_STATE_CLOSING;
  DoCheckRcv();
  if (error) Post(TCP_ERROR_NOT_CONNECTION);
  ForceClose();
  extra_time_send = 0;
}

int KSocket::Init_fhost_myip() {
  GetPeerName(rem_ip, rem_port);
  GetSockName(this_ip, this_port);
  if (rem_port == this_port && (std::strcmp(rem_ip, this_ip) == 0 || std::strcmp(rem_ip, "127.0.0.1") == 0))
    return 0;
  in_addr a;
  fhost = inet_pton(AF_INET, rem_ip, &a) == 1 ? a.s_addr : 0;
  my_ip = inet_pton(AF_INET, this_ip, &a) == 1 ? a.s_addr : 0;
  bsd_comp_init(bsd_dbc, 1, 0, 0);
  bsd_decomp_init(bsd_dbd, 1, 0, 0);
  switch (mode_to_send) {
    case SENDPKTENCRYPT: noencrypt = 0; nocompress = 1; break;
    case SENDPKTNORMAL: noencrypt = 1; nocompress = 1; break;
    case SENDPKTCOMPRESS: noencrypt = 1; nocompress = 0; break;
    case SENDPKTCOMYENCRYPT: noencrypt = 0; nocompress = 0; break;
    default: break;
  }
  return 1;
}

bool KSocket::IsReadyToSend(unsigned short len) const {
  return info_len + len + QVCP_HEADER_LEN < QVCP_MAX_BUF_LEN;
}

int KSocket::AdjustCompress(char* frame, char* payload, unsigned short len) {
  if (len >= LOW_LIMIT_SIZE_USE_COMPRESS && len <= HIGH_LIMIT_SIZE_USE_COMPRESS) {
    // The encoder reads the last 8-byte word whole: pad it with zeros so the
    // block depends on the payload alone.
    std::memcpy(ptr_alg8_buff_decom, payload, len);
    std::memset(ptr_alg8_buff_decom + len, 0, static_cast<size_t>(round8(len) - len));
    unsigned short n = RLE_Compression(ptr_alg8_buff_decom, ptr_alg8_buff_com, len);
    if (n != 65535 && n < len) {
      std::memcpy(frame, MARCA_QVRC, 4);
      std::memcpy(payload, ptr_alg8_buff_com, n);
      return n;
    }
    std::memcpy(frame, MARCA_QVCP, 4);
    return len;
  }
  if (bsd_dbc == nullptr) {
    // Without a compressor state the payload goes plain; the peer's
    // dictionary is not involved in a QVCP frame.
    std::memcpy(frame, MARCA_QVCP, 4);
    return len;
  }
  int n = bsd_compress(bsd_dbc, reinterpret_cast<unsigned char*>(payload), ptr_alg8_buff_decom, len,
                       kDecArea);
  if (n >= 0 && n < len) {
    std::memcpy(frame, MARCA_QVBC, 4);
    std::memcpy(payload, ptr_alg8_buff_decom, static_cast<size_t>(n));
    return n;
  }
  std::memcpy(frame, MARCA_QVNC, 4);
  return len;
}

int KSocket::AddRecToSend(char* payload, unsigned short len) {
  int before = info_len;
  int out_len = FrameRec(payload, len);
  if (info_len != before && !mss_pend) DoCheckSend();
  return out_len;
}

int KSocket::FrameRec(char* payload, unsigned short len) {
  if (state != CONN_STATE_OPENED) return len;
  if (len + QVCP_HEADER_LEN + info_len > QVCP_MAX_BUF_LEN) return 0;
  char* frame = info_to_send + info_len;
  char* body = frame + QVCP_HEADER_LEN;
  int out_len;
  std::memcpy(frame, MARCA_QVCP, 4);
  if (len == 0) {
    out_len = 0;
  } else {
    bool cipher = !socketssl && noencrypt == 0;
    bool compress = socketssl || nocompress == 0;
    if (cipher && len > CIPHER_MAX_PLAIN_LEN) {
      // The cipher takes at most 4000 bytes; sending the rest in clear is
      // not an option, so the payload is refused.
      LOG_Put_Err_Msg("Message of %d bytes too long to cipher; not sent\n", len);
      return len;
    }
    std::memcpy(body, payload, len);
    out_len = len;
    if (compress) out_len = AdjustCompress(frame, body, len);
    if (cipher) {
      if (!compress)
        std::memcpy(frame, MARCA_QVCE, 4);
      else if (std::memcmp(frame, MARCA_QVBC, 4) == 0)
        std::memcpy(frame, MARCA_QVBE, 4);
      else if (std::memcmp(frame, MARCA_QVNC, 4) == 0)
        std::memcpy(frame, MARCA_QVNE, 4);
      else if (std::memcmp(frame, MARCA_QVRC, 4) == 0)
        std::memcpy(frame, MARCA_QVRE, 4);
      else
        std::memcpy(frame, MARCA_QVCE, 4);
      int growth = crypt_encrypt_data(0, body, IDEA_DIRECT, 0, static_cast<unsigned short>(out_len));
      if (growth < 0) {
        // Cannot happen after the length check above; never send it plain.
        LOG_Put_Err_Msg("Message of %d bytes could not be ciphered; not sent\n", out_len);
        return len;
      }
      out_len += growth;
    }
  }
  put_le16(frame + 4, static_cast<uint16_t>(out_len));
  info_len += QVCP_HEADER_LEN + out_len;
  return out_len;
}

void KSocket::DoCheckSend() {
  unsigned int now = 0;
  bool have_now = false;
  while (info_len != 0) {
    int n = Send(info_to_send, info_len);
    if (n < 0) {
      mss_pend = 1;
      m_last_error = GetLastError();
      if (m_last_error == EAGAIN) return;
      Post(TCP_ERROR_NO_READY_FOR_SEND);
      DoClose(DO_CLOSE_TCP_SEND_ERROR_FOUND);
      return;
    }
    if (n == 0) {
      // Nothing taken: wait for writability as for EAGAIN.
      mss_pend = 1;
      wstate |= SOCK_STATE_SENDPENDING;
      return;
    }
    info_len -= n;
    if (info_len > 0) std::memmove(info_to_send, info_to_send + n, static_cast<size_t>(info_len));
    // One clock reading per call for both deadlines: each is a system call.
    if (!have_now) {
      now = COMMON_GetTime();
      have_now = true;
    }
    timeout_conn = now + static_cast<unsigned int>(time_chk_connection);
    timeout_snd = now + static_cast<unsigned int>(time_send_expired_warning);
    CancelExtraTimeSend();
    // Whatever is left is offered again at once, also with socketssl set, so
    // that no tail of a frame waits for a later frame to push it out.
  }
  mss_pend = 0;
}

// Only an open link holds back at the mark. Closing reads and unframes on
// regardless, the linger bounding it: what is left unread when the socket
// closes is lost to the connection.
bool KSocket::RecvQueueFull() {
  return state == CONN_STATE_OPENED && m_Recv_Mss != nullptr &&
         m_Recv_Mss->Queued_Records() >= CMSS_HIGH_WATER_RECORDS;
}

void KSocket::DoCheckRcv() {
  if (rec_counter) return;
  // Only an open or closing connection has a stream to read.
  if (Get_Sockfd() == -1 || (state != CONN_STATE_OPENED && state != CONN_STATE_CLOSING)) return;
  rec_counter = 1;
  // Frames held back while the queue was full go first.
  if (len_recved > 0) TakeReceived();
  for (;;) {
    // A full receive queue stops the reading; what the peer sends meanwhile
    // waits in the system's buffers and TCP holds the peer back.
    if (RecvQueueFull()) {
      rx_paused = 1;
      rec_counter = 0;
      return;
    }
    int room = QVCP_MAX_BUF_LEN - len_recved;
    if (room <= 0) break;
    int n = Receive(ptr_alg8_buff_recv + len_recved, room);
    if (n <= 0) break;
    len_recved = static_cast<uint16_t>(len_recved + n);
    timeout_rcv = SetTimeOut(time_rcv_connection);
    CancelExtraTimeRecv();
    TakeReceived();
  }
  rx_paused = 0;
  m_last_error = GetLastError();
  if (m_last_error != 0 && m_last_error != EAGAIN) {
    if (state == CONN_STATE_CLOSING) {
      ForceClose();
    } else {
      char text[300];
      int n = std::snprintf(text, sizeof text, "%.*s > Tcp-error = %d", m_id_len > 200 ? 200 : m_id_len,
                            m_id, m_last_error);
      DCON_Put_Message_In_Recv_Array(m_Recv_Mss, TCP_ERROR_RECEIVE, text, n + 1, m_id, nullptr, 0, 0);
      DoClose(DO_CLOSE_TCP_REC_ERROR_FOUND);
    }
  } else if (state == CONN_STATE_CLOSING && do_close_last_reason == 0) {
    do_close_last_reason = DO_CLOSE_TCP_REM_CLOSED;
  }
  rec_counter = 0;
}

// Deciphers a method-3 payload in place; the plain length, or -1 when the
// cipher header does not match the bytes that carry it.
int KSocket::Decipher(char* payload, int len) {
  if (len < kCipherHeader) return -1;
  int plain = get_le16(payload);
  if (plain > CIPHER_MAX_PLAIN_LEN || kCipherHeader + round8(plain) != len) return -1;
  int growth = crypt_decrypt_data(0, payload, IDEA_DIRECT, 0, static_cast<unsigned short>(len));
  if (growth == CRYPT_BAD_FRAME) return -1;
  int out = len - growth;
  if (out < 0 || out > len) return -1;
  return out;
}

void KSocket::DeliverRle(char* block, int len) {
  if (len > TCP_MAX_BUF_CMP || !KSOCK_Rle_Block_Ok(reinterpret_cast<unsigned char*>(block), len)) {
    BadFrame();
    return;
  }
  std::memcpy(ptr_alg8_buff_com, block, static_cast<size_t>(len));
  unsigned short n = RLE_Decompression(ptr_alg8_buff_com, ptr_alg8_buff_decom, 0, len, kDecArea);
  if (n == 0) {
    BadFrame();
    return;
  }
  Deliver(reinterpret_cast<char*>(ptr_alg8_buff_decom), n);
}

void KSocket::DeliverBsd(char* data, int len) {
  if (bsd_dbd == nullptr) {
    BadFrame();
    return;
  }
  int n = bsd_decompress(bsd_dbd, reinterpret_cast<unsigned char*>(data), len, ptr_alg8_buff_decom,
                         QVCP_MAX_BUF_LEN);
  if (n < 0 || n == DECOMP_FATALERROR || n > QVCP_MAX_BUF_LEN) {
    // The dictionary no longer matches the peer's, so every later frame of
    // this connection could decode to wrong bytes: the connection is closed
    // (both dictionaries start afresh with the next one).
    BadFrame();
    rx_broken = 1;
    return;
  }
  Deliver(reinterpret_cast<char*>(ptr_alg8_buff_decom), n);
}

void KSocket::TakeReceived() {
  if (rx_desync) {
    len_recved = 0;
    len_to_recv = 0;
    return;
  }
  char* b = reinterpret_cast<char*>(ptr_alg8_buff_recv);
  int pos = 0;  // start of the unconsumed bytes; compacted once at the end
  int have = len_recved;
  for (;;) {
    // Complete frames wait in the buffer while the receive queue is full.
    if (have - pos >= QVCP_HEADER_LEN && RecvQueueFull()) {
      rx_paused = 1;
      break;
    }
    if (len_to_recv == 0) {
      if (have - pos < QVCP_HEADER_LEN) break;
      int kind = marker_kind(b + pos);
      int l = get_le16(b + pos + 4);
      if (kind == 0 || l > QVCP_MAX_BUF_LEN) {
        // Out of step with the peer (a bad marker is also what a wrong length
        // in an earlier header leads to): the frames read with it are lost,
        // so the link closes and the next connection's log request asks for
        // them again.
        Post(TCP_BAD_DATA_RECEIVED);
        len_recved = 0;
        len_to_recv = 0;
        rx_desync = 1;
        DoClose(DO_CLOSE_TCP_REC_ERROR_FOUND);
        return;
      }
      pos += QVCP_HEADER_LEN;
      flag_test = kind;
      if (l == 0) continue;  // keep-alive
      len_to_recv = static_cast<uint16_t>(l);
    }
    if (have - pos < len_to_recv) break;
    char* p = b + pos;
    int l = len_to_recv;
    pos += l;
    len_to_recv = 0;
    switch (flag_test) {
      case PKT_NORMAL:
        Deliver(p, l);
        break;
      case PKT_SINCOMPRIMIDO_BSD:
        Deliver(p, l);
        if (bsd_dbd) bsd_incomp(bsd_dbd, reinterpret_cast<unsigned char*>(p), l);
        break;
      case PKT_COMPRIMIDO_BSD:
        DeliverBsd(p, l);
        break;
      case PKT_COMPRIMIDO_RLE:
        DeliverRle(p, l);
        break;
      default: {  // the four ciphered kinds
        int plain = Decipher(p, l);
        if (plain < 0) {
          BadFrame();
          break;
        }
        if (flag_test == IDEA_DIRECT) {
          Deliver(p, plain);
        } else if (flag_test == PKT_SINCOMYENCRYPT) {
          Deliver(p, plain);
          if (bsd_dbd) bsd_incomp(bsd_dbd, reinterpret_cast<unsigned char*>(p), plain);
        } else if (flag_test == PKT_COMYENCRYPT_BSD) {
          DeliverBsd(p, plain);
        } else {
          DeliverRle(p, plain);
        }
        break;
      }
    }
    if (rx_broken) {
      rx_broken = 0;
      len_recved = 0;
      len_to_recv = 0;
      DoClose(DO_CLOSE_TCP_REC_ERROR_FOUND);
      return;
    }
  }
  if (pos > 0) {
    have -= pos;
    if (have > 0) std::memmove(b, b + pos, static_cast<size_t>(have));
  }
  len_recved = static_cast<uint16_t>(have);
}

void KSocket::CancelExtraTimeSend() {
  if (extra_time_send) {
    extra_time_send = 0;
    Post(TCP_ERROR_OUT_EXTRA_TIME_SEND);
  }
}

void KSocket::CancelExtraTimeRecv() {
  if (extra_time_recv) {
    extra_time_recv = 0;
    Post(TCP_ERROR_OUT_EXTRA_TIME_SEND);
  }
}

void KSocket::UpdateTime() {
  timeout_conn = SetTimeOut(time_chk_connection);
  timeout_rcv = SetTimeOut(time_rcv_connection);
  CancelExtraTimeSend();
  CancelExtraTimeRecv();
}

short KSocket::SetExpireTime(unsigned short e) {
  time_send_expired = e;
  time_send_expired_warning = time_rcv_connection = 3 * e / 5;
  time_chk_connection = e / 4;
  UpdateTime();
  return 0;
}

void KSocket::Control(unsigned int now) {
  DoCheckRcv();
  if (state == CONN_STATE_CLOSING) {
    if (now >= timeout_conn) ForceClose();
    return;
  }
  // The timers belong to an open connection; a closed or idle socket has
  // nothing to keep alive or time out.
  if (state != CONN_STATE_OPENED) return;
  if (info_len == 0) {
    if (now > timeout_conn && IsReadyToSend(0)) AddRecToSend(nullptr, 0);
  } else if (now > timeout_snd) {
    if (extra_time_send) {
      Post(TCP_STATUS_SEND_ERROR);
      DoClose(DO_CLOSE_TCP_STATUS_SEND_ERROR);
      return;
    }
    timeout_snd = now + static_cast<unsigned int>(time_send_expired);
    extra_time_send = 1;
    Post(TCP_ERROR_EXTRA_TIME_SEND);
  }
  // Held back by a full receive queue, the link is not idle: the receive
  // deadline moves on with the clock until reading resumes.
  if (rx_paused) timeout_rcv = now + static_cast<unsigned int>(time_rcv_connection);
  if (now > timeout_rcv) {
    if (!extra_time_recv) {
      extra_time_recv = 1;
      timeout_rcv = now + static_cast<unsigned int>(time_rcv_connection);
      Post(TCP_ERROR_EXTRA_TIME);
    } else {
      Post(TCP_ERROR_NO_RECVED);
      DoClose(DO_CLOSE_TCP_ERROR_NO_RECVED);
    }
  }
}

void KSocket::DoClose(int reason) {
  if (state == CONN_STATE_CLOSING || state == CONN_STATE_DELETING) return;
  ShutDown(1);
  TakeReceived();
  timeout_conn = SetTimeOut(TIME_LINGER_CLOSE);
  state = CONN_STATE_CLOSING;
  if (do_close_last_reason == 0) do_close_last_reason = reason;
}

void KSocket::ForceClose() {
  if (state == CONN_STATE_DELETING) return;
  Close();
  len_recved = 0;
  len_to_recv = 0;
  rx_paused = 0;
  rx_desync = 0;
  mss_pend = 0;
  state = CONN_STATE_DELETING;
  int r = do_close_last_reason;
  if (r < 0 || r > DO_CLOSE_TCP_SELF_CONNECT) r = 0;
  DCON_Put_Message_In_Recv_Array(m_Recv_Mss, TCP_STATUS_CLOSED_CONNECTION, m_id, m_id_len,
                                  KSOCK_Reason[r], nullptr, 0, 0);
  do_close_last_reason = 0;
}

void KSocket::WaitForSend(long seconds, long microseconds) {
  timespec ts;
  ts.tv_sec = seconds;
  ts.tv_nsec = microseconds * 1000;
  int fd = Get_Sockfd();
  if (fd == -1) {
    nanosleep(&ts, nullptr);
    return;
  }
  pollfd p;
  p.fd = fd;
  p.events = POLLOUT;
  p.revents = 0;
  ppoll(&p, 1, &ts, nullptr);
}

namespace {
unsigned int L_compression_test_not_shrunk = 0;
}  // namespace

// Runs one payload through a codec and back and discards the result. The
// work areas and the BSD states are the hook's own, so queued and
// half-received frames stay, and a live link's dictionaries stay in step with
// the peer's.
void KSocket::Compression_Test(char* data, unsigned short len) {
  if (data == nullptr || len == 0 || len > QVCP_MAX_BUF_LEN) return;
  std::vector<unsigned char> out(static_cast<size_t>(len) + TCP_MAX_BUF_LEN);
  std::vector<unsigned char> back(static_cast<size_t>(len) + 8);
  unsigned char* in = reinterpret_cast<unsigned char*>(data);
  if (m_compressed <= 1) {
    if (bsd_test_c == nullptr && bsd_test_d == nullptr) {
      bsd_test_c = bsd_comp_alloc();
      bsd_test_d = bsd_decomp_alloc();
      if (bsd_test_c != nullptr) bsd_comp_init(bsd_test_c, 1, 0, 0);
      if (bsd_test_d != nullptr) bsd_decomp_init(bsd_test_d, 1, 0, 0);
    }
    if (bsd_test_c == nullptr || bsd_test_d == nullptr) return;
    int n = bsd_compress(bsd_test_c, in, out.data(), len, static_cast<int>(out.size()));
    if (n >= len) {
      L_compression_test_not_shrunk++;
      bsd_incomp(bsd_test_d, in, len);
    } else {
      bsd_decompress(bsd_test_d, out.data(), n, back.data(), static_cast<int>(back.size()));
    }
  } else if (m_compressed == 2) {
    unsigned short n = Compression(in, out.data(), len);
    Decompression(out.data(), back.data(), n, static_cast<unsigned short>(back.size() > 65535 ? 65535 : back.size()));
  } else {
    if (len > RLE_MAX_LEN) return;
    alignas(8) unsigned char src[RLE_MAX_LEN];
    alignas(8) unsigned char block[RLE_MAX_BLOCK_LEN];
    alignas(8) unsigned char plain[RLE_MAX_LEN];
    std::memset(src, 0, sizeof src);
    std::memcpy(src, in, len);
    unsigned short n = RLE_Compression(src, block, len);
    if (n != RLE_ERROR_COMPRESS) RLE_Decompression(block, plain, 0, n, sizeof plain);
  }
}
