// The once-per-process record of every catalogue class's layout.
#include "message/class_layout.h"

#include <algorithm>
#include <mutex>

#include "message/catalogue.h"
#include "message/message.h"

namespace {

CMessageLayout* L_layouts[MAX_MESSAGES_TYPES];
std::once_flag L_registered;
// Kept per thread so that only the registering thread skips the once-guard; other threads read
// false and wait in it until the layouts are complete.
thread_local bool t_recording = false;

void Build_Each(const MSG_FACTORY_TABLE& table) {
  // The object matters only for what its constructor records, so it is deleted at once.
  for (int i = 0; i < table.count; i++) delete table.entries[i].create(nullptr);
}

}  // namespace

void CMessageLayout::Add(const CMessageLayoutEntry& e_in) {
  CMessageLayoutEntry e = e_in;
  size_t k = entries.size();
  size_t slot = static_cast<size_t>(e.slot);
  if (last_of_slot.size() <= slot) last_of_slot.resize(slot + 1, -1);
  // The previous holder must be read before the slot is overwritten: if entry 2 holds slot 4 and
  // entry 6 takes it, entry 6 gets prev 2.
  e.prev = last_of_slot[slot];
  last_of_slot[slot] = static_cast<int32_t>(k);
  entries.push_back(e);
  if (e.name && e.code != 0) {
    std::pair<int32_t, int32_t> key(e.code, static_cast<int32_t>(k));
    // The new index is the largest so far, so entries that share a code stay in creation order.
    by_code.insert(std::upper_bound(by_code.begin(), by_code.end(), key), key);
  }
}

int CMessageLayout::Entry_Of_Slot(int slot, int used) const {
  if (slot < 0 || static_cast<size_t>(slot) >= last_of_slot.size()) return -1;
  // Starts at the latest holder and steps back past entries the object has not reached. With
  // holders 2 and 6, used 5 gives 2 and used 1 gives -1; used must not be negative.
  int e = last_of_slot[static_cast<size_t>(slot)];
  while (e >= used) e = entries[static_cast<size_t>(e)].prev;
  return e;
}

bool MSG_Recording_Layouts() { return t_recording; }

void MSG_Register_Class_Layouts() {
  if (t_recording) return;
  std::call_once(L_registered, [] {
    t_recording = true;
    Build_Each(glb_msg_factories_order_session);
    Build_Each(glb_msg_factories_records);
    t_recording = false;
  });
}

CMessageLayout* MSG_Class_Layout(int class_id, int data_len, int type) {
  if (class_id < 0 || class_id >= MAX_MESSAGES_TYPES) return nullptr;
  CMessageLayout** link = &L_layouts[class_id];
  for (; *link; link = &(*link)->next) {
    CMessageLayout* l = *link;
    if (l->data_len == data_len && l->type == type) return l;
  }
  if (!t_recording) return nullptr;
  CMessageLayout* l = new CMessageLayout;
  l->class_id = class_id;
  l->data_len = data_len;
  l->type = type;
  l->next = nullptr;
  *link = l;
  return l;
}
