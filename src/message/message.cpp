// The message object: buffers, slot maps, the shared class layouts, field
// lookup by id, name, path and walk, record identity and buffer copies.
#include "message/message.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "message/msg_layout.h"
#include "table/mapkey.h"
#include "table/tablebase.h"

int CMessage::m_message_pos_num[MAX_MESSAGES_TYPES];
int CMessage::m_message_pos[MAX_MESSAGES_TYPES][MAX_NUMBER_FIELDS_EQUIVALENCE];

// ---- shared class layouts ----------------------------------------------------

// One Init_Field of a class's constructor, as every object of the class makes it.
struct CMessageLayoutEntry {
  int32_t field_id;
  int32_t slot;
  int32_t cursor;
  int32_t code;
  int32_t prev;  // earlier entry with the same slot, or -1
  int32_t no_change;
  const char* name;
};

// The fields a class lays out, in the order its constructor creates them.
// Classes are told apart by class id, message length and form (two classes
// may share a class id). An object follows the entries its own constructor
// repeated; one whose constructor does something else builds its fields itself.
struct CMessageLayout {
  int class_id;
  int data_len;
  int type;
  std::vector<CMessageLayoutEntry> entries;
  std::vector<int32_t> last_of_slot;  // by slot: latest entry, -1 for none
  // (name code, entry) of the named entries, sorted, for lookups by name.
  std::vector<std::pair<int32_t, int32_t>> by_code;
  CMessageLayout* next;
};

namespace {

CMessageLayout* L_layouts[MAX_MESSAGES_TYPES];

CMessageLayout* Find_Layout(int class_id, int data_len, int type) {
  CMessageLayout** link = &L_layouts[class_id];
  for (; *link; link = &(*link)->next) {
    CMessageLayout* l = *link;
    if (l->data_len == data_len && l->type == type) return l;
  }
  CMessageLayout* l = new CMessageLayout;
  l->class_id = class_id;
  l->data_len = data_len;
  l->type = type;
  l->next = nullptr;
  *link = l;
  return l;
}

bool Same_Name(const char* a, const char* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return std::strcmp(a, b) == 0;
}

// First field id of every block of the dictionary, ascending.
const int kBlockStarts[] = {
    0,    1,    10,   11,   41,   44,   45,   54,   131,  154,  177,  207,  214,
    217,  218,  219,  332,  377,  393,  530,  575,  577,  652,  706,  717,  725,
    782,  786,  921,  934,  952,  965,  995,  1026, 1038, 1085, 1098, 1103, 1105,
    1108, 1565, 1567, 1568, 1688, 1699, 1710, 1737, 1746, 1751, 1766, 1782, 1826,
    1833, 1841, 1923, 2082, 2115, 2182, 2183, 2192, 2193, 2215, 2308, 2319, 2323};

int Block_Of(int field_id) {
  int lo = 0, hi = static_cast<int>(sizeof kBlockStarts / sizeof kBlockStarts[0]) - 1;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (kBlockStarts[mid] <= field_id)
      lo = mid;
    else
      hi = mid - 1;
  }
  return kBlockStarts[lo];
}

// Name matching of the field view, for a name and code not yet in a field.
char* Match_Name(const char* name, int name_code, char* path, int code) {
  if (code != name_code) return nullptr;
  const char* n = name;
  char* p = path;
  while (*n && *p) {
    if (*n != *p) return nullptr;
    n++;
    p++;
  }
  return *n ? nullptr : p;
}

// The element number between "[" and "]": digits only, at least one, at most
// nine. Sets *close to the "]". 0 when there is none.
unsigned int Element_Number(char* open, char** close) {
  unsigned int n = 0;
  int digits = 0;
  char* p = open + 1;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (++digits > 9) return 0;
    n = n * 10 + static_cast<unsigned int>(*p - '0');
  }
  if (*p != ']' || digits == 0) return 0;
  *close = p;
  return n;
}

}  // namespace

// ---- the fields an object built -----------------------------------------------

CMessageFields::CMessageFields(int room) : m_room(room) {}

CMessageFields::~CMessageFields() { std::free(m_items); }

