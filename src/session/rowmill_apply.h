// Global-table processing, second half: what each received global-table
// message does to the local reference tables (range, record changes, hash
// answers, table ends, data managers), how the session goes on once the last
// level-1 table is complete, and the list of known data servers. Only the
// receive dispatcher calls in, holding the lock that keeps reference-path
// readers away from table writes.
#ifndef VELTA_SESSION_ROWMILL_APPLY_H
#define VELTA_SESSION_ROWMILL_APPLY_H

#include <cstdint>

// Set by the range message: the first record index the server gave this
// client, and the environment code as a text of two characters.
extern uint32_t glb_min_pu_connected_gtable_rec_index;
extern char Glb_environment[3];
// Global-table messages counted as not applied (unconfigured or unknown
// codes, short messages), for the process.
extern uint32_t Glb_Not_Applied_Mss;

#define ROWMILL_MAX_DM_CODES 15
#define ROWMILL_DATA_SERVERS_LIMIT_TEXT "Error: The limit of Data Servers has been exceeded"

// What an applied global-table message asks of the API (bits).
// A range was taken: the API adds its own primary tables, then the level-1
// subscription goes out (ROWMILL_Send_Global_Tables_Subscription).
#define ROWMILL_EVENT_RANGE 1
// A user record (in Glb_cur_user): the markets it grants.
#define ROWMILL_EVENT_USER_RECORD 2

// Applies the global-table message that the shared receive buffer holds; len
// is the received length (the buffer past it reads as zero bytes). Nothing is
// read past len. extra (the packet's extra data) is not used. Answers the
// ROWMILL_EVENT_ bits of what the API does next.
int ROWMILL_Process_Global_Table_Msg(const char* extra, int len);

// Where a global-table record of a host-readable table type goes.
enum ROWMILL_ROUTE {
  // The reference tables only.
  ROWMILL_ROUTE_REFERENCE = 0,
  // The host's table only: the reference tables do not keep the type.
  ROWMILL_ROUTE_HOST,
  // A copy for the host, then the reference tables.
  ROWMILL_ROUTE_HOST_AND_REFERENCE,
};
ROWMILL_ROUTE ROWMILL_Global_Route(int type);
// The older form, exported and not called: on "g" takes the range from the
// data's first two words and loads the record files (no environment, no
// subscription); no hash answers, no ends but the data-manager list's, which
// sends the message-log request itself; no market check of user records.
void COMMON_Process_Global_Table_Msg(int len);
// On packet status 140: the log request; the previous-date request is
// consumed. The API then announces the session and calls the host's
// connection callback with 0.
void ROWMILL_Primary_Tables_Received();
// Keeps what an accepted login answer says the server last received from
// this client (date of 8 characters, number); the level-1 completion hands
// them to the re-send routine (Glb_req_date, Glb_req_message_num).
void ROWMILL_Keep_Login_Answer(const char* date, uint32_t number);
// Appends count codes of 4 characters each, laid end to end in codes, to the
// known data servers; a code already known is skipped, and any beyond the
// 36th is refused with a line on standard output.
void COMMON_Set_Code_Data_Servers_List(int count, const char* codes);

#endif
