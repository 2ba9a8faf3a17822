// Record tables: every in-memory collection of records (received messages,
// host-visible global tables, the reference tables reconciled with the server
// and kept in record files).
//
// CRecordTable holds everything that does not depend on the record class:
// table number and flags, the slot lists, the record file, the missing lists
// of a reconciliation, and the code of every operation (insert, update,
// delete, eviction, write-through, checksum, reconciliation, file loading).
// It reaches the pool and the index of its table through the small set of
// hooks below, which the template CTable (ctable.h) implements over its
// CVectorAt<REC> and its index; so the 37 record types share one copy of the
// logic.
//
// Invariants kept here:
// - every record in a key map also has a record-index entry (a record that
//   loses its index during a reconciliation is deleted or renumbered there);
// - a pool slot handed out by Search_Next_Free_Pos starts unchecked, so it
//   never inherits a reconciliation mark of the slot's previous record.
//
// No lock is taken: callers serialise every call on a table (and all identity
// lookups, which share Glb_CEnvCrc32Key).
#ifndef VELTA_REPLICA_RECTABLE_H
#define VELTA_REPLICA_RECTABLE_H

#include <cstdint>
#include <vector>

#include "message/message.h"
#include "stowex/persfile.h"
#include "table/mapkey.h"
#include "table/tablebase.h"
#include "table/tablelist.h"

// ---- table flags ----------------------------------------------------------------
#define TABLE_NOT_PUBLISHED 1
#define TABLE_PUBLISHED_TO_DS 4
#define TABLE_PUBLISHED_TO_DS_AND_FROM_DS 5
#define TABLE_USE_OWN_UNIQUE_IDX 8
#define TABLE_NO_LOG_ERRORS_INSERTION_MODIFICATION 16

// ---- write-through arguments -------------------------------------------------------
// The save argument: TABLE_ACTION_NO_SAVE keeps the record file untouched;
// any other value writes through.
#define TABLE_ACTION_SAVE 0
#define TABLE_ACTION_NO_SAVE 1
#define IS_DS_CORRECTION 0
#define IS_LOCAL_ACTION 1
// The restricted-action argument the local operations pass.
#define TABLE_RESTR_ACTION_LOCAL 8
#define TABLE_RESTR_ACTION_NONE 1

// Last operation noted by the write-through.
#define TABLE_LAST_OP_INSERT 1
#define TABLE_LAST_OP_DELETE 2
#define TABLE_LAST_OP_UPDATE 3

// Identities handed to the ask callback per call.
#define MAX_CRC32_NODES 320
// Content buffer of a load from a record file.
#define TABLE_LOAD_BUFFER_SIZE 3300

typedef std::vector<DLONG> Env_Crc32_List;
typedef std::vector<uint32_t> Idx_List;

// Table numbers: the first table constructed takes 1001.
extern int Glb_table_counter;
// The unique number of the last record inserted into a table without a
// record file; shared by all tables, never reset.
extern uint32_t Glb_Unic_Number;

class CRecordTable : public CTableBase {
 public:
  CRecordTable(int max_records);
  ~CRecordTable() override;
  CRecordTable(const CRecordTable&) = delete;
  CRecordTable& operator=(const CRecordTable&) = delete;

  // ---- number, flags, type ----
  void Set_Table_Num(int table_num);
  int Set_Table_Type(int table_type_id);
  int Set_Table_Flag(int table_flag);
  int Used_Num_Records() override { return Pool_Used(); }
  int Do_We_Maintain_It() override { return m_table_flag & TABLE_PUBLISHED_TO_DS; }

  // ---- lookups shared by all types ----
  int Search_Next_Free_Pos();
  CMessage* Get_Record_By_Env_Crc32(DLONG env_crc32) override;

  // ---- local operations (the template passes its REC as CMessage) ----
  void Delete_All_Records();
  void Check_Record_Actions(int record_pos, CTableList* list_table, const char* table_action,
                            int restr_action_required, int is_local_action, int save);

