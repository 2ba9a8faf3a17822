// Field placement and names of the trade, report, confirmation, reference,
// user, market and summary classes: every row of their layout tables, plus
// spot checks of names that must and must not be found, the head fields the
// confirmations leave unnamed and the ASCII integers with ten decimals.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "field/field.h"
#include "message/gt_reference.h"
#include "message/gt_summary.h"
#include "message/gt_user.h"
#include "message/msg_confirm.h"
#include "message/msg_price.h"
#include "message/msg_trade.h"
#include "records_util.h"

namespace {

template <class REC>
CMessage* Make(char* buffer) {
  return new REC(buffer);
}

typedef CMessage* (*MakeFn)(char*);

const std::map<std::string, MakeFn>& Classes() {
  static const std::map<std::string, MakeFn> classes = {
      {"CMsgTransMon", Make<CMsgTransMon>},
      {"CMsgPrcMntTrans", Make<CMsgPrcMntTrans>},
      {"CMsgPrcMntHour", Make<CMsgPrcMntHour>},
      {"CMsgPrcMntHourTerm", Make<CMsgPrcMntHourTerm>},
      {"CMsgPrcMntHourAmPm", Make<CMsgPrcMntHourAmPm>},
      {"CMsgPrcMntTransRentaFija", Make<CMsgPrcMntTransRentaFija>},
      {"CMsgAvgPurchasePrice", Make<CMsgAvgPurchasePrice>},
      {"CMsgPayInstruc", Make<CMsgPayInstruc>},
      {"CTamvikMsg", Make<CTamvikMsg>},
      {"CTamvikWhMsg", Make<CTamvikWhMsg>},
      {"CGTInstit", Make<CGTInstit>},
      {"CGTInsPerm", Make<CGTInsPerm>},
      {"CGTPu", Make<CGTPu>},
      {"CGTCity", Make<CGTCity>},
      {"CGTCountry", Make<CGTCountry>},
      {"CGTMoney", Make<CGTMoney>},
      {"CGTBranches", Make<CGTBranches>},
      {"CGTEmisores", Make<CGTEmisores>},
      {"CGTComitentes", Make<CGTComitentes>},
      {"CGTSubComitente", Make<CGTSubComitente>},
      {"CGTFiduciarios", Make<CGTFiduciarios>},
      {"CGTEmployee", Make<CGTEmployee>},
      {"CGTEsquema", Make<CGTEsquema>},
      {"CGTSuperGroup", Make<CGTSuperGroup>},
      {"CGTVoiceGroup", Make<CGTVoiceGroup>},
      {"CGTUser", Make<CGTUser>},
      {"CGTConnUser", Make<CGTConnUser>},
      {"CGTMarkets", Make<CGTMarkets>},
      {"CGTMarketsOld", Make<CGTMarketsOld>},
      {"CGTBranchesRfqs", Make<CGTBranchesRfqs>},
      {"CGTVoiceSummary", Make<CGTVoiceSummary>},
      {"CGTHistoryTransDayTerm", Make<CGTHistoryTransDayTerm>},
      {"CGTFixedIncomeMarkets", Make<CGTFixedIncomeMarkets>},
      {"CGTRates", Make<CGTRates>},
  };
  return classes;
}

struct LayoutRow {
  std::string cls;
  int field_id;
  std::string name;
  std::string created;
  int len;
  int pos;
};

std::vector<LayoutRow> Load_Rows() {
  std::vector<LayoutRow> rows;
  std::ifstream in(std::string(VELTA_TEST_DATA_DIR) + "/records_layout.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    LayoutRow r;
    std::string id, len, pos;
    std::getline(s, r.cls, '\t');
    std::getline(s, id, '\t');
    std::getline(s, r.name, '\t');
    std::getline(s, r.created, '\t');
    std::getline(s, len, '\t');
    std::getline(s, pos, '\t');
    r.field_id = std::stoi(id);
    r.len = std::stoi(len);
    r.pos = std::stoi(pos);
    rows.push_back(r);
  }
  return rows;
}

// Every named row is found by its name where the table puts it; every row
// created by id only lies there and has no name.
TEST(RecordFields, EveryLayoutRowLiesWhereTheTableSays) {
  std::vector<LayoutRow> rows = Load_Rows();
  ASSERT_EQ(rows.size(), 1920u);
  std::map<std::string, int> seen;
  for (const LayoutRow& r : rows) {
    if (r.created == "no") continue;
    SCOPED_TRACE(r.cls + " " + std::to_string(r.field_id) + " " + r.name);
    auto it = Classes().find(r.cls);
    ASSERT_NE(it, Classes().end());
    std::unique_ptr<CMessage> m(it->second(nullptr));
    CField* f = r.created == "named" ? m->Find_Field(r.name.c_str()) : &(*m)[r.field_id];
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_field_id, r.field_id);
    EXPECT_EQ(f->m_displacement, r.pos);
    EXPECT_EQ(f->m_len, r.len);
    if (r.created == "id_only") {
      EXPECT_FALSE(f->Is_Named());
    }
    seen[r.cls]++;
  }
  EXPECT_EQ(seen.size(), Classes().size());
}

struct NameCase {
  const char* cls;
  const char* path;
  int pos;  // -1: must not be found
};

