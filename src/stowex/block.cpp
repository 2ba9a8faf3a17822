// CPers_d: the block serializer every block kind of a record file builds on:
// a 24-byte head and tagged items, written in one write and read back with
// every length checked against the block, its slot and the reader's buffer.
#include "stowex/block.h"

#include <cerrno>
#include <cstring>

#include "common/bytes.h"
#include "stowex/byte_order.h"
#include "stowex/file_handle.h"
#include "stowex/format.h"
#include "stowex/stowex_error.h"

CPers_d::CPers_d(CFile_d* handle)
    : data_length(0),
      data_items(0),
      data_extra{0, 0, 0, 0},
      data_read(data_buff),
      data_write(data_buff),
      data_read_len(0),
      data_write_len(0),
      data_count(0),
      m_big_to_lit_conv(0),
      new_position(0),
      cf_p(handle),
      m_read_limit(0),
      m_read_failure(STOWEX_READ_OK),
      m_read_reason(""),
      m_damaged(0) {}

CPers_d::~CPers_d() {}

void CPers_d::Set_Position(uint64_t offset) { new_position = offset; }

int CPers_d::Unserialize_Content(unsigned) { return STOWEX_SER_BAD_DATA; }

// Appends one item as code, size and bytes, so a 4-byte integer takes 12 bytes of the block.
int CPers_d::Set_Data(unsigned code, const void* datap, unsigned size) {
  uint64_t need = 8ull + size;
  // Past the buffer the block only counts what it would need: its writer
  // then refuses it whole.
  if (data_write_len + need <= STOWEX_BUFFER_MAX_SIZE) {
    put_le32(data_write, code);
    put_le32(data_write + 4, size);
    if (size > 0) std::memcpy(data_write + 8, datap, size);
    data_write += need;
  }
  // Counting goes on past the limit: at 3290 bytes a 12-byte item is not copied but brings the
  // count to 3302, and from then on even a small item is left out, so data_buff has no gap in it.
  // The cap keeps the count from wrapping round to a size that looks valid.
  uint64_t total = data_write_len + need;
  data_write_len = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  data_items++;
  return static_cast<int>(size);
}

int CPers_d::Set_Int(unsigned code, const int* p) {
  unsigned char b[4];
  put_le32(b, static_cast<uint32_t>(*p));
  return Set_Data(code, b, 4);
}

int CPers_d::Set_UInt(unsigned code, const unsigned* p) {
  unsigned char b[4];
  put_le32(b, *p);
  return Set_Data(code, b, 4);
}

int CPers_d::Set_Calc(unsigned code, const void* p) { return Set_Data(code, p, 18); }

// Starts the item count afresh as well. Reading uses the same data_items, so a call in the middle
// of a parse would change where Get_Next_Code stops.
uint32_t CPers_d::Measure() {
  data_write = data_buff;
  data_write_len = 0;
  data_items = 0;
  Serialize();
  return data_write_len;
}

uint32_t CPers_d::Write_Data(uint32_t max_write_len) {
  data_length = Measure();
  uint64_t total = CPERS_DATA_HEAD_SIZE + static_cast<uint64_t>(data_length);
  uint32_t total32 = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  // Tested before the buffer limit and the file, so the caller learns the needed size even when
  // the block could not be written anyway: 130 item bytes against a limit of 150 answer 154.
  if (max_write_len != 0 && total > max_write_len) return total32;
  if (data_length > STOWEX_BUFFER_MAX_SIZE) return 0;
  if (cf_p == nullptr || cf_p->fp == nullptr || cf_p->is_read_only()) return 0;

  unsigned char out[CPERS_DATA_HEAD_SIZE + STOWEX_BUFFER_MAX_SIZE];
  put_le32(out, data_length);
  put_le32(out + 4, data_items);
  for (int i = 0; i < 4; i++) put_le32(out + 8 + 4 * i, data_extra[i]);
  std::memcpy(out + CPERS_DATA_HEAD_SIZE, data_buff, data_length);
  if (cf_p->write_at(new_position, out, total32) != total32) {
    STOWEX_Report_Error(STOWEX_LEVEL_IO, OUT_WRITE_FILE_ERROR, cf_p->name(),
                        static_cast<unsigned>(errno));
    return 0;
  }
  return total32;
}

