/*
 * Builds the two external trade confirmation messages from a single macro, since they differ only
 * in name, body length, class id and code. A constructor stops at once when Adopt_Class_Layout
 * returns true; otherwise it creates the fields from the front of the buffer to the back. The
 * record index comes last, beyond the message length, and the sequence key is taken from the head.
 */
#include "message/msg_confirm.h"

#include "field/field.h"
#include "message/catalogue.h"
#include "message/class_rows.h"
#include "message/classid.h"
#include "message/msg_build.h"

namespace {

// The head fields a confirmation names; the others are reached only through
// the whole head.
const int k_head_ids[] = {
    CODIGO_PRIMARYUSER,    BANDERA_MENSAJE_PERSISTENTE, CODIGO_DATASERVER, NUMERO_DATASERVER,
    FECHA_ALFANUMERICA,    FECHA,                       MILISEGUNDO,       BANDERA_DESTINATARIOS,
    BANDERA_TIPO_HORAS,    HORA_LOCAL_REMITENTE,        RELLENO_1_CABEZA,  DATOS_REMITENTE,
    RELLENO_2_CABEZA,
};

}  // namespace

// The thirteen head fields are created before CABEZA, because creating CABEZA advances the cursor
// past the head to where the body starts. #cls turns the class name into the text used to find its
// field list, so a renamed class needs its list renamed too.
#define RECS_CONFIRM_DEFS(cls, body_len, class_id, code)                      \
  cls::cls(char* buffer) : CMessage(buffer, body_len) {                       \
    if (Adopt_Class_Layout()) return;                                         \
    MSG_Begin_Message(this, class_id, MSG_TYPE_MSG, code);                    \
    RECS_Head_Fields(this, k_head_ids, sizeof k_head_ids / sizeof k_head_ids[0]); \
    Init_Field_Advancing(CABEZA, nullptr);                                    \
    RECS_Lay_Out(this, #cls);                                                 \
    MSG_Field_Past_Data(this, REC_IDX, nullptr);                              \
  }                                                                           \
  cls::~cls() {}                                                              \
  void cls::Init_Key(CIdxKey* key) { CMessage::Init_Key(key); }               \
  void cls::Init_Key(CSeqKey* key) { MSG_Init_Seq_Key(this, key); }

RECS_CONFIRM_DEFS(CTamvikMsg, CABEZA_HEADER_SIZE + TAMVIK_AFTER_CABEZA_SIZE, CTAMVIKMSG_TYPE, MSS_TAMVIK)
RECS_CONFIRM_DEFS(CTamvikWhMsg, CABEZA_HEADER_SIZE + TAMVIKWH_AFTER_CABEZA_SIZE, CTAMVIKWHMSG_TYPE, MSS_TAMVIKWH)
