/*
 * Collects a message's destinations, wraps the body in a routed header on the way out, and checks
 * and strips that header on the way in. Callers fill a CDestinationsList, often one of the shared
 * global lists, through its Add or Set methods; DCON_Set_Header then reads the list through its
 * getters and lays out one block per non-empty list. Received packets enter at
 * DCON_Put_Message_In_Recv_Array, which lets DCON_Skip_Header validate the declared lengths before
 * the body goes to the queue. Writer and reader must agree on the same offsets, so a layout change
 * has to be made in both.
 */
#include "transport/routix.h"

#include <cstring>

#include "common/bytes.h"
#include "common/common.h"
#include "transport/dcon.h"

// Entry k here, in m_ids, in m_adressees and in m_numbers describes the same list, so all four
// must keep one order. It is also the order of the blocks on the wire.
const int CDestinationsList::m_sizes[NUM_DEST_LIST_TYPES] = {4, 8, 4, 4, 8};
const char CDestinationsList::m_ids[NUM_DEST_LIST_TYPES][3] = {"PU", "SU", "XP", "IN", "GR"};

namespace {

// Linear search over the used part of a list; codes compare over their width.
bool has_code(const char* list, int count, int width, const char* code) {
  for (int i = 0; i < count; i++)
    if (std::memcmp(list + i * width, code, static_cast<size_t>(width)) == 0) return true;
  return false;
}

// Only the first byte decides, so a code that starts with NUL counts as empty whatever follows it.
bool empty_code(const char* code) { return code == nullptr || code[0] == 0; }

}  // namespace

// m_adressees points into this object's own arrays. A memberwise copy would still point at the
// source, so contents are carried over with Set_CDestination_List.
CDestinationsList::CDestinationsList(int target) : m_target(target) {
  m_adressees[0] = &m_dest_list[0][0];
  m_adressees[1] = &m_branch_list[0][0];
  m_adressees[2] = &m_exclude_dest_list[0][0];
  m_adressees[3] = &m_instit_list[0][0];
  m_adressees[4] = &m_group_list[0][0];
  std::memset(m_gen_dest_list, 0, sizeof m_gen_dest_list);
  std::memset(m_numbers, 0, sizeof m_numbers);
  CleanList();
}

// Only the counts are reset; old codes stay in the arrays but are out of reach, since readers go
// by the counts. The target is kept.
void CDestinationsList::CleanList() {
  m_gen_dest_len = 0;
  m_dest_elements = 0;
  m_branch_elements = 0;
  m_exclude_dest_elements = 0;
  m_instit_elements = 0;
  m_group_elements = 0;
}

int CDestinationsList::Add_in_PU_List(const char* code) {
  if (empty_code(code)) return 0;
  // The capacity test comes before the duplicate test here: with 300 codes held, even one already
  // present answers 0 and is logged. The branch, institution and group lists test in the other
  // order.
  if (m_dest_elements >= MAX_DEST_ELEMENTS) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Number of maximum target PU's in a message has been exceeded.");
    return 0;
  }
  if (has_code(&m_dest_list[0][0], m_dest_elements, 4, code)) return 1;
  std::memcpy(m_dest_list[m_dest_elements++], code, 4);
  return 1;
}

int CDestinationsList::Add_in_Exclude_List(const char* code) {
  if (empty_code(code)) return 0;
  if (m_exclude_dest_elements >= MAX_DEST_ELEMENTS) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Number of maximum target PU's in a message has been exceeded.");
    return 0;
  }
  // A duplicate answers 0 here, while the PU, branch and institution lists answer 1 for it.
  if (has_code(&m_exclude_dest_list[0][0], m_exclude_dest_elements, 4, code)) return 0;
  std::memcpy(m_exclude_dest_list[m_exclude_dest_elements++], code, 4);
  return 1;
}

int CDestinationsList::Add_in_Branch_List(const char* code) {
  if (empty_code(code)) return 0;
  if (has_code(&m_branch_list[0][0], m_branch_elements, 8, code)) return 1;
  if (m_branch_elements >= MAX_DEST_ELEMENTS) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "Number of maximum target Branches in a message has been exceeded.");
    return 0;
  }
  std::memcpy(m_branch_list[m_branch_elements++], code, 8);
  return 1;
}

