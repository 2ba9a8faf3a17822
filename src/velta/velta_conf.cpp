// Initialisation at every session start and the configuration file vorn.cfg.
//
// The reader refuses (3, on the line) values that would misdirect the
// session: a port outside 16 bits, an address that is not dotted IPv4, a send
// mode without a codec, a recorded log or translation output that is the
// activity log itself or the recorded log (the translation would append to
// what it reads), a table code outside the code map, and a line longer than
// the reader's buffer (its tail would be read as a directive of its own).
#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/common.h"
#include "log/log.h"
#include "log/log_index.h"
#include "message/classid.h"
#include "replica/rectable.h"
#include "session/objects.h"
#include "session/session_globals.h"
#include "session/session_tables.h"
#include "transport/dcon.h"
#include "transport/queues.h"
#include "transport/rle.h"
#include "session/reffiles.h"
#include "session/rowmill.h"
#include "session/rowmill_apply.h"
#include "session/common_send.h"
#include "velta/velta_lib.h"

char Gbl_Oper_File_Version[VORN_OPER_FILE_VERSION_LEN] = {0};
int64_t Glb_Send_Msg_Delay_Millisec = 0;
int Glb_run_log_testing = 0;
int Glb_run_log_output = 0;
char* Glb_logging_test_name = nullptr;
char* Glb_logging_test_output_name = nullptr;
char* Glb_logging_start = nullptr;
char* Glb_logging_end = nullptr;
int Glb_Language = 0;
int32_t Glb_access_tables[VORN_MAX_ACCESS_TABLES][2] = {};
int Glb_Message_Code = 0;
int Glb_Markets_Code[VORN_MAX_MARKETS_CODE] = {0};
int Glb_markets_code_counter = 0;
char Glb_working_directory[1025] = {0};

namespace {

const char* const kDelims = " \t\n\r";

// The tokenisation of the line being read; COMMON_Set_Code_Markets_List
// takes the rest of its line from it, so it works only while a reading runs
// (L_reading). Master thread only.
char* L_tok_state = nullptr;
bool L_reading = false;

// Pairs stored in Glb_access_tables by this reading; one closing {0, 0}
// always stays.
int L_access_count = 0;

// The first index file of a configured data server that could not be opened.
std::string L_index_failure;

char* L_next_token() { return strtok_r(nullptr, kDelims, &L_tok_state); }

// A whole decimal number within [lo, hi].
bool L_number_in(const char* text, long lo, long hi, long* out) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The path as the file system resolves it: the file's own real path, or its
// folder's followed by its name when the file does not exist yet.
std::string L_resolve(const char* path) {
  char buf[PATH_MAX];
  if (realpath(path, buf) != nullptr) return buf;
  std::string p = path;
  std::string dir = ".", base = p;
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : p.substr(0, slash);
    base = p.substr(slash + 1);
  }
  if (realpath(dir.c_str(), buf) != nullptr) return std::string(buf) + "/" + base;
  return p;
}

bool L_same_file(const char* a, const char* b) {
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return false;
  return L_resolve(a) == L_resolve(b);
}

void L_replace_text(char** slot, const char* value) {
  std::free(*slot);
  *slot = strdup(value);
}

// The index file of data server d's first log kind, for the report of one
// that cannot be used.
std::string L_index_path(int d) {
  LOG_create_ds_log_name(d, LOG_PERSISTENT);
  return Glb_ds_log_name;
}

