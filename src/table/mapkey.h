// Table indexes: the record-index map CIdxOrder (record index -> pool slot,
// and the draw of new record indexes over the process-wide range), the key
// index CMapKeyTable (key -> pool slot, walked in key order) and the two table
// indexes built from them, CMapKeyOrder (one key) and CMap2KeyOrder (the
// record's own key and its identity key).
//
// Indexes hold pool slots, never records, and answer -1 for "not found". They
// ask a record for its keys through its Init_Key hooks and write only its
// record index and environment fields. None of them locks: the owning table's
// callers serialise every call, searches included (each fills a working key).
//
// The templates are thin: everything that does not depend on the record class
// lives in CIdxOrderCore (compiled once, in mapkey.cpp) or in CMapKeyCore,
// which depends on the key class alone.
#ifndef VELTA_TABLE_MAPKEY_H
#define VELTA_TABLE_MAPKEY_H

#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>

#include "table/keys.h"

// ---- record-index range: process globals (defined in recrange.cpp) -----------
// [glb_min_gtable_rec_index, glb_max_gtable_rec_index) is the range from which
// the record-index maps draw: [0, Glb_range_limit) from start-up, [1,
// 0xFFFFFFFF) once the session sets it. Glb_range_environment is this client's
// environment value (code in the upper 16 bits), 0 until the session sets it.
// Glb_range_limit_err_msg turns 1 at the first report of an exhausted range or
// a duplicate index, and silences both for the rest of the process.
extern uint32_t glb_min_gtable_rec_index;
extern uint32_t glb_max_gtable_rec_index;
extern uint32_t Glb_range_limit;
extern uint32_t Glb_range_environment;
extern int32_t Glb_range_limit_err_msg;
// The session's range message sets the range and the environment through
// these; nothing else writes them after start-up.
void TABLE_Set_Record_Range(uint32_t min, uint32_t max);
void TABLE_Set_Range_Environment(uint32_t environment);

// The field ids the record-index map writes, as the field dictionary numbers
// them: the record index (REC_IDX) and the environment value (ENVIRONMENT).
enum { CIDXORDER_REC_IDX_FIELD = 5, CIDXORDER_ENVIRONMENT_FIELD = 8 };

typedef std::map<CIdxKey, int32_t> Map_Idx_Table;

// What every record-index map does that does not depend on its record class.
class CIdxOrderCore {
 public:
  // Draws the lowest free index at or above the one after *last_idx, wrapping
  // once to the range's minimum. Answers 1 with the index in *drawn (and in
  // *last_idx); 0 when the range is exhausted, reported once per process.
  static int Draw(const Map_Idx_Table& table, CIdxKey& scratch, uint32_t* last_idx,
                  uint32_t* drawn);
  // Reports, once per process, that rec_idx already has an entry.
  static void Check_Duplicate(const Map_Idx_Table& table, CIdxKey& scratch, uint32_t rec_idx);
  static int32_t Find(const Map_Idx_Table& table, const CIdxKey& key);
  // Removes the entry of key; the slot it held, or -1 when there was none.
  static int32_t Remove(Map_Idx_Table& table, const CIdxKey& key);
  static void Enter(Map_Idx_Table& table, const CIdxKey& key, int32_t position) {
    table[key] = position;
  }
};

// ---- record-index map ------------------------------------------------------

template <class REC_TYPE>
class CIdxOrder {
 public:
  typedef ::Map_Idx_Table Map_Idx_Table;

  uint32_t m_last_idx;
  Map_Idx_Table m_idx_table;
  CIdxKey m_idx_key;

  CIdxOrder() : m_last_idx(0) {}

  // Empties the map; m_last_idx runs on, so indexes are not handed out again
  // at once after a table empties itself.
  void Initialize() { m_idx_table.clear(); }

