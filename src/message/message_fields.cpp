// The fields of a message object: the container of the fields it built, the
// views built from its class's layout (the recent ones kept, the others built
// again when reached), fields created on demand and the per-thread scratch
// message of fields that have no place in a buffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <typeinfo>
#include <vector>

#include "message/layout_registry.h"
#include "message/message.h"

namespace {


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

// Views are built and dropped as hosts read: their memory is recycled, per
// thread and per kind of field, a few blocks of each.
constexpr int kKeptBlocks = 4;

size_t Kind_Size(int kind) {
  switch (kind) {
    case FLD_SHORT: return sizeof(CShort);
    case FLD_UNSIGNED_SHORT: return sizeof(CUnsignedShort);
    case FLD_UNSIGNED_INT: return sizeof(CUnsignedInt);
    case FLD_NUM_ASCII_INT: return sizeof(CNumAsciiInt);
    case FLD_NUM_ASCII_DOUBLE: return sizeof(CNumAsciiDouble);
    case FLD_ALPHA: return sizeof(CAlpha);
    case FLD_INT: return sizeof(CInteger);
    default: return sizeof(CDate);
  }
}

struct BlockCache {
  struct Block {
    Block* next;
  };
  Block* head[FLD_DATE + 1] = {};
  int num[FLD_DATE + 1] = {};
  bool alive = true;
  ~BlockCache() {
    alive = false;
    for (Block*& h : head)
      while (h) {
        Block* n = h->next;
        ::operator delete(h);
        h = n;
      }
  }
};
thread_local BlockCache t_blocks;

void* Take_Block(int kind) {
  BlockCache& c = t_blocks;
  BlockCache::Block* b = c.head[kind];
  if (b == nullptr) return ::operator new(Kind_Size(kind));
  c.head[kind] = b->next;
  c.num[kind]--;
  return b;
}

void Give_Block(int kind, void* p) {
  BlockCache& c = t_blocks;
  if (!c.alive || kind < FLD_SHORT || kind > FLD_DATE || c.num[kind] >= kKeptBlocks) {
    ::operator delete(p);
    return;
  }
  BlockCache::Block* b = static_cast<BlockCache::Block*>(p);
  b->next = c.head[kind];
  c.head[kind] = b;
  c.num[kind]++;
}

// Scratch messages of fields that cannot be placed in their own message, one
// per thread that needs one; kept for the process's life, since such fields
// live in the records that asked for them.
std::mutex L_scratch_lock;
std::vector<void*>* L_scratch_kept;

void Keep_Scratch(void* p) {
  std::lock_guard<std::mutex> g(L_scratch_lock);
  if (L_scratch_kept == nullptr) L_scratch_kept = new std::vector<void*>;
  L_scratch_kept->push_back(p);
}

}  // namespace

// ---- the fields an object built -----------------------------------------------

CMessageFields::CMessageFields(int room) : m_room(room) {}

CMessageFields::~CMessageFields() { std::free(m_items); }