const int kFeedCodes[] = {MSS_ORDEN_2, MSS_ORDEN, MSS_ORDEN_RFQ, MSS_TRANS_MONEDA, MSS_PRCMNT_TRANS_HOY, MSS_PRCMNT_HORA_HOY, MSS_PRCMNT_TRANS_RENTA_FIJA, MSS_PAY_INSTRUCTION, MSS_END_TRANSACTION, MSS_LOG_ORDER_TABLE, MSS_PRCMNT_HORA_PLAZO_HOY, MSS_PRCMNT_HORA_AM_PM_HOY, MSS_AVGPURCHASEPRICE, MSS_CHAT};
const int kFeedTables[][2] = {{5, 8},     {6, 21},    {3, 22},    {8, 23},    {4, 24},    {9, 25},
                              {12, 26},   {10, 27},   {13, 54},   {11, 28},   {7, 30},    {18, 35},
                              {19, 66},   {20, 32026}, {21, 32053}, {22, 32055}, {23, 32141}};

void L_add_data_server(const char* value) {
  char code[4];
  VELTA_Copy_Padded(code, sizeof code, value);
  const int before = glb_dss_counter.load();
  // A new code that the list could not keep (its index files would not
  // open) leaves the session without its memory of processed messages.
  if (LOG_Add_Data_Server(code) == LOG_DATA_SERVER_NO_FILES && L_index_failure.empty())
    L_index_failure = L_index_path(before);
}

}  // namespace

int COMMON_Set_Code_Markets_List(char* value) {
  if (!L_reading || value == nullptr) {
    COMMON_Put_Syslog_Message(VORN_ERR_IMPROPER_OPERATION,
                              "COMMON_Set_Code_Markets_List called outside the reading of %s",
                              VORN_CONFIG_FILE_NAME);
    return 1;
  }
  char digits[4] = {0};
  std::strncpy(digits, value, 3);
  Glb_Message_Code = std::atoi(digits);
  char* in = L_next_token();
  if (in == nullptr) return 1;
  std::string low = in;
  for (auto& c : low) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (low.find("in") == std::string::npos) return 1;
  char* markets = L_next_token();
  if (markets == nullptr) return 1;
  low = markets;
  for (auto& c : low) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (low.find("markets") == std::string::npos) return 1;
  for (char* t = L_next_token(); t != nullptr; t = L_next_token()) {
    if (Glb_markets_code_counter >= VORN_MAX_MARKETS_CODE) {
      COMMON_Put_Syslog_Message(VORN_ERR_CONFIG_BAD_DATA, "The maximum number of code markts was exceeded.\n");
      break;
    }
    Glb_Markets_Code[Glb_markets_code_counter++] = std::atoi(t);
  }
  return Glb_markets_code_counter > 0 ? 0 : 1;
}

