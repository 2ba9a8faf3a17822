#include "session/rowmill_apply.h"

#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "common/common.h"
#include "log/log_index.h"
#include "message/catalogue.h"
#include "replica/table_registry.h"
#include "session/common_login.h"
#include "session/reffiles.h"
#include "session/rowmill.h"
#include "session/session_globals.h"
#include "session/session_tables.h"
#include "transport/routix.h"

uint32_t glb_min_pu_connected_gtable_rec_index = 0;
char Glb_environment[3] = {0};
uint32_t Glb_Not_Applied_Mss = 0;

namespace {

// The global-table prefix, by byte offset; the record data follows it.
const int kOp = 3;
const int kDataCode = 4;
const int kPrefix = GTABLE_MSG_HEADER_SIZE;  // 22
// Range message: first record index at data byte 0, environment at 8-9.
const int kRangeLen = kPrefix + 10;
// Data-manager list record: server type, count, then the 4-byte codes.
const int kDmtType = kPrefix;
const int kDmtCount = kPrefix + 2;
const int kDmtCodes = kPrefix + 4;
const int kDmCodeLen = 4;

// What the walk does with one kind: its view, its table's operations and
// which letters beyond the record operations it takes.
struct L_KIND_ROW {
  int kind;
  CMessage* (*view)();
  CTableBase* (*table)();
  void (*insert)();
  void (*update)();
  void (*remove)();
  int hash_answers;   // "H" and "L" reconcile the table
  int market_access;  // every letter ends with the user's market check
};

// The operations reach the kind's table through the registry, which holds a
// table of the kind's record class (TBL) or none.
template <int K, class TBL, class REC, REC** V>
struct L_Ops {
  static CMessage* View() { return *V; }
  static CTableBase* Table() { return G_table_id_equivalence[K].Ptr_CTableBase; }
  static TBL* Typed() { return static_cast<TBL*>(Table()); }
  static void Insert() {
    if (TBL* t = Typed()) t->Insert_Local_Record(*V, &glb_common_empty_table_list);
  }
  static void Update() {
    if (TBL* t = Typed()) t->Update_Local_Record(*V);
  }
  static void Remove() {
    if (TBL* t = Typed()) t->Delete_Local_Record(*V);
  }
};

#define L_ROW(kind, TBL, table, REC, view, hash, user)                                           \
  {kind, L_Ops<kind, TBL, REC, &view>::View, L_Ops<kind, TBL, REC, &view>::Table,               \
   L_Ops<kind, TBL, REC, &view>::Insert, L_Ops<kind, TBL, REC, &view>::Update,                   \
   L_Ops<kind, TBL, REC, &view>::Remove, hash, user}

CMessage* L_Dmt_View() { return Glb_cur_dmtlist; }

const L_KIND_ROW L_kinds[] = {
    L_ROW(BRANCHES_CODE_ID, CTableGTBranches, Glb_Branches_Table, CGTBranches, Glb_cur_branches, 1, 0),
    L_ROW(USER_CODE_ID, CTableGTUser, Glb_User_Table, CGTUser, Glb_cur_user, 0, 1),
    {DATAMANAGER_LIST_ID, L_Dmt_View, nullptr, nullptr, nullptr, nullptr, 0, 0},
    L_ROW(INSTIT_CODE_ID, CTableGTInstit, Glb_Instit_Table, CGTInstit, Glb_cur_instit, 1, 0),
    L_ROW(SUPERGROUP_CODE_ID, CTableGTSuperGroup, Glb_IntSuperGroup_Table, CGTSuperGroup,
          Glb_cur_supergroup_msg, 1, 0),
    L_ROW(PRIMARY_USERS_CODE_ID, CTableGTPu, Glb_Primaryuser_Table, CGTPu, Glb_cur_primaryuser_msg, 1, 0),
    L_ROW(CITIES_CODE_ID, CTableGTCity, Glb_City_Table, CGTCity, Glb_cur_city_msg, 1, 0),
    L_ROW(MARKETS_CODE_ID, CTableGTMarkets, Glb_Markets_Table, CGTMarkets, Glb_cur_markets_msg, 0, 0),
    L_ROW(MONEYS_CODE_ID, CTableGTMoney, Glb_Money_Table, CGTMoney, Glb_cur_money_msg, 1, 0),
    L_ROW(COUNTRIES_CODE_ID, CTableGTCountry, Glb_Country_Table, CGTCountry, Glb_cur_country_msg, 1, 0),
    L_ROW(INSTPERM_CODE_ID, CTableGTInsPerm, Glb_InsPerm_Table, CGTInsPerm, Glb_cur_insperm_msg, 1, 0),
    L_ROW(VOICE_GROUP_CODE_ID, CTableGTVoiceGroup, Glb_IntVoiceGroup_Table, CGTVoiceGroup,
          Glb_cur_voicegroup, 1, 0),
    L_ROW(FIXEDINCOMEMARKETS_TABLE_ID, CTableGTFixedIncomeMarkets, Glb_IntFixedIncomeMarkets_Table,
          CGTFixedIncomeMarkets, Glb_cur_fixedincomemarkets, 0, 0),
    L_ROW(HISTORYTRANSDAYTERM_CODE_ID, CTableGTHistoryTransDayTerm, Glb_IntHistoryTransDayTerm_Table,
          CGTHistoryTransDayTerm, Glb_cur_historytransdayterm, 0, 0),
    L_ROW(RATES_TABLE_ID, CTableGTRates, Glb_IntRates_Table, CGTRates, Glb_cur_rates, 0, 0),
    L_ROW(EMISORES_CODE_ID, CTableGTEmisores, Glb_Emisores_Table, CGTEmisores, Glb_cur_CGTEmisores, 1, 0),
    L_ROW(COMITENTES_CODE_ID, CTableGTComitentes, Glb_Comitentes_Table, CGTComitentes,
          Glb_cur_CGTComitentes, 1, 0),
    L_ROW(FIDUCIARIOS_CODE_ID, CTableGTFiduciarios, Glb_Fiduciarios_Table, CGTFiduciarios,
          Glb_cur_CGTFiduciarios, 1, 0),
    L_ROW(EMPLOYEE_CODE_ID, CTableGTEmployee, Glb_Employee_Table, CGTEmployee, Glb_cur_CGTEmployee, 1, 0),
    L_ROW(ESQUEMA_CODE_ID, CTableGTEsquema, Glb_Esquema_Table, CGTEsquema, Glb_cur_CGTEsquema, 1, 0),
    L_ROW(SUBCOMITENTE_CODE_ID, CTableGTSubComitente, Glb_SubComitente_Table, CGTSubComitente,
          Glb_cur_CGTSubComitente, 1, 0),
};
const int L_kinds_count = static_cast<int>(sizeof L_kinds / sizeof L_kinds[0]);

const L_KIND_ROW* L_Row(int kind) {
  for (int i = 0; i < L_kinds_count; i++)
    if (L_kinds[i].kind == kind) return &L_kinds[i];
  return nullptr;
}

void L_Not_Applied() { Glb_Not_Applied_Mss++; }

// Whether a range message of len bytes holds the need its form reads; a
// shorter one is reported and counted as not applied.
bool L_Range_Fits(int len, int need) {
  if (len >= need) return true;
  COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Global table range message of %d bytes is shorter than %d; ignored.", len,
                            need);
  L_Not_Applied();
  return false;
}