  // ---- checksum and reconciliation ----
  uint32_t Get_Crc32() override;
  void Initialize_Missing_Crc32s() override;
  void Set_Idx_For_Record_With_Env_Crc32(const IDX_ENV_CRC32_PAIR* pair, DLONG env_crc32,
                                         uint32_t idx) override;
  void Check_Crc32_Updating(void (*delete_cb)(unsigned int),
                            void (*ask_cb)(int, int, DLONG*)) override;
  void Finalize_Crc32_Updating() override;

  // ---- record file ----
  int Assoc_To_Pers_File(unsigned int file_code, const char* file_name, unsigned int rec_size,
                         int keep_last_write_date);
  void Enable_Pers_File_Last_Write_Date(int enable);
  void Load_Pers_File();

  int m_table_num;
  int m_table_flag;
  Env_Crc32_List* m_missing_Env_Crc32_List;
  Idx_List* m_missing_Idx_List;
  CVector<CTableList> m_tlists;
  CTableList* m_tn_list;
  CPersFile* m_Pers_File;
  char* m_Pers_File_last_write_date;
  int m_last_operation;
  // 1 from the opening of a reconciliation to its check step.
  int m_crc32_reconciling = 0;

 protected:
  CMessage* Insert_Core(CMessage* record_to_insert, CTableList* list_table);
  CMessage* Update_Core(CMessage* record_to_update);
  CMessage* Delete_Local_Core(CMessage* record_to_delete);
  CTableList* Delete_Record_Core(CMessage* record_to_delete);
  void Check_Delete_Existing_Core(CMessage* record_to_check, int check_idx, int is_local_action);
  // Frees what the table owns besides its pool and index, in the order of
  // destruction: missing lists, record file, table-number list.
  void Release_Owned();

  // ---- pool hooks ----
  virtual CMessage* Slot(int slot) = 0;
  virtual int Pool_Is_Used(int slot) = 0;
  virtual int Pool_Use_One() = 0;
  virtual void Pool_Release(int slot) = 0;
  virtual int Pool_Slots() = 0;
  virtual int Pool_Used() = 0;
  virtual void Assign(CMessage* to, CMessage* from) = 0;

  // ---- index hooks (records are the table's REC) ----
  virtual int Ix_Num_Keys() = 0;
  virtual void Ix_Initialize() = 0;
  virtual void Ix_Idx_Initialize() = 0;
  virtual const Map_Idx_Table& Ix_Idx_Map() = 0;
  virtual int Ix_Search_By_Idx(uint32_t idx) = 0;
  virtual int Ix_Search_Idx_Record(CMessage* rec) = 0;
  virtual int Ix_Search_Key(CMessage* rec, int key_n) = 0;
  virtual int Ix_Search_Key_Object(void* key, int key_n) = 0;
  virtual void Ix_Add_Local(int slot, CMessage* rec) = 0;
  virtual void Ix_Add_Record(int slot, CMessage* rec, int put_environment) = 0;
  virtual void Ix_Add_Idx(int slot, uint32_t idx, CMessage* rec) = 0;
  virtual int Ix_Delete_By_Idx(CMessage* rec) = 0;
  virtual void Ix_Delete_But_Not_Idx(CMessage* rec) = 0;
  virtual void Ix_Begin_Update(CMessage* rec) = 0;
  virtual void Ix_End_Update(int slot, CMessage* rec) = 0;
  virtual int Ix_Key1_Begin() = 0;
  virtual int Ix_Key1_Next() = 0;

 private:
  CMessage* Found(int slot) { return slot < 0 ? nullptr : Slot(slot); }
  void Ensure_Missing_Lists();
  void Save_Through(CMessage* rec, uint32_t number);
  // Set while a load walks a byte-swapped file: the file is rewritten whole
  // afterwards, so nothing is written into it in place.
  int m_file_converting;
};

#endif