int CMessageFields::Find(int slot) const {
  const Item* at = std::lower_bound(m_items, m_items + m_num, slot,
                                    [](const Item& item, int s) { return item.slot < s; });
  return static_cast<int>(at - m_items);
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

// ---- fields built from the class layout ------------------------------------------------

CField* CMessage::New_Field(int field_id, int slot, int cursor) {
  int saved = m_msg_displacement;
  m_msg_displacement = cursor;
  CField* f = nullptr;
  int kind = glb_field_equivalence[field_id].field_type;
  if (kind >= FLD_SHORT && kind <= FLD_DATE) {
    void* mem = Take_Block(kind);
    switch (kind) {
      case FLD_SHORT: f = new (mem) CShort(this, field_id, slot); break;
      case FLD_UNSIGNED_SHORT: f = new (mem) CUnsignedShort(this, field_id, slot); break;
      case FLD_UNSIGNED_INT: f = new (mem) CUnsignedInt(this, field_id, slot); break;
      case FLD_NUM_ASCII_INT: f = new (mem) CNumAsciiInt(this, field_id, slot); break;
      case FLD_NUM_ASCII_DOUBLE: f = new (mem) CNumAsciiDouble(this, field_id, slot); break;
      case FLD_ALPHA: f = new (mem) CAlpha(this, field_id, slot); break;
      case FLD_INT: f = new (mem) CInteger(this, field_id, slot); break;
      default: f = new (mem) CDate(this, field_id, slot); break;
    }
  }
  m_msg_displacement = saved;
  // A new field has no decoded value yet, whatever the slot's flag says.
  if (f) *f->m_msg_field_init_pointer = 0;
  return f;
}

// The kind a view was built as: the dictionary's, or text for a detached
// field of an untyped id.
void CMessage::Drop_Field(CField* f) {
  if (f == nullptr) return;
  int id = f->m_field_id;
  int kind = id >= 0 && id < MAX_NUMBER_FIELDS_EQUIVALENCE ? glb_field_equivalence[id].field_type : 0;
  if (kind < FLD_SHORT || kind > FLD_DATE) kind = FLD_ALPHA;
  f->~CField();
  Give_Block(kind, f);
}

int CMessage::Layout_Entry(int slot) {
  if (m_layout_private || m_layout == nullptr || slot < 0) return -1;
  return m_layout->Entry_Of_Slot(slot, m_layout_used);
}

CField* CMessage::Build_From_Layout(int slot) {
  int e = Layout_Entry(slot);
  if (e < 0) return nullptr;
  const CMessageLayoutEntry& en = m_layout->entries[static_cast<size_t>(e)];
  CField* f = New_Field(en.field_id, slot, en.cursor);
  if (f == nullptr) return nullptr;
  if (en.name) f->Set_Name(en.name, en.code);
  if (en.no_change) f->m_no_change_message_flag = 1;
  // What the class's constructor changed in this view, when the object took
  // the constructor's work over.
  if (const CClassImageView* v = Image_View(slot)) {
    f->m_policy_f = v->policy;
    f->m_index = v->index;
    f->m_elem_len = v->elem_len;
    f->Set_Name(v->name, v->code);
  }
  m_field.Put(slot, f);
  return f;
}

const CClassImageView* CMessage::Image_View(int slot) const {
  if (m_image == nullptr) return nullptr;
  for (const CClassImageView& v : m_image->views)
    if (v.slot == slot) return &v;
  return nullptr;
}

CField* CMessage::Field_At(int slot) {
  CField* f = m_field.Get(slot);
  if (f) return f;
  if (Layout_Entry(slot) < 0) return nullptr;
  Keep_Recent(slot);
  return Build_From_Layout(slot);
}

// A view that is what the layout builds can be dropped and built again at
// will; one that differs holds something of this object's own.
bool CMessage::View_Matches(const CField* f, int slot, const CClassImageView* kept) {
  int e = Layout_Entry(slot);
  if (e < 0 || f->m_parent != this) return false;
  if (kept == nullptr && f == m_crc32_data_CField) return false;
  const CMessageLayoutEntry& en = m_layout->entries[static_cast<size_t>(e)];
  const FIELD_EQUIVALENCE& row = glb_field_equivalence[en.field_id];
  int disp = en.cursor + row.field_offset;
  int limit = disp < m_data_len ? m_data_len : m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE;
  int len = row.field_len;
  if (disp + len > limit) len = limit - disp;
  if (len < 0) len = 0;
  int no_change = en.no_change ? 1 : (m_use_transaction ? 0 : 1);
  char* flag = slot < MAX_REFERENCED_FIELDS_IN_A_MESSAGE ? &m_field_init[slot] : &m_field_init[0];
  CClassImageView laid_out = {slot, nullptr, 0, 0, en.name, en.name ? en.code : 0};
  if (kept == nullptr) kept = Image_View(slot);
  const CClassImageView& v = kept ? *kept : laid_out;
  return f->m_field_id == en.field_id && f->m_displacement == disp && f->m_len == len &&
         f->m_type == row.field_type && f->m_decimal_len == row.field_decimal_len &&
         f->m_ref_value == row.field_reference && f->m_policy_f == v.policy &&
         f->m_index == v.index && f->m_elem_len == v.elem_len && f->m_field_name == v.name &&
         f->m_field_name_code == v.code && f->m_no_change_message_flag == no_change &&
         f->m_msg_field_init_pointer == flag;
}

// Keeps at most m_recent_cap views built from the layout: the
// oldest is dropped unless it differs from the layout (then it stays for the
// object's life, outside this count).
void CMessage::Keep_Recent(int slot) {
  if (m_recent_num == m_recent_cap) {
    int old = m_recent[m_recent_head];
    CField* g = old != slot ? m_field.Get(old) : nullptr;
    if (g != nullptr && View_As_Laid_Out(g, old)) Drop_Field(m_field.Take(old));
    m_recent[m_recent_head] = slot;
    m_recent_head = (m_recent_head + 1) % m_recent_cap;
    return;
  }
  m_recent[(m_recent_head + m_recent_num) % m_recent_cap] = slot;
  m_recent_num++;
}

// This object's constructor left the class layout: build every field it
// followed so far, and build the rest as they are created.
void CMessage::Go_Private() {
  if (m_layout != nullptr) {
    for (int i = 0; i < m_layout_used; i++) {
      int slot = m_layout->entries[static_cast<size_t>(i)].slot;
      if (Layout_Entry(slot) == i && m_field.Get(slot) == nullptr) Build_From_Layout(slot);
    }
  }
  m_layout_private = 1;
  m_recent_num = 0;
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
  const char* n = en.name;
  int c = en.code;
  if (const CClassImageView* v = Image_View(slot)) {
    n = v->name;
    c = v->code;
  }
  if (n == nullptr || c == 0) return 0;
  *name = n;
  *code = c;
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
  thread_local CMessage* scratch = nullptr;
  if (scratch == nullptr) {
    int longest = 0;
    for (int i = 0; i < MAX_NUMBER_FIELDS_EQUIVALENCE; i++)
      if (glb_field_equivalence[i].field_len > longest) longest = glb_field_equivalence[i].field_len;
    scratch = new CMessage(nullptr, longest);
    Keep_Scratch(scratch);
  }
  if (field_id < 0 || field_id >= MAX_NUMBER_FIELDS_EQUIVALENCE) field_id = MSG_NUMBER_FIELD;
  int cursor = -glb_field_equivalence[field_id].field_offset;
  CField* f = scratch->New_Field(field_id, 0, cursor);
  if (f == nullptr) {
    int saved = scratch->m_msg_displacement;
    scratch->m_msg_displacement = cursor;
    f = new (Take_Block(FLD_ALPHA)) CAlpha(scratch, field_id, 0);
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
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: bad field type, id = %d, line =%d \n", field_id,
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
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: field line (%d) has no place in message-id %d\n",
                                row.file_line, m_message_id);
      return Detached_Field(field_id, slot);
    }
  }
  return New_Field(field_id, slot, cursor);
}