// Range message: the record range, the environment, the record files; the
// level-1 subscription is the caller's, after the API's primary tables.
bool L_Range(const char* m, int len) {
  if (!L_Range_Fits(len, kRangeLen)) return false;
  glb_min_pu_connected_gtable_rec_index = get_le32(m + kPrefix);
  TABLE_Set_Record_Range(1, 0xFFFFFFFFu);
  Glb_environment[0] = m[kPrefix + 8];
  Glb_environment[1] = m[kPrefix + 9];
  Glb_environment[2] = 0;
  // The two characters in the upper half, in memory order: 0, 0, c0, c1.
  const unsigned char env[4] = {0, 0, static_cast<unsigned char>(m[kPrefix + 8]),
                                static_cast<unsigned char>(m[kPrefix + 9])};
  TABLE_Set_Range_Environment(get_le32(env));
  ROWMILL_Load_Persistent_Files(1, 0xFFFFFFFFu);
  return true;
}

// Data-manager list entry: data managers join the routing group, data
// servers the known list. Only whole codes within the received length and
// the record's 15 are taken.
void L_Dm_Entry(const char* m, int len) {
  if (len < kDmtCodes) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Data manager list record of %d bytes carries no codes; ignored.", len);
    return;
  }
  int type = static_cast<int16_t>(get_le16(m + kDmtType));
  int asked = static_cast<int16_t>(get_le16(m + kDmtCount));
  int whole = (len - kDmtCodes) / kDmCodeLen;
  int count = asked < 0 ? 0 : asked;
  if (count > ROWMILL_MAX_DM_CODES) count = ROWMILL_MAX_DM_CODES;
  if (count > whole) count = whole;
  if (count != asked)
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Data manager list record (type %d) names %d codes; %d taken.", type,
                              asked, count);
  const char* codes = m + kDmtCodes;
  if (type == 1) {
    glb_dm_dest_list.Add_Group_In_List(codes, count);
  } else if (type == 5) {
    for (int i = 0; i < count; i++) {
      const char* code = codes + kDmCodeLen * i;
      if (!LOG_Is_Valid_DS_Code(code, kDmCodeLen)) {
        char shown[2 * kDmCodeLen + 1];
        for (int k = 0; k < kDmCodeLen; k++)
          std::snprintf(shown + 2 * k, 3, "%02X", static_cast<unsigned char>(code[k]));
        COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Data server code %s of the data manager list refused: not a file name.",
                                  shown);
        continue;
      }
      COMMON_Set_Code_Data_Servers_List(1, code);
    }
  }
}

