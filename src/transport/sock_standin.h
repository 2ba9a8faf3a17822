// Temporary stand-ins for the packet queue, the packet statuses and the
// fractional clock until the foundation lands; removed at that merge.
#ifndef VELTA_TRANSPORT_SOCK_STANDIN_H
#define VELTA_TRANSPORT_SOCK_STANDIN_H

#include <mutex>

// Collect and Withdraw copy this many bytes whenever extra is not null, so the caller's block must
// be at least that long.
#define EXTRA_MESSAGE_DATA 20

// These values equal those in tcpstatus.h, which lets one unit include both headers; change them
// together.
#define TCP_NO_ERROR 0
#define TCP_ERROR_CANT_CONNECT 7
#define TCP_ERROR_NOT_CONNECTION 8
#define TCP_ERROR_NO_READY_FOR_SEND 9
#define TCP_ERROR_CANT_CONECT_SAME 12
#define TCP_ERROR_NO_RECVED 14
#define TCP_ERROR_EXTRA_TIME 17
#define TCP_ERROR_RECEIVE 19
#define TCP_STATUS_CLOSED_CONNECTION 20
#define TCP_STATUS_OPEN_CONNECTION 21
#define TCP_STATUS_PACKET_RECEIVED 22
#define TCP_STATUS_SEND_ERROR 23
#define TCP_SHUTTING_DOWN 27
#define TCP_ERROR_EXTRA_TIME_SEND 30
#define TCP_ERROR_OUT_EXTRA_TIME_SEND 31
#define TCP_BAD_DATA_RECEIVED 5000

class CMss_Arr {
 public:
  CMss_Arr(int initial, int rec_len, int type);
  ~CMss_Arr();
  void Collect(int status, const char* data, int len, const char* source, const char* extra);
  int Withdraw(char* buffer, int* len, const char** source, char* extra);
  int Is_Any_Pkt();
  void Initialize();

 private:
  struct Rec {
    int status;
    int len;
    // Only the pointer is kept, unlike the data, so the string must outlive the record.
    const char* source;
    char extra[EXTRA_MESSAGE_DATA];
    char* buf;
  };
  std::mutex m_;
  Rec* recs_;
  // Equal head_ and tail_ mean empty; both wrap at cap_ and change only under m_ once the queue is
  // built.
  int cap_, head_, tail_, rec_len_;
};

extern CMss_Arr Glb_Send_Mss;
extern CMss_Arr Glb_Recv_Mss;

#endif
