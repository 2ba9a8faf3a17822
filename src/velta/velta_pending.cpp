// Weak placeholders for session-layer entries still being built elsewhere;
// each real definition replaces its placeholder, and this file goes then.
#include "velta/session_pending.h"

#define VELTA_PENDING __attribute__((weak))

VELTA_PENDING uint32_t glb_min_pu_connected_gtable_rec_index = 0;
VELTA_PENDING char Glb_environment[3] = {0};
VELTA_PENDING void ROWMILL_Process_Global_Table_Msg(const char*, int) {}
VELTA_PENDING void ROWMILL_Primary_Tables_Received() {}
VELTA_PENDING void COMMON_Table_Delete(const char*) {}