void CPers_d::Fail_Read(StowexReadFailure why, const char* reason) {
  m_read_failure = why;
  m_read_reason = reason;
}

int CPers_d::Read_Data() {
  m_read_failure = STOWEX_READ_OK;
  m_read_reason = "";
  m_damaged = 0;
  if (cf_p == nullptr || cf_p->fp == nullptr) {
    Fail_Read(STOWEX_READ_PAST_END, "file not open");
    return 0;
  }
  // Head and items: all the block may hold at this place.
  size_t want = CPERS_DATA_HEAD_SIZE + STOWEX_BUFFER_MAX_SIZE;
  // The slot's limit keeps the read from taking in the block that follows: with 150, at most 150
  // bytes are asked for instead of 3324.
  if (m_read_limit != 0 && m_read_limit < want) want = m_read_limit;
  size_t got;
  int failed;
  // raw points into the handle's window, so nothing may use the handle again before the items are
  // parsed.
  const unsigned char* raw = cf_p->view(new_position, want, &got, &failed);
  if (failed) {
    Fail_Read(STOWEX_READ_DAMAGED, "read error");
    return 0;
  }
  return Parse_Block(raw, got);
}

int CPers_d::Parse_Block(const unsigned char* raw, size_t got) {
  m_read_failure = STOWEX_READ_OK;
  m_read_reason = "";
  m_damaged = 0;
  if (got == 0) {
    Fail_Read(STOWEX_READ_PAST_END, "past the end of the file");
    return 0;
  }
  if (got < CPERS_DATA_HEAD_SIZE) {
    Fail_Read(STOWEX_READ_DAMAGED, "truncated block head");
    return 0;
  }
  data_length = get_le32(raw);
  data_items = get_le32(raw + 4);
  for (int i = 0; i < 4; i++) data_extra[i] = get_le32(raw + 8 + 4 * i);
  // A gap in the file reads as zeros, so a slot that was skipped over shows length 0; it is told
  // apart from damage.
  if (data_length == 0) {
    Fail_Read(STOWEX_READ_EMPTY, "empty block");
    return 0;
  }
  if (data_length > STOWEX_BUFFER_MAX_SIZE) {
    Fail_Read(STOWEX_READ_DAMAGED, "block length above 3300");
    return 0;
  }
  if (m_read_limit != 0 && CPERS_DATA_HEAD_SIZE + data_length > m_read_limit) {
    Fail_Read(STOWEX_READ_DAMAGED, "block longer than its slot");
    return 0;
  }
  if (got < CPERS_DATA_HEAD_SIZE + data_length) {
    Fail_Read(STOWEX_READ_DAMAGED, "truncated block");
    return 0;
  }
  data_read = raw + CPERS_DATA_HEAD_SIZE;
  data_read_len = 0;
  data_count = 0;
  if (!Unserialize()) {
    if (m_read_failure == STOWEX_READ_OK) Fail_Read(STOWEX_READ_DAMAGED, "malformed item");
    return 0;
  }
  return 1;
}

// Ends at the announced item count, when fewer than 4 bytes are left, or at an item code of 0, and
// still answers 1; only m_damaged makes it fail.
int CPers_d::Unserialize() {
  unsigned code;
  while (!m_damaged && (code = Get_Next_Code()) != 0) {
    // Taken after the code was read. Even an item of length 0 moves the cursor by its 4-byte
    // length field, so an equal value afterwards means that nothing was taken.
    uint32_t before = data_read_len;
    Unserialize_Content(code);
    // An item the class does not take is passed over by its length, so the
    // next code is read from where it stands.
    if (!m_damaged && data_read_len == before) Skip_Item();
  }
  return m_damaged ? 0 : 1;
}

// Size 0 makes Get_Data copy nothing, so the null pointer is not touched while the length is still
// checked.
int CPers_d::Skip_Item() { return Get_Data(nullptr, 0, MEM_DATA); }