CField& CMessage::operator[](int field_id) {
  if (field_id < 0 || field_id >= MAX_NUMBER_FIELDS_EQUIVALENCE) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: bad field id %d in message-id %d\n", field_id,
                              m_message_id);
    thread_local CField* none = nullptr;
    if (none == nullptr) {
      none = Detached_Field(MSG_NUMBER_FIELD, 0);
      Keep_Scratch(none);
    }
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

char MESSAGE_First_Char(CMessage* m, int field_id) { return (*m)[field_id].Get_Ptr()[0]; }

// ---- taking over a class's construction ------------------------------------------------

CClassImage* CMessage::Make_Class_Image(CMessage& p, CMessage& q) {
  if (p.m_layout == nullptr || p.m_layout_private || q.m_layout != p.m_layout ||
      q.m_layout_private || q.m_layout_used != p.m_layout_used || q.m_data_len != p.m_data_len ||
      q.m_msg_displacement != p.m_msg_displacement || q.m_type != p.m_type ||
      q.m_message_id != p.m_message_id || p.m_data == nullptr || q.m_data == nullptr)
    return nullptr;
  CClassImage* im = new CClassImage;
  im->cls = &typeid(p);
  im->class_id = p.m_message_id;
  im->data_len = p.m_data_len;
  im->type = p.m_type;
  im->cursor = p.m_msg_displacement;
  im->used = p.m_layout_used;
  im->layout = p.m_layout;
  im->crc_slot = 0;
  bool ok = true;
  for (int i = 0; ok && i < p.m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE; i++) {
    char a = p.m_data[i];
    char b = q.m_data[i];
    if (a == 0 && b == static_cast<char>(0xFF)) continue;
    ok = a == b;  // a byte written whatever the buffer held
    im->writes.emplace_back(i, a);
  }
  for (int i = 0; ok && i < p.m_field.Count(); i++) {
    int slot = p.m_field.Slot_At(i);
    CField* f = p.m_field.At(i);
    if (f == p.m_crc32_data_CField) im->crc_slot = slot;
    if (p.View_Matches(f, slot, nullptr)) continue;
    CClassImageView v = {slot,     f->m_policy_f,   f->m_index,
                         f->m_elem_len, f->m_field_name, f->m_field_name_code};
    ok = p.View_Matches(f, slot, &v);
    if (ok && !(f == p.m_crc32_data_CField && v.policy == nullptr && v.index == 0 &&
                v.elem_len == 0 && p.Layout_Entry(slot) >= 0 &&
                v.name == p.m_layout->entries[static_cast<size_t>(p.Layout_Entry(slot))].name))
      im->views.push_back(v);
  }
  if (ok && p.m_crc32_data_CField != nullptr && im->crc_slot == 0) ok = false;
  if (!ok) {
    delete im;
    return nullptr;
  }
  return im;
}

int CMessage::Adopt_Class_Layout() {
  if (m_layout != nullptr || m_layout_private || m_field.Count() != 0 || m_data == nullptr ||
      MSG_Recording_Layouts())
    return 0;
  const CClassImage* im = MSG_Class_Image(typeid(*this));
  if (im == nullptr || im->data_len != m_data_len) return 0;
  m_message_id = im->class_id;
  m_type = im->type;
  m_msg_displacement = im->cursor;
  m_layout = im->layout;
  m_layout_used = im->used;
  for (const auto& w : im->writes) m_data[w.first] = w.second;
  m_image = im;  // the views it changed are built with those changes when reached
  if (im->crc_slot != 0) {
    m_crc32_data_CField = m_field.Get(im->crc_slot);
    if (m_crc32_data_CField == nullptr) m_crc32_data_CField = Build_From_Layout(im->crc_slot);
  }
  return 1;
}
