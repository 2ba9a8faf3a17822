// Users, connected users and markets: the shared slot map of class id 28, the
// branch-user key both build, the market's spot key, creation order, and the
// user's narrow binary field.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "field/field.h"
#include "message/gt_summary.h"
#include "message/gt_user.h"
#include "records_util.h"

namespace {

TEST(UserRecords, UserAndConnectedUserShareOneSlotMap) {
  CGTUser user(nullptr);
  CGTConnUser conn(nullptr);
  EXPECT_EQ(user.m_message_id, 28);
  EXPECT_EQ(conn.m_message_id, 28);
  // Fields both create: code and header.
  const int both[] = {MSG_NUMBER_FIELD, I_OP, DATA_CODE, REC_NUM, REC_IDX,
                      ENV_CRC32, CRC32, ENVIRONMENT, DATA_INFO};
  for (int id : both) EXPECT_EQ(user.GetFieldPos(id), conn.GetFieldPos(id)) << id;
  // The record fields of each draw on the same numbering: no two ids share a slot.
  int conn_branch = conn.GetFieldPos(SUCURSAL_CONNUSER);
  int user_branch = user.GetFieldPos(CODIGO_SUCURSAL_USUARIO);
  EXPECT_NE(conn_branch, user_branch);
  EXPECT_EQ(user.GetFieldPos(SUCURSAL_CONNUSER), conn_branch);
  EXPECT_EQ(conn.GetFieldPos(CODIGO_SUCURSAL_USUARIO), user_branch);
}

TEST(UserRecords, SameBranchAndUserGiveTheSameBranchUserKey) {
  CGTUser user(nullptr);
  CGTConnUser conn(nullptr);
  memcpy(user.m_data + 26, "BANKSCL1", 8);  // codigo_sucursal
  memcpy(user.m_data + 22, "U042", 4);      // codigo
  memcpy(conn.m_data + 22, "BANKSCL1", 8);  // branch
  memcpy(conn.m_data + 40, "U042", 4);      // user code
  CBranchUserKey ku, kc;
  user.Init_Key(&ku);
  conn.Init_Key(&kc);
  EXPECT_EQ(Recs_Key_Bytes(ku), "BANKSCL1U042");
  EXPECT_EQ(Recs_Key_Bytes(kc), Recs_Key_Bytes(ku));
}

TEST(UserRecords, ConnectedUserRecordFieldsHaveNoNames) {
  CGTConnUser conn(nullptr);
  const char* header[] = {"i_op", "data_code", "rec_num", "data_info"};
  for (const char* name : header) EXPECT_NE(conn.Find_Field(name), nullptr) << name;
  // Names of the user record, which shares the slot map, are not the connected user's.
  CGTUser user(nullptr);
  const char* absent[] = {"codigo", "codigo_sucursal", "sucursal", "codigo_usuario", "datos_user"};
  for (const char* name : absent) {
    EXPECT_EQ(conn.Find_Field(name), nullptr) << name;
  }
  EXPECT_NE(user.Find_Field("codigo_sucursal"), nullptr);
  EXPECT_EQ(conn[CODIGO_USUARIO_CONNUSER].m_displacement, 40);
  EXPECT_EQ(conn.m_data_len, 180);
}

// The stress group is two bytes wide although its kind holds four: reads and
// writes stay inside its own two bytes.
TEST(UserRecords, StressGroupKeepsToItsTwoBytes) {
  struct Case {
    int value;
    unsigned char lo, hi;
    int reads;
  } cases[] = {{300, 0x2c, 0x01, 300}, {-2, 0xfe, 0xff, -2}, {0x12345, 0x45, 0x23, 0x2345}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CGTUser user(nullptr);
    CField* f = user.Find_Field("grupo_stress");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_displacement, 498);
    EXPECT_EQ(f->m_len, 2);
    user.m_data[497] = 'a';
    user.m_data[500] = 'S';
    user.m_data[501] = 'X';
    *f = c.value;
    EXPECT_EQ(static_cast<unsigned char>(user.m_data[498]), c.lo);
    EXPECT_EQ(static_cast<unsigned char>(user.m_data[499]), c.hi);
    EXPECT_EQ(user.m_data[497], 'a');
    EXPECT_EQ(user.m_data[500], 'S');
    EXPECT_EQ(user.m_data[501], 'X');
    user.Init();  // drop the cache: read the bytes again
    EXPECT_EQ(static_cast<int>(*f), c.reads);
    // The flag after it reads its own byte.
    char flag[4];
    *user.Find_Field("bandera_activo_stress") >> flag;
    EXPECT_STREQ(flag, "S");
  }
}

