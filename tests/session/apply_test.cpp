// Applying global-table messages: every kind against every operation letter,
// the range message, the data-manager list, the known data servers and the
// level-1 completion, with the fixtures of the length and code bounds.
#include <cstdio>

#include "apply_fixture.h"

namespace applytest {
namespace {

// Outcomes, one letter per operation letter of kLetters:
//   i insert   u update   d delete   h hash answer   e end   l list entry
//   n not applied   - nothing
const char kLetters[] = "ICABHLzRDUtZSQNP";

struct KindCase {
  int kind;
  const char* record_class;  // what the message is laid out as
  CRecordTable* (*table)();
  CMessage* (*find)(uint32_t idx);
  const char* outcomes;
};

#define T(x) []() -> CRecordTable* { return x; }, [](uint32_t i) -> CMessage* { return x->Find_By_Idx(i); }

const KindCase kKindCases[] = {
    {0, "CGTBranches", nullptr, nullptr, "nnnnnnnnnnnnnnnn"},
    {1, "CGTOrder", T(Glb_Order_Table), "nnnnnnnnnnnnnnnn"},
    {2, "CGTVoiceSummary", T(Glb_VoiceSummary_Table), "nnnnnnnnnnnnnnnn"},
    {3, "CGTBranches", T(Glb_Branches_Table), "iiudhhe---------"},
    {4, "CGTUser", T(Glb_User_Table), "iiud--e---------"},
    {5, "CMsgDMTList", nullptr, nullptr, "ll----e---------"},
    {6, "CGTInstit", T(Glb_Instit_Table), "iiudhhe---------"},
    {7, "CGTSuperGroup", T(Glb_IntSuperGroup_Table), "iiudhhe---------"},
    {8, "CGTPu", T(Glb_Primaryuser_Table), "iiudhhe---------"},
    {9, "CGTCity", T(Glb_City_Table), "iiudhhe---------"},
    {10, "CGTMarkets", T(Glb_Markets_Table), "iiud--e---------"},
    {11, "CGTMoney", T(Glb_Money_Table), "iiudhhe---------"},
    {12, "CGTCountry", T(Glb_Country_Table), "iiudhhe---------"},
    {13, "CGTInsPerm", T(Glb_InsPerm_Table), "iiudhhe---------"},
    {14, "CGTVoiceGroup", T(Glb_IntVoiceGroup_Table), "iiudhhe---------"},
    {15, "CGTFixedIncomeMarkets", T(Glb_IntFixedIncomeMarkets_Table), "iiud--e---------"},
    // Level-2 tables: their end counts for nothing.
    {16, "CGTHistoryTransDayTerm", T(Glb_IntHistoryTransDayTerm_Table), "iiud------------"},
    {17, "CGTRates", T(Glb_IntRates_Table), "iiud------------"},
    {18, "CGTEmisores", T(Glb_Emisores_Table), "iiudhhe---------"},
    {19, "CGTComitentes", T(Glb_Comitentes_Table), "iiudhhe---------"},
    {20, "CGTFiduciarios", T(Glb_Fiduciarios_Table), "iiudhhe---------"},
    {21, "CGTEmployee", T(Glb_Employee_Table), "iiudhhe---------"},
    {22, "CGTEsquema", T(Glb_Esquema_Table), "iiudhhe---------"},
    {23, "CGTSubComitente", T(Glb_SubComitente_Table), "iiudhhe---------"},
};

// Record data with every byte set, so that every key field is filled.
std::string Pattern(int kind, char variant) {
  std::string d(200, '\0');
  for (size_t i = 0; i < d.size(); i++) d[i] = static_cast<char>('A' + (kind + i) % 26);
  d[28] = variant;  // past the 22 + 4 of the shortest key: changes content only
  return d;
}

int Used(const KindCase& c) { return c.table ? c.table()->Used_Num_Records() : -1; }

class KindLetterTest : public ApplyTest {};

TEST_F(KindLetterTest, EveryKindAgainstEveryLetter) {
  ASSERT_EQ(std::strlen(kLetters), 16u);
  int dm_code = 0;
  for (const KindCase& c : kKindCases) {
    ASSERT_EQ(std::strlen(c.outcomes), 16u) << c.kind;
    const int code = c.kind == 0 ? 999 : CodeOf(c.kind);
    const int len = ClassLen(c.record_class);
    ASSERT_GT(len, 0) << c.record_class;
    for (int li = 0; kLetters[li] != 0; li++) {
      const char op = kLetters[li];
      const char want = c.outcomes[li];
      SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind) + " letter " + op);
      for (CRecordTable* t : AppliedTables()) t->Delete_All_Records();
      ROWMILL_Reset_Primary_Tables_Check();
      ROWMILL_Register_Ref_Table(c.kind);
      host_.Clear();

      // A stored record under index 7 for the update and delete letters.
      if (c.table) {
        Deliver(Gt('I', code, 7, Pattern(c.kind, 'x'), len));
        c.table()->Delete_All_Records();
        if (want == 'u' || want == 'd') {
          Deliver(Gt('I', code, 7, Pattern(c.kind, 'x'), len));
          ASSERT_EQ(Used(c), 1);
        }
      }
      const int used = Used(c);
      const uint32_t not_applied = Glb_Not_Applied_Mss;
      const int dms = glb_dm_dest_list.Get_Numbers()[0];
      const int ends = L_Ref_Table_End_Rec[c.kind];

      std::string data = Pattern(c.kind, 'y');
      if (c.kind == DATAMANAGER_LIST_ID) {
        // Type 1, one code never seen before.
        char head[4];
        put_le16(head, 1);
        put_le16(head + 2, 1);
        char dm[16];
        std::snprintf(dm, sizeof dm, "Q%03d", dm_code++ % 1000);
        data = std::string(head, 4) + std::string(dm, 4);
      }
      std::string m = Gt(op, code, 7, data, len);
      if (op == 'H' || op == 'L') {
        put_le16(&m[6], 0xFFFF);  // names entries it does not hold
        if (c.table) c.table()->m_hash_query_outstanding = 1;  // the query it answers
      }
      const int events = Deliver(m);
      if (c.table) c.table()->m_hash_query_outstanding = 0;

      EXPECT_EQ(Glb_Not_Applied_Mss - not_applied, want == 'n' ? 1u : 0u);
      EXPECT_EQ(glb_dm_dest_list.Get_Numbers()[0] - dms, want == 'l' ? 1 : 0);
      EXPECT_EQ(L_Ref_Table_End_Rec[c.kind], want == 'e' ? ends - 1 : ends);
      EXPECT_EQ(host_.Reported("Hash answer"), want == 'h') << host_.Errors().size();
      EXPECT_EQ(events, c.kind == USER_CODE_ID ? ROWMILL_EVENT_USER_RECORD : 0);
      if (c.table) {
        int expect_used = used + (want == 'i' ? 1 : 0) - (want == 'd' ? 1 : 0);
        EXPECT_EQ(Used(c), expect_used);
        CMessage* r = want == 'i' || want == 'u' ? c.find(7) : nullptr;
        if (want == 'i' || want == 'u') {
          ASSERT_NE(r, nullptr);
          EXPECT_EQ(r->m_data[22 + 28], 'y');  // the message's content, not the earlier one
        }
      }
      Drain(Glb_Recv_Mss);
      Drain(Glb_Send_Mss);
    }
  }
}

}  // namespace
}  // namespace applytest