int CMessageFields::Find(int slot) const {
  int lo = 0, hi = m_num;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (m_items[mid].slot < slot)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

CField* CMessageFields::Get(int slot) const {
  int i = Find(slot);
  return (i < m_num && m_items[i].slot == slot) ? m_items[i].field : nullptr;
}

CField* CMessageFields::Put(int slot, CField* f) {
  int i = Find(slot);
  if (i < m_num && m_items[i].slot == slot) {
    CField* old = m_items[i].field;
    m_items[i].field = f;
    return old;
  }
  if (m_items == nullptr || m_num == m_room) {
    int room = m_items == nullptr ? (m_room > 0 ? m_room : 1) : 2 * m_room;
    void* grown = std::realloc(m_items, static_cast<size_t>(room) * sizeof(Item));
    if (grown == nullptr) std::abort();
    m_items = static_cast<Item*>(grown);
    m_room = room;
  }
  std::memmove(m_items + i + 1, m_items + i, static_cast<size_t>(m_num - i) * sizeof(Item));
  m_items[i].slot = slot;
  m_items[i].field = f;
  m_num++;
  return nullptr;
}

CField* CMessageFields::Take(int slot) {
  int i = Find(slot);
  if (i >= m_num || m_items[i].slot != slot) return nullptr;
  CField* f = m_items[i].field;
  std::memmove(m_items + i, m_items + i + 1, static_cast<size_t>(m_num - i - 1) * sizeof(Item));
  m_num--;
  return f;
}

// ---- construction ----------------------------------------------------------------

CMessage::CMessage()
    : m_type(MSG_TYPE_MSG),
      m_table_ptr(nullptr),
      m_pos_in_table(-1),
      m_crc32_data_CField(nullptr),
      m_data_is_allocated(0),
      m_transaction(0),
      m_generic_use(0),
      m_unic_number(0),
      m_message_id(CMESSAGE_TYPE),
      m_env_crc32_to_use(0),
      m_is_checked(0),
      m_confirm_status(0),
      m_assigned_idx(0),
      m_env_crc32(0),
      m_Trades_To_Do(0),
      m_Orders_To_Trade(0),
      m_Orders_Linked(0),
      m_Term_Linked(nullptr),
      m_field(M_INITIAL_FIELDS),
      m_layout(nullptr),
      m_layout_used(0),
      m_layout_private(0) {
  FIELD_Check_Consistency();
  std::memset(m_field_init, 0, sizeof m_field_init);
}

CMessage::CMessage(char* buffer, int body_len) : CMessage() {
  if (body_len < 0) {
    COMMON_Put_Syslog_Message(1, "Error: bad message length %d\n", body_len);
    body_len = 0;
  }
  m_data_len = body_len + MSG_NUMBER_FIELD_SIZE;
  m_use_transaction = 1;
  if (buffer == NOT_USE_TRANSACTION) {
    buffer = nullptr;
    m_use_transaction = 0;
  }
  if (buffer) {
    m_data = buffer;
    m_use_transaction = 0;
  } else {
    m_data = static_cast<char*>(
        std::calloc(static_cast<size_t>(m_data_len) + MESSAGE_EXTRA_ALLOCATED_SIZE, 1));
    if (m_data == nullptr) std::abort();
    m_data_is_allocated = 1;
  }
}

CMessage::~CMessage() {
  for (int i = 0; i < m_field.Count(); i++) delete m_field.At(i);
  if (m_data_is_allocated) std::free(m_data);
}

// ---- slots and fields ---------------------------------------------------------------

int CMessage::GetFieldPos(int field_id) {
  if (field_id < 0 || field_id >= MAX_NUMBER_FIELDS_EQUIVALENCE) return 0;
  int cid = m_message_id;
  if (cid < 0 || cid >= MAX_MESSAGES_TYPES) {
    COMMON_Put_Syslog_Message(1, "Error: bad message-id %d\n", cid);
    cid = CMESSAGE_TYPE;
  }
  int& slot = m_message_pos[cid][field_id];
  if (slot == 0) slot = ++m_message_pos_num[cid];
  return slot;
}

char* CMessage::Get_Field_Init_Pointer(int slot) {
  if (slot < 0 || slot >= MAX_REFERENCED_FIELDS_IN_A_MESSAGE) {
    COMMON_Put_Syslog_Message(
        1, "Error: number of referenced fields are beyond the threshold, %d\n", slot);
    return &m_field_init[0];
  }
  return &m_field_init[slot];
}

CField* CMessage::New_Field(int field_id, int slot, int cursor) {
  int saved = m_msg_displacement;
  m_msg_displacement = cursor;
  CField* f = nullptr;
  switch (glb_field_equivalence[field_id].field_type) {
    case FLD_SHORT: f = new CShort(this, field_id, slot); break;
    case FLD_UNSIGNED_SHORT: f = new CUnsignedShort(this, field_id, slot); break;
    case FLD_UNSIGNED_INT: f = new CUnsignedInt(this, field_id, slot); break;
    case FLD_NUM_ASCII_INT: f = new CNumAsciiInt(this, field_id, slot); break;
    case FLD_NUM_ASCII_DOUBLE: f = new CNumAsciiDouble(this, field_id, slot); break;
    case FLD_ALPHA: f = new CAlpha(this, field_id, slot); break;
    case FLD_INT: f = new CInteger(this, field_id, slot); break;
    case FLD_DATE: f = new CDate(this, field_id, slot); break;
    default: break;
  }
  m_msg_displacement = saved;
  // A new field has no decoded value yet, whatever the slot's flag says.
  if (f) *f->m_msg_field_init_pointer = 0;
  return f;
}

int CMessage::Init_Field(int field_id, char const* name) { return Init_Field_Ex(field_id, name, 0); }

int CMessage::Init_Field_Ex(int field_id, char const* name, int no_change) {
  if (field_id < 0 || field_id >= MAX_NUMBER_FIELDS_EQUIVALENCE) {
    COMMON_Put_Syslog_Message(1, "Error: bad field type, id = %d, line =%d \n", field_id, 0);
    return 0;
  }
  int slot = GetFieldPos(field_id);
  int kind = glb_field_equivalence[field_id].field_type;
  if (kind < FLD_SHORT || kind > FLD_DATE) {
    COMMON_Put_Syslog_Message(1, "Error: bad field type, id = %d, line =%d \n", field_id,
                              glb_field_equivalence[field_id].file_line);
    return 0;
  }
  int code = name ? Get_Code(name) : 0;
  if (!m_layout_private) {
    int cid = (m_message_id >= 0 && m_message_id < MAX_MESSAGES_TYPES) ? m_message_id : 0;
    if (m_layout == nullptr) m_layout = Find_Layout(cid, m_data_len, m_type);
    CMessageLayout* l = m_layout;
    size_t k = static_cast<size_t>(m_layout_used);
    if (k < l->entries.size()) {
      const CMessageLayoutEntry& e = l->entries[k];
      if (e.field_id == field_id && e.slot == slot && e.cursor == m_msg_displacement &&
          e.no_change == no_change && Same_Name(e.name, name)) {
        m_layout_used++;
        delete m_field.Take(slot);  // a field built from an earlier entry of the slot
        return slot;
      }
      Go_Private();
    } else {
      CMessageLayoutEntry e;
      e.field_id = field_id;
      e.slot = slot;
      e.cursor = m_msg_displacement;
      e.code = code;
      e.no_change = no_change;
      e.name = name;
      if (l->last_of_slot.size() <= static_cast<size_t>(slot))
        l->last_of_slot.resize(static_cast<size_t>(slot) + 1, -1);
      e.prev = l->last_of_slot[static_cast<size_t>(slot)];
      l->last_of_slot[static_cast<size_t>(slot)] = static_cast<int32_t>(k);
      l->entries.push_back(e);
      if (name && code != 0) {
        std::pair<int32_t, int32_t> key(code, static_cast<int32_t>(k));
        l->by_code.insert(std::upper_bound(l->by_code.begin(), l->by_code.end(), key), key);
      }
      m_layout_used++;
      delete m_field.Take(slot);
      return slot;
    }
  }
  CField* f = New_Field(field_id, slot, m_msg_displacement);
  if (name) f->Set_Name(name, code);
  if (no_change) f->m_no_change_message_flag = 1;
  delete m_field.Put(slot, f);
  return slot;
}

CField* CMessage::Init_Field_Advancing(int field_id, char const* name) {
  int slot = Init_Field(field_id, name);
  if (slot == 0) return nullptr;
  CField* f = Field_At(slot);
  if (f) m_msg_displacement += f->m_len;
  return f;
}

int CMessage::Layout_Entry(int slot) {
  if (m_layout_private || m_layout == nullptr || slot < 0) return -1;
  const CMessageLayout* l = m_layout;
  if (static_cast<size_t>(slot) >= l->last_of_slot.size()) return -1;
  int e = l->last_of_slot[static_cast<size_t>(slot)];
  while (e >= m_layout_used) e = l->entries[static_cast<size_t>(e)].prev;
  return e;
}

CField* CMessage::Field_At(int slot) {
  CField* f = m_field.Get(slot);
  if (f) return f;
  int e = Layout_Entry(slot);
  if (e < 0) return nullptr;
  const CMessageLayoutEntry& en = m_layout->entries[static_cast<size_t>(e)];
  f = New_Field(en.field_id, slot, en.cursor);
  if (en.name) f->Set_Name(en.name, en.code);
  if (en.no_change) f->m_no_change_message_flag = 1;
  m_field.Put(slot, f);
  return f;
}

// This object's constructor left the class layout: build every field it
// followed so far, and build the rest as they are created.
void CMessage::Go_Private() {
  if (m_layout != nullptr) {
    for (int i = 0; i < m_layout_used; i++) {
      int slot = m_layout->entries[static_cast<size_t>(i)].slot;
      if (Layout_Entry(slot) == i) Field_At(slot);
    }
  }
  m_layout_private = 1;
}

int CMessage::Slot_Name(int slot, char const** name, int* code) {
  CField* f = m_field.Get(slot);
  if (f) {
    if (!f->Is_Named()) return 0;
    *name = f->m_field_name;
    *code = f->m_field_name_code;
    return 1;
  }
  int e = Layout_Entry(slot);
  if (e < 0) return 0;
  const CMessageLayoutEntry& en = m_layout->entries[static_cast<size_t>(e)];
  if (en.name == nullptr || en.code == 0) return 0;
  *name = en.name;
  *code = en.code;
  return 1;
}

// Where this object placed the block: the cursor of a field of the block that
// its class laid out; -1 when it laid out none.
int CMessage::Block_Cursor(int block) {
  if (m_layout != nullptr) {
    for (int i = 0; i < m_layout_used; i++) {
      const CMessageLayoutEntry& en = m_layout->entries[static_cast<size_t>(i)];
      if (Block_Of(en.field_id) == block) return en.cursor;
    }
  }
  for (int i = 0; i < m_field.Count(); i++) {
    CField* f = m_field.At(i);
    if (f->m_parent == this && Block_Of(f->m_field_id) == block)
      return f->m_displacement - glb_field_equivalence[f->m_field_id].field_offset;
  }
  return -1;
}

CField* CMessage::Detached_Field(int field_id, int slot) {
  static CMessage* scratch = [] {
    int longest = 0;
    for (int i = 0; i < MAX_NUMBER_FIELDS_EQUIVALENCE; i++)
      if (glb_field_equivalence[i].field_len > longest) longest = glb_field_equivalence[i].field_len;
    return new CMessage(nullptr, longest);
  }();
  if (field_id < 0 || field_id >= MAX_NUMBER_FIELDS_EQUIVALENCE) field_id = MSG_NUMBER_FIELD;
  int cursor = -glb_field_equivalence[field_id].field_offset;
  CField* f = scratch->New_Field(field_id, 0, cursor);
  if (f == nullptr) {
    int saved = scratch->m_msg_displacement;
    scratch->m_msg_displacement = cursor;
    f = new CAlpha(scratch, field_id, 0);
    scratch->m_msg_displacement = saved;
  }
  // Its decoded-value flag is this message's flag of the slot, so that no two
  // such fields share one.
  if (slot > 0) f->m_msg_field_init_pointer = Get_Field_Init_Pointer(slot);
  *f->m_msg_field_init_pointer = 0;
  return f;
}

CField* CMessage::Create_On_Demand(int field_id, int slot) {
  const FIELD_EQUIVALENCE& row = glb_field_equivalence[field_id];
  if (row.field_type < FLD_SHORT || row.field_type > FLD_DATE) {
    COMMON_Put_Syslog_Message(1, "Error: bad field type, id = %d, line =%d \n", field_id,
                              row.file_line);
    return Detached_Field(field_id, slot);
  }
  // The kinds that read a fixed width whatever their clipped length.
  int width = row.field_type == FLD_SHORT || row.field_type == FLD_UNSIGNED_SHORT ? 2
              : row.field_type == FLD_UNSIGNED_INT                               ? 4
              : row.field_type == FLD_DATE                                       ? row.field_len
                                                                                 : 1;
  int end = m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE;
  auto fits = [&](int pos) { return pos >= 0 && pos + width <= end; };
  // A class whose cursor ended at or past its data kept fields there: a field
  // of another block goes where the class put that block instead.
  int cursor = m_msg_displacement;
  if (!(cursor < m_data_len && fits(cursor + row.field_offset))) {
    cursor = Block_Cursor(Block_Of(field_id));
    if (cursor < 0 || !fits(cursor + row.field_offset)) {
      COMMON_Put_Syslog_Message(1, "Error: field line (%d) has no place in message-id %d\n",
                                row.file_line, m_message_id);
      return Detached_Field(field_id, slot);
    }
  }
  return New_Field(field_id, slot, cursor);
}

CField& CMessage::operator[](int field_id) {
  if (field_id < 0 || field_id >= MAX_NUMBER_FIELDS_EQUIVALENCE) {
    COMMON_Put_Syslog_Message(1, "Error: bad field id %d in message-id %d\n", field_id,
                              m_message_id);
    static CField* none = Detached_Field(MSG_NUMBER_FIELD, 0);
    return *none;
  }
  int slot = GetFieldPos(field_id);
  CField* f = Field_At(slot);
  if (f) return *f;
  FIELD_Report_No_Definition(field_id, m_message_id);
  f = Create_On_Demand(field_id, slot);
  m_field.Put(slot, f);
  return *f;
}

// ---- names and paths ----------------------------------------------------------------

int CMessage::Get_Code(char const* name) {
  uint32_t code = 1000;
  for (const char* p = name; *p && *p != '.' && *p != '['; p++)
    code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p))) ^ (code * 2);
  return static_cast<int>(code);
}

