// Record file format: the file handle, the block serializer, the file header,
// record header and record data blocks, the record classes and the error route.
#include "stowex/stowex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "common/bytes.h"

// ---- error route ------------------------------------------------------------------

void (*L_CallBacFunction_p)(char*, int) = nullptr;
// One buffer serves every report, so the text a callback receives lasts only until the next
// report. A callback that keeps it must copy it. Messages over 511 characters are cut.
char L_buffer[512];

// These are printf formats for STOWEX_Report_Error, so the arguments must match them in order and
// type. Write_Data casts errno to unsigned to fit the %u.
const char* STOWEX_FILE_ERROR = "The file \"%s\" could not be opened, error = %u\n";
const char* ILLEGAL_RECORD_LEN_ERROR = "Illegal record length , record:(%u) length:(%u)\n";
const char* OUT_WRITE_FILE_ERROR = "Couldn't write to file \"%s\" , error = %u\n";

// Passing null restores the syslog route.
void STOWEX_SetErrFunction(void (*cb)(char*, int)) { L_CallBacFunction_p = cb; }

// A report goes either to the callback or to syslog, not to both. The level reaches only the
// callback; syslog gets one fixed code for every level.
void STOWEX_Report_Error(int error_level, const char* text_format, ...) {
  va_list args;
  va_start(args, text_format);
  int n = std::vsnprintf(L_buffer, sizeof L_buffer, text_format, args);
  va_end(args);
  // After a formatting error the buffer content cannot be relied on, so an empty message is sent
  // instead of stale text.
  if (n < 0) L_buffer[0] = '\0';
  // The syslog branch passes the finished text through "%s", so a percent sign in a file name is
  // not taken as a conversion.
  if (L_CallBacFunction_p != nullptr)
    L_CallBacFunction_p(L_buffer, error_level);
  else
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "%s", L_buffer);
}

// The header every handle points at until a real one is built over it.
static CFile_Header L_Null_CFile_Header(0, nullptr);

namespace {

// Reverses four bytes in place: 01 02 03 04 becomes 04 03 02 01. Get_Data uses it on the raw item
// before the value is decoded.
void reverse4(unsigned char* b) {
  unsigned char t = b[0];
  b[0] = b[3];
  b[3] = t;
  t = b[1];
  b[1] = b[2];
  b[2] = t;
}

// The same reversal on a decoded value: 0x01020304 gives 0x04030201. The file code needs it
// because it is read before the byte order of the file is known.
uint32_t bswap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

const unsigned char kEndOfRecord[2] = {END_OF_RECORD_SIGNAL_0, END_OF_RECORD_SIGNAL_1};

}  // namespace

// ---- CFile_d --------------------------------------------------------------------------

CFile_d::CFile_d() : fp(nullptr), Last_CFile_Header(&L_Null_CFile_Header), m_read_only(0) {
  // The name is a terminated empty string until attach or set_name fills it.
  m_name[0] = '\0';
}

CFile_d::~CFile_d() { close(); }

// Shared last step of the three open methods. A null stream, meaning the open failed, returns 0
// and leaves the handle unchanged. Otherwise the handle owns the stream and close() ends it. The
// handle must not already hold a stream, because fp is simply replaced. setvbuf has to come before
// any other operation on the stream, which is why it is done here.
int CFile_d::attach(FILE* f, const char* name, int read_only) {
  if (f == nullptr) return 0;
  // Unbuffered: every block goes to the file in one write, so a killed
  // process never leaves half a block behind a whole one.
  std::setvbuf(f, nullptr, _IONBF, 0);
  fp = f;
  m_read_only = read_only;
  std::snprintf(m_name, sizeof m_name, "%s", name);
  return 1;
}

