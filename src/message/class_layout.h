// The layouts of the message classes, settled once per process: for every
// class of the catalogue the fields its constructor creates, in order, with
// their slots, cursors and names, and an index of the names by code. An
// object of a class adopts its class's layout and builds a field only when
// it is first reached.
//
// Threads: the layouts are recorded by MSG_Register_Class_Layouts, once, under
// a once-guard that every message construction passes; afterwards they are
// only read, by any thread, without a lock.
#ifndef VELTA_MESSAGE_CLASS_LAYOUT_H
#define VELTA_MESSAGE_CLASS_LAYOUT_H

#include <cstdint>
#include <utility>
#include <vector>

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
// repeats; one whose constructor does something else builds its fields itself.
struct CMessageLayout {
  int class_id;
  int data_len;
  int type;
  std::vector<CMessageLayoutEntry> entries;
  std::vector<int32_t> last_of_slot;  // by slot: latest entry, -1 for none
  // (name code, entry) of the named entries, sorted, for lookups by name.
  std::vector<std::pair<int32_t, int32_t>> by_code;
  CMessageLayout* next;

  // Appends one entry (only while the layout is being recorded).
  void Add(const CMessageLayoutEntry& e);
  // The entry that holds the slot among the first `used` entries, or -1.
  int Entry_Of_Slot(int slot, int used) const;
};

// Builds one object of every catalogue class, once per process, recording
// each class's layout. Every message construction calls it first; a call made
// while the registration runs on the same thread returns at once.
void MSG_Register_Class_Layouts();

// The settled layout of (class id, message length, form); while the
// registration runs on this thread, a layout is created to be recorded when
// there is none. Null for a class the catalogue does not build.
CMessageLayout* MSG_Class_Layout(int class_id, int data_len, int type);

// True on the thread that runs the registration, while it runs.
bool MSG_Recording_Layouts();

#endif
