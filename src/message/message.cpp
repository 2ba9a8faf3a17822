// The message object: construction and buffer ownership, the class slot maps,
// field creation as a class lays itself out, the buffer operations and the
// two buffer shapes.
#include "message/message.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "message/layout_registry.h"
#include "message/msg_build.h"

// Number of slots handed out so far for each class id, shared by all objects of the class. Slots
// are numbered from 1.
int CMessage::m_message_pos_num[MAX_MESSAGES_TYPES];
// Slot of each field id within each class id, filled by GetFieldPos on first use. Static storage
// starts zeroed, so 0 means no slot has been given yet.
int CMessage::m_message_pos[MAX_MESSAGES_TYPES][MAX_NUMBER_FIELDS_EQUIVALENCE];

namespace {

// Guards the growth of the slot maps; entries are read without it (atomic
// loads) and never change once set. Nothing else is taken under it.
std::mutex L_slot_lock;

bool Same_Name(const char* a, const char* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return std::strcmp(a, b) == 0;
}

// Ids out of range share the row of CMESSAGE_TYPE, the same fallback GetFieldPos takes, so slots
// and layouts are looked up under one id.
int Class_Index(int class_id) {
  return (class_id >= 0 && class_id < MAX_MESSAGES_TYPES) ? class_id : CMESSAGE_TYPE;
}

}  // namespace

// ---- construction ----------------------------------------------------------------

CMessage::CMessage()
    : m_type(MSG_TYPE_MSG),
      m_table_ptr(nullptr),
      m_pos_in_table(-1),
      m_crc32_data_CField(nullptr),
      m_data_is_allocated(0),
      m_transaction(0),
      m_generic_use(0),
      m_unic_number(0),
      m_message_id(CMESSAGE_TYPE),
      m_env_crc32_to_use(0),
      m_is_checked(0),
      m_confirm_status(0),
      m_assigned_idx(0),
      m_env_crc32(0),
      m_Trades_To_Do(0),
      m_Orders_To_Trade(0),
      m_Orders_Linked(0),
      m_Term_Linked(nullptr),
      m_field(M_INITIAL_FIELDS),
      m_layout(nullptr),
      m_layout_used(0),
      m_layout_private(0),
      m_recent_head(0),
      m_recent_num(0),
      m_recent_cap(CMESSAGE_MIN_RECENT_VIEWS),
      m_image(nullptr) {
  FIELD_Check_Consistency();
  // The registration builds messages itself and so re-enters this constructor; the nested call
  // returns at once.
  MSG_Register_Class_Layouts();
  std::memset(m_field_init, 0, sizeof m_field_init);
}

CMessage::CMessage(char* buffer, int body_len) : CMessage() {
  if (body_len < 0) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: bad message length %d\n", body_len);
    body_len = 0;
  }
  // The length counts the message code in front of the body as well.
  m_data_len = body_len + MSG_NUMBER_FIELD_SIZE;
  m_use_transaction = 1;
  // The marker must become null before the next test, or it would be taken for a real address.
  // Null and the marker both lead to an owned buffer, and only null leaves transaction use on; a
  // caller's buffer is viewed, without transaction use.
  if (buffer == NOT_USE_TRANSACTION) {
    buffer = nullptr;
    m_use_transaction = 0;
  }
  if (buffer) {
    m_data = buffer;
    m_use_transaction = 0;
  } else {
    m_data = static_cast<char*>(
        std::calloc(static_cast<size_t>(m_data_len) + MESSAGE_EXTRA_ALLOCATED_SIZE, 1));
    if (m_data == nullptr) std::abort();
    m_data_is_allocated = 1;
  }
  // The cast keeps the arithmetic signed, so a small buffer gives a negative count instead of a
  // huge one. With 2400 bytes left over, 2400 / 240 keeps 10 views; 480 gives 2, raised to 8; 9600
  // gives 40, cut to 32.
  int fit = (3 * (m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE) - static_cast<int>(sizeof(CMessage))) /
            CMESSAGE_VIEW_BYTES;
  m_recent_cap = fit < CMESSAGE_MIN_RECENT_VIEWS ? CMESSAGE_MIN_RECENT_VIEWS
                 : fit > CMESSAGE_RECENT_VIEWS   ? CMESSAGE_RECENT_VIEWS
                                                 : fit;
}

CMessage::~CMessage() {
  // The container frees only its item array, so the fields themselves have to be destroyed here.
  for (int i = 0; i < m_field.Count(); i++) Drop_Field(m_field.At(i));
  if (m_data_is_allocated) std::free(m_data);
}

// ---- slots ---------------------------------------------------------------------------

