// The receive side of the connection, as the socket uses it: the single
// entry that posts into the receive queue, the skipping of routed headers on
// receipt and the clock-synchronisation exchange ("869") carried inside the
// transport.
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
extern std::atomic<int> L_do_not_receive_messages;

void DCON_Put_Message_In_Recv_Array(CMss_Arr* queue, int status, const char* data, int len,
                                    const char* source, char* unused_text, int unused_len,
                                    int raw);
// Advances data past the routed header (16 + D bytes) and lowers len to match.
// Answers 0 when the message is not to be posted: a consumed time message, or
// one too short for its header or its stamps (reported).
int DCON_Skip_Header(const char** data, int* len, const char* source);
void DCON_Do_Not_Receive_Msgs();
int DCON_Format_time_message();

#endif
