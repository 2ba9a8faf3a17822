// Construction steps shared by the catalogue classes: the head field names,
// the code field of the message form and the rows of a class's field list.
#include "message/msg_build.h"

#include "common/common.h"

namespace {

// Indexed by field id minus CODIGO_PRIMARYUSER, so the order here must follow the numeric order of
// the ids; a name put in the middle shifts all the names after it.
const char* const L_head_names[] = {"codigo_primaryuser",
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
                                    "relleno_2_cabeza"};

// Catches a missing or surplus name at build time, but not two names that have changed places.
static_assert(sizeof(L_head_names) / sizeof(L_head_names[0]) ==
                  RELLENO_2_CABEZA - CODIGO_PRIMARYUSER + 1,
              "one name per head field");

// Stands in for a class with no field list: with num_rows 0, MSG_Create_Rows runs no iteration and
// never touches the null rows pointer.
const FIELD_CLASS_LAYOUT L_no_rows = {"", nullptr, 0};

}  // namespace

// Both ends of the range are valid ids; outside it the result is null. For example,
// CODIGO_PRIMARYUSER + 2 gives "no_guardar_log_destinatarios".
const char* MSG_Head_Field_Name(int field_id) {
  if (field_id < CODIGO_PRIMARYUSER || field_id > RELLENO_2_CABEZA) return nullptr;
  return L_head_names[field_id - CODIGO_PRIMARYUSER];
}

// When the field cannot be created, the code is silently not stored and the caller gets no sign of
// it.
void MSG_Put_Code_Field(CMessage* msg, int code) {
  CField* f = msg->Init_Field_Advancing(MSG_NUMBER_FIELD, nullptr);
  if (f != nullptr) *f = code;
}

void MSG_Begin_Message(CMessage* msg, int class_id, int type, int code) {
  msg->m_message_id = class_id;
  msg->m_type = type;
  MSG_Put_Code_Field(msg, code);
}

// The displacement is moved on by the header size only after the header is constructed, so that
// fields placed from it next start behind the header.
void MSG_Begin_Global_Table(CMessage* msg, int class_id) {
  msg->m_message_id = class_id;
  msg->Construct_Global_Table_Header();
  msg->m_msg_displacement += GTABLE_HEADER_SIZE;
}

// Overwrites the current displacement with the data length and does not restore it, so the field
// is placed at the end of the data as it stands at the call.
int MSG_Field_Past_Data(CMessage* msg, int field_id, const char* name) {
  msg->m_msg_displacement = msg->m_data_len;
  return msg->Init_Field(field_id, name);
}

// The displacement is set from the row itself, not carried over from the row before, so a skipped
// row does not shift later ones. A row that is created but not FLD_CREATE_NAMED passes a null
// name.
int MSG_Create_Row(CMessage* msg, const FIELD_CLASS_ROW& row) {
  if (row.create == FLD_CREATE_NONE) return 0;
  msg->m_msg_displacement = row.block_pos;
  return msg->Init_Field(row.field_id, row.create == FLD_CREATE_NAMED ? row.name : nullptr);
}

// An unknown class is logged and yields the empty list, so callers can use the reference without a
// check.
const FIELD_CLASS_LAYOUT& MSG_Class_Rows(const char* class_name) {
  const FIELD_CLASS_LAYOUT* l = FIELD_Find_Class_Layout(class_name);
  if (l == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: no field list for class %s\n", class_name);
    return L_no_rows;
  }
  return *l;
}

// Results of single rows are dropped: a row that returns 0 does not stop the ones after it.
void MSG_Create_Rows(CMessage* msg, const FIELD_CLASS_LAYOUT& layout) {
  for (int i = 0; i < layout.num_rows; i++) MSG_Create_Row(msg, layout.rows[i]);
}

// The first two key parts are passed as pointers to the fields' data, the last as an unsigned
// number.
void MSG_Init_Seq_Key(CMessage* msg, CSeqKey* key) {
  CMessage& m = *msg;
  key->Init(m[CODIGO_DATASERVER].Get_Ptr(), m[FECHA].Get_Ptr(),
            static_cast<unsigned int>(m[NUMERO_DATASERVER]));
}
