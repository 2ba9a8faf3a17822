// Process globals the session protocol reads and the client API fills: the
// identity and settings read from the configuration and Login (defined here,
// the lowest layer that uses them), the shared receive buffer and the message
// views over it (built with the other process-wide objects, objects.cpp).
#ifndef VELTA_SESSION_SESSION_GLOBALS_H
#define VELTA_SESSION_SESSION_GLOBALS_H

#include "message/message.h"
#include "message/msg_session.h"
#include "transport/queues.h"

// Identity, unterminated when it fills its width.
extern char Glb_User_Code[4];
extern char Gbl_Branch_Code[8];
extern char Gbl_User_Name[10];
extern char Glb_User_Key[16];
// Previous-date log request: eight digits, or empty (first byte 0).
extern char Glb_Prev_Date_Log_Req[9];
// First letter of the configuration's log_last_processed_message ("L").
extern char Glb_log_last_processed_message;
// The API fills these two through the calls: the request's first eight
// characters, the rest zero (null or "" leaves it empty); the letter.
void SESSION_Set_Prev_Date_Log_Req(const char* date);
void SESSION_Set_Log_Last_Processed_Message(char letter);
// Taken from the login answer and the connection (read by the announcements).
extern char Glb_Branch_4c[4];
extern char Glb_PU_Code[4];
extern char Glb_Current_DS[4];

// The one shared receive buffer: as large as the own buffer of the largest
// view laid over it (the chat message, 3823 bytes and the 100 spare bytes an
// own buffer gets), and as the largest queue record with those spare bytes.
#define VORN_CHAT_VIEW_ROOM 3923
#define VORN_RECV_BUFFER_LEN                                                              \
  (VORN_ROUTED_PACKET_LEN + MESSAGE_EXTRA_ALLOCATED_SIZE > VORN_CHAT_VIEW_ROOM            \
       ? VORN_ROUTED_PACKET_LEN + MESSAGE_EXTRA_ALLOCATED_SIZE                            \
       : VORN_CHAT_VIEW_ROOM)
extern char Glb_cur_msg_buffer[VORN_RECV_BUFFER_LEN];

// Views over the shared receive buffer, built before main. The dispatcher composes a request in them only
// after it has finished with the packet the buffer holds.
extern CMsgLogin* Glb_cur_login_msg;
extern CMsgLogReq* Glb_cur_log_req_msg;
extern CMsgNextLogReq* Glb_cur_next_log_req;
extern CMsgTablesReq* Glb_cur_tablesreq_msg;
extern CMsgLogBegin* Glb_cur_log_begin;
extern CMsgLogEnd* Glb_cur_log_end;
extern CGTHeader* Glb_cur_gt_header;
// Kept for its callers: the views exist from static initialisation on.
void SESSION_Views_Init();

#endif