int CDestinationsList::Add_in_Instit_List(const char* code) {
  if (empty_code(code)) return 0;
  if (has_code(&m_instit_list[0][0], m_instit_elements, 4, code)) return 1;
  if (m_instit_elements >= MAX_DEST_ELEMENTS) {
    COMMON_Put_Syslog_Message(
        VORN_ERR_INTERNAL_ERROR, "Number of maximum target Institutions in a message has been exceeded.");
    return 0;
  }
  std::memcpy(m_instit_list[m_instit_elements++], code, 4);
  return 1;
}

// With no return value, a group refused because the list is full shows only in the syslog.
void CDestinationsList::Add_in_Group_List(const char* code) {
  if (empty_code(code)) return;
  if (has_code(&m_group_list[0][0], m_group_elements, 8, code)) return;
  if (m_group_elements >= MAX_DEST_ELEMENTS) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Number of maximum target Groups in a message has been exceeded.");
    return;
  }
  std::memcpy(m_group_list[m_group_elements++], code, 8);
}

int CDestinationsList::Add_in_Gen_To_List(const char* entry, int len) {
  if (empty_code(entry)) return 0;
  // A length of 0 means a C string, stored with its NUL, which later separates it from the next
  // entry. With 140 bytes used, a 5-character entry takes 6 and brings the total to 146 of 150.
  if (len == 0) len = static_cast<int>(std::strlen(entry)) + 1;
  // Comparing with the room left, rather than adding len to the used length, cannot overflow for a
  // huge len.
  if (len < 0 || len > MAX_GEN_DEST_LEN - m_gen_dest_len) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Size of generic destination in a message has been exceeded.");
    return 0;
  }
  std::memcpy(m_gen_dest_list + m_gen_dest_len, entry, static_cast<size_t>(len));
  m_gen_dest_len += len;
  return 1;
}

void CDestinationsList::Add_Group_In_List(const char* codes, int n) {
  for (int i = 0; i < n; i++) Add_in_PU_List(codes + 4 * i);
}

// The Set methods empty every list, not just their own. An empty code therefore leaves the object
// with no destinations, except in Set_in_Gent_To_List, which tests first and keeps the old
// contents.
void CDestinationsList::Set_in_PU_List(const char* code) {
  CleanList();
  Add_in_PU_List(code);
}

void CDestinationsList::Set_in_Exclude_List(const char* code) {
  CleanList();
  Add_in_Exclude_List(code);
}

void CDestinationsList::Set_in_Branch_List(const char* code) {
  CleanList();
  Add_in_Branch_List(code);
}

void CDestinationsList::Set_in_Instit_List(const char* code) {
  CleanList();
  Add_in_Instit_List(code);
}

void CDestinationsList::Set_in_Gent_To_List(const char* entry) {
  if (empty_code(entry)) return;
  CleanList();
  Add_in_Gen_To_List(entry, 0);
}

void CDestinationsList::Add_CDestination_List(CDestinationsList* other) {
  if (other == nullptr || other == this) return;
  for (int i = 0; i < other->m_dest_elements; i++) Add_in_PU_List(other->m_dest_list[i]);
  for (int i = 0; i < other->m_branch_elements; i++) Add_in_Branch_List(other->m_branch_list[i]);
  for (int i = 0; i < other->m_exclude_dest_elements; i++)
    Add_in_Exclude_List(other->m_exclude_dest_list[i]);
  for (int i = 0; i < other->m_instit_elements; i++) Add_in_Instit_List(other->m_instit_list[i]);
  // The whole generic area moves as one run with its explicit length, so the NULs between entries
  // survive. If it does not fit, none of it is added.
  if (other->m_gen_dest_len > 0) Add_in_Gen_To_List(other->m_gen_dest_list, other->m_gen_dest_len);
  for (int i = 0; i < other->m_group_elements; i++) Add_in_Group_List(other->m_group_list[i]);
}

void CDestinationsList::Set_CDestination_List(CDestinationsList* other) {
  // Must precede CleanList, which would otherwise erase the very list to be copied. A null other
  // leaves this list empty.
  if (other == this) return;
  CleanList();
  Add_CDestination_List(other);
}

// Fills a snapshot inside the object; codes added afterwards show in it only after another call.
int* CDestinationsList::Get_Numbers() {
  m_numbers[0] = m_dest_elements;
  m_numbers[1] = m_branch_elements;
  m_numbers[2] = m_exclude_dest_elements;
  m_numbers[3] = m_instit_elements;
  m_numbers[4] = m_group_elements;
  return m_numbers;
}

