// The layouts of the message classes, settled once per process: for every
// class of the catalogue the fields its constructor creates, in order, with
// their slots, cursors and names, and an index of the names by code. An
// object of a class adopts its class's layout and builds a field only when
// it is first reached.
//
// Threads: the layouts are recorded by MSG_Register_Class_Layouts, once, under
// a once-guard that every message construction passes; afterwards they are
// only read, by any thread, without a lock.
#ifndef VELTA_MESSAGE_LAYOUT_REGISTRY_H
#define VELTA_MESSAGE_LAYOUT_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

class CField;
typedef char* policy_f(CField* field);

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
  // Open-addressed index of by_code: for each code its first position there;
  // -1 marks an empty bucket. Built when the layouts are settled.
  std::vector<int32_t> code_index;
  CMessageLayout* next;

  // Appends one entry (only while the layout is being recorded).
  void Add(const CMessageLayoutEntry& e);
  // The entry that holds the slot among the first `used` entries, or -1.
  int Entry_Of_Slot(int slot, int used) const;
  // The first position of the code in by_code, or by_code.size() when absent.
  size_t First_Of_Code(int32_t code) const;
  void Build_Code_Index();
};

// What a catalogue class's constructor leaves in a new object besides the
// fields of its layout, so that another object of the class can take it over
// at once (CMessage::Adopt_Class_Layout): its ids, form and cursor, the bytes
// it writes into the buffer whatever the buffer held, and the views it
// changed (a policy, a name, an element view) or keeps as the identity's
// record-data field.
struct CClassImageView {
  int32_t slot;
  policy_f* policy;
  int32_t index;
  int32_t elem_len;
  const char* name;
  int32_t code;
};

struct CClassImage {
  const std::type_info* cls;
  int class_id;
  int data_len;
  int type;
  int cursor;
  int used;  // entries of the layout the constructor follows
  CMessageLayout* layout;
  std::vector<std::pair<int32_t, char>> writes;  // (buffer position, byte)
  std::vector<CClassImageView> views;
  int crc_slot;  // slot of the identity's record-data field, 0 when none
};

// The image of the class under construction, or null when its constructor
// must lay it out itself (not a catalogue class, or one whose constructor
// depends on more than its class).
const CClassImage* MSG_Class_Image(const std::type_info& cls);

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
