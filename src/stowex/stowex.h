// Record files: fixed-length slots of self-describing blocks of tagged items.
//
// Slot 0 holds the file header block; record n has its record header block at
// n * L and its record data block at n * L + 150, L being the slot length kept
// in the file header. Every block is a 24-byte head {u32 data_length, u32
// data_items, 16 reserved bytes} and items {u32 code, u32 len, len bytes}, all
// little-endian, written through common/bytes.h.
//
// Invariants kept by this unit:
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
#ifndef VELTA_STOWEX_STOWEX_H
#define VELTA_STOWEX_STOWEX_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/bytes.h"
#include "common/common.h"
#include "common/cvarray.h"
#include "stowex/byte_order.h"

// ---- sizes -----------------------------------------------------------------
#define MESSAGE_TRANS_RECORD_SIZE 3300
#define STOWEX_BLOCKS_IN_BUFFER 1
#define STOWEX_BUFFER_MAX_SIZE (MESSAGE_TRANS_RECORD_SIZE * STOWEX_BLOCKS_IN_BUFFER)
#define CPERS_DATA_HEAD_SIZE 24
#define MESSAGE_HEADER_ALLOCATED_SIZE 150
#define MESSAGE_EXTRA_ALLOCATED_SIZE 100
// Smallest slot the format makes (a record size of 0).
#define STOWEX_MIN_SLOT_LENGTH (MESSAGE_HEADER_ALLOCATED_SIZE + MESSAGE_EXTRA_ALLOCATED_SIZE)
// Largest record a block holds: its items without item 21 are the version
// (8 + 4), the content (8 + size) and the end mark (8 + 2).
#define STOWEX_MAX_RECORD_SIZE (STOWEX_BUFFER_MAX_SIZE - 30)
// Largest slot the format makes for a record that fits a block; a longer
// slot holds nothing more and only spreads the records apart.
#define STOWEX_MAX_SLOT_LENGTH (STOWEX_MAX_RECORD_SIZE + STOWEX_MIN_SLOT_LENGTH)
#define STOWEX_IDENTITY_SIZE 8

// ---- item codes ---------------------------------------------------------------
#define STOWEX_FILEHEADER_FILE_CODE 1
#define STOWEX_FILEHEADER_TOTAL_RECORDS 2
#define STOWEX_FILEHEADER_ERASED_RECORDS 3
#define STOWEX_FILEHEADER_MAX_RECORDS 4
#define STOWEX_FILEHEADER_RECORD_LENGTH 5
#define STOWEX_FILEHEADER_LAST_ERASED 6
#define STOWEX_FILEHEADER_DATE_REFERENCE 7

#define STOWEX_RECORDHEADER_DELETED 1
#define STOWEX_RECORDHEADER_LENGTH 2

#define STOWEX_RECORDDATA_VERSION 1
#define STOWEX_RECORDDATA_COMPLETE_BUFFER 10
#define STOWEX_RECORDDATA_END_OF_RECORD 11
#define STOWEX_RECORDDATA_CRC32 21
#define STOWEX_RECORDDATA_ENVIRONMENT 22  // reserved, never written

#define END_OF_RECORD_SIGNAL_0 0x07
#define END_OF_RECORD_SIGNAL_1 0x9C

// Item readers' answers (the block reader does not act on them).
#define STOWEX_SER_BAD_DATA 0
#define STOWEX_SER_GOOD_DATA 1
#define STOWEX_SER_END_PENDING 2
#define STOWEX_SER_END_SIGNAL (-2)

// Get_Data: reverse the first four bytes when the file is byte-swapped.
#define MEM_DATA 0
#define INT_DATA 1

// A file code above this, read as stored, marks a byte-swapped file.
#define STOWEX_SWAPPED_CODE_LIMIT 1000000u

// ---- record versions ------------------------------------------------------
#define STOWEX_FIRST_VERSION 100
#define STOWEX_VERSION_CRC32 101
#define STOWEX_VERSION_ENV_CRC32 102
#define STOWEX_VERSION_FACTRIESGO 103
#define STOWEX_VERSION_PENDCOBRANZA 104
#define STOWEX_VERSION_INDICATIVES 105
#define STOWEX_VERSION_CUPOSXDIA 106
#define STOWEX_VERSION_PRIMARYUSER 107
#define STOWEX_VERSION_CONFCUPOS 108

