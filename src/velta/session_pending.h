// Session-layer entries the dispatcher calls whose units are still being
// built on their own branch; velta_pending.cpp holds weak placeholders that
// the real definitions replace.
#ifndef VELTA_VELTA_SESSION_PENDING_H
#define VELTA_VELTA_SESSION_PENDING_H

#include <cstdint>

void ROWMILL_Process_Global_Table_Msg(const char* extra, int len);
void ROWMILL_Primary_Tables_Received();
void COMMON_Table_Delete(const char* file_name);
extern uint32_t glb_min_pu_connected_gtable_rec_index;
extern char Glb_environment[3];

#endif
