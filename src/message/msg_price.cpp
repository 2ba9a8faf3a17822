#include "message/msg_price.h"

#include "field/field.h"
#include "message/recs_codes.h"
#include "message/recs_layout.h"

// Code, the full named head, the body rows at their block positions, then the
// record index past the data.
#define RECS_PRICE_FRAME(cls, class_id, code)              \
  m_message_id = class_id;                                 \
  m_type = MSG_TYPE_MSG;                                   \
  *Init_Field_Advancing(MSG_NUMBER_FIELD, nullptr) = code; \
  Init_Header_Msg();                                       \
  Init_Field_Advancing(CABEZA, nullptr);                   \
  RECS_Lay_Out(this, #cls);                                \
  m_msg_displacement = m_data_len;                         \
  Init_Field(REC_IDX, nullptr);

#define RECS_PRICE_DEFS(cls, body_len, class_id, code)                      \
  cls::cls(char* buffer) : CMessage(buffer, body_len) {                     \
    RECS_PRICE_FRAME(cls, class_id, code)                                   \
  }                                                                         \
  cls::~cls() {}                                                            \
  void cls::Init_Key(CIdxKey* key) { CMessage::Init_Key(key); }             \
  void cls::Init_Key(CSeqKey* key) {                                        \
    key->Init((*this)[CODIGO_DATASERVER].Get_Ptr(), (*this)[FECHA].Get_Ptr(), \
              static_cast<unsigned int>((*this)[NUMERO_DATASERVER]));       \
  }

// Body lengths: the 80-byte head plus the body block(s).
RECS_PRICE_DEFS(CMsgPrcMntTrans, 999, CMSHTRAMHOY_TYPE, MSS_PRCMNT_TRANS_HOY)
RECS_PRICE_DEFS(CMsgPrcMntHour, 404, CMSHISTMHOY_TYPE, MSS_PRCMNT_HORA_HOY)
RECS_PRICE_DEFS(CMsgPrcMntHourTerm, 574, CMSPRCHOURTERM_TYPE, MSS_PRCMNT_HORA_PLAZO_HOY)
RECS_PRICE_DEFS(CMsgPrcMntHourAmPm, 433, CMSPRCMNTAMPMHOUR_TYPE, MSS_PRCMNT_HORA_AM_PM_HOY)
RECS_PRICE_DEFS(CMsgPrcMntTransRentaFija, 306, CMSPRMNTTRANSRENTAFIJA_TYPE,
                MSS_PRCMNT_TRANS_RENTA_FIJA)
RECS_PRICE_DEFS(CMsgPayInstruc, 116, CMSGPAYINST_TYPE, MSS_PAY_INSTRUCTION)

CMsgAvgPurchasePrice::CMsgAvgPurchasePrice(char* buffer) : CMessage(buffer, 130) {
  RECS_PRICE_FRAME(CMsgAvgPurchasePrice, CMSAVGPURCHASEPRICE_TYPE, MSS_AVGPURCHASEPRICE)
}

CMsgAvgPurchasePrice::~CMsgAvgPurchasePrice() {}

void CMsgAvgPurchasePrice::Init_Key(CIdxKey* key) { CMessage::Init_Key(key); }

void CMsgAvgPurchasePrice::Init_Key(CAvgPurchasePriceKey* key) {
  key->Init((*this)[CODIGO_INSTITUCION_SUCURSAL_APP].Get_Ptr(), (*this)[MERCADO_APP].Get_Ptr(),
            (*this)[FECHA_REGISTRO_APP].Get_Ptr());
}
