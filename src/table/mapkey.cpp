// The non-template parts of the table indexes: drawing record indexes over the
// process-wide range, the record-index map's searches, and the reports.
#include "table/mapkey.h"

#include "common/common.h"

int CIdxOrderCore::Draw(const Map_Idx_Table& table, CIdxKey& scratch, uint32_t* last_idx,
                        uint32_t* drawn) {
  const uint32_t min = glb_min_gtable_rec_index;
  const uint32_t max = glb_max_gtable_rec_index;
  uint32_t rec_idx = ++*last_idx;
  if (rec_idx < min || rec_idx >= max) rec_idx = min;
  // The second pass over the end of the range means every index of it is
  // taken: the indexes from the first candidate up have been searched twice.
  int cycle = 0;
  while (table.find(scratch.Init(0, rec_idx)) != table.end()) {
    rec_idx++;
    // A candidate that wrapped to 0 has passed the end as well; only an empty
    // range whose minimum is 0xFFFFFFFF gets there.
    if (rec_idx >= max || rec_idx == 0) {
      if (++cycle == 2) {
        if (Glb_range_limit_err_msg == 0) {
          COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                                    "Range limit for global table records (%u) has been reached. !!!",
                                    max - min + 1u);
          Glb_range_limit_err_msg = 1;
        }
        return 0;
      }
      rec_idx = min;
    }
  }
  *last_idx = rec_idx;
  *drawn = rec_idx;
  return 1;
}

void CIdxOrderCore::Check_Duplicate(const Map_Idx_Table& table, CIdxKey& scratch,
                                    uint32_t rec_idx) {
  if (table.find(scratch.Init(0, rec_idx)) == table.end() || Glb_range_limit_err_msg != 0) return;
  COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                            "Idx value (%u) for global table already exists. !!!", rec_idx);
  Glb_range_limit_err_msg = 1;
}

int32_t CIdxOrderCore::Find(const Map_Idx_Table& table, const CIdxKey& key) {
  Map_Idx_Table::const_iterator it = table.find(key);
  return it == table.end() ? -1 : it->second;
}

int32_t CIdxOrderCore::Remove(Map_Idx_Table& table, const CIdxKey& key) {
  Map_Idx_Table::iterator it = table.find(key);
  if (it == table.end()) return -1;
  int32_t position = it->second;
  table.erase(it);
  return position;
}

void MAPKEY_Report_Delete_Not_Found(const char* key_text) {
  COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error. Delete_Record- The key %s was not found",
                            key_text);
}

void MAPKEY_Report_Changed_Not_Found(const char* key_text) {
  COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error. Key changed was not found %s", key_text);
}

void MAPKEY_Report_Wrong_Key_Class() {
  COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                            "Error. key given as argument is not the correct class!");
}