// The older form's range message: the range from the data's first two
// words; the record files are loaded, nothing else.
void L_Older_Range(const char* m, int len) {
  if (!L_Range_Fits(len, kPrefix + 8)) return;
  TABLE_Set_Record_Range(get_le32(m + kPrefix), get_le32(m + kPrefix + 4));
  ROWMILL_Load_Persistent_Files(glb_min_gtable_rec_index, glb_max_gtable_rec_index);
}

// Both forms: older 0 is the session's form, 1 the exported older one (no
// hash answers, no ends but the data-manager list's, which sends the log
// request itself, no market check). Answers the ROWMILL_EVENT_ bits.
int L_Apply(int len, int older) {
  SESSION_Tables_Init();
  const char* m = Glb_cur_msg_buffer;
  if (len < 0 || len > VORN_RECV_BUFFER_LEN) len = 0;
  char op = len > kOp ? m[kOp] : 0;
  if (op == DATA_RANGE[0]) {
    if (older) {
      L_Older_Range(m, len);
      return 0;
    }
    return L_Range(m, len) ? ROWMILL_EVENT_RANGE : 0;
  }
  if (len < kPrefix) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Global table message of %d bytes is shorter than its %d-byte header; ignored.",
                              len, kPrefix);
    L_Not_Applied();
    return 0;
  }
  Glb_cur_dmtlist->Init();
  // Codes past the map (40000 and up) are not configured.
  unsigned int code = get_le16(m + kDataCode);
  int kind = code < MAX_TABLE_CODES ? gbl_code_table_type[code] : 0;
  const L_KIND_ROW* row = kind >= BRANCHES_CODE_ID && kind < MAX_CODE_ID ? L_Row(kind) : nullptr;
  if (row == nullptr) {
    L_Not_Applied();
    return 0;
  }
  CMessage* view = row->view();
  view->Init();
  switch (op) {
    case 'A':
      if (row->update) row->update();
      break;
    case 'B':
      if (row->remove) row->remove();
      break;
    case 'C':
    case 'I':
      if (row->insert)
        row->insert();
      else if (kind == DATAMANAGER_LIST_ID)
        L_Dm_Entry(m, len);
      break;
    case DATA_HASH_ANSWER:
    case DATA_HASH_LAST_ANSWER:
      if (row->hash_answers && !older)
        ROWMILL_Process_Hash_Answer(kind, row->table(), op == DATA_HASH_LAST_ANSWER ? 1 : 0, len);
      break;
    case 'z':
      if (!older)
        ROWMILL_Check_Referenced_Table(kind);
      else if (kind == DATAMANAGER_LIST_ID)
        COMMON_Send_Log_Req();
      break;
    default:
      break;
  }
  return row->market_access && !older ? ROWMILL_EVENT_USER_RECORD : 0;
}

}  // namespace

int ROWMILL_Process_Global_Table_Msg(const char*, int len) { return L_Apply(len, 0); }

ROWMILL_ROUTE ROWMILL_Global_Route(int type) {
  switch (type) {
    case TABLE_CODE_ID:
    case VOICE_SUMMARY_CODE_ID:
      return ROWMILL_ROUTE_HOST;
    case VOICE_GROUP_CODE_ID:
    case FIXEDINCOMEMARKETS_TABLE_ID:
    case HISTORYTRANSDAYTERM_CODE_ID:
    case RATES_TABLE_ID:
      return ROWMILL_ROUTE_HOST_AND_REFERENCE;
    default:
      return ROWMILL_ROUTE_REFERENCE;
  }
}

void COMMON_Process_Global_Table_Msg(int len) { L_Apply(len, 1); }

namespace {
// Only the dispatcher writes and reads these.
char L_login_date[8] = {0};
uint32_t L_login_number = 0;
}  // namespace

void ROWMILL_Keep_Login_Answer(const char* date, uint32_t number) {
  if (date != nullptr) std::memcpy(L_login_date, date, sizeof L_login_date);
  L_login_number = number;
}

void ROWMILL_Primary_Tables_Received() {
  // By now the shared buffer holds a later message; the login answer's
  // values were kept when it arrived.
  std::memcpy(Glb_req_date, L_login_date, sizeof L_login_date);
  Glb_req_date[sizeof L_login_date] = 0;
  Glb_req_message_num = L_login_number;
  COMMON_Log_Req(0);
  COMMON_Send_Log_Req();
  std::memset(Glb_Prev_Date_Log_Req, 0, sizeof Glb_Prev_Date_Log_Req);
}

void COMMON_Set_Code_Data_Servers_List(int count, const char* codes) {
  if (codes == nullptr) return;
  for (int i = 0; i < count; i++) {
    if (LOG_Add_Data_Server(codes + kDmCodeLen * i) == LOG_DATA_SERVERS_FULL) {
      std::printf("%s\n", ROWMILL_DATA_SERVERS_LIMIT_TEXT);
      std::fflush(stdout);
    }
  }
}
