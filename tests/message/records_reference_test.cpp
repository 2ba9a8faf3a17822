// Reference-table records: the record identity computed over the record data,
// made unique in the owning table, and the fields kept past the data.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/common.h"
#include "field/field.h"
#include "message/gt_reference.h"
#include "message/gt_user.h"
#include "records_util.h"
#include "table/mapkey.h"

namespace {

constexpr uint32_t kOwnEnv = 0x4b5a0000u;  // "ZK" in the upper half

class RecordIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_env_ = Glb_range_environment;
    Glb_range_environment = kOwnEnv;
  }
  void TearDown() override { Glb_range_environment = saved_env_; }

 private:
  uint32_t saved_env_ = 0;
};

uint32_t Crc(const char* p, int len) {
  return COMMON_Get_Crc32(p, len, 0);
}

int64_t Identity(uint32_t env, uint32_t crc) {
  return static_cast<int64_t>((static_cast<uint64_t>(env) << 32) | crc);
}

TEST_F(RecordIdentity, CityIdentityIsTheCrcOfItsRecordData) {
  CGTCity city(nullptr);
  RecsProbeTable table(&city);
  city.Set_Owner_Table_Data(&table, 0);
  memcpy(city.m_data + 22, "SCLSantiago", 11);
  ASSERT_EQ(city.Init(), 1);
  uint32_t crc = Crc(city.m_data + 22, 135);
  EXPECT_EQ(city.m_env_crc32, Identity(kOwnEnv, crc));
  // Written back into the header, low word first.
  EXPECT_EQ(get_le32(city.m_data + 14), crc);
  EXPECT_EQ(get_le32(city.m_data + 18), kOwnEnv);
  // Nothing changed: no new identity.
  EXPECT_EQ(city.Init(), 0);
  // A name element is record data.
  CField* name3 = city.Find_Field("nombre[3]");
  ASSERT_NE(name3, nullptr);
  name3->SetStr("Stgo");
  EXPECT_EQ(city.Init(), 1);
  EXPECT_EQ(static_cast<uint32_t>(city.m_env_crc32), Crc(city.m_data + 22, 135));
}

// A second record with the same data finds the first identity taken and moves
// its CRC word on by one.
TEST_F(RecordIdentity, EqualDataProbesTheNextCrc) {
  CGTCity first(nullptr);
  memcpy(first.m_data + 22, "SCLSantiago", 11);
  RecsProbeTable table(&first);
  first.Set_Owner_Table_Data(&table, 0);
  ASSERT_EQ(first.Init(), 1);
  table.taken.insert(first.m_env_crc32);

  CGTCity second(nullptr);
  second.Set_Owner_Table_Data(&table, 1);
  table.probes.clear();
  second = first;  // assignment reruns Init()
  uint32_t crc = Crc(first.m_data + 22, 135);
  EXPECT_EQ(second.m_env_crc32, Identity(kOwnEnv, crc + 1));
  ASSERT_EQ(table.probes.size(), 2u);
  EXPECT_EQ(table.probes[0], Identity(kOwnEnv, crc));
  EXPECT_EQ(table.probes[1], Identity(kOwnEnv, crc + 1));
  EXPECT_EQ(get_le32(second.m_data + 14), crc + 1);
}

TEST_F(RecordIdentity, ProbesOnUntilAnIdentityIsFree) {
  // The first two identities of this data are taken.
  CGTPu holder(nullptr);
  CGTPu pu(nullptr);
  RecsProbeTable table(&holder);
  pu.Set_Owner_Table_Data(&table, 0);
  memcpy(pu.m_data + 22, "PU01", 4);
  uint32_t crc = Crc(pu.m_data + 22, 33);
  table.taken.insert(Identity(kOwnEnv, crc));
  table.taken.insert(Identity(kOwnEnv, crc + 1));
  ASSERT_EQ(pu.Init(), 1);
  EXPECT_EQ(pu.m_env_crc32, Identity(kOwnEnv, crc + 2));
}

TEST_F(RecordIdentity, RecordFromAnotherEnvironmentKeepsItsHeaderIdentity) {
  CGTCity city(nullptr);
  RecsProbeTable table(&city);
  city.Set_Owner_Table_Data(&table, 0);
  memcpy(city.m_data + 22, "LIMLima", 7);
  put_le32(city.m_data + 14, 0x01020304u);
  put_le32(city.m_data + 18, 0x50450000u);
  EXPECT_EQ(city.Init(), 0);
  EXPECT_EQ(city.m_env_crc32, Identity(0x50450000u, 0x01020304u));
  EXPECT_TRUE(table.probes.empty());
}

