// Process globals that the client API's unit owns; defined here until that
// unit's global objects exist, so that the clock and the log can run.
#ifndef VELTA_COMMON_GLOBALS_H
#define VELTA_COMMON_GLOBALS_H

#include <cstdint>

#include "transport/slotm.h"

// Local date "YYYYMMDD" on which the daily numbering of outgoing trade
// confirmations last restarted: 8 characters; the ninth byte stays 0.
extern char Glb_last_sent_date[9];
// Daily number of the last outgoing trade confirmation.
extern uint32_t Glb_last_sent_message_num;

// The three packet queues: 6 records of 3300 bytes, growing by doubling.
// Never destroyed: a worker still running at exit, or a report made from
// another global's destructor, finds them whole.
extern CMss_Arr& Glb_Send_Mss;
extern CMss_Arr& Glb_Recv_Mss;
extern CMss_Arr& Glb_Log_Mss;

#define VORN_PACKET_LEN 3300
#define VORN_QUEUE_INITIAL_RECORDS 6

#endif
