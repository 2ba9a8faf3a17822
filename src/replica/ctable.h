// The record table template: a pool of pre-built REC records addressed by
// slot, and an index (CMapKeyOrder: record index and one key; CMap2KeyOrder:
// record index, own key and record identity). The operations live in
// CRecordTable (rectable.h); this shell types them for REC and lends the pool
// and index to the shared code through its hooks.
//
// Lookups answer the stored record itself (never a copy) or null.
#ifndef VELTA_REPLICA_CTABLE_H
#define VELTA_REPLICA_CTABLE_H

#include "replica/rectable.h"
#include "table/vector.h"

template <class REC, class IDX, class LIST = CTableList>
class CTable : public CRecordTable {
 public:
  CTable(int max_records, char* type) : CRecordTable(max_records), m_recs(max_records, type) {
    m_key_maps.Initialize();
  }
  ~CTable() override { Release_Owned(); }

  // ---- lookups ----
  REC* Find_By_Idx(unsigned int idx) { return Rec(m_key_maps.Search_By_Idx(idx)); }
  REC* Find_Idx_Key_Record(REC* record_to_find) {
    return Rec(m_key_maps.Search_Idx_Record(record_to_find));
  }
  REC* Find_NKey_Record(CMessage* cur_msg, int key_n) {
    return Rec(m_key_maps.Search_Key_Record(cur_msg, key_n));
  }
  REC* Find_NKey_Record(void* key2, int key_n) {
    return Rec(m_key_maps.Search_Key_Record(key2, key_n));
  }

  // ---- local operations ----
  REC* Insert_Local_Record(REC* record_to_insert, LIST* list_table) {
    return static_cast<REC*>(Insert_Core(record_to_insert, list_table));
  }
  REC* Update_Local_Record(REC* record_to_update) {
    return static_cast<REC*>(Update_Core(record_to_update));
  }
  REC* Delete_Local_Record(REC* record_to_delete) {
    return static_cast<REC*>(Delete_Local_Core(record_to_delete));
  }
  LIST* Delete_Record(REC* record_to_delete) { return Delete_Record_Core(record_to_delete); }
  void Check_Delete_Existing_Records(REC* record_to_check, int check_idx, int is_local_action) {
    Check_Delete_Existing_Core(record_to_check, check_idx, is_local_action);
  }

  CVectorAt<REC> m_recs;
  IDX m_key_maps;

 protected:
  CMessage* Slot(int slot) override { return &m_recs[slot]; }
  int Pool_Is_Used(int slot) override { return m_recs.Is_Used(slot); }
  int Pool_Use_One() override { return m_recs.Use_One(); }
  void Pool_Release(int slot) override { m_recs.Release(slot); }
  int Pool_Slots() override { return m_recs.max_number; }
  int Pool_Used() override { return m_recs.cur_used; }
  void Assign(CMessage* to, CMessage* from) override { *R(to) = *R(from); }

  int Ix_Num_Keys() override { return m_key_maps.Get_Num_Keys(); }
  void Ix_Initialize() override { m_key_maps.Initialize(); }
  void Ix_Idx_Initialize() override { m_key_maps.m_key_idx.Initialize(); }
  const Map_Idx_Table& Ix_Idx_Map() override { return m_key_maps.m_key_idx.m_idx_table; }
  int Ix_Search_By_Idx(uint32_t idx) override { return m_key_maps.Search_By_Idx(idx); }
  int Ix_Search_Idx_Record(CMessage* rec) override { return m_key_maps.Search_Idx_Record(R(rec)); }
  int Ix_Search_Key(CMessage* rec, int key_n) override {
    return m_key_maps.Search_Key_Record(rec, key_n);
  }
  int Ix_Search_Key_Object(void* key, int key_n) override {
    return m_key_maps.Search_Key_Record(key, key_n);
  }
  void Ix_Add_Local(int slot, CMessage* rec) override { m_key_maps.Add_Local_Record(slot, R(rec)); }
  void Ix_Add_Record(int slot, CMessage* rec, int put_environment) override {
    m_key_maps.Add_Record(slot, R(rec), put_environment);
  }
  void Ix_Add_Idx(int slot, uint32_t idx, CMessage* rec) override {
    m_key_maps.m_key_idx.Add_Idx(slot, idx, R(rec));
  }
  int Ix_Delete_By_Idx(CMessage* rec) override { return m_key_maps.Delete_By_Idx_Record(R(rec)); }
  void Ix_Delete_But_Not_Idx(CMessage* rec) override { m_key_maps.Delete_But_Not_Idx_Record(R(rec)); }
  void Ix_Begin_Update(CMessage* rec) override { m_key_maps.Begin_Update_Keys(R(rec)); }
  void Ix_End_Update(int slot, CMessage* rec) override { m_key_maps.End_Update_Keys(slot, R(rec)); }
  int Ix_Key1_Begin() override { return m_key_maps.m_key1_mkt.Begin(); }
  int Ix_Key1_Next() override { return m_key_maps.m_key1_mkt.Next(); }

 private:
  // Records handed to a table are always of its record class.
  static REC* R(CMessage* m) { return static_cast<REC*>(m); }
  REC* Rec(int slot) { return slot < 0 ? nullptr : &m_recs[slot]; }
};

#endif
