/*
 * Creates a message's fields from the layout table of its class, and its head fields from a fixed
 * name list. The table is walked in row order, but rows named in the caller's moves are passed
 * over and created right after the row they follow. Both paths end in the message's Init_Field.
 */
#include "message/recs_layout.h"

#include "common/common.h"
#include "field/class_fields.h"
#include "field/flddescr.h"
#include "message/message.h"

namespace {

// Names of the head fields 13 to 39 as the head table gives them.
const char* const L_head_names[] = {
    "codigo_primaryuser",
    "bandera_mensaje_persistente",
    "no_guardar_log_destinatarios",
    "guardar_log_remitente",
    "marca_procesado",
    "codigo_dataserver",
    "numero_remitente",
    "numero_dataserver",
    "log",
    "usuario",
    "hora",
    "fecha_alfanumerica",
    "fecha",
    "milisegundo",
    "bandera_destinatarios",
    "bandera_tipo_horas",
    "hora_local_remitente",
    "relleno_1_cabeza",
    "datos_remitente",
    "sucursal",
    "codigo_institucion",
    "ciudad",
    "agencia",
    "bandera_institucion_especial",
    "funcion_institucion",
    "diezmilesima_local_remitente",
    "relleno_2_cabeza",
};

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

  void Create(const FIELD_CLASS_ROW& row) {
    // A row marked FLD_CREATE_NONE makes no field and is not counted, yet rows moved behind it are
    // still created.
    if (row.create != FLD_CREATE_NONE) {
      // Init_Field is given no position, so the row's place is set on the message first.
      msg->m_msg_displacement = row.block_pos;
      msg->Init_Field(row.field_id, row.create == FLD_CREATE_NAMED ? row.name : nullptr);
      created++;
      if (after != nullptr) after(msg, row.field_id);
    }
    // Rows that the class creates right after this one.
    for (int n = 0; n < num_moves; n++) {
      // With rows A, B, C and a move of C after A, the order becomes A, C, B. The recursion lets a
      // moved row carry others behind it.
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
  const FIELD_CLASS_LAYOUT* layout = FIELD_Find_Class_Layout(class_name);
  if (layout == nullptr) {
    COMMON_Put_Syslog_Message(1, "Error: no field layout for class %s\n", class_name);
    return 0;
  }
  Walk walk{msg, layout, moves, num_moves, after, 0};
  for (int r = 0; r < layout->num_rows; r++) {
    const FIELD_CLASS_ROW& row = layout->rows[r];
    // A moved row is reached through its after_id; without this skip it would be created twice.
    if (Is_Moved(row.field_id, moves, num_moves)) continue;
    walk.Create(row);
  }
  return walk.created;
}

void RECS_Head_Fields(CMessage* msg, const int* ids, int num_ids) {
  for (int n = 0; n < num_ids; n++) {
    int id = ids[n];
    if (id < CODIGO_PRIMARYUSER || id > RELLENO_2_CABEZA) {
      COMMON_Put_Syslog_Message(1, "Error: field %d is not a head field\n", id);
      continue;
    }
    // Id 15 gives index 15 - 13 = 2, the third name.
    msg->Init_Field(id, L_head_names[id - CODIGO_PRIMARYUSER]);
  }
}