int CMessage::GetFieldPos(int field_id) {
  // 0 is no valid slot, so callers can test it as failure.
  if (field_id < 0 || field_id >= MAX_NUMBER_FIELDS_EQUIVALENCE) return 0;
  int cid = m_message_id;
  if (cid < 0 || cid >= MAX_MESSAGES_TYPES) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: bad message-id %d\n", cid);
    cid = CMESSAGE_TYPE;
  }
  int* entry = &m_message_pos[cid][field_id];
  // This acquire load pairs with the release store below, so a slot already assigned is found
  // without the lock.
  int slot = __atomic_load_n(entry, __ATOMIC_ACQUIRE);
  if (slot != 0) return slot;
  std::lock_guard<std::mutex> g(L_slot_lock);
  // Another thread may have assigned the slot between the first load and the lock; without this
  // second look the field would get two slots.
  slot = __atomic_load_n(entry, __ATOMIC_RELAXED);
  if (slot == 0) {
    slot = __atomic_load_n(&m_message_pos_num[cid], __ATOMIC_RELAXED) + 1;
    // The count is published before the entry, so a thread that sees the slot also sees a count
    // that covers it. With 4 slots in use, the count becomes 5 and the field gets slot 5.
    __atomic_store_n(&m_message_pos_num[cid], slot, __ATOMIC_RELEASE);
    __atomic_store_n(entry, slot, __ATOMIC_RELEASE);
  }
  return slot;
}

int CMessage::Class_Slots() {
  return __atomic_load_n(&m_message_pos_num[Class_Index(m_message_id)], __ATOMIC_ACQUIRE);
}

char* CMessage::Get_Field_Init_Pointer(int slot) {
  if (slot < 0 || slot >= MAX_REFERENCED_FIELDS_IN_A_MESSAGE) {
    COMMON_Put_Syslog_Message(
        VORN_ERR_INTERNAL_ERROR, "Error: number of referenced fields are beyond the threshold, %d\n", slot);
    // A slot outside the array falls back to flag 0 instead of a pointer past the end.
    // View_Matches repeats this choice and must stay in step with it.
    return &m_field_init[0];
  }
  return &m_field_init[slot];
}

// ---- field creation --------------------------------------------------------------------

int CMessage::Init_Field(int field_id, char const* name) { return Init_Field_Ex(field_id, name, 0); }

// An object follows its class's layout as long as its constructor repeats
// it; while the layouts are being settled, a constructor that goes past the
// recorded entries records its own.
int CMessage::Init_Field_Ex(int field_id, char const* name, int no_change) {
  if (field_id < 0 || field_id >= MAX_NUMBER_FIELDS_EQUIVALENCE) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: bad field type, id = %d, line =%d \n", field_id, 0);
    return 0;
  }
  int slot = GetFieldPos(field_id);
  int kind = glb_field_equivalence[field_id].field_type;
  if (kind < FLD_SHORT || kind > FLD_DATE) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: bad field type, id = %d, line =%d \n", field_id,
                              glb_field_equivalence[field_id].file_line);
    return 0;
  }
  // The layout is looked up once, at the first field, so a constructor must set message id, length
  // and type before that. Null makes the object build its own fields from the start.
  if (!m_layout_private && m_layout == nullptr) {
    m_layout = MSG_Class_Layout(Class_Index(m_message_id), m_data_len, m_type);
    if (m_layout == nullptr) m_layout_private = 1;
  }
  if (!m_layout_private) {
    CMessageLayout* l = m_layout;
    size_t k = static_cast<size_t>(m_layout_used);
    bool follows = false;
    // m_layout_used is also the index of the next expected entry: after two fields followed, the
    // third is compared with entries[2]. The cursor is compared too, since the same field at
    // another cursor covers other bytes.
    if (k < l->entries.size()) {
      const CMessageLayoutEntry& e = l->entries[k];
      follows = e.field_id == field_id && e.slot == slot && e.cursor == m_msg_displacement &&
                e.no_change == no_change && Same_Name(e.name, name);
    } else if (MSG_Recording_Layouts()) {
      CMessageLayoutEntry e;
      e.field_id = field_id;
      e.slot = slot;
      e.cursor = m_msg_displacement;
      e.code = name ? Get_Code(name) : 0;
      e.prev = -1;
      e.no_change = no_change;
      e.name = name;
      l->Add(e);
      follows = true;
    }
    if (follows) {
      // Only the count advances; Field_At builds the view when the slot is first reached.
      m_layout_used++;
      Drop_Field(m_field.Take(slot));  // a field built from an earlier entry of the slot
      return slot;
    }
    // The fields followed so far are built first, while the layout can still be consulted; the
    // current one is then built below.
    Go_Private();
  }
  CField* f = New_Field(field_id, slot, m_msg_displacement);
  if (name) f->Set_Name(name, Get_Code(name));
  if (no_change) f->m_no_change_message_flag = 1;
  // When a constructor lays out the same field twice, the later one wins and the replaced field is
  // destroyed.
  Drop_Field(m_field.Put(slot, f));
  return slot;
}

