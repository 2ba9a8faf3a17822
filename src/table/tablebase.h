// The abstract record table: what a record asks its owning table, and what
// the session protocol drives on any table without knowing its record class
// (the table checksum and the reconciliation with the server). Every body here
// is the do-nothing answer of a table that takes no part; the record tables
// override them.
#ifndef VELTA_TABLE_TABLEBASE_H
#define VELTA_TABLE_TABLEBASE_H

#include <cstdint>

class CMessage;

// Signed 64-bit record identity: environment in the high word, CRC-32 low.
typedef long long DLONG;

// One entry of a table checksum and of the server's hash answers: record
// index, CRC-32 word, environment word. Read and written as 12 little-endian
// bytes through common/bytes.h, never as the struct's memory.
struct IDX_ENV_CRC32_PAIR {
  uint32_t idx;
  uint32_t crc32;
  uint32_t env;
};
#define IDX_ENV_CRC32_PAIR_SIZE 12

// The "last" argument of the ask callback of a reconciliation.
#define IS_NOT_LAST_REQUIREMENT 0
#define IS_LAST_REQUIREMENT 1

class CTableBase {
 public:
  CTableBase() : m_use_crc32_computing(0), m_crc32_records_marked(0), m_hash_query_outstanding(0) {}
  virtual ~CTableBase() {}

  // Transaction hooks: no table uses them.
  virtual int Init_Transaction_In_Element(int, char, char*) { return 0; }
  virtual int Cancel_Transaction_In_Element(int, char, const char*, const char*) { return 0; }
  virtual int Commit_Transaction_In_Element(int, char, const char*) { return 0; }

  virtual int Used_Num_Records() { return 0; }
  virtual uint32_t Get_Crc32() { return 0; }
  virtual void Initialize_Missing_Crc32s() {}
  virtual void Set_Idx_For_Record_With_Env_Crc32(const IDX_ENV_CRC32_PAIR*, DLONG, uint32_t) {}
  // The record holding this identity, or null. Changes nothing.
  virtual CMessage* Get_Record_By_Env_Crc32(DLONG) { return nullptr; }
  virtual void Check_Crc32_Updating(void (*)(unsigned int), void (*)(int, int, DLONG*)) {}
  virtual void Finalize_Crc32_Updating() {}
  // Non-zero when this client maintains and publishes the table's records.
  virtual int Do_We_Maintain_It() { return 0; }

  // 1 from the table's first reconciliation on: inserts and updates adopt
  // the identity of the incoming header instead of computing one.
  int m_use_crc32_computing;
  // 1 after a check step, 0 after a table checksum.
  int m_crc32_records_marked;
  // 1 from a hash query sent for the table to its last answer: answers are
  // applied only then.
  int m_hash_query_outstanding;
};

#endif