CField* CMessage::Find_Field(char const* path) {
  if (path == nullptr) return nullptr;
  size_t len = std::strlen(path);
  if (len >= MESSAGE_MAX_PATH) return nullptr;
  char buf[MESSAGE_MAX_PATH];
  std::memcpy(buf, path, len + 1);
  tolowerstr(buf);
  return Find_Path(buf);
}

// The slots whose field may carry this name code, ascending: those of the
// class layout's entries with the code and those of the fields the object
// built itself, so that lookups compare names only there. Names are given at
// creation; a field renamed later is found only by the walk. -1 when more
// than room slots.
int CMessage::Code_Slots(int code, int* slots, int room) {
  int n = 0;
  if (m_layout != nullptr) {
    const auto& bc = m_layout->by_code;
    auto it = std::lower_bound(bc.begin(), bc.end(), std::pair<int32_t, int32_t>(code, -1));
    for (; it != bc.end() && it->first == code; ++it)
      if (it->second < m_layout_used) {
        if (n == room) return -1;
        slots[n++] = m_layout->entries[static_cast<size_t>(it->second)].slot;
      }
  }
  // Fields built from the class layout carry their entry's name; the others
  // are on demand (unnamed) unless the object built its own fields.
  for (int i = 0; m_layout_private && i < m_field.Count(); i++)
    if (m_field.At(i)->m_field_name_code == code) {
      if (n == room) return -1;
      slots[n++] = m_field.Slot_At(i);
    }
  std::sort(slots, slots + n);
  return static_cast<int>(std::unique(slots, slots + n) - slots);
}

