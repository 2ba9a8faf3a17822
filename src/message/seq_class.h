// Declaration shared by the messages with a head that their tables index by
// record index and by sequence (price reports, payment instructions, trade
// confirmations): constructor over a buffer, assignment, and the two keys.
#ifndef VELTA_MESSAGE_SEQ_CLASS_H
#define VELTA_MESSAGE_SEQ_CLASS_H

#include "message/class_decl.h"

#define MSG_SEQ_MESSAGE_CLASS(cls)        \
  class cls : public CMessage {           \
    MSG_CLASS_COMMON(cls)                 \
    void Init_Key(CIdxKey* key) override; \
    void Init_Key(CSeqKey* key) override; \
  };

#endif
