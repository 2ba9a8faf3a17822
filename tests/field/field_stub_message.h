// A stand-in for the message object: an owned buffer (data plus 100 spare
// bytes), the decoded-value flags, and fields created by id at a chosen
// cursor, one slot each, as a message class lays itself out.
#ifndef VELTA_TESTS_FIELD_STUB_MESSAGE_H
#define VELTA_TESTS_FIELD_STUB_MESSAGE_H

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "field/field.h"
#include "message/message.h"

inline CField* New_Field_Of_Kind(CMessage* parent, int field_id, int slot) {
  switch (glb_field_equivalence[field_id].field_type) {
    case FLD_SHORT: return new CShort(parent, field_id, slot);
    case FLD_UNSIGNED_SHORT: return new CUnsignedShort(parent, field_id, slot);
    case FLD_UNSIGNED_INT: return new CUnsignedInt(parent, field_id, slot);
    case FLD_INT: return new CInteger(parent, field_id, slot);
    case FLD_ALPHA: return new CAlpha(parent, field_id, slot);
    case FLD_DATE: return new CDate(parent, field_id, slot);
    case FLD_NUM_ASCII_INT: return new CNumAsciiInt(parent, field_id, slot);
    case FLD_NUM_ASCII_DOUBLE: return new CNumAsciiDouble(parent, field_id, slot);
    default: return nullptr;
  }
}

// The client's precision (16 integer digits, 8 decimals) for one test; the
// previous one comes back afterwards.
class ClientPrecision {
 public:
  ClientPrecision() : m_int(GMNtInt), m_dec(GMNtDec) { calc_set_precision(16, 8); }
  ~ClientPrecision() { calc_set_precision(m_int, m_dec); }

 private:
  SINT m_int, m_dec;
};

class StubMessage : public CMessage {
 public:
  explicit StubMessage(int data_len, bool use_transaction = true)
      : m_buffer(static_cast<size_t>(data_len) + MESSAGE_EXTRA_ALLOCATED_SIZE, 0) {
    FIELD_Check_Consistency();
    m_data = m_buffer.data();
    m_data_len = data_len;
    m_use_transaction = use_transaction ? 1 : 0;
  }
  ~StubMessage() override {
    for (CField* f : m_fields) delete f;
  }

  // Creates the field at the given cursor (where its block lies) in the next
  // slot, named or not.
  CField& Add(int field_id, int cursor, const char* name = nullptr) {
    m_msg_displacement = cursor;
    int slot = static_cast<int>(m_fields.size()) + 1;
    CField* f = New_Field_Of_Kind(this, field_id, slot);
    if (name) f->Set_Name(name, Name_Code(name));
    m_fields.push_back(f);
    m_slot_of[field_id] = f;
    return *f;
  }

  // Creates the field so that its first byte lands at buffer position pos.
  CField& Place(int field_id, int pos, const char* name = nullptr) {
    return Add(field_id, pos - glb_field_equivalence[field_id].field_offset, name);
  }

  CField& operator[](int field_id) override {
    auto it = m_slot_of.find(field_id);
    if (it != m_slot_of.end()) return *it->second;
    return Add(field_id, m_msg_displacement);
  }

  // The buffer contents were replaced: every cached value is stale.
  void Clear_Flags() { memset(m_field_init, 0, sizeof m_field_init); }

  char* Bytes(int pos) { return m_data + pos; }
  std::string Text(int pos, int len) { return std::string(m_data + pos, static_cast<size_t>(len)); }
  void Put(int pos, const std::string& bytes) { memcpy(m_data + pos, bytes.data(), bytes.size()); }

  // The name code of the message object: 1000, then c XOR (code x 2) per
  // character up to the end, a "." or a "[".
  static int Name_Code(const char* name) {
    uint32_t code = 1000;
    for (const char* p = name; *p && *p != '.' && *p != '['; p++)
      code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p))) ^ (code * 2);
    return static_cast<int>(code);
  }

 private:
  std::vector<char> m_buffer;
  std::vector<CField*> m_fields;
  std::map<int, CField*> m_slot_of;
};

#endif
