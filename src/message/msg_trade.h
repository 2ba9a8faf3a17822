// The trade message (code 112): a second head, the order's class block, the
// whole order record and its additional data, then the trade block.
#ifndef VELTA_MESSAGE_MSG_TRADE_H
#define VELTA_MESSAGE_MSG_TRADE_H

#include "message/message.h"

class CMsgTransMon : public CMessage {
 public:
  explicit CMsgTransMon(char* buffer);
  ~CMsgTransMon() override;
  CMsgTransMon& operator=(CMsgTransMon& other) {
    CMessage::operator=(other);
    return *this;
  }

  void Init_Key(CIdxKey* key) override;
  void Init_Key(CSeqKey* key) override;
  using CMessage::Init_Key;
};

#endif
