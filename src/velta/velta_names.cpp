// The two lookups over the message-name tables.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "message/classid.h"
#include "session/objects.h"
#include "velta/velta_lib.h"

namespace {

char L_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

uint32_t L_hash(const char* s) {
  uint32_t h = 2166136261u;
  for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
  return h;
}

// Every name of both tables lower-cased, hashed, in the order of the scan
// (message rows before global-table rows, columns left to right), so that a
// name written twice keeps its first meaning. The host names a kind on every
// take and finish; the scan compared up to 93 names each time.
class CKindNames {
 public:
  static const size_t kLongest = 127;

  CKindNames() {
    for (int& s : slots_) s = -1;
    for (int r = 0; r < VORN_MESSAGES_SIZE; r++)
      for (int c = 0; c < VORN_NAME_COLUMNS; c++) Add(VORN_Messages_Names[r][c], VORN_Messages_Codes[r], -1);
    for (int r = 0; r < VORN_GLOBAL_TABLE_SIZE; r++)
      for (int c = 0; c < VORN_NAME_COLUMNS; c++)
        Add(VORN_Global_Table_Names[r][c], MSS_TABLA_GLOBAL, VORN_Global_Table_Types[r]);
  }

  // False when a table name is too long for the hashed lookup's buffer.
  bool usable() const { return longest_ <= kLongest; }

  // The code of a name in any case (and the global-table type, -1 for a
  // message kind), or 0.
  int Find(const char* name, int* type) const {
    char low[kLongest + 1];
    size_t n = 0;
    for (; name[n] != 0; n++) {
      if (n == longest_) return 0;  // longer than every name
      low[n] = L_lower(name[n]);
    }
    low[n] = 0;
    for (uint32_t b = L_hash(low) & kMask;; b = (b + 1) & kMask) {
      const int i = slots_[b];
      if (i < 0) return 0;
      const Entry& e = entries_[static_cast<size_t>(i)];
      if (e.name == low) {
        *type = e.type;
        return e.code;
      }
    }
  }

 private:
  static const uint32_t kMask = 255;  // 256 slots for the 93 names: short probes

  struct Entry {
    std::string name;
    int code;
    int type;
  };

  void Add(const char* name, int code, int type) {
    if (name == nullptr) return;
    std::string low;
    for (const char* p = name; *p; p++) low += L_lower(*p);
    if (low.size() > longest_) longest_ = low.size();
    uint32_t b = L_hash(low.c_str()) & kMask;
    for (; slots_[b] >= 0; b = (b + 1) & kMask)
      if (entries_[static_cast<size_t>(slots_[b])].name == low) return;  // the first one holds
    slots_[b] = static_cast<int>(entries_.size());
    entries_.push_back(Entry{low, code, type});
  }

  int slots_[kMask + 1];
  std::vector<Entry> entries_;
  size_t longest_ = 0;
};

int L_scan_kind(const char* name, int* type) {
  for (int r = 0; r < VORN_MESSAGES_SIZE; r++)
    for (int c = 0; c < VORN_NAME_COLUMNS; c++)
      if (strcasecmp(name, VORN_Messages_Names[r][c]) == 0) {
        *type = -1;
        return VORN_Messages_Codes[r];
      }
  for (int r = 0; r < VORN_GLOBAL_TABLE_SIZE; r++)
    for (int c = 0; c < VORN_NAME_COLUMNS; c++)
      if (strcasecmp(name, VORN_Global_Table_Names[r][c]) == 0) {
        *type = VORN_Global_Table_Types[r];
        return MSS_TABLA_GLOBAL;
      }
  return 0;
}

}  // namespace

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
  static const CKindNames names;  // the tables are constant
  int type = 0;
  const int code = names.usable() ? names.Find(name, &type) : L_scan_kind(name, &type);
  if (code != 0 && global_table_type != nullptr) *global_table_type = type;
  return code;
}
