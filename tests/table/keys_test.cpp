/*
 * Checks the key classes, first the bytes that each Init lays down and then what is built on these
 * bytes: order, range bounds, wildcard patterns, printed text and assignment. For the fill cases F
 * supplies source bytes that tell field and position, Expect turns a short layout text into the
 * bytes wanted, and a Probe carries what a case saw to the checks. Later tests use readable
 * literals. Most order checks are bytewise; the last group covers classes that compare by rules of
 * their own. Where reports are expected, a TestHost must be alive and current.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "table/keys.h"
#include "test_host.h"

namespace {

// Field sources: field k (A, B, C, ...) reads from a buffer whose byte j is
// k * 16 + j, so a key's bytes show both which field and which position of
// that field landed where.
const char* F(int k) {
  // Filled on the first call and shared afterwards, so k must stay below 16 and a field within 96
  // bytes. F(3)[4] is 0x34. Values repeat beyond 16 bytes: byte 16 of A equals byte 0 of B, so a
  // long field is told from its neighbour by the whole run and not by a single byte. Byte 0 of A
  // is 0x00, so an Init that copied A as a C string would stop at once and fail.
  static unsigned char src[16][96];
  static bool ready = false;
  if (!ready) {
    for (int f = 0; f < 16; f++)
      for (int j = 0; j < 96; j++) src[f][j] = static_cast<unsigned char>(f * 16 + j);
    ready = true;
  }
  return reinterpret_cast<const char*>(src[k]);
}

// Expected key bytes, written as the field layout: "A3" is the first 3 bytes
// of field A, "B4+4" bytes 4 to 7 of field B, "x0100" the bytes 01 00,
// "x00*5" five bytes 00.
std::string Expect(const char* layout) {
  // Reads the layout from left to right, with p as the one cursor. An empty layout gives an empty
  // string, as the zero-length key needs. Field letters must lie between A and P, the sources F
  // has.
  std::string out;
  const char* p = layout;
  while (*p) {
    if (*p == ' ') {
      p++;
      continue;
    }
    // Hex digits are taken greedily, and A to F are hex digits too. A field after a byte group
    // therefore needs a blank before it: "x2F B3" is the byte 2F and then three bytes of B, while
    // "x2FB3" would be the two bytes 2F and B3.
    if (*p == 'x') {
      p++;
      std::string hex;
      while (std::isxdigit(static_cast<unsigned char>(*p))) hex += *p++;
      std::string bytes;
      // Takes the digits two at a time; a single digit left over would be dropped.
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
      int times = 1;
      // strtol moves p past the number through its end pointer, which is declared as char** and so
      // needs the cast. Starting at p + 1 skips the star.
      if (*p == '*') times = static_cast<int>(std::strtol(p + 1, const_cast<char**>(&p), 10));
      for (int t = 0; t < times; t++) out += bytes;
      continue;
    }
    // For "B4+4" the field is 1, the width 4 and the start 4, which gives the bytes 14 15 16 17.
    // Without a plus sign the field is read from its beginning.
    int field = *p++ - 'A';
    int width = static_cast<int>(std::strtol(p, const_cast<char**>(&p), 10));
    int from = 0;
    if (*p == '+') from = static_cast<int>(std::strtol(p + 1, const_cast<char**>(&p), 10));
    out.append(F(field) + from, static_cast<size_t>(width));
  }
  return out;
}

// Keys may contain 0x00, so the length is passed and not searched for. A key of length 0 may have
// no buffer at all, as CBranchesNumKey shows, and a string must not be built from a null pointer.
std::string Bytes(const CBaseKey& k) {
  return k.m_key_len > 0 ? std::string(k.m_key, static_cast<size_t>(k.m_key_len)) : std::string();
}

// What a fill case saw: the new key before the fill and an independent copy
// of the filled key.
struct Probe {
  // The starting values all count as failures, so a case that skipped New or Got could not pass.
  int new_len = -1;
  bool new_zero = false;
  bool copy_deep = false;

  // Must run before Init, because it records the length and content of an untouched key.
  void New(const CBaseKey& k) {
    new_len = k.m_key_len;
    new_zero = Bytes(k) == std::string(static_cast<size_t>(k.m_key_len), '\0');
  }
  // A template, so that the copy constructor of the key's own class runs; a CBaseKey parameter
  // would test the base class alone. The copy must have equal bytes at another address. A
  // zero-length key is let off the address check, as it may have no buffer.
  template <class K>
  std::string Got(const K& k) {
    K copy(k);
    copy_deep = Bytes(copy) == Bytes(k) && (k.m_key_len == 0 || copy.m_key != k.m_key);
    return Bytes(k);
  }
};

// The length is stated apart from the layout, so a slip in one of them shows as a mismatch with
// the other.
struct FillCase {
  const char* name;
  int len;
  std::function<std::string(Probe&)> fill;
  const char* want;
};

// Fixes the order of a case: new key, Probe::New, fill, Probe::Got. The commas in CALL are
// harmless because they stand inside the parentheses of Init. Two calls in one case need a further
// pair of parentheses around them, as in "CCupoXPLKey keeps rates", which joins them by the comma
// operator.
#define FILL(K, CALL) [](Probe& p) { K k; p.New(k); CALL; return p.Got(k); }

// A row such as "A1 B15" stands for the byte 00 followed by 10 to 1E. Field widths are thus fixed
// by the class, and a changed width or order shows as a wrong byte at a known place. A new key
// class needs a row for each form of its Init.
TEST(KeyFill, EveryClassLaysItsFieldsOutAsListed) {
  // The "bound" rows give the leading fields and fill the rest with one byte; for a fill of 0x1FF
  // only the low byte FF counts. Numbers go in with the least significant byte first. CEsquemaKey
  // stores two bytes of its number, so 65537, or 0x10001, becomes 01 00, the same as 1 would.
  // Where a row fills the key twice, it shows what a second Init leaves: the rates E and F, or the
  // last ten bytes of CPendCobranzasKey.
  const FillCase cases[] = {
      // keys of the record indexes
      {"CBranchesKey", 8, FILL(CBranchesKey, k.Init(F(0))), "A8"},
      {"CBranchesKey bound low", 8, FILL(CBranchesKey, k.Init(F(0), LOW_SEQ_CHAR)), "A4 x00*4"},
      {"CBranchesKey bound fill low byte", 8, FILL(CBranchesKey, k.Init(F(0), 0x1FF)), "A4 xFF*4"},
      {"CInstitKey", 4, FILL(CInstitKey, k.Init(F(0))), "A4"},
      {"CInstitKey bound", 4, FILL(CInstitKey, k.Init(F(0), HIGH_SEQ_CHAR)), "A4"},
      {"CUserKey", 4, FILL(CUserKey, k.Init(F(0))), "A4"},
      {"CPuKey", 4, FILL(CPuKey, k.Init(F(0))), "A4"},
      {"CCityKey", 3, FILL(CCityKey, k.Init(F(0))), "A3"},
      {"CCountryKey", 2, FILL(CCountryKey, k.Init(F(0))), "A2"},
      {"CMoneyKey", 3, FILL(CMoneyKey, k.Init(F(0))), "A3"},
      {"CPInsPermKey", 5, FILL(CPInsPermKey, k.Init(F(0))), "A5"},
      {"CMarketsKey", 3, FILL(CMarketsKey, k.Init(F(0))), "A3"},
      {"CSuperGroupKey", 4, FILL(CSuperGroupKey, k.Init(F(0))), "A4"},
      {"CVoiceGroupKey", 4, FILL(CVoiceGroupKey, k.Init(F(0))), "A4"},
      {"CFixedIncomeMarketsKey", 4, FILL(CFixedIncomeMarketsKey, k.Init(F(0))), "A4"},
      {"CEmisoresKey", 5, FILL(CEmisoresKey, k.Init(F(0))), "A5"},
      {"CComitentesKey", 16, FILL(CComitentesKey, k.Init(F(0), F(1))), "A1 B15"},
      {"CSubComitenteSubKey", 16, FILL(CSubComitenteSubKey, k.Init(F(0), F(1))), "A1 B15"},
      {"CFiduciariosKey", 7, FILL(CFiduciariosKey, k.Init(F(0), F(1))), "A4 B3"},
      {"CEmployeeKey", 4, FILL(CEmployeeKey, k.Init(F(0))), "A4"},
      {"CEsquemaKey 65537", 10, FILL(CEsquemaKey, k.Init(F(0), 65537u)), "A8 x0100"},
      {"CEsquemaKey 2", 10, FILL(CEsquemaKey, k.Init(F(0), 2u)), "A8 x0200"},
      {"CEnvCrc32Key env 2 crc 1", 8, FILL(CEnvCrc32Key, k.Init((2LL << 32) | 1)),
       "x0100000002000000"},
      {"CEnvCrc32Key high bits", 8,
       FILL(CEnvCrc32Key, k.Init(static_cast<long long>(0x11223344AABBCCDDULL))),
       "xDDCCBBAA44332211"},
      // keys that record hooks fill
      {"CSubComitenteKey", 32, FILL(CSubComitenteKey, k.Init(F(0), F(1), F(2), F(3))),
       "A1 B15 C1 D15"},
      {"CBranchUserKey", 12, FILL(CBranchUserKey, k.Init(F(0), F(1))), "A8 B4"},
      {"CBranchUserKey bound", 12, FILL(CBranchUserKey, k.Init(F(0), LOW_SEQ_CHAR)), "A8 x00*4"},
      {"CUserBv1Key", 9, FILL(CUserBv1Key, k.Init(F(0), F(1))), "A5 B4"},
      {"CSpotKey currencies", 7, FILL(CSpotKey, k.Init(F(0), F(1))), "A3 x2F B3"},
      {"CSpotKey pair", 7, FILL(CSpotKey, k.Init(F(0))), "A7"},
      {"CSpotMarketsKey", 10, FILL(CSpotMarketsKey, k.Init(F(0), F(1))), "A7 B3"},
      {"CSpotMarketsKey bound", 10, FILL(CSpotMarketsKey, k.Init(F(0), HIGH_SEQ_CHAR)),
       "A7 xFF*3"},
      {"CMarketUserKey", 7,
       [](Probe& p) {
         // The user part is taken from another key object, which has to be filled before it is
         // passed on.
         CUserKey user;
         user.Init(F(1));
         CMarketUserKey k;
         p.New(k);
         k.Init(F(0), &user);
         return p.Got(k);
       },
       "A3 B4"},
      {"CAvgPurchasePriceKey", 16, FILL(CAvgPurchasePriceKey, k.Init(F(0), F(1), F(2))),
       "A4 B4 C8"},
      {"CBranchesRfqsKey", 19, FILL(CBranchesRfqsKey, k.Init(F(0), F(1), F(2))), "A3 B8 C8"},
      {"CBranchesRfqsKey whole", 19, FILL(CBranchesRfqsKey, k.Init(F(0))), "A19"},
      {"CInstrumentFeedKey", 31,
       FILL(CInstrumentFeedKey, k.Init(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7))),
       "A3 B1 C8 D2 E2 F10 G1 H4"},
      {"CInstrumentFeedKey from summary", 31,
       [](Probe& p) {
         // The two classes order the same fields differently: the summary key ends with E1 F8,
         // while the feed key has them right after A3. Init must therefore move field by field;
         // copying the 26 bytes as a block would give another key.
         CSummaryKey s;
         s.Init(F(0), F(1), F(2), F(3), F(4), F(5));
         CInstrumentFeedKey k;
         p.New(k);
         k.Init(&s, F(6), F(7));
         return p.Got(k);
       },
       "A3 E1 F8 B2 C2 D10 G1 H4"},
      {"CSummaryKey", 26, FILL(CSummaryKey, k.Init(F(0), F(1), F(2), F(3), F(4), F(5))),
       "A3 B2 C2 D10 E1 F8"},
      {"CSummaryKey bound market", 26, FILL(CSummaryKey, k.Init(F(0), LOW_SEQ_CHAR)),
       "A3 x00*23"},
      {"CSummaryKey bound term", 26,
       FILL(CSummaryKey, k.Init(F(0), F(1), F(2), F(3), HIGH_SEQ_CHAR)), "A3 B2 C2 D10 xFF*9"},
      {"CTermKey", 13, FILL(CTermKey, k.Init(F(0), F(1))), "A3 B10"},
      {"COrderKey", 25, FILL(COrderKey, k.Init(F(0), F(1), F(2), F(3), F(4))),
       "A3 B10 C1 D1 E10"},
      {"COrderKey bound whole code", 25, FILL(COrderKey, k.Init(F(0), F(1), LOW_SEQ_CHAR, 1)),
       "A3 B10 x00*12"},
      {"COrderKey bound short code", 25, FILL(COrderKey, k.Init(F(0), F(1), HIGH_SEQ_CHAR, 0)),
       "A3 B4 xFF*18"},
      {"COrderKey all fill", 25, FILL(COrderKey, k.Init(HIGH_SEQ_CHAR)), "xFF*25"},
      {"COrderKey whole", 25, FILL(COrderKey, k.Init(F(0))), "A25"},
      {"COrderKeyLoginName", 30, FILL(COrderKeyLoginName, k.Init(F(0), F(1), F(2), F(3))),
       "A3 B16 C1 D10"},
      {"COrderKeyLoginName bound", 30, FILL(COrderKeyLoginName, k.Init(F(0), F(1), LOW_SEQ_CHAR)),
       "A3 B16 x00*11"},
      {"CPosturaKey", 10, FILL(CPosturaKey, k.Init(F(0))), "A10"},
      {"CVoiceSummaryKey", 44,
       FILL(CVoiceSummaryKey,
            k.Init(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11))),
       "A3 B4 C12 D10 E3 F2 G2 H2 I2 J1 K2 L1"},
      {"CSeqKey", 16, FILL(CSeqKey, k.Init(F(0), F(1), 0x0A0B0C0Du)), "A2 x0000 B8 x0D0C0B0A"},
      // further key classes
      {"CCurrencyKey", 4, FILL(CCurrencyKey, k.Init(F(0), F(1))), "A1 B3"},
      {"CCashRateKey", 16, FILL(CCashRateKey, k.Init(F(0), F(1))), "A3 B10 x00*3"},
      {"CBranchesPairKey", 19, FILL(CBranchesPairKey, k.Init(F(0), F(1), F(2))), "A3 B8 C8"},
      {"CStatisticsKey", 24, FILL(CStatisticsKey, k.Init(F(0), F(1), F(2), F(3), F(4))),
       "A3 B8 C1 D10 E2"},
      {"CTermAltKey", 23, FILL(CTermAltKey, k.Init(F(0), F(1), F(2))), "A3 B10 C10"},
      {"CTermMaturityKey", 24, FILL(CTermMaturityKey, k.Init(F(0), F(1), F(2), F(3), F(4))),
       "A3 B1 C8 D2 E10"},
      {"CNmChkPlzKey", 40,
       [](Probe& p) {
         // This Init returns a pointer, which must be the key's own buffer. Any other pointer is
         // turned into a text that cannot match the layout, so the failure names its cause.
         CNmChkPlzKey k;
         p.New(k);
         char* r = k.Init(F(0), F(1), F(2), F(3), F(4), F(5));
         return r == k.m_key ? p.Got(k) : std::string("Init returned another buffer");
       },
       "A3 B8 C8 D1 E10 F10"},
      {"CPlcCreditKey", 0, FILL(CPlcCreditKey, k.Init()), ""},
      {"CInstNumKey", 4, FILL(CInstNumKey, k.Init(F(0))), "A4"},
      {"CPInsZEL_BCKey", 15, FILL(CPInsZEL_BCKey, k.Init(F(0), F(1), F(2))), "A3 B8 C4"},
      {"CPInsZEL_BCKey bound", 15, FILL(CPInsZEL_BCKey, k.Init(F(0), F(1), LOW_SEQ_CHAR)),
       "A3 B4 x00*8"},
      {"CGTCreditAdmCodeKey", 7, FILL(CGTCreditAdmCodeKey, k.Init(F(0), F(1))), "A3 B4"},
      {"CCupoGKey", 20, FILL(CCupoGKey, k.Init(F(0), F(1), F(2), F(3))), "A3 B8 C8 D1"},
      {"CCupoGKey bound branch", 20, FILL(CCupoGKey, k.Init(F(0), F(1), F(2), HIGH_SEQ_CHAR)),
       "A3 B8 C4 xFF*5"},
      {"CCupoGKey bound instit", 20, FILL(CCupoGKey, k.Init(F(0), F(1), LOW_SEQ_CHAR)),
       "A3 B4 x00*13"},
      {"CCupoLKey split branch", 16, FILL(CCupoLKey, k.Init(F(0), F(1), F(2), F(3))),
       "A3 B4 C4 D1 B4+4"},
      {"CCupoLKey bound", 16, FILL(CCupoLKey, k.Init(F(0), F(1), LOW_SEQ_CHAR)), "A3 B4 x00*9"},
      {"CCupoXPLKey", 26, FILL(CCupoXPLKey, k.Init(F(0), F(1), F(2), F(3), F(4), F(5))),
       "A3 B4 C4 D1 B4+4 E5 F5"},
      {"CCupoXPLKey keeps rates", 26,
       FILL(CCupoXPLKey, (k.Init(F(0), F(1), F(2), F(3), F(4), F(5)), k.Init(F(6), F(7), F(8), F(9)))),
       "G3 H4 I4 J1 H4+4 E5 F5"},
      {"CCupoXPLKey bound c_v", 26, FILL(CCupoXPLKey, k.Init(F(0), F(1), F(2), F(3), LOW_SEQ_CHAR)),
       "A3 B4 C4 D1 x00*14"},
      {"CCupoXPLKey bound instit", 26, FILL(CCupoXPLKey, k.Init(F(0), F(1), HIGH_SEQ_CHAR)),
       "A3 B4 xFF*19"},
      {"CCobranzasKey", 8, FILL(CCobranzasKey, k.Init(F(0), F(1))), "A4 B4"},
      {"CCobranzasKey bound", 8, FILL(CCobranzasKey, k.Init(F(0), HIGH_SEQ_CHAR)), "A4 xFF*4"},
      {"CPendCobranzasKey", 56,
       FILL(CPendCobranzasKey, k.Init(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7))),
       "A3 B4 C4 D1 E10 F10 G8 H6 x00*10"},
      {"CPendCobranzasKey bound", 56, FILL(CPendCobranzasKey, k.Init(F(0), F(1), F(2), F(3), 0xEE)),
       "A3 B4 C4 D1 xEE*44"},
      {"CPendCobranzasKey full after bound", 56,
       FILL(CPendCobranzasKey, (k.Init(F(8), F(9), F(10), F(11), 0xEE),
                                k.Init(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7)))),
       "A3 B4 C4 D1 E10 F10 G8 H6 xEE*10"},
      {"CFactRiesgoKey", 20, FILL(CFactRiesgoKey, k.Init(F(0), F(1), F(2), F(3), F(4), F(5))),
       "A3 B8 C4 D1 E2 F2"},
      {"CCompartCuposKey", 7, FILL(CCompartCuposKey, k.Init(F(0), F(1))), "A3 B4"},
      {"CCompartCuposMasterKey", 10, FILL(CCompartCuposMasterKey, k.Init(F(0), F(1), F(2))),
       "A3 B4 C3"},
      {"CConfCuposKey", 7, FILL(CConfCuposKey, k.Init(F(0), F(1))), "A3 B4"},
      {"CLimInstitKey", 15, FILL(CLimInstitKey, k.Init(F(0), F(1), F(2))), "A3 B4 C8"},
      {"CBuyAverPriceKey", 15, FILL(CBuyAverPriceKey, k.Init(F(0), F(1), F(2))), "A3 B4 C8"},
      {"CConfirmPendKey", 20, FILL(CConfirmPendKey, k.Init(7u, F(0), F(1))), "A10 B10"},
      {"CConfirmPendKey bound", 20, FILL(CConfirmPendKey, k.Init(7u, HIGH_SEQ_CHAR)), "xFF*20"},
      {"CConfirmPendCodKey", 20, FILL(CConfirmPendCodKey, k.Init(F(0), F(1))), "A10 B10"},
      {"CConfirmPendMarketKey", 23, FILL(CConfirmPendMarketKey, k.Init(F(0), F(1), F(2))),
       "A3 B10 C10"},
      {"CGenDataKey", 12, FILL(CGenDataKey, k.Init(F(0))), "A12"},
      {"CFixPriceKey", 26, FILL(CFixPriceKey, k.Init(F(0), F(1), F(2), F(3), F(4), F(5))),
       "A3 B1 C8 D2 E2 F10"},
      {"CConnDmServerKey", 4, FILL(CConnDmServerKey, k.Init(F(0))), "A4"},
      {"CCcyPairTermKey", 32, FILL(CCcyPairTermKey, k.Init(F(0), F(1), F(2), F(3), F(4))),
       "A3 B3 C10 D8 E8"},
      {"CHolidayKey", 11, FILL(CHolidayKey, k.Init(F(0), F(1))), "A1 B10"},
      {"CRFQRequestKey", 21, FILL(CRFQRequestKey, k.Init(F(0), F(1), F(2), F(3))), "A3 B8 C4 D6"},
      {"CRFQReqQuorvexKey", 13, FILL(CRFQReqQuorvexKey, k.Init(F(0), F(1), F(2))), "A3 B4 C6"},
      {"CRFQReqVRTKey", 14, FILL(CRFQReqVRTKey, k.Init(F(0), F(1), F(2))), "A4 B4 C6"},
      {"CRFQEntryQuorvexKey", 21, FILL(CRFQEntryQuorvexKey, k.Init(F(0), F(1), F(2), F(3))),
       "A3 B4 C6 D8"},
      {"CRFQEntryQuorvexKey from request", 21,
       [](Probe& p) {
         // Here the order of fields is shared: the request key's 3 + 4 + 6 = 13 bytes open the
         // entry key, and the last field adds 8 to make 21.
         CRFQReqQuorvexKey req;
         req.Init(F(0), F(1), F(2));
         CRFQEntryQuorvexKey k;
         p.New(k);
         k.Init(&req, F(3));
         return p.Got(k);
       },
       "A3 B4 C6 D8"},
      {"CRFQEntryQuorvexKey whole", 21, FILL(CRFQEntryQuorvexKey, k.Init(F(0))), "A21"},
      {"CConfigCreditKey", 8, FILL(CConfigCreditKey, k.Init(F(0), F(1), F(2))), "A3 B4 C1"},
      {"CPolicyCreditKey", 13, FILL(CPolicyCreditKey, k.Init(F(0), F(1), F(2), F(3))),
       "A3 B8 C1 D1"},
      {"CPolicyCreditKey bound", 13, FILL(CPolicyCreditKey, k.Init(F(0), LOW_SEQ_CHAR)),
       "A3 x00*10"},
      {"COrderKeyUser", 33, FILL(COrderKeyUser, k.Init(F(0), F(1), F(2), F(3), F(4), F(5), F(6))),
       "A4 B4 C3 D10 E1 F1 G10"},
      {"COrderKeyUser bound", 33, FILL(COrderKeyUser, k.Init(F(0), F(1), HIGH_SEQ_CHAR)),
       "A4 B4 xFF*25"},
      {"CVoiceTermKey", 6, FILL(CVoiceTermKey, k.Init(F(0), F(1))), "A3 B3"},
      {"CNamecheckKey", 11, FILL(CNamecheckKey, k.Init(F(0), F(1))), "A3 B8"},
      {"CQuorvexTradeKey", 30, FILL(CQuorvexTradeKey, k.Init(F(0), F(1), F(2), F(3), F(4))),
       "A3 B6 C10 D10 E1"},
      {"CAceptacionKey", 10, FILL(CAceptacionKey, k.Init(F(0))), "A10"},
      {"CCcyPairKey", 7, FILL(CCcyPairKey, k.Init(F(0), F(1), F(2))), "A1 B3 C3"},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p;
    // Has to come before the checks, since running the case is what fills the Probe.
    std::string got = c.fill(p);
    EXPECT_EQ(p.new_len, c.len);
    EXPECT_TRUE(p.new_zero) << "a new key is all 0x00";
    EXPECT_TRUE(p.copy_deep) << "a copy holds the same bytes in its own buffer";
    EXPECT_EQ(got.size(), static_cast<size_t>(c.len));
    EXPECT_EQ(got, Expect(c.want));
  }
}

// Fields lie next to each other without terminators, so each pointer is read with the field's
// width. The maturity date, for example, starts at byte 3 + 2 + 2 + 10 + 1 = 18.
TEST(KeyFill, AccessorsPointIntoTheKey) {
  CSummaryKey s;
  s.Init(F(0), F(1), F(2), F(3), F(4), F(5));
  EXPECT_EQ(std::string(s.Get_Market(), 3), Expect("A3"));
  EXPECT_EQ(std::string(s.Get_Xdays(), 2), Expect("B2"));
  EXPECT_EQ(std::string(s.Get_Days(), 2), Expect("C2"));
  EXPECT_EQ(std::string(s.Get_Text_Term(), 10), Expect("D10"));
  EXPECT_EQ(std::string(s.Get_Level(), 1), Expect("E1"));
  EXPECT_EQ(std::string(s.Get_Maturity_Date(), 8), Expect("F8"));

  CBranchesPairKey bp;
  bp.Init(F(0), F(1), F(2));
  char *m = nullptr, *b1 = nullptr, *b2 = nullptr;
  // Hands out pointers into the key's buffer and not copies, so they must not be used after the
  // key is gone.
  bp.Get_Elements(&m, &b1, &b2);
  EXPECT_EQ(std::string(m, 3), Expect("A3"));
  EXPECT_EQ(std::string(b1, 8), Expect("B8"));
  EXPECT_EQ(std::string(b2, 8), Expect("C8"));

  CConfigCreditKey cc;
  cc.Init(F(0), F(1), F(2));
  char *market = nullptr, *flag = nullptr;
  cc.Get(&market, nullptr, &flag);  // null out-parameters are skipped
  EXPECT_EQ(std::string(market, 3), Expect("A3"));
  EXPECT_EQ(std::string(flag, 1), Expect("C1"));

  // The time is kept beside the 20 key bytes, which hold the two 10-byte fields and nothing else.
  // It still takes part in the order, so two keys with equal bytes can differ in rank.
  CConfirmPendKey cp;
  EXPECT_EQ(cp.end_curtime, 0u);
  cp.Init(77u, F(0), F(1));
  EXPECT_EQ(cp.end_curtime, 77u);
}

// ---- order, bounds, patterns ------------------------------------------------------

CBranchesKey Branch(const char* code8) {
  // Init takes eight bytes whatever they are, so code8 must have that many. Zeros inside the
  // literal are kept as key bytes.
  CBranchesKey k;
  k.Init(code8);
  return k;
}

// The pair 7F and 80 is the telling one: as signed chars 0x80 would be -128 and sort first. The
// last row shows that an early byte outranks everything after it.
TEST(KeyOrder, BytewiseAsUnsignedBytes) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
    bool equal;
  } cases[] = {
      {"0001 ABC", "0001XABC", true, false},  // a blank sorts before letters
      {"0001XYZ1", "0001XYZ1", false, true},
      {"0001XYZ2", "0001XYZ1", false, false},
      {"0001XYZ\x7F", "0001XYZ\x80", true, false},  // bytes compare unsigned
      {"0001XYZ\xFF", "0002\x01\x01\x01\x01", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    CBranchesKey a = Branch(c.a), b = Branch(c.b);
    EXPECT_EQ(a < b, c.less);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a != b, !c.equal);
    // Equal keys must not be less in either direction; std::map relies on this to see them as one
    // key.
    if (c.equal) {
      EXPECT_FALSE(b < a);
    }
  }
  CBranchesKey n1, n2;
  EXPECT_TRUE(n1 == n2);
  EXPECT_FALSE(n1 < n2);

  // Integers inside a key sort by their stored bytes, least significant
  // first, the same on every build: 256 (00 01) before 1 (01 00).
  CEsquemaKey e256, e1;
  e256.Init("SCHEME01", 256u);
  e1.Init("SCHEME01", 1u);
  // A walk over such keys does not follow the numbers, and two numbers do not bound the ones
  // between them: 257 is stored as 01 01 and so falls between 1 (01 00) and 2 (02 00).
  EXPECT_TRUE(e256 < e1);
  CEnvCrc32Key crc256, crc1;
  crc256.Init(0x100LL);
  crc1.Init(0x1LL);
  EXPECT_TRUE(crc256 < crc1);
}

TEST(KeyOrder, BoundsEncloseExactlyTheKeysSharingTheLeadingFields) {
  std::map<CBranchesKey, int> index;
  const char* codes[] = {"0000ZZZZ", "0001\0\0\0\0", "0001 ABC", "0001XABC",
                         "0001\xFF\xFF\xFF\xFF", "0002    ", "00010000"};
  // The value is the position in codes, so the expected list below reads as positions in walk
  // order.
  for (int i = 0; i < 7; i++) index[Branch(codes[i])] = i;

  CBranchesKey low, high;
  low.Init("0001", LOW_SEQ_CHAR);
  high.Init("0001", HIGH_SEQ_CHAR);
  EXPECT_EQ(Bytes(low), std::string("0001\0\0\0\0", 8));
  EXPECT_EQ(Bytes(high), std::string("0001\xFF\xFF\xFF\xFF", 8));

  std::vector<int> found;
  // lower_bound takes in a key equal to low, and upper_bound stops behind a key equal to high. So
  // codes 1 and 4, whose tails are all 00 and all FF, are both found. Code 6 comes before 3
  // because the digit 0 sorts before X.
  for (auto it = index.lower_bound(low); it != index.upper_bound(high); ++it)
    found.push_back(it->second);
  EXPECT_EQ(found, (std::vector<int>{1, 2, 6, 3, 4}));

  // The same for a key whose bound keeps more than one leading field.
  CSummaryKey s1, s2, s3, lo, hi;
  s1.Init("USD", "01", "02", "TERM      ", "1", "20260101");
  // The tail equals the high bound's fill, so s2 and hi are the same key and neither is less. In
  // s3 the N of TERN already exceeds the M of TERM, so its zero tail cannot bring it back under
  // the bound.
  s2.Init("USD", "01", "02", "TERM      ", "\xFF", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
  s3.Init("USD", "01", "02", "TERN      ", "\0", "\0\0\0\0\0\0\0\0");
  lo.Init("USD", "01", "02", "TERM      ", LOW_SEQ_CHAR);
  hi.Init("USD", "01", "02", "TERM      ", HIGH_SEQ_CHAR);
  EXPECT_TRUE(lo < s1);
  EXPECT_TRUE(s1 < hi);
  EXPECT_FALSE(s2 < lo);
  EXPECT_FALSE(hi < s2);
  EXPECT_TRUE(hi < s3);
}

TEST(KeyOrder, KeysOfDifferentLengthsAreReportedAndNeverOverread) {
  // The comparison reports through the current host, so this object has to exist before any keys
  // of unequal length are compared.
  TestHost host;
  ASSERT_EQ(Cur_Vorn, &host) << "reports reach this host";
  const char* msg = "Error. Key comparison between keys with different length!";
  // Exact-size buffers, so that a read past either key trips the sanitizer.
  CUserKey four;
  four.Init("0001");
  CBranchesKey eight = Branch("0001XYZ1");
  CUserKey other;
  other.Init("0002");

  // Held as base pointers so that one operator meets keys of two classes. Each pair is tried both
  // ways round: the report does not excuse a contradictory order, as a map would break on one.
  struct Case {
    const CBaseKey* a;
    const CBaseKey* b;
    bool less;
  } cases[] = {
      {&four, &eight, true},    // equal over 4 bytes: the shorter key first
      {&eight, &four, false},
      {&other, &eight, false},  // "0002" > "0001"
      {&eight, &other, true},
  };
  for (const Case& c : cases) {
    // Emptied on each pass; otherwise the count of one below would include the reports of earlier
    // rows.
    host.Clear();
    EXPECT_EQ(*c.a < *c.b, c.less);
    auto errors = host.Errors();
    ASSERT_EQ(errors.size(), 1u) << "one report per comparison";
    EXPECT_EQ(errors[0].text, msg);
    EXPECT_EQ(errors[0].code, 1);
  }
  host.Clear();
  // Different lengths already mean different keys, so equality has an answer with nothing to
  // report.
  EXPECT_FALSE(four == eight);
  EXPECT_TRUE(four != eight);
  EXPECT_TRUE(host.Errors().empty()) << "equality does not report";

  // COrderKey keeps the same rule against a key of another class.
  COrderKey order;
  order.Init("USD", "0000000001", LOW_SEQ_CHAR, 1);
  CCityKey city;
  city.Init("USD");
  host.Clear();
  // The first three bytes agree, and the order key with its 25 bytes is the longer one, so it is
  // not the lesser.
  EXPECT_FALSE(order < city);
  EXPECT_TRUE(host.Reported(msg));
  EXPECT_FALSE(order == city);
}

// The pattern is the argument and the key is the object asked. A question mark also stands for a
// zero byte, and all other bytes must be identical, so a lower-case x does not fit X.
TEST(KeyPattern, QuestionMarkMatchesAnyByte) {
  CBranchesKey pattern = Branch("????XYZ1");
  struct Case {
    const char* key;
    int fits;
  } cases[] = {
      {"0001XYZ1", 1}, {"9999XYZ1", 1}, {"\0\0\0\0XYZ1", 1}, {"0001XYZ2", 0}, {"0001xYZ1", 0},
  };
  for (const Case& c : cases) {
    CBranchesKey k = Branch(c.key);
    EXPECT_EQ(k.Fit_Pattern(&pattern), c.fits) << c.key;
  }
  // A literal "?" in the key is matched only by the wildcard or itself.
  CBranchesKey q = Branch("000?XYZ1");
  EXPECT_EQ(q.Fit_Pattern(&pattern), 1);

  // A pattern shorter than the key cannot cover it.
  CUserKey short_pattern;
  // All four bytes of this pattern match the start of the key; the result is 0 because of the
  // length alone.
  short_pattern.Init("????");
  CBranchesKey k = Branch("0001XYZ1");
  EXPECT_EQ(k.Fit_Pattern(&short_pattern), 0);

  COrderKey ok, op;
  ok.Init("USD", "0000000123", "D", "1", "1M        ");
  // A wildcard stands for one byte, so a ten-byte field takes ten of them. Between the two
  // patterns only D and O differ, which shows that a single fixed byte decides.
  op.Init("USD", "??????????", "D", "?", "??????????");
  EXPECT_EQ(ok.Fit_Pattern(&op), 1);
  op.Init("USD", "??????????", "O", "?", "??????????");
  EXPECT_EQ(ok.Fit_Pattern(&op), 0);
}

TEST(KeyText, GetStrPrintsZerosAsBlanksInRotatingBuffers) {
  // The text keeps the key's length, with a blank for each zero byte. A key with a zero and one
  // with a blank in the same place therefore print alike, so keys have to be compared as keys and
  // not by their texts.
  CBranchesKey k = Branch("0001\0AB\0");
  EXPECT_STREQ(k.Get_Str(), "0001 AB ");

  // The buffers go round in a ring of six: the first six calls must give six addresses, and the
  // seventh comes back to the first. The earlier call in this test only shifts the starting point.
  std::vector<char*> seen;
  for (int i = 0; i < 7; i++) seen.push_back(k.Get_Str());
  for (int i = 1; i < 6; i++)
    for (int j = 0; j < i; j++) EXPECT_NE(seen[i], seen[j]);
  EXPECT_EQ(seen[6], seen[0]) << "the seventh call reuses the first call's buffer";

  // A returned text survives five later calls.
  CUserKey a, b;
  a.Init("AAAA");
  b.Init("BBBB");
  // Together with the five calls below this uses all six buffers. A caller that needs a text for
  // longer than that has to copy it.
  char* ta = a.Get_Str();
  for (int i = 0; i < 5; i++) b.Get_Str();
  EXPECT_STREQ(ta, "AAAA");

  CIdxKey idx;
  idx.Init(0, 5);
  // The two numbers are written in decimal with nothing between them: 0 and 5 give "05". Different
  // keys can thus share a text, as 1 with 23 and 12 with 3 would both read 123.
  EXPECT_STREQ(idx.Get_Str(), "05");
  idx.Init(65535, 4294967295u);
  EXPECT_STREQ(idx.Get_Str(), "655354294967295");
  std::vector<char*> idx_seen;
  for (int i = 0; i < 7; i++) idx_seen.push_back(idx.Get_Str());
  EXPECT_EQ(idx_seen[6], idx_seen[0]);
  EXPECT_NE(idx_seen[5], idx_seen[0]);

  COrderKey o;
  o.Init("USD", "0000000001", "D", "\0", "1M        ");
  // This class has a single text buffer, so the pointer t1 shows the next key's text as soon as
  // Get_Str runs again, even on another object. Two such texts cannot be held at once without a
  // copy.
  char* t1 = o.Get_Str();
  EXPECT_STREQ(t1, "USD0000000001D 1M        ");
  COrderKey o2;
  o2.Init(static_cast<int>('Z'));
  EXPECT_EQ(o2.Get_Str(), t1) << "one buffer, overwritten by each call";
  EXPECT_STREQ(t1, "ZZZZZZZZZZZZZZZZZZZZZZZZZ");

  CBranchesNumKey bn;
  // The value is above the signed 32-bit range, so a signed print would show a negative number.
  // The class keeps its number outside the byte buffer: the length is 0 and the pointer null, so
  // code that reads key bytes must look at the length first.
  bn.Init(4000000000u);
  EXPECT_STREQ(bn.Get_Str(), "4000000000");
  EXPECT_EQ(bn.m_key_len, 0);
  EXPECT_EQ(bn.Get_Key_Ptr(), nullptr);
}

TEST(KeyAssign, TakesTheOtherLengthAndBytes) {
  CUserKey four;
  four.Init("ABCD");
  CBranchesKey eight = Branch("0001XYZ1");
  // Assigning through the base reference runs the base operator, which accepts a key of another
  // class. The CUserKey then holds eight bytes: length and content come from the source, not from
  // the declared class, and the buffer stays its own.
  CBaseKey& as_base = four;
  as_base = eight;
  EXPECT_EQ(four.m_key_len, 8);
  EXPECT_EQ(Bytes(four), "0001XYZ1");
  EXPECT_NE(four.m_key, eight.m_key);
  EXPECT_TRUE(four == eight);

  CBranchesKey shrink = Branch("12345678");
  // four holds eight bytes by now, so this assignment keeps the length. The one from city then
  // shortens the key to three, and no byte of the old tail may remain in view.
  static_cast<CBaseKey&>(shrink) = four;
  CCityKey city;
  city.Init("BUE");
  static_cast<CBaseKey&>(shrink) = city;
  EXPECT_EQ(shrink.m_key_len, 3);
  EXPECT_EQ(Bytes(shrink), "BUE");

  shrink = shrink;  // self-assignment keeps the key
  EXPECT_EQ(Bytes(shrink), "BUE");

  CConfigCreditKey c1, c2;
  c1.Init("USD", "0001", "M");
  CBaseKey& vc = c2;
  // Called by name with a base reference to reach the overload that takes a CBaseKey; a plain c2 =
  // c1 would choose the class's own assignment, which c3 tests below.
  c2.operator=(static_cast<const CBaseKey&>(c1));
  EXPECT_EQ(Bytes(vc), "USD0001M");
  CConfigCreditKey c3;
  c3 = c1;
  EXPECT_EQ(Bytes(c3), "USD0001M");

  // The process-wide identity scratch key.
  EXPECT_EQ(Glb_CEnvCrc32Key.m_key_len, 8);
  // The low half is stored first, so 9 comes before 5 in the bytes. The object is shared by the
  // whole process and this test leaves its value in place.
  Glb_CEnvCrc32Key.Init((5LL << 32) | 9);
  EXPECT_EQ(Bytes(Glb_CEnvCrc32Key), std::string("\x09\0\0\0\x05\0\0\0", 8));
}

// ---- classes with an order of their own ----------------------------------------

CSeqKey Seq(const char* ds, const char* date, unsigned seq) {
  // Expects at least two bytes in ds and eight in date, the widths that CSeqKey copies.
  CSeqKey k;
  k.Init(ds, date, seq);
  return k;
}

// The rows step through the ranks one at a time: second character, first character, date, number.
// "BA" precedes "AB" because the second characters A and B are compared first. The number compares
// by value, so 2 comes before 10, and 0x80000000 is large and not negative.
TEST(OwnOrder, SequenceKeys) {
  struct Case {
    CSeqKey a;
    CSeqKey b;
    bool less;
  } cases[] = {
      {Seq("BA", "20260101", 1), Seq("AB", "20260101", 1), true},  // second character first
      {Seq("AB", "20260101", 1), Seq("BA", "20260101", 1), false},
      {Seq("AA", "20260101", 1), Seq("BA", "20260101", 1), true},
      {Seq("AB", "20251231", 9), Seq("AB", "20260101", 1), true},  // then the date
      {Seq("AB", "20260101", 2), Seq("AB", "20260101", 10), true},  // then the number
      {Seq("AB", "20260101", 10), Seq("AB", "20260101", 2), false},
      {Seq("AB", "20260101", 0x80000000u), Seq("AB", "20260101", 1), false},  // unsigned
      {Seq("AB", "20260101", 7), Seq("AB", "20260101", 7), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a < c.b, c.less) << c.a.Get_Str() << " < " << c.b.Get_Str();

  // Ordered as an index would hold them.
  std::map<CSeqKey, int> m;
  m[Seq("AB", "20260101", 10)] = 3;
  m[Seq("AB", "20260101", 2)] = 2;
  m[Seq("BA", "20260101", 99)] = 1;
  std::vector<int> order;
  for (const auto& e : m) order.push_back(e.second);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// For CIdxKey the first part outranks the second, so (1, 0) follows (0, 6). The three pairs also
// show that the order carries over from a to c, which a map depends on.
TEST(OwnOrder, IdxBranchNumAndConfirmPendKeys) {
  CIdxKey a, b, c;
  a.Init(0, 5);
  b.Init(0, 6);
  c.Init(1, 0);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b < c);
  EXPECT_TRUE(a < c);
  EXPECT_FALSE(c < a);
  EXPECT_FALSE(a == b);
  CIdxKey a2;
  a2.Init(0, 5);
  EXPECT_TRUE(a == a2);
  EXPECT_FALSE(a < a2);
  CIdxKey big;
  big.Init(0, 0x80000000u);
  EXPECT_TRUE(b < big) << "record indexes compare unsigned";

  CBranchesNumKey n1, n2;
  n1.Init(2);
  n2.Init(10);
  // By value 2 is below 10; as decimal text it would be the other way round.
  EXPECT_TRUE(n1 < n2);
  EXPECT_FALSE(n1 == n2);
  n2.Init(2);
  EXPECT_TRUE(n1 == n2);

  // The bytes are chosen against the times: p5 is filled with FF and p6 with 00, so a comparison
  // by bytes alone would put p6 first. p5b has the same time as p5, and there its digits rank
  // below FF.
  CConfirmPendKey p5, p6, p5b;
  p5.Init(5u, HIGH_SEQ_CHAR);
  p6.Init(6u, LOW_SEQ_CHAR);
  p5b.Init(5u, "0000000001", "0000000002");
  EXPECT_TRUE(p5 < p6) << "the time decides whatever the bytes";
  EXPECT_FALSE(p6 < p5);
  EXPECT_TRUE(p5b < p5) << "equal times fall back to the bytes";
}

// A decimal number as the service value holds it: sign word, then groups.
std::string Num(int sign, std::initializer_list<int> groups) {
  // A value has 64 bytes, read as 16-bit words with the low byte first. Word 0 is the sign and the
  // groups start at word 1, so up to 31 groups fit. A sign of -1 becomes FF FF, and groups that
  // are not given stay 0.
  std::string s(64, '\0');
  auto put = [&](int at, int v) {
    s[static_cast<size_t>(at)] = static_cast<char>(v & 0xFF);
    s[static_cast<size_t>(at) + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  put(0, sign);
  int w = 1;
  // w is the word number and each word takes two bytes: the fourth group lands at byte 8.
  for (int g : groups) put(2 * w++, g);
  return s;
}

// The position is split by hand with its low byte first, so the key's bytes do not depend on the
// build. A long-form type reads 64 bytes of value and therefore needs a string from Num; for the
// short form six characters are enough, and market may be null.
CServiceKey Svc(char type, const char* market, const std::string& value, uint32_t pos) {
  unsigned char p[4] = {static_cast<unsigned char>(pos), static_cast<unsigned char>(pos >> 8),
                        static_cast<unsigned char>(pos >> 16),
                        static_cast<unsigned char>(pos >> 24)};
  CServiceKey k;
  k.Init(type, market, value.data(), p);
  return k;
}

TEST(OwnOrder, ServiceKeys) {
  // Layout of the two forms.
  CServiceKey fresh;
  // The long form fills the whole key: 1 type byte + 3 + 64 + 4 = 72. The short form has no market
  // and uses 1 + 6 + 4 = 11, which leaves 61 bytes behind it.
  EXPECT_EQ(std::string(fresh.m_key, SERVICE_KEY_LEN), std::string(SERVICE_KEY_LEN, '\0'));
  CServiceKey s;
  s.Init(SERVICE_LONG_8, nullptr, F(1), F(2));
  EXPECT_EQ(std::string(s.m_key, SERVICE_KEY_LEN), Expect("x08 B6 C4 x00*61"));
  CServiceKey l;
  l.Init(SERVICE_CALC_SPOT_LINK_PROTECTION, F(0), F(1), F(2));
  EXPECT_EQ(std::string(l.m_key, SERVICE_KEY_LEN), Expect("x10 A3 B64 C4"));
  // The fill covers value and position, 64 + 4 = 68 bytes, and keeps type and market, so such a
  // key bounds one market of one type.
  l.Init(SERVICE_CALC_SPOT_LINK_PROTECTION, "USD", '\xFF');
  EXPECT_EQ(std::string(l.m_key, SERVICE_KEY_LEN), "\x10USD" + std::string(68, '\xFF'));
  s.Init(SERVICE_LONG_TRADING_RIGHTS, nullptr, '\0');
  EXPECT_EQ(std::string(s.m_key, 11), "\x03" + std::string(10, '\0'));
  EXPECT_EQ(std::string(s.m_key + 11, 61), Expect("x00*61")) << "the short bound leaves the rest";

  // The fourth group holds the units, as in 12 and 9, and groups before it weigh more: big has its
  // 1 in the first. The 5000 of half stands in the fifth group, behind the units, and makes a
  // value below 1.
  std::string twelve = Num(0, {0, 0, 0, 12});
  std::string nine = Num(0, {0, 0, 0, 9});
  std::string half = Num(0, {0, 0, 0, 0, 5000});
  std::string minus5 = Num(-1, {0, 0, 0, 5});
  std::string minus2 = Num(-1, {0, 0, 0, 2});
  std::string zero = Num(0, {});
  std::string minus_zero = Num(-1, {});
  std::string big = Num(0, {1, 0, 0, 0});
  // The type is compared first and also settles which form applies. Long keys go on with market,
  // value as a number and position; short keys with value bytes and position. Since -0 and 0 are
  // equal as values, positions 1 and 2 decide between them. Position bytes compare in stored
  // order: 1 is 01 00 00 00 and 0x0100 is 00 01 00 00, so 1 is not the lesser.
  struct Case {
    const char* what;
    CServiceKey a;
    CServiceKey b;
    bool less;
  } cases[] = {
      {"types as signed chars", Svc(-1, "USD", nine, 1), Svc(1, "USD", nine, 1), true},
      {"short form before long", Svc(15, "ZZZ", nine, 1), Svc(16, "AAA", nine, 1), true},
      {"long: market first", Svc(16, "EUR", twelve, 1), Svc(16, "USD", nine, 1), true},
      {"long: value as a number", Svc(16, "USD", nine, 5), Svc(16, "USD", twelve, 1), true},
      {"long: value as a number (rev)", Svc(16, "USD", twelve, 1), Svc(16, "USD", nine, 5), false},
      {"long: integer above decimals", Svc(16, "USD", half, 1), Svc(16, "USD", nine, 1), true},
      {"long: high group", Svc(16, "USD", twelve, 1), Svc(16, "USD", big, 1), true},
      {"long: negatives by value", Svc(16, "USD", minus5, 1), Svc(16, "USD", minus2, 1), true},
      {"long: negative below zero", Svc(16, "USD", minus2, 9), Svc(16, "USD", zero, 1), true},
      {"long: -0 equals 0, position", Svc(16, "USD", minus_zero, 1), Svc(16, "USD", zero, 2), true},
      {"long: -0 equals 0 (rev)", Svc(16, "USD", zero, 2), Svc(16, "USD", minus_zero, 1), false},
      {"long: position bytes", Svc(16, "USD", nine, 0x01), Svc(16, "USD", nine, 0x0100), false},
      {"short: value bytes", Svc(3, nullptr, "AAAAAB", 9), Svc(3, nullptr, "AAAAAC", 1), true},
      {"short: then position", Svc(3, nullptr, "AAAAAB", 1), Svc(3, nullptr, "AAAAAB", 2), true},
      {"short: equal", Svc(3, nullptr, "AAAAAB", 1), Svc(3, nullptr, "AAAAAB", 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a < c.b, c.less) << c.what;

  // A three-way result over the leading part alone: the type for short keys, type and market for
  // long ones. Value and position do not count, so 9 at position 1 and 12 at position 7 compare as
  // 0 when the market is the same.
  EXPECT_LT(Svc(2, nullptr, nine, 1).First_Part_Comp(Svc(4, nullptr, nine, 1)), 0);
  EXPECT_EQ(Svc(2, nullptr, "AAAAAA", 1).First_Part_Comp(Svc(2, nullptr, "BBBBBB", 1)), 0);
  EXPECT_LT(Svc(16, "EUR", nine, 1).First_Part_Comp(Svc(16, "USD", nine, 1)), 0);
  EXPECT_EQ(Svc(16, "USD", nine, 1).First_Part_Comp(Svc(16, "USD", twelve, 7)), 0);
}

TEST(OwnOrder, PositionKeys) {
  CPosKey fresh;
  EXPECT_EQ(fresh.m_key_position, 0u);
  EXPECT_EQ(fresh.m_key_service_type, 0);
  // The position outranks the service type: b has the lower type, -1 against 3, and still comes
  // after a. As a signed number its position would be negative and sort first. a and d are equal
  // in both parts, so neither may be less.
  CPosKey a, b, c, d;
  a.Init(5, 3);
  b.Init(0x8000000000000000ULL, -1);
  c.Init(5, -1);
  d.Init(5, 3);
  EXPECT_TRUE(a < b) << "positions compare as unsigned 64-bit";
  EXPECT_TRUE(c < a) << "equal positions: service types as signed chars";
  EXPECT_FALSE(a < d);
  EXPECT_FALSE(d < a);
}

}  // namespace
