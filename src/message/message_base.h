// What a field reads from the message that holds it: the buffer, the layout
// cursor, the message length, whether it was built for transactions, its
// decoded-value flags, and its other fields by id (the access policies read a
// flag field through it). The message object completes this class; until it
// exists, tests derive a small stand-in from it.
#ifndef VELTA_MESSAGE_MESSAGE_BASE_H
#define VELTA_MESSAGE_MESSAGE_BASE_H

#include "common/common.h"

#define MAX_REFERENCED_FIELDS_IN_A_MESSAGE 1200
// Spare bytes after the data of an owned buffer; fields kept past the data
// live there.
#define MESSAGE_EXTRA_ALLOCATED_SIZE 100

class CField;

class CMessage {
 public:
  CMessage() = default;
  virtual ~CMessage() = default;
  CMessage(const CMessage&) = delete;

  // The field with this id; a message always answers (it creates a field its
  // class did not lay out).
  virtual CField& operator[](int field_id) = 0;

  // The decoded-value flag of a slot. Slots past the flag array share flag 0.
  char* Get_Field_Init_Pointer(int slot) {
    if (slot < 0 || slot >= MAX_REFERENCED_FIELDS_IN_A_MESSAGE) {
      COMMON_Put_Syslog_Message(1, "Error: number of referenced fields are beyond the threshold, %d\n",
                                slot);
      return &m_field_init[0];
    }
    return &m_field_init[slot];
  }

  int m_msg_displacement = 0;  // layout cursor while the class lays itself out
  char* m_data = nullptr;      // the buffer
  int m_data_len = 0;          // message length: body + 3
  int m_use_transaction = 0;
  char m_field_init[MAX_REFERENCED_FIELDS_IN_A_MESSAGE] = {};
};

#endif
