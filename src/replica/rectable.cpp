/*
 * Runs the life of records held in pool slots: inserts, updates and deletes find or take a slot,
 * keep the index in step and end in Check_Record_Actions, which notes the operation and writes it
 * to the record file if one is bound. A reconciliation has a fixed order:
 * Initialize_Missing_Crc32s clears the marks, Set_Idx_For_Record_With_Env_Crc32 takes the server's
 * answers, Check_Crc32_Updating rebuilds the record index from them and settles the rest, and
 * Finalize_Crc32_Updating writes out what was kept unmatched. Loading goes the other way, from
 * file to slots and index.
 */
#include "replica/rectable.h"

#include <cstring>

#include "common/bytes.h"
#include "common/common.h"
#include "replica/table_registry.h"
#include "stowex/format.h"

int Glb_table_counter = 1000;
uint32_t Glb_Unic_Number = 0;

namespace {

uint32_t U32(CMessage* rec, int field_id) { return static_cast<unsigned int>((*rec)[field_id]); }

DLONG Header_Identity(CMessage* rec) {
  return MESSAGE_Env_Crc32(U32(rec, ENVIRONMENT), U32(rec, CRC32));
}

}  // namespace

CRecordTable::CRecordTable(int max_records)
    : m_table_num(++Glb_table_counter),
      m_table_flag(TABLE_NOT_PUBLISHED),
      m_missing_Env_Crc32_List(nullptr),
      m_missing_Idx_List(nullptr),
      m_tlists(max_records),
      m_tn_list(nullptr),
      m_Pers_File(nullptr),
      m_Pers_File_last_write_date(nullptr),
      m_last_operation(0),
      m_file_converting(0) {}

CRecordTable::~CRecordTable() { Release_Owned(); }

// Runs twice for a CTable, from its own destructor and again from the base one, so each pointer is
// set to null once freed.
void CRecordTable::Release_Owned() {
  delete m_missing_Env_Crc32_List;
  m_missing_Env_Crc32_List = nullptr;
  delete m_missing_Idx_List;
  m_missing_Idx_List = nullptr;
  if (m_Pers_File != nullptr) {
    m_Pers_File->Close();
    delete m_Pers_File;
    m_Pers_File = nullptr;
  }
  delete[] m_Pers_File_last_write_date;
  m_Pers_File_last_write_date = nullptr;
  delete m_tn_list;
  m_tn_list = nullptr;
}

// ---- number, flags, type ------------------------------------------------------------

void CRecordTable::Set_Table_Num(int table_num) {
  // The list is replaced, not extended, so it holds one number. Load_Pers_File copies it to the
  // slots it fills; m_table_num keeps the constructor's value.
  delete m_tn_list;
  m_tn_list = new CTableList();
  m_tn_list->Add_Table(table_num);
}

int CRecordTable::Set_Table_Type(int table_type_id) {
  // A type outside 0 to MAX_CODE_ID - 1 falls back to the ZERO_CODE_ID row. A row with code 0
  // leaves the table-number list alone but still sets the flags.
  if (table_type_id < 0 || table_type_id >= MAX_CODE_ID) table_type_id = ZERO_CODE_ID;
  const TABLE_ID_EQUIVALENCE& row = G_table_id_equivalence[table_type_id];
  if (row.code != 0) Set_Table_Num(row.code);
  Set_Table_Flag(row.publish_flag);
  return 0;
}

// Replaces the whole flag word rather than adding bits; the old word is returned so that a caller
// can restore it.
int CRecordTable::Set_Table_Flag(int table_flag) {
  int previous = m_table_flag;
  m_table_flag = table_flag;
  return previous;
}

// ---- lookups -------------------------------------------------------------------------

int CRecordTable::Search_Next_Free_Pos() {
  int slot = Pool_Use_One();
  CMessage* rec = Slot(slot);
  rec->Set_Owner_Table_Data(this, slot);
  // The slot's previous record may have been matched by a reconciliation;
  // its mark and server index must not pass to the record placed here.
  rec->m_is_checked = 0;
  rec->m_assigned_idx = 0;
  return slot;
}

