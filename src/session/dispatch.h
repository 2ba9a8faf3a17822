// The session protocol's reactions to what the receive queue delivers:
// connection statuses, the login answer, the log phases, the global-table
// records, the end of the level-1 tables and the missing range. What only the
// client API can do (the host's callbacks and tables, the previous-date log)
// it registers at start-up, so the session calls it without depending on it;
// a call not registered does nothing, and a global-table record is then
// applied to the reference tables directly.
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

struct DISPATCH_CALLS {
  // A connection status for the host, with its text.
  void (*status_changed)(int status, const char* text);
  // Every client message, before it is handled.
  void (*data_received)(const char* source, int code);
  // A message of a kind the host's tables keep: 1 when the code is one (the
  // API stored or dropped it), 0 to let the session handle it.
  int (*client_record)(int code, char* extra);
  // A refused login's letter, reported before the connection restarts.
  void (*login_rejected)(int letter);
  // A log began (204).
  void (*log_began)();
  // A global-table record (888 past the range check): the host's tables and
  // the reference tables.
  void (*global_record)(const char* extra, int len);
  // The connection closed or the dispatcher shuts down: the host's tables go.
  void (*clean_tables)();
  void (*disconnected)(int dcon_state, const char* source);
  // After a disconnection: 1 when the session ends there (reported).
  int (*session_lost)();
};

void DISPATCH_Set_Calls(const DISPATCH_CALLS& calls);
// What is registered now (tests wrap it).
DISPATCH_CALLS DISPATCH_Get_Calls();

// A new receive thread: no connection seen yet.
void DISPATCH_Start();
// Withdraws the next packet into the shared receive buffer without waiting.
// Bytes past the packet read as zero, so no view meets the previous packet's
// bytes; a packet longer than the buffer is cut, and reported. False when the
// queue is empty.
bool DISPATCH_Take(DISPATCH_PACKET* p);
// Handles the packet in the buffer; false when the receive thread is to end.
bool DISPATCH_Packet(const DISPATCH_PACKET& p);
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
