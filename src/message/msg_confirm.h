// External trade confirmations: the full deal (133) and the short form with
// the confirmation status (134). Only part of the head is named.
#ifndef VELTA_MESSAGE_MSG_CONFIRM_H
#define VELTA_MESSAGE_MSG_CONFIRM_H

#include "message/seq_class.h"

MSG_SEQ_MESSAGE_CLASS(CTamvikMsg)
MSG_SEQ_MESSAGE_CLASS(CTamvikWhMsg)

#endif