  // An exhausted range leaves the record without an entry and gives it the
  // range's end, an index never drawn, so that it cannot pass for the owner of
  // another record's entry.
  void Add_Record(int position, REC_TYPE* record_to_insert, int put_environment) {
    uint32_t idx = glb_max_gtable_rec_index;
    int drawn = CIdxOrderCore::Draw(m_idx_table, m_idx_key, &m_last_idx, &idx);
    (*record_to_insert)[CIDXORDER_REC_IDX_FIELD] = static_cast<unsigned int>(idx);
    if (put_environment)
      (*record_to_insert)[CIDXORDER_ENVIRONMENT_FIELD] =
          static_cast<unsigned int>(Glb_range_environment);
    if (drawn) CIdxOrderCore::Enter(m_idx_table, m_idx_key.Init(0, idx), position);
  }

  void Add_Idx(int position, unsigned int rec_idx, REC_TYPE* record_to_insert) {
    CIdxOrderCore::Check_Duplicate(m_idx_table, m_idx_key, rec_idx);
    (*record_to_insert)[CIDXORDER_REC_IDX_FIELD] = rec_idx;
    CIdxOrderCore::Enter(m_idx_table, m_idx_key.Init(0, rec_idx), position);
  }

  void Add_Local_Record(int position, REC_TYPE* record_to_insert) {
    record_to_insert->Init_Key(&m_idx_key);
    CIdxOrderCore::Enter(m_idx_table, m_idx_key, position);
  }

  int Search_Idx_Record(REC_TYPE* record_to_search) {
    record_to_search->Init_Key(&m_idx_key);
    return CIdxOrderCore::Find(m_idx_table, m_idx_key);
  }

  int Search_By_Idx(unsigned int idx) {
    return CIdxOrderCore::Find(m_idx_table, m_idx_key.Init(0, idx));
  }

  int Delete_By_Idx_Record(REC_TYPE* record_to_delete) {
    record_to_delete->Init_Key(&m_idx_key);
    return CIdxOrderCore::Remove(m_idx_table, m_idx_key);
  }
};

// ---- key index ---------------------------------------------------------------

// Reports of the key indexes, the key already printed.
void MAPKEY_Report_Delete_Not_Found(const char* key_text);
void MAPKEY_Report_Changed_Not_Found(const char* key_text);
void MAPKEY_Report_Wrong_Key_Class();

// The part of a key index that depends on the key class alone, so the indexes
// of one key class over different record classes share it.
template <class KEY_TYPE>
class CMapKeyCore {
 public:
  typedef std::map<KEY_TYPE, int32_t> Map;
  typedef typename Map::iterator Iter;

  // Inserts key with position, or overwrites the slot of its entry.
  static void File(Map& table, const KEY_TYPE& key, int32_t position) { table[key] = position; }

  static int32_t Find(Map& table, const KEY_TYPE& key) {
    Iter it = table.find(key);
    return it == table.end() ? -1 : it->second;
  }

  // Removes the entry of key; 0 when there was none. A cursor on the removed
  // entry is moved to the end, which ends its walk.
  static int Remove(Map& table, const KEY_TYPE& key, Iter* cursor) {
    Iter it = table.find(key);
    if (it == table.end()) return 0;
    if (*cursor == it) *cursor = table.end();
    table.erase(it);
    return 1;
  }

  // The key object behind an untyped pointer, when its run-time class is
  // KEY_TYPE or derives from it; null otherwise. A key class outside the
  // CBaseKey family (CIdxKey) can never be told apart, so it is never taken.
  static const KEY_TYPE* Cast(void* key) {
    if constexpr (std::is_base_of<CBaseKey, KEY_TYPE>::value)
      return dynamic_cast<const KEY_TYPE*>(static_cast<const CBaseKey*>(key));
    else
      return nullptr;
  }
};

// Record classes whose Init_Key hook builds a KEY_TYPE: what a search by
// record accepts (any message, not only the table's own record class).
template <class MSG, class KEY_TYPE>
using CMapKeyHook = decltype(std::declval<MSG*>()->Init_Key(std::declval<KEY_TYPE*>()));

template <class KEY_TYPE, class REC_TYPE>
class CMapKeyTable {
  typedef CMapKeyCore<KEY_TYPE> Core;

 public:
  typedef std::map<KEY_TYPE, int32_t> Map_Key_Table;

