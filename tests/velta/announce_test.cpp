// The session announcement (connected-user record, then version message) and
// the configured tables a user's market access subscribes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch_support.h"
#include "session/rowmill_apply.h"
#include "velta/velta_lib.h"

namespace {

using veltatest::DispatcherRun;
using veltatest::RecordingHost;
using veltatest::SentBodies;
using veltatest::WorkDir;

// Fills the table with {code, type} pairs from the front. Clearing it first leaves zero entries
// behind the last pair, so nothing remains from an earlier configuration.
void Configure(const std::vector<std::pair<int, int>>& tables) {
  std::memset(Glb_access_tables, 0, sizeof Glb_access_tables);
  for (size_t i = 0; i < tables.size(); i++) {
    Glb_access_tables[i][0] = tables[i].first;
    Glb_access_tables[i][1] = tables[i].second;
  }
}

// Builds a user record with the given four-byte code. Each group writes a 2-bit value at its
// market's position in the access field; markets not named keep what Init left there.
std::unique_ptr<CGTUser> User(const char* code, const std::vector<std::pair<int, int>>& groups) {
  auto u = std::make_unique<CGTUser>(nullptr);
  u->Zero_Data_Buffer();
  u->Init();
  std::memcpy((*u)[CODIGO_USUARIO].Get_Ptr(), code, 4);
  for (const auto& g : groups) (*u)[ACCESO_MERCADOS_VER].Set_Bits(2, static_cast<unsigned>(g.first), static_cast<unsigned>(g.second));
  return u;
}

class MarketAccess : public testing::Test {
 protected:
  void SetUp() override {
    // Access is taken only from a record whose code equals this one, so User("U001", ...) counts
    // and User("U002", ...) does not.
    std::memcpy(Glb_User_Code, "U001", 4);
    std::memset(Glb_subscribed_global_table_type, 0, sizeof Glb_subscribed_global_table_type);
    // The zero codes test two rules. {0, 2} is passed over, since 7001 after it is still
    // subscribed under CL, while {0, 0} ends the list: 6902 stays at 0 even where market 69 is
    // granted.
    Configure({{14006, 14}, {14005, 15}, {5001, 16}, {31, 17}, {6901, 1}, {0, 2}, {7001, 2}, {0, 0}, {6902, 1}});
  }
  // These tables are global to the process and would otherwise carry over into later tests.
  void TearDown() override {
    std::memset(Glb_subscribed_global_table_type, 0, sizeof Glb_subscribed_global_table_type);
    std::memset(Glb_environment, 0, sizeof Glb_environment);
    std::memset(Glb_access_tables, 0, sizeof Glb_access_tables);
  }
  static int Type(int code) { return Glb_subscribed_global_table_type[code]; }
};

TEST_F(MarketAccess, ByEnvironmentAndGroup) {
  struct Case {
    const char* env;
    std::vector<std::pair<int, int>> groups;  // {market, 2-bit value}
    std::vector<std::pair<int, int>> subscribed;  // {code, type}; every other code 0
  };
  // Only the value 2 grants a market; 1 and 3 subscribe nothing. A market covers the codes that
  // begin with its number, so 140 stands for 14005 and 14006. The environment filters further:
  // with the same grants, MX leaves out 14006, 5001, 31 and 7001, which CL subscribes.
  const std::vector<Case> cases = {
      {"MX", {{140, 2}, {50, 2}, {69, 2}, {31, 2}, {70, 2}}, {{14005, 15}, {6901, 1}}},
      {"MX", {{140, 1}, {69, 3}}, {}},
      {"CL", {{140, 2}, {50, 2}, {31, 2}, {70, 2}}, {{14006, 14}, {14005, 15}, {5001, 16}, {31, 17}, {7001, 2}}},
      {"CL", {{50, 2}}, {{5001, 16}}},
      {"CL", {{140, 1}, {31, 3}}, {}},
  };
  const int codes[] = {14006, 14005, 5001, 31, 6901, 7001, 6902};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    // Cleared for each case because the call adds subscriptions and does not take old ones away.
    std::memset(Glb_subscribed_global_table_type, 0, sizeof Glb_subscribed_global_table_type);
    std::memcpy(Glb_environment, c.env, 2);
    auto user = User("U001", c.groups);
    Get_Market_Access_Since_Table_User(user.get());
    for (int code : codes) {
      int want = 0;
      for (const auto& s : c.subscribed)
        if (s.first == code) want = s.second;
      EXPECT_EQ(Type(code), want) << code;
    }
  }
}

TEST_F(MarketAccess, AnotherUsersRecordAndAWithdrawal) {
  std::memcpy(Glb_environment, "CL", 2);
  // The temporary record lives until the end of the full statement, so the pointer stays valid
  // during the call.
  Get_Market_Access_Since_Table_User(User("U002", {{50, 2}}).get());
  EXPECT_EQ(Type(5001), 0);
  Get_Market_Access_Since_Table_User(User("U001", {{50, 2}}).get());
  EXPECT_EQ(Type(5001), 16);
  // A later record that withdraws the access leaves the subscription.
  Get_Market_Access_Since_Table_User(User("U001", {{50, 0}}).get());
  EXPECT_EQ(Type(5001), 16);
}