CDestinationsList glb_ds_dest_list(NORMAL_DEST);
CDestinationsList glb_ds_dest_list_to_DS(DS_DEST);
CDestinationsList glb_ds_dest_list_to_KRM(KRM_DEST);
CDestinationsList glb_dm_dest_list(NORMAL_DEST);
CDestinationsList glb_work_dest_list(NORMAL_DEST);
CDestinationsList glb_work_dest_list_to_DS(DS_DEST);
CDestinationsList glb_nul_dest_list_to_DS(DS_DEST);
CDestinationsList glb_nul_dest_list_to_KRM(KRM_DEST);
CDestinationsList glb_nul_dest_list_to_NUVA(NUVA_DEST);

namespace {

// Bytes the generic entries take as blocks: each entry {id, text, NUL} becomes
// {id, u16 1, u16 text length, text}. An entry without its NUL (one added with
// an explicit length) ends at the end of the used area.
struct GenEntry {
  const char* id;
  const char* text;
  int text_len;
};

// Returns the bytes consumed, or 0 to end the caller's loop when fewer than the 2 id bytes remain.
// For "ABxyz" with its NUL, text_len is 3 and 6 bytes are consumed.
int next_gen_entry(const char* area, int remaining, GenEntry* e) {
  if (remaining < 2) return 0;
  e->id = area;
  e->text = area + 2;
  const void* nul = std::memchr(e->text, 0, static_cast<size_t>(remaining - 2));
  e->text_len = nul ? static_cast<int>(static_cast<const char*>(nul) - e->text) : remaining - 2;
  int used = 2 + e->text_len + (nul ? 1 : 0);
  return used;
}

}  // namespace

uint16_t DCON_Set_Header(MON_MESS_DESTR* area, const char* body, int len, CDestinationsList* list,
                         int priority) {
  if (area == nullptr || list == nullptr || len < 0 || (len > 0 && body == nullptr)) return 0;
  const char(*ids)[3] = list->Get_Ids();
  const int* sizes = list->Get_Sizes();
  char* const* lists = list->Get_Adressees();
  const int* numbers = list->Get_Numbers();
  const char* gen = list->Get_Gen_Adress();
  int gen_len = list->Get_Gen_Adress_Len();

  // Size first, so that nothing is written when the message does not fit.
  int d = 0;
  // Each block has 6 bytes of id, count and code width before its codes: two PU codes give 6 + 2 *
  // 4 = 14.
  for (int k = 0; k < NUM_DEST_LIST_TYPES; k++)
    if (numbers[k] > 0) d += 6 + numbers[k] * sizes[k];
  GenEntry e;
  for (int off = 0, used; (used = next_gen_entry(gen + off, gen_len - off, &e)) > 0; off += used)
    d += 6 + e.text_len;
  // The 7 bytes are the two u16 length fields inside the buffer and the 3 closing NULs.
  if (d + len + 7 > MAX_MON_BUF_LEN) {
    LOG_Put_Err_Msg("Routed message too long: %d bytes of destinations and %d of body\n", d, len);
    return 0;
  }

  unsigned char* m = area->head;  // the area is contiguous: head then buffer
  put_le16(m + 0, ENVIA_EQUIPO);
  put_le16(m + 4, MENSAJE_NORMAL);
  put_le16(m + 6, static_cast<uint16_t>(priority));
  std::memcpy(m + 8, Glb_Local_Machine, 4);
  unsigned char* p = area->buffer + 2;  // offset 14
  for (int k = 0; k < NUM_DEST_LIST_TYPES; k++) {
    if (numbers[k] <= 0) continue;
    std::memcpy(p, ids[k], 2);
    put_le16(p + 2, static_cast<uint16_t>(numbers[k]));
    put_le16(p + 4, static_cast<uint16_t>(sizes[k]));
    std::memcpy(p + 6, lists[k], static_cast<size_t>(numbers[k] * sizes[k]));
    p += 6 + numbers[k] * sizes[k];
  }
  // This walk must match the sizing walk above, or D would disagree with the bytes written.
  for (int off = 0, used; (used = next_gen_entry(gen + off, gen_len - off, &e)) > 0; off += used) {
    std::memcpy(p, e.id, 2);
    put_le16(p + 2, 1);
    put_le16(p + 4, static_cast<uint16_t>(e.text_len));
    std::memcpy(p + 6, e.text, static_cast<size_t>(e.text_len));
    p += 6 + e.text_len;
  }
  put_le16(m + OFFSET_TO_NUM_DEST, static_cast<uint16_t>(d));
  put_le16(p, static_cast<uint16_t>(len + 3));
  if (len > 0) std::memcpy(p + 2, body, static_cast<size_t>(len));
  std::memset(p + 2 + len, 0, 3);
  // With D = 14 and a 10-byte body the total is 16 + 14 + 10 + 3 = 43.
  uint16_t total = static_cast<uint16_t>(HEAD_FIX_DATA_LEN + d + len + 3);
  put_le16(m + 2, total);
  return total;
}