CMessage* CRecordTable::Get_Record_By_Env_Crc32(DLONG env_crc32) {
  // The key object is global, so a second lookup overwrites the first one's identity.
  Glb_CEnvCrc32Key.Init(env_crc32);
  int n = Ix_Num_Keys();
  // The identity is searched under the index's last key, but never below key 2: an index reporting
  // 1 key is asked for key 2, one reporting 3 for key 3.
  return Found(Ix_Search_Key_Object(&Glb_CEnvCrc32Key, n > 2 ? n : 2));
}

// ---- local operations -------------------------------------------------------------------

CMessage* CRecordTable::Insert_Core(CMessage* record_to_insert, CTableList* list_table) {
  int slot = Search_Next_Free_Pos();
  CMessage* rec = Slot(slot);
  rec->Clean_Data_Buffer();
  // Set before the copy, so that the record keeps the identity in the incoming header.
  if (m_use_crc32_computing) rec->m_env_crc32_to_use = Header_Identity(record_to_insert);
  Assign(rec, record_to_insert);
  uint32_t unic = m_Pers_File != nullptr ? m_Pers_File->Get_Next_Free() : ++Glb_Unic_Number;
  rec->Take_Unic_Number(unic);
  if (m_table_flag & TABLE_USE_OWN_UNIQUE_IDX) {
    // Numbered by its own unique number: a record file's number when the
    // table has one, else the process-wide count just taken.
    (*rec)[REC_IDX] = static_cast<unsigned int>(unic);
  } else {
    // Clears out holders of the same index or keys before this record enters the maps. A record
    // numbered by the branch above does not pass through this check.
    Check_Delete_Existing_Core(rec, 1, IS_LOCAL_ACTION);
  }
  // The server sent this record while its answers are still arriving, so
  // they cannot list it: it stands matched under its own index.
  if (m_crc32_reconciling) {
    rec->m_is_checked = 1;
    rec->m_assigned_idx = U32(rec, REC_IDX);
  }
  // The list belongs to the slot and outlives its records, so it is overwritten or emptied;
  // otherwise the new record would inherit the previous one's tables.
  CTableList* slot_list = m_tlists(slot);
  if (list_table != nullptr)
    *slot_list = *list_table;
  else
    slot_list->Clean_Tables();
  Ix_Add_Local(slot, rec);
  Check_Record_Actions(slot, slot_list, DATA_INSERT, TABLE_RESTR_ACTION_LOCAL, IS_LOCAL_ACTION,
                       TABLE_ACTION_SAVE);
  return rec;
}

// Deletes other records that share this one's record index (if check_idx is 1) or one of its keys.
// Finding the record itself is no clash. One call can remove several: a record with index 7 and
// the key of record 9 evicts both. The quiet flag silences the log, not the deletion.
void CRecordTable::Check_Delete_Existing_Core(CMessage* rec, int check_idx, int is_local_action) {
  int flags = m_table_flag;
  int quiet = flags & TABLE_NO_LOG_ERRORS_INSERTION_MODIFICATION;
  if (check_idx == 1) {
    CMessage* other = Found(Ix_Search_Idx_Record(rec));
    if (other != nullptr && other != rec) {
      if (!quiet)
        LOG_Put_Err_Msg(
            "Error. Record to be inserted/updated has the same idx (%d) of an existing one. Table "
            "%d, Record =%.20s",
            static_cast<int>(U32(rec, REC_IDX)), static_cast<int>(U32(rec, DATA_CODE)), rec->m_data);
      if (is_local_action == IS_LOCAL_ACTION)
        Delete_Local_Core(other);
      else
        Delete_Record_Core(other);
    }
  }
  int keys = Ix_Num_Keys();
  for (int n = 1; n <= keys; n++) {
    CMessage* other = Found(Ix_Search_Key(rec, n));
    if (other == nullptr || other == rec) continue;
    if (!quiet)
      LOG_Put_Err_Msg(
          "Error. Record received to be inserted/updated has the same n key (%d) of an existing "
          "one. Existing idx=%d, Table %d, Record =%.20s",
          n, static_cast<int>(U32(other, REC_IDX)), static_cast<int>(U32(rec, DATA_CODE)),
          rec->m_data);
    if (is_local_action == IS_LOCAL_ACTION)
      Delete_Local_Core(other);
    else
      Delete_Record_Core(other);
  }
}