// The first slot whose name is the whole path ("nombre[2]" names an element
// field of its own), or 0. Such a name wins over the element path it looks
// like: otherwise the field named "nombre" would take it as element 2 of its
// reference and the field "nombre[2]" could never be found or walked past.
int CMessage::Exact_Slot(char* path, int code) {
  int few[16];
  int num = Code_Slots(code, few, 16);
  int cid = (m_message_id >= 0 && m_message_id < MAX_MESSAGES_TYPES) ? m_message_id : 0;
  int last = num >= 0 ? num : m_message_pos_num[cid];
  for (int k = 0; k < last; k++) {
    int slot = num >= 0 ? few[k] : k + 1;
    const char* name;
    int name_code;
    if (Slot_Name(slot, &name, &name_code) && name_code == code && std::strcmp(name, path) == 0)
      return slot;
  }
  return 0;
}

CField* CMessage::Find_Path(char* path) {
  int code = Get_Code(path);
  int exact = Exact_Slot(path, code);
  if (exact) return Field_At(exact);
  int few[16];
  int num = Code_Slots(code, few, 16);
  int cid = (m_message_id >= 0 && m_message_id < MAX_MESSAGES_TYPES) ? m_message_id : 0;
  int last = num >= 0 ? num : m_message_pos_num[cid];
  for (int k = 0; k < last; k++) {
    int slot = num >= 0 ? few[k] : k + 1;
    const char* name;
    int name_code;
    if (!Slot_Name(slot, &name, &name_code)) continue;
    char* after = Match_Name(name, name_code, path, code);
    if (after == nullptr) continue;
    CField* f = Field_At(slot);
    if (*after == '[') {
      char* close = nullptr;
      unsigned int n = Element_Number(after, &close);
      if (n == 0) continue;
      int status = 0;
      CMessage* rec = static_cast<CMessage*>(f->Do_Reference_Call(static_cast<int>(n), 1, &status));
      if (rec == nullptr) continue;
      if (status != REF_INDEXED) return nullptr;
      char* rest = close + 1;
      if (*rest == '.') return rec->Find_Field(rest + 1);
      if (*rest) return nullptr;
      return f;
    }
    if (*after == '.') {
      int status = 0;
      CMessage* rec = static_cast<CMessage*>(f->Do_Reference_Call(0, 1, &status));
      if (rec == nullptr) return nullptr;
      return rec->Find_Field(after + 1);
    }
    return f;
  }
  return nullptr;
}