  Map_Key_Table m_key_table;
  KEY_TYPE m_key;
  KEY_TYPE m_key_old;
  KEY_TYPE m_map_first_key;
  KEY_TYPE m_map_last_key;
  int32_t m_range_to_end;
  typename Map_Key_Table::iterator m_key_it;

  // The cursor starts at the end (a position that stays valid for the life of
  // the map), so a Next outside a walk answers -1.
  CMapKeyTable() : m_range_to_end(0), m_key_it(m_key_table.end()) {}
  CMapKeyTable(const CMapKeyTable&) = delete;
  CMapKeyTable& operator=(const CMapKeyTable&) = delete;

  void Initialize() {
    m_key_table.clear();
    m_range_to_end = 0;
    m_key_it = m_key_table.end();
  }

  void Add_Local_Record(int position, REC_TYPE* record_to_insert) {
    record_to_insert->Init_Key(&m_key);
    Core::File(m_key_table, m_key, position);
  }

  void Delete_Record(REC_TYPE* record_to_delete) {
    record_to_delete->Init_Key(&m_key);
    if (!Core::Remove(m_key_table, m_key, &m_key_it)) MAPKEY_Report_Delete_Not_Found(m_key.Get_Str());
  }

  void Begin_Update_Keys(REC_TYPE* old_rec) { old_rec->Init_Key(&m_key_old); }

  void End_Update_Keys(int update_pos, REC_TYPE* new_rec) {
    new_rec->Init_Key(&m_key);
    if (m_key_old == m_key) return;
    if (!Core::Remove(m_key_table, m_key_old, &m_key_it))
      MAPKEY_Report_Changed_Not_Found(m_key_old.Get_Str());
    Core::File(m_key_table, m_key, update_pos);
  }

  template <class MSG, class = CMapKeyHook<MSG, KEY_TYPE>>
  int Search_Key_Record(MSG* record_to_search) {
    record_to_search->Init_Key(&m_key);
    return Core::Find(m_key_table, m_key);
  }

  int Search_Key_Record(void* key) {
    if (key == nullptr) return -1;
    const KEY_TYPE* k = Core::Cast(key);
    if (k == nullptr) {
      MAPKEY_Report_Wrong_Key_Class();
      return -1;
    }
    return Core::Find(m_key_table, *k);
  }

  int Begin() {
    m_key_it = m_key_table.begin();
    return m_key_it == m_key_table.end() ? -1 : m_key_it->second;
  }

  int Next() {
    if (m_key_it == m_key_table.end()) return -1;
    ++m_key_it;
    return m_key_it == m_key_table.end() ? -1 : m_key_it->second;
  }
};

// ---- table indexes -----------------------------------------------------------

template <class KEY_TYPE, class REC_TYPE>
class CMapKeyOrder {
 public:
  CIdxOrder<REC_TYPE> m_key_idx;
  CMapKeyTable<KEY_TYPE, REC_TYPE> m_key1_mkt;
  int32_t m_num_key = 1;

  void Initialize() {
    m_key_idx.Initialize();
    m_key1_mkt.Initialize();
    m_num_key = 1;
  }

  void Add_Local_Record(int position, REC_TYPE* record_to_insert) {
    m_key_idx.Add_Local_Record(position, record_to_insert);
    m_key1_mkt.Add_Local_Record(position, record_to_insert);
  }

  // The key index builds its key after the map has written the new index.
  void Add_Record(int position, REC_TYPE* record_to_insert, int put_environment) {
    m_key_idx.Add_Record(position, record_to_insert, put_environment);
    m_key1_mkt.Add_Local_Record(position, record_to_insert);
  }

  int Get_Num_Keys() { return m_num_key; }

  void Begin_Update_Keys(REC_TYPE* old_rec) { m_key1_mkt.Begin_Update_Keys(old_rec); }

  void End_Update_Keys(int update_pos, REC_TYPE* new_rec) {
    m_key1_mkt.End_Update_Keys(update_pos, new_rec);
  }

  int Search_Idx_Record(REC_TYPE* record_to_search) {
    return m_key_idx.Search_Idx_Record(record_to_search);
  }

  int Search_By_Idx(unsigned int idx) { return m_key_idx.Search_By_Idx(idx); }

