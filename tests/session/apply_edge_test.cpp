// The range message, the data-manager list, the known data servers, the
// level-1 completion, and the bounds on what a received message may make the
// client read.
#include "apply_fixture.h"

namespace applytest {
namespace {

std::string Range(uint32_t first, const char* env, int len = 32) {
  std::string data(10, '\0');
  put_le32(&data[0], first);
  data[8] = env[0];
  data[9] = env[1];
  return Gt('g', 0, 0, data, len);
}

// A data-manager list record: type, count, codes (as given), cut to len.
std::string Dmt(int16_t type, int16_t count, const std::string& codes, int len = -1) {
  std::string data(4, '\0');
  put_le16(&data[0], static_cast<uint16_t>(type));
  put_le16(&data[2], static_cast<uint16_t>(count));
  data += codes;
  if (len < 0) len = ClassLen("CMsgDMTList");
  return Gt('I', CodeOf(DATAMANAGER_LIST_ID), 0, data, len);
}

void ForgetServers() { glb_dss_counter.store(0); }

class RangeTest : public ApplyTest {};

TEST_F(RangeTest, MxSetsRangeAndEnvironment) {
  EXPECT_EQ(Deliver(Range(0x01020304u, "MX")), ROWMILL_EVENT_RANGE);
  EXPECT_EQ(glb_min_pu_connected_gtable_rec_index, 0x01020304u);
  EXPECT_EQ(glb_min_gtable_rec_index, 1u);
  EXPECT_EQ(glb_max_gtable_rec_index, 0xFFFFFFFFu);
  EXPECT_STREQ(Glb_environment, "MX");
  unsigned char bytes[4];
  std::memcpy(bytes, &Glb_range_environment, 4);
  const unsigned char want[4] = {0x00, 0x00, 0x4D, 0x58};
  EXPECT_EQ(std::memcmp(bytes, want, 4), 0);
}

// A short range message, after a longer packet left other bytes in the
// buffer, changes nothing and is reported.
TEST_F(RangeTest, ShortRangeAfterLongPacketIsRefused) {
  Deliver(Range(77, "AB"));
  Deliver(Gt('I', CodeOf(CITIES_CODE_ID), 9, std::string(120, 'K'), ClassLen("CGTCity")));
  const uint32_t not_applied = Glb_Not_Applied_Mss;
  Deliver(Range(5, "MX", 31));  // one byte short of the environment
  EXPECT_STREQ(Glb_environment, "AB");
  EXPECT_EQ(glb_min_pu_connected_gtable_rec_index, 77u);
  EXPECT_EQ(Glb_Not_Applied_Mss - not_applied, 1u);
  EXPECT_TRUE(host_.Reported("range message of 31 bytes"));
}

// A short record after a long one: the bytes past its length read as zero,
// never as the earlier packet's.
TEST_F(RangeTest, ShortRecordAfterLongPacketReadsZeros) {
  Deliver(Gt('I', CodeOf(CITIES_CODE_ID), 9, std::string(150, 'K'), ClassLen("CGTCity")));
  Deliver(Gt('I', CodeOf(CITIES_CODE_ID), 10, "NYC", 25));
  CGTCity* r = Glb_City_Table->Find_By_Idx(10);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->m_data + 22, 3), "NYC");
  for (int i = 25; i < ClassLen("CGTCity"); i++) ASSERT_EQ(r->m_data[i], 0) << i;
}

TEST_F(RangeTest, HeaderCutShortIsNotApplied) {
  const uint32_t not_applied = Glb_Not_Applied_Mss;
  Deliver(Gt('I', CodeOf(CITIES_CODE_ID), 9, "", 21));
  EXPECT_EQ(Glb_Not_Applied_Mss - not_applied, 1u);
  EXPECT_EQ(Glb_City_Table->Used_Num_Records(), 0);
  EXPECT_TRUE(host_.Reported("shorter than its 22-byte header"));
}

// Codes past the code map (40000 to 65535) count as not configured.
TEST_F(RangeTest, CodesPastTheMapAreNotApplied) {
  const int codes[] = {39999, 40000, 65535};
  for (int code : codes) {
    const uint32_t not_applied = Glb_Not_Applied_Mss;
    Deliver(Gt('I', code, 9, "NYC", ClassLen("CGTCity")));
    EXPECT_EQ(Glb_Not_Applied_Mss - not_applied, 1u) << code;
  }
  EXPECT_EQ(Glb_City_Table->Used_Num_Records(), 0);
}

TEST_F(RangeTest, BranchInsertByIAndCAndHashAnswerForMarketsChangesNothing) {
  Deliver(Gt('I', CodeOf(BRANCHES_CODE_ID), 1, "BR000001", ClassLen("CGTBranches")));
  Deliver(Gt('C', CodeOf(BRANCHES_CODE_ID), 2, "BR000002", ClassLen("CGTBranches")));
  EXPECT_EQ(Glb_Branches_Table->Used_Num_Records(), 2);
  Deliver(Gt('I', CodeOf(MARKETS_CODE_ID), 3, "M01", ClassLen("CGTMarkets")));
  std::string h = Gt('H', CodeOf(MARKETS_CODE_ID), 0, std::string(12, '\0'), 34);
  put_le16(&h[6], 1);
  Deliver(h);
  EXPECT_EQ(Glb_Markets_Table->Used_Num_Records(), 1);
  EXPECT_NE(Glb_Markets_Table->Find_By_Idx(3), nullptr);
}

