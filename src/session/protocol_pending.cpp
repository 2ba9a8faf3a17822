// Temporary: the first part of the session protocol lands from its own
// branch; until it is merged these keep the build linking.
#include <cstring>

#include "common/bytes.h"
#include "common/common.h"
#include "session/session_globals.h"
#include "transport/queues.h"
#include "transport/tcpstatus.h"
#include "session/common_login.h"
#include "session/rowmill.h"

// Indexed by code and holding the kind, while the next array is indexed by kind and holds a flag.
int gbl_code_table_type[MAX_TABLE_CODES] = {0};
int Glb_subscribed_code_table_id[MAX_TABLE_CODES] = {0};
int L_Ref_Table_End_Rec[MAX_CODE_ID] = {0};
// Sum of the counts in L_Ref_Table_End_Rec; the functions below change both together.
int L_Ref_Table_Num = 0;

void COMMON_Global_Codes_Clean() {
  std::memset(gbl_code_table_type, 0, sizeof gbl_code_table_type);
  std::memset(Glb_subscribed_code_table_id, 0, sizeof Glb_subscribed_code_table_id);
}
void COMMON_Global_Codes_Add(int kind, int code) {
  // Both arguments are used directly as indexes, so each must lie below MAX_TABLE_CODES.
  gbl_code_table_type[code] = kind;
  Glb_subscribed_code_table_id[kind] = 1;
}
void ROWMILL_Send_Global_Tables_Subscription(int) {}
void ROWMILL_Process_Hash_Answer(int, CTableBase*, int, int len) {
  // Allows 22 fixed bytes and 12 per entry: a length of 46 holds 2 entries, so a stated count of 3
  // is logged.
  if (get_le16(Glb_cur_msg_buffer + 6) > (len - 22) / 12)
    COMMON_Put_Syslog_Message(1, "Hash answer names more entries than it holds.");
}
void ROWMILL_Register_Ref_Table(int kind) {
  L_Ref_Table_End_Rec[kind]++;
  L_Ref_Table_Num++;
}
void ROWMILL_Check_Referenced_Table(int kind) {
  if (G_table_id_equivalence[kind].level != FIRST_LEVEL_TABLE) return;
  // A kind with nothing outstanding is ignored, so a repeated end cannot lower the total or signal
  // completion twice.
  if (L_Ref_Table_End_Rec[kind] > 0) {
    L_Ref_Table_End_Rec[kind]--;
    L_Ref_Table_Num--;
    if (L_Ref_Table_Num == 0) Glb_Recv_Mss.Collect(PRIMARY_TABLES_RECEIVED, nullptr, 0, nullptr, nullptr);
  }
}
int COMMON_Log_Req(int) { return 0; }
void COMMON_Send_Log_Req() {}
void ROWMILL_Reset_Primary_Tables_Check() {
  std::memset(L_Ref_Table_End_Rec, 0, sizeof L_Ref_Table_End_Rec);
  L_Ref_Table_Num = 0;
}
