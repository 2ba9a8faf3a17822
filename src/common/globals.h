// The daily numbering of outgoing trade confirmations. Defined here because
// the clock restarts it when the local date changes; the layers that send
// and log messages read and advance it.
#ifndef VELTA_COMMON_GLOBALS_H
#define VELTA_COMMON_GLOBALS_H

#include <cstdint>

// Local date "YYYYMMDD" on which the numbering last restarted: 8 characters;
// the ninth byte stays 0.
extern char Glb_last_sent_date[9];
// Number of the last outgoing trade confirmation of that date.
extern uint32_t Glb_last_sent_message_num;

// The two values above are written by the clock adjustment, the processed-
// message index and the send routine on different threads: every access goes
// through these calls, which take one small lock of their own. It is taken
// last: no other lock is taken while it is held, and nothing is reported.
void COMMON_Get_Last_Sent_Date(char* date8);
void COMMON_Set_Last_Sent_Date(const char* date8);
// Remembers the date and restarts the numbering when it differs from the one
// remembered.
void COMMON_Restart_Sent_Numbering_On_New_Date(const char* date8);
// Advances the number and answers the new value.
uint32_t COMMON_Next_Sent_Message_Num();
void COMMON_Reset_Sent_Message_Num();
uint32_t COMMON_Get_Sent_Message_Num();

#endif
