/*
 * Subscribes to the server's global tables and reconciles those that already hold local records. A
 * subscription walks the code map and sends, per code, either a plain inscription or a hash query
 * with the record count and CRC-32. Hash answers feed the table, and the last one makes it call
 * back here to send deletes and asks. Outgoing global-table messages are built in a view over the
 * shared receive buffer, so a received answer must be fully read before composing starts. Level-1
 * tables are also counted, and the end of the last one lets the session go on.
 */
#include "session/rowmill.h"

#include <cstring>

#include "common/bytes.h"
#include "common/common.h"
#include "log/log.h"
#include "log/log_replay.h"
#include "message/catalogue.h"
#include "message/classid.h"
#include "replica/rectable.h"
#include "session/common_send.h"
#include "session/session_globals.h"
#include "transport/queues.h"
#include "transport/routix.h"
#include "transport/tcpstatus.h"

int gbl_code_table_type[MAX_TABLE_CODES] = {0};
int Glb_subscribed_code_table_id[MAX_TABLE_CODES] = {0};
int L_Ref_Table_End_Rec[MAX_CODE_ID] = {0};
// Equals the sum of L_Ref_Table_End_Rec; reset, register and check change both together.
int L_Ref_Table_Num = 0;
uint32_t Glb_req_message_num = 0;
char Glb_req_date[9] = {0};

namespace {

// The global-table prefix, by byte offset; the two flag bytes (8) and the
// environment (18) are written as zeros by compose.
const int kOp = 3;
const int kDataCode = 4;
const int kRecNum = 6;
const int kRecIdx = 10;
const int kCrc32 = 14;
const int kPrefix = GTABLE_MSG_HEADER_SIZE;  // 22
const int kTriple = IDX_ENV_CRC32_PAIR_SIZE;
const int kIdentity = 8;
const int kMaxCode = MAX_TABLE_CODES - 1;
// Identities one routed packet holds behind a prefix, with room left for a
// destination block of a few codes and the packet's fixed bytes.
const int kMaxIdentities = (MAX_MON_BUF_LEN - 7 - 6 * 4 - kPrefix) / kIdentity;

// Kinds index the registry and L_Ref_Table_End_Rec, so this test has to come before either is
// touched.
bool kind_ok(int kind) { return kind >= 0 && kind < MAX_CODE_ID; }

char* view() { return Glb_cur_gt_header->m_data; }

// A prefix of the given letter and code, every other byte zero.
void compose(char op, int code, int data_len) {
  char* v = view();
  // The data area is cleared too, so callers fill in only the fields they need and no byte of a
  // received message goes out by accident.
  std::memset(v, 0, static_cast<size_t>(kPrefix + data_len));
  // The message number is written as three decimal digits: 213, for example, would give '2', '1',
  // '3'.
  v[0] = static_cast<char>('0' + MSS_TABLA_GLOBAL / 100);
  v[1] = static_cast<char>('0' + MSS_TABLA_GLOBAL / 10 % 10);
  v[2] = static_cast<char>('0' + MSS_TABLA_GLOBAL % 10);
  v[kOp] = op;
  put_le16(v + kDataCode, static_cast<uint16_t>(code));
}

void send_view(int len) {
  Glb_cur_gt_header->m_data_len = len;
  COMMON_Put_Message_In_Send_Queue(Glb_cur_gt_header, 4, &glb_nul_dest_list_to_DS, 0, nullptr);
  // The view is shared, so its length returns to the bare prefix after a longer message such as an
  // ask.
  Glb_cur_gt_header->m_data_len = kPrefix;
}

void send_inscription(int code) {
  compose(DATA_INSCRIPTION[0], code, 0);
  send_view(kPrefix);
}

void send_hash_query(int code, int count, uint32_t crc32) {
  // The count field has 16 bits: 70000 records are reported and the query still goes out, carrying
  // 4464.
  if (count > 0xFFFF)
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "Table code %d holds %d records; its hash query carries %d, the low "
                              "16 bits of the count.",
                              code, count, count & 0xFFFF);
  compose(DATA_HASH_QUERY, code, 0);
  put_le16(view() + kRecNum, static_cast<uint16_t>(count & 0xFFFF));
  put_le32(view() + kCrc32, crc32);
  send_view(kPrefix);
}

void send_request_213() {
  CMsgTablesReq* m = Glb_cur_tablesreq_msg;
  m->Zero_Data_Buffer();
  (*m)[MSG_NUMBER_FIELD] = MSS_PEDIR_TABLAS;
  COMMON_Put_Message_In_Send_Queue(m, 4, &glb_nul_dest_list_to_DS, 0, nullptr);
}

// Prepares a CRC-32 table and answers its record count; 0 without a table.
int prepare_count(CTableBase* table) {
  if (table == nullptr) return 0;
  // Closes any earlier query. Callers set the flag again only after sending a new one, so a table
  // that gets an inscription instead ignores hash answers.
  table->m_hash_query_outstanding = 0;
  table->Initialize_Missing_Crc32s();
  return table->Used_Num_Records();
}

