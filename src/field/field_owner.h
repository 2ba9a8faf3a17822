// What a field knows of the object that holds its bytes. The message layer
// sits above the fields, so the fields see their message only through this
// base, which the message object derives from.
#ifndef VELTA_FIELD_FIELD_OWNER_H
#define VELTA_FIELD_FIELD_OWNER_H

// Spare bytes after the data of an owned buffer; fields placed past the data
// live there.
#define MESSAGE_EXTRA_ALLOCATED_SIZE 100

class CField;

class CFieldOwner {
 public:
  CFieldOwner() = default;
  virtual ~CFieldOwner() = default;
  CFieldOwner(const CFieldOwner&) = delete;
  CFieldOwner& operator=(const CFieldOwner&) = delete;

  // The holder's field of that id; the access policies read a flag field
  // through it.
  virtual CField& operator[](int field_id) = 0;
  // The byte that says whether the value of the field at that slot is
  // decoded and cached.
  virtual char* Get_Field_Init_Pointer(int slot) = 0;

  // Read by the fields on every access: a field keeps its displacement, not a
  // pointer, so the holder may change its buffer.
  char* m_data = nullptr;
  int m_data_len = 0;
  // Where the block being laid out starts; a new field adds its offset.
  int m_msg_displacement = 0;
  // 0 for a holder built without transaction use: its fields are marked as
  // not changing the message.
  int m_use_transaction = 0;
};

#endif
