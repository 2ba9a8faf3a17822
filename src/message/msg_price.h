// Price-maintenance records and their kin (codes 87, 132, 153, 176, 177, 291,
// 300). They share one shape: the full named head, one body and the record
// index kept past the data.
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
 public:
  explicit CMsgAvgPurchasePrice(char* buffer);
  ~CMsgAvgPurchasePrice() override;
  CMsgAvgPurchasePrice& operator=(CMsgAvgPurchasePrice& other) {
    CMessage::operator=(other);
    return *this;
  }
  void Init_Key(CIdxKey* key) override;
  // Branch, market and registration date: the head plays no part.
  void Init_Key(CAvgPurchasePriceKey* key) override;
  using CMessage::Init_Key;
};

#endif
