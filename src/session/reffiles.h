// The record files of the reference tables: their names, file codes and
// record lengths, their binding to the tables (once per process), their
// loading when the server first gives the record range, the record-file
// layer's error route, and the table kinds given at every session start.
#ifndef VELTA_SESSION_REFFILES_H
#define VELTA_SESSION_REFFILES_H

#include <cstdint>

#include "replica/rectable.h"

// Scheme code of the configuration (esquema_code), unterminated when it fills
// its width; the scheme file is bound only when it is not empty.
extern char Glb_Esquema_Code[8];

struct ROWMILL_REF_FILE {
  const char* name;
  unsigned int file_code;
  unsigned int record_length;  // the record class's length after the code
  const char* record_class;
  int kind;
  CRecordTable* (*table)();
  int load_order;              // position in the loading walk
};
extern const ROWMILL_REF_FILE glb_ref_files[];
extern const int glb_ref_files_count;  // 15, in binding order

// Gives each table its kind (table number from the registry's code, table
// flags from its publish flag).
void ROWMILL_Init_Tables();
// Binds the files on the first call; loads them when the range differs from
// the last loaded one. The first call answers the binding's result (that of
// the last file), later calls 0.
int ROWMILL_Load_Persistent_Files(uint32_t lowest, uint32_t highest);
// Binds every file, reporting each that does not open; answers whether the
// last one ("vorn.subcomitent") opened.
int ROWMILL_Check_Open();
// The record-file layer's error function.
void ROWMILL_Take_error(char* detail, int level);
// Removes a file of the working directory; silent when it is not there.
void COMMON_Table_Delete(const char* file_name);
// Exported and doing nothing.
void ROWMILL_Send_To_Krm_Global_Tables();
void ROWMILL_Send_To_KRM_Stowex_Tables();
void ROWMILL_Send_To_DS_Stowex_Tables();
void ROWMILL_Clean_Tables();

// For tests of a fresh process: forgets the binding and the loaded range
// (the tables keep their file objects).
void ROWMILL_Reset_Files_State_For_Test();

#endif
