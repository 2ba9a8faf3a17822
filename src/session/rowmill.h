// Global-table processing, first part: the map from server table codes to
// table kinds, the subscription of one level of tables (an inscription, or a
// hash query for a table reconciled by CRC-32 that already holds records),
// the server's hash answers and the asks and deletes they lead to, and the
// count of level-1 tables whose end is still awaited. Runs on the receive
// dispatcher only.
#ifndef VELTA_SESSION_ROWMILL_H
#define VELTA_SESSION_ROWMILL_H

#include <cstdint>

#include "message/msg_classes.h"
#include "replica/table_registry.h"
#include "table/tablebase.h"

#define MAX_TABLE_CODES 40000

// Identities one ask carries when more follow.
#define ROWMILL_ASK_IDENTITIES 320

// Table kind by server table code (0: not subscribed); 1 at a kind's index
// when some code of that kind is subscribed.
extern int gbl_code_table_type[MAX_TABLE_CODES];
extern int Glb_subscribed_code_table_id[MAX_TABLE_CODES];
// Level-1 ends still awaited, per kind and in all.
extern int L_Ref_Table_End_Rec[MAX_CODE_ID];
extern int L_Ref_Table_Num;
// Where a re-send of logged packets would start (set by the level-1
// completion; read by the re-send routine, which nothing calls).
extern uint32_t Glb_req_message_num;
extern char Glb_req_date[9];

void COMMON_Global_Codes_Clean();
// Refused, with a report, for a kind outside 0-23 or a code outside 1-39999.
void COMMON_Global_Codes_Add(int kind, int code);

void ROWMILL_Send_Global_Tables_Subscription(int level);
// The older subscription of every configured table at once; not called.
void ROWMILL_Send_Global_Tables_Subscription();
// A bare table request (213); not called.
void COMMON_Send_Table_Reqs();

// Applies one hash answer held in the shared receive buffer; len is the
// received message's length. Only the triples lying whole within len are
// read; a rec_num naming more is reported.
void ROWMILL_Process_Hash_Answer(int kind, CTableBase* table, int last, int len);
void ROWMILL_Send_Delete_For_Missing_Call_Back(unsigned int idx);
void ROWMILL_Send_Ask_For_Missing_Call_Back(int last, int count, DLONG* identities);

void ROWMILL_Reset_Primary_Tables_Check();
// Both refuse, with a report, a kind outside 0-23.
void ROWMILL_Register_Ref_Table(int kind);
void ROWMILL_Check_Referenced_Table(int kind);

#endif
