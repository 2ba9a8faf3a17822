// The once-per-process record of every catalogue class's layout.
#include "message/layout_registry.h"

#include <algorithm>
#include <mutex>

#include "message/catalogue.h"
#include "message/message.h"

namespace {

CMessageLayout* L_layouts[MAX_MESSAGES_TYPES];
std::vector<CClassImage*>* L_images;
std::once_flag L_registered;
thread_local bool t_recording = false;

// Two objects of each class: one over an owned (zeroed) buffer, one over a
// buffer of 0xFF bytes, so that the bytes the constructor writes show
// whatever the buffer held.
void Build_Each(const MSG_FACTORY_TABLE& table) {
  // The first object supplies the length for the second one's buffer, so it has to be created
  // first. A class for which Make_Class_Image returns null gets no image.
  for (int i = 0; i < table.count; i++) {
    CMessage* owned = table.entries[i].create(nullptr);
    std::vector<char> filled(static_cast<size_t>(owned->m_data_len) + MESSAGE_EXTRA_ALLOCATED_SIZE,
                             static_cast<char>(0xFF));
    CMessage* over = table.entries[i].create(filled.data());
    if (CClassImage* im = CMessage::Make_Class_Image(*owned, *over)) L_images->push_back(im);
    // The object goes before its buffer, which lives until the end of this pass.
    delete over;
    delete owned;
  }
}

}  // namespace

void CMessageLayout::Add(const CMessageLayoutEntry& e_in) {
  CMessageLayoutEntry e = e_in;
  size_t k = entries.size();
  size_t slot = static_cast<size_t>(e.slot);
  // Slots skipped by the growth are marked -1, so a first entry at slot 5 leaves slots 0 to 4
  // empty.
  if (last_of_slot.size() <= slot) last_of_slot.resize(slot + 1, -1);
  e.prev = last_of_slot[slot];
  last_of_slot[slot] = static_cast<int32_t>(k);
  entries.push_back(e);
  if (e.name && e.code != 0) {
    std::pair<int32_t, int32_t> key(e.code, static_cast<int32_t>(k));
    by_code.insert(std::upper_bound(by_code.begin(), by_code.end(), key), key);
  }
}

int CMessageLayout::Entry_Of_Slot(int slot, int used) const {
  if (slot < 0 || static_cast<size_t>(slot) >= last_of_slot.size()) return -1;
  int e = last_of_slot[static_cast<size_t>(slot)];
  while (e >= used) e = entries[static_cast<size_t>(e)].prev;
  return e;
}

namespace {

// The unsigned cast lets the product wrap for any code, negative ones included. The mask must be a
// power of two minus one.
inline size_t Bucket(int32_t code, size_t mask) {
  return (static_cast<uint32_t>(code) * 0x9E3779B1u >> 7) & mask;
}

}  // namespace

void CMessageLayout::Build_Code_Index() {
  // At least half of the table stays free, so a probe always meets an empty bucket and ends.
  // Twenty named entries need 40 places and get 64.
  size_t room = 16;
  while (room < 2 * by_code.size()) room *= 2;
  code_index.assign(room, -1);
  for (size_t i = 0; i < by_code.size(); i++) {
    // Only the first of a run of equal codes is indexed; the others follow it directly in by_code.
    if (i > 0 && by_code[i - 1].first == by_code[i].first) continue;
    size_t b = Bucket(by_code[i].first, room - 1);
    while (code_index[b] >= 0) b = (b + 1) & (room - 1);
    code_index[b] = static_cast<int32_t>(i);
  }
}

// Returns a position in by_code, not an entry number, and by_code.size() when the code is absent.
size_t CMessageLayout::First_Of_Code(int32_t code) const {
  if (code_index.empty()) {  // while the layouts are being recorded
    auto at = std::lower_bound(by_code.begin(), by_code.end(), code,
                               [](const std::pair<int32_t, int32_t>& p, int32_t c) { return p.first < c; });
    return at != by_code.end() && at->first == code ? static_cast<size_t>(at - by_code.begin())
                                                    : by_code.size();
  }
  size_t mask = code_index.size() - 1;
  for (size_t b = Bucket(code, mask);; b = (b + 1) & mask) {
    int32_t i = code_index[b];
    // An empty bucket proves absence, because insertion would have used it before moving on.
    if (i < 0) return by_code.size();
    if (by_code[static_cast<size_t>(i)].first == code) return static_cast<size_t>(i);
  }
}

bool MSG_Recording_Layouts() { return t_recording; }

void MSG_Register_Class_Layouts() {
  // A constructor run by the registration comes back here; entering call_once again on the same
  // thread would deadlock.
  if (t_recording) return;
  std::call_once(L_registered, [] {
    t_recording = true;
    L_images = new std::vector<CClassImage*>;
    Build_Each(glb_msg_factories_order_session);
    Build_Each(glb_msg_factories_records);
    // Indexing waits until every class is recorded, since the index stores positions in by_code
    // and a later insertion would shift them.
    for (CMessageLayout* first : L_layouts)
      for (CMessageLayout* l = first; l; l = l->next) l->Build_Code_Index();
    t_recording = false;
  });
}

const CClassImage* MSG_Class_Image(const std::type_info& cls) {
  // The list does not exist until registration has begun, so the answer is null before that.
  if (L_images == nullptr) return nullptr;
  for (const CClassImage* im : *L_images)
    if (im->cls == &cls) return im;
  return nullptr;
}

CMessageLayout* MSG_Class_Layout(int class_id, int data_len, int type) {
  if (class_id < 0 || class_id >= MAX_MESSAGES_TYPES) return nullptr;
  CMessageLayout** link = &L_layouts[class_id];
  // Walks the links rather than the nodes, so at the end link is the empty pointer to fill,
  // whether that is the table slot or the last node's next.
  for (; *link; link = &(*link)->next) {
    CMessageLayout* l = *link;
    if (l->data_len == data_len && l->type == type) return l;
  }
  // Only the recording thread may append, which lets the others read the chains without a lock.
  if (!t_recording) return nullptr;
  CMessageLayout* l = new CMessageLayout;
  l->class_id = class_id;
  l->data_len = data_len;
  l->type = type;
  l->next = nullptr;
  *link = l;
  return l;
}
