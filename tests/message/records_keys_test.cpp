// Every key hook of the trade, report, confirmation, reference, user, market
// and summary classes, over a patterned buffer: the key must hold exactly the
// bytes of the fields the hook names, in order.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "message/gt_reference.h"
#include "message/gt_summary.h"
#include "message/gt_user.h"
#include "message/msg_confirm.h"
#include "message/msg_price.h"
#include "message/msg_trade.h"
#include "records_util.h"

namespace {

// Builds the class over the buffer and returns the bytes its hook puts in the key.
template <class REC, class KEY>
std::string Hook(std::vector<char>& buf) {
  REC rec(buf.data());
  KEY key;
  rec.Init_Key(&key);
  return Recs_Key_Bytes(key);
}

struct KeyCase {
  const char* what;
  std::string (*build)(std::vector<char>&);
  std::vector<RecsSlice> slices;
};

// The sequence key of every message kept in a table: the first head's
// data-server code (two characters widened to four bytes), date and number.
const std::vector<RecsSlice> kSeq = {{11, 2, ""}, {-1, 0, std::string("\0\0", 2)}, {32, 8, ""}, {17, 4, ""}};

const KeyCase kKeyCases[] = {
    {"CGTInstit CInstitKey", Hook<CGTInstit, CInstitKey>, {{22, 4, ""}}},
    {"CGTInsPerm CPInsPermKey", Hook<CGTInsPerm, CPInsPermKey>, {{22, 5, ""}}},
    {"CGTPu CPuKey", Hook<CGTPu, CPuKey>, {{22, 4, ""}}},
    {"CGTCity CCityKey", Hook<CGTCity, CCityKey>, {{22, 3, ""}}},
    {"CGTCountry CCountryKey", Hook<CGTCountry, CCountryKey>, {{22, 2, ""}}},
    {"CGTMoney CMoneyKey", Hook<CGTMoney, CMoneyKey>, {{22, 3, ""}}},
    {"CGTBranches CBranchesKey", Hook<CGTBranches, CBranchesKey>, {{22, 8, ""}}},
    {"CGTEmisores CEmisoresKey", Hook<CGTEmisores, CEmisoresKey>, {{22, 5, ""}}},
    {"CGTComitentes CComitentesKey", Hook<CGTComitentes, CComitentesKey>, {{22, 1, ""}, {23, 15, ""}}},
    {"CGTSubComitente CSubComitenteKey",
     Hook<CGTSubComitente, CSubComitenteKey>,
     {{22, 1, ""}, {23, 15, ""}, {38, 1, ""}, {39, 15, ""}}},
    {"CGTSubComitente CSubComitenteSubKey", Hook<CGTSubComitente, CSubComitenteSubKey>, {{38, 1, ""}, {39, 15, ""}}},
    {"CGTFiduciarios CFiduciariosKey", Hook<CGTFiduciarios, CFiduciariosKey>, {{22, 4, ""}, {26, 3, ""}}},
    {"CGTEmployee CEmployeeKey", Hook<CGTEmployee, CEmployeeKey>, {{22, 4, ""}}},
    {"CGTEsquema CEsquemaKey", Hook<CGTEsquema, CEsquemaKey>, {{22, 8, ""}, {81, 2, ""}}},
    {"CGTSuperGroup CSuperGroupKey", Hook<CGTSuperGroup, CSuperGroupKey>, {{22, 4, ""}}},
    {"CGTVoiceGroup CVoiceGroupKey", Hook<CGTVoiceGroup, CVoiceGroupKey>, {{22, 4, ""}}},
    {"CGTUser CBranchesKey", Hook<CGTUser, CBranchesKey>, {{26, 8, ""}}},
    {"CGTUser CUserKey", Hook<CGTUser, CUserKey>, {{22, 4, ""}}},
    {"CGTUser CUserBv1Key", Hook<CGTUser, CUserBv1Key>, {{145, 5, ""}, {22, 4, ""}}},
    {"CGTUser CBranchUserKey", Hook<CGTUser, CBranchUserKey>, {{26, 8, ""}, {22, 4, ""}}},
    {"CGTConnUser CBranchUserKey", Hook<CGTConnUser, CBranchUserKey>, {{22, 8, ""}, {40, 4, ""}}},
    {"CGTMarkets CMarketsKey", Hook<CGTMarkets, CMarketsKey>, {{22, 3, ""}}},
    {"CGTMarkets CSpotMarketsKey",
     Hook<CGTMarkets, CSpotMarketsKey>,
     {{267, 3, ""}, {-1, 0, "/"}, {270, 3, ""}, {22, 3, ""}}},
    {"CGTBranchesRfqs CBranchesRfqsKey", Hook<CGTBranchesRfqs, CBranchesRfqsKey>, {{22, 3, ""}, {25, 8, ""}, {33, 8, ""}}},
    {"CGTVoiceSummary CVoiceSummaryKey",
     Hook<CGTVoiceSummary, CVoiceSummaryKey>,
     {{22, 3, ""}, {87, 4, ""}, {35, 12, ""}, {25, 10, ""}, {84, 3, ""}, {99, 2, ""},
      {101, 2, ""}, {103, 2, ""}, {95, 2, ""}, {110, 1, ""}, {118, 2, ""}, {120, 1, ""}}},
    {"CGTFixedIncomeMarkets CFixedIncomeMarketsKey", Hook<CGTFixedIncomeMarkets, CFixedIncomeMarketsKey>, {{22, 4, ""}}},
    {"CMsgAvgPurchasePrice CAvgPurchasePriceKey",
     Hook<CMsgAvgPurchasePrice, CAvgPurchasePriceKey>,
     {{84, 4, ""}, {92, 4, ""}, {105, 8, ""}}},
    {"CMsgTransMon CSeqKey", Hook<CMsgTransMon, CSeqKey>, kSeq},
    {"CMsgPrcMntTrans CSeqKey", Hook<CMsgPrcMntTrans, CSeqKey>, kSeq},
    {"CMsgPrcMntHour CSeqKey", Hook<CMsgPrcMntHour, CSeqKey>, kSeq},
    {"CMsgPrcMntHourTerm CSeqKey", Hook<CMsgPrcMntHourTerm, CSeqKey>, kSeq},
    {"CMsgPrcMntHourAmPm CSeqKey", Hook<CMsgPrcMntHourAmPm, CSeqKey>, kSeq},
    {"CMsgPrcMntTransRentaFija CSeqKey", Hook<CMsgPrcMntTransRentaFija, CSeqKey>, kSeq},
    {"CMsgPayInstruc CSeqKey", Hook<CMsgPayInstruc, CSeqKey>, kSeq},
    {"CTamvikMsg CSeqKey", Hook<CTamvikMsg, CSeqKey>, kSeq},
    {"CTamvikWhMsg CSeqKey", Hook<CTamvikWhMsg, CSeqKey>, kSeq},
};

TEST(RecordKeys, EveryHookCopiesItsFieldsInOrder) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buf = Recs_Patterned();
    std::string got = c.build(buf);
    EXPECT_EQ(got, Recs_Expected(buf, c.slices));
  }
}

