/*
 * Holds the session's identity and settings as plain process globals, with two setters for the
 * log-request values.
 */
#include "session/session_globals.h"

#include <cstring>

char Glb_User_Code[4] = {0};
char Gbl_Branch_Code[8] = {0};
char Gbl_User_Name[10] = {0};
char Glb_User_Key[16] = {0};
char Glb_Prev_Date_Log_Req[9] = {0};
char Glb_log_last_processed_message = 'L';
char Glb_Branch_4c[4] = {0};
char Glb_PU_Code[4] = {0};
char Glb_Current_DS[4] = {0};

void SESSION_Views_Init() {}

void SESSION_Set_Prev_Date_Log_Req(const char* date) {
  std::memset(Glb_Prev_Date_Log_Req, 0, sizeof Glb_Prev_Date_Log_Req);
  // Copies at most eight characters, so the ninth byte keeps its zero and ends the text.
  if (date != nullptr) std::strncpy(Glb_Prev_Date_Log_Req, date, sizeof Glb_Prev_Date_Log_Req - 1);
}

void SESSION_Set_Log_Last_Processed_Message(char letter) { Glb_log_last_processed_message = letter; }