// Returns 0 with errno from the call that failed. A file that does not exist is created empty,
// with mode 0666 reduced by the umask.
int CFile_d::open(const char* name) {
  // O_CREAT without O_TRUNC: a file that exists is never emptied here, even
  // when it merely could not be opened for reading and writing before.
  int fd = ::open(name, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return 0;
  // On success the stream takes over fd, and fclose will close it. Only the failure path below may
  // close fd directly.
  FILE* f = fdopen(fd, "r+b");
  if (f == nullptr) {
    // ::close may change errno, so the value from fdopen is put back for the caller.
    int e = errno;
    ::close(fd);
    errno = e;
    return 0;
  }
  return attach(f, name, 0);
}

// The file must exist. The read-only mark makes write() and Write_Data refuse before they reach
// the stream.
int CFile_d::open_read_only(const char* name) { return attach(std::fopen(name, "rb"), name, 1); }

// Unlike open(), mode "w+b" empties a file that already exists.
int CFile_d::open_new(const char* name) { return attach(std::fopen(name, "w+b"), name, 0); }

// Clearing fp makes a second call harmless, so the destructor may run after an explicit close.
int CFile_d::close() {
  if (fp != nullptr) {
    std::fclose(fp);
    fp = nullptr;
  }
  return 1;
}

// Zero means success; a closed handle gives 1 and a bad offset -1, so callers test for nonzero.
// Seeking beyond the end succeeds, and the read that follows then returns no bytes.
int CFile_d::seek(uint64_t offset) {
  if (fp == nullptr) return 1;
  // A larger value would turn negative when cast to the signed off_t.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  return fseeko(fp, static_cast<off_t>(offset), SEEK_SET);
}

// Returns the number of bytes accepted; anything below len is a failure. The read-only case sets
// errno itself, since no system call runs that would set it.
size_t CFile_d::write(const void* data, size_t len) {
  if (fp == nullptr) return 0;
  if (m_read_only) {
    errno = EBADF;
    return 0;
  }
  return std::fwrite(data, 1, len, fp);
}

// The error and end-of-file flags of a stream are sticky. Clearing them first lets the caller's
// ferror test speak of this read alone, and lets a file that has grown be read further.
size_t CFile_d::read(void* buf, size_t len) {
  if (fp == nullptr) return 0;
  std::clearerr(fp);
  return std::fread(buf, 1, len, fp);
}

int CFile_d::flush() {
  if (fp == nullptr) return -1;
  return std::fflush(fp);
}

// fflush must come first: fsync covers only what has already left the stdio buffer for the kernel.
int CFile_d::sync() {
  if (fp == nullptr) return -1;
  if (std::fflush(fp) != 0) return -1;
  return fsync(fileno(fp));
}

// Asks the descriptor, so the stream position does not move. Returns -1 when the file is closed or
// fstat fails.
int64_t CFile_d::size() {
  if (fp == nullptr) return -1;
  struct stat st;
  if (fstat(fileno(fp), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// Changes only the stored name; the open stream and the file on disk stay as they are.
void CFile_d::set_name(const char* name) { std::snprintf(m_name, sizeof m_name, "%s", name); }

// The leading :: is needed, since a plain unlink would find this member and call itself. It works
// on the given path, not on the file the handle has open.
int CFile_d::unlink(const char* name) { return ::unlink(name); }

// On POSIX an existing target is replaced in one step.
int CFile_d::rename(const char* from, const char* to) { return std::rename(from, to); }

// ---- CPers_d --------------------------------------------------------------------------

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

// Only remembers the offset; the seek happens in Write_Data or Read_Data. Parse_Block works on
// bytes already read and ignores it.
void CPers_d::Set_Position(uint64_t offset) { new_position = offset; }

// The default takes no item and does not move the read position, so Unserialize skips whatever it
// meets.
int CPers_d::Unserialize_Content(unsigned) { return STOWEX_SER_BAD_DATA; }

// Appends one item: a 4-byte code, a 4-byte length, both little-endian, then the payload. An
// integer item therefore takes 12 bytes. The return value is the payload size even when the item
// was only counted and not stored.
int CPers_d::Set_Data(unsigned code, const void* datap, unsigned size) {
  // The 64-bit sum keeps a size near UINT32_MAX from wrapping to a small need that would pass the
  // test below.
  uint64_t need = 8ull + size;
  // Past the buffer the block only counts what it would need: its writer
  // then refuses it whole.
  if (data_write_len + need <= STOWEX_BUFFER_MAX_SIZE) {
    put_le32(data_write, code);
    put_le32(data_write + 4, size);
    if (size > 0) std::memcpy(data_write + 8, datap, size);
    data_write += need;
  }
  // The count stops at UINT32_MAX instead of wrapping. Once an item has gone past the limit the
  // count stays above it, so later small items are not stored either and the buffer has no gaps.
  uint64_t total = data_write_len + need;
  data_write_len = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  data_items++;
  return static_cast<int>(size);
}

// The cast keeps the bit pattern, so -1 is stored as FF FF FF FF and becomes -1 again when the
// reader casts back to int.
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

// Reads exactly 18 bytes from p, so p must point at that many.
int CPers_d::Set_Calc(unsigned code, const void* p) { return Set_Data(code, p, 18); }

// Serializes the object and writes head and items at new_position. Returns the block size on
// success and 0 on failure. With a nonzero max_write_len a block that is too long is not written
// either, but its size is returned; a result above the limit therefore also means nothing was
// written.
uint32_t CPers_d::Write_Data(uint32_t max_write_len) {
  // Without these resets Serialize would append to the previous content. Parse_Block fills the
  // same data_buff, so writing also destroys the items of the last read.
  data_write = data_buff;
  data_write_len = 0;
  data_items = 0;
  Serialize();
  data_length = data_write_len;
  // Added in 64 bits because data_length may be saturated at UINT32_MAX, and adding the head would
  // wrap.
  uint64_t total = CPERS_DATA_HEAD_SIZE + static_cast<uint64_t>(data_length);
  uint32_t total32 = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  if (max_write_len != 0 && total > max_write_len) return total32;
  // Above this size data_buff holds only some of the items. The test also keeps the copy into out
  // within bounds.
  if (data_length > STOWEX_BUFFER_MAX_SIZE) return 0;
  // The shared null header has no handle: Review_Limit can change its counters in memory, and the
  // write ends here with 0.
  if (cf_p == nullptr || cf_p->fp == nullptr || cf_p->is_read_only()) return 0;

  unsigned char out[CPERS_DATA_HEAD_SIZE + STOWEX_BUFFER_MAX_SIZE];
  // The head is the length, the item count and four extra words, 24 bytes in all. The length does
  // not include the head. The extra words go out as the last Parse_Block left them.
  put_le32(out, data_length);
  put_le32(out + 4, data_items);
  for (int i = 0; i < 4; i++) put_le32(out + 8 + 4 * i, data_extra[i]);
  std::memcpy(out + CPERS_DATA_HEAD_SIZE, data_buff, data_length);
  // The conditions run left to right and stop at the first failure, so nothing is written after a
  // failed seek. A short write counts as a failure.
  if (cf_p->seek(new_position) != 0 || cf_p->write(out, total32) != total32 ||
      cf_p->flush() != 0) {
    STOWEX_Report_Error(STOWEX_LEVEL_IO, OUT_WRITE_FILE_ERROR, cf_p->name(),
                        static_cast<unsigned>(errno));
    return 0;
  }
  return total32;
}

// Only the pointer is stored, so the text must outlive the object; callers pass string literals.
void CPers_d::Fail_Read(StowexReadFailure why, const char* reason) {
  m_read_failure = why;
  m_read_reason = reason;
}

// Reads one block at new_position into the object. On 0, m_read_failure and m_read_reason tell
// why, which lets a caller separate the end of the file from damage.
int CPers_d::Read_Data() {
  m_read_failure = STOWEX_READ_OK;
  m_read_reason = "";
  m_damaged = 0;
  if (cf_p == nullptr || cf_p->fp == nullptr) {
    Fail_Read(STOWEX_READ_PAST_END, "file not open");
    return 0;
  }
  // Head and items in one read of all the block may hold at this place.
  unsigned char raw[CPERS_DATA_HEAD_SIZE + STOWEX_BUFFER_MAX_SIZE];
  // A limit of 0 means no limit but the largest block. The read may run on into whatever follows
  // the block; Parse_Block uses only the length given in the head.
  size_t want = sizeof raw;
  if (m_read_limit != 0 && m_read_limit < want) want = m_read_limit;
  if (cf_p->seek(new_position) != 0) {
    Fail_Read(STOWEX_READ_PAST_END, "past the end of the file");
    return 0;
  }
  size_t got = cf_p->read(raw, want);
  // Only a read that brought nothing is judged here. A partial read goes on to Parse_Block, which
  // compares it with the length the head announces.
  if (got == 0 && std::ferror(cf_p->fp)) {
    Fail_Read(STOWEX_READ_DAMAGED, "read error");
    return 0;
  }
  return Parse_Block(raw, got);
}

// Checks the head, copies the items into data_buff and hands them to the class through
// Unserialize. raw is not needed after the return. The tests are ordered so that each makes the
// next one's arithmetic valid. On failure data_length, data_items and data_extra may already hold
// the rejected values.
int CPers_d::Parse_Block(const unsigned char* raw, size_t got) {
  m_read_failure = STOWEX_READ_OK;
  m_read_reason = "";
  m_damaged = 0;
  // No bytes at all is the end of the file, kept apart from a head cut short, which is damage.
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
  // A slot jumped over by a write further on reads back as zeros, so a zero length marks a place
  // never written.
  if (data_length == 0) {
    Fail_Read(STOWEX_READ_EMPTY, "empty block");
    return 0;
  }
  // This must precede the sums below: with data_length bounded, adding the head size cannot wrap.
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
  std::memcpy(data_buff, raw + CPERS_DATA_HEAD_SIZE, data_length);
  data_read = data_buff;
  data_read_len = 0;
  data_count = 0;
  // A handler may have stored its own reason, as Load_Content does for a record too long for the
  // buffer. The general one is used only when none is set.
  if (!Unserialize()) {
    if (m_read_failure == STOWEX_READ_OK) Fail_Read(STOWEX_READ_DAMAGED, "malformed item");
    return 0;
  }
  return 1;
}

// Hands each item to Unserialize_Content until the items run out or m_damaged is set. The
// handler's return value is not used: a handler reports damage through m_damaged and acceptance by
// moving the read position. An end-of-record item does not stop the loop.
int CPers_d::Unserialize() {
  unsigned code;
  while (!m_damaged && (code = Get_Next_Code()) != 0) {
    // Taken after the code was read. If an unknown item with a 10-byte payload leaves the position
    // here, Skip_Item moves it by 14, over the length word and the payload.
    uint32_t before = data_read_len;
    Unserialize_Content(code);
    // An item the class does not take is passed over by its length, so the
    // next code is read from where it stands.
    if (!m_damaged && data_read_len == before) Skip_Item();
  }
  return m_damaged ? 0 : 1;
}

// Returns 0 both when data_items codes have been handed out and when fewer than 4 bytes are left,
// so a stored code of 0 also ends the block. The subtraction cannot wrap because Get_Data never
// moves past data_length.
unsigned CPers_d::Get_Next_Code() {
  if (data_count >= data_items) return 0;
  if (data_length - data_read_len < 4) return 0;
  unsigned code = get_le32(data_read);
  data_read += 4;
  data_read_len += 4;
  data_count++;
  return code;
}

// Does not move the read position, so Load_Content can check the length before Get_Data reads it
// again. Too few bytes for a length word marks the block damaged.
int CPers_d::Peek_Length(uint32_t* len) {
  if (data_length - data_read_len < 4) {
    m_damaged = 1;
    return 0;
  }
  *len = get_le32(data_read);
  return 1;
}

// Copies one payload into size bytes at datap, whatever its stored length. A shorter item is
// padded with zeros, a longer one is cut, and the position moves past the stored payload. A 6-byte
// item read with size 4 yields its first 4 bytes and advances 10.
int CPers_d::Get_Data(void* datap, unsigned size, int Big_To_Lit_Conv) {
  uint32_t n;
  if (!Peek_Length(&n)) return 0;
  uint32_t room = data_length - data_read_len - 4;
  // Peek_Length has ensured the 4 length bytes are there, so room cannot wrap. A length reaching
  // beyond the block would misplace every later item, hence the damage mark.
  if (n > STOWEX_BUFFER_MAX_SIZE || n > room) {
    m_damaged = 1;
    return 0;
  }
  unsigned char* dst = static_cast<unsigned char*>(datap);
  uint32_t take = n < size ? n : size;
  if (n != size && size > 0) std::memset(dst, 0, size);
  if (take > 0) std::memcpy(dst, data_read + 4, take);
  // Only the first four bytes are reversed, even in longer items. With conversion on, stored bytes
  // 00 00 00 05 become 05 00 00 00, which get_le32 reads as 5. MEM_DATA items stay as stored.
  if (m_big_to_lit_conv && Big_To_Lit_Conv == INT_DATA && size >= 4) reverse4(dst);
  // Advances by the stored length, not by size, so the next code is found even when the two
  // differ.
  data_read += 4 + n;
  data_read_len += 4 + n;
  return 1;
}

// With size 0 the null destination is never touched.
int CPers_d::Skip_Item() { return Get_Data(nullptr, 0, MEM_DATA); }

// ---- CFile_Header ------------------------------------------------------------------

CFile_Header::CFile_Header(uint32_t file_code, CFile_d* handle) : CPers_d(handle) {
  Clean();
  saved_file_code = file_code;
  // From here on the records on this handle find their counters and slot length in this header, so
  // it must outlive their use of it.
  if (handle != nullptr) handle->Last_CFile_Header = this;
}

// Resets memory only; nothing is written. saved_file_code is kept. A zero record_data_length lets
// the next Set_Header choose the slot length again.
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

// Updates the counters and writes the header to offset 0 as soon as one changes. With a maximum of
// 5, writing record 7 makes it 7 and adds one to the total, while writing record 3 changes
// nothing. The result says whether a counter changed, not whether the header reached the file.
int CFile_Header::Review_Limit(uint32_t number, int number_type) {
  int changed = 0;
  switch (number_type) {
    case F_LIM_WRITE:
      if (number > max_number_of_records) {
        max_number_of_records = number;
        total_number_of_records++;
        changed = 1;
      }
      break;
    // A readable record beyond the known maximum raises the maximum but not the total.
    case F_LIM_READ:
      if (number > max_number_of_records) {
        max_number_of_records = number;
        changed = 1;
      }
      break;
    // The number is not used; each call adds one erased record.
    case F_LIM_DEL:
      total_of_erased_records++;
      changed = 1;
      break;
    case F_LIM_UNDEL:
      // The counter is unsigned, so going below 0 would wrap to a huge value.
      if (total_of_erased_records > 0) {
        total_of_erased_records--;
        changed = 1;
      }
      break;
    case F_LIM_RLENGTH:
      // The slot length can be set only once. Every slot offset is computed from it, so changing
      // it would misplace the records already written.
      if (record_data_length == 0) {
        record_data_length = number;
        changed = 1;
      }
      break;
    default:
      break;
  }
  // On a read-only handle Write_Data refuses, and the new counters live in memory only.
  if (changed) {
    Set_Position(0);
    Write_Data(0);
  }
  return changed;
}

int CFile_Header::Serialize() {
  // Each write replaces this field with the current total, so a value loaded from the file does
  // not survive a save.
  last_of_erased_records = total_number_of_records;
  // Must be the first item: the reader learns the byte order from it before it decodes the others.
  Set_UInt(STOWEX_FILEHEADER_FILE_CODE, &saved_file_code);
  Set_UInt(STOWEX_FILEHEADER_TOTAL_RECORDS, &total_number_of_records);
  Set_UInt(STOWEX_FILEHEADER_ERASED_RECORDS, &total_of_erased_records);
  Set_UInt(STOWEX_FILEHEADER_MAX_RECORDS, &max_number_of_records);
  Set_UInt(STOWEX_FILEHEADER_RECORD_LENGTH, &record_data_length);
  Set_UInt(STOWEX_FILEHEADER_LAST_ERASED, &last_of_erased_records);
  Set_Data(STOWEX_FILEHEADER_DATE_REFERENCE, date_reference, sizeof date_reference);
  return 1;
}

// The file code, erased count and date are handled in their own cases. The other counters only
// select a field and share the read at the end, which leaves the field unchanged on failure.
int CFile_Header::Unserialize_Content(unsigned code) {
  unsigned char b[4];
  uint32_t* field = nullptr;
  switch (code) {
    case STOWEX_FILEHEADER_FILE_CODE: {
      // Read as raw bytes, because this item decides whether the file is byte-swapped. A code of 5
      // in a swapped file reads as 0x05000000, which is 83886080; a value above the limit is taken
      // as swapped and reversed.
      if (!Get_Data(b, 4, MEM_DATA)) return STOWEX_SER_BAD_DATA;
      uint32_t raw = get_le32(b);
      if (raw > STOWEX_SWAPPED_CODE_LIMIT) {
        Use_Big_End();
        raw = bswap32(raw);
      }
      loaded_file_code = raw;
      return STOWEX_SER_GOOD_DATA;
    }
    case STOWEX_FILEHEADER_ERASED_RECORDS:
      // The stored count is read only to move past the item.
      if (!Get_Data(b, 4, INT_DATA)) return STOWEX_SER_BAD_DATA;
      // Counted afresh by the loads that follow.
      total_of_erased_records = 0;
      return STOWEX_SER_GOOD_DATA;
    case STOWEX_FILEHEADER_DATE_REFERENCE:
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
  if (!Get_Data(b, 4, INT_DATA)) return STOWEX_SER_BAD_DATA;
  *field = get_le32(b);
  return STOWEX_SER_GOOD_DATA;
}

void CFile_Header::Print_Data() {
  std::printf("FILE HEADER\n");
  // Shows the code read from the file, which is 0 until a header has been loaded, not the code
  // that will be saved.
  std::printf(" File code               : %u\n", loaded_file_code);
  std::printf(" Total number of records : %u\n", total_number_of_records);
  std::printf(" Total erased records    : %u\n", total_of_erased_records);
  std::printf(" Max number of records   : %u\n", max_number_of_records);
  std::printf(" Record data length      : %u\n", record_data_length);
  std::printf(" Last # deleted records  : %u\n", last_of_erased_records);
}

// ---- CRecord_Header ----------------------------------------------------------------

CRecord_Header::CRecord_Header(CFile_d* handle)
    : CPers_d(handle), deleted(0), record_length(0), m_items_seen(0) {}

int CRecord_Header::Serialize() {
  Set_Int(STOWEX_RECORDHEADER_DELETED, &deleted);
  Set_UInt(STOWEX_RECORDHEADER_LENGTH, &record_length);
  return 1;
}

// Cleared for each parse so the bits describe this block alone. Load_Record demands both, which
// stops a deleted flag or length left from an earlier record from being used.
int CRecord_Header::Unserialize() {
  m_items_seen = 0;
  return CPers_d::Unserialize();
}

int CRecord_Header::Unserialize_Content(unsigned code) {
  unsigned char b[4];
  switch (code) {
    case STOWEX_RECORDHEADER_DELETED:
      if (!Get_Data(b, 4, INT_DATA)) return STOWEX_SER_BAD_DATA;
      // Load_Record treats 0 as live and every other value as deleted.
      deleted = static_cast<int>(get_le32(b));
      m_items_seen |= 1;
      return STOWEX_SER_GOOD_DATA;
    case STOWEX_RECORDHEADER_LENGTH:
      // Swapped with the other integers of a byte-swapped file: read as
      // stored it would announce a length of hundreds of megabytes.
      if (!Get_Data(b, 4, INT_DATA)) return STOWEX_SER_BAD_DATA;
      record_length = get_le32(b);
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

// ---- CRecord_Data ------------------------------------------------------------------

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

// Looked up on each call, so a file header built after this record is found without telling the
// record.
CFile_Header* CRecord_Data::File_Header() const { return cf_p->Last_CFile_Header; }

// Must run before any load or save, which return 0 while header is null. On a new file the first
// record size fixes the slot length and Review_Limit stores it. On an existing file the stored
// slot length is used even if it differs from what this record size would need.
void CRecord_Data::Set_Header(CRecord_Header* h, uint32_t size_rec_length) {
  header = h;
  rec_size_defined = size_rec_length;
  // Saturates instead of wrapping, since a wrapped sum would give a tiny slot for a huge record.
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
  // The content bytes a slot can take after its fixed overhead, held at 0 when the slot is smaller
  // than that overhead.
  rec_data_saved = slot >= STOWEX_MIN_SLOT_LENGTH ? slot - STOWEX_MIN_SLOT_LENGTH : 0;
}

// Load_Record depends on this test before it subtracts the record header area from the slot
// length.
int CRecord_Data::Slot_Usable() const { return rec_data_length >= STOWEX_MIN_SLOT_LENGTH; }

// Slot np starts at np times the slot length: with slots of 500 bytes, record 3 is at 1500. Offset
// 0 is where the file header is written, so usable record numbers start at 1.
int CRecord_Data::Slot_Offset(uint32_t np, uint64_t* offset) const {
  uint64_t off = static_cast<uint64_t>(np) * rec_data_length;
  // Subtracting one slot length keeps the end of the slot, not only its start, within the signed
  // 64-bit range.
  if (off > static_cast<uint64_t>(INT64_MAX) - rec_data_length) return 0;
  *offset = off;
  return 1;
}

// Writes the deleted flag as it stands in header, so the caller sets it first. The record length
// is always the defined record size. Afterwards the position is left at the data block of the same
// slot.
int CRecord_Data::Save_Header(uint32_t np) {
  cur_record_num = np;
  uint64_t off;
  if (header == nullptr || !Slot_Offset(np, &off)) return 0;
  header->record_length = rec_size_defined;
  header->Set_Position(off);
  if (header->Write_Data(0) == 0) return 0;
  Set_Position(off + MESSAGE_HEADER_ALLOCATED_SIZE);
  return 1;
}

// rec_data must hold rec_size_defined bytes, and both pointers must stay valid for the whole call,
// because the record is serialized twice: once to measure and once in Write_Data. rec_extra may be
// null.
int CRecord_Data::Save_Record(uint32_t np, const char* rec_data, const char* rec_extra) {
  cur_record_num = np;
  sv_rec_data_ptr = rec_data;
  sv_rec_extra_ptr = rec_extra;
  if (header == nullptr || cf_p->fp == nullptr || cf_p->is_read_only()) return 0;

  // Serialize first and measure: a record that does not fit its slot leaves
  // the slot exactly as it was.
  data_write = data_buff;
  data_write_len = 0;
  data_items = 0;
  Serialize();
  uint64_t need = CPERS_DATA_HEAD_SIZE + static_cast<uint64_t>(data_write_len);
  // Held at 0 for a slot shorter than the header area, where the unsigned subtraction would wrap
  // and any record would seem to fit.
  uint64_t room = rec_data_length > MESSAGE_HEADER_ALLOCATED_SIZE
                      ? rec_data_length - MESSAGE_HEADER_ALLOCATED_SIZE
                      : 0;
  if (!Slot_Usable() || need > room || data_write_len > STOWEX_BUFFER_MAX_SIZE) {
    // When Load_Record re-saves a record of another version, not fitting is no error: the flag
    // moves to NEW_VERSION_UPDATE_FORCED without a report. An ordinary save is reported. Both
    // return 2.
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

  // Data block first, then the header that makes the record live: until the
  // header is written the slot still reads as whatever it held before.
  Set_Position(off + MESSAGE_HEADER_ALLOCATED_SIZE);
  // The size was already checked against room, so a nonzero result here means the block was
  // written.
  if (Write_Data(static_cast<uint32_t>(room)) == 0) return 0;
  header->deleted = 0;
  if (!Save_Header(np)) return 0;
  // Done last, so the counters take in only a record whose two blocks were both written. Rewriting
  // a record at or below the maximum changes nothing.
  File_Header()->Review_Limit(np, F_LIM_WRITE);
  return 1;
}

// Parses the record header, then the data block, into the caller's buffers. A deleted record with
// readable data also returns 1, so the caller must look at header->deleted. The result may be 2
// when the record was of another version and its re-save did not fit.
int CRecord_Data::Load_Record(uint32_t np, char* rec_data, char* rec_extra, uint32_t rec_data_cap) {
  new_version_detected = NO_NEW_VERSION;
  cur_record_num = np;
  m_loaded_len = 0;
  if (header == nullptr || cf_p->fp == nullptr || !Slot_Usable()) return 0;
  if (rec_data_cap == 0) rec_data_cap = rec_size_defined;
  CFile_Header* fh = File_Header();

  uint64_t off;
  if (!Slot_Offset(np, &off)) {
    STOWEX_Report_Error(STOWEX_LEVEL_IO, "Record %u of file \"%s\" is unreadable: %s\n", np,
                        cf_p->name(), "offset out of range");
    return 0;
  }
  // The whole slot in one read; each block then parses its own part.
  unsigned char slot[MESSAGE_HEADER_ALLOCATED_SIZE + CPERS_DATA_HEAD_SIZE + STOWEX_BUFFER_MAX_SIZE];
  // Limited by the array; a longer slot is read only as far as its largest possible data block.
  size_t want = rec_data_length < sizeof slot ? rec_data_length : sizeof slot;
  size_t got = 0;
  if (cf_p->seek(off) == 0) got = cf_p->read(slot, want);
  if (got == 0 && std::ferror(cf_p->fp)) {
    STOWEX_Report_Error(STOWEX_LEVEL_IO, "Record %u of file \"%s\" is unreadable: %s\n", np,
                        cf_p->name(), "read error");
    return 0;
  }
  // Splits a short read without wrapping: 10 bytes, if less than the header area, give a header
  // part of 10 and a data part of 0, which Parse_Block reports as past the end.
  size_t head_part = got < MESSAGE_HEADER_ALLOCATED_SIZE ? got : MESSAGE_HEADER_ALLOCATED_SIZE;
  size_t data_part = got - head_part;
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
      STOWEX_Report_Error(STOWEX_LEVEL_IO, "Record %u of file \"%s\" is unreadable: %s\n", np,
                          cf_p->name(), reason);
    return 0;
  }
  int live = header->deleted == 0;
  // Counted before the data block is parsed, so a deleted record with damaged data still counts as
  // erased.
  if (!live) fh->Review_Limit(np, F_LIM_DEL);

  // The item handlers write through these members during Parse_Block, so they must be set before
  // it runs.
  rec_data_ptr = rec_data;
  rec_extra_ptr = rec_extra;
  m_rec_data_cap = rec_data_ptr != nullptr ? rec_data_cap : 0;
  std::memset(m_loaded_extra, 0, sizeof m_loaded_extra);
  Set_Position(off + MESSAGE_HEADER_ALLOCATED_SIZE);
  m_read_limit = rec_data_length - MESSAGE_HEADER_ALLOCATED_SIZE;
  // Both the version and the content must have been seen. The end-of-record item is not required.
  if (!Parse_Block(slot + MESSAGE_HEADER_ALLOCATED_SIZE, data_part) || (m_items_seen & 3) != 3) {
    const char* reason = m_read_failure == STOWEX_READ_OK ? "record data without its content"
                                                           : m_read_reason;
    // A deleted record's data is of no use to anyone; its slot is free
    // either way.
    if (live)
      STOWEX_Report_Error(STOWEX_LEVEL_IO, "Record %u of file \"%s\" is unreadable: %s\n", np,
                          cf_p->name(), reason);
    return 0;
  }
  fh->Review_Limit(np, F_LIM_READ);
  // The re-save reads rec_size_defined bytes from rec_data, so a smaller buffer rules it out.
  // Deleted records and read-only files keep their old version. The loaded identity stands in when
  // the caller gave no buffer for it.
  if (new_version_detected == NEW_VERSION_DETECTED && live && !cf_p->is_read_only() &&
      rec_data_cap >= rec_size_defined)
    return Save_Record(np, rec_data,
                       rec_extra != nullptr ? rec_extra : reinterpret_cast<char*>(m_loaded_extra));
  return 1;
}

int CRecord_Data::Serialize() { return Serialize_Content(); }

// The version goes first because readers use it to interpret the items that follow.
// sv_rec_data_ptr must have been set by Save_Record and point at rec_size_defined bytes.
int CRecord_Data::Serialize_Content() {
  int v = version;
  Set_Int(STOWEX_RECORDDATA_VERSION, &v);
  m_version_in_file = version;
  Set_Data(STOWEX_RECORDDATA_COMPLETE_BUFFER, sv_rec_data_ptr, rec_size_defined);
  Set_Data(STOWEX_RECORDDATA_END_OF_RECORD, kEndOfRecord, sizeof kEndOfRecord);
  return 1;
}

// Cleared so that version and content bits from an earlier record cannot make an incomplete block
// pass.
int CRecord_Data::Unserialize() {
  m_items_seen = 0;
  return CPers_d::Unserialize();
}

// Copies the content item into the caller's buffer once its length is known to fit both the block
// and the buffer. The record header must have been parsed already, because its length is used
// here.
int CRecord_Data::Load_Content() {
  uint32_t n;
  if (!Peek_Length(&n)) return STOWEX_SER_BAD_DATA;
  uint32_t declared = header->record_length;
  // Tested before the buffer check, so a length reaching past the block is reported as a malformed
  // item and not as a record too long for the buffer.
  if (n > data_length - data_read_len - 4) {
    m_damaged = 1;
    return STOWEX_SER_BAD_DATA;
  }
  if (n > m_rec_data_cap || declared > m_rec_data_cap) {
    // Parse_Block keeps this reason in place of its general one.
    Fail_Read(STOWEX_READ_DAMAGED, "record longer than the buffer");
    m_damaged = 1;
    return STOWEX_SER_BAD_DATA;
  }
  // The content item carries its own length; the header's record_length may
  // still be an earlier one when a process died between the two writes.
  uint32_t clear = rec_size_defined > declared ? rec_size_defined : declared;
  if (clear > m_rec_data_cap) clear = m_rec_data_cap;
  // Clearing first leaves zeros behind a short content. With a defined size of 100, a declared
  // length of 80, a buffer of 200 and 60 content bytes, bytes 60 to 99 read as zero and bytes from
  // 100 on are not touched.
  if (clear > 0) std::memset(rec_data_ptr, 0, clear);
  if (!Get_Data(rec_data_ptr, n, MEM_DATA)) return STOWEX_SER_BAD_DATA;
  m_loaded_len = n;
  m_items_seen |= 2;
  return STOWEX_SER_END_PENDING;
}

int CRecord_Data::Unserialize_Content(unsigned code) {
  unsigned char b[4];
  switch (code) {
    case STOWEX_RECORDDATA_VERSION:
      if (!Get_Data(b, 4, INT_DATA)) return STOWEX_SER_BAD_DATA;
      m_version_in_file = static_cast<int>(get_le32(b));
      // Any difference counts, a newer version as much as an older one.
      if (m_version_in_file != version) new_version_detected = NEW_VERSION_DETECTED;
      m_items_seen |= 1;
      return STOWEX_SER_GOOD_DATA;
    case STOWEX_RECORDDATA_COMPLETE_BUFFER:
      // The item is left unread and then skipped. The content bit stays clear, so a load without a
      // buffer returns 0.
      if (rec_data_ptr == nullptr) return STOWEX_SER_BAD_DATA;
      return Load_Content();
    case STOWEX_RECORDDATA_END_OF_RECORD:
      if (!Get_Data(b, 2, MEM_DATA)) return STOWEX_SER_BAD_DATA;
      // A different end mark does not set m_damaged, so the record still loads.
      return std::memcmp(b, kEndOfRecord, 2) == 0 ? STOWEX_SER_END_SIGNAL : STOWEX_SER_GOOD_DATA;
    default:
      return STOWEX_SER_BAD_DATA;
  }
}

// Prints through the buffer given to the last load, which must therefore still exist.
void CRecord_Data::Print_Data() {
  if (header != nullptr) header->Print_Data();
  std::printf("RECORD DATA\n");
  std::printf(" Version                 : %d\n", version);
  std::printf(" Num. current record     : %u\n", cur_record_num);
  std::printf(" Record content          :");
  uint32_t len = header != nullptr ? header->record_length : 0;
  // The length comes from the file, so it is limited to the room the buffer had during the load.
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
      // Shortens runs of the same non-alphanumeric byte: 5 5 5 prints as "\5..". previous starts
      // at 0, so leading zero bytes print as dots, and letters in between do not reset it: 5 A 5
      // prints as "\5A.".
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
  int v = version;
  Set_Int(STOWEX_RECORDDATA_VERSION, &v);
  m_version_in_file = version;
  // Without an identity to write the item holds zeros; nothing is read
  // through a null pointer.
  static const unsigned char kNoIdentity[STOWEX_IDENTITY_SIZE] = {};
  // The identity sits between version and content, and a non-null pointer must cover
  // STOWEX_IDENTITY_SIZE bytes.
  Set_Data(STOWEX_RECORDDATA_CRC32, sv_rec_extra_ptr != nullptr ? sv_rec_extra_ptr
                                                                : reinterpret_cast<const char*>(kNoIdentity),
           STOWEX_IDENTITY_SIZE);
  Set_Data(STOWEX_RECORDDATA_COMPLETE_BUFFER, sv_rec_data_ptr, rec_size_defined);
  Set_Data(STOWEX_RECORDDATA_END_OF_RECORD, kEndOfRecord, sizeof kEndOfRecord);
  return 1;
}

// Handles the identity item and leaves the others to the base class. The version item must come
// before it in the block, since m_version_in_file decides how many bytes are taken.
int CRecord_Crc32_Data::Unserialize_Content(unsigned code) {
  if (code != STOWEX_RECORDDATA_CRC32) return CRecord_Data::Unserialize_Content(code);
  unsigned char id[STOWEX_IDENTITY_SIZE] = {};
  // Before version 102 the item held the CRC-32 word alone.
  unsigned size = m_version_in_file < STOWEX_VERSION_ENV_CRC32 ? 4 : STOWEX_IDENTITY_SIZE;
  // In the 4-byte case the rest of id stays zero from its initializer.
  if (!Get_Data(id, size, INT_DATA)) return STOWEX_SER_BAD_DATA;
  std::memcpy(m_loaded_extra, id, sizeof id);
  // The full identity size is copied even for an old 4-byte item, so the caller's buffer must
  // always have that room.
  if (rec_extra_ptr != nullptr) std::memcpy(rec_extra_ptr, id, sizeof id);
  return STOWEX_SER_GOOD_DATA;
}

// ---- record classes -------------------------------------------------------------------

#define STOWEX_DEFINE_RECORD(cls, base, ver) \
  cls::cls(CFile_d* handle) : base(handle) { Set_Current_Version(ver); }
// The classes of the first version set the version alone.
#define STOWEX_DEFINE_RECORD_FIRST(cls, base) \
  cls::cls(CFile_d* handle) : base(handle) { version = STOWEX_FIRST_VERSION; }

// The classes differ in base and version. Those on CRecord_Crc32_Data store an identity with each
// record. Raising a version here makes Load_Record re-save each live record still holding another
// version when it is next loaded from a writable file.
STOWEX_DEFINE_RECORD(CGTBridge_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTSpot_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTOvernight_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTCashRate_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTIndicatives_Record, CRecord_Data, STOWEX_VERSION_INDICATIVES)
STOWEX_DEFINE_RECORD(CGTCounterBridge_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CInstNum_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CBranchNum_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CCrConf_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CCrPoli_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGtCuposG_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGtNmchkPlz_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGtCreditAdm_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTCuposL_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTPendCobranzas_Record, CRecord_Crc32_Data, STOWEX_VERSION_PENDCOBRANZA)
STOWEX_DEFINE_RECORD(CGTLimInstit_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTFactRiesgo_Record, CRecord_Crc32_Data, STOWEX_VERSION_FACTRIESGO)
STOWEX_DEFINE_RECORD(CGTConfirmPend_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTConfCupos_Record, CRecord_Crc32_Data, STOWEX_VERSION_CONFCUPOS)
STOWEX_DEFINE_RECORD_FIRST(CGTIndicativesMark_Zel_Record, CRecord_Data)
STOWEX_DEFINE_RECORD_FIRST(CGTGenData_Record, CRecord_Data)
STOWEX_DEFINE_RECORD(CGTCuposXPL_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTCuposXDIA_Record, CRecord_Crc32_Data, STOWEX_VERSION_CUPOSXDIA)
STOWEX_DEFINE_RECORD(CGTCity_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTCountry_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTPUser_Record, CRecord_Crc32_Data, STOWEX_VERSION_PRIMARYUSER)
STOWEX_DEFINE_RECORD(CGTMoney_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTInsperm_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTSuperGrp_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTVoiceGrp_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTEmisores_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTComitent_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTFiduciar_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTComparCupos_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTEmployee_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTEsquema_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTSubComitent_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CCredit_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)

int CGTIndicatives_Record::Unserialize_Content(unsigned code) {
  // The base must run first: it fills the buffer and sets m_damaged, both of which the conversion
  // below relies on.
  int r = CRecord_Data::Unserialize_Content(code);
  // Records before the indicatives version knew only "L"; anything else in
  // byte 80 means "E" now.
  if (code == STOWEX_RECORDDATA_COMPLETE_BUFFER && !m_damaged &&
      m_version_in_file <= STOWEX_VERSION_PENDCOBRANZA && rec_data_ptr != nullptr &&
      m_rec_data_cap > 80) {
    // Byte 80 may be changed only if the load filled or cleared it. With 60 content bytes and a
    // record size of 100 it was zeroed and becomes 'E'; with a record size of 70 it is left alone.
    // A re-save by Load_Record then stores the converted byte under the current version.
    uint32_t covered = m_loaded_len > rec_size_defined ? m_loaded_len : rec_size_defined;
    if (covered > 80 && rec_data_ptr[80] != 'L') rec_data_ptr[80] = 'E';
  }
  return r;
}

// The caller owns the new object and must call Set_Header before loading or saving. The code must
// be in host order, as loaded_file_code is after the header was read. An unknown code gives null.
CRecord_Data* STOWEX_New_Record(uint32_t file_code, CFile_d* h) {
  switch (file_code) {
    case PERS_BRIDGE_CODE: return new CGTBridge_Record(h);
    case PERS_SPOT_CODE: return new CGTSpot_Record(h);
    case PERS_OVERNIGHT_CODE: return new CGTOvernight_Record(h);
    case PERS_CASHRATE_CODE: return new CGTCashRate_Record(h);
    case PERS_INDICATIVES_CODE: return new CGTIndicatives_Record(h);
    case PERS_COUNTERBRIDGE_CODE: return new CGTCounterBridge_Record(h);
    case PERS_INSTITNUM_CODE: return new CInstNum_Record(h);
    case PERS_BRANCHNUM_CODE: return new CBranchNum_Record(h);
    case PERS_CRCONF_CODE: return new CCrConf_Record(h);
    case PERS_CRPOLICY_CODE: return new CCrPoli_Record(h);
    case PERS_GTCUPOSG_CODE: return new CGtCuposG_Record(h);
    case PERS_GTNMCHKPLZ_CODE: return new CGtNmchkPlz_Record(h);
    case PERS_GTCREDITADM_CODE: return new CGtCreditAdm_Record(h);
    case PERS_CUPOSL_CODE: return new CGTCuposL_Record(h);
    case PERS_PENDCOBRANZAS_CODE: return new CGTPendCobranzas_Record(h);
    case PERS_LIMINSTIT_CODE: return new CGTLimInstit_Record(h);
    case PERS_FACTRIESGO_CODE: return new CGTFactRiesgo_Record(h);
    case PERS_CONFIRMPEND_CODE: return new CGTConfirmPend_Record(h);
    case PERS_CONFCUPOS_CODE: return new CGTConfCupos_Record(h);
    case PERS_INDICATIVESZELMARK_CODE: return new CGTIndicativesMark_Zel_Record(h);
    case PERS_GENDATA_CODE: return new CGTGenData_Record(h);
    case PERS_CUPOSXPL_CODE: return new CGTCuposXPL_Record(h);
    case PERS_CUPOSXDIA_CODE: return new CGTCuposXDIA_Record(h);
    case PERS_CITY_CODE: return new CGTCity_Record(h);
    case PERS_COUNTRY_CODE: return new CGTCountry_Record(h);
    case PERS_PYUSER_CODE: return new CGTPUser_Record(h);
    case PERS_MONEY_CODE: return new CGTMoney_Record(h);
    case PERS_INSPERM_CODE: return new CGTInsperm_Record(h);
    case PERS_SUPERGROUP_CODE: return new CGTSuperGrp_Record(h);
    case PERS_VOICEGROUP_CODE: return new CGTVoiceGrp_Record(h);
    case PERS_EMISORES_CODE: return new CGTEmisores_Record(h);
    case PERS_COMITENT_CODE: return new CGTComitent_Record(h);
    case PERS_FIDUCIAR_CODE: return new CGTFiduciar_Record(h);
    case PERS_COMPART_CUPO_CODE: return new CGTComparCupos_Record(h);
    case PERS_EMPLOYEE_CODE: return new CGTEmployee_Record(h);
    case PERS_ESQUEMA_CODE: return new CGTEsquema_Record(h);
    case PERS_SUBCOMITENT_CODE: return new CGTSubComitent_Record(h);
    case PERS_TEST_CODE: return new CCredit_Record(h);
    default: return nullptr;
  }
}
