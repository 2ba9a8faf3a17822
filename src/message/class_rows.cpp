// A catalogue class's body rows laid out from its committed list, with the
// creation-order exceptions and the hook the class passes in.
#include "message/class_rows.h"

#include "common/common.h"
#include "field/class_fields.h"
#include "field/flddescr.h"
#include "message/message.h"
#include "message/msg_build.h"

namespace {

// Marks rows the main loop must skip, because Create makes them after their anchor row.
bool Is_Moved(int field_id, const RECS_MOVE* moves, int num_moves) {
  for (int n = 0; n < num_moves; n++)
    if (moves[n].field_id == field_id) return true;
  return false;
}

struct Walk {
  CMessage* msg;
  const FIELD_CLASS_LAYOUT* layout;
  const RECS_MOVE* moves;
  int num_moves;
  RECS_AFTER_CREATE* after;
  int created;

  // Creates a row, then recursively the rows moved behind it, so moves can chain: B after A and C
  // after B gives A, B, C. The moves must not lead back to a row already on the chain, since
  // nothing here ends such a recursion.
  void Create(const FIELD_CLASS_ROW& row) {
    if (MSG_Create_Row(msg, row) != 0) {
      created++;
      if (after != nullptr) after(msg, row.field_id);
    }
    // Rows that the class creates right after this one.
    for (int n = 0; n < num_moves; n++) {
      // Moves with the same anchor run in array order, even if the anchor itself yielded no field.
      // An id without a row in the layout is passed over.
      if (moves[n].after_id != row.field_id) continue;
      const FIELD_CLASS_ROW* moved = Find(moves[n].field_id);
      if (moved != nullptr) Create(*moved);
    }
  }

  const FIELD_CLASS_ROW* Find(int field_id) const {
    for (int r = 0; r < layout->num_rows; r++)
      if (layout->rows[r].field_id == field_id) return &layout->rows[r];
    return nullptr;
  }
};

}  // namespace

int RECS_Lay_Out(CMessage* msg, const char* class_name, const RECS_MOVE* moves, int num_moves,
                 RECS_AFTER_CREATE* after) {
  const FIELD_CLASS_LAYOUT& layout = MSG_Class_Rows(class_name);
  Walk walk{msg, &layout, moves, num_moves, after, 0};
  for (int r = 0; r < layout.num_rows; r++) {
    const FIELD_CLASS_ROW& row = layout.rows[r];
    // A moved row depends wholly on its anchor: if the anchor is not in the layout, the row is not
    // created.
    if (Is_Moved(row.field_id, moves, num_moves)) continue;
    walk.Create(row);
  }
  return walk.created;
}

void RECS_Head_Fields(CMessage* msg, const int* ids, int num_ids) {
  for (int n = 0; n < num_ids; n++) {
    const char* name = MSG_Head_Field_Name(ids[n]);
    // An unknown id is logged and skipped; the ids after it are still created.
    if (name == nullptr) {
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: field %d is not a head field\n", ids[n]);
      continue;
    }
    msg->Init_Field(ids[n], name);
  }
}
