/*
 * Binds the reference tables to their record files, loads them and gives the tables their kinds.
 * The first call of ROWMILL_Load_Persistent_Files binds through ROWMILL_Check_Open; that call and
 * later ones then load the files if the record range has changed. One table of rows drives both
 * steps, in array order for binding and by load_order for loading. The bound flag and the last
 * range are plain globals without a lock here, so calls must not overlap.
 */
#include "session/reffiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/common.h"
#include "replica/table_registry.h"
#include "session/session_tables.h"
#include "stowex/stowex_error.h"

// Must be set before the files are first bound: binding happens once, and a scheme configured
// later would be loaded without having been bound.
char Glb_Esquema_Code[8] = {0};

namespace {

// The tables are built on first use, so the rows read the globals that hold
// them when they are walked.
#define L_T(table) []() -> CRecordTable* { return table; }

}  // namespace

// Binding order; load_order is each file's place in the loading walk, where
// the schemes come last.
const ROWMILL_REF_FILE glb_ref_files[] = {
    {"vorn.branches", 102, 331, "CGTBranches", BRANCHES_CODE_ID, L_T(Glb_Branches_Table), 0},
    {"vorn.instit", 101, 127, "CGTInstit", INSTIT_CODE_ID, L_T(Glb_Instit_Table), 1},
    {"vorn.city", 127, 154, "CGTCity", CITIES_CODE_ID, L_T(Glb_City_Table), 2},
    {"vorn.country", 128, 272, "CGTCountry", COUNTRIES_CODE_ID, L_T(Glb_Country_Table), 3},
    {"vorn.pryuser", 129, 52, "CGTPu", PRIMARY_USERS_CODE_ID, L_T(Glb_Primaryuser_Table), 4},
    {"vorn.money", 130, 165, "CGTMoney", MONEYS_CODE_ID, L_T(Glb_Money_Table), 5},
    {"vorn.insperm", 131, 295, "CGTInsPerm", INSTPERM_CODE_ID, L_T(Glb_InsPerm_Table), 6},
    {"vorn.supergrp", 133, 296, "CGTSuperGroup", SUPERGROUP_CODE_ID, L_T(Glb_IntSuperGroup_Table), 7},
    {"vorn.voicegrp", 134, 322, "CGTVoiceGroup", VOICE_GROUP_CODE_ID, L_T(Glb_IntVoiceGroup_Table), 8},
    {"vorn.emis", 135, 111, "CGTEmisores", EMISORES_CODE_ID, L_T(Glb_Emisores_Table), 9},
    {"vorn.comitent", 136, 182, "CGTComitentes", COMITENTES_CODE_ID, L_T(Glb_Comitentes_Table), 10},
    {"vorn.fiduciar", 137, 106, "CGTFiduciarios", FIDUCIARIOS_CODE_ID, L_T(Glb_Fiduciarios_Table), 11},
    {"vorn.emp", 139, 161, "CGTEmployee", EMPLOYEE_CODE_ID, L_T(Glb_Employee_Table), 12},
    {"vorn.esq", 140, 115, "CGTEsquema", ESQUEMA_CODE_ID, L_T(Glb_Esquema_Table), 14},
    {"vorn.subcomitent", 141, 82, "CGTSubComitente", SUBCOMITENTE_CODE_ID, L_T(Glb_SubComitente_Table), 13},
};
// Also the number of loading places, so the load_order values must stay within 0 to 14 for 15
// rows; a row outside that range would be bound but never loaded.
const int glb_ref_files_count = static_cast<int>(sizeof glb_ref_files / sizeof glb_ref_files[0]);

namespace {

int L_files_bound = 0;
// The range of the last load. Both ends start at 0, so a first call with 0 and 0 binds the files
// but loads nothing.
uint32_t L_min_range = 0;
uint32_t L_max_range = 0;

int L_Scheme_Configured() { return Glb_Esquema_Code[0] != 0; }

// Used by both binding and loading, so that the scheme file is left out of both or of neither.
int L_Takes_Part(const ROWMILL_REF_FILE& f) {
  return f.kind != ESQUEMA_CODE_ID || L_Scheme_Configured();
}

// Table kinds given at every session start, in this order.
struct L_TABLE_KIND {
  // A function, because the global table pointer is set only when the tables are built; a pointer
  // stored here directly could be taken too early.
  CRecordTable* (*table)();
  int kind;
};
// Covers more tables than the files do: orders, users and markets get a kind here but have no
// record file in glb_ref_files.
const L_TABLE_KIND L_table_kinds[] = {
    {L_T(Glb_Order_Table), TABLE_CODE_ID},
    {L_T(Glb_Branches_Table), BRANCHES_CODE_ID},
    {L_T(Glb_User_Table), USER_CODE_ID},
    {L_T(Glb_IntSuperGroup_Table), SUPERGROUP_CODE_ID},
    {L_T(Glb_Primaryuser_Table), PRIMARY_USERS_CODE_ID},
    {L_T(Glb_City_Table), CITIES_CODE_ID},
    {L_T(Glb_Markets_Table), MARKETS_CODE_ID},
    {L_T(Glb_Money_Table), MONEYS_CODE_ID},
    {L_T(Glb_Country_Table), COUNTRIES_CODE_ID},
    {L_T(Glb_InsPerm_Table), INSTPERM_CODE_ID},
    {L_T(Glb_Emisores_Table), EMISORES_CODE_ID},
    {L_T(Glb_Comitentes_Table), COMITENTES_CODE_ID},
    {L_T(Glb_Fiduciarios_Table), FIDUCIARIOS_CODE_ID},
    {L_T(Glb_Instit_Table), INSTIT_CODE_ID},
    {L_T(Glb_IntVoiceGroup_Table), VOICE_GROUP_CODE_ID},
    {L_T(Glb_Employee_Table), EMPLOYEE_CODE_ID},
    {L_T(Glb_Esquema_Table), ESQUEMA_CODE_ID},
    {L_T(Glb_SubComitente_Table), SUBCOMITENTE_CODE_ID},
};

}  // namespace

