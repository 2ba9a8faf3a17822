// The dictionary's layout pass, the bit-group routines and the field view base.
#include "field/field.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/bytes.h"
#include "common/common.h"

// ---- layout pass ---------------------------------------------------------------

namespace {
// Guards a pass that must not run twice: it overwrites the layout codes in field_offset with
// computed offsets, and a second run would read those offsets as codes.
std::once_flag L_layout_once;
// The pass's own reports may build messages, which ask for the pass again on
// the same thread: those return at once.
thread_local bool t_in_layout_pass = false;
}  // namespace

// Once per process, whichever thread builds the first message; the others
// wait for it to finish.
void FIELD_Check_Consistency() {
  // This test has to come before call_once, because entering call_once again on the same flag from
  // inside its own callback would deadlock the thread.
  if (t_in_layout_pass) return;
  std::call_once(L_layout_once, [] {
    t_in_layout_pass = true;
    FIELD_Layout_Rows(glb_field_equivalence, MAX_NUMBER_FIELDS_EQUIVALENCE);
    t_in_layout_pass = false;
  });
}

void FIELD_Layout_Rows(FIELD_EQUIVALENCE* rows, int num_rows) {
  int pos = 0;
  for (int n = 0; n < num_rows; n++) {
    FIELD_EQUIVALENCE& r = rows[n];
    // Each row must stand at the index equal to its id, because CField's constructor and
    // FIELD_Report_No_Definition index the dictionary directly by field id.
    if (r.field_id != n)
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: bad value %d line (%d)\n", r.field_id, r.file_line);
    if (r.field_offset == 0 && r.field_len == 0) {
      pos = -1;  // separator: the next block must start with IX or I
      continue;
    }
    r.has_offset = 0;
    int code = r.field_offset;
    // Here end_pos holds how many bytes to step back, so the row overlays bytes already laid out.
    // With pos 10 and end_pos 4 the row lands at 6, and a length of 4 brings pos back to 10. It is
    // cleared so that the end check below does not take it for an expected end.
    if (code == FLD_LAYOUT_B) {
      pos -= r.end_pos;
      r.end_pos = 0;
      code = 0;
    }
    switch (code) {
      case 0:
        if (pos < 0)
          COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: must init offset %d line (%d)\n", r.field_id,
                                    r.file_line);
        r.field_offset = pos;
        pos += r.field_len;
        break;
      // IX and X mark a row that covers the rows after it: pos does not advance by the row's
      // length, so the next code 0 row starts at the same byte. IX also opens a block at 0, while
      // X stays at the current position.
      case FLD_LAYOUT_IX:
        pos = 0;
        r.field_offset = 0;
        r.has_offset = 1;
        break;
      case FLD_LAYOUT_X:
        r.field_offset = pos;
        r.has_offset = 1;
        break;
      case FLD_LAYOUT_I:
        r.field_offset = 0;
        pos = r.field_len;
        break;
      // Another value is kept as an explicit offset. pos does not move, so following rows continue
      // from where the last counted row ended.
      default:
        break;
    }
    // A nonzero end_pos is the dictionary's own statement of where the row ends, compared after
    // the row's length has been counted; zero means nothing to check.
    if (r.end_pos != 0 && r.end_pos != pos)
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: end position should be %d line (%d)\n", pos,
                                r.file_line);
    // Type value 12 is exempt from the length rule.
    if (r.field_len > 20 && r.field_type != 12 && r.field_type != FLD_ALPHA &&
        !(r.field_type == FLD_NUM_ASCII_DOUBLE && r.field_len <= DFN_MAX_NUM_ASCII_DOUBLE_LEN))
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: bad type %d line (%d)\n", r.field_type, r.file_line);
    if ((r.field_type == FLD_SHORT || r.field_type == FLD_UNSIGNED_SHORT) && r.field_len != 2)
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: type %d bad short len line (%d)\n", r.field_type,
                                r.file_line);
  }
}

void FIELD_Report_No_Definition(int field_id, int message_id) {
  int line = (field_id >= 0 && field_id < MAX_NUMBER_FIELDS_EQUIVALENCE)
                 ? glb_field_equivalence[field_id].file_line
                 : 0;
  COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: field line (%d) should be defined in message-id %d\n", line,
                            message_id);
}

// ---- bit groups ------------------------------------------------------------------

namespace {

// Width 3 gives mask 7. A width outside 1 to 8 is handled as two bits, mask 3, and the span tests
// in the set and get routines use the same fallback of 2.
unsigned int Bits_Mask(unsigned int grp_bits) {
  return (grp_bits >= 1 && grp_bits <= 8) ? (1u << grp_bits) - 1 : 3u;
}

}  // namespace

