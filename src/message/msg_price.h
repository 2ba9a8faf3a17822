// The day's market reports and related instructions: price maintenance of the
// trades (87), by hour (176), by hour and term (177), by morning and afternoon
// hour (300), of the fixed-income trades (132), the average purchase price
// (291) and the payment instruction (153). All have the full named head, one
// body and the record index kept past the data.
#ifndef VELTA_MESSAGE_MSG_PRICE_H
#define VELTA_MESSAGE_MSG_PRICE_H

#include "message/seq_class.h"

MSG_SEQ_MESSAGE_CLASS(CMsgPrcMntTrans)
MSG_SEQ_MESSAGE_CLASS(CMsgPrcMntHour)
MSG_SEQ_MESSAGE_CLASS(CMsgPrcMntHourTerm)
MSG_SEQ_MESSAGE_CLASS(CMsgPrcMntHourAmPm)
MSG_SEQ_MESSAGE_CLASS(CMsgPrcMntTransRentaFija)
MSG_SEQ_MESSAGE_CLASS(CMsgPayInstruc)

class CMsgAvgPurchasePrice : public CMessage {
  MSG_CLASS_COMMON(CMsgAvgPurchasePrice)
  void Init_Key(CIdxKey* key) override;
  // Branch, market and registration date: the head plays no part.
  void Init_Key(CAvgPurchasePriceKey* key) override;
};

#endif