void ROWMILL_Init_Tables() {
  // Builds the tables first, since the loop calls through their pointers.
  SESSION_Tables_Init();
  for (const L_TABLE_KIND& t : L_table_kinds) t.table()->Set_Table_Type(t.kind);
}

void ROWMILL_Take_error(char* detail, int level) {
  COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Persistent file error level %d, detail: %s", level,
                            detail != nullptr ? detail : "");
}

int ROWMILL_Check_Open() {
  SESSION_Tables_Init();
  // Installed before the first file is bound, so that errors raised while binding already have a
  // route to the syslog.
  STOWEX_SetErrFunction(ROWMILL_Take_error);
  int last = 0;
  for (int i = 0; i < glb_ref_files_count; i++) {
    const ROWMILL_REF_FILE& f = glb_ref_files[i];
    if (!L_Takes_Part(f)) continue;
    CRecordTable* table = f.table();
    // Cleared for each file, so the number logged below is not left over from an earlier one.
    errno = 0;
    // A failure does not stop the loop, and each turn overwrites the result: if vorn.city fails
    // but vorn.subcomitent opens, the answer still reports success and only the syslog shows the
    // failure.
    last = table->Assoc_To_Pers_File(f.file_code, f.name, f.record_length, 0);
    if (!last) {
      unsigned int error = static_cast<unsigned int>(errno);
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, STOWEX_FILE_ERROR, f.name, error);
    }
  }
  return last;
}

int ROWMILL_Load_Persistent_Files(uint32_t lowest, uint32_t highest) {
  int result = 0;
  if (!L_files_bound) {
    result = ROWMILL_Check_Open();
    // Set whatever the result, so a failed binding is not tried again by later calls.
    L_files_bound = 1;
  }
  // The range serves only to detect a change; it is not passed on to the loading.
  if (lowest == L_min_range && highest == L_max_range) return result;
  // Walks the places in order and finds the row for each. The last two rows swap: vorn.subcomitent
  // has place 13 and vorn.esq place 14, though they are bound the other way round.
  for (int place = 0; place < glb_ref_files_count; place++) {
    for (int i = 0; i < glb_ref_files_count; i++) {
      const ROWMILL_REF_FILE& f = glb_ref_files[i];
      if (f.load_order == place && L_Takes_Part(f)) f.table()->Load_Pers_File();
    }
  }
  L_min_range = lowest;
  L_max_range = highest;
  return result;
}

void ROWMILL_Reset_Files_State_For_Test() {
  for (int i = 0; i < glb_ref_files_count; i++) {
    CRecordTable* table = glb_ref_files[i].table();
    // The tables may not have been built yet when a test calls this.
    if (table == nullptr) continue;
    delete table->m_Pers_File;
    // Cleared after the delete, so a second reset does not delete the same object again.
    table->m_Pers_File = nullptr;
  }
  L_files_bound = 0;
  L_min_range = 0;
  L_max_range = 0;
}

void COMMON_Table_Delete(const char* file_name) {
  if (file_name == nullptr) return;
  static const size_t kMaxDir = 10000;
  std::string path(kMaxDir + 1, '\0');
  // If the working directory cannot be read or does not fit the buffer, nothing is removed.
  if (getcwd(&path[0], path.size()) == nullptr) return;
  // Cuts the string at the directory's end; otherwise the name would be appended after the zero
  // padding and the C string would stop at the directory.
  path.resize(std::strlen(path.c_str()));
  path += "//";
  path += file_name;
  std::remove(path.c_str());
}

void ROWMILL_Send_To_Krm_Global_Tables() {}
void ROWMILL_Send_To_KRM_Stowex_Tables() {}
void ROWMILL_Send_To_DS_Stowex_Tables() {}
void ROWMILL_Clean_Tables() {}
