// The three packet queues of the process. They belong to the transport, the
// lowest layer that reads or writes them; the log and the layers above use
// them from here.
#ifndef VELTA_TRANSPORT_QUEUES_H
#define VELTA_TRANSPORT_QUEUES_H

#include "transport/slotm.h"

#include "transport/routix.h"

// Records of the log queue.
#define VORN_PACKET_LEN 3300
// Records of the send and receive queues: the largest routed message the
// staging area builds, so that the longest message that may be sent (a chat
// of 3823 bytes) goes out and comes back whole.
#define VORN_ROUTED_PACKET_LEN ((int)sizeof(MON_MESS_DESTR))
#define VORN_QUEUE_INITIAL_RECORDS 6
// How long the receive queue's reader looks for a packet before it sleeps
// (microseconds of the real clock): twice the gap of 10,000 packets/s.
#define VORN_RECV_SPIN_US 200

// Each starts with 6 records and doubles when full. Never
// destroyed: a worker still running at exit, or a report made from another
// global's destructor, finds them whole.
extern CMss_Arr& Glb_Send_Mss;  // routed messages for the send thread
extern CMss_Arr& Glb_Recv_Mss;  // received messages and connection events
extern CMss_Arr& Glb_Log_Mss;   // records for the log thread

#endif
