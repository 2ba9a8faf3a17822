/*
 * Builds the price-maintenance messages, the average purchase price message and the payment
 * instruction over one common frame of code, head, body and record index. Six classes come whole
 * from a macro; the seventh is written out because it is keyed by branch, market and date instead
 * of by sequence. A constructor lays the frame only when Adopt_Class_Layout returns false.
 */
#include "message/msg_price.h"

#include "field/field.h"
#include "message/catalogue.h"
#include "message/class_rows.h"
#include "message/classid.h"
#include "message/msg_build.h"

// Code, the full named head, the body rows at their block positions, then the
// record index past the data.
#define RECS_PRICE_FRAME(cls, class_id, code)              \
  MSG_Begin_Message(this, class_id, MSG_TYPE_MSG, code);   \
  Init_Header_Msg();                                       \
  Init_Field_Advancing(CABEZA, nullptr);                   \
  RECS_Lay_Out(this, #cls);                                \
  MSG_Field_Past_Data(this, REC_IDX, nullptr);

// The outer macro puts in the class name before the frame is expanded, so #cls there yields
// "CMsgPrcMntHour" and not "cls". The frame is several statements and brings its own last
// semicolon: use it only directly inside a braced body.
#define RECS_PRICE_DEFS(cls, body_len, class_id, code)                      \
  cls::cls(char* buffer) : CMessage(buffer, body_len) {                     \
    if (Adopt_Class_Layout()) return;                                       \
    RECS_PRICE_FRAME(cls, class_id, code)                                   \
  }                                                                         \
  cls::~cls() {}                                                            \
  void cls::Init_Key(CIdxKey* key) { CMessage::Init_Key(key); }             \
  void cls::Init_Key(CSeqKey* key) { MSG_Init_Seq_Key(this, key); }

// The lengths given here do not cover the record index, which is placed after them.
RECS_PRICE_DEFS(CMsgPrcMntTrans, CABEZA_HEADER_SIZE + HTRAMHOY_AFTER_CABEZA_SIZE, CMSHTRAMHOY_TYPE, MSS_PRCMNT_TRANS_HOY)
RECS_PRICE_DEFS(CMsgPrcMntHour, CABEZA_HEADER_SIZE + HISTMHOY_AFTER_CABEZA_SIZE, CMSHISTMHOY_TYPE, MSS_PRCMNT_HORA_HOY)
RECS_PRICE_DEFS(CMsgPrcMntHourTerm,
                CABEZA_HEADER_SIZE + PRCHOURTERM_AFTER_CABEZA_SIZE + PRCHOURTERM_SIZE, CMSPRCHOURTERM_TYPE, MSS_PRCMNT_HORA_PLAZO_HOY)
RECS_PRICE_DEFS(CMsgPrcMntHourAmPm, CABEZA_HEADER_SIZE + PRCHOURAMPM_AFTER_CABEZA_SIZE, CMSPRCMNTAMPMHOUR_TYPE, MSS_PRCMNT_HORA_AM_PM_HOY)
RECS_PRICE_DEFS(CMsgPrcMntTransRentaFija,
                CABEZA_HEADER_SIZE + MNTTRANSRENTAFIJA_AFTER_CABEZA_SIZE, CMSPRMNTTRANSRENTAFIJA_TYPE,
                MSS_PRCMNT_TRANS_RENTA_FIJA)
RECS_PRICE_DEFS(CMsgPayInstruc, CABEZA_HEADER_SIZE + PAYINSTRUCTION_AFTER_CABEZA_SIZE, CMSGPAYINST_TYPE, MSS_PAY_INSTRUCTION)

CMsgAvgPurchasePrice::CMsgAvgPurchasePrice(char* buffer) : CMessage(buffer, CABEZA_HEADER_SIZE + AVGPURCHASEPRICE_AFTER_CABEZA_SIZE) {
  // The return must stand ahead of the frame, which would otherwise create the fields again over
  // an adopted layout.
  if (Adopt_Class_Layout()) return;
  RECS_PRICE_FRAME(CMsgAvgPurchasePrice, CMSAVGPURCHASEPRICE_TYPE, MSS_AVGPURCHASEPRICE)
}

CMsgAvgPurchasePrice::~CMsgAvgPurchasePrice() {}

void CMsgAvgPurchasePrice::Init_Key(CIdxKey* key) { CMessage::Init_Key(key); }

void CMsgAvgPurchasePrice::Init_Key(CAvgPurchasePriceKey* key) {
  // These are body fields, read through their access policies; the key's Init expects them in this
  // order.
  key->Init((*this)[CODIGO_INSTITUCION_SUCURSAL_APP].Get_Ptr(), (*this)[MERCADO_APP].Get_Ptr(),
            (*this)[FECHA_REGISTRO_APP].Get_Ptr());
}
