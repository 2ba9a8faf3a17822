// CPersFile: one record file: open with the file-code check, the walk with
// its free-slot list, record numbering, save, delete and the forced rewrite.
//
// Invariants kept by the record files:
// - every length read from a file is checked against the block's slot and the
//   caller's buffer before a byte is copied; a slot that breaks one is
//   unreadable and reported;
// - a save decides whether the record fits before it writes anything, writes
//   the data block first and the live record header last, each block with one
//   write; over a slot that may hold a record it first marks the slot
//   deleted, so a killed process leaves the earlier record, the new one, or
//   a deleted slot, never a mix of the two;
// - a byte-swapped file is only read: every block this unit writes is in
//   host order, so such a file is converted whole by the forced rewrite;
// - the highest record number of the header is trusted only as far as the
//   file's size holds slots;
// - a file's slot length lies between the shortest and the longest slot the
//   format makes (record sizes 0 to 3270);
// - a new record number is one the walk listed as free or lies past every
//   slot the file holds, so a walk that gave up early leads no save onto a
//   record it did not reach;
// - reads go through the handle's read-ahead window and blocks are parsed
//   where they lie in it; any write drops the window, so a load always sees
//   the file as it is;
// - a forced rewrite fills a new file under a temporary name and gives it the
//   file's name only once it is complete and on disk.
#ifndef VELTA_STOWEX_PERSFILE_H
#define VELTA_STOWEX_PERSFILE_H

#include <cstdint>

#include "common/cvarray.h"
#include "stowex/file_handle.h"
#include "stowex/file_header.h"
#include "stowex/record_data.h"
#include "stowex/record_header.h"

#define PERS_INIT_DELETED_NODES 200
#define OPEN_RENAME_FILE 1
#define DO_NOT_RENAME 0
// Unreadable slots one Load_Next_Record call passes over before it gives up.
#define PERS_MAX_FAILED_SLOTS 100

class CPersFile {
 public:
  char m_file_name[PERS_MAX_FILENAME + 1];
  uint32_t m_rec_size;
  int m_working;
  uint32_t m_file_code;
  uint32_t m_local_number;
  uint32_t* m_max_number_p;
  int m_deleted_array_size;
  int m_cur_deleted_array;
  int m_save_file_again;
  CFile_d m_h;
  CFile_Header m_header;
  CRecord_Header m_record_header;
  CRecord_Data* m_record_p;
  CvArray<unsigned int> m_deleted_array;
  // Highest number Get_Next_Free handed out since the file was opened: a
  // number whose save failed is not handed out again.
  uint32_t m_last_handed;
  // 1 while a rewrite fills the temporary file that has not yet taken the
  // file's name.
  int m_rewrite_pending;

  CPersFile(uint32_t file_code, const char* file_name, uint32_t rec_size);
  virtual ~CPersFile();
  CPersFile(const CPersFile&) = delete;
  CPersFile& operator=(const CPersFile&) = delete;

  int Open(int rename);
  // Opens an existing file without ever writing to it (the export).
  int Open_Read_Only();
  virtual int Get_Stowex_Record();
  // rec_data holds rec_data_cap bytes; 0 means the record size.
  int Load_Record(uint32_t rec_num, char* rec_data, char* rec_extra, uint32_t rec_data_cap = 0);
  int Save_Record(uint32_t rec_num, const char* rec_data, const char* rec_extra);
  int Delete_Record(uint32_t rec_num);
  int Load_Next_Record(uint32_t* rec_num_p, char* rec_data, char* rec_extra,
                       uint32_t rec_data_cap = 0);
  uint32_t Get_Next_Free();
  // 1 when a rewrite was pending: the object now writes a new, empty file
  // under a temporary name and the caller saves every record again from 1,
  // then calls End_Forced_Save (Close does it too) to give the new file the
  // file's name, keeping the present one as name plus ".old".
  int Check_Forced_Save();
  // Starts the same rewrite on request, whether or not a load found a record
  // that outgrew its slot: 1 when the object now writes the new file (the
  // caller saves every record from 1, then End_Forced_Save), 0 when the file
  // is not open.
  int Start_Forced_Save();
  // 1 when the rewritten file took the file's name; 0 when no rewrite was
  // under way or the renaming failed (reported; the object keeps working on
  // the new file and tries again at Close).
  int End_Forced_Save();
  int Close();
  void Print_File();
  uint32_t Set_File_Code(uint32_t file_code);
  void Set_Date_Reference(const char* date);
  void Get_Date_Reference(char* date);

  uint32_t Highest() const { return *m_max_number_p; }
  // 1 while the open file is byte-swapped: saves and deletes are refused,
  // and a walk asks for the forced rewrite that converts it.
  int Is_Swapped() const { return m_working && m_header.Get_Big_End() ? 1 : 0; }

 private:
  // Reports, once, a header whose highest number the file cannot hold.
  void Note_Claim();
  // Reports, once per open, a write refused because the file is swapped.
  int Refuse_Swapped();
  enum OpenMode { OPEN_NORMAL, OPEN_READ_ONLY, OPEN_TEMPORARY };
  int Open_Stream(OpenMode mode);
  int Setup_Opened();
  // Drops what a failed open built and closes the stream; answers 0.
  int Fail_Open();
  void Temp_Name(char* out, size_t n) const;
  int Commit_Rewrite();
  int Slot_Past_End(uint32_t rec_num);
  // Highest record number whose slot starts inside the file.
  uint32_t Slots_Held();
  void List_Free(uint32_t rec_num);
  // The free-slot list is ascending while every entry joined above the last.
  int m_deleted_sorted;
  // The header's highest number when it was past what the file holds (the
  // header object holds the bound instead); else 0.
  uint32_t m_claimed_max;
  int m_claim_reported;
  int m_swap_reported;
};

#endif
