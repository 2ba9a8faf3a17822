// Shared set-up of the session tests: a pinned clock, a known identity, one
// known data server at slot 0 with an address, two data managers, the log
// open in a scratch directory (its records stay in the log queue, where the
// tests read them) and empty queues.
#ifndef VELTA_TESTS_SESSION_FIXTURE_H
#define VELTA_TESTS_SESSION_FIXTURE_H

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/globals.h"
#include "log/log.h"
#include "hex_text.h"
#include "log/log_index.h"
#include "pinned_clock.h"
#include "range_globals.h"
#include "replica/table_registry.h"
#include "session/common_send.h"
#include "session/reffiles.h"
#include "session/rowmill.h"
#include "session/session_globals.h"
#include "session/session_tables.h"
#include "test_host.h"
#include "transport/dcon.h"
#include "transport/queues.h"

namespace sessiontest {

struct Pkt {
  int status;
  std::string data;
  std::string extra;
};

inline std::vector<Pkt> Drain(CMss_Arr& q) {
  std::vector<Pkt> out;
  std::vector<char> buf(static_cast<size_t>(q.m_rec_len));
  char extra[EXTRA_MESSAGE_DATA];
  for (;;) {
    int len = 0;
    const char* src = nullptr;
    std::memset(extra, 0, sizeof extra);
    int st = q.Withdraw(buf.data(), &len, &src, extra);
    if (st == -1) break;
    out.push_back(Pkt{st, std::string(buf.data(), static_cast<size_t>(len)),
                      std::string(extra, sizeof extra)});
  }
  return out;
}

// The message records of the log queue (text records left out).
inline std::vector<Pkt> LogMessages() {
  std::vector<Pkt> out;
  for (Pkt& p : Drain(Glb_Log_Mss))
    if (p.status == TCP_STATUS_LOG_SENT_PACKET) out.push_back(p);
  return out;
}

// Body of a routed packet: past its header and destination blocks, without
// the three closing bytes.
inline std::string Body(const std::string& routed) {
  if (routed.size() < 16) return "";
  size_t d = get_le16(routed.data() + 12);
  if (routed.size() < 16 + d + 3) return "";
  return routed.substr(16 + d, routed.size() - 16 - d - 3);
}

inline std::string Z(size_t n) { return std::string(n, '\0'); }

// The 80-byte head the fixture's identity stamps at 09:26:53 on 2026-03-14
// for data server "DS01".
inline std::string Head(const char* time = "092653", const char* date = "20260314",
                        const char* ds = "01", uint32_t number = 0) {
  std::string h = "M001" + Z(4) + ds;
  char n[4];
  put_le32(n, number);
  h += std::string(n, 4) + std::string(n, 4);
  h += Z(1) + "U001" + time + date + Z(15) + "BR000001" + Z(20);
  return h;
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : clock_(Utc(2026, 3, 14, 9, 26, 53)) {}

  void SetUp() override {
    char tmpl[] = "/tmp/velta_sess_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(LOG_Init(nullptr, &dir_[0]), 1);
    // Record files a range message binds go to the scratch directory too.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    SESSION_Views_Init();
    std::memcpy(Glb_Local_Machine, "M001", 4);
    std::memcpy(Glb_User_Code, "U001", 4);
    std::memcpy(Gbl_Branch_Code, "BR000001", 8);
    std::memset(Gbl_User_Name, 0, sizeof Gbl_User_Name);
    std::memcpy(Gbl_User_Name, "alice", 5);
    std::memcpy(Glb_User_Key, "pass-word-16-byt", 16);
    std::memset(Glb_Prev_Date_Log_Req, 0, sizeof Glb_Prev_Date_Log_Req);
    Glb_log_last_processed_message = 'L';
    std::memset(Glb_suscribed_message, 0, sizeof Glb_suscribed_message);
    SetServers({"DS01"});
    glb_DCon_DESCR.fhost[0] = htonl(INADDR_LOOPBACK);
    COMMON_Set_Current_DS(glb_dss[0]);
    glb_dm_dest_list.CleanList();
    glb_dm_dest_list.Add_in_PU_List("DM01");
    glb_dm_dest_list.Add_in_PU_List("DM02");
    COMMON_Init();
    COMMON_Set_Last_Sent_Date("20260314");
    COMMON_Global_Codes_Clean();
    ROWMILL_Reset_Primary_Tables_Check();
    Drain(Glb_Send_Mss);
    Drain(Glb_Recv_Mss);
    Drain(Glb_Log_Mss);
    host_.Clear();
  }

  void TearDown() override {
    LOG_End();
    ROWMILL_Reset_Files_State_For_Test();
    if (!cwd_.empty()) {
      EXPECT_EQ(chdir(cwd_.c_str()), 0);
    }
    Drain(Glb_Send_Mss);
    Drain(Glb_Recv_Mss);
    Drain(Glb_Log_Mss);
    glb_DCon_DESCR.fhost[0] = 0;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") std::remove((dir_ + "/" + n).c_str());
      }
      closedir(d);
    }
    rmdir(dir_.c_str());
  }

  static void SetServers(const std::vector<std::string>& codes) {
    glb_dss_counter = 0;
    for (size_t i = 0; i < codes.size() && i < VORN_MAX_DATA_SERVERS; i++)
      std::memcpy(glb_dss[i], codes[i].data(), 4);
    glb_dss_counter = static_cast<int>(codes.size());
  }

  // The packets the send queue holds, and their bodies.
  static std::vector<std::string> SentBodies() {
    std::vector<std::string> out;
    for (const Pkt& p : Drain(Glb_Send_Mss)) out.push_back(Body(p.data));
    return out;
  }

  SavedRangeGlobals saved_range_;
  TestHost host_;
  PinnedClock clock_;
  std::string dir_;
  std::string cwd_;
};

const uint32_t kEnv = 0x00010000u;  // the client's environment in table tests

// A session whose tests fill the table registry and take records from the
// server: the registry is put back, and the codes and the level-1 check
// cleared, at the end.
class TableSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The library fills the registry at its first use, over any table a test
    // put there: filled now, whatever test runs first in the process.
    SESSION_Tables_Init();
    saved_registry_.assign(G_table_id_equivalence, G_table_id_equivalence + MAX_CODE_ID);
    glb_min_gtable_rec_index = 1;
    glb_max_gtable_rec_index = 0xFFFFFFFFu;
    Glb_range_environment = kEnv;
  }
  void TearDown() override {
    std::copy(saved_registry_.begin(), saved_registry_.end(), G_table_id_equivalence);
    COMMON_Global_Codes_Clean();
    ROWMILL_Reset_Primary_Tables_Check();
    SessionTest::TearDown();
  }

  std::vector<TABLE_ID_EQUIVALENCE> saved_registry_;
};

}  // namespace sessiontest

#endif
