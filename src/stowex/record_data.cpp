// CRecord_Data and CRecord_Crc32_Data: the record data block of a slot, the
// save and load of one record, and the re-save after a version change.
#include "stowex/record_data.h"

#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "stowex/byte_order.h"
#include "stowex/file_handle.h"
#include "stowex/file_header.h"
#include "stowex/format.h"
#include "stowex/record_header.h"
#include "stowex/stowex_error.h"

namespace {

const unsigned char kEndOfRecord[2] = {END_OF_RECORD_SIGNAL_0, END_OF_RECORD_SIGNAL_1};

}  // namespace

CRecord_Data::CRecord_Data(CFile_d* handle)
    : CPers_d(handle),
      rec_data_saved(0),
      cur_record_num(1),
      header(nullptr),
      rec_data_length(0),
      version(0),
      m_version_in_file(0),
      new_version_detected(NO_NEW_VERSION),
      rec_data_ptr(nullptr),
      rec_extra_ptr(nullptr),
      sv_rec_data_ptr(nullptr),
      sv_rec_extra_ptr(nullptr),
      rec_size_defined(0),
      m_rec_data_cap(0),
      m_loaded_len(0),
      m_items_seen(0),
      m_loaded_extra{} {}

void CRecord_Data::Set_Current_Version(int cur_version) {
  version = cur_version;
  m_version_in_file = cur_version;
}

CFile_Header* CRecord_Data::File_Header() const { return cf_p->Last_CFile_Header; }

void CRecord_Data::Set_Header(CRecord_Header* h, uint32_t size_rec_length) {
  header = h;
  rec_size_defined = size_rec_length;
  uint32_t wanted = size_rec_length > UINT32_MAX - STOWEX_MIN_SLOT_LENGTH
                        ? UINT32_MAX
                        : size_rec_length + STOWEX_MIN_SLOT_LENGTH;
  CFile_Header* fh = File_Header();
  uint32_t slot = wanted;
  if (fh->record_data_length != 0)
    slot = fh->record_data_length;
  else
    fh->Review_Limit(wanted, F_LIM_RLENGTH);
  rec_data_length = slot;
  rec_data_saved = slot >= STOWEX_MIN_SLOT_LENGTH ? slot - STOWEX_MIN_SLOT_LENGTH : 0;
}

void CRecord_Data::Report_Unreadable(uint32_t np, const char* reason) const {
  STOWEX_Report_Error(STOWEX_LEVEL_IO, "Record %u of file \"%s\" is unreadable: %s\n", np, cf_p->name(),
                      reason);
}

int CRecord_Data::Slot_Usable() const { return rec_data_length >= STOWEX_MIN_SLOT_LENGTH; }

int CRecord_Data::Slot_Offset(uint32_t np, uint64_t* offset) const {
  uint64_t off = static_cast<uint64_t>(np) * rec_data_length;
  if (off > static_cast<uint64_t>(INT64_MAX) - rec_data_length) return 0;
  *offset = off;
  return 1;
}

int CRecord_Data::Save_Header(uint32_t np) {
  cur_record_num = np;
  uint64_t off;
  // Blocks are written in host order only: a swapped file takes none.
  if (header == nullptr || Get_Big_End() || !Slot_Offset(np, &off)) return 0;
  header->record_length = rec_size_defined;
  header->Set_Position(off);
  if (header->Write_Data(0) == 0) return 0;
  Set_Position(off + MESSAGE_HEADER_ALLOCATED_SIZE);
  return 1;
}

int CRecord_Data::Save_Record(uint32_t np, const char* rec_data, const char* rec_extra) {
  cur_record_num = np;
  sv_rec_data_ptr = rec_data;
  sv_rec_extra_ptr = rec_extra;
  if (header == nullptr || cf_p->fp == nullptr || cf_p->is_read_only() || Get_Big_End()) return 0;

  // Serialize first and measure: a record that does not fit its slot leaves
  // the slot exactly as it was.
  uint64_t need = CPERS_DATA_HEAD_SIZE + static_cast<uint64_t>(Measure());
  uint64_t room = rec_data_length > MESSAGE_HEADER_ALLOCATED_SIZE
                      ? rec_data_length - MESSAGE_HEADER_ALLOCATED_SIZE
                      : 0;
  if (!Slot_Usable() || need > room || data_write_len > STOWEX_BUFFER_MAX_SIZE) {
    if (new_version_detected == NEW_VERSION_DETECTED)
      new_version_detected = NEW_VERSION_UPDATE_FORCED;
    else
      STOWEX_Report_Error(STOWEX_LEVEL_FIT,
                          "Some data could not be written to the file, size %u file code %u\n",
                          static_cast<unsigned>(need > UINT32_MAX ? UINT32_MAX : need),
                          File_Header()->loaded_file_code);
    return MUST_SAVE_ALL_FILE_AGAIN;
  }
  uint64_t off;
  if (!Slot_Offset(np, &off)) return 0;

  // Over a slot inside the file, which may hold a live record, the slot is
  // marked deleted first: a killed process may stop between two pages of the
  // data block's write, and the new bytes must never be read as the old
  // record's. The mark touches no counter, and the live header written last
  // covers it, so a completed save leaves the same bytes.
  int64_t size = cf_p->size();
  if (size < 0 || off < static_cast<uint64_t>(size)) {
    header->deleted = 1;
    if (!Save_Header(np)) return 0;
  }
  // Data block next, then the header that makes the record live.
  Set_Position(off + MESSAGE_HEADER_ALLOCATED_SIZE);
  if (Write_Data(static_cast<uint32_t>(room)) == 0) return 0;
  header->deleted = 0;
  if (!Save_Header(np)) return 0;
  File_Header()->Review_Limit(np, F_LIM_WRITE);
  return 1;
}