// Init_Field leaves the cursor where it was; this variant moves it by the field's length, so that
// fields created next are placed after it. It builds the view at once to learn that length.
CField* CMessage::Init_Field_Advancing(int field_id, char const* name) {
  int slot = Init_Field(field_id, name);
  if (slot == 0) return nullptr;
  CField* f = Field_At(slot);
  if (f) m_msg_displacement += f->m_len;
  return f;
}

// ---- decoded values and the owner's number ---------------------------------------------

int CMessage::Init() {
  // A cleared flag marks a field as not decoded, so this has to follow a change of the buffer's
  // bytes.
  std::memset(m_field_init, 0, sizeof m_field_init);
  return 0;
}

void CMessage::Take_Unic_Number(unsigned int unic_number) { m_unic_number = unic_number; }

// ---- buffers ---------------------------------------------------------------------------

// The owned buffer would otherwise be lost and the viewed one freed with the
// message: a message that views another buffer gives up its own.
void CMessage::Set_Data_Buff(char* buffer) {
  // Passing the message its own buffer again keeps the ownership.
  if (m_data_is_allocated && buffer != m_data) {
    std::free(m_data);
    m_data_is_allocated = 0;
  }
  m_data = buffer;
  CMessage::Init();
}

int CMessage::Update_Message_Info(char const* source) {
  // The source must hold m_data_len bytes, code included; a null source only resets the decoded
  // flags.
  if (m_data && source && m_data_len > 0) std::memmove(m_data, source, static_cast<size_t>(m_data_len));
  Init();
  return 0;
}

// A view's buffer belongs to its caller, who sizes it; a buffer the other
// message owns is read no further than its spare bytes.
int CMessage::operator=(CMessage& other) {
  if (this != &other && m_data && other.m_data) {
    // Only bytes are copied, not ids, length or table position. A target of 100 data bytes takes
    // 120, so a viewed target needs room for the 20 spare ones.
    int n = m_data_len + MESSAGE_EXTRA_USED_SIZE;
    int avail = other.m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE;
    if (other.m_data_is_allocated && n > avail) n = avail;
    std::memmove(m_data, other.m_data, static_cast<size_t>(n));
  }
  Init();
  return 0;
}

void CMessage::Backup(char* target) {
  // Exactly m_data_len bytes are copied, without the spare ones, so the target needs that much
  // room; Restore reads back the same amount.
  if (m_data && target) std::memmove(target, m_data, static_cast<size_t>(m_data_len));
}

void CMessage::Restore(char const* source) {
  if (m_data && source) std::memmove(m_data, source, static_cast<size_t>(m_data_len));
}

void CMessage::Clean_Data_Buffer() {
  // The code at the front survives, while body and spare bytes are cleared, so a viewed buffer
  // must include the spare bytes too.
  if (m_data)
    std::memset(m_data + MSG_NUMBER_FIELD_SIZE, 0,
                static_cast<size_t>(m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE - MSG_NUMBER_FIELD_SIZE));
}

void CMessage::Zero_Data_Buffer() {
  Clean_Data_Buffer();
  CMessage::Init();
}

// ---- the two buffer shapes ---------------------------------------------------------------

void CMessage::Init_Header_Msg() {
  // The cursor stays put during the loop: each field is placed by its own dictionary offset from
  // the same start.
  for (int id = CODIGO_PRIMARYUSER; id <= RELLENO_2_CABEZA; id++)
    Init_Field(id, MSG_Head_Field_Name(id));
}

void CMessage::Construct_Global_Table_Header() {
  // The type is part of the layout's key and must be set before the first field.
  m_type = MSG_TYPE_GLOBALTABLE;
  int slot = Init_Field_Ex(MSG_NUMBER_FIELD, nullptr, 1);
  CField* code = slot ? Field_At(slot) : nullptr;
  if (code) {
    // The remaining header fields are placed relative to the cursor, so it has to pass the code
    // before they are created.
    m_msg_displacement += code->m_len;
    *code = MSS_TABLA_GLOBAL;
  }
  Init_Field_Ex(I_OP, "i_op", 1);
  Init_Field_Ex(DATA_CODE, "data_code", 1);
  Init_Field(REC_NUM, "rec_num");
  Init_Field(REC_IDX, nullptr);
  Init_Field_Ex(ENV_CRC32, nullptr, 1);
  Init_Field_Ex(ENVIRONMENT, nullptr, 1);
  Init_Field_Ex(CRC32, nullptr, 1);
  Init_Field(DATA_INFO, "data_info");
}

CGTHeader::CGTHeader(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE) {
  // During registration this returns 0, so the statements below run and record the layout that
  // later objects adopt.
  if (Adopt_Class_Layout()) return;
  m_message_id = CGTHEADER_TYPE;
  m_type = MSG_TYPE_GLOBALTABLE;
  Construct_Global_Table_Header();
  // The cursor ends beyond the header fields; an adopting object receives this final value from
  // the class image.
  m_msg_displacement += GTABLE_HEADER_SIZE;
}