TEST_F(RecordIdentity, RecordInNoTableChangesNothing) {
  CGTCity city(nullptr);
  memcpy(city.m_data + 22, "LIMLima", 7);
  EXPECT_EQ(city.Init(), 0);
  EXPECT_EQ(get_le32(city.m_data + 14), 0u);
  EXPECT_EQ(get_le32(city.m_data + 18), 0u);
}

// What each identity covers, and the bytes of the record it leaves out.
struct CoverCase {
  const char* what;
  CMessage* (*make)();
  int data_len;    // bytes of the record-data field, from 22
  int outside;     // a record byte outside the identity, or -1
};

template <class REC>
CMessage* Make() {
  return new REC(nullptr);
}

const CoverCase kCoverCases[] = {
    {"CGTInstit", Make<CGTInstit>, 104, 126},
    {"CGTInsPerm", Make<CGTInsPerm>, 276, -1},
    {"CGTVoiceGroup", Make<CGTVoiceGroup>, 303, 325},
    {"CGTPu", Make<CGTPu>, 33, -1},
    {"CGTCity", Make<CGTCity>, 135, -1},
    {"CGTCountry", Make<CGTCountry>, 253, -1},
    {"CGTMoney", Make<CGTMoney>, 146, -1},
    {"CGTBranches", Make<CGTBranches>, 312, -1},
    {"CGTEmisores", Make<CGTEmisores>, 92, -1},
    {"CGTComitentes", Make<CGTComitentes>, 162, 184},
    {"CGTSubComitente", Make<CGTSubComitente>, 63, -1},
    {"CGTFiduciarios", Make<CGTFiduciarios>, 87, -1},
    {"CGTEmployee", Make<CGTEmployee>, 142, -1},
    {"CGTEsquema", Make<CGTEsquema>, 96, -1},
    {"CGTUser", Make<CGTUser>, 699, -1},
    {"CGTMarkets", Make<CGTMarkets>, 1018, -1},
    {"CGTSuperGroup", Make<CGTSuperGroup>, 277, 299},
};

TEST_F(RecordIdentity, EachRecordClassHashesExactlyItsRecordData) {
  for (const CoverCase& c : kCoverCases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CMessage> rec(c.make());
    RecsProbeTable table(rec.get());
    rec->Set_Owner_Table_Data(&table, 0);
    for (int i = 22; i < 22 + c.data_len; i++) rec->m_data[i] = Recs_Pattern(i);
    ASSERT_EQ(rec->Init(), 1);
    EXPECT_EQ(static_cast<uint32_t>(rec->m_env_crc32), Crc(rec->m_data + 22, c.data_len));
    // The byte right after the record data does not enter the identity.
    int after = c.outside >= 0 ? c.outside : 22 + c.data_len;
    rec->m_data[after] = '!';
    EXPECT_EQ(rec->Init(), 0);
    // The last byte of the record data does.
    rec->m_data[22 + c.data_len - 1] ^= 1;
    EXPECT_EQ(rec->Init(), 1);
  }
}

// ---- fields kept past the data ------------------------------------------------

TEST(ReferenceRecords, CountAndUniqueNumberLiePastTheData) {
  CGTSuperGroup sg(nullptr);
  CField* count = sg.Find_Field("numero_registros");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->m_displacement, 299);
  EXPECT_EQ(count->m_len, 2);
  CGTVoiceGroup vg(nullptr);
  CField* unic = vg.Find_Field("codigo_unico_registro");
  ASSERT_NE(unic, nullptr);
  EXPECT_EQ(unic->m_displacement, 325);
  EXPECT_EQ(unic->m_len, 4);
}

TEST(ReferenceRecords, SuperGroupCodeStartsItsOwnBlockOverTheData) {
  CGTSuperGroup sg(nullptr);
  EXPECT_EQ(sg.Find_Field("datos_voicesupergroup")->m_displacement, 22);
  EXPECT_EQ(sg.Find_Field("datos_voicesupergroup")->m_len, 277);
  EXPECT_EQ(sg.Find_Field("codigo")->m_displacement, 22);
}

}  // namespace
