// External trade confirmations: the full deal (133) and the short form with
// the confirmation status (134). Only part of the head is named.
#ifndef VELTA_MESSAGE_MSG_CONFIRM_H
#define VELTA_MESSAGE_MSG_CONFIRM_H

#include "message/message.h"

#define RECS_CONFIRM_CLASS(cls)           \
  class cls : public CMessage {           \
   public:                                \
    explicit cls(char* buffer);           \
    ~cls() override;                      \
    cls& operator=(cls& other) {          \
      CMessage::operator=(other);         \
      return *this;                       \
    }                                     \
    void Init_Key(CIdxKey* key) override; \
    void Init_Key(CSeqKey* key) override; \
    using CMessage::Init_Key;             \
  };

RECS_CONFIRM_CLASS(CTamvikMsg)
RECS_CONFIRM_CLASS(CTamvikWhMsg)

#undef RECS_CONFIRM_CLASS

#endif
