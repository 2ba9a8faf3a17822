// CRecord_Header: the record header block at the start of each slot, which
// says whether the record is live and how long its content is.
#ifndef VELTA_STOWEX_RECORD_HEADER_H
#define VELTA_STOWEX_RECORD_HEADER_H

#include <cstdint>

#include "stowex/block.h"
#include "stowex/file_handle.h"

class CRecord_Header : public CPers_d {
 public:
  int deleted;
  uint32_t record_length;
  int m_items_seen;  // bit 0 deleted, bit 1 record_length, for the last read

  explicit CRecord_Header(CFile_d* handle);
  int Serialize() override;
  void Print_Data() override;
  int Unserialize() override;
  int Unserialize_Content(unsigned code) override;
};

#endif