// Any kind other than 1 or 2 gets the normal list. The caller receives a pointer to the shared
// global, not a copy.
void COM_Get_Target_DS_List(int kind, CDestinationsList** out) {
  if (out == nullptr) return;
  if (kind == 1)
    *out = &glb_ds_dest_list_to_KRM;
  else if (kind == 2)
    *out = &glb_ds_dest_list_to_DS;
  else
    *out = &glb_ds_dest_list;
}

// ---- the receive entry ------------------------------------------------------

std::atomic<int> L_do_not_receive_messages{0};

int DCON_Skip_Header(const char** data, int* len, const char* source) {
  const char* m = *data;
  int n = *len;
  if (m == nullptr || n < HEAD_FIX_DATA_LEN) {
    LOG_Put_Err_Msg("Received message dropped: %d bytes cannot hold a routed header\n", n);
    return 0;
  }
  int d = get_le16(m + OFFSET_TO_NUM_DEST);
  // Also guarantees that the body length field at 14 + D, read below, lies within the received
  // bytes.
  if (HEAD_FIX_DATA_LEN + d > n) {
    LOG_Put_Err_Msg("Received message dropped: %d bytes of destinations in %d bytes\n", d, n);
    return 0;
  }
  int skip = HEAD_FIX_DATA_LEN + d;
  // The total and the body's length the header declares must be what
  // arrived: a message cut short (or padded) would otherwise reach the host
  // as a whole one, its missing fields read as zeros. The declared body
  // length counts the 3 closing bytes.
  const int total = get_le16(m + 2);
  // For a 43-byte message with D = 14, skip is 30, so the header must declare 43 in all and a body
  // of 13.
  const int body = get_le16(m + HEAD_FIX_LEN + d + 2);
  if (total != n || body != n - skip || body < 3) {
    LOG_Put_Err_Msg("Received message dropped: %d bytes arrived, its header declares %d in all "
                    "and a body of %d with its end\n",
                    n, total, body);
    return 0;
  }
  *data = m + skip;
  *len = n - skip;
  // By now data and len have moved past the header, even if the answer is 0; the earlier drops
  // leave both untouched.
  return DCON_Clock_Received(m, n, skip, source, data);
}

void DCON_Put_Message_In_Recv_Array(CMss_Arr* queue, int status, const char* data, int len,
                                    const char* source, char*, int, int raw) {
  if (L_do_not_receive_messages || queue == nullptr) return;
  if (status != TCP_STATUS_PACKET_RECEIVED) {
    // Other statuses carry no routed header, so the data is queued as it came; the null extra
    // leaves the slot's old extra bytes in place.
    queue->Collect(status, data, len, source, nullptr);
    return;
  }
  char extra[EXTRA_MESSAGE_DATA];
  std::memset(extra, 0, sizeof extra);
  if (raw) {
    // Raw data keeps its header; a message under 20 bytes leaves the rest of extra zero.
    if (len > 0) std::memcpy(extra, data, static_cast<size_t>(len < EXTRA_MESSAGE_DATA ? len : EXTRA_MESSAGE_DATA));
    queue->Collect(status, data, len, source, extra);
    return;
  }
  const char* body = data;
  int body_len = len;
  if (!DCON_Skip_Header(&body, &body_len, source)) return;
  // The first 20 bytes of the routed message as it stands after stamping.
  const char* head = body - (len - body_len);
  // The header is found by stepping back from body by the bytes stripped, because
  // DCON_Clock_Received was given body's address and may change it. The header must therefore lie
  // directly before the body.
  std::memcpy(extra, head, static_cast<size_t>(len < EXTRA_MESSAGE_DATA ? len : EXTRA_MESSAGE_DATA));
  // body_len still counts the 3 closing NULs.
  queue->Collect(status, body, body_len, source, extra);
}

// Stops later posts only; records already queued stay there to be withdrawn.
void DCON_Do_Not_Receive_Msgs() { L_do_not_receive_messages = 1; }
