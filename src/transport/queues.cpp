#include "transport/queues.h"

// Built in this order by static initialisation; they live for the process.
CMss_Arr& Glb_Send_Mss = *new CMss_Arr(VORN_QUEUE_INITIAL_RECORDS, VORN_ROUTED_PACKET_LEN, CMSS_FIFO);
CMss_Arr& Glb_Recv_Mss = *new CMss_Arr(VORN_QUEUE_INITIAL_RECORDS, VORN_ROUTED_PACKET_LEN, CMSS_FIFO);
CMss_Arr& Glb_Log_Mss = *new CMss_Arr(VORN_QUEUE_INITIAL_RECORDS, VORN_PACKET_LEN, CMSS_FIFO);
