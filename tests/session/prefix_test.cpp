// Reference lookups: every table-driven lookup unsubscribed, found, not found
// (with and without a report, with an empty field) and without a field; the
// voice groups searched unsubscribed; chat recipients by index; the scheme by
// the owner's colour; and lookups from two threads at once.
#include <thread>

#include "apply_fixture.h"
#include "message/gt_summary.h"
#include "message/msg_order.h"
#include "message/msg_trade.h"
#include "session/prefix.h"

namespace applytest {
namespace {

struct Part {
  int field;
  std::string value;
};

// One row drives both Insert and the lookup test: the owner is built from owner_class and the
// parts, the record from kind, record_class and record_data. id must equal the reference id that
// the field itself carries, which the test asserts before any lookup.
struct LookupCase {
  int id;
  void* (*lookup)(CField*, int, int*, int);
  const char* owner_class;
  int field;                  // the referencing field
  // Listed in key order. One part means that the key comes from the referencing field alone; two
  // mean that the lookup also reads a sibling field through the owner, as R and BUYER0000000001
  // give the key RBUYER0000000001.
  std::vector<Part> owner;    // other fields of the owner the key takes
  int kind;
  const char* record_class;
  std::string record_data;    // from byte 22 of the referenced record
};

// offset must be at least 22, since a negative difference would turn into a huge length. At(38, x)
// puts 16 zero bytes ahead of x, so that x lands on message byte 38.
std::string At(int offset, const std::string& bytes) {  // data bytes from message byte offset
  return std::string(static_cast<size_t>(offset - 22), '\0') + bytes;
}

// Built once on first use and kept for the whole run, so references to its rows stay valid.
// Position matters: the two-thread test takes rows 0 and 2 as the city and the institution, and
// the test of every lookup asserts 21 rows.
const std::vector<LookupCase>& Cases() {
  static const std::vector<LookupCase> cases = {
      {1, PREFIX_City_from_codigo_3c, "CMsgTransMon", SCND_CIUDAD, {{SCND_CIUDAD, "NYC"}}, 9, "CGTCity", "NYC"},
      {2, PREFIX_Emisores_from_codigo, "CMsgOrder", EMISOR, {{EMISOR, "EMI01"}}, 18, "CGTEmisores", "EMI01"},
      {3, PREFIX_Institucion_from_codigo_institucion, "CMsgTransMon", SCND_CODIGO_INSTITUCION,
       {{SCND_CODIGO_INSTITUCION, "IN01"}}, 6, "CGTInstit", "IN01"},
      {4, PREFIX_Market_from_codigo, "CMsgTransMon", MERCADO_MASTER_TMONEDA, {{MERCADO_MASTER_TMONEDA, "M01"}},
       10, "CGTMarkets", "M01"},
      {5, PREFIX_Money_from_codigo, "CMsgTransMon", MONEDA_CONTRAPARTE_TMONEDA,
       {{MONEDA_CONTRAPARTE_TMONEDA, "USD"}}, 11, "CGTMoney", "USD"},
      {6, PREFIX_Country_from_codigo, "CMsgOrder", CODIGO_PAIS, {{CODIGO_PAIS, "UY"}}, 12, "CGTCountry", "UY"},
      {7, PREFIX_Primaryuser_from_codigo, "CMsgTransMon", SCND_CODIGO_PRIMARYUSER,
       {{SCND_CODIGO_PRIMARYUSER, "PU01"}}, 8, "CGTPu", "PU01"},
      {8, PREFIX_Sucursal_from_codigo_sucursal, "CMsgTransMon", SCND_SUCURSAL, {{SCND_SUCURSAL, "BR000002"}}, 3,
       "CGTBranches", "BR000002"},
      {9, PREFIX_User_from_codigo_usuario, "CMsgOrder", USUARIO_POSTURA, {{USUARIO_POSTURA, "U007"}}, 4,
       "CGTUser", "U007"},
      {10, PREFIX_VoiceGroup_from_codigo_grupo, "CMsgOrder", CODIGO_GRUPO, {{CODIGO_GRUPO, "VG01"}}, 14,
       "CGTVoiceGroup", "VG01"},
      {11, PREFIX_SuperGroup_from_codigo, "CGTVoiceGroup", CODIGO_SUPER_GRUPO_VOICEGROUP,
       {{CODIGO_SUPER_GRUPO_VOICEGROUP, "SG01"}}, 7, "CGTSuperGroup", "SG01"},
      {12, PREFIX_InsPerm_from_codigo, "CMsgOrder", IP_ACREDITAR_COMPRADOR_MONEDA_1,
       {{IP_ACREDITAR_COMPRADOR_MONEDA_1, "IP001"}}, 13, "CGTInsPerm", "IP001"},
      {13, PREFIX_Comitentes_from_identificacion_comprador, "CMsgTransMon", IDENTIFICACION_COMPRADOR_TMONEDA,
       {{TIPO_IDENTIFICACION_COMPRADOR_TMONEDA, "R"}, {IDENTIFICACION_COMPRADOR_TMONEDA, "BUYER0000000001"}},
       19, "CGTComitentes", "RBUYER0000000001"},
      {14, PREFIX_Fiduciarios_from_codigo_comprador, "CMsgTransMon", CODIGO_ESPECIAL_FIDUCIARIO_COMPRADOR_TMONEDA,
       {{CODIGO_INSTITUCION_COMPRADOR_TMONEDA, "IN01"}, {CODIGO_ESPECIAL_FIDUCIARIO_COMPRADOR_TMONEDA, "F01"}},
       20, "CGTFiduciarios", "IN01F01"},
      {15, PREFIX_Fiduciarios_from_codigo_vendedor, "CMsgTransMon", CODIGO_ESPECIAL_FIDUCIARIO_VENDEDOR_TMONEDA,
       {{CODIGO_INSTITUCION_VENDEDOR_TMONEDA, "IN02"}, {CODIGO_ESPECIAL_FIDUCIARIO_VENDEDOR_TMONEDA, "F02"}},
       20, "CGTFiduciarios", "IN02F02"},
      {16, PREFIX_Employee_from_codigo, "CMsgOrder", USUARIO_EMPLEADO, {{USUARIO_EMPLEADO, "E001"}}, 21,
       "CGTEmployee", "E001"},
      {18, PREFIX_Comitentes_from_identificacion_vendedor, "CMsgTransMon", IDENTIFICACION_VENDEDOR_TMONEDA,
       {{TIPO_IDENTIFICACION_VENDEDOR_TMONEDA, "R"}, {IDENTIFICACION_VENDEDOR_TMONEDA, "SELLER000000001"}},
       19, "CGTComitentes", "RSELLER000000001"},
      {19, PREFIX_SubComitente_from_codigo_comitente, "CGTComitentes", CODIGO_COMITENTE_COMITENTES,
       {{CLASE_CODIGO_COMITENTES, "C"}, {CODIGO_COMITENTE_COMITENTES, "SUB000000000001"}}, 23,
       "CGTSubComitente", At(38, "CSUB000000000001")},
      {20, PREFIX_Comitente_from_id_comitente_propio, "CMsgOrder", ID_COMITENTE_PROPIO,
       {{TIPO_ID_COMITENTE_PROPIO, "P"}, {ID_COMITENTE_PROPIO, "OWN000000000001"}}, 19, "CGTComitentes",
       "POWN000000000001"},
      {21, PREFIX_Comitente_from_identificacion_contraparte, "CMsgOrder", IDENTIFICACION_CONTRAPARTE,
       {{TIPO_IDENTIFICACION_CONTRAPARTE, "T"}, {IDENTIFICACION_CONTRAPARTE, "CTP000000000001"}}, 19,
       "CGTComitentes", "TCTP000000000001"},
      {22, PREFIX_Comitente_from_id_comitente_contraparte, "CMsgOrder", ID_COMITENTE_CONTRAPARTE,
       {{TIPO_ID_COMITENTE_CONTRAPARTE, "K"}, {ID_COMITENTE_CONTRAPARTE, "CTC000000000001"}}, 19,
       "CGTComitentes", "KCTC000000000001"},
  };
  return cases;
}

// Zeroes the whole field first, so a shorter value leaves no tail of an older one. A value longer
// than the field fails the assertion and leaves the field as it was; the assertion returns from
// this helper alone, and the calling test goes on.
void Put(CMessage* m, int field, const std::string& value) {
  CField& f = (*m)[field];
  ASSERT_GE(f.m_len, static_cast<int>(value.size())) << field;
  std::memset(f.Get_Ptr(), 0, static_cast<size_t>(f.m_len));
  std::memcpy(f.Get_Ptr(), value.data(), value.size());
}

// Starts at 3, so the three-character message code does not count against an empty record.
bool AllZero(CMessage* m) {
  for (int i = 3; i < m->m_data_len; i++)
    if (m->m_data[i] != 0) return false;
  return true;
}

// A holder of field bytes that is not a message: a field over it has no
// owning message.
class BareOwner : public CFieldOwner {
 public:
  BareOwner() : buffer_(8192, '\0') {
    m_data = buffer_.data();
    m_data_len = 8000;
  }
  // Aborts the run if a lookup asks this owner for a sibling field, so the test also shows that
  // such lookups notice the missing message before they read from the owner.
  CField& operator[](int) override { std::abort(); }
  char* Get_Field_Init_Pointer(int) override { return &init_; }

