// The session protocol's reactions to what the receive queue delivers:
// connection statuses, the login answer, the log phases, the global-table
// records, the end of the level-1 tables and the missing range. The API's
// dispatcher drives each packet: it calls these for the session's part and
// does the rest (the host's callbacks and tables, the previous-date log) from
// what they answer; nothing here calls up.
#ifndef VELTA_SESSION_DISPATCH_H
#define VELTA_SESSION_DISPATCH_H

#include "transport/queues.h"

// The packet being handled: its queue status, length, source text and extra
// data; its bytes are in the shared receive buffer.
struct DISPATCH_PACKET {
  int status = -1;
  int len = 0;
  char source[32] = {0};
  char extra[EXTRA_MESSAGE_DATA] = {0};
};

// What a session message (login answer, log phase, global-table record)
// leaves to the API once the session has done its part.
enum DISPATCH_ASK {
  DISPATCH_ASK_NOTHING = 0,
  // A refused login (letter): the API tells the host, then restarts the
  // connection (DISPATCH_Restart).
  DISPATCH_ASK_LOGIN_REJECTED,
  // A log began (204).
  DISPATCH_ASK_LOG_BEGAN,
  // A global-table record past the range check: the API routes it
  // (ROWMILL_Global_Route) and applies it (ROWMILL_Process_Global_Table_Msg).
  DISPATCH_ASK_GLOBAL_RECORD,
};
struct DISPATCH_VERDICT {
  DISPATCH_ASK ask = DISPATCH_ASK_NOTHING;
  int letter = 0;
};

// A new receive thread: no connection seen yet.
void DISPATCH_Start();
// Withdraws the next packet into the shared receive buffer without waiting.
// Bytes past the packet read as zero, so no view meets the previous packet's
// bytes; a packet longer than the buffer is cut, and reported. False when the
// queue is empty.
bool DISPATCH_Take(DISPATCH_PACKET* p);
// The session's part of each packet status; the API's dispatcher calls them
// in turn with its own part between.
// An opened connection: the data server it reached becomes the current one.
void DISPATCH_Opened();
// After the host heard of the opened connection: the login request.
void DISPATCH_Send_Login();
// A closed connection: the range is no longer awaited.
void DISPATCH_Closed();
// A session message (the API keeps the kinds of its tables): what the API
// does after the session's part.
DISPATCH_VERDICT DISPATCH_Message(int code);
// Packet status 140: the level-1 tables ended; sends the message-log request.
// The API then announces the session and tells the host.
void DISPATCH_Level_One_Ended();
// A restart of the connection: it closes and opens again.
void DISPATCH_Restart();
// The range message did not come in time: the connection restarts, unless
// the packet has gone stale.
void DISPATCH_Range_Missing();
// True from an accepted login until its range message (or the connection's end).
bool DISPATCH_Range_Awaited();

// Pieces the data-server dispatcher shares.
// The 3-digit code of the packet in the buffer (0 when it holds no digits).
int DISPATCH_Code();
// Writes the packet to the activity log; a login's password never reaches it.
void DISPATCH_Log_Received(const DISPATCH_PACKET& p, int code);
// Empties the send queue of its messages and reports how many were dropped;
// other records (a terminate request for the send thread) are kept, in order.
void DISPATCH_Drop_Send_Queue();
void DISPATCH_Report_Status(const DISPATCH_PACKET& p);

#endif
