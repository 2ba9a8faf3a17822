// Process globals of the client API that the session protocol reads: the
// identity and settings from the configuration and Login (defined by the
// API's configuration unit), the shared receive buffer and its views.
#ifndef VELTA_SESSION_SESSION_GLOBALS_H
#define VELTA_SESSION_SESSION_GLOBALS_H

#include "message/message.h"
#include "message/msg_session.h"
// The shared receive buffer and its views: the process-wide objects.
#include "session/objects.h"
#include "transport/queues.h"

// Identity, unterminated when it fills its width.
extern char Glb_User_Code[4];
extern char Gbl_Branch_Code[8];
extern char Gbl_User_Name[10];
extern char Glb_User_Key[16];
// Previous-date log request: eight digits, or empty (first byte 0).
extern char Glb_Prev_Date_Log_Req[10];
// First letter of the configuration's log_last_processed_message ("L").
extern char Glb_log_last_processed_message;

// Kept for callers from before the views were static objects; does nothing.
void SESSION_Views_Init();

#endif
