// CFile_Header: the file header block in slot 0 (file code, record counts,
// slot length, date reference) and the bookkeeping of its counts.
#ifndef VELTA_STOWEX_FILE_HEADER_H
#define VELTA_STOWEX_FILE_HEADER_H

#include <cstdint>

#include "stowex/block.h"
#include "stowex/file_handle.h"

// Review_Limit: the event whose counts the header takes in (a record written,
// read, deleted or undeleted; a slot length).
#define F_LIM_WRITE 1
#define F_LIM_READ 2
#define F_LIM_DEL 3
#define F_LIM_UNDEL 4
#define F_LIM_RLENGTH 5

class CFile_Header : public CPers_d {
 public:
  uint32_t saved_file_code;
  uint32_t loaded_file_code;
  uint32_t total_number_of_records;
  uint32_t last_of_erased_records;
  uint32_t total_of_erased_records;
  uint32_t max_number_of_records;
  uint32_t record_data_length;
  char date_reference[8];

  CFile_Header(uint32_t file_code, CFile_d* handle);
  void Clean();
  int Review_Limit(uint32_t number, int number_type);
  int Serialize() override;
  void Print_Data() override;
  int Unserialize_Content(unsigned code) override;
};

// Header of file code 0 bound to no file: every handle points at it until a
// header is built over the handle.
extern CFile_Header L_Null_CFile_Header;

#endif