int CVelta::Initialize() {
  if (VELTA_In_Session()) return 0;

  if (getcwd(Glb_working_directory, 1024) == nullptr) {
    std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_INTERNAL_ERROR_TXT, errno);
    return VORN_ERR_INTERNAL_ERROR;
  }
  ROWMILL_Init_Tables();
  if (!LOG_Init(const_cast<char*>(VORN_LOG_FILE_NAME), Glb_working_directory)) {
    std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_COULDNT_USE_LOG_FILES_TXT,
                  (std::string(Glb_working_directory) + "/" + VORN_LOG_FILE_NAME).c_str());
    return VORN_ERR_COULDNT_USE_LOG_FILES;
  }
  COMMON_Fill_Version_General_Info(const_cast<char*>("Quorvex-API Interface Program"),
                                   const_cast<char*>(VORN_VERSION));
  LOG_Text("-%s", Glb_General_Info);

  if (!DCON_Set_Defaults(&glb_DCon_DESCR)) {
    std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_ALREADY_INITIALIZED_TXT,
                  DCON_Status[0]);
    return VORN_ERR_ALREADY_INITIALIZED;
  }

  const std::string conf = std::string(Glb_working_directory) + "/" + VORN_CONFIG_FILE_NAME;
  int rc = Read_Conf_File(const_cast<char*>(conf.c_str()));
  if (rc != 0) return rc;
  if (!L_index_failure.empty()) {
    std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_COULDNT_USE_LOG_FILES_TXT,
                  L_index_failure.c_str());
    return VORN_ERR_COULDNT_USE_LOG_FILES;
  }

  if (dest_port != 0) {
    in_addr a;
    a.s_addr = 0;
    if (inet_pton(AF_INET, dest_host, &a) != 1) a.s_addr = 0;
    DCON_Set_Only_Host(&glb_DCon_DESCR, a.s_addr, static_cast<uint16_t>(dest_port));
    LOG_Keep_Data_Servers(1);
  }

  CRecordTable* const host_tables[] = {
      Glb_Tamvik_Message_Table,         Glb_Tamvik_Wh_Message_Table,
      Glb_Order_Message_Table,          Glb_Chat_Message_Table,
      Glb_Trans_Moneda_Message_Table,   Glb_PrcMntTrans_Message_Table,
      Glb_PrcMntHourTerm_Message_Table, Glb_PrcMntHourAmPm_Message_Table,
      Glb_Average_Puchase_Price_Message_Table, Glb_PrcMntHour_Message_Table,
      Glb_PrcMnt_Trans_Renta_Fija_Table, Glb_PayInstruct_Message_Table,
      Glb_EndTransaction_Message_Table, Glb_LogOrderTable_Message_Table,
      Glb_Order_Table,                  Glb_Published_Order_Table,
      Glb_VoiceSummary_Table,           Glb_VoiceGroup_Table,
      Glb_FixedIncomeMarkets_Table,     Glb_HistoryTransDayTerm_Table,
      Glb_Rates_Table,
  };
  for (CRecordTable* t : host_tables)
    t->Set_Table_Flag(t == Glb_Published_Order_Table ? TABLE_PUBLISHED_TO_DS
                                                      : TABLE_NOT_PUBLISHED | TABLE_USE_OWN_UNIQUE_IDX);

  if (!LOG_Msg_Init()) {
    std::string path;
    const int n = glb_dss_counter.load();
    for (int d = 0; d < n && path.empty(); d++)
      for (int k = 0; k < MAX_LOG_TYPES && path.empty(); k++) {
        LOG_create_ds_log_name(d, k);
        FILE* f = std::fopen(Glb_ds_log_name, "ab");
        if (f == nullptr) path = Glb_ds_log_name;
        else std::fclose(f);
      }
    if (path.empty()) path = Glb_ds_log_name;
    std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_COULDNT_USE_LOG_FILES_TXT,
                  path.c_str());
    return VORN_ERR_COULDNT_USE_LOG_FILES;
  }
  // Until a connection opens, the head template speaks for the first
  // configured server; without this the first login carries no server code.
  COMMON_Set_Current_DS(glb_dss_counter.load() > 0 ? glb_dss[0] : nullptr);
  COMMON_Init();
  RLE_init(2048);
  Glb_Send_Mss.Initialize();
  Glb_Recv_Mss.Initialize();
  return 0;
}