const NameCase kNameCases[] = {
    // Confirmations name only part of the head.
    {"CTamvikMsg", "usuario", -1},
    {"CTamvikMsg", "hora", -1},
    {"CTamvikMsg", "log", -1},
    {"CTamvikMsg", "sucursal", -1},
    {"CTamvikMsg", "codigo_dataserver", 11},
    {"CTamvikMsg", "FECHA", 32},
    {"CTamvikMsg", "datos_remitente", 54},
    {"CTamvikMsg", "relleno_2_cabeza", 82},
    {"CTamvikWhMsg", "hora", -1},
    {"CTamvikWhMsg", "numero_dataserver", 17},
    // The full head where the class names it all.
    {"CMsgPrcMntHour", "usuario", 22},
    {"CMsgPayInstruc", "diezmilesima_local_remitente", 78},
    {"CMsgPayInstruc", "datos_mensaje", 83},
    {"CMsgPrcMntHourTerm", "bandera_archivo", 84},
    {"CMsgPrcMntHourTerm", "datos_historia_moneda_hora_plazo", 85},
    // Name arrays: the first element plain or numbered, by class.
    {"CGTCity", "nombre", 27},
    {"CGTCity", "nombre[1]", -1},
    {"CGTCountry", "nombre_corto[6]", 75},
    {"CGTCountry", "nombre_corto[1]", -1},
    {"CGTVoiceGroup", "nombre[1]", 30},
    {"CGTVoiceGroup", "nombre", -1},
    {"CGTFixedIncomeMarkets", "nombre[6]", 226},
    {"CGTFixedIncomeMarkets", "nombre", -1},
    // Record-data overlays without a name.
    {"CGTPu", "datos_pu", -1},
    {"CGTMarkets", "datos_markets", -1},
    {"CGTCity", "datos_city", 22},
    // Fields past the data.
    {"CGTRates", "codigo_unico_registro", 129},
    {"CGTHistoryTransDayTerm", "codigo_unico_registro", 390},
    {"CGTFixedIncomeMarkets", "codigo_unico_registro", 306},
    {"CGTSuperGroup", "numero_registros", 299},
    // Header names of every global-table record.
    {"CGTEmployee", "i_op", 3},
    {"CGTEmployee", "rec_num", 6},
    {"CGTEmployee", "data_info", 22},
    {"CGTEmployee", "env_crc32", -1},
    // A zero element and an unknown name.
    {"CGTCity", "nombre[0]", -1},
    {"CGTCity", "no_such_field", -1},
};

TEST(RecordFields, NamesThatExistAndNamesThatMustNot) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.path);
    std::unique_ptr<CMessage> m(Classes().at(c.cls)(nullptr));
    CField* f = m->Find_Field(c.path);
    if (c.pos < 0) {
      EXPECT_EQ(f, nullptr);
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->m_displacement, c.pos);
    }
  }
}

TEST(RecordFields, RecordIndexLiesSevenBytesPastTheData) {
  const char* messages[] = {"CMsgTransMon",       "CMsgPrcMntTrans",          "CMsgPrcMntHour",
                            "CMsgPrcMntHourTerm", "CMsgPrcMntHourAmPm",       "CMsgPrcMntTransRentaFija",
                            "CMsgAvgPurchasePrice", "CMsgPayInstruc",         "CTamvikMsg",
                            "CTamvikWhMsg"};
  for (const char* cls : messages) {
    SCOPED_TRACE(cls);
    std::unique_ptr<CMessage> m(Classes().at(cls)(nullptr));
    EXPECT_EQ((*m)[REC_IDX].m_displacement, m->m_data_len + 7);
    EXPECT_FALSE((*m)[REC_IDX].Is_Named());
  }
}

// The two ASCII integers whose decimals column says 10 read, write and print
// at their own width and leave their neighbours alone.
TEST(RecordFields, AsciiIntegersWithTenDecimalsKeepToTheirWidth) {
  struct Case {
    const char* name;
    int pos;
    int len;
    int value;
    const char* stored;
    const char* text;
  } cases[] = {
      {"marketid", 1001, 3, 42, " 42", "42"},
      {"marketid", 1001, 3, 999, "999", "999"},
      {"sefable", 1304, 1, 7, "7", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTamvikMsg m(nullptr);
    CField* f = m.Find_Field(c.name);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->m_displacement, c.pos);
    ASSERT_EQ(f->m_decimal_len, 10);
    m.m_data[c.pos - 1] = '<';
    m.m_data[c.pos + c.len] = '>';
    *f = c.value;
    EXPECT_EQ(std::string(m.m_data + c.pos, c.len), c.stored);
    EXPECT_EQ(m.m_data[c.pos - 1], '<');
    EXPECT_EQ(m.m_data[c.pos + c.len], '>');
    m.Init();
    EXPECT_EQ(static_cast<int>(*f), c.value);
    // The text output fits the width plus its terminator.
    char out[16];
    memset(out, '#', sizeof out);
    *f >> out;
    EXPECT_STREQ(out, c.text);
    for (int i = c.len + 1; i < static_cast<int>(sizeof out); i++) EXPECT_EQ(out[i], '#') << i;
    // Text assignment goes through the same width.
    *f = "5";
    EXPECT_EQ(m.m_data[c.pos + c.len - 1], '5');
    EXPECT_EQ(m.m_data[c.pos + c.len], '>');
  }
}

}  // namespace
