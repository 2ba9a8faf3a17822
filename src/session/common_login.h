// Session requests outside the global tables: the login, the message-log
// request and its phases, the end of table requests, the empty log a
// listening data server answers with, and the processed check of a received
// message. All run on the receive dispatcher and send through the common send
// routine.
#ifndef VELTA_SESSION_COMMON_LOGIN_H
#define VELTA_SESSION_COMMON_LOGIN_H

#include "message/message.h"

// Sends the login when slot 0 of the connection holds an address.
void COMMON_Send_Login();
// Sends the message-log request when slot 0 holds an address. The request has
// room for 36 entries (12 data servers in three runs); the entries past the
// 36th are left out and their number reported.
void COMMON_Send_Log_Req();
// Log phase counter: 204 adds 1, 0 sets it to 0, anything else leaves it;
// answers the counter.
int COMMON_Log_Req(int code);
void COMMON_Send_Next_Log_Req();
void COMMON_Send_Final_Log_Request();
// Listening data server: a non-zero flag sends an empty log (204, then 205).
void COMMON_Send_Log_Mss(int flag);
// Non-zero when the message was processed or delivered already (logged).
int COMMON_Is_Processed_Record(CMessage* msg, char* extra);
// Re-sends logged packets from Glb_req_message_num on. Not called. A packet is
// posted only when the loader handed it over whole and its routed header
// agrees with its length.
void COMMON_Send_Pend_Msgs();

#endif