// The record-index key: data code 0 and the record index, which global-table
// records read from the header and messages from past their data.
template <class REC>
CIdxKey Idx(std::vector<char>& buf) {
  REC rec(buf.data());
  CIdxKey key;
  key.Init(7, 7);
  rec.Init_Key(&key);
  return key;
}

struct IdxCase {
  const char* what;
  CIdxKey (*build)(std::vector<char>&);
  int rec_idx_pos;
};

const IdxCase kIdxCases[] = {
    {"CGTVoiceGroup", Idx<CGTVoiceGroup>, 10},
    {"CGTVoiceSummary", Idx<CGTVoiceSummary>, 10},
    {"CGTHistoryTransDayTerm", Idx<CGTHistoryTransDayTerm>, 10},
    {"CGTFixedIncomeMarkets", Idx<CGTFixedIncomeMarkets>, 10},
    {"CGTRates", Idx<CGTRates>, 10},
    {"CMsgTransMon", Idx<CMsgTransMon>, 2375},
    {"CMsgPrcMntTrans", Idx<CMsgPrcMntTrans>, 1009},
    {"CMsgPrcMntHour", Idx<CMsgPrcMntHour>, 414},
    {"CMsgPrcMntHourTerm", Idx<CMsgPrcMntHourTerm>, 584},
    {"CMsgPrcMntHourAmPm", Idx<CMsgPrcMntHourAmPm>, 443},
    {"CMsgPrcMntTransRentaFija", Idx<CMsgPrcMntTransRentaFija>, 316},
    {"CMsgAvgPurchasePrice", Idx<CMsgAvgPurchasePrice>, 140},
    {"CMsgPayInstruc", Idx<CMsgPayInstruc>, 126},
    {"CTamvikMsg", Idx<CTamvikMsg>, 1622},
    {"CTamvikWhMsg", Idx<CTamvikWhMsg>, 641},
};