int CVelta::Read_Conf_File(char* path) {
  LOG_Keep_Data_Servers(0);
  Glb_run_log_testing = 0;
  Glb_run_log_output = 0;
  std::memset(Glb_access_tables, 0, sizeof Glb_access_tables);
  L_access_count = 0;
  COMMON_Global_Codes_Clean();
  // Each reading lists its markets anew: appended to, the list would reach
  // its cap after a few sessions and drop the new ones.
  Glb_markets_code_counter = 0;
  std::memset(Glb_Markets_Code, 0, sizeof Glb_Markets_Code);
  L_index_failure.clear();
  VELTA_Release_Test_Texts();

  // Only a regular file is read: opening a FIFO would wait for a writer, and
  // a directory reads as empty. Without O_NONBLOCK the open itself of a FIFO
  // would block.
  // No path is a file that cannot be opened, named by an empty text.
  if (path == nullptr) path = const_cast<char*>("");
  FILE* f = nullptr;
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) f = fdopen(fd, "r");
    if (f == nullptr) close(fd);
  }
  if (f == nullptr) {
    std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_CONFIG_NOT_FOUND_TXT, path);
    return VORN_ERR_CONFIG_NOT_FOUND;
  }

  char line[VORN_CONF_LINE_LEN + 2];
  int number = 0;
  int bad_line = 0;
  L_reading = true;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    number++;
    const size_t len = std::strlen(line);
    const bool whole = (len > 0 && line[len - 1] == '\n') || std::feof(f);
    // The echo: a line that holds the word "password", in any case, stops
    // after that word.
    {
      char echo[sizeof line];
      std::memcpy(echo, line, len + 1);
      for (size_t e = len; e > 0 && (echo[e - 1] == '\n' || echo[e - 1] == '\r'); e--)
        echo[e - 1] = '\0';
      for (size_t i = 0; i + 8 <= len; i++)
        if (strncasecmp(echo + i, "password", 8) == 0) {
          echo[i + 8] = '\0';
          break;
        }
      LOG_Text("Conf-line %d: %s", number, echo);
    }
    if (!whole) {
      bad_line = number;
      break;
    }

    char* key = strtok_r(line, kDelims, &L_tok_state);
    if (key == nullptr) continue;
    if (std::strcmp(key, "#") == 0) continue;
    for (char* c = key; *c; c++) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    char* value = L_next_token();
    if (value != nullptr && value[0] == '=') value = L_next_token();
    if (value == nullptr) {
      bad_line = number;
      break;
    }

    long n = 0;
    DCON_DESCR& d = glb_DCon_DESCR;
    if (std::strcmp(key, "oper_file_version") == 0) {
      std::memset(Gbl_Oper_File_Version, 0, sizeof Gbl_Oper_File_Version);
      std::strncpy(Gbl_Oper_File_Version, value, sizeof Gbl_Oper_File_Version - 1);
    } else if (std::strcmp(key, "data_server") == 0) {
      L_add_data_server(value);
    } else if (std::strcmp(key, "ds_ip_address") == 0) {
      in_addr a;
      if (inet_pton(AF_INET, value, &a) != 1) {
        bad_line = number;
        break;
      }
      if (d.fhost[d.number_of_hosts] != 0 && d.number_of_hosts < DCON_MAX_DS_SERVERS - 1)
        d.number_of_hosts++;
      d.fhost[d.number_of_hosts] = a.s_addr;
    } else if (std::strcmp(key, "ds_tcp_port") == 0) {
      if (!L_number_in(value, 0, 65535, &n)) {
        bad_line = number;
        break;
      }
      if (d.tcp_port[d.number_of_hosts] != 0 && d.number_of_hosts < DCON_MAX_DS_SERVERS - 1)
        d.number_of_hosts++;
      d.tcp_port[d.number_of_hosts] = static_cast<uint16_t>(n);
    } else if (std::strcmp(key, "use_msg_code") == 0) {
      if (COMMON_Set_Code_Markets_List(value) != 0) {
        bad_line = number;
        break;
      }
    } else if (std::strcmp(key, "local_code") == 0) {
      VELTA_Copy_Padded(Glb_Local_Machine, 4, value);
    } else if (std::strcmp(key, "user_code") == 0) {
      VELTA_Copy_Padded(Glb_User_Code, 4, value);
    } else if (std::strcmp(key, "send_mode") == 0) {
      if (!L_number_in(value, 0, 3, &n)) {
        bad_line = number;
        break;
      }
      d.modesend = static_cast<int>(n);
    } else if (std::strcmp(key, "use_ssl") == 0) {
      d.use_ssl = std::atoi(value);
    } else if (std::strcmp(key, "user_name") == 0 || std::strcmp(key, "username") == 0) {
      VELTA_Copy_Padded(Gbl_User_Name, sizeof Gbl_User_Name, value);
    } else if (std::strcmp(key, "branch_code") == 0) {
      VELTA_Copy_Padded(Gbl_Branch_Code, sizeof Gbl_Branch_Code, value);
    } else if (std::strcmp(key, "password") == 0) {
      VELTA_Copy_Padded(Glb_User_Key, sizeof Glb_User_Key, value);
    } else if (std::strcmp(key, "send_msg_delay_millisec") == 0) {
      Glb_Send_Msg_Delay_Millisec = static_cast<int64_t>(static_cast<int32_t>(std::atoi(value)));
    } else if (std::strcmp(key, "log_last_processed_message") == 0) {
      SESSION_Set_Log_Last_Processed_Message(value[0]);
    } else if (std::strcmp(key, "testing_file") == 0) {
      if (L_same_file(value, Glb_log_name) || L_same_file(value, Glb_logging_test_output_name)) {
        bad_line = number;
        break;
      }
      Glb_run_log_testing = 1;
      L_replace_text(&Glb_logging_test_name, value);
    } else if (std::strcmp(key, "testing_output_file") == 0) {
      if (L_same_file(value, Glb_log_name) || L_same_file(value, Glb_logging_test_name)) {
        bad_line = number;
        break;
      }
      Glb_run_log_output = 1;
      L_replace_text(&Glb_logging_test_output_name, value);
    } else if (std::strcmp(key, "testing_start") == 0) {
      L_replace_text(&Glb_logging_start, value);
    } else if (std::strcmp(key, "testing_end") == 0) {
      L_replace_text(&Glb_logging_end, value);
    } else if (std::strcmp(key, "esquema_code") == 0) {
      VELTA_Copy_Padded(Glb_Esquema_Code, sizeof Glb_Esquema_Code, value);
    } else if (std::strcmp(key, "transaction_feed") == 0) {
      if (std::atoi(value) != 0) {
        for (int c : kFeedCodes) LOG_Subscribe_Message(c);
        for (const auto& t : kFeedTables) COMMON_Global_Codes_Add(t[0], t[1]);
      }
    } else if (std::strcmp(key, "tamvik_feed") == 0) {
      if (std::atoi(value) != 0) {
        LOG_Subscribe_Message(MSS_TAMVIK);
        COMMON_Global_Codes_Add(5, 8);
      }
    } else if (std::strcmp(key, "table_code") == 0) {
      char* name = L_next_token();
      if (name == nullptr || !L_number_in(value, 1, 39999, &n)) {
        bad_line = number;
        break;
      }
      int type = -1;
      const int code = COMMON_Take_Message_Kind(name, &type);
      if (code == MSS_TABLA_GLOBAL && type != -1 && L_access_count < VORN_MAX_ACCESS_TABLES - 1) {
        Glb_access_tables[L_access_count][0] = static_cast<int32_t>(n);
        Glb_access_tables[L_access_count][1] = type;
        L_access_count++;
      } else {
        LOG_Text("Table code %d with name %s defined in config file is not handled. This table "
                 "code will be ignored.",
                 static_cast<int>(n), name);
      }
    } else if (std::strcmp(key, "language") == 0) {
      if (strcasecmp(value, "spanish") == 0)
        Glb_Language = 1;
      else if (std::strcmp(value, "english") == 0)
        Glb_Language = 2;
    }
  }
  std::fclose(f);
  L_tok_state = nullptr;
  L_reading = false;

  if (bad_line != 0) {
    std::snprintf(last_error_msg, sizeof last_error_msg, VORN_ERR_CONFIG_BAD_DATA_TXT, bad_line);
    return VORN_ERR_CONFIG_BAD_DATA;
  }
  if (glb_dss_counter.load() == 0 && L_index_failure.empty()) {
    std::snprintf(last_error_msg, sizeof last_error_msg, "%s", VORN_ERR_NO_DS_DIRECTIVE_TXT);
    return VORN_ERR_NO_DS_DIRECTIVE;
  }
  return 0;
}