// The code the kind's reconciliation speaks of.
int reconcile_code(int kind) { return G_table_id_equivalence[kind].code; }

}  // namespace

void COMMON_Global_Codes_Clean() {
  std::memset(gbl_code_table_type, 0, sizeof gbl_code_table_type);
  std::memset(Glb_subscribed_code_table_id, 0, sizeof Glb_subscribed_code_table_id);
}

void COMMON_Global_Codes_Add(int kind, int code) {
  // Both values are array indexes below; code 0 is refused because the subscription loops start at
  // 1.
  if (!kind_ok(kind) || code < 1 || code > kMaxCode) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Table code %d of kind %d refused: codes are 1-%d, kinds 0-%d.",
                              code, kind, kMaxCode, MAX_CODE_ID - 1);
    return;
  }
  gbl_code_table_type[code] = kind;
  Glb_subscribed_code_table_id[kind] = 1;
}

void COMMON_Send_Table_Reqs() {
  SESSION_Views_Init();
  send_request_213();
}

void ROWMILL_Send_Global_Tables_Subscription(int level) {
  SESSION_Views_Init();
  send_request_213();
  // The counters restart before this round registers its tables, so ends left over from an earlier
  // round cannot hold back completion.
  if (level == FIRST_LEVEL_TABLE) ROWMILL_Reset_Primary_Tables_Check();
  for (int code = 1; code <= kMaxCode; code++) {
    const int kind = gbl_code_table_type[code];
    if (kind == 0 || !kind_ok(kind)) continue;
    TABLE_ID_EQUIVALENCE& row = G_table_id_equivalence[kind];
    if (row.level != level) continue;
    // Registration is per code, not per kind: two codes of one kind await two ends.
    if (level == FIRST_LEVEL_TABLE) ROWMILL_Register_Ref_Table(kind);
    if (row.start_protocol == START_WITH_CRC32_PROTOCOL) {
      const int count = prepare_count(row.Ptr_CTableBase);
      // An empty or absent table has count 0 and falls through to an inscription, unless its kind
      // is flagged as published to the DS; then the query goes out even with count 0.
      if (count != 0 || (row.publish_flag & TABLE_PUBLISHED_TO_DS) != 0) {
        // The first code stays in the registry, where the deletes and asks after a hash answer
        // find it. A second code of the same kind is reported, yet still queried under its own
        // number.
        if (row.code == 0)
          row.code = code;
        else if (row.code != code)
          COMMON_Put_Syslog_Message(
              VORN_ERR_INTERNAL_ERROR, "\nError. Same table id it is used for more than one table (table id: %d)!!!.", code);
        send_hash_query(code, count, row.Ptr_CTableBase ? row.Ptr_CTableBase->Get_Crc32() : 0);
        if (row.Ptr_CTableBase != nullptr) row.Ptr_CTableBase->m_hash_query_outstanding = 1;
        continue;
      }
    }
    send_inscription(code);
  }
}

void ROWMILL_Send_Global_Tables_Subscription() {
  SESSION_Views_Init();
  send_request_213();
  // Codes 8, 55 and 81 are inscribed whether configured or not, 8 first and the others last, so
  // the loop skips them to avoid sending them twice.
  send_inscription(8);
  for (int code = 1; code <= kMaxCode; code++) {
    const int kind = gbl_code_table_type[code];
    if (kind == 0 || !kind_ok(kind) || code == 8 || code == 55 || code == 81) continue;
    TABLE_ID_EQUIVALENCE& row = G_table_id_equivalence[kind];
    if (row.start_protocol == START_WITH_CRC32_PROTOCOL) {
      const int count = prepare_count(row.Ptr_CTableBase);
      if (count != 0 || (row.publish_flag & TABLE_PUBLISHED_TO_DS) != 0) {
        send_hash_query(code, count, row.Ptr_CTableBase ? row.Ptr_CTableBase->Get_Crc32() : 0);
        if (row.Ptr_CTableBase != nullptr) row.Ptr_CTableBase->m_hash_query_outstanding = 1;
        continue;
      }
    }
    send_inscription(code);
  }
  send_inscription(55);
  send_inscription(81);
}

