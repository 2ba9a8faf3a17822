// The trade message (code 112): a second head, the order's class block, the
// whole order record and its additional data, then the trade block.
#ifndef VELTA_MESSAGE_MSG_TRADE_H
#define VELTA_MESSAGE_MSG_TRADE_H

#include "message/seq_class.h"

MSG_SEQ_MESSAGE_CLASS(CMsgTransMon)

#endif
