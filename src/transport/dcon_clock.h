// The clock-synchronisation exchange ("869") carried inside the transport,
// and the ids of the packets' sources.
#ifndef VELTA_TRANSPORT_DCON_CLOCK_H
#define VELTA_TRANSPORT_DCON_CLOCK_H

#include <atomic>

#include "transport/queues.h"

#define ELAPSED_TIME_TO_CHECK 341
#define TIME_MESSAGE_LEN 207
#define MAX_TIME_MESSAGE_LEN 267
#define OFFSET_POSITION 97
#define TIME_MESSAGE_TYPE 1
#define TIME_MESSAGE_PRIORITY 4
#define TIME_STR_LEN 74
#define TIME_SLOTS 6

// Local machine code, filled from the configuration (4 bytes, unterminated
// when full); the ids of the data-server connection ("D") and of the branch
// ("B"), the sources of the packets they post.
extern char Glb_Local_Machine[4];
extern const char* Glb_DS_Id;
extern const char* Glb_BR_Id;

// Times of the connection loop (seconds of COMMON_GetTime); written by the
// connection thread and by whichever thread's pump completes an exchange.
extern std::atomic<unsigned int> L_next_check_time;
extern std::atomic<unsigned int> L_process_this_time;
extern std::atomic<unsigned int> L_process_last_time;

// The receive entry's turn for a routed message of n bytes whose body starts
// at skip: a time message is stamped in a copy, answered while the exchange
// goes on, and *body points into the copy. 0 when the message is consumed or
// cannot hold its stamps (reported), 1 when it is to be posted.
int DCON_Clock_Received(const char* routed, int n, int skip, const char* source, const char** body);
int DCON_Format_time_message();

#endif