TEST_F(MarketAccess, PrimaryTablesOfMX) {
  for (const char* env : {"MX", "CL"}) {
    SCOPED_TRACE(env);
    std::memset(Glb_subscribed_global_table_type, 0, sizeof Glb_subscribed_global_table_type);
    std::memcpy(Glb_environment, env, 2);
    // Needs no user record: under MX it subscribes 14006 and 31, the two codes that market access
    // leaves out there, with their configured types. Under CL it subscribes nothing.
    Set_Subscription_MX_Primary_Tables();
    const bool mx = std::string(env) == "MX";
    EXPECT_EQ(Type(14006), mx ? 14 : 0);
    EXPECT_EQ(Type(31), mx ? 17 : 0);
    EXPECT_EQ(Type(14005), 0);
    EXPECT_EQ(Type(5001), 0);
  }
}

TEST(Announce, ConnectedUserThenVersion) {
  WorkDir dir;
  RecordingHost host;
  DispatcherRun run(&host, dir, false);
  ASSERT_EQ(run.init(), 0);
  glb_DCon_DESCR.DCON_state = DCON_ST_NORMCON;
  std::memcpy(Glb_Branch_4c, "BR4C", 4);
  std::memcpy(Glb_PU_Code, "EQ01", 4);
  std::memcpy(Glb_Current_DS, "DS01", 4);
  glb_min_pu_connected_gtable_rec_index = 4242;
  Glb_run_log_testing = 1;
  // The result is dropped on purpose: it takes away what starting the dispatcher sent, so the next
  // call returns the announcement alone.
  SentBodies();
  SendVersionInformation();
  Glb_run_log_testing = 0;
  auto bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 2u);
  ASSERT_EQ(bodies[0].substr(0, 3), "888");
  ASSERT_EQ(bodies[1].substr(0, 3), "253");
  CGTConnUser user(nullptr);
  // The message object serves only as a layout. Its field gives the offset and length, and the
  // bytes come from the body that was sent.
  auto at = [](CMessage& m, const std::string& b, int id) {
    CField& f = m[id];
    return b.substr(static_cast<size_t>(f.m_displacement), static_cast<size_t>(f.m_len));
  };
  EXPECT_EQ(at(user, bodies[0], I_OP), "I");
  // The name field is 10 bytes wide: six letters and four zero bytes of padding.
  EXPECT_EQ(at(user, bodies[0], NOMBRE_USUARIO_CONNUSER), std::string("tester") + std::string(4, '\0'));
  EXPECT_EQ(at(user, bodies[0], CODIGO_USUARIO_CONNUSER), "U001");
  EXPECT_EQ(at(user, bodies[0], SUCURSAL_4C_CONNUSER), "BR4C");
  EXPECT_EQ(at(user, bodies[0], CODIGO_PRIMARYUSER_CONNUSER), "EQ01");
  EXPECT_EQ(at(user, bodies[0], CLASE_USUARIO_CONNUSER), "P");
  EXPECT_EQ(at(user, bodies[0], CODIGO_COMPLETO_DATASERVER_CONNUSER), "DS01");
  // Compares the nine characters and their closing zero; the rest of the field is not checked.
  EXPECT_EQ(at(user, bodies[0], DIRECCION_IP_LOCAL_CONNUSER).substr(0, 10), std::string("127.0.0.1") + '\0');
  EXPECT_EQ(at(user, bodies[0], BANDERA_VISIBILIDAD_CONNUSER), std::string(1, '\0'));
  CField& data_code = user[DATA_CODE];
  EXPECT_EQ(get_le16(bodies[0].data() + data_code.m_displacement), 16u);
  // The record index carries the value set in glb_min_pu_connected_gtable_rec_index above, in
  // little-endian order.
  EXPECT_EQ(get_le32(bodies[0].data() + user[REC_IDX].m_displacement), 4242u);
  CMsgVrsCtrl version(nullptr);
  auto named = [&](const char* name) {
    // EXPECT is used because ASSERT cannot return from a lambda that yields a string. A missing
    // field is reported and gives an empty string, so the other fields are still compared.
    CField* f = version.Find_Field(name);
    EXPECT_NE(f, nullptr) << name;
    if (f == nullptr) return std::string();
    return bodies[1].substr(static_cast<size_t>(f->m_displacement), static_cast<size_t>(f->m_len));
  };
  EXPECT_EQ(named("version_objetos"), std::string("3.008") + '\0');
  EXPECT_EQ(named("version_sistema"), "VORN");
  EXPECT_EQ(named("codigo_usuario"), "U001");
  EXPECT_EQ(named("sucursal_4c"), "BR4C");
  // This differs from the EQ01 that the user record carries as its primary user.
  EXPECT_EQ(named("codigo_primaryuser_control"), "M001");
  // The number is right-aligned in two characters, with a blank in front.
  EXPECT_EQ(named("clase_mensaje"), " 1");
}

}  // namespace