TEST(MarketRecords, SpotKeyIsThePairAndTheCode) {
  CGTMarkets m(nullptr);
  memcpy(m.m_data + 22, "USD", 3);   // codigo
  memcpy(m.m_data + 267, "CLP", 3);  // moneda
  memcpy(m.m_data + 270, "USD", 3);  // moneda_contraparte
  CSpotMarketsKey key;
  m.Init_Key(&key);
  EXPECT_EQ(Recs_Key_Bytes(key), "CLP/USDUSD");
  // Nothing else of the record enters it.
  for (int i = 25; i < 267; i++) m.m_data[i] = 'q';
  for (int i = 273; i < 1040; i++) m.m_data[i] = 'q';
  CSpotMarketsKey again;
  m.Init_Key(&again);
  EXPECT_TRUE(again == key);
  CMarketsKey code;
  m.Init_Key(&code);
  EXPECT_EQ(Recs_Key_Bytes(code), "USD");
}

// Creation-order exceptions show in the slot numbers.
TEST(MarketRecords, CurrenciesAreCreatedRightAfterTheCode) {
  CGTMarkets m(nullptr);
  int code = m.GetFieldPos(CODIGO_MARKETS);
  EXPECT_EQ(m.GetFieldPos(MONEDA_MARKETS), code + 1);
  EXPECT_EQ(m.GetFieldPos(MONEDA_CONTRAPARTE_MARKETS), code + 2);
  EXPECT_EQ(m.GetFieldPos(NOMBRE_1_MARKETS), code + 3);
  EXPECT_EQ(m.Find_Field("moneda")->m_displacement, 267);
}

TEST(SummaryRecords, ClosingPriceIsCreatedRightAfterTheMarket) {
  CGTHistoryTransDayTerm h(nullptr);
  int market = h.GetFieldPos(MERCADO_HISTORYTRANSDAYTERM);
  EXPECT_EQ(h.GetFieldPos(PRECIO_CIERRE_HISTORYTRANSDAYTERM), market + 1);
  EXPECT_EQ(h.GetFieldPos(DATOS_PRECIO_MONTO_RF_69_DIA_HISTORYTRANSDAYTERM), market + 2);
}

// The unique number for the host lies past the data: a copy of the received
// bytes leaves it alone.
TEST(SummaryRecords, UniqueNumberIsNotPartOfTheTransmittedBytes) {
  std::vector<char> received = Recs_Patterned();
  CGTVoiceSummary rec(nullptr);
  CField* unic = rec.Find_Field("codigo_unico_registro");
  ASSERT_NE(unic, nullptr);
  EXPECT_EQ(unic->m_displacement, 715);
  *unic = 99u;
  rec.Update_Message_Info(received.data());
  EXPECT_EQ(static_cast<unsigned int>(*unic), 99u);
  EXPECT_EQ(memcmp(rec.m_data + 22, received.data() + 22, 715 - 22), 0);
}

}  // namespace

namespace {

// The amounts picture of a voice summary is a one-byte row of the four-byte
// binary kind that the class does not create: asked for by id, it still
// reads and writes its one byte only.
TEST(SummaryRecords, OneByteBinaryRowOnDemandKeepsToItsByte) {
  CGTVoiceSummary vs(nullptr);
  CField& f = vs[PICTURE_MONTOS_VOICESUMMARY];
  ASSERT_EQ(f.m_len, 1);
  int pos = f.m_displacement;
  ASSERT_GT(pos, 0);
  ASSERT_LT(pos + 1, vs.m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE);
  vs.m_data[pos - 1] = 'L';
  vs.m_data[pos + 1] = 'R';
  f = -3;
  EXPECT_EQ(static_cast<unsigned char>(vs.m_data[pos]), 0xfd);
  EXPECT_EQ(vs.m_data[pos - 1], 'L');
  EXPECT_EQ(vs.m_data[pos + 1], 'R');
  vs.Init();
  EXPECT_EQ(static_cast<int>(f), -3);
}

}  // namespace