TEST(RecordKeys, RecordIndexKeyReadsTheRecordIndex) {
  for (const IdxCase& c : kIdxCases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buf = Recs_Patterned();
    CIdxKey key = c.build(buf);
    EXPECT_EQ(key.data_code, 0u);
    EXPECT_EQ(key.rec_idx, get_le32(buf.data() + c.rec_idx_pos));
  }
}

TEST(RecordKeys, SummaryWithRecordIndexZeroBuildsKeyZeroZero) {
  std::vector<char> buf = Recs_Patterned();
  for (int i = 10; i < 14; i++) buf[i] = 0;
  CIdxKey key = Idx<CGTRates>(buf);
  EXPECT_EQ(key.data_code, 0u);
  EXPECT_EQ(key.rec_idx, 0u);
}

// The element id is a number: a different value gives a different key even
// where the code is the same, and the key holds its low 16 bits.
TEST(RecordKeys, SchemeKeyTakesTheElementAsANumber) {
  CGTEsquema rec(nullptr);
  memcpy(rec.m_data + 22, "ESQUEMA1", 8);
  rec[ID_ELEMENTO_ESQUEMA] = static_cast<unsigned short>(0x0102);
  CEsquemaKey key;
  rec.Init_Key(&key);
  EXPECT_EQ(Recs_Key_Bytes(key), std::string("ESQUEMA1\x02\x01", 10));
}

TEST(RecordKeys, SubPrincipalKeysWithAndWithoutParent) {
  std::vector<char> a = Recs_Patterned();
  std::vector<char> b = Recs_Patterned();
  b[22] = 'X';  // another parent class
  b[30] = 'Y';  // and parent code
  CGTSubComitente ra(a.data());
  CGTSubComitente rb(b.data());
  CSubComitenteSubKey sa, sb;
  CSubComitenteKey fa, fb;
  ra.Init_Key(&sa);
  rb.Init_Key(&sb);
  ra.Init_Key(&fa);
  rb.Init_Key(&fb);
  EXPECT_TRUE(sa == sb);
  EXPECT_FALSE(fa == fb);
}

TEST(RecordKeys, AveragePriceKeyIgnoresTheHead) {
  std::vector<char> a = Recs_Patterned();
  std::vector<char> b = Recs_Patterned();
  for (int i = 3; i < 83; i++) b[i] = 'h';
  std::string ka = Hook<CMsgAvgPurchasePrice, CAvgPurchasePriceKey>(a);
  std::string kb = Hook<CMsgAvgPurchasePrice, CAvgPurchasePriceKey>(b);
  EXPECT_EQ(ka, kb);
}

// Two confirmations with the same data server, date and number are one
// sequence position whatever else they carry.
TEST(RecordKeys, ConfirmationsWithTheSameSequenceHaveEqualKeys) {
  std::vector<char> a = Recs_Patterned();
  std::vector<char> b = Recs_Patterned();
  for (int i = 83; i < 1615; i++) b[i] = 'z';
  b[22] = 'u';  // the unnamed head user
  std::string ka = Hook<CTamvikMsg, CSeqKey>(a);
  std::string kb = Hook<CTamvikMsg, CSeqKey>(b);
  EXPECT_EQ(ka, kb);
}

}  // namespace
