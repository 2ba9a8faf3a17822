/*
 * Lays out an order in its two shapes, as a message with a head and as a bare record of the order
 * table, and fills the lookup keys for both. A constructor stops early when Adopt_Class_Layout
 * returns true; otherwise it walks the class's field list and creates the rows block by block,
 * moving m_msg_displacement as the base position. Both shapes share the routine that creates the
 * record rows. The Init_Key overloads then read the finished fields and hand their bytes to the
 * key objects.
 */
#include "message/msg_order.h"

#include "message/msg_build.h"

namespace {

// The message-class block is followed by the global-table payload: the
// header's data_info row (block offset 19) is placed so that it starts
// where the order record does.
const int kOrderRecordPos = CABEZA_HEADER_SIZE + MSG_NUMBER_FIELD_SIZE + 4;

// The record block creates monto_emitido before the nemotecnico text that
// overlays it.
void L_Create_Record_Rows(CMessage* msg, const FIELD_CLASS_LAYOUT& rows) {
  // Holds a nemotecnico row that is waiting its turn. A list of NEMOTECNICO, X, MONTO_EMITIDO, Y
  // is created as X, MONTO_EMITIDO, NEMOTECNICO, Y.
  const FIELD_CLASS_ROW* deferred = nullptr;
  for (int i = 0; i < rows.num_rows; i++) {
    const FIELD_CLASS_ROW& row = rows.rows[i];
    // Rows of the other blocks are passed over here, so callers can hand in the class's whole
    // list.
    if (row.block != DATOS_GLOBALES) continue;
    if (row.field_id == NEMOTECNICO) {
      deferred = &row;
      continue;
    }
    MSG_Create_Row(msg, row);
    if (row.field_id == MONTO_EMITIDO && deferred != nullptr) {
      MSG_Create_Row(msg, *deferred);
      deferred = nullptr;
    }
  }
  // Reached when the list has no monto_emitido, or has it ahead of nemotecnico: the row is then
  // created last rather than lost.
  if (deferred != nullptr) MSG_Create_Row(msg, *deferred);
}

// Pairs each user and employee field with the policy that reads its part of the shared code. Null
// means the field keeps the policy it was created with.
policy_f* L_Policy_Of(int field_id) {
  switch (field_id) {
    case USUARIO_SUCURSAL_INTERMEDIARIO:
      return usuario_data;
    case USUARIO_EMPLEADO:
      return empleado_data;
    case USUARIO_SUCURSAL_INTERMEDIARIO_1:
      return usuario_data_1;
    case USUARIO_EMPLEADO_1:
      return empleado_data_1;
    default:
      return nullptr;
  }
}

}  // namespace

// ---- CMsgOrder ----------------------------------------------------------------

CMsgOrder::CMsgOrder(char* buffer) : CMessage(buffer, MSG_ORDER_SIZE) {
  if (Adopt_Class_Layout()) return;
  // Unlike the plain messages this one has a global-table payload behind its head, hence the
  // different form.
  MSG_Begin_Message(this, CMSGORDER_TYPE, MSG_TYPE_GLOBALTABLE_MSG, MSS_ORDEN);
  Init_Header_Msg();
  Init_Field_Advancing(CABEZA, nullptr);

  // The list is walked three times, for the class block, the record and the additional data; a row
  // of some other block is not created.
  const FIELD_CLASS_LAYOUT& rows = MSG_Class_Rows("CMsgOrder");
  for (int i = 0; i < rows.num_rows; i++)
    if (rows.rows[i].block == CLASE_MENSAJE) MSG_Create_Row(this, rows.rows[i]);

  // Backing up by the header size lets DATA_INFO's own offset within the header bring it to the
  // record. The cursor is then set to the record start itself.
  m_msg_displacement = kOrderRecordPos - GTABLE_HEADER_SIZE;
  Init_Field(DATA_INFO, "data_info");
  m_msg_displacement = kOrderRecordPos;

  L_Create_Record_Rows(this, rows);

  for (int i = 0; i < rows.num_rows; i++) {
    const FIELD_CLASS_ROW& row = rows.rows[i];
    if (row.block != DATOS_ADICIONALES_TRANSACCION) continue;
    // A slot of 0 means the row created nothing, so there is no field to give a policy to.
    if (MSG_Create_Row(this, row) == 0) continue;
    if (policy_f* p = L_Policy_Of(row.field_id)) (*this)[row.field_id].Set_Policy(p);
  }

  // Past the data: the record index, then the environment and the order's
  // data-server code and deferred flag, each block after the previous one.
  m_msg_displacement = m_data_len;
  Init_Field(REC_IDX, nullptr);
  m_msg_displacement = m_data_len + 7 + 4;
  Init_Field(ENVIRONMENT, nullptr);
  // The three positions are the message length plus 0, 11 and 30. Both fields below share the last
  // one, since Init_Field leaves the cursor where it is.
  m_msg_displacement = m_data_len + 7 + 4 + 15 + 4;
  Init_Field(CODIGO_DATASERVER_ORDEN, nullptr);
  Init_Field(BANDERA_DIFERIDO, nullptr);
}

