// What a field reads from the message that holds it is the message object
// itself.
#ifndef VELTA_MESSAGE_MESSAGE_BASE_H
#define VELTA_MESSAGE_MESSAGE_BASE_H

#include "message/message.h"

#endif