#define NO_NEW_VERSION 0
#define NEW_VERSION_DETECTED 1
#define NEW_VERSION_UPDATE_FORCED 2

#define MUST_SAVE_ALL_FILE_AGAIN 2

// ---- header bookkeeping -----------------------------------------------------
#define F_LIM_WRITE 1
#define F_LIM_READ 2
#define F_LIM_DEL 3
#define F_LIM_UNDEL 4
#define F_LIM_RLENGTH 5

// ---- file codes -------------------------------------------------------------
#define PERS_BRIDGE_CODE 80
#define PERS_SPOT_CODE 81
#define PERS_OVERNIGHT_CODE 82
#define PERS_CASHRATE_CODE 83
#define PERS_INDICATIVES_CODE 84
#define PERS_COUNTERBRIDGE_CODE 85
#define PERS_INSTITNUM_CODE 101
#define PERS_BRANCHNUM_CODE 102
#define PERS_CRCONF_CODE 103
#define PERS_CRPOLICY_CODE 104
#define PERS_GTCUPOSG_CODE 105
#define PERS_GTNMCHKPLZ_CODE 106
#define PERS_GTCREDITADM_CODE 107
#define PERS_CUPOSL_CODE 108
#define PERS_PENDCOBRANZAS_CODE 110
#define PERS_LIMINSTIT_CODE 111
#define PERS_FACTRIESGO_CODE 112
#define PERS_CONFIRMPEND_CODE 113
#define PERS_CONFCUPOS_CODE 114
#define PERS_INDICATIVESZELMARK_CODE 115
#define PERS_GENDATA_CODE 116
#define PERS_CUPOSXPL_CODE 117
#define PERS_CUPOSXDIA_CODE 118
#define PERS_CITY_CODE 127
#define PERS_COUNTRY_CODE 128
#define PERS_PYUSER_CODE 129
#define PERS_MONEY_CODE 130
#define PERS_INSPERM_CODE 131
#define PERS_SUPERGROUP_CODE 133
#define PERS_VOICEGROUP_CODE 134
#define PERS_EMISORES_CODE 135
#define PERS_COMITENT_CODE 136
#define PERS_FIDUCIAR_CODE 137
#define PERS_COMPART_CUPO_CODE 138
#define PERS_EMPLOYEE_CODE 139
#define PERS_ESQUEMA_CODE 140
#define PERS_SUBCOMITENT_CODE 141
#define PERS_TEST_CODE 999

// ---- CPersFile ------------------------------------------------------------------
#define PERS_MAX_FILENAME 100
#define PERS_INIT_DELETED_NODES 200
#define OPEN_RENAME_FILE 1
#define DO_NOT_RENAME 0
// Unreadable slots one Load_Next_Record call passes over before it gives up.
#define PERS_MAX_FAILED_SLOTS 100

// ---- tools ------------------------------------------------------------------------
#define EXPORT_RECORD_LEN 3000
#define EXPORT_EXTRA_RECORD_LEN 500
#define EXPORT_MAX_FILENAME 100
#define TEST_CREDIT_LEN 2000
#define TEST_EXTRA_LEN 10

// ---- error route ----------------------------------------------------------------
extern void (*L_CallBacFunction_p)(char*, int);
extern char L_buffer[512];

extern const char* STOWEX_FILE_ERROR;
extern const char* ILLEGAL_RECORD_LEN_ERROR;
extern const char* OUT_WRITE_FILE_ERROR;

// Report levels: 1 file code at open, 2 unreadable slot or failed file
// operation, 3 a record that does not fit its slot.
#define STOWEX_LEVEL_OPEN 1
#define STOWEX_LEVEL_IO 2
#define STOWEX_LEVEL_FIT 3

void STOWEX_SetErrFunction(void (*cb)(char*, int));
void STOWEX_Report_Error(int error_level, const char* text_format, ...) VELTA_PRINTF(2, 3);

class CFile_Header;
// Header of file code 0 bound to no file: every handle points at it until a
// header is built over the handle.
extern CFile_Header L_Null_CFile_Header;

// ---- file handle -------------------------------------------------------------------
class CFile_d {
 public:
  FILE* fp;
  std::mutex m_lock;  // kept for the layout; one thread uses a handle
  CFile_Header* Last_CFile_Header;

  CFile_d();
  ~CFile_d();
  CFile_d(const CFile_d&) = delete;
  CFile_d& operator=(const CFile_d&) = delete;