CMessage* CRecordTable::Update_Core(CMessage* update) {
  // The record is found by its index, so an update cannot move a record to another index; an
  // unknown index returns null and inserts nothing.
  int slot = Ix_Search_Idx_Record(update);
  if (slot < 0) return nullptr;
  CMessage* rec = Slot(slot);
  // The caller may pass the stored record itself, already edited in place. Its old key values are
  // then gone, so the begin and end steps are skipped and a lost first key is just logged.
  int keys_may_change = update != rec;
  if (keys_may_change) {
    // Must come before the data is overwritten, while the record still shows its old keys.
    Ix_Begin_Update(rec);
  } else if (Ix_Search_Key(rec, 1) < 0) {
    LOG_Put_Err_Msg("Error. Record updating has changed the idx=%d, Table=%d, Record=%.20s",
                    static_cast<int>(U32(update, REC_IDX)), m_table_num, update->m_data);
  }
  if (m_use_crc32_computing) rec->m_env_crc32_to_use = Header_Identity(update);
  rec->Update_Message_Info(update->m_data);
  if (keys_may_change) {
    // Clashes with the new key values are evicted before End_Update enters them.
    Check_Delete_Existing_Core(rec, 1, IS_LOCAL_ACTION);
    Ix_End_Update(slot, rec);
  }
  Check_Record_Actions(slot, m_tlists(slot), DATA_UPDATE, TABLE_RESTR_ACTION_LOCAL, IS_LOCAL_ACTION,
                       TABLE_ACTION_SAVE);
  return rec;
}

CMessage* CRecordTable::Delete_Local_Core(CMessage* record_to_delete) {
  int slot = Ix_Search_Idx_Record(record_to_delete);
  if (slot < 0) return nullptr;
  CMessage* rec = Slot(slot);
  if (Ix_Delete_By_Idx(rec) == -1) return nullptr;
  // The slot is released first, yet Check_Record_Actions still reads m_unic_number from it and the
  // caller gets the record back. Pool_Release must therefore leave the contents readable, and the
  // result holds until the slot is reused.
  Pool_Release(slot);
  Check_Record_Actions(slot, m_tlists(slot), DATA_DELETE, TABLE_RESTR_ACTION_LOCAL, IS_LOCAL_ACTION,
                       TABLE_ACTION_SAVE);
  return rec;
}

// Differs from Delete_Local_Core in its result, the slot's table list instead of the record, and
// in deleting by the record passed in without a search first.
CTableList* CRecordTable::Delete_Record_Core(CMessage* record_to_delete) {
  int slot = Ix_Delete_By_Idx(record_to_delete);
  if (slot < 0) return nullptr;
  Pool_Release(slot);
  Check_Record_Actions(slot, m_tlists(slot), DATA_DELETE, TABLE_RESTR_ACTION_NONE, IS_DS_CORRECTION,
                       TABLE_ACTION_SAVE);
  return m_tlists(slot);
}

