// Framed stream socket: every message travels as {4-character marker, u16
// length, payload}; by send mode the payload is plain, RLE or BSD-compressed,
// IDEA-ciphered, or compressed then ciphered, and the marker says what to
// undo. An empty frame is the keep-alive. Connection events, time-outs and
// received messages are posted as packets into the receive queue.
#ifndef VELTA_TRANSPORT_KSOCK_H
#define VELTA_TRANSPORT_KSOCK_H

#include <atomic>
#include <cstdint>

#include "transport/crypt/crypt.h"
#include "transport/psock.h"

class CMss_Arr;

#define TCP_MAX_BUF_LEN 60096
#define QVCP_MAX_BUF_LEN 60000
#define TCP_MAX_BUF_CMP 5000
#define QVCP_HEADER_LEN 6
#define LOW_LIMIT_SIZE_USE_COMPRESS 1024
#define HIGH_LIMIT_SIZE_USE_COMPRESS 2048
#define CIPHER_MAX_PLAIN_LEN MAX_BUFF_LEN

#define MARCA_QVCP "QVCP"
#define MARCA_QVBC "QVBC"
#define MARCA_QVCE "QVCE"
#define MARCA_QVRC "QVRC"
#define MARCA_QVNE "QVNE"
#define MARCA_QVBE "QVBE"
#define MARCA_QVRE "QVRE"
#define MARCA_QVNC "QVNC"


#define SENDPKTENCRYPT 0
#define SENDPKTNORMAL 1
#define SENDPKTCOMPRESS 2
#define SENDPKTCOMYENCRYPT 3
#define DEFAULT_MODE_SEND SENDPKTCOMPRESS

#define CONN_NO_STATE 0
#define CONN_STATE_LISTENNING 1
#define CONN_STATE_OPENNING 2
#define CONN_STATE_OPENED 3
#define CONN_STATE_LISTENED 4
#define CONN_STATE_CLOSING 5
#define CONN_STATE_DELETING 6

#define TIME_CHK_CONNECTION 20
#define TIME_RCV_CONNECTION 60
#define TIME_SEND_EXPIRED_WARNING 40
#define TIME_SEND_EXPIRED 100
#define TIME_LINGER_CLOSE 8

#define DO_CLOSE_0 0
#define DO_CLOSE_1 1
#define DO_CLOSE_2 2
#define DO_CLOSE_3 3
#define DO_CLOSE_TCP_STATUS_SEND_ERROR 4
#define DO_CLOSE_TCP_ERROR_NO_RECVED 5
#define DO_CLOSE_TCP_REM_CLOSED 6
#define DO_CLOSE_TCP_REC_ERROR_FOUND 7
#define DO_CLOSE_TCP_SEND_ERROR_FOUND 8
#define DO_CLOSE_TCP_SELF_CONNECT 9

// Close-report texts by reason, 0 to 9.
extern const char* const KSOCK_Reason[10];

class KSocket : public DAsyncSocket {
 public:
  KSocket();
  ~KSocket() override;

  void OnAccept(int error) override;
  void OnSend(int error) override;
  void OnConnect(int error) override;
  void OnClose(int error) override;
  void OnReceive(int error) override;
  virtual int Connect(unsigned int address, unsigned short port);

  int Listen();
  int GetState() const { return state; }
  bool am_i(unsigned int address) const { return address == fhost; }

  int AddRecToSend(char* payload, unsigned short len);
  // AddRecToSend without the write: the caller frames a batch, then writes it
  // whole with DoCheckSend (unless a write is pending, which the pump ends).
  int FrameRec(char* payload, unsigned short len);
  bool IsReadyToSend(unsigned short len) const;
  void WaitForSend(long seconds, long microseconds);
  void Control(unsigned int now);
  void DoClose(int reason);
  void ForceClose();
  short SetExpireTime(unsigned short e);
  void UpdateTime();
  void CancelExtraTimeSend();
  void CancelExtraTimeRecv();
  int Init_fhost_myip();
  void DoCheckRcv();
  void TakeReceived();
  void DoCheckSend();
  int AdjustCompress(char* frame, char* payload, unsigned short len);
  void Compression_Test(char* data, unsigned short len);

  static unsigned int SetTimeOut(int seconds);

  // Set by the owner before the first connection.
  const char* m_id;
  int m_id_len;
  CMss_Arr* m_Recv_Mss;
  CMss_Arr* m_Send_Mss;
  CMss_Arr* m_Log_Mss;
  uint16_t mode_to_send;
  int m_compressed;

  // Read by other threads without the connection lock (the send thread's
  // pending-data test, the open test of the send routine).
  std::atomic<int> state;
  std::atomic<int> mss_pend;
  int do_close_last_reason;
  int m_last_error;
  int rec_counter;
  // 1 while reading is held back because the receive queue is at its high
  // water mark (CMSS_HIGH_WATER_RECORDS); the owner then leaves the socket
  // out of its read set and the receive time-out does not run.
  int rx_paused;
  uint32_t fhost;
  char rem_ip[20];
  char this_ip[20];
  uint16_t rem_port;
  uint16_t this_port;
  uint32_t my_ip;
  sockaddr_in m_saddr;
  uint16_t noencrypt;
  uint16_t nocompress;
  void* bsd_dbc;
  void* bsd_dbd;
  // The compression test's own BSD states, made by its first call: the
  // link's dictionaries are never touched by it.
  void* bsd_test_c;
  void* bsd_test_d;

  int time_chk_connection;
  int time_rcv_connection;
  int time_send_expired_warning;
  int time_send_expired;
  unsigned int timeout_conn;
  unsigned int timeout_rcv;
  unsigned int timeout_snd;
  int extra_time_send;
  int extra_time_recv;

  int info_len;
  uint16_t len_recved;
  uint16_t len_to_recv;
  int flag_test;

 private:
  void Post(int status);
  void Deliver(char* payload, int len);
  void BadFrame();
  int Decipher(char* payload, int len);
  void DeliverRle(char* block, int len);
  void DeliverBsd(char* data, int len);
  void Opened();
  bool RecvQueueFull();

  int rx_broken;  // a BSD frame failed to decode: close after this frame
  // A frame header was wrong: where the next frame starts is unknown, so
  // nothing more of this connection is read as frames.
  int rx_desync;

  alignas(8) char info_to_send[TCP_MAX_BUF_LEN];
  alignas(8) char buff_recv[TCP_MAX_BUF_LEN];
  alignas(8) char buff_comp[TCP_MAX_BUF_CMP];
  alignas(8) char buff_dec[TCP_MAX_BUF_LEN];

 public:
  unsigned char* ptr_alg8_buff_recv;
  unsigned char* ptr_alg8_buff_com;
  unsigned char* ptr_alg8_buff_decom;

  // The queued frames, for the owner's diagnostics and the tests.
  const char* Send_Buffer() const { return info_to_send; }
};

// Checks an RLE block against the bytes that carry it: a length of 1 to 2048,
// no word bit past that length, and exactly 40 + 8 bytes per present word.
bool KSOCK_Rle_Block_Ok(const unsigned char* block, int len);

#endif
