// CRecord_Header: the record header block at the start of each slot, which
// says whether the record is live and how long its content is.
#include "stowex/record_header.h"

#include <cstdio>

#include "stowex/file_handle.h"
#include "stowex/format.h"

CRecord_Header::CRecord_Header(CFile_d* handle)
    : CPers_d(handle), deleted(0), record_length(0), m_items_seen(0) {}

int CRecord_Header::Serialize() {
  Set_Int(STOWEX_RECORDHEADER_DELETED, &deleted);
  Set_UInt(STOWEX_RECORDHEADER_LENGTH, &record_length);
  return 1;
}

int CRecord_Header::Unserialize() {
  m_items_seen = 0;
  return CPers_d::Unserialize();
}

int CRecord_Header::Unserialize_Content(unsigned code) {
  uint32_t v;
  switch (code) {
    case STOWEX_RECORDHEADER_DELETED:
      if (!Get_U32(&v, INT_DATA)) return STOWEX_SER_BAD_DATA;
      deleted = static_cast<int>(v);
      m_items_seen |= 1;
      return STOWEX_SER_GOOD_DATA;
    case STOWEX_RECORDHEADER_LENGTH:
      // Read as stored even in a byte-swapped file; the record object tries
      // the reversed value when this one does not fit the slot.
      if (!Get_U32(&record_length, MEM_DATA)) return STOWEX_SER_BAD_DATA;
      m_items_seen |= 2;
      return STOWEX_SER_GOOD_DATA;
    default:
      return STOWEX_SER_BAD_DATA;
  }
}

void CRecord_Header::Print_Data() {
  std::printf("RECORD HEADER\n");
  std::printf(" Deleted flag            : %d\n", deleted);
  std::printf(" Record length           : %u\n", record_length);
}