CMsgOrder::~CMsgOrder() = default;

void CMsgOrder::Init_Key(CIdxKey* key) {
  key->Init(0, static_cast<unsigned int>((*this)[REC_IDX]));
}

void CMsgOrder::Init_Key(COrderKey* key) {
  // Takes the same five fields in the same order as CGTOrder's version, so that a message and a
  // table record of one order give matching keys.
  key->Init((*this)[MERCADO].Get_Ptr(), (*this)[CODIGO_POSTURA].Get_Ptr(), (*this)[O_D].Get_Ptr(),
            (*this)[SUB_MERCADO].Get_Ptr(), (*this)[TEXTO_TERM].Get_Ptr());
}

void CMsgOrder::Init_Key(CSeqKey* key) {
  MSG_Init_Seq_Key(this, key);
}

// ---- CGTOrder -----------------------------------------------------------------

CGTOrder::CGTOrder(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE + GTABLE_ORDER_SIZE) {
  // There is no head in this form, so the record rows follow straight after the table header.
  if (Adopt_Class_Layout()) return;
  MSG_Begin_Global_Table(this, CGTORDER_TYPE);

  // The record's list already leaves out vrt_login_name_1.
  L_Create_Record_Rows(this, MSG_Class_Rows("CGTOrder"));

  // Past the data, all at the message length: the unique number, and the
  // data-server code and deferred flag over its first three bytes.
  m_msg_displacement = m_data_len;
  Init_Field(CODIGO_UNICO_REGISTRO, "codigo_unico_registro");
  Init_Field(CODIGO_DATASERVER_ORDEN, nullptr);
  Init_Field(BANDERA_DIFERIDO, nullptr);
}

CGTOrder::~CGTOrder() = default;

// Only the first byte counts, and anything but a capital S, blank and zero included, means not a
// broker.
bool CGTOrder::Is_Broker() { return F(BANDERA_BROKER_POSTURA)[0] == 'S'; }

void CGTOrder::Init_Key(CIdxKey* key) {
  key->Init(0, static_cast<unsigned int>((*this)[REC_IDX]));
}

void CGTOrder::Init_Key(CPriceOrderKey* key) { key->Build(this); }

void CGTOrder::Init_Key(CPriceOrderKey* key, char const* bid_offer, int fill_char) {
  key->Build(this, bid_offer, fill_char);
}

void CGTOrder::Init_Key(COrderKey* key) {
  // The arguments are all plain character pointers, so the compiler can't catch two that are
  // swapped. The order differs from key to key: the login name key below puts CODIGO_POSTURA last.
  key->Init(F(MERCADO), F(CODIGO_POSTURA), F(O_D), F(SUB_MERCADO), F(TEXTO_TERM));
}

void CGTOrder::Init_Key(COrderKeyLoginName* key) {
  key->Init(F(MERCADO), F(VRT_LOGIN_NAME), F(O_D), F(CODIGO_POSTURA));
}

void CGTOrder::Init_Key(CInstrumentFeedKey* key) {
  key->Init(F(MERCADO), F(NIVEL), F(FECHA_VENCIMIENTO), F(XDIAS), F(DIAS), F(TEXTO_TERM), F(O_D),
            F(USUARIO_POSTURA));
}

