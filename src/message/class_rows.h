// Lays out the body rows of a catalogue class from its committed per-class
// list: each row at the buffer position of its block, in list order, except for
// the rows a class creates right after another one. Only what the list cannot
// say (creation-order exceptions, a hook run as a field is created) is passed
// in by the class.
#ifndef VELTA_MESSAGE_CLASS_ROWS_H
#define VELTA_MESSAGE_CLASS_ROWS_H

class CMessage;
class CField;

// Create `field_id` right after `after_id` instead of at its place in the list.
struct RECS_MOVE {
  int field_id;
  int after_id;
};

// Called right after a row's field exists (the access policies go in here).
typedef void RECS_AFTER_CREATE(CMessage* msg, int field_id);

// Creates the rows of `class_name`'s layout in `msg`. The layout cursor is set
// to each row's block position before the row is created and is left at the
// last block's position, as a constructor that moves between blocks leaves it.
// Returns the number of fields created; reports and returns 0 for a class with
// no layout.
int RECS_Lay_Out(CMessage* msg, const char* class_name, const RECS_MOVE* moves = nullptr,
                 int num_moves = 0, RECS_AFTER_CREATE* after = nullptr);

// The head fields of a message-form class that creates only some of them, by
// id, with the head's names, at the head's positions (the cursor stays at 3).
void RECS_Head_Fields(CMessage* msg, const int* ids, int num_ids);

#endif