CField* CMessage::Next_Field(char** path) {
  if (path == nullptr || *path == nullptr) return nullptr;
  return Walk(path, *path + MESSAGE_MAX_PATH);
}

// One level of the walk. *ppath is this level's part of the caller's buffer,
// which ends at end; nothing is written at or past end.
CField* CMessage::Walk(char** ppath, char* end) {
  char* path = *ppath;
  size_t room = static_cast<size_t>(end - path);
  if (std::strlen(path) >= room) return nullptr;
  tolowerstr(path);
  int code = Get_Code(path);
  bool take_next = *path == 0;
  int exact = take_next ? 0 : Exact_Slot(path, code);
  int cid = (m_message_id >= 0 && m_message_id < MAX_MESSAGES_TYPES) ? m_message_id : 0;
  int last = m_message_pos_num[cid];
  for (int slot = 1; slot <= last; slot++) {
    const char* name;
    int name_code;
    if (!Slot_Name(slot, &name, &name_code)) continue;
    if (take_next) {
      *ppath = path;
      return Field_At(slot);
    }
    if (exact && slot != exact) continue;
    char* after = Match_Name(name, name_code, path, code);
    if (after == nullptr) continue;
    CField* f = Field_At(slot);
    CMessage* rec = nullptr;
    int status = 0;
    if (*after == '[') {
      char* close = nullptr;
      unsigned int n = Element_Number(after, &close);
      if (n == 0) continue;
      char* rest = close + 1;
      if (*rest == 0 && n >= 2) n++;
      bool plain_first = false;
      for (;;) {
        rec = static_cast<CMessage*>(f->Do_Reference_Call(static_cast<int>(n), 1, &status));
        if (rec == nullptr || status == REF_NOT_FOUND) {
          take_next = true;
          break;
        }
        if (*rest == 0 && n >= 2) {
          // Rewrite the element number after the "[" as n followed by "]".
          char num[16];
          int w = std::snprintf(num, sizeof num, "%u]", n);
          if (w <= 0 || after + 1 + w >= end) {
            take_next = true;
            break;
          }
          std::memcpy(after + 1, num, static_cast<size_t>(w) + 1);
          rest = after + 1 + w;
        }
        if (*rest == '.') {
          char* inner = rest + 1;
          CField* g = rec->Walk(&inner, end);
          if (g) {
            *ppath = inner;
            return g;
          }
          if (status != REF_INDEXED) {
            take_next = true;
            break;
          }
          after[1] = 0;
          rest = after + 1;
          n++;
          continue;
        }
        if (*rest) return nullptr;
        if (n != 1) {
          *ppath = rest;
          return f;
        }
        plain_first = true;
        break;
      }
      if (!plain_first) continue;
      after = rest;  // the "." goes after "[1]"
    } else if (*after == '.') {
      rec = static_cast<CMessage*>(f->Do_Reference_Call(0, 1, &status));
      if (rec == nullptr) return nullptr;
      char* inner = after + 1;
      CField* g = rec->Walk(&inner, end);
      if (g) {
        *ppath = inner;
        return g;
      }
      take_next = true;
      continue;
    } else {
      rec = static_cast<CMessage*>(f->Do_Reference_Call(1, 0, &status));
      if (rec == nullptr || status == REF_NOT_FOUND) {
        take_next = true;
        continue;
      }
      if (status == REF_INDEXED) {
        if (after + 4 > end) {
          take_next = true;
          continue;
        }
        std::memcpy(after, "[1]", 4);
        *ppath = after + 3;
        return f;
      }
    }
    // A plain reference: descend into the record from its first field.
    if (after + 2 > end) {
      take_next = true;
      continue;
    }
    after[0] = '.';
    after[1] = 0;
    char* inner = after + 1;
    CField* g = rec->Walk(&inner, end);
    if (g) {
      *ppath = inner;
      return g;
    }
    take_next = true;
  }
  return nullptr;
}