void CGTOrder::Init_Key(CPosturaKey* key) { key->Init(F(CODIGO_POSTURA)); }

void CGTOrder::Init_Key(CPriceG7MarketKey* key, char const* bid_offer, int fill_char) {
  // Gives the same seven leading fields as the full key further down, but the side comes from the
  // caller, and fill_char is passed instead of the order's own category, price, date, time and
  // code.
  key->Init(F(MERCADO), F(NIVEL), F(FECHA_VENCIMIENTO), F(XDIAS), F(DIAS), F(TEXTO_TERM),
            F(SUB_MERCADO), bid_offer, fill_char);
}

void CGTOrder::Init_Key(CPriceVoicemarketKey* key, char const* bid_offer, int fill_char) {
  key->Init(F(MERCADO), F(XDIAS), F(DIAS), F(CODIGO_GRUPO), F(NOMBRE_TITULO), F(MONEDA),
            F(CONCERTACION), F(FECHA_VALOR), F(CAMA_DE_MONTO), F(TIPO_OPERACION), F(LINEA_PICO),
            bid_offer, fill_char);
}

void CGTOrder::Init_Key(CSummaryKey* key) {
  key->Init(F(MERCADO), F(XDIAS), F(DIAS), F(TEXTO_TERM), F(NIVEL), F(FECHA_VENCIMIENTO));
}

void CGTOrder::Init_Key(CTermKey* key) { key->Init(F(MERCADO), F(TEXTO_TERM)); }

void CGTOrder::Init_Key(CBranchesKey* key) {
  // The qualified call picks the base class's Init, whatever Init CBranchesKey may have itself.
  key->CBaseKey::Init(F(Is_Broker() ? CODIGO_BANCO_POSTURA : CODIGO_SUCURSAL_POSTURA));
}

void CGTOrder::Init_Key(CUserKey* key) {
  // Must choose by the same test as the branch key, or a broker's order would be filed under the
  // user of one party and the branch of the other.
  key->Init(F(Is_Broker() ? USUARIO_BANCO : USUARIO_POSTURA));
}

void CGTOrder::Init_Key(CMarketUserKey* key) {
  CUserKey user;
  // Going through the user key keeps the broker rule in one place. The local key ends with this
  // call, so the market key can use it only during Init.
  Init_Key(&user);
  key->Init(F(MERCADO), &user);
}

void CGTOrder::Init_Key(CVoiceSummaryKey* key) {
  key->Init(F(MERCADO), F(CODIGO_GRUPO), F(NOMBRE_TITULO), F(TEXTO_TERM), F(MONEDA),
            F(CONCERTACION), F(XDIAS), F(DIAS), F(FECHA_VALOR), F(CAMA_DE_MONTO),
            F(TIPO_OPERACION), F(LINEA_PICO));
}

void CGTOrder::Init_Key(CPriceG7MarketKey* key) {
  key->Init(F(MERCADO), F(NIVEL), F(FECHA_VENCIMIENTO), F(XDIAS), F(DIAS), F(TEXTO_TERM),
            F(SUB_MERCADO), F(O_D), F(CODIGO_CATEGORIA), F(PRECIO),
            F(BANDERA_FISICO_COMPENSACION), F(FECHA_POSTURA), F(HORA_OPERACION),
            F(CODIGO_POSTURA));
}

void CGTOrder::Init_Key(CPriceVoicemarketKey* key) {
  key->Init(F(MERCADO), F(XDIAS), F(DIAS), F(CODIGO_GRUPO), F(NOMBRE_TITULO), F(MONEDA),
            F(CONCERTACION), F(FECHA_VALOR), F(CAMA_DE_MONTO), F(TIPO_OPERACION), F(LINEA_PICO),
            F(O_D), F(CODIGO_CATEGORIA), F(BANDERA_FISICO_COMPENSACION), F(PRECIO_ASIGNADO),
            F(RESTRICCION_PARA_ORDENAMIENTO), F(NUMERO_RONDA), F(HORA_OPERACION),
            F(CODIGO_POSTURA));
}

// An order contributes nothing to the services map.
void CGTOrder::Add_Services_Map(CMapService*) {}
