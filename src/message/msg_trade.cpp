#include "message/msg_trade.h"

#include "field/field.h"
#include "message/catalogue.h"
#include "message/class_rows.h"
#include "message/classid.h"
#include "message/msg_build.h"

namespace {

// The message head, then the order message's second head, class block, record
// and additional data, then the trade block.
const int k_body_len = CABEZA_HEADER_SIZE + MSG_ORDER_SIZE + TRANSMON_AFTER_ADDITDATA_SIZE;

// The user and employee readings of each shared four-byte code go on as the
// fields are created.
void Install_Policies(CMessage* msg, int field_id) {
  switch (field_id) {
    case USUARIO_SUCURSAL_INTERMEDIARIO:
      (*msg)[field_id].Set_Policy(usuario_data);
      break;
    case USUARIO_EMPLEADO:
      (*msg)[field_id].Set_Policy(empleado_data);
      break;
    case USUARIO_SUCURSAL_INTERMEDIARIO_1:
      (*msg)[field_id].Set_Policy(usuario_data_1);
      break;
    case USUARIO_EMPLEADO_1:
      (*msg)[field_id].Set_Policy(empleado_data_1);
      break;
    default:
      break;
  }
}

// The issued amount is created before the mnemonic it overlays.
const RECS_MOVE k_moves[] = {{MONTO_EMITIDO, NUMERO_TITULOS}};

}  // namespace

CMsgTransMon::CMsgTransMon(char* buffer) : CMessage(buffer, k_body_len) {
  if (Adopt_Class_Layout()) return;
  MSG_Begin_Message(this, CMSTRANSMON_TYPE, MSG_TYPE_MSG, MSS_TRANS_MONEDA);
  Init_Header_Msg();
  Init_Field_Advancing(CABEZA, nullptr);
  RECS_Lay_Out(this, "CMsgTransMon", k_moves, 1, Install_Policies);
  m_msg_displacement = m_data_len;
  Init_Field(REC_IDX, nullptr);
}

CMsgTransMon::~CMsgTransMon() {}

void CMsgTransMon::Init_Key(CIdxKey* key) { CMessage::Init_Key(key); }

// Always the first head: the second one is the order's.
void CMsgTransMon::Init_Key(CSeqKey* key) {
  MSG_Init_Seq_Key(this, key);
}