  // Existing file for reading and writing, else a new one; never truncates.
  int open(const char* name);
  // Existing file, reading only: every write through the handle is refused.
  int open_read_only(const char* name);
  // A fresh, empty file (truncating any file of that name): the temporary
  // file of a rewrite.
  int open_new(const char* name);
  int close();
  // seek, then read or write from that place; every transfer is one
  // positioned system call.
  int seek(uint64_t offset);
  // Bytes transferred; a short count is a failure to the callers.
  size_t write(const void* data, size_t len);
  size_t read(void* buf, size_t len);
  // One write of len bytes at offset; drops the read-ahead window.
  size_t write_at(uint64_t offset, const void* data, size_t len);
  // The bytes at [offset, offset + len) through the read-ahead window, which
  // is filled from offset when they are not all in it: a pointer to *got of
  // them (fewer at the end of the file; none past it). The pointer holds
  // until the next call on the handle. *failed is set on a read error.
  const unsigned char* view(uint64_t offset, size_t len, size_t* got, int* failed);
  int flush();
  // Flush and push the file's bytes to the disk; 0 on success.
  int sync();
  // Current length of the file (known at open, followed through every
  // write), -1 without a stream.
  int64_t size();
  int is_read_only() const { return m_read_only; }
  const char* name() const { return m_name; }
  void set_name(const char* name);
  int unlink(const char* name);
  int rename(const char* from, const char* to);

 private:
  int attach(FILE* f, const char* name, int read_only);
  void drop_window() { m_window_len = 0; }
  int m_read_only;
  char m_name[PERS_MAX_FILENAME + 8];
  uint64_t m_pos;
  int64_t m_size;
  // Read-ahead window: m_window_len bytes of the file from m_window_off. It
  // grows from 4 KiB to 64 KiB while reads go on past its end, and is
  // dropped, and starts small again, at every write.
  unsigned char* m_window;
  uint64_t m_window_off;
  size_t m_window_len;
  size_t m_window_asked;
  size_t m_window_fill;
};

// Why the last Read_Data gave 0.
enum StowexReadFailure {
  STOWEX_READ_OK = 0,
  STOWEX_READ_PAST_END,  // the block starts at or past the end of the file
  STOWEX_READ_EMPTY,     // a head announcing no item bytes (a slot never written)
  STOWEX_READ_DAMAGED,   // anything else: truncated, oversized, malformed
};

// ---- block serializer ----------------------------------------------------------
class CPers_d {
 public:
  uint32_t data_length;
  uint32_t data_items;
  uint32_t data_extra[4];
  unsigned char data_buff[STOWEX_BUFFER_MAX_SIZE];
  // Items of the block being read, parsed where they were read (the file
  // handle's window, or the caller's bytes).
  const unsigned char* data_read;
  unsigned char* data_write;
  uint32_t data_read_len;
  uint32_t data_write_len;  // item bytes the block needs, even past data_buff
  uint32_t data_count;
  int m_big_to_lit_conv;
  uint64_t new_position;
  CFile_d* cf_p;
  // Largest block (head included) that may stand at new_position; 0: no limit
  // beyond the 3300 item bytes. Set by the slot's owner before a read.
  uint32_t m_read_limit;
  StowexReadFailure m_read_failure;
  const char* m_read_reason;

  explicit CPers_d(CFile_d* handle);
  virtual ~CPers_d();
  virtual void Set_Position(uint64_t offset);
  virtual int Serialize() = 0;
  virtual void Print_Data() = 0;
  virtual int Unserialize();
  virtual int Unserialize_Content(unsigned code);

  int Set_Data(unsigned code, const void* datap, unsigned size);
  int Set_Int(unsigned code, const int* p);
  int Set_UInt(unsigned code, const unsigned* p);
  int Set_Calc(unsigned code, const void* p);

  // Serializes the block; 0 when the file did not take all of it, else its
  // total size. With a max_write_len that it exceeds, writes nothing and
  // answers the size it needs.
  uint32_t Write_Data(uint32_t max_write_len);
  // Serializes the block into data_buff without writing it; answers the item
  // bytes it needs (counted even past data_buff).
  uint32_t Measure();
  int Read_Data();
  // Takes a block from the got bytes at raw (what was read at its place).
  int Parse_Block(const unsigned char* raw, size_t got);