int CRecord_Data::Load_Record(uint32_t np, char* rec_data, char* rec_extra, uint32_t rec_data_cap) {
  new_version_detected = NO_NEW_VERSION;
  cur_record_num = np;
  m_loaded_len = 0;
  if (header == nullptr || cf_p->fp == nullptr || !Slot_Usable()) return 0;
  if (rec_data_cap == 0) rec_data_cap = rec_size_defined;
  CFile_Header* fh = File_Header();

  uint64_t off;
  if (!Slot_Offset(np, &off)) {
    Report_Unreadable(np, "offset out of range");
    return 0;
  }
  // The whole slot at once, from the handle's window; each block then parses
  // its own part where it lies. Nothing is written until both are parsed:
  // a write drops the window.
  const size_t most = MESSAGE_HEADER_ALLOCATED_SIZE + CPERS_DATA_HEAD_SIZE + STOWEX_BUFFER_MAX_SIZE;
  size_t want = rec_data_length < most ? rec_data_length : most;
  size_t got;
  int failed;
  const unsigned char* slot = cf_p->view(off, want, &got, &failed);
  if (failed) {
    Report_Unreadable(np, "read error");
    return 0;
  }
  size_t head_part = got < MESSAGE_HEADER_ALLOCATED_SIZE ? got : MESSAGE_HEADER_ALLOCATED_SIZE;
  size_t data_part = got - head_part;
  const unsigned char* data_at = data_part > 0 ? slot + MESSAGE_HEADER_ALLOCATED_SIZE : nullptr;
  header->Set_Position(off);
  header->m_read_limit = MESSAGE_HEADER_ALLOCATED_SIZE;
  if (!header->Parse_Block(slot, head_part) || (header->m_items_seen & 3) != 3) {
    // A slot past the end or never written is the ordinary end of a file;
    // only a slot the header counts as written, or a damaged block, is news.
    StowexReadFailure why = header->m_read_failure;
    const char* reason = header->m_read_reason;
    if (why == STOWEX_READ_OK) {
      why = STOWEX_READ_DAMAGED;
      reason = "record header without its items";
    }
    if (why == STOWEX_READ_DAMAGED || (why == STOWEX_READ_PAST_END && np <= fh->max_number_of_records))
      Report_Unreadable(np, reason);
    return 0;
  }
  int live = header->deleted == 0;
  uint32_t room = rec_data_length - MESSAGE_HEADER_ALLOCATED_SIZE;
  if (Get_Big_End() && header->record_length > room) {
    // record_length is stored in host order; a writer that swapped it too
    // left a value no slot holds, and its reversal is the length.
    uint32_t reversed = stowex_swap32(header->record_length);
    if (reversed <= room) header->record_length = reversed;
  }

  rec_data_ptr = rec_data;
  rec_extra_ptr = rec_extra;
  m_rec_data_cap = rec_data_ptr != nullptr ? rec_data_cap : 0;
  std::memset(m_loaded_extra, 0, sizeof m_loaded_extra);
  Set_Position(off + MESSAGE_HEADER_ALLOCATED_SIZE);
  m_read_limit = room;
  int parsed = Parse_Block(data_at, data_part) && (m_items_seen & 3) == 3;
  if (!live) fh->Review_Limit(np, F_LIM_DEL);
  if (!parsed) {
    const char* reason = m_read_failure == STOWEX_READ_OK ? "record data without its content"
                                                           : m_read_reason;
    // A deleted record's data is of no use to anyone; its slot is free
    // either way.
    if (live)
      Report_Unreadable(np, reason);
    return 0;
  }
  fh->Review_Limit(np, F_LIM_READ);
  // A swapped file is converted whole by the forced rewrite, never a record
  // at a time.
  if (new_version_detected == NEW_VERSION_DETECTED && live && !cf_p->is_read_only() &&
      !Get_Big_End() && rec_data_cap >= rec_size_defined)
    return Save_Record(np, rec_data,
                       rec_extra != nullptr ? rec_extra : reinterpret_cast<char*>(m_loaded_extra));
  return 1;
}

int CRecord_Data::Serialize() { return Serialize_Content(); }

void CRecord_Data::Put_Version() {
  int v = version;
  Set_Int(STOWEX_RECORDDATA_VERSION, &v);
  m_version_in_file = version;
}

void CRecord_Data::Put_Content() {
  Set_Data(STOWEX_RECORDDATA_COMPLETE_BUFFER, sv_rec_data_ptr, rec_size_defined);
  Set_Data(STOWEX_RECORDDATA_END_OF_RECORD, kEndOfRecord, sizeof kEndOfRecord);
}

