// Liveness: the keep-alive, the send and receive deadlines with their extra
// time, and the expiry the server gives the link.
#include "common/common.h"
#include "transport/ksock.h"
#include "transport/tcpstatus.h"

unsigned int KSocket::SetTimeOut(int seconds) {
  return COMMON_GetTime() + static_cast<unsigned int>(seconds);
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
