// Set-up of the tests of global-table application, reference files and
// reference lookups: the tables and views built, every reference table empty,
// one server table code per kind (100 + kind), the log open in a scratch
// directory that is also the working directory, empty queues; and the
// dispatcher's part: a packet copied into the shared receive buffer with the
// buffer zeroed past it.
#ifndef VELTA_TESTS_SESSION_APPLY_FIXTURE_H
#define VELTA_TESTS_SESSION_APPLY_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "log/log.h"
#include "log/log_index.h"
#include "message/catalogue.h"
#include "range_globals.h"
#include "remove_tree.h"
#include "replica/table_registry.h"
#include "session/reffiles.h"
#include "session/rowmill.h"
#include "session/rowmill_apply.h"
#include "session/session_globals.h"
#include "session/session_tables.h"
#include "test_host.h"
#include "transport/queues.h"
#include "transport/routix.h"
#include "transport/tcpstatus.h"

namespace applytest {

inline int CodeOf(int kind) { return 100 + kind; }

// A global-table message: prefix, then data (zero-padded to len).
inline std::string Gt(char op, int code, uint32_t rec_idx, const std::string& data, int len) {
  std::string m(static_cast<size_t>(len < 22 ? 22 : len), '\0');
  std::memcpy(&m[0], "888", 3);
  m[3] = op;
  put_le16(&m[4], static_cast<uint16_t>(code));
  put_le32(&m[10], rec_idx);
  if (m.size() > 22) m.replace(22, std::min(data.size(), m.size() - 22), data.substr(0, m.size() - 22));
  if (len < 22) m.resize(static_cast<size_t>(len));
  return m;
}

// The message length of a record class (code included).
inline int ClassLen(const char* cls) {
  const MSG_CATALOGUE_ENTRY* e = MSG_Find_Catalogue_Entry(cls);
  return e != nullptr ? e->body_len + MSG_NUMBER_FIELD_SIZE : 0;
}

// What the dispatcher does with a withdrawn packet: into the shared buffer,
// the rest of the buffer zeroed, then applied with its length. Answers what
// the record asks of the API (ROWMILL_EVENT_ bits).
inline int Deliver(const std::string& m) {
  std::memset(Glb_cur_msg_buffer, 0, sizeof Glb_cur_msg_buffer);
  std::memcpy(Glb_cur_msg_buffer, m.data(), m.size());
  return ROWMILL_Process_Global_Table_Msg(nullptr, static_cast<int>(m.size()));
}

inline int Drain(CMss_Arr& q, std::vector<int>* statuses = nullptr, std::string* texts = nullptr) {
  std::vector<char> buf(static_cast<size_t>(q.m_rec_len));
  char extra[EXTRA_MESSAGE_DATA];
  int n = 0;
  for (;;) {
    int len = 0;
    const char* src = nullptr;
    int st = q.Withdraw(buf.data(), &len, &src, extra);
    if (st == -1) break;
    n++;
    if (statuses) statuses->push_back(st);
    if (texts) texts->append(buf.data(), static_cast<size_t>(len));
  }
  return n;
}

// The reference tables and own copies that global-table records reach.
inline std::vector<CRecordTable*> AppliedTables() {
  return {Glb_Branches_Table,     Glb_User_Table,          Glb_Instit_Table,
          Glb_IntSuperGroup_Table, Glb_Primaryuser_Table,  Glb_City_Table,
          Glb_Markets_Table,      Glb_Money_Table,         Glb_Country_Table,
          Glb_InsPerm_Table,      Glb_IntVoiceGroup_Table, Glb_IntFixedIncomeMarkets_Table,
          Glb_IntHistoryTransDayTerm_Table, Glb_IntRates_Table, Glb_Emisores_Table,
          Glb_Comitentes_Table,   Glb_Fiduciarios_Table,   Glb_Employee_Table,
          Glb_Esquema_Table,      Glb_SubComitente_Table,  Glb_Order_Table,
          Glb_VoiceSummary_Table};
}

// A host that also records its connection callbacks.
class ConnHost : public TestHost {
 public:
  void OnConnection(int result) override { connections.push_back(result); }
  std::vector<int> connections;
};

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velta_apply_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(LOG_Init(nullptr, &dir_[0]), 1);
    SESSION_Tables_Init();
    ROWMILL_Reset_Files_State_For_Test();
    for (CRecordTable* t : AppliedTables()) t->Delete_All_Records();
    COMMON_Global_Codes_Clean();
    for (int kind = 1; kind < MAX_CODE_ID; kind++) COMMON_Global_Codes_Add(kind, CodeOf(kind));
    ROWMILL_Reset_Primary_Tables_Check();
    std::memset(Glb_Esquema_Code, 0, sizeof Glb_Esquema_Code);
    Drain(Glb_Send_Mss);
    Drain(Glb_Recv_Mss);
    Drain(Glb_Log_Mss);
    host_.Clear();
  }
  void TearDown() override {
    ROWMILL_Reset_Files_State_For_Test();
    Drain(Glb_Send_Mss);
    Drain(Glb_Recv_Mss);
    Drain(Glb_Log_Mss);
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    RemoveTree(dir_);
  }
  // Text records of the activity log written since the last call.
  std::string LogTexts() {
    std::string all;
    Drain(Glb_Log_Mss, nullptr, &all);
    return all;
  }

  ConnHost host_;
  std::string dir_;
  std::string cwd_;
  SavedRangeGlobals saved_range_;
};

}  // namespace applytest

#endif