// ---- owner table and identity --------------------------------------------------------

// A slot's record starts afresh: an identity left by the slot's previous record
// must neither pass for this record's (which would skip the uniqueness probe)
// nor be adopted by it.
void CMessage::Set_Owner_Table_Data(CTableBase* table, int pos_in_table) {
  m_table_ptr = table;
  m_pos_in_table = pos_in_table;
  m_env_crc32 = 0;
  m_env_crc32_to_use = 0;
}

int CMessage::Do_We_Maintain_It() { return m_table_ptr ? m_table_ptr->Do_We_Maintain_It() : 0; }

int CMessage::Init_Crc32() {
  if (m_table_ptr == nullptr) return 0;
  int64_t previous = m_env_crc32;
  uint32_t range_env = Glb_range_environment;
  int64_t identity;
  if (m_env_crc32_to_use != 0) {
    identity = m_env_crc32_to_use;
    m_env_crc32_to_use = 0;
  } else {
    uint32_t env = static_cast<unsigned int>((*this)[ENVIRONMENT]);
    if (env != 0 && env != range_env) {
      m_env_crc32 = MESSAGE_Env_Crc32(env, static_cast<unsigned int>((*this)[CRC32]));
      return 0;
    }
    uint32_t crc = 0;
    if (m_crc32_data_CField)
      crc = COMMON_Get_Crc32(m_crc32_data_CField->Get_Ptr(), m_crc32_data_CField->m_len, 0);
    identity = MESSAGE_Env_Crc32(range_env, crc);
  }
  if (identity == previous) {
    m_env_crc32 = identity;
    return 0;
  }
  // Probe for the first identity no other record of the table holds.
  uint32_t crc = static_cast<uint32_t>(static_cast<uint64_t>(identity));
  uint32_t probes = 0;
  for (;;) {
    CMessage* holder = m_table_ptr->Get_Record_By_Env_Crc32(identity);
    if (holder == nullptr || holder == this) break;
    if (++probes == 0) {
      COMMON_Put_Syslog_Message(1, "Error: no free record identity in table\n");
      break;
    }
    crc++;
    identity = MESSAGE_Env_Crc32(range_env, crc);
  }
  // A record moved off its data's CRC by an earlier probe lands where it was.
  if (identity == previous) {
    m_env_crc32 = identity;
    return 0;
  }
  m_env_crc32 = identity;
  uint64_t u = static_cast<uint64_t>(identity);
  (*this)[ENVIRONMENT] = static_cast<unsigned int>(u >> 32);
  (*this)[CRC32] = static_cast<unsigned int>(u & 0xFFFFFFFFu);
  return 1;
}

