// The trade message: byte positions of its blocks, the two readings of each
// shared user/employee code, its creation order and its keys.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "field/field.h"
#include "message/msg_trade.h"
#include "records_util.h"

namespace {

struct PosCase {
  const char* name;
  int pos;
  int len;
};

// One or more fields of every block, including the unprefixed and renamed ones.
const PosCase kTradePositions[] = {
    {"codigo_dataserver", 11, 2},
    {"transmm_codigo_primaryuser", 83, 4},
    {"transmm_codigo_dataserver", 91, 2},
    {"transmm_diezmilesima_local", 158, 4},
    {"transmm_relleno_2_cabeza", 162, 1},
    {"transmm_clase_mensaje", 163, 2},
    {"transmm_bandera_prioridad", 166, 1},
    {"transmm_datos_globales", 167, 1194},
    {"transmm_codigo_postura", 171, 10},
    {"transmm_bandera_sector_financiero", 211, 1},
    {"nombre_tasa", 501, 42},
    {"transmm_codigo_grupo_enlace", 410, 4},
    {"transmm_nemotecnico", 907, 19},
    {"transmm_monto_emitido", 907, 19},
    {"transmm_error", 934, 1},
    {"transmm_tipo_operacion", 947, 2},
    {"transmm_precio_spot", 1361, 14},
    {"transmm_bandera_sector_financiero_1", 1463, 1},
    {"transmm_usuario_sucursal_intermediario", 1485, 4},
    {"transmm_usuario_empleado", 1485, 4},
    {"transmm_usuario_sucursal_intermediario_1", 1502, 4},
    {"transmm_usuario_empleado_1", 1502, 4},
    {"transmm_codigo_banco_vendedor_anterior", 2359, 8},
    {"transmm_bandera_confirmacion", 2367, 1},
};

TEST(TradeMessage, FieldsLieWhereTheLayoutPutsThem) {
  CMsgTransMon m(nullptr);
  EXPECT_EQ(m.m_data_len, 2368);
  for (const PosCase& c : kTradePositions) {
    SCOPED_TRACE(c.name);
    CField* f = m.Find_Field(c.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_displacement, c.pos);
    EXPECT_EQ(f->m_len, c.len);
  }
  EXPECT_EQ(m[REC_IDX].m_displacement, 2375);
  EXPECT_EQ(m[REC_IDX].m_len, 4);
}

// Names the trade never gives: the prefixed forms of the unprefixed fields,
// the original names of the renamed ones and the rows it does not create.
TEST(TradeMessage, NamesThatMustNotExist) {
  CMsgTransMon m(nullptr);
  const char* absent[] = {"transmm_nombre_tasa", "transmm_fcm_buyer", "transmm_error_serie",
                          "transmm_monto_comision_vendedor", "transmm_scnd_cabeza",
                          "transmm_bandera_transaccion_pendiente", "codigo_postura"};
  for (const char* name : absent) EXPECT_EQ(m.Find_Field(name), nullptr) << name;
  EXPECT_NE(m.Find_Field("TRANSMM_TIPO_COMISION_VENDEDOR"), nullptr);
  EXPECT_NE(m.Find_Field("fcm_buyer"), nullptr);
}

struct PolicyCase {
  int flag_pos;
  char flag;
  const char* user_name;
  const char* employee_name;
  int code_pos;
  bool employee_reads;
};

const PolicyCase kPolicyCases[] = {
    {211, 'E', "transmm_usuario_sucursal_intermediario", "transmm_usuario_empleado", 1485, true},
    {211, 'B', "transmm_usuario_sucursal_intermediario", "transmm_usuario_empleado", 1485, false},
    {211, 0, "transmm_usuario_sucursal_intermediario", "transmm_usuario_empleado", 1485, false},
    {1463, 'E', "transmm_usuario_sucursal_intermediario_1", "transmm_usuario_empleado_1", 1502, true},
    {1463, 'B', "transmm_usuario_sucursal_intermediario_1", "transmm_usuario_empleado_1", 1502, false},
};

TEST(TradeMessage, SharedCodeReadsAsUserOrEmployeeByItsFlag) {
  for (const PolicyCase& c : kPolicyCases) {
    SCOPED_TRACE(std::string(c.employee_name) + " flag " + (c.flag ? std::string(1, c.flag) : "NUL"));
    CMsgTransMon m(nullptr);
    m.m_data[c.flag_pos] = c.flag;
    memcpy(m.m_data + c.code_pos, "U123", 4);
    // The flag of the other pair says the opposite, so each pair follows its own.
    int other_flag = c.flag_pos == 211 ? 1463 : 211;
    m.m_data[other_flag] = c.flag == 'E' ? 'B' : 'E';
    m.Init();
    char user[8], employee[8];
    *m.Find_Field(c.user_name) >> user;
    *m.Find_Field(c.employee_name) >> employee;
    EXPECT_STREQ(c.employee_reads ? employee : user, "U123");
    EXPECT_STREQ(c.employee_reads ? user : employee, "");
  }
}

TEST(TradeMessage, EachSharedCodeKeepsItsOwnReference) {
  CMsgTransMon m(nullptr);
  EXPECT_EQ(m[USUARIO_SUCURSAL_INTERMEDIARIO].m_ref_value, _USU_);
  EXPECT_EQ(m[USUARIO_EMPLEADO].m_ref_value, _EMP_);
  EXPECT_EQ(m[USUARIO_SUCURSAL_INTERMEDIARIO_1].m_ref_value, _USU_);
  EXPECT_EQ(m[USUARIO_EMPLEADO_1].m_ref_value, _EMP_);
}

// The issued amount is created before the mnemonic it overlays.
TEST(TradeMessage, IssuedAmountTakesItsSlotBeforeTheMnemonic) {
  CMsgTransMon m(nullptr);
  int titles = m.GetFieldPos(NUMERO_TITULOS);
  EXPECT_EQ(m.GetFieldPos(MONTO_EMITIDO), titles + 1);
  EXPECT_EQ(m.GetFieldPos(NEMOTECNICO), titles + 2);
}

// A trade carries its order behind a second head, so the order's fields keep
// their message layout shifted by 80 bytes: the block starts at 87.
TEST(TradeMessage, OrderRecordSitsEightyBytesAfterTheOrderMessages) {
  CMsgTransMon m(nullptr);
  EXPECT_EQ(m[CODIGO_POSTURA].m_displacement - 80, 87 + 4);
  EXPECT_EQ(m[DATOS_GLOBALES].m_displacement - 80, 87);
}

// The second head is the order's; the sequence key reads the first.
TEST(TradeMessage, SequenceKeyIgnoresTheSecondHead) {
  std::vector<char> a = Recs_Patterned();
  std::vector<char> b = Recs_Patterned();
  for (int i = 83; i < 163; i++) b[i] = 's';
  CMsgTransMon ma(a.data()), mb(b.data());
  CSeqKey ka, kb;
  ma.Init_Key(&ka);
  mb.Init_Key(&kb);
  EXPECT_EQ(Recs_Key_Bytes(ka), Recs_Key_Bytes(kb));
  b[32] = '#';  // the first head's date
  CMsgTransMon mc(b.data());
  CSeqKey kc;
  mc.Init_Key(&kc);
  EXPECT_NE(Recs_Key_Bytes(ka), Recs_Key_Bytes(kc));
}

// The record index is kept past the data: assignment carries it, a copy of the
// transmitted bytes does not touch it.
TEST(TradeMessage, RecordIndexTravelsWithAssignmentOnly) {
  CMsgTransMon a(nullptr), b(nullptr);
  a[REC_IDX] = 4711u;
  b = a;
  EXPECT_EQ(static_cast<unsigned int>(b[REC_IDX]), 4711u);
  CMsgTransMon c(nullptr);
  c[REC_IDX] = 5u;
  c.Update_Message_Info(a.m_data);
  EXPECT_EQ(static_cast<unsigned int>(c[REC_IDX]), 5u);
}

}  // namespace