void CRecordTable::Delete_All_Records() {
  for (int slot = Ix_Key1_Begin(); slot >= 0; slot = Ix_Key1_Next()) {
    if (!Pool_Is_Used(slot)) continue;
    Slot(slot)->Do_Clean();
    Pool_Release(slot);
    // Not saved: the record file keeps its records, which Load_Pers_File relies on when it empties
    // the table before reading.
    Check_Record_Actions(slot, m_tlists(slot), DATA_DELETE, TABLE_RESTR_ACTION_LOCAL,
                         IS_LOCAL_ACTION, TABLE_ACTION_NO_SAVE);
  }
  // A slot in use that no key entry names would otherwise stay taken, and
  // counted, for the life of the table.
  int slots = Pool_Slots();
  for (int slot = 0; slot < slots; slot++)
    if (Pool_Is_Used(slot)) Pool_Release(slot);
  m_last_operation = TABLE_LAST_OP_DELETE;
  // Left to the end because the first loop walks the key 1 map that this empties.
  Ix_Initialize();
}

// Needs a bound file; callers check m_Pers_File first. The number is the record's place in the
// file.
void CRecordTable::Save_Through(CMessage* rec, uint32_t number) {
  m_Pers_File->Save_Record(number, (*rec)[DATA_INFO].Get_Ptr(), (*rec)[ENV_CRC32].Get_Ptr());
}

void CRecordTable::Check_Record_Actions(int record_pos, CTableList*, const char* table_action, int,
                                        int, int save) {
  if (record_pos < 0 || record_pos >= Pool_Slots()) {
    LOG_Put_Err_Msg("Error. Record could not be retrieved. Record pos: %d.", record_pos);
    return;
  }
  CMessage* rec = Slot(record_pos);
  char action = table_action != nullptr ? table_action[0] : '\0';
  switch (action) {
    case 'B':
      m_last_operation = TABLE_LAST_OP_DELETE;
      break;
    case 'I':
      m_last_operation = TABLE_LAST_OP_INSERT;
      break;
    case 'A':
      m_last_operation = TABLE_LAST_OP_UPDATE;
      break;
    default:
      LOG_Put_Err_Msg("Error. Unhandled action when checking record actions. Action %s.",
                      table_action != nullptr ? table_action : "");
      return;
  }
  // During a conversion this also holds back the deletes caused by evictions.
  if (m_Pers_File == nullptr || save == TABLE_ACTION_NO_SAVE || m_file_converting) return;
  if (action == 'B')
    m_Pers_File->Delete_Record(rec->m_unic_number);
  else
    Save_Through(rec, rec->m_unic_number);
}

// ---- checksum and reconciliation ---------------------------------------------------------

uint32_t CRecordTable::Get_Crc32() {
  // Each entry is 12 bytes, the record index and then the two halves of the identity, low byte
  // first: index 5 starts 05 00 00 00. The value is chained from entry to entry, so it depends on
  // the order of the index map.
  uint32_t c = 0xFFFFFFFFu;
  // Finalize_Crc32_Updating does nothing after this until Check_Crc32_Updating sets the flag
  // again.
  m_crc32_records_marked = 0;
  unsigned char entry[IDX_ENV_CRC32_PAIR_SIZE];
  for (const auto& e : Ix_Idx_Map()) {
    uint64_t identity = static_cast<uint64_t>(Slot(e.second)->m_env_crc32);
    put_le32(entry, e.first.rec_idx);
    put_le32(entry + 4, static_cast<uint32_t>(identity));
    put_le32(entry + 8, static_cast<uint32_t>(identity >> 32));
    // A running value of exactly 0 restarts from 0xFFFFFFFF, as the server
    // computes it.
    c = COMMON_Get_Crc32(reinterpret_cast<const char*>(entry), IDX_ENV_CRC32_PAIR_SIZE, c);
  }
  return c;
}

void CRecordTable::Ensure_Missing_Lists() {
  if (m_missing_Env_Crc32_List == nullptr) m_missing_Env_Crc32_List = new Env_Crc32_List();
  if (m_missing_Idx_List == nullptr) m_missing_Idx_List = new Idx_List();
}

