#include "transport/queues.h"

// Built in this order by static initialisation; they live for the process.
CMss_Arr& Glb_Send_Mss = *new CMss_Arr(VORN_QUEUE_INITIAL_RECORDS, VORN_ROUTED_PACKET_LEN, CMSS_FIFO);
// Its reader, the dispatcher, spins over the gap between packets that come
// often: on a loaded machine a woken thread can wait milliseconds for a core,
// while a spin costs at most VORN_RECV_SPIN_US of CPU per packet.
CMss_Arr& Glb_Recv_Mss = *[] {
  auto* q = new CMss_Arr(VORN_QUEUE_INITIAL_RECORDS, VORN_ROUTED_PACKET_LEN, CMSS_FIFO);
  q->m_spin_us = VORN_RECV_SPIN_US;
  return q;
}();
CMss_Arr& Glb_Log_Mss = *new CMss_Arr(VORN_QUEUE_INITIAL_RECORDS, VORN_PACKET_LEN, CMSS_FIFO);
