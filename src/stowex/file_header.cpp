// CFile_Header: the file header block in slot 0 and its bookkeeping.
#include "stowex/file_header.h"

#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "stowex/byte_order.h"
#include "stowex/file_handle.h"
#include "stowex/format.h"

// The header every handle points at until a real one is built over it.
CFile_Header L_Null_CFile_Header(0, nullptr);

// Points the handle at this header in place of the one before it. The handle keeps only the
// pointer, so the header must outlive its use through the handle.
CFile_Header::CFile_Header(uint32_t file_code, CFile_d* handle) : CPers_d(handle) {
  Clean();
  saved_file_code = file_code;
  if (handle != nullptr) handle->Last_CFile_Header = this;
}

void CFile_Header::Clean() {
  new_position = 0;
  loaded_file_code = 0;
  total_number_of_records = 0;
  last_of_erased_records = 0;
  total_of_erased_records = 0;
  max_number_of_records = 0;
  record_data_length = 0;
  std::memset(date_reference, 0, sizeof date_reference);
  // A cleaned header describes a new file, which is written in host order.
  Not_Use_Big_End();
}

// Answers 1 when a count changed, whether or not the header then reached the file; number is not
// used for deletes and undeletes.
int CFile_Header::Review_Limit(uint32_t number, int number_type) {
  int changed = 0;
  switch (number_type) {
    case F_LIM_WRITE:
      // Only a number above the highest seen counts as a new record: with a maximum of 7, writing
      // record 5 changes nothing, while record 10 raises the maximum to 10 and the total by one.
      if (number > max_number_of_records) {
        max_number_of_records = number;
        total_number_of_records++;
        changed = 1;
      }
      break;
    case F_LIM_READ:
      if (number > max_number_of_records) {
        max_number_of_records = number;
        changed = 1;
      }
      break;
    case F_LIM_DEL:
      total_of_erased_records++;
      changed = 1;
      break;
    case F_LIM_UNDEL:
      if (total_of_erased_records > 0) {
        total_of_erased_records--;
        changed = 1;
      }
      break;
    case F_LIM_RLENGTH:
      // Only the first length is taken: record n stands at n times this length, so another value
      // would misplace the records already written.
      if (record_data_length == 0) {
        record_data_length = number;
        changed = 1;
      }
      break;
    default:
      break;
  }
  // A swapped file takes no host-order header: its records would no longer
  // be read as swapped.
  if (changed && !Get_Big_End()) {
    Set_Position(0);
    Write_Data(0);
  }
  return changed;
}

int CFile_Header::Serialize() {
  last_of_erased_records = total_number_of_records;
  // Must come first: reading it settles whether the integers after it are reversed.
  Set_UInt(STOWEX_FILEHEADER_FILE_CODE, &saved_file_code);
  Set_UInt(STOWEX_FILEHEADER_TOTAL_RECORDS, &total_number_of_records);
  Set_UInt(STOWEX_FILEHEADER_ERASED_RECORDS, &total_of_erased_records);
  Set_UInt(STOWEX_FILEHEADER_MAX_RECORDS, &max_number_of_records);
  Set_UInt(STOWEX_FILEHEADER_RECORD_LENGTH, &record_data_length);
  Set_UInt(STOWEX_FILEHEADER_LAST_ERASED, &last_of_erased_records);
  Set_Data(STOWEX_FILEHEADER_DATE_REFERENCE, date_reference, sizeof date_reference);
  return 1;
}

int CFile_Header::Unserialize_Content(unsigned code) {
  uint32_t* field = nullptr;
  uint32_t ignored;
  switch (code) {
    case STOWEX_FILEHEADER_FILE_CODE: {
      uint32_t raw;
      // Read as stored, since the byte order is not known yet. A code of 5 in the other order
      // reads as 83886080, above the limit of 1000000, and is swapped back to 5.
      if (!Get_U32(&raw, MEM_DATA)) return STOWEX_SER_BAD_DATA;
      if (raw > STOWEX_SWAPPED_CODE_LIMIT) {
        Use_Big_End();
        raw = stowex_swap32(raw);
      }
      loaded_file_code = raw;
      return STOWEX_SER_GOOD_DATA;
    }
    case STOWEX_FILEHEADER_ERASED_RECORDS:
      if (!Get_U32(&ignored, INT_DATA)) return STOWEX_SER_BAD_DATA;
      // Counted afresh by the loads that follow.
      total_of_erased_records = 0;
      return STOWEX_SER_GOOD_DATA;
    case STOWEX_FILEHEADER_DATE_REFERENCE:
      // In a swapped file the first four of the 8 bytes are reversed and the other four stay as
      // stored.
      return Get_Data(date_reference, sizeof date_reference, INT_DATA) ? STOWEX_SER_GOOD_DATA
                                                                       : STOWEX_SER_BAD_DATA;
    case STOWEX_FILEHEADER_TOTAL_RECORDS:
      field = &total_number_of_records;
      break;
    case STOWEX_FILEHEADER_MAX_RECORDS:
      field = &max_number_of_records;
      break;
    case STOWEX_FILEHEADER_RECORD_LENGTH:
      field = &record_data_length;
      break;
    case STOWEX_FILEHEADER_LAST_ERASED:
      field = &last_of_erased_records;
      break;
    default:
      return STOWEX_SER_BAD_DATA;
  }
  // A failed read leaves the field unchanged and stops the parse through m_damaged, not through
  // this answer.
  return Get_U32(field, INT_DATA) ? STOWEX_SER_GOOD_DATA : STOWEX_SER_BAD_DATA;
}

// Shows the code read from the file, which is 0 until a header has been loaded, and not
// saved_file_code.
void CFile_Header::Print_Data() {
  std::printf("FILE HEADER\n");
  std::printf(" File code               : %u\n", loaded_file_code);
  std::printf(" Total number of records : %u\n", total_number_of_records);
  std::printf(" Total erased records    : %u\n", total_of_erased_records);
  std::printf(" Max number of records   : %u\n", max_number_of_records);
  std::printf(" Record data length      : %u\n", record_data_length);
  std::printf(" Last # deleted records  : %u\n", last_of_erased_records);
}
