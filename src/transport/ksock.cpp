// The framed socket's life: construction, the report texts, opening (connect,
// listen, accept) and the events the descriptor raises. Sending, receiving,
// timers and closing each have a ksock_*.cpp of their own.
#include "transport/ksock.h"

#include <arpa/inet.h>
#include <errno.h>

#include <cstring>

#include "common/common.h"
#include "transport/bsd.h"
#include "transport/rle.h"
#include "transport/routix.h"
#include "transport/tcpstatus.h"

// Takes a connection from the first connect or accept to its close. Both ways in pass through
// Init_fhost_myip, which turns back a self-connection and prepares the codec, then through Opened,
// which clears the last link's leftovers and lets frames flow. From there the events hand over to
// DoCheckRcv and DoCheckSend, and results leave as packets in m_Recv_Mss. ForceClose indexes this
// table by close reason, so a new reason needs its text at the same index and that method's bound
// raised.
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
  // AdjustCompress tests for a null compressor and frames plain; DeliverBsd tests for a null
  // decompressor and reports a bad frame.
  bsd_dbc = bsd_comp_alloc();
  if (bsd_dbc == nullptr) COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "There was no memory for BSD compression");
  bsd_dbd = bsd_decomp_alloc();
  if (bsd_dbd == nullptr) COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "There was no memory for BSD decompression");
  // The areas are 8-aligned members, so no bytes are lost to alignment and DoCheckRcv can fill
  // QVCP_MAX_BUF_LEN from here.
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

// The payload lies in a work area that later frames overwrite, so the pointer holds good only
// during this call.
void KSocket::Deliver(char* payload, int len) {
  DCON_Put_Message_In_Recv_Array(m_Recv_Mss, TCP_STATUS_PACKET_RECEIVED, payload, len, m_id, nullptr, 0, 0);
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
    // EAGAIN means the connect is still under way: the state stays CONN_STATE_OPENNING until
    // OnConnect is raised with the outcome.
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
  // Unsent frames of the previous link go: they may start mid-frame, and their BSD data belongs to
  // a dictionary that has since been restarted.
  info_len = 0;
  rx_paused = 0;
  rx_desync = 0;
  // A warning the previous connection left is not this one's to end: its
  // first read or write would otherwise post status 31 for nothing.
  extra_time_send = 0;
  extra_time_recv = 0;
  // Set after the resets, because FrameRec accepts records from this moment and other threads read
  // state without the lock.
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

// The object accepts into itself, then takes the same check and Opened as an outgoing connection.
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
  // Retries what an earlier write left; once the buffer empties, mss_pend drops to 0, which ends
  // the send thread's wait.
  DoCheckSend();
}

void KSocket::OnClose(int error) {
  // Set before the read so that a full receive queue no longer holds it back and the peer's last
  // bytes are still delivered.
  state = CONN_STATE_CLOSING;
  DoCheckRcv();
  if (error) Post(TCP_ERROR_NOT_CONNECTION);
  // If DoCheckRcv already forced the close on a read error, the state is CONN_STATE_DELETING and
  // this call returns without a second report.
  ForceClose();
  extra_time_send = 0;
}

int KSocket::Init_fhost_myip() {
  GetPeerName(rem_ip, rem_port);
  GetSockName(this_ip, this_port);
  // TCP can join a socket to itself: connecting to local port 40000 may draw 40000 as the source
  // port too, so both ends match.
  if (rem_port == this_port && (std::strcmp(rem_ip, this_ip) == 0 || std::strcmp(rem_ip, "127.0.0.1") == 0))
    return 0;
  in_addr a;
  fhost = inet_pton(AF_INET, rem_ip, &a) == 1 ? a.s_addr : 0;
  my_ip = inet_pton(AF_INET, this_ip, &a) == 1 ? a.s_addr : 0;
  // Both dictionaries restart with each connection, as BSD data decodes only while the two peers'
  // dictionaries agree.
  bsd_comp_init(bsd_dbc, 1, 0, 0);
  bsd_decomp_init(bsd_dbd, 1, 0, 0);
  // FrameRec tests these two flags, not mode_to_send, so a changed mode counts from the next
  // connection. An unknown mode keeps the flags as they were.
  switch (mode_to_send) {
    case SENDPKTENCRYPT: noencrypt = 0; nocompress = 1; break;
    case SENDPKTNORMAL: noencrypt = 1; nocompress = 1; break;
    case SENDPKTCOMPRESS: noencrypt = 1; nocompress = 0; break;
    case SENDPKTCOMYENCRYPT: noencrypt = 0; nocompress = 0; break;
    default: break;
  }
  return 1;
}