class DataManagerTest : public ApplyTest {};

TEST_F(DataManagerTest, TypeOneAddsCodesOnce) {
  glb_dm_dest_list.CleanList();
  Deliver(Dmt(1, 3, "DMAADMABDMAC"));
  EXPECT_EQ(glb_dm_dest_list.Get_Numbers()[0], 3);
  Deliver(Dmt(1, 3, "DMAADMABDMAC"));
  EXPECT_EQ(glb_dm_dest_list.Get_Numbers()[0], 3);
  Deliver(Dmt(7, 3, "DMXADMXBDMXC"));  // other server types: nothing
  EXPECT_EQ(glb_dm_dest_list.Get_Numbers()[0], 3);
  EXPECT_TRUE(host_.Errors().empty());
}

// The count is bounded by 15, by the whole codes received, and taken as 0
// when negative; each clamp is reported.
TEST_F(DataManagerTest, CountIsClamped) {
  std::string fifteen;
  for (int i = 0; i < 15; i++) fifteen += "C" + std::string(1, static_cast<char>('a' + i)) + "00";
  struct Case {
    int16_t count;
    std::string codes;
    int len;
    int added;
    bool reported;
  } cases[] = {
      {15, fifteen, -1, 15, false},
      {32767, fifteen, -1, 15, true},
      {-1, fifteen, -1, 0, true},
      {3, "CUT1CUT2CUT3", 22 + 4 + 8, 2, true},  // cut after two codes
      {3, "CUT1CUT2CUT3", 22 + 4 + 10, 2, true},  // and half of a third
      {0, "", -1, 0, false},
  };
  for (const Case& c : cases) {
    glb_dm_dest_list.CleanList();
    host_.Clear();
    Deliver(Dmt(1, c.count, c.codes, c.len));
    EXPECT_EQ(glb_dm_dest_list.Get_Numbers()[0], c.added) << c.count << " " << c.len;
    EXPECT_EQ(host_.Reported("Data manager list record"), c.reported) << c.count << " " << c.len;
  }
}

class DataServerTest : public ApplyTest {
 protected:
  void SetUp() override {
    ApplyTest::SetUp();
    ForgetServers();
  }
  void TearDown() override {
    ForgetServers();
    ApplyTest::TearDown();
  }
};

TEST_F(DataServerTest, KnownNewAndPastTheLimit) {
  COMMON_Set_Code_Data_Servers_List(1, "DS01");
  ASSERT_EQ(glb_dss_counter.load(), 1);
  Deliver(Dmt(5, 2, "DS01DS02"));
  EXPECT_EQ(glb_dss_counter.load(), 2);
  EXPECT_EQ(std::string(glb_dss[1], 4), "DS02");
  // The new server's index files were opened.
  EXPECT_EQ(access((dir_ + "/vorn.0200.log").c_str(), F_OK), 0);
  for (int i = 2; i < VORN_MAX_DATA_SERVERS; i++) {
    char code[5];
    std::snprintf(code, sizeof code, "S%03d", i);
    COMMON_Set_Code_Data_Servers_List(1, code);
  }
  ASSERT_EQ(glb_dss_counter.load(), VORN_MAX_DATA_SERVERS);
  testing::internal::CaptureStdout();
  Deliver(Dmt(5, 1, "DS37"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Error: The limit of Data Servers has been exceeded\n");
  EXPECT_EQ(glb_dss_counter.load(), VORN_MAX_DATA_SERVERS);
  // A known one at the limit is skipped without a word.
  testing::internal::CaptureStdout();
  Deliver(Dmt(5, 1, "DS02"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A code the log cannot name an index file after is refused with a report,
// and the list stays as it was; the valid code beside it is taken.
TEST_F(DataServerTest, CodeThatCannotNameAFileIsRefused) {
  Deliver(Dmt(5, 2, std::string("AB/.") + "DS05"));
  EXPECT_EQ(glb_dss_counter.load(), 1);
  EXPECT_EQ(std::string(glb_dss[0], 4), "DS05");
  EXPECT_TRUE(host_.Reported("Data server code 41422F2E"));
  const std::string bad[] = {std::string("A\0BC", 4), "AB\x01" "C", "AB\x7F" "C"};
  for (const std::string& code : bad) {
    host_.Clear();
    Deliver(Dmt(5, 1, code));
    EXPECT_EQ(glb_dss_counter.load(), 1);
    EXPECT_TRUE(host_.Reported("refused")) << code;
  }
}

}  // namespace
}  // namespace applytest