// A group lives in the 16-bit little-endian word at byte b / 8. The second byte
// is only touched when the group reaches into it, so a group in the last byte
// of a field never reads or writes past the field (the word's other bits would
// be rewritten unchanged anyway).
void FIELD_Set_Bits(unsigned char* buffer, unsigned int grp_bits, unsigned int position,
                    unsigned int set_value) {
  unsigned int mask = Bits_Mask(grp_bits);
  // Width 3 at position 5 starts at bit 15: byte 1, shift 7, and 7 + 3 exceeds 8, so two bytes are
  // used. The bit index is held in 16 bits, so width times position must stay below 65536.
  uint16_t b = static_cast<uint16_t>(grp_bits * position);
  unsigned char* p = buffer + b / 8;
  unsigned int shift = b % 8;
  bool two = shift + (grp_bits >= 1 && grp_bits <= 8 ? grp_bits : 2) > 8;
  unsigned int word = two ? get_le16(p) : p[0];
  // Bits of set_value above the group's width are dropped, so neighbouring groups keep their
  // values.
  word = (word & ~(mask << shift)) | ((set_value & mask) << shift);
  if (two)
    put_le16(p, static_cast<uint16_t>(word));
  else
    p[0] = static_cast<unsigned char>(word);
}

// Finds the group exactly as FIELD_Set_Bits does, so the two must change together. From the byte
// 0xB4, width 2 at position 1 gives (0xB4 >> 2) & 3, which is 1.
unsigned int FIELD_Get_Bits(unsigned char* buffer, unsigned int grp_bits, unsigned int position) {
  unsigned int mask = Bits_Mask(grp_bits);
  uint16_t b = static_cast<uint16_t>(grp_bits * position);
  const unsigned char* p = buffer + b / 8;
  unsigned int shift = b % 8;
  bool two = shift + (grp_bits >= 1 && grp_bits <= 8 ? grp_bits : 2) > 8;
  unsigned int word = two ? get_le16(p) : p[0];
  return (word >> shift) & mask;
}

void FIELD_Init_Bits(unsigned char* buffer, unsigned int len, unsigned int grp_bits,
                     unsigned int set_value) {
  if (grp_bits == 0) return;
  // Whole groups only: 2 bytes with width 3 hold 5 groups, and the last bit is left as it was.
  unsigned int groups = (len * 8) / grp_bits;
  for (unsigned int g = 0; g < groups; g++) FIELD_Set_Bits(buffer, grp_bits, g, set_value);
}

// ---- CField ------------------------------------------------------------------------

CField_Ref_Fun* CField::m_ref_func[MAX_REF_CALL] = {};

// The dictionary row is read by field_id without a range check, and its offset is usable only
// after the layout pass has replaced the layout codes, so that pass must come before the first
// view.
CField::CField(CFieldOwner* parent, int field_id, int slot)
    : m_field_id(field_id), m_parent(parent) {
  m_msg_field_init_pointer = parent->Get_Field_Init_Pointer(slot);
  const FIELD_EQUIVALENCE& r = glb_field_equivalence[field_id];
  m_displacement = parent->m_msg_displacement + r.field_offset;
  m_type = r.field_type;
  m_len = r.field_len;
  m_decimal_len = r.field_decimal_len;
  m_ref_value = r.field_reference;
  // A field inside the data is cut at the data's end; one placed past it may
  // use the spare bytes of an owned buffer. Never negative.
  int limit = m_displacement < parent->m_data_len
                  ? parent->m_data_len
                  : parent->m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE;
  // With 100 data bytes, a 10-byte field at 96 is cut to 4. A field starting beyond the spare
  // bytes would come out negative and becomes length 0.
  if (m_displacement + m_len > limit) m_len = limit - m_displacement;
  if (m_len < 0) m_len = 0;
  m_no_change_message_flag = parent->m_use_transaction ? 0 : 1;
}

CField::~CField() {}

void CField::Report(const char* type_text, const char* op, const char* arg) {
  COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error!: %s of type %s couldn't be %s %s",
                            m_field_name ? m_field_name : "", type_text, op, arg);
}

// The base version serves kinds without text output: dest comes back untouched, so a caller must
// not take it as filled.
char* CField::operator>>(void* dest) {
  Report("Dest pointer", ">>", "CField");
  return static_cast<char*>(dest);
}

char* CField::GetStr(void* dest, int, int) {
  Report("Dest pointer", "GetStrCopy", "CField");
  return static_cast<char*>(dest);
}

void CField::SetStr(const char*) { Report("Dest pointer", "GetStrCopy", "CField"); }

CField& CField::operator+=(int) {
  Report("Dest pointer", "+=", "int");
  return *this;
}

// The address is worked out again on each call, so a view follows its message when m_data changes.
// With a policy set, m_data is not updated.
char* CField::Get_Data_Ptr() {
  if (m_policy_f) return m_policy_f(this);
  m_data = m_parent->m_data + m_displacement;
  return m_data;
}

char* CField::Get_Ptr() {
  if (m_policy_f) return m_policy_f(this);
  char* p = m_parent->m_data + m_displacement;
  // m_index counts from 1, and 0 means the whole field: index 3 with 4-byte elements adds 8. A
  // policy returns before this step.
  if (m_index >= 1) p += (m_index - 1) * m_elem_len;
  return p;
}

// Looks at the last byte alone. Blank padding therefore counts as content, while "AB" followed by
// two NULs in a 4-byte field counts as empty.
int CField::IsEmptyField() {
  if (m_len <= 0) return 1;
  return Get_Data_Ptr()[m_len - 1] == 0 ? 1 : 0;
}