// Opens a reconciliation. Besides clearing marks and lists, it makes later inserts and updates
// carry the identity of the incoming header.
void CRecordTable::Initialize_Missing_Crc32s() {
  m_use_crc32_computing = 1;
  m_crc32_reconciling = 1;
  Ensure_Missing_Lists();
  m_missing_Env_Crc32_List->clear();
  m_missing_Idx_List->clear();
  for (const auto& e : Ix_Idx_Map()) Slot(e.second)->m_is_checked = 0;
}

void CRecordTable::Set_Idx_For_Record_With_Env_Crc32(const IDX_ENV_CRC32_PAIR*, DLONG env_crc32,
                                                     uint32_t idx) {
  // A match is just noted here; the record index changes later, in Check_Crc32_Updating. An
  // identity not held is queued to be asked for if TABLE_NOT_PUBLISHED is set, else its index is
  // queued for the delete callback.
  CMessage* rec = Get_Record_By_Env_Crc32(env_crc32);
  if (rec != nullptr) {
    rec->m_is_checked = 1;
    rec->m_assigned_idx = idx;
    return;
  }
  Ensure_Missing_Lists();
  if (m_table_flag & TABLE_NOT_PUBLISHED)
    m_missing_Env_Crc32_List->push_back(env_crc32);
  else
    m_missing_Idx_List->push_back(idx);
}

void CRecordTable::Check_Crc32_Updating(void (*delete_cb)(unsigned int),
                                        void (*ask_cb)(int, int, DLONG*)) {
  int flags = m_table_flag;
  // Flags 1: ask for missing records and delete unmatched ones. Flags 4: report the server's extra
  // indexes for deletion and keep unmatched records. Flags 5: ask for missing ones, and let each
  // unmatched record decide through Do_We_Maintain_It.
  int keep = !(flags & TABLE_NOT_PUBLISHED);
  int maintenance = (flags & TABLE_PUBLISHED_TO_DS_AND_FROM_DS) == TABLE_PUBLISHED_TO_DS_AND_FROM_DS;
  m_crc32_records_marked = 1;
  m_crc32_reconciling = 0;
  Ensure_Missing_Lists();

  // Empties the record index but not the key maps; the loop below refills it with the server's
  // numbers.
  Ix_Idx_Initialize();
  int limit = Pool_Slots();
  for (int slot = 0; slot < limit; slot++) {
    if (!Pool_Is_Used(slot)) continue;
    CMessage* rec = Slot(slot);
    if (!rec->m_is_checked) continue;
    // A server index that an earlier slot already took: that record loses
    // its entry, so it counts as unmatched and is deleted or renumbered
    // below rather than left in the key maps without a record index.
    int earlier = Ix_Search_By_Idx(rec->m_assigned_idx);
    // If slots 3 and 8 were both assigned index 40, slot 3 loses its mark and slot 8 takes 40.
    if (earlier >= 0 && earlier != slot) Slot(earlier)->m_is_checked = 0;
    Ix_Add_Idx(slot, rec->m_assigned_idx, rec);
  }

  DLONG env_crc32_tab[MAX_CRC32_NODES];
  if (keep) {
    // Nothing to ask for, but the callback still gets its closing call, with count 0 and an
    // unfilled array.
    if (ask_cb != nullptr) ask_cb(IS_LAST_REQUIREMENT, 0, env_crc32_tab);
    for (uint32_t idx : *m_missing_Idx_List)
      if (delete_cb != nullptr) delete_cb(idx);
  } else {
    int n = 0;
    for (DLONG id : *m_missing_Env_Crc32_List) {
      env_crc32_tab[n++] = id;
      // 700 identities go out as 320, 320 and a last 60; 640 go out as 320, 320 and a last call
      // with 0.
      if (n == MAX_CRC32_NODES) {
        if (ask_cb != nullptr) ask_cb(IS_NOT_LAST_REQUIREMENT, n, env_crc32_tab);
        n = 0;
      }
    }
    if (ask_cb != nullptr) ask_cb(IS_LAST_REQUIREMENT, n, env_crc32_tab);
  }
  m_missing_Env_Crc32_List->clear();
  m_missing_Idx_List->clear();

  for (int slot = 0; slot < limit; slot++) {
    if (!Pool_Is_Used(slot)) continue;
    CMessage* rec = Slot(slot);
    if (rec->m_is_checked) continue;
    int keep_it = maintenance ? rec->Do_We_Maintain_It() : keep;
    if (keep_it) {
      Ix_Add_Record(slot, rec, 1);
    } else {
      // This record has no entry in the rebuilt record index, and its old number may now belong to
      // another record, so it is removed from the key maps alone.
      Ix_Delete_But_Not_Idx(rec);
      Pool_Release(slot);
      Check_Record_Actions(slot, m_tlists(slot), DATA_DELETE, TABLE_RESTR_ACTION_LOCAL,
                           IS_LOCAL_ACTION, TABLE_ACTION_SAVE);
    }
  }
}

