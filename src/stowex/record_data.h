// CRecord_Data and CRecord_Crc32_Data: the record data block of a slot, the
// save and load of one record, and the re-save after a version change.
#ifndef VELTA_STOWEX_RECORD_DATA_H
#define VELTA_STOWEX_RECORD_DATA_H

#include <cstdint>

#include "stowex/block.h"
#include "stowex/file_handle.h"
#include "stowex/format.h"
#include "stowex/record_header.h"

// What a load found of the record's version.
#define NO_NEW_VERSION 0
#define NEW_VERSION_DETECTED 1
#define NEW_VERSION_UPDATE_FORCED 2

// Save_Record: the record does not fit its slot; the whole file is to be
// saved again (the forced rewrite).
#define MUST_SAVE_ALL_FILE_AGAIN 2

class CFile_Header;

class CRecord_Data : public CPers_d {
 public:
  uint32_t rec_data_saved;
  uint32_t cur_record_num;
  CRecord_Header* header;
  uint32_t rec_data_length;
  int version;
  int m_version_in_file;
  int new_version_detected;
  char* rec_data_ptr;
  char* rec_extra_ptr;
  const char* sv_rec_data_ptr;
  const char* sv_rec_extra_ptr;
  uint32_t rec_size_defined;
  // Room of rec_data_ptr during a load, and the content length found.
  uint32_t m_rec_data_cap;
  uint32_t m_loaded_len;
  int m_items_seen;  // bit 0 version, bit 1 content, for the last read
  // The identity met in the last load, kept for a re-save whose caller gave
  // no identity buffer.
  unsigned char m_loaded_extra[STOWEX_IDENTITY_SIZE];

  explicit CRecord_Data(CFile_d* handle);
  int Get_Version() const { return version; }
  void Set_Current_Version(int cur_version);
  void Set_Header(CRecord_Header* h, uint32_t size_rec_length);
  // 1 saved; 2 (MUST_SAVE_ALL_FILE_AGAIN) does not fit, nothing written; 0 a
  // block was not written.
  int Save_Record(uint32_t np, const char* rec_data, const char* rec_extra);
  int Save_Header(uint32_t np);
  // rec_data holds rec_data_cap bytes (0: the record size). 0 when a block is
  // unreadable; otherwise 1 or the result of a version re-save.
  int Load_Record(uint32_t np, char* rec_data, char* rec_extra, uint32_t rec_data_cap = 0);
  int Serialize() override;
  virtual int Serialize_Content();
  void Print_Data() override;
  int Unserialize() override;
  int Unserialize_Content(unsigned code) override;

  // 1 when the slot length leaves room for a record header and a data block.
  int Slot_Usable() const;
  // File offset of slot np, or 0 when it cannot be addressed.
  int Slot_Offset(uint32_t np, uint64_t* offset) const;

 protected:
  int Load_Content();
  CFile_Header* File_Header() const;
  // The items every record data block starts and ends with.
  void Put_Version();
  void Put_Content();
  void Report_Unreadable(uint32_t np, const char* reason) const;
};

class CRecord_Crc32_Data : public CRecord_Data {
 public:
  explicit CRecord_Crc32_Data(CFile_d* handle) : CRecord_Data(handle) {}
  int Serialize_Content() override;
  int Unserialize_Content(unsigned code) override;
};

#endif
