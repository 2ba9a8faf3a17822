// The send thread: frames the send queue's records onto the link in batches.
#include "transport/dcon.h"

#include <vector>

#include "transport/dcon_lock.h"
#include "transport/thrct.h"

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