// Saves the unmatched records that the check step kept and renumbered, recognised by their
// still-clear marks. Tables with TABLE_NOT_PUBLISHED but not TABLE_PUBLISHED_TO_DS have none and
// leave at once.
void CRecordTable::Finalize_Crc32_Updating() {
  int flags = m_table_flag;
  if ((flags & TABLE_NOT_PUBLISHED) && !(flags & TABLE_PUBLISHED_TO_DS)) return;
  if (!m_crc32_records_marked) return;
  int maintenance = (flags & TABLE_PUBLISHED_TO_DS_AND_FROM_DS) == TABLE_PUBLISHED_TO_DS_AND_FROM_DS;
  int limit = Pool_Slots();
  for (int slot = 0; slot < limit; slot++) {
    if (!Pool_Is_Used(slot)) continue;
    CMessage* rec = Slot(slot);
    if (rec->m_is_checked) continue;
    if (maintenance && !rec->Do_We_Maintain_It()) continue;
    Check_Record_Actions(slot, m_tlists(slot), DATA_INSERT, TABLE_RESTR_ACTION_LOCAL,
                         IS_DS_CORRECTION, TABLE_ACTION_SAVE);
  }
}

// ---- record file ----------------------------------------------------------------------

int CRecordTable::Assoc_To_Pers_File(unsigned int file_code, const char* file_name,
                                     unsigned int rec_size, int keep_last_write_date) {
  // A second binding replaces the first, whose file is closed.
  if (m_Pers_File != nullptr) {
    m_Pers_File->Close();
    delete m_Pers_File;
  }
  m_Pers_File = new CPersFile(file_code, file_name, rec_size);
  int opened = m_Pers_File->Open(DO_NOT_RENAME);
  // On failure the table goes on without a file, and the null pointer turns write-through off.
  if (!opened) {
    delete m_Pers_File;
    m_Pers_File = nullptr;
  }
  Enable_Pers_File_Last_Write_Date(keep_last_write_date);
  return opened;
}

void CRecordTable::Enable_Pers_File_Last_Write_Date(int enable) {
  if (m_Pers_File == nullptr) return;
  if (enable && m_Pers_File_last_write_date == nullptr) {
    m_Pers_File_last_write_date = new char[9]();
  } else if (!enable && m_Pers_File_last_write_date != nullptr) {
    delete[] m_Pers_File_last_write_date;
    m_Pers_File_last_write_date = nullptr;
  }
}

