// Error texts, version bytes, the process-wide objects' numbers and classes,
// and the two name lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

#include "session/objects.h"
#include "session/session_tables.h"
#include "velta/velta_lib.h"
#include "velta_support.h"

namespace {

using veltatest::RecordingHost;

// Checks the wording of the texts and that the codes rise strictly from row to row. A new code
// therefore belongs at its numeric place in the table, and the closing check on 29 must move if it
// becomes the highest.
TEST(ErrorTexts, EachCodeHasItsText) {
  struct Case {
    int code;
    const char* text;
    const char* expected;
  } cases[] = {
      {VORN_ERR_INTERNAL_ERROR, VORN_ERR_INTERNAL_ERROR_TXT, "Internal system error %d"},
      {VORN_ERR_CONFIG_NOT_FOUND, VORN_ERR_CONFIG_NOT_FOUND_TXT, "Config file %s does not exist"},
      {VORN_ERR_CONFIG_BAD_DATA, VORN_ERR_CONFIG_BAD_DATA_TXT, "Config file has incorrect line %d"},
      {VORN_ERR_REJECTED_CONNECTION, VORN_ERR_REJECTED_CONNECTION_TXT, "The connection has been denied"},
      {VORN_ERR_RC_NOT_AUTHORIZED_USER, VORN_ERR_RC_NOT_AUTHORIZED_USER_TXT, "User login is not permitted"},
      {VORN_ERR_RC_USERNAME_DONOT_EXIST, VORN_ERR_RC_USERNAME_DONOT_EXIST_TXT, "The username does not exist"},
      {VORN_ERR_RC_ILLEGAL_PASSWORD, VORN_ERR_RC_ILLEGAL_PASSWORD_TXT,
       "Username correct, but password is incorrect"},
      {VORN_ERR_RC_NO_DMACHINES_TRY_LATER, VORN_ERR_RC_NO_DMACHINES_TRY_LATER_TXT,
       "No administration machine is connected to authorize access to the system"},
      {VORN_ERR_RC_DUPLICATED_MACHINE_CODE, VORN_ERR_RC_DUPLICATED_MACHINE_CODE_TXT,
       "Another user is currently connected with this code"},
      {VORN_ERR_RC_MACHINE_NOT_REGISTERED, VORN_ERR_RC_MACHINE_NOT_REGISTERED_TXT,
       "The computer is not registered"},
      {VORN_ERR_RC_ILLEGAL_BRANCH_PASSWORD, VORN_ERR_RC_ILLEGAL_BRANCH_PASSWORD_TXT,
       "Incorrect branch password"},
      {VORN_ERR_STATUS_NOT_EXPECTED, VORN_ERR_STATUS_NOT_EXPECTED_TXT,
       "The connection changed to status %d, detail (%s)"},
      {VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED, VORN_ERR_ILLEGAL_RECORD_TYPE_SPECIFIED_TXT,
       "Illegal record type specified (%s)"},
      {VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED, VORN_ERR_ILLEGAL_FIELD_NAME_SPECIFIED_TXT,
       "Illegal name field specified"},
      {VORN_ERR_ALREADY_INITIALIZED, VORN_ERR_ALREADY_INITIALIZED_TXT,
       "The API was already initiated state %s"},
      {VORN_ERR_RECORD_NOT_FOUND, VORN_ERR_RECORD_NOT_FOUND_TXT, "Record (%s) number (%d) not found"},
      {VORN_ERR_CONDITION_EVALUATION, VORN_ERR_CONDITION_EVALUATION_TXT,
       "Error evaluating login conditions pos (%d)"},
      {VORN_ERR_COULDNT_USE_LOG_FILES, VORN_ERR_COULDNT_USE_LOG_FILES_TXT,
       "The following log file couldn't be opened %s"},
      {VORN_ERR_NO_DS_DIRECTIVE, VORN_ERR_NO_DS_DIRECTIVE_TXT,
       "There is no \"data_server\" directive in the config file"},
      {VORN_ERR_ILLEGAL_ADDRESS_TYPE_SPECIFIED, VORN_ERR_ILLEGAL_ADDRESS_TYPE_SPECIFIED_TXT,
       "Illegal address type specified (%s)"},
      {VORN_ERR_NO_RECORD_TAKEN, VORN_ERR_NO_RECORD_TAKEN_TXT, "There is no record previously taken"},
      {VORN_ERR_NO_FIELD_TAKEN, VORN_ERR_NO_FIELD_TAKEN_TXT,
       "There is no field to take from referenced table"},
      {VORN_ERR_READING_TMP_CONFIG, VORN_ERR_READING_TMP_CONFIG_TXT, "Reading temporal config file %s"},
      {VORN_ERR_EMPTY_TMP_CONFIG, VORN_ERR_EMPTY_TMP_CONFIG_TXT, "Empty temporal config file %s"},
      {VORN_ERR_INVALID_DATE, VORN_ERR_INVALID_DATE_TXT, "Invalid date (%s) in the tmp config file (%s)"},
      {VORN_ERR_CANNOT_DELETE_TMP_CONFIG, VORN_ERR_CANNOT_DELETE_TMP_CONFIG_TXT,
       "Can not delete tmp config file %s"},
      {VORN_ERR_DATE_NOT_EXIST_DS, VORN_ERR_DATE_NOT_EXIST_DS_TXT,
       "Messages asked of previous date (%s) not received. Shutdown the aplication and try "
       "again."},
      {0, VORN_ERR_TMP_CONFIG_BAD_DATA_TXT,
       "Config file (vorn_tmp_previos_date_log_request.txt) has incorrect line %d"},
  };
  // Holds the highest code seen so far; starting at 0 makes the first row prove that its code is
  // positive.
  int code = 0;
  for (const Case& c : cases) {
    // The last row has a text but no code of its own. Its 0 skips the ordering check, which it
    // would fail, and leaves the highest code as it was.
    if (c.code != 0) {
      EXPECT_GT(c.code, code) << c.expected;
      code = c.code;
    }
    EXPECT_STREQ(c.text, c.expected) << "code " << c.code;
  }
  EXPECT_EQ(code, 29);
}

// Covers the length limit and the storage of the returned text. The 300 characters come back as
// 199, and the text is returned in storage the caller does not supply, so two threads formatting
// at once would overwrite each other if they shared it.
TEST(ErrorTexts, AreCutAt199CharactersAndKeptPerThread) {
  RecordingHost host;
  const std::string long_text(300, 'x');
  char* t = host.Get_Error_Text(const_cast<char*>("%s"), long_text.c_str());
  EXPECT_EQ(std::string(t), std::string(199, 'x'));

  // Two threads format at once: each reads back its own text.
  auto worker = [&](const char* word, bool* ok) {
    *ok = true;
    for (int i = 0; i < 2000; i++) {
      // The different words, alpha and beta, make a mix-up visible: a shared buffer could hand one
      // thread the other's word or counter. The text is compared straight away, before this thread
      // formats another.
      char* mine = host.Get_Error_Text(const_cast<char*>("%s %d"), word, i);
      if (std::string(mine) != std::string(word) + " " + std::to_string(i)) *ok = false;
      // The undefined-code name is built at run time as well, so it gets the same check. The codes
      // cycle from 100000 to 100006, which makes the expected text change from one pass to the
      // next.
      char* name = COMMON_Get_Message_Name(100000 + i % 7);
      if (std::string(name) != "Undefined <" + std::to_string(100000 + i % 7) + ">") *ok = false;
    }
  };
  // One flag per thread, read only after both joins, so the flags need no locking.
  bool ok1 = false, ok2 = false;
  std::thread a(worker, "alpha", &ok1), b(worker, "beta", &ok2);
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

// The queries get no buffer size, so the exact number of bytes they write matters to callers. The
// explicit lengths take in the terminating zero: 8 bytes for the seven characters of the version,
// 4 for "x86".
TEST(VersionQueries, WriteExactBytes) {
  RecordingHost host;
  struct Case {
    int (CVelta::*query)(char*);
    std::string bytes;
  } cases[] = {{&CVelta::GetVersion, std::string("3.0.0.8", 8)},
               {&CVelta::GetCompilationType, std::string("x86", 4)}};
  for (const Case& c : cases) {
    char out[16];
    // The filler shows where writing stopped. After the version query bytes 0 to 7 hold the text
    // and its zero, and out[8] must still be '#'.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ((host.*c.query)(out), 1);
    EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes);
    EXPECT_EQ(out[c.bytes.size()], '#') << "a byte past the text was written";
  }
}

// The record class each table holds.
template <class TABLE>
struct RecordOf {
  // TABLE is a pointer type, hence the arrow. The expression stands inside decltype and is not
  // evaluated, so no table is touched; indexing yields a reference, which is stripped to leave the
  // bare record class for the comparison.
  typedef typename std::remove_reference<decltype(std::declval<TABLE&>()->m_recs[0])>::type type;
};
// Checked while compiling: a table whose record class changes stops the build, and the message is
// the table's name.
#define VELTA_CLASS_OF(table, cls) \
  static_assert(std::is_same<RecordOf<decltype(table)>::type, cls>::value, #table)
VELTA_CLASS_OF(Glb_Order_Message_Table, CMsgOrder);
VELTA_CLASS_OF(Glb_LogOrderTable_Message_Table, CMsgOrder);
VELTA_CLASS_OF(Glb_Order_Table, CGTOrder);
VELTA_CLASS_OF(Glb_Published_Order_Table, CGTOrder);
VELTA_CLASS_OF(Glb_VoiceGroup_Table, CGTVoiceGroup);
VELTA_CLASS_OF(Glb_IntVoiceGroup_Table, CGTVoiceGroup);
VELTA_CLASS_OF(Glb_HistoryTransDayTerm_Table, CGTHistoryTransDayTerm);
VELTA_CLASS_OF(Glb_IntHistoryTransDayTerm_Table, CGTHistoryTransDayTerm);
VELTA_CLASS_OF(Glb_Rates_Table, CGTRates);
VELTA_CLASS_OF(Glb_IntRates_Table, CGTRates);
VELTA_CLASS_OF(Glb_Chat_Message_Table, CMsgChat);
VELTA_CLASS_OF(Glb_SubComitente_Table, CGTSubComitente);
VELTA_CLASS_OF(Glb_IntFixedIncomeMarkets_Table, CGTFixedIncomeMarkets);

// The position in this array is the expected number: index 0 is 1001 and index 40 is 1041. Adding
// or moving a table shifts the numbers of those after it, so the array, the count and the loop
// limit have to change together.
TEST(ProcessObjects, TablesAreNumberedInTheirOrder) {
  CRecordTable* tables[] = {
      Glb_Tamvik_Message_Table, Glb_Tamvik_Wh_Message_Table, Glb_Order_Message_Table,
      Glb_Chat_Message_Table, Glb_Trans_Moneda_Message_Table, Glb_PrcMntTrans_Message_Table,
      Glb_PrcMntHourTerm_Message_Table, Glb_PrcMntHourAmPm_Message_Table,
      Glb_Average_Puchase_Price_Message_Table, Glb_PrcMntHour_Message_Table,
      Glb_PrcMnt_Trans_Renta_Fija_Table, Glb_PayInstruct_Message_Table,
      Glb_EndTransaction_Message_Table, Glb_LogOrderTable_Message_Table, Glb_Order_Table,
      Glb_Published_Order_Table, Glb_VoiceSummary_Table, Glb_VoiceGroup_Table,
      Glb_FixedIncomeMarkets_Table, Glb_HistoryTransDayTerm_Table, Glb_Rates_Table,
      Glb_Branches_Table, Glb_Instit_Table, Glb_User_Table, Glb_City_Table,
      Glb_Country_Table, Glb_Primaryuser_Table, Glb_Money_Table, Glb_InsPerm_Table,
      Glb_Markets_Table, Glb_IntSuperGroup_Table, Glb_IntVoiceGroup_Table,
      Glb_Emisores_Table, Glb_Comitentes_Table, Glb_Fiduciarios_Table,
      Glb_Employee_Table, Glb_Esquema_Table, Glb_SubComitente_Table,
      Glb_IntFixedIncomeMarkets_Table, Glb_IntHistoryTransDayTerm_Table, Glb_IntRates_Table,
  };
  // Stops the test if the array's size no longer matches the fixed loop limit, which would
  // otherwise read past the end or leave tables unchecked.
  ASSERT_EQ(sizeof tables / sizeof tables[0], 41u);
  for (int i = 0; i < 41; i++) EXPECT_EQ(tables[i]->m_table_num, 1001 + i) << "table " << i;
}

// The views share one receive buffer, so it must be large enough for the longest of them plus the
// margin. Some of the globals are pointers and others objects, which is why only part of the list
// takes an address.
TEST(ProcessObjects, EveryViewLiesWithinTheReceiveBuffer) {
  CMessage* views[] = {&Glb_cur_chat_msg,    &Glb_cur_order_msg,    &Glb_cur_tamvik_msg,
                       Glb_cur_user,         &Glb_cur_gt_order_msg, Glb_cur_log_req_msg,
                       &Glb_cur_transmon_msg, Glb_cur_rates,        Glb_cur_markets_msg,
                       Glb_cur_gt_header,    Glb_cur_login_msg,     &Glb_cur_message};
  for (CMessage* v : views) {
    // Copies read the view's length + 20, zeroing writes its length + 100.
    EXPECT_LE(v->m_data_len + 100, static_cast<int>(sizeof Glb_cur_msg_buffer)) << v->m_type;
  }
  // Pins the length of the chat view; with the margin of 100 it needs at least 3923 bytes of
  // buffer.
  EXPECT_EQ(Glb_cur_chat_msg.m_data_len, 3823);
}

// A message being prepared for sending must not lie in the receive buffer, where incoming data
// would overwrite it. Only the start of each send buffer is compared, against a range whose end is
// exclusive.
TEST(ProcessObjects, SendBuffersHaveTheirOwnStorage) {
  CMessage* sends[] = {&Glb_send_order_msg, &Glb_send_chat_msg, &Glb_send_logordertable_msg,
                       &Glb_send_endtransaction_msg, &Glb_send_gt_order_msg, &Glb_send_rates,
                       &Glb_send_voicegroup, &Glb_send_tamvik_msg};
  const char* lo = Glb_cur_msg_buffer;
  const char* hi = Glb_cur_msg_buffer + sizeof Glb_cur_msg_buffer;
  for (CMessage* m : sends) {
    const char* b = m->m_data;
    EXPECT_TRUE(b < lo || b >= hi) << m->m_type;
  }
  // The counterpart: the received order view does start at the buffer, which confirms that the
  // range above is the one the views use.
  EXPECT_EQ(Glb_cur_order_msg.m_data, Glb_cur_msg_buffer);
}

// Glb_Language picks the name's column, so code 888 has three different names. A code without a
// name gives "Undefined <code>", cut at 18 characters: the 11 of "Undefined <" leave room for 7 of
// the number, "-214748", and the closing bracket is lost.
TEST(NameLookups, NamesByLanguageAndUndefinedCodes) {
  struct Case {
    int language;
    int code;
    const char* name;
  } cases[] = {
      {0, 888, "Global_Table"},
      {1, 888, "mensaje_cambio_tabla_global"},
      {2, 888, "global_table_change_message"},
      {0, 575, "Chat"},
      {2, 87, "currency_price_amount_traded_message"},
      {1, 113, "mensaje_tabla_moneda_rfq"},
      {0, 121, "Undefined <121>"},
      {2, 999, "Undefined <999>"},
      {0, -2147483647, "Undefined <-214748"},  // cut at 18 characters
  };
  // The language is process-wide, so it is put back at the end. The loop uses EXPECT, which does
  // not return on failure, so the restore is still reached.
  const int saved = Glb_Language;
  for (const Case& c : cases) {
    Glb_Language = c.language;
    EXPECT_STREQ(COMMON_Get_Message_Name(c.code), c.name) << c.code << " in " << c.language;
  }
  Glb_Language = saved;
}

// A name is found in any language column and in any letter case, but must match in full: "Chat "
// with its trailing space is unknown. Several names share code 888 and are told apart by the
// stored type, such as 17 or 14; the other known names store -1.
TEST(NameLookups, KindsOfNamesInAnyColumnAndCase) {
  struct Case {
    const char* name;
    int code;
    int type;  // stored type; 99: nothing stored
  } cases[] = {
      {"chat", 575, -1},
      {"MENSAJE_CHARLA", 575, -1},
      {"chat_message", 575, -1},
      {"Indices_Vigentes", 888, 17},
      {"posturas_vigentes", 888, 1},
      {"GRUPOS_VIGENTES", 888, 14},
      {"Global_Table", 888, -1},
      {"Orden_Transaccion_RFQ", 113, -1},
      {"orden_transaccion", 111, -1},
      {"currency_table_message", 111, -1},
      {"Historia_Posturas", 114, -1},
      {"", 0, 99},
      {"Chat ", 0, 99},
      {"nothing", 0, 99},
  };
  for (const Case& c : cases) {
    // Preset for each case to a value no name stores, so that "stored -1" can be told from "left
    // untouched", as for an unknown name.
    int type = 99;
    char buf[64];
    // The lookup gets a writable copy, not the literal; the 64 bytes must hold the longest name in
    // the table with its zero.
    std::strcpy(buf, c.name);
    EXPECT_EQ(COMMON_Take_Message_Kind(buf, &type), c.code) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  // A null name counts as unknown, and the type pointer is optional even when the name is found.
  EXPECT_EQ(COMMON_Take_Message_Kind(nullptr, nullptr), 0);
  char chat[] = "Chat";
  EXPECT_EQ(COMMON_Take_Message_Kind(chat, nullptr), 575);
}

}  // namespace