  template <class MSG, class = CMapKeyHook<MSG, KEY_TYPE>>
  int Search_Key_Record(MSG* record_to_search, int key_n) {
    return key_n == 1 ? m_key1_mkt.Search_Key_Record(record_to_search) : -1;
  }

  int Search_Key_Record(void* key, int key_n) {
    return key_n == 1 ? m_key1_mkt.Search_Key_Record(key) : -1;
  }

  int Delete_By_Idx_Record(REC_TYPE* record_to_delete) {
    int pos = m_key_idx.Delete_By_Idx_Record(record_to_delete);
    m_key1_mkt.Delete_Record(record_to_delete);
    return pos;
  }

  int Delete_But_Not_Idx_Record(REC_TYPE* record_to_delete) {
    m_key1_mkt.Delete_Record(record_to_delete);
    return 0;
  }
};

template <class KEY_TYPE, class KEY2_TYPE, class REC_TYPE>
class CMap2KeyOrder {
 public:
  CIdxOrder<REC_TYPE> m_key_idx;
  CMapKeyTable<KEY_TYPE, REC_TYPE> m_key1_mkt;
  CMapKeyTable<KEY2_TYPE, REC_TYPE> m_key2_mkt;
  int32_t m_num_key = 2;

  void Initialize() {
    m_key_idx.Initialize();
    m_key1_mkt.Initialize();
    m_key2_mkt.Initialize();
    m_num_key = 2;
  }

  void Add_Local_Record(int position, REC_TYPE* record_to_insert) {
    m_key_idx.Add_Local_Record(position, record_to_insert);
    m_key1_mkt.Add_Local_Record(position, record_to_insert);
    m_key2_mkt.Add_Local_Record(position, record_to_insert);
  }

  // The key indexes build their keys after the map has written the new index
  // (and, when asked, the environment) into the record.
  void Add_Record(int position, REC_TYPE* record_to_insert, int put_environment) {
    m_key_idx.Add_Record(position, record_to_insert, put_environment);
    m_key1_mkt.Add_Local_Record(position, record_to_insert);
    m_key2_mkt.Add_Local_Record(position, record_to_insert);
  }

  int Get_Num_Keys() { return m_num_key; }

  void Begin_Update_Keys(REC_TYPE* old_rec) {
    m_key1_mkt.Begin_Update_Keys(old_rec);
    m_key2_mkt.Begin_Update_Keys(old_rec);
  }

  void End_Update_Keys(int update_pos, REC_TYPE* new_rec) {
    m_key1_mkt.End_Update_Keys(update_pos, new_rec);
    m_key2_mkt.End_Update_Keys(update_pos, new_rec);
  }

  int Search_Idx_Record(REC_TYPE* record_to_search) {
    return m_key_idx.Search_Idx_Record(record_to_search);
  }

  int Search_By_Idx(unsigned int idx) { return m_key_idx.Search_By_Idx(idx); }

  template <class MSG, class = CMapKeyHook<MSG, KEY_TYPE>, class = CMapKeyHook<MSG, KEY2_TYPE>>
  int Search_Key_Record(MSG* record_to_search, int key_n) {
    if (key_n == 1) return m_key1_mkt.Search_Key_Record(record_to_search);
    if (key_n == 2) return m_key2_mkt.Search_Key_Record(record_to_search);
    return -1;
  }

  int Search_Key_Record(void* key, int key_n) {
    if (key_n == 1) return m_key1_mkt.Search_Key_Record(key);
    if (key_n == 2) return m_key2_mkt.Search_Key_Record(key);
    return -1;
  }

  int Delete_By_Idx_Record(REC_TYPE* record_to_delete) {
    int pos = m_key_idx.Delete_By_Idx_Record(record_to_delete);
    m_key1_mkt.Delete_Record(record_to_delete);
    m_key2_mkt.Delete_Record(record_to_delete);
    return pos;
  }

  int Delete_But_Not_Idx_Record(REC_TYPE* record_to_delete) {
    m_key1_mkt.Delete_Record(record_to_delete);
    m_key2_mkt.Delete_Record(record_to_delete);
    return 0;
  }
};

#endif
