// A record in its table: owner and slot, and the 64-bit record identity that
// the table files it under.
#include "message/message.h"

#include "table/mapkey.h"
#include "table/tablebase.h"

// A slot's record starts afresh: an identity left by the slot's previous record
// must neither pass for this record's (which would skip the uniqueness probe)
// nor be adopted by it.
void CMessage::Set_Owner_Table_Data(CTableBase* table, int pos_in_table) {
  m_table_ptr = table;
  m_pos_in_table = pos_in_table;
  m_env_crc32 = 0;
  m_env_crc32_to_use = 0;
}

int CMessage::Do_We_Maintain_It() { return m_table_ptr ? m_table_ptr->Do_We_Maintain_It() : 0; }

int CMessage::Init_Crc32() {
  if (m_table_ptr == nullptr) return 0;
  int64_t previous = m_env_crc32;
  uint32_t range_env = Glb_range_environment;
  int64_t identity;
  if (m_env_crc32_to_use != 0) {
    identity = m_env_crc32_to_use;
    m_env_crc32_to_use = 0;
  } else {
    uint32_t env = static_cast<unsigned int>((*this)[ENVIRONMENT]);
    if (env != 0 && env != range_env) {
      m_env_crc32 = MESSAGE_Env_Crc32(env, static_cast<unsigned int>((*this)[CRC32]));
      return 0;
    }
    uint32_t crc = 0;
    if (m_crc32_data_CField)
      crc = COMMON_Get_Crc32(m_crc32_data_CField->Get_Ptr(), m_crc32_data_CField->m_len, 0);
    identity = MESSAGE_Env_Crc32(range_env, crc);
  }
  if (identity == previous) {
    m_env_crc32 = identity;
    return 0;
  }
  // Probe for the first identity no other record of the table holds.
  uint32_t crc = static_cast<uint32_t>(static_cast<uint64_t>(identity));
  uint32_t probes = 0;
  for (;;) {
    CMessage* holder = m_table_ptr->Get_Record_By_Env_Crc32(identity);
    if (holder == nullptr || holder == this) break;
    if (++probes == 0) {
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: no free record identity in table\n");
      break;
    }
    crc++;
    identity = MESSAGE_Env_Crc32(range_env, crc);
  }
  // A record moved off its data's CRC by an earlier probe lands where it was.
  if (identity == previous) {
    m_env_crc32 = identity;
    return 0;
  }
  m_env_crc32 = identity;
  uint64_t u = static_cast<uint64_t>(identity);
  (*this)[ENVIRONMENT] = static_cast<unsigned int>(u >> 32);
  (*this)[CRC32] = static_cast<unsigned int>(u & 0xFFFFFFFFu);
  return 1;
}

void CMessage::Init_Key(CIdxKey* key) {
  key->Init(0, static_cast<unsigned int>((*this)[REC_IDX]));
}

void CMessage::Init_Key(CEnvCrc32Key* key) { key->Init(m_env_crc32); }
