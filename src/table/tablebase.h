// The abstract record table as a record sees it: the two questions a record
// asks its owning table. The record tables complete the class with the rest
// of their operations.
#ifndef VELTA_TABLE_TABLEBASE_H
#define VELTA_TABLE_TABLEBASE_H

class CMessage;

class CTableBase {
 public:
  virtual ~CTableBase() {}
  // The record holding this identity (environment high, CRC-32 low), or null.
  // Changes nothing.
  virtual CMessage* Get_Record_By_Env_Crc32(long long env_crc32) = 0;
  // Non-zero when this client maintains and publishes the table's records.
  virtual int Do_We_Maintain_It() = 0;
};

#endif