int CRecord_Data::Serialize_Content() {
  Put_Version();
  Put_Content();
  return 1;
}

int CRecord_Data::Unserialize() {
  m_items_seen = 0;
  return CPers_d::Unserialize();
}

int CRecord_Data::Load_Content() {
  uint32_t n;
  if (!Peek_Length(&n)) return STOWEX_SER_BAD_DATA;
  uint32_t declared = header->record_length;
  if (n > data_length - data_read_len - 4) {
    m_damaged = 1;
    return STOWEX_SER_BAD_DATA;
  }
  if (n > m_rec_data_cap || declared > m_rec_data_cap) {
    Fail_Read(STOWEX_READ_DAMAGED, "record longer than the buffer");
    m_damaged = 1;
    return STOWEX_SER_BAD_DATA;
  }
  // The content item carries its own length; the header's record_length may
  // differ from it. The buffer reads as zeros from the content's end up to
  // the larger of the two and the record size.
  uint32_t clear = rec_size_defined > declared ? rec_size_defined : declared;
  if (clear > m_rec_data_cap) clear = m_rec_data_cap;
  if (!Get_Data(rec_data_ptr, n, MEM_DATA)) return STOWEX_SER_BAD_DATA;
  if (clear > n) std::memset(rec_data_ptr + n, 0, clear - n);
  m_loaded_len = n;
  m_items_seen |= 2;
  return STOWEX_SER_END_PENDING;
}

int CRecord_Data::Unserialize_Content(unsigned code) {
  unsigned char b[2];
  uint32_t v;
  switch (code) {
    case STOWEX_RECORDDATA_VERSION:
      if (!Get_U32(&v, INT_DATA)) return STOWEX_SER_BAD_DATA;
      m_version_in_file = static_cast<int>(v);
      if (m_version_in_file != version) new_version_detected = NEW_VERSION_DETECTED;
      m_items_seen |= 1;
      return STOWEX_SER_GOOD_DATA;
    case STOWEX_RECORDDATA_COMPLETE_BUFFER:
      if (rec_data_ptr == nullptr) return STOWEX_SER_BAD_DATA;
      return Load_Content();
    case STOWEX_RECORDDATA_END_OF_RECORD:
      if (!Get_Data(b, 2, MEM_DATA)) return STOWEX_SER_BAD_DATA;
      return std::memcmp(b, kEndOfRecord, 2) == 0 ? STOWEX_SER_END_SIGNAL : STOWEX_SER_GOOD_DATA;
    default:
      return STOWEX_SER_BAD_DATA;
  }
}

void CRecord_Data::Print_Data() {
  if (header != nullptr) header->Print_Data();
  std::printf("RECORD DATA\n");
  std::printf(" Version                 : %d\n", version);
  std::printf(" Num. current record     : %u\n", cur_record_num);
  std::printf(" Record content          :");
  uint32_t len = header != nullptr ? header->record_length : 0;
  if (len > m_rec_data_cap) len = m_rec_data_cap;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(rec_data_ptr);
  if (p == nullptr) len = 0;
  int previous = 0;
  for (uint32_t i = 0; i < len; i++) {
    if (i % 64 == 0) std::printf("\n %04d : ", static_cast<int>(i));
    int c = p[i];
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum) {
      std::putchar(c);
    } else {
      if (c == previous)
        std::putchar('.');
      else
        std::printf("\\%d", c);
      previous = c;
    }
  }
  std::printf("\n");
  std::printf(" Rec. size defined       : %u\n", rec_size_defined);
  std::printf(" Rec. data saved size    : %u\n", rec_data_saved);
}

// ---- CRecord_Crc32_Data --------------------------------------------------------------

int CRecord_Crc32_Data::Serialize_Content() {
  Put_Version();
  // Without an identity to write the item holds zeros; nothing is read
  // through a null pointer.
  static const unsigned char kNoIdentity[STOWEX_IDENTITY_SIZE] = {};
  Set_Data(STOWEX_RECORDDATA_CRC32, sv_rec_extra_ptr != nullptr ? sv_rec_extra_ptr
                                                                : reinterpret_cast<const char*>(kNoIdentity),
           STOWEX_IDENTITY_SIZE);
  Put_Content();
  return 1;
}

int CRecord_Crc32_Data::Unserialize_Content(unsigned code) {
  if (code != STOWEX_RECORDDATA_CRC32) return CRecord_Data::Unserialize_Content(code);
  unsigned char id[STOWEX_IDENTITY_SIZE] = {};
  // Before version 102 the item held the CRC-32 word alone.
  unsigned size = m_version_in_file < STOWEX_VERSION_ENV_CRC32 ? 4 : STOWEX_IDENTITY_SIZE;
  if (!Get_Data(id, size, INT_DATA)) return STOWEX_SER_BAD_DATA;
  std::memcpy(m_loaded_extra, id, sizeof id);
  if (rec_extra_ptr != nullptr) std::memcpy(rec_extra_ptr, id, sizeof id);
  return STOWEX_SER_GOOD_DATA;
}
