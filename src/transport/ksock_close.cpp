// Closing: the orderly close that lingers for the peer's last bytes, and the
// forced close that reports the reason.
#include "transport/ksock.h"
#include "transport/routix.h"
#include "transport/tcpstatus.h"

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