void CMessage::Init_Key(CIdxKey* key) {
  key->Init(0, static_cast<unsigned int>((*this)[REC_IDX]));
}

void CMessage::Init_Key(CEnvCrc32Key* key) { key->Init(m_env_crc32); }

int CMessage::Init() {
  std::memset(m_field_init, 0, sizeof m_field_init);
  return 0;
}

void CMessage::Take_Unic_Number(unsigned int unic_number) { m_unic_number = unic_number; }

// ---- buffers ---------------------------------------------------------------------------

// The owned buffer would otherwise be lost and the viewed one freed with the
// message: a message that views another buffer gives up its own.
void CMessage::Set_Data_Buff(char* buffer) {
  if (m_data_is_allocated && buffer != m_data) {
    std::free(m_data);
    m_data_is_allocated = 0;
  }
  m_data = buffer;
  CMessage::Init();
}

int CMessage::Update_Message_Info(char const* source) {
  if (m_data && source && m_data_len > 0) std::memmove(m_data, source, static_cast<size_t>(m_data_len));
  Init();
  return 0;
}

// A view's buffer belongs to its caller, who sizes it; a buffer the other
// message owns is read no further than its spare bytes.
int CMessage::operator=(CMessage& other) {
  if (this != &other && m_data && other.m_data) {
    int n = m_data_len + MESSAGE_EXTRA_USED_SIZE;
    int avail = other.m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE;
    if (other.m_data_is_allocated && n > avail) n = avail;
    std::memmove(m_data, other.m_data, static_cast<size_t>(n));
  }
  Init();
  return 0;
}