void ROWMILL_Process_Hash_Answer(int kind, CTableBase* table, int last, int len) {
  SESSION_Views_Init();
  if (!kind_ok(kind) || table == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Hash answer for kind %d ignored: no such table.", kind);
    return;
  }
  Glb_cur_gt_header->Init();
  const char* v = view();
  // Without a query the table holds no open reconciliation: an answer would
  // only grow its missing lists, and a last one would delete every record
  // that the answers since the previous query did not name.
  if (!table->m_hash_query_outstanding) {
    LOG_Text("Hash answer of table code %d ignored: no hash query awaits it.",
             static_cast<int>(get_le16(v + kDataCode)));
    return;
  }
  // Raising a short length to 22 makes the room for triples 0 instead of negative; the upper bound
  // keeps the reads inside the shared buffer.
  if (len < kPrefix) len = kPrefix;
  if (len > VORN_RECV_BUFFER_LEN) len = VORN_RECV_BUFFER_LEN;
  const int named = get_le16(v + kRecNum);
  const int whole = (len - kPrefix) / kTriple;
  int triples = named;
  if (named > whole) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "Hash answer of table code %d names %d entries; its %d bytes hold %d, "
                              "which alone are read.",
                              static_cast<int>(get_le16(v + kDataCode)), named, len, whole);
    triples = whole;
  }
  for (int i = 0; i < triples; i++) {
    const char* t = v + kPrefix + i * kTriple;
    IDX_ENV_CRC32_PAIR p;
    p.idx = get_le32(t);
    p.crc32 = get_le32(t + 4);
    p.env = get_le32(t + 8);
    table->Set_Idx_For_Record_With_Env_Crc32(&p, static_cast<DLONG>(MESSAGE_Env_Crc32(p.env, p.crc32)),
                                             p.idx);
  }
  // More answers follow, so the query stays open and nothing is deleted or asked for yet.
  if (last == 0) return;
  table->m_hash_query_outstanding = 0;
  // Leaves the table code in the view for the two callbacks, which have no parameter for it. This
  // overwrites the received answer, so it must come after the loop. The zero letter is a filler:
  // each callback composes its own before sending.
  compose(0, reconcile_code(kind), 0);
  table->Check_Crc32_Updating(ROWMILL_Send_Delete_For_Missing_Call_Back,
                              ROWMILL_Send_Ask_For_Missing_Call_Back);
}

void ROWMILL_Send_Delete_For_Missing_Call_Back(unsigned int idx) {
  // Must be read before compose clears the view; compose writes it back, so the next callback
  // finds the same code.
  const int code = get_le16(view() + kDataCode);
  compose(DATA_DELETE[0], code, 0);
  put_le32(view() + kRecIdx, idx);
  send_view(kPrefix);
}

void ROWMILL_Send_Ask_For_Missing_Call_Back(int last, int count, DLONG* identities) {
  const int code = get_le16(view() + kDataCode);
  // Checked before compose, which clears as many bytes as count implies. Zero is accepted, even
  // with a null pointer, so an ask can go out without identities.
  if (count < 0 || count > kMaxIdentities || (count > 0 && identities == nullptr)) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Ask for %d missing records of table code %d not sent: one message "
                              "holds 0 to %d.", count, code, kMaxIdentities);
    return;
  }
  // With 320 identities the data takes 2560 bytes and the whole message 2582.
  compose(last ? DATA_HASH_LAST_ASK : DATA_HASH_ASK, code, count * kIdentity);
  char* v = view();
  put_le16(v + kRecNum, static_cast<uint16_t>(count));
  for (int i = 0; i < count; i++) {
    const uint64_t id = static_cast<uint64_t>(identities[i]);
    // The low half goes first: 0x1122334455667788 is written as 0x55667788, then 0x11223344.
    put_le32(v + kPrefix + i * kIdentity, static_cast<uint32_t>(id));
    put_le32(v + kPrefix + i * kIdentity + 4, static_cast<uint32_t>(id >> 32));
  }
  send_view(kPrefix + count * kIdentity);
}

void ROWMILL_Reset_Primary_Tables_Check() {
  std::memset(L_Ref_Table_End_Rec, 0, sizeof L_Ref_Table_End_Rec);
  L_Ref_Table_Num = 0;
}

void ROWMILL_Register_Ref_Table(int kind) {
  if (!kind_ok(kind)) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Table kind %d refused: kinds are 0-%d.", kind, MAX_CODE_ID - 1);
    return;
  }
  L_Ref_Table_End_Rec[kind]++;
  L_Ref_Table_Num++;
}

void ROWMILL_Check_Referenced_Table(int kind) {
  if (!kind_ok(kind)) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Table kind %d refused: kinds are 0-%d.", kind, MAX_CODE_ID - 1);
    return;
  }
  // The subscription registers only level-1 tables, so ends of other levels are no error and leave
  // the counters alone.
  if (G_table_id_equivalence[kind].level != FIRST_LEVEL_TABLE) return;
  if (L_Ref_Table_Num == 0) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "\nError. Global Reference Table End of Transmition Received, but "
                              "waiting reference variable is zero (%d)!!!.",
                              kind);
    return;
  }
  // An end for an unregistered kind is reported without lowering the total, so it cannot complete
  // the round early.
  if (L_Ref_Table_End_Rec[kind] > 0) {
    L_Ref_Table_End_Rec[kind]--;
    L_Ref_Table_Num--;
  } else {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "\nError. Global Reference Table End of Transmition Received without "
                              "been registered (%d)!!!.",
                              kind);
  }
  // A zero total already returned above, so only the decrement can lead here and completion is
  // signalled once per round.
  if (L_Ref_Table_Num == 0) {
    Glb_Recv_Mss.Collect(PRIMARY_TABLES_RECEIVED, nullptr, 0, nullptr, nullptr);
    LOG_Replay_Level_One_Ended();
  }
}