 private:
  std::string buffer_;
  char init_ = 0;
};

class PrefixTest : public ApplyTest {
 protected:
  // The record the case refers to, inserted through a global-table message.
  CMessage* Insert(const LookupCase& c, uint32_t idx) {
    // The table must be empty beforehand: unless it holds exactly one record after the message,
    // null is returned and the caller's assertion stops the test. Only kind, record_class and
    // record_data of the case are used, so a case made just for Insert can leave its lookup null.
    Deliver(Gt('I', CodeOf(c.kind), idx, c.record_data, ClassLen(c.record_class)));
    CTableBase* t = G_table_id_equivalence[c.kind].Ptr_CTableBase;
    return t->Used_Num_Records() == 1 ? FindIdx(c.kind, idx) : nullptr;
  }
  static CMessage* FindIdx(int kind, uint32_t idx) {
    // Each table is reached through its own typed global. A kind without a case here gives null,
    // so a new row of Cases() with a new kind needs its case added.
    switch (kind) {
      case 3: return Glb_Branches_Table->Find_By_Idx(idx);
      case 4: return Glb_User_Table->Find_By_Idx(idx);
      case 6: return Glb_Instit_Table->Find_By_Idx(idx);
      case 7: return Glb_IntSuperGroup_Table->Find_By_Idx(idx);
      case 8: return Glb_Primaryuser_Table->Find_By_Idx(idx);
      case 9: return Glb_City_Table->Find_By_Idx(idx);
      case 10: return Glb_Markets_Table->Find_By_Idx(idx);
      case 11: return Glb_Money_Table->Find_By_Idx(idx);
      case 12: return Glb_Country_Table->Find_By_Idx(idx);
      case 13: return Glb_InsPerm_Table->Find_By_Idx(idx);
      case 14: return Glb_IntVoiceGroup_Table->Find_By_Idx(idx);
      case 18: return Glb_Emisores_Table->Find_By_Idx(idx);
      case 19: return Glb_Comitentes_Table->Find_By_Idx(idx);
      case 20: return Glb_Fiduciarios_Table->Find_By_Idx(idx);
      case 21: return Glb_Employee_Table->Find_By_Idx(idx);
      case 22: return Glb_Esquema_Table->Find_By_Idx(idx);
      case 23: return Glb_SubComitente_Table->Find_By_Idx(idx);
    }
    return nullptr;
  }
};

TEST_F(PrefixTest, EveryLookupUnsubscribedFoundAndNotFound) {
  ASSERT_EQ(Cases().size(), 21u);  // all but the scheme (17) and the chat recipients (23)
  for (const LookupCase& c : Cases()) {
    SCOPED_TRACE("reference id " + std::to_string(c.id));
    // Every applied table is emptied, so that Insert finds exactly one record in its own and no
    // lookup can match what an earlier row left.
    for (CRecordTable* t : AppliedTables()) t->Delete_All_Records();
    std::unique_ptr<CMessage> owner(MSG_Create_By_Name(c.owner_class, nullptr));
    ASSERT_NE(owner, nullptr);
    for (const Part& p : c.owner) Put(owner.get(), p.field, p.value);
    CField* field = &(*owner)[c.field];
    ASSERT_EQ(field->m_ref_value, c.id);
    CMessage* stored = Insert(c, 40);
    ASSERT_NE(stored, nullptr);
    // Reading the log also empties it; the lines of the insertion must not be taken for those of a
    // lookup.
    LogTexts();

    // The field layer's call reaches the registered lookup.
    int status = 7;
    // status starts at 7, so the 0 checked next can only have been written by the call.
    EXPECT_EQ(field->Do_Reference_Call(0, 1, &status), stored);
    EXPECT_EQ(status, 0);

    // Unsubscribed: the empty record, status untouched, nothing logged; the
    // voice groups are searched all the same.
    Glb_subscribed_code_table_id[c.kind] = 0;
    status = 1;
    CMessage* r = static_cast<CMessage*>(c.lookup(field, 0, &status, 1));
    ASSERT_NE(r, nullptr);
    if (c.id == 10) {
      EXPECT_EQ(r, stored);
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_NE(r, stored);
      EXPECT_TRUE(AllZero(r));
      EXPECT_EQ(status, 1);
    }
    // Back on before the remaining lookups, which would otherwise get the empty record whatever
    // the table holds.
    Glb_subscribed_code_table_id[c.kind] = 1;

    // Found.
    status = 1;
    EXPECT_EQ(c.lookup(field, 0, &status, 1), stored);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(c.lookup(field, 0, nullptr, 1), stored);

    // The same bytes in a field with no owning message: the lookups that
    // read the owner give the empty record; the others find by the field.
    {
      BareOwner bare;
      CAlpha alone(&bare, c.field, 1);
      ASSERT_EQ(alone.m_len, field->m_len);
      std::memcpy(alone.Get_Ptr(), field->Get_Ptr(), static_cast<size_t>(field->m_len));
      // A key of one part needs nothing but the field: NYC still finds its city. The
      // identification BUYER0000000001 lacks the type R that the owner would give, so the answer
      // is the empty record with status left at 1.
      const bool own_field = c.owner.size() == 1;
      status = 1;
      r = static_cast<CMessage*>(c.lookup(&alone, 0, &status, 1));
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r == stored, own_field);
      EXPECT_EQ(status, own_field ? 0 : 1);
      if (!own_field) {
        EXPECT_TRUE(AllZero(r));
      }
    }

    // Not found: the log line only for a non-empty field with reports on.
    for (CRecordTable* t : AppliedTables()) t->Delete_All_Records();
    const std::string line = "Field Id: (" + std::to_string(c.field) + ")";
    struct NotFound {
      bool empty_field;
      int report;
      bool logged;
    } not_found[] = {{false, 1, true}, {false, 0, false}, {true, 1, false}};
    // The order of the rows matters: the last one wipes the field and nothing refills it, so a row
    // placed after it would run with an empty field too.
    for (const NotFound& n : not_found) {
      if (n.empty_field) std::memset(field->Get_Ptr(), 0, static_cast<size_t>(field->m_len));
      status = 1;
      r = static_cast<CMessage*>(c.lookup(field, 0, &status, n.report));
      ASSERT_NE(r, nullptr);
      EXPECT_TRUE(AllZero(r));
      EXPECT_EQ(status, 1);
      std::string log = LogTexts();
      EXPECT_EQ(log.find(line) != std::string::npos, n.logged) << n.empty_field << n.report;
      EXPECT_EQ(log.find("Referenced Field was not found while searching Global Table.") != std::string::npos,
                n.logged);
    }

    // No field: the empty record, nothing else.
    status = 1;
    r = static_cast<CMessage*>(c.lookup(nullptr, 0, &status, 1));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(AllZero(r));
    EXPECT_EQ(status, 1);
  }
  EXPECT_TRUE(host_.Errors().empty());
}

// Chat recipients: type "S", three recipients; index 2 is the second branch.
TEST_F(PrefixTest, ChatRecipientsByIndex) {
  CMsgChat chat(nullptr);
  Put(&chat, TIPO_RECEPTORES_CHAT, "S");
  // The count bounds the index: 1 to 3 are recipients, while 0, 4 and 201 give null and leave
  // status alone. A recipient whose branch has no record gives the empty record, yet status still
  // becomes PREFIX_CHAT_STATUS.
  chat[NUMERO_RECEPTORES_CHAT] = 3;
  Put(&chat, RECEPTOR_CHAT, "BR000001BR000002BR000003");
  LookupCase branch{8, nullptr, "", 0, {}, 3, "CGTBranches", "BR000002"};
  CMessage* stored = Insert(branch, 41);
  ASSERT_NE(stored, nullptr);
  CField* field = &chat[RECEPTOR_CHAT];
  struct Case {
    int index;
    bool found;
    bool none;
  } cases[] = {{2, true, false}, {1, false, false}, {3, false, false}, {4, false, true}, {0, false, true},
               {201, false, true}};
  for (const Case& c : cases) {
    int status = 1;
    CMessage* r = static_cast<CMessage*>(PREFIX_Chat_from_tipo_receptores(field, c.index, &status, 1));
    if (c.none) {
      EXPECT_EQ(r, nullptr) << c.index;
      EXPECT_EQ(status, 1) << c.index;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.index;
    EXPECT_EQ(status, PREFIX_CHAT_STATUS) << c.index;
    EXPECT_EQ(r == stored, c.found) << c.index;
    if (!c.found) {
      EXPECT_TRUE(AllZero(r)) << c.index;
    }
    // The lookup leaves the field set to the recipient asked for. Codes are 8 bytes each, so for
    // index 2 the pointer stands at byte 8 of the list, on BR000002. Later users of the same field
    // see the moved index.
    EXPECT_EQ(field->m_index, c.index);
    EXPECT_EQ(std::string(field->Get_Ptr(), 8), "BR00000" + std::to_string(c.index));
  }
  // Another recipient type: none.
  Put(&chat, TIPO_RECEPTORES_CHAT, "X");
  // Index 1 is valid by the count, so null here is due to the type alone; a null status pointer is
  // accepted as well.
  EXPECT_EQ(PREFIX_Chat_from_tipo_receptores(field, 1, nullptr, 1), nullptr);
  EXPECT_TRUE(LogTexts().find("Referenced Field") == std::string::npos);
}

// The scheme: the configured code and the owner's colour; only a trade by
// term or a voice summary owns one.
TEST_F(PrefixTest, SchemeByOwnerColour) {
  // The code fills message bytes 22 to 25 and the colour bytes 81 and 82. At(81, "") adds 59
  // zeros, which makes 67 bytes in all; the resize cuts them to 61, and the little-endian 5 goes
  // into the last two, from index 59.
  std::string scheme_record = "ESQ1" + std::string(4, '\0') + At(81, "");
  scheme_record.resize(81 - 22 + 2, '\0');
  put_le16(&scheme_record[81 - 22], 5);
  LookupCase scheme{17, nullptr, "", 0, {}, ESQUEMA_CODE_ID, "CGTEsquema", scheme_record};
  CMessage* stored = Insert(scheme, 42);
  ASSERT_NE(stored, nullptr);

  CGTHistoryTransDayTerm term(nullptr);
  term[COLOR_ULTIMA_TRANS_PRECIO_HISTORYTRANSDAYTERM] = 5u;
  CGTVoiceSummary summary(nullptr);
  summary[COLOR_VOICESUMMARY] = static_cast<short>(5);
  CGTVoiceSummary other_colour(nullptr);
  // High byte set: a field whose last byte is zero counts as empty (and a
  // miss through it logs nothing), as for colour 5 below.
  other_colour[COLOR_VOICESUMMARY] = static_cast<short>(0x0600);
  CMsgOrder order(nullptr);

  struct Case {
    const char* scheme_code;
    CField* field;
    bool found;
    bool logged;
  } cases[] = {
      {"ESQ1", &term[COLOR_ULTIMA_TRANS_PRECIO_HISTORYTRANSDAYTERM], true, false},
      {"ESQ1", &summary[COLOR_VOICESUMMARY], true, false},
      {"ESQ1", &other_colour[COLOR_VOICESUMMARY], false, true},
      {"ESQ1", &order[EMISOR], false, false},  // neither kind of owner: no report
      {"", &term[COLOR_ULTIMA_TRANS_PRECIO_HISTORYTRANSDAYTERM], false, false},
      {"ESQ2", &term[COLOR_ULTIMA_TRANS_PRECIO_HISTORYTRANSDAYTERM], false, false},
  };
  // Filled in so that the order's row cannot owe its silence to an empty field. The rows hold
  // pointers to the fields, so the lookup sees the value set here.
  Put(&order, EMISOR, "EMI01");
  for (const Case& c : cases) {
    // The whole code is cleared before the copy, which brings no terminator, so the row with the
    // empty code does not run with the ESQ1 of the row before it.
    std::memset(Glb_Esquema_Code, 0, sizeof Glb_Esquema_Code);
    std::memcpy(Glb_Esquema_Code, c.scheme_code, std::strlen(c.scheme_code));
    LogTexts();
    int status = 1;
    CMessage* r = static_cast<CMessage*>(PREFIX_Esquema_from_codigo(c.field, 0, &status, 1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r == stored, c.found) << c.scheme_code;
    EXPECT_EQ(status, c.found ? 0 : 1);
    if (!c.found) {
      EXPECT_TRUE(AllZero(r));
    }
    EXPECT_EQ(LogTexts().find("Referenced Field") != std::string::npos, c.logged) << c.scheme_code;
  }
}

// Two threads looking up different tables at once, many times: each finds
// its own record, never the other's (keys are per thread).
TEST_F(PrefixTest, LookupsOnTwoThreadsKeepTheirKeys) {
  const LookupCase& city = Cases()[0];
  const LookupCase& instit = Cases()[2];
  CMessage* a = Insert(city, 50);
  CMessage* b = Insert(instit, 51);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::unique_ptr<CMessage> oa(MSG_Create_By_Name(city.owner_class, nullptr));
  std::unique_ptr<CMessage> ob(MSG_Create_By_Name(instit.owner_class, nullptr));
  for (const Part& p : city.owner) Put(oa.get(), p.field, p.value);
  for (const Part& p : instit.owner) Put(ob.get(), p.field, p.value);
  CField* fa = &(*oa)[city.field];
  CField* fb = &(*ob)[instit.field];
  // Each counter is written by one thread and read after both joins, so neither needs to be
  // atomic.
  int wrong_a = 0, wrong_b = 0;
  std::thread ta([&] {
    // Reporting is off and status is null, so the loop does nothing but look up. A key shared by
    // the threads could be overwritten between its filling and the search; the result would then
    // differ from the expected record and be counted.
    for (int i = 0; i < 20000; i++) wrong_a += city.lookup(fa, 0, nullptr, 0) != a;
  });
  std::thread tb([&] {
    for (int i = 0; i < 20000; i++) wrong_b += instit.lookup(fb, 0, nullptr, 0) != b;
  });
  ta.join();
  tb.join();
  EXPECT_EQ(wrong_a, 0);
  EXPECT_EQ(wrong_b, 0);
}

}  // namespace
}  // namespace applytest
