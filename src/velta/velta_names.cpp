// The two lookups over the message-name tables.
#include <strings.h>

#include <cstdio>

#include "message/classid.h"
#include "session/objects.h"
#include "velta/velta_lib.h"

char* COMMON_Get_Message_Name(int code) {
  const int column = (Glb_Language >= 0 && Glb_Language < VORN_NAME_COLUMNS) ? Glb_Language : 0;
  for (int r = 0; r < VORN_MESSAGES_SIZE; r++)
    if (VORN_Messages_Codes[r] == code) return const_cast<char*>(VORN_Messages_Names[r][column]);
  // One per thread: the dispatcher names codes while the host does.
  thread_local char undefined[19];
  std::snprintf(undefined, sizeof undefined, "Undefined <%d>", code);
  return undefined;
}

int COMMON_Take_Message_Kind(char* name, int* global_table_type) {
  if (name == nullptr) return 0;
  for (int r = 0; r < VORN_MESSAGES_SIZE; r++)
    for (int c = 0; c < VORN_NAME_COLUMNS; c++)
      if (strcasecmp(name, VORN_Messages_Names[r][c]) == 0) {
        if (global_table_type != nullptr) *global_table_type = -1;
        return VORN_Messages_Codes[r];
      }
  for (int r = 0; r < VORN_GLOBAL_TABLE_SIZE; r++)
    for (int c = 0; c < VORN_NAME_COLUMNS; c++)
      if (strcasecmp(name, VORN_Global_Table_Names[r][c]) == 0) {
        if (global_table_type != nullptr) *global_table_type = VORN_Global_Table_Types[r];
        return MSS_TABLA_GLOBAL;
      }
  return 0;
}