// Rebuilds the table from its record file. Each record is copied into a slot, given its identity,
// checked, and then indexed or dropped. A full rewrite follows if the file asks for one or was
// byte-swapped.
void CRecordTable::Load_Pers_File() {
  if (m_Pers_File == nullptr) return;
  Delete_All_Records();
  // A byte-swapped file is not written in place: it is rewritten whole, in
  // the host's order, after the walk (below), so a crash midway leaves it as
  // it was and the next load converts it again.
  int swapped = m_Pers_File->m_header.Get_Big_End();
  m_file_converting = swapped;
  char content[TABLE_LOAD_BUFFER_SIZE];
  uint32_t number = 1;
  for (;;) {
    unsigned char identity[STOWEX_IDENTITY_SIZE] = {0};
    if (!m_Pers_File->Load_Next_Record(&number, content, reinterpret_cast<char*>(identity),
                                       sizeof content))
      break;
    int slot = Search_Next_Free_Pos();
    CMessage* rec = Slot(slot);

    CField& data = (*rec)[DATA_INFO];
    size_t data_len = data.m_len > 0 ? static_cast<size_t>(data.m_len) : 0;
    // The field's length decides how much is copied, so it is capped at the size of the buffer
    // being read.
    if (data_len > sizeof content) data_len = sizeof content;
    std::memcpy(data.Get_Ptr(), content, data_len);
    rec->m_unic_number = number;
    // The qualified call runs the base Init, not the record class's own, which waits until the
    // identity is known.
    int changed = rec->CMessage::Init();

    std::memcpy((*rec)[ENV_CRC32].Get_Ptr(), identity, sizeof identity);
    rec->CMessage::Init();  // the identity bytes changed under the value cache
    uint32_t crc = get_le32(identity);
    uint32_t env = get_le32(identity + 4);
    rec->m_env_crc32 = MESSAGE_Env_Crc32(env, crc);
    DLONG to_use = rec->m_env_crc32;
    // No stored environment: the range environment is put in before the record is asked whether it
    // is maintained here. If so, the identity is rebuilt with that environment; if not, the field
    // goes back to 0. With no checksum either, to_use is 0 and the environment stays.
    if (env == 0) {
      (*rec)[ENVIRONMENT] = static_cast<unsigned int>(Glb_range_environment);
      if (crc != 0) {
        if (rec->Do_We_Maintain_It())
          to_use = MESSAGE_Env_Crc32(Glb_range_environment, crc);
        else
          (*rec)[ENVIRONMENT] = 0u;
      } else {
        to_use = 0;
      }
    }
    if (to_use > 0) {
      rec->m_env_crc32_to_use = to_use;
      changed = rec->Init();
    }

    // Keys are compared but not the record index. On a clash the record loaded earlier is evicted,
    // so the later one in the file wins.
    Check_Delete_Existing_Core(rec, 0, IS_LOCAL_ACTION);
    int answer = rec->Check_Pers_Data(1);
    // Answer 2 drops the record; it is not indexed yet, so releasing the slot is enough. Answer 1
    // keeps it and has it saved again.
    if (answer == 2) {
      if (!m_file_converting) m_Pers_File->Delete_Record(number);
      Pool_Release(slot);
    } else {
      if (changed || answer == 1 || swapped) {
        // The identity taken above stays: re-initialising must not compute
        // another from the data, which the server would not know.
        rec->m_env_crc32_to_use = rec->m_env_crc32;
        rec->Init();
        if (!m_file_converting) Save_Through(rec, number);
      }
      if (m_tn_list != nullptr) *m_tlists(slot) = *m_tn_list;
      Ix_Add_Record(slot, rec, 0);
    }
    // Adding 1 to the highest number would wrap to 0 and start the walk over.
    if (number == UINT32_MAX) break;
    number++;
  }
  m_file_converting = 0;

  int rewrite = m_Pers_File->Check_Forced_Save();
  if (!rewrite && swapped) rewrite = m_Pers_File->Start_Forced_Save();
  if (rewrite) {
    uint32_t renumber = 1;
    int slots = Pool_Slots();
    for (int slot = 0; slot < slots; slot++) {
      if (!Pool_Is_Used(slot)) continue;
      CMessage* rec = Slot(slot);
      // Numbers are closed up in slot order: slots 0, 2 and 5 become 1, 2 and 3. The record must
      // carry the new number, since later saves and deletes address the file by it.
      rec->m_unic_number = renumber;
      Save_Through(rec, renumber);
      renumber++;
    }
    m_Pers_File->End_Forced_Save();
  }
}
