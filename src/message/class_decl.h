// What every catalogue class declares alike: the constructor over a buffer
// argument, the destructor, the assignment that copies the other record's
// buffer and reruns Init, and the base's key hooks kept in view beside the
// ones the class overrides. Opens a public section.
#ifndef VELTA_MESSAGE_CLASS_DECL_H
#define VELTA_MESSAGE_CLASS_DECL_H

#include "message/message.h"

#define MSG_CLASS_COMMON(cls)   \
 public:                        \
  explicit cls(char* buffer);   \
  ~cls() override;              \
  cls& operator=(cls& other) {  \
    CMessage::operator=(other); \
    return *this;               \
  }                             \
  using CMessage::Init_Key;

#endif