  unsigned Get_Next_Code();
  // Copies the current item into datap, which holds size bytes: at most size
  // bytes are written, a shorter item leaves the rest zero. 0 when the item
  // runs past the block (the block is then damaged).
  int Get_Data(void* datap, unsigned size, int Big_To_Lit_Conv);
  // Takes the current item as a 4-byte integer (see Get_Data).
  int Get_U32(uint32_t* value, int Big_To_Lit_Conv);
  // Length field of the current item, without taking it; 0 when absent.
  int Peek_Length(uint32_t* len);
  // Passes over the current item by its length.
  int Skip_Item();

  void Use_Big_End() { m_big_to_lit_conv = 1; }
  void Not_Use_Big_End() { m_big_to_lit_conv = 0; }
  int Get_Big_End() const { return m_big_to_lit_conv ? 1 : 0; }

 protected:
  void Fail_Read(StowexReadFailure why, const char* reason);
  int m_damaged;
};

// The item readers run for every item of every block read: inline.
inline unsigned CPers_d::Get_Next_Code() {
  if (data_count >= data_items) return 0;
  if (data_length - data_read_len < 4) return 0;
  unsigned code = get_le32(data_read);
  data_read += 4;
  data_read_len += 4;
  data_count++;
  return code;
}

inline int CPers_d::Peek_Length(uint32_t* len) {
  if (data_length - data_read_len < 4) {
    m_damaged = 1;
    return 0;
  }
  *len = get_le32(data_read);
  return 1;
}

inline int CPers_d::Get_Data(void* datap, unsigned size, int Big_To_Lit_Conv) {
  uint32_t n;
  if (!Peek_Length(&n)) return 0;
  uint32_t room = data_length - data_read_len - 4;
  if (n > STOWEX_BUFFER_MAX_SIZE || n > room) {
    m_damaged = 1;
    return 0;
  }
  unsigned char* dst = static_cast<unsigned char*>(datap);
  uint32_t take = n < size ? n : size;
  if (n != size && size > 0) std::memset(dst, 0, size);
  if (take > 0) std::memcpy(dst, data_read + 4, take);
  if (m_big_to_lit_conv && Big_To_Lit_Conv == INT_DATA && size >= 4) stowex_reverse4(dst);
  data_read += 4 + n;
  data_read_len += 4 + n;
  return 1;
}

inline int CPers_d::Get_U32(uint32_t* value, int Big_To_Lit_Conv) {
  unsigned char b[4];
  if (data_length - data_read_len >= 8 && get_le32(data_read) == 4) {
    // The usual 4-byte item, taken at once.
    std::memcpy(b, data_read + 4, 4);
    if (m_big_to_lit_conv && Big_To_Lit_Conv == INT_DATA) stowex_reverse4(b);
    data_read += 8;
    data_read_len += 8;
  } else if (!Get_Data(b, 4, Big_To_Lit_Conv)) {
    return 0;
  }
  *value = get_le32(b);
  return 1;
}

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

#define STOWEX_DECLARE_RECORD(cls, base)        \
  class cls : public base {                     \
   public:                                      \
    explicit cls(CFile_d* handle);              \
  };

STOWEX_DECLARE_RECORD(CGTBridge_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTSpot_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTOvernight_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTCashRate_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTCounterBridge_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CInstNum_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CBranchNum_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CCrConf_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CCrPoli_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGtCuposG_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGtNmchkPlz_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGtCreditAdm_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTCuposL_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTPendCobranzas_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTLimInstit_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTFactRiesgo_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTConfirmPend_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTConfCupos_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTIndicativesMark_Zel_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTGenData_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTCuposXPL_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTCuposXDIA_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTCity_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTCountry_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTPUser_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTMoney_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTInsperm_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTSuperGrp_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTVoiceGrp_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTEmisores_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTComitent_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTFiduciar_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTComparCupos_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTEmployee_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTEsquema_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTSubComitent_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CCredit_Record, CRecord_Data)

class CGTIndicatives_Record : public CRecord_Data {
 public:
  explicit CGTIndicatives_Record(CFile_d* handle);
  int Unserialize_Content(unsigned code) override;
};

// The record class of a file code, over the handle; null for an undefined code.
CRecord_Data* STOWEX_New_Record(uint32_t file_code, CFile_d* handle);

// ---- record file --------------------------------------------------------------------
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

// ---- tools ------------------------------------------------------------------------
int STOWEX_Export(const char* pers_file_name, const char* output_file_name);
int STOWEX_Test(char* test_file_name);

#endif