void CMessage::Backup(char* target) {
  if (m_data && target) std::memmove(target, m_data, static_cast<size_t>(m_data_len));
}

void CMessage::Restore(char const* source) {
  if (m_data && source) std::memmove(m_data, source, static_cast<size_t>(m_data_len));
}

void CMessage::Clean_Data_Buffer() {
  if (m_data)
    std::memset(m_data + MSG_NUMBER_FIELD_SIZE, 0,
                static_cast<size_t>(m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE - MSG_NUMBER_FIELD_SIZE));
}

void CMessage::Zero_Data_Buffer() {
  Clean_Data_Buffer();
  CMessage::Init();
}

// ---- the two buffer shapes ---------------------------------------------------------------

void CMessage::Init_Header_Msg() {
  for (int id = CODIGO_PRIMARYUSER; id <= RELLENO_2_CABEZA; id++)
    Init_Field(id, MSG_Head_Field_Name(id));
}

void CMessage::Construct_Global_Table_Header() {
  m_type = MSG_TYPE_GLOBALTABLE;
  int slot = Init_Field_Ex(MSG_NUMBER_FIELD, nullptr, 1);
  CField* code = slot ? Field_At(slot) : nullptr;
  if (code) {
    m_msg_displacement += code->m_len;
    *code = MSS_TABLA_GLOBAL;
  }
  Init_Field_Ex(I_OP, "i_op", 1);
  Init_Field_Ex(DATA_CODE, "data_code", 1);
  Init_Field(REC_NUM, "rec_num");
  Init_Field(REC_IDX, nullptr);
  Init_Field_Ex(ENV_CRC32, nullptr, 1);
  Init_Field_Ex(ENVIRONMENT, nullptr, 1);
  Init_Field_Ex(CRC32, nullptr, 1);
  Init_Field(DATA_INFO, "data_info");
}

CGTHeader::CGTHeader(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE) {
  m_message_id = CGTHEADER_TYPE;
  m_type = MSG_TYPE_GLOBALTABLE;
  Construct_Global_Table_Header();
  m_msg_displacement += GTABLE_HEADER_SIZE;
}

// ---- head template --------------------------------------------------------------------------

static_assert(sizeof(CABEZA_DFN) == 82, "head template is 82 bytes");
static_assert(offsetof(CABEZA_DFN, codigo_primaryuser) == 0, "");
static_assert(offsetof(CABEZA_DFN, bandera_mensaje_persistente) == 4, "");
static_assert(offsetof(CABEZA_DFN, no_guardar_log_destinatarios) == 5, "");
static_assert(offsetof(CABEZA_DFN, guardar_log_remitente) == 6, "");
static_assert(offsetof(CABEZA_DFN, marca_procesado) == 7, "");
static_assert(offsetof(CABEZA_DFN, codigo_dataserver) == 8, "");
static_assert(offsetof(CABEZA_DFN, numero_remitente) == 10, "");
static_assert(offsetof(CABEZA_DFN, numero_dataserver) == 14, "");
static_assert(offsetof(CABEZA_DFN, log) == 18, "");
static_assert(offsetof(CABEZA_DFN, usuario) == 19, "");
static_assert(offsetof(CABEZA_DFN, hora) == 23, "");
static_assert(offsetof(CABEZA_DFN, fecha) == 29, "");
static_assert(offsetof(CABEZA_DFN, milisegundo) == 38, "");
static_assert(offsetof(CABEZA_DFN, bandera_destinatarios) == 42, "");
static_assert(offsetof(CABEZA_DFN, bandera_tipo_horas) == 43, "");
static_assert(offsetof(CABEZA_DFN, hora_local_remitente) == 44, "");
static_assert(offsetof(CABEZA_DFN, relleno_1_cabeza) == 50, "");
static_assert(offsetof(CABEZA_DFN, sucursal) == 52, "");
static_assert(offsetof(CABEZA_DFN, bandera_institucion_especial_remitente) == 60, "");
static_assert(offsetof(CABEZA_DFN, funcion_institucion_remitente) == 61, "");
static_assert(offsetof(CABEZA_DFN, diezmilesima_local_remitente) == 76, "");
static_assert(offsetof(CABEZA_DFN, relleno_2_cabeza) == 80, "");

uint32_t CABEZA_Get_Le32(const void* member) { return get_le32(member); }

void CABEZA_Put_Le32(void* member, uint32_t value) { put_le32(member, value); }