int CField::IsOnlyChar(int c, int n) {
  // A count of zero, below zero or past the field means the whole field. A zero-length field
  // answers 1, since there is no byte to differ.
  if (n <= 0 || n > m_len) n = m_len;
  const char* p = Get_Data_Ptr();
  for (int k = 0; k < n; k++)
    if (p[k] != static_cast<char>(c)) return 0;
  return 1;
}

// Zeroes the field's own bytes, then clears the cache flag; without that, the next read would
// return the value decoded before the wipe.
void CField::Clean() {
  if (m_len > 0) memset(Own_Ptr(), 0, static_cast<size_t>(m_len));
  *m_msg_field_init_pointer = 0;
}

int CField::MemCmp(void* p) {
  if (m_len <= 0) return 0;
  return memcmp(Get_Data_Ptr(), p, static_cast<size_t>(m_len));
}

// Matches the name as a prefix and returns the rest of the path: name "ABC" on "ABC.x" gives ".x",
// on "ABC" the closing NUL, and on "AB" null. "ABCD" also matches and leaves "D", so the caller
// must check what follows.
char* CField::Do_Matching_Name(char* path, int code) {
  if (code != m_field_name_code || m_field_name == nullptr || path == nullptr) return nullptr;
  const char* n = m_field_name;
  char* p = path;
  while (*n && *p) {
    if (*n != *p) return nullptr;
    n++;
    p++;
  }
  return *n == 0 ? p : nullptr;
}

// The table is static, so a function registered here serves every field whose dictionary reference
// is ref_id, and a later registration replaces it. Slot 0 is refused.
void CField::Set_Reference_Call(int ref_id, void* (*fn)(CField*, int, int*, int)) {
  if (ref_id < 1 || ref_id >= MAX_REF_CALL) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: bad reference value for fields, %d\n", ref_id);
    return;
  }
  m_ref_func[ref_id] = fn;
}

void* CField::Do_Reference_Call(int index, int report, int* status) {
  // Set before the lookup so that a field without a registered function still leaves a definite
  // status.
  if (status) *status = REF_NOT_FOUND;
  if (m_ref_value < 1 || m_ref_value >= MAX_REF_CALL || m_ref_func[m_ref_value] == nullptr)
    return nullptr;
  return m_ref_func[m_ref_value](this, index, status, report);
}

void CField::Set_Bits(unsigned int grp_bits, unsigned int position, unsigned int value) {
  FIELD_Set_Bits(reinterpret_cast<unsigned char*>(Own_Ptr()), grp_bits, position, value);
}

// Reads the field's own bytes, not those a policy would show, so it sees what Set_Bits wrote. The
// position is not checked against the field length.
unsigned int CField::Get_Bits(unsigned int grp_bits, unsigned int position) {
  return FIELD_Get_Bits(reinterpret_cast<unsigned char*>(Own_Ptr()), grp_bits, position);
}

void CField::Init_Bits(unsigned int grp_bits, unsigned int value) {
  FIELD_Init_Bits(reinterpret_cast<unsigned char*>(Own_Ptr()),
                  static_cast<unsigned int>(m_len > 0 ? m_len : 0), grp_bits, value);
}

int FIELD_Atoi(const char* text) {
  // strtoll itself saturates at 64 bits, so the tests below also catch longer digit strings:
  // "3000000000" gives 2147483647. Text without a leading number gives 0.
  long long v = strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

// ---- access policies -------------------------------------------------------------

namespace {

// Shown in place of the reading the flag does not select. Fields never write
// here: writes go to their own bytes.
char L_empty_text[20] = {};

// The char conversion takes the flag's first byte straight from the buffer, so a change of the
// flag shows at the next read without clearing a cache.
bool Flag_Is_Employee(CField* field, int flag_id) {
  CField& flag = (*field->m_parent)[flag_id];
  return static_cast<char>(flag) == 'E';
}

}  // namespace

// Complement of empleado_data: for one flag value exactly one of the two shows the buffer bytes.
// The shared text is 20 bytes long and readers take m_len bytes, so a field using these policies
// must not be longer than that.
char* usuario_data(CField* field) {
  return Flag_Is_Employee(field, BANDERA_SECTOR_FINANCIERO)
             ? L_empty_text
             : field->m_parent->m_data + field->m_displacement;
}

char* empleado_data(CField* field) {
  return Flag_Is_Employee(field, BANDERA_SECTOR_FINANCIERO)
             ? field->m_parent->m_data + field->m_displacement
             : L_empty_text;
}

// The same choice for the second pair, driven by its own flag field, so both pairs can differ
// within one message.
char* usuario_data_1(CField* field) {
  return Flag_Is_Employee(field, BANDERA_SECTOR_FINANCIERO_1)
             ? L_empty_text
             : field->m_parent->m_data + field->m_displacement;
}

char* empleado_data_1(CField* field) {
  return Flag_Is_Employee(field, BANDERA_SECTOR_FINANCIERO_1)
             ? field->m_parent->m_data + field->m_displacement
             : L_empty_text;
}
