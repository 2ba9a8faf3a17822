/*
 * Checks that the session message classes put their fields at fixed byte positions and build their
 * keys from the right bytes. Tables of expected rows go through one checker, which looks each
 * field up by id and by name while a test host collects reported errors. Separate tests then cover
 * what a table cannot show: decoding a filled login buffer, the repeated entries of the log
 * request, and the key bytes. Most tests build an owned message by passing a null buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "field/fldequiv.h"
#include "message/msg_session.h"
#include "test_host.h"

namespace {

// One expected field: pos counts bytes from the start of the message, not of its body, so a body
// that follows the 80-byte head at 3 starts at 83.
struct Placed {
  int id;
  const char* name;  // null: reached by id only
  int pos;
  int len;
};

// Clears the host first, so reports made while the message was being built do not count; the final
// check covers the lookups made here.
void Check_Placed(CMessage* m, const Placed* rows, size_t n, TestHost* host) {
  host->Clear();
  for (size_t i = 0; i < n; i++) {
    const Placed& p = rows[i];
    SCOPED_TRACE(p.id);
    CField& f = (*m)[p.id];
    EXPECT_EQ(f.m_displacement, p.pos);
    EXPECT_EQ(f.m_len, p.len);
    // Compares addresses, not contents: the name must lead to the very same field object as the
    // id. A row without a name requires the field itself to be unnamed.
    if (p.name != nullptr)
      EXPECT_EQ(m->Find_Field(p.name), &f);
    else
      EXPECT_FALSE(f.Is_Named());
  }
  EXPECT_TRUE(host->Errors().empty());
}

// Rows may overlap: the whole head (3 to 82) covers the primary user code at 3, and two ids share
// the 16 bytes at 132.
const Placed kLogin[] = {
    {CODIGO_PRIMARYUSER, nullptr, 3, 4},
    {LOG, nullptr, 21, 1},
    {CABEZA, nullptr, 3, 80},
    {EQUIPO_USUARIO, nullptr, 83, 4},
    {BANDERA_LOGIN, nullptr, 87, 1},
    {NOMBRE_USUARIO, nullptr, 88, 10},
    {TIEMPO_EXPIRACION_CONEXION, nullptr, 114, 4},
    {VERSION, nullptr, 128, 4},
    {CLAVE_USUARIO_16, nullptr, 132, 16},
    {CLAVE_USUARIO_16_A, nullptr, 132, 16},
    {CODIGO_SUCURSAL_INGRESADA_4C, nullptr, 192, 4},
    {RANGO_INFERIOR_ASIGNADO_POR_DS, nullptr, 267, 4},
    {RANGO_SUPERIOR_ASIGNADO_POR_DS, nullptr, 271, 4},
    {AMBIENTE_EJECUCION_LOCAL, nullptr, 425, 32},
    {DS_VERSION_ASK_BY_IDX, nullptr, 484, 2},
};

TEST(SessionLayout, LoginFieldsByIdOnly) {
  TestHost host;
  CMsgLogin m(nullptr);
  EXPECT_EQ(m.m_data_len, 518);
  Check_Placed(&m, kLogin, sizeof kLogin / sizeof kLogin[0], &host);
  // No login field has a name.
  EXPECT_EQ(m.Find_Field("nombre_usuario"), nullptr);
  // Other classes, such as the version control message, do give this head field its name, so the
  // missing name is particular to the login.
  EXPECT_EQ(m.Find_Field("codigo_primaryuser"), nullptr);
  // The head fields it does not create answer with a report.
  host.Clear();
  // The subscript is used for its side effect alone: asking for an id the login does not create
  // must leave a report in the host.
  m[USUARIO];
  EXPECT_FALSE(host.Errors().empty());
}

TEST(SessionLayout, LoginAnswerReadsThroughTheSameLayout) {
  // The buffer needs the spare bytes beyond the 518 of data, because a message also keeps fields
  // past its data.
  std::string buf(518 + MESSAGE_EXTRA_ALLOCATED_SIZE, '\0');
  std::memcpy(&buf[87], "S", 1);
  std::memcpy(&buf[114], "0300", 4);
  std::memcpy(&buf[192], "0042", 4);
  CMsgLogin m(&buf[0]);
  EXPECT_TRUE(m[BANDERA_LOGIN] == "S");
  EXPECT_EQ(static_cast<int>(m[TIEMPO_EXPIRACION_CONEXION]), 300);
  EXPECT_EQ(std::string(m[CODIGO_SUCURSAL_INGRESADA_4C].Get_Ptr(), 4), "0042");
}

const Placed kOffLine[] = {
    {CODIGO_EQUIPO_RETIRO, nullptr, 83, 4},
    {BANDERA_EQUIPO_RETIRO, nullptr, 87, 1},
    {NOMBRE_USUARIO_RETIRO, nullptr, 88, 10},
    {BANDERA_USUARIO_RETIRO, nullptr, 98, 1},
};

const Placed kVrsCtrl[] = {
    {CODIGO_PRIMARYUSER, "codigo_primaryuser", 3, 4},
    {RELLENO_2_CABEZA, "relleno_2_cabeza", 82, 1},
    {CODIGO_PRIMARYUSER_CONTROL_VRSCTRL, "codigo_primaryuser_control", 83, 4},
    {SUCURSAL_REMITENTE_VRSCTRL, "sucursal_remitente", 87, 8},
    {SUCURSAL_4C_VRSCTRL, "sucursal_4c", 95, 4},
    {CLASE_MENSAJE_VRSCTRL, "clase_mensaje", 100, 2},
    {NUMERO_ARCHIVOS_OBJETOS_INMEDIATOS_VRSCTRL, "numero_archivos_objetos_inmediatos", 126, 4},
    {NOMBRE_USUARIO_VRSCTRL, "nombre_usuario", 164, 10},
};

const Placed kDMList[] = {
    {NUMERO_DATAMANAGERS, nullptr, 83, 2},
    {CODIGO_PU_DATAMANAGER, nullptr, 85, 40},
};

const Placed kDMTList[] = {
    {I_OP, "i_op", 3, 1},
    {DMT_TIPO_SERVIDOR, nullptr, 22, 2},
    {DMT_NUMERO, nullptr, 24, 2},
    {DMT_CODIGO_EQUIPOS, nullptr, 26, 60},
};

const Placed kTablesReq[] = {{RELLENO_TABLESREQ, nullptr, 83, 35}};

// The last data field ends at 119 + 4 = 123, the data length; the record index lies seven bytes
// further on, at 130.
const Placed kEndTrans[] = {
    {CODIGO_DATASERVER, "codigo_dataserver", 11, 2},
    {MERCADO_LOGTRANSACTION, "mercado", 83, 3},
    {O_D_LOGTRANSACTION, "o_d", 86, 1},
    {MONTO_TOTAL_LOGTRANSACTION, "monto_total", 87, 13},
    {PRECIO_LOGTRANSACTION, "precio", 100, 19},
    {CODIGO_UNICO_REGISTRO_RESUMENES_LOGTRANSACTION, "codigo_unico_registro_resumenes", 119, 4},
    {REC_IDX, nullptr, 130, 4},
};

// From texto on the fields are contiguous: 171 + 2048 = 2219, then 2222, 2223, and 2223 + 1600 =
// 3823, the data length.
const Placed kChat[] = {
    {CODIGO_PRIMARYUSER, "codigo_primaryuser", 3, 4},
    {DIEZMILESIMA_LOCAL_REMITENTE, "diezmilesima_local_remitente", 78, 4},
    {ID_CHAT, "id", 83, 64},
    {EMISOR_CHAT, "emisor", 167, 4},
    {TEXTO_CHAT, "texto", 171, 2048},
    {NUMERO_RECEPTORES_CHAT, "numero_receptores", 2219, 3},
    {TIPO_RECEPTORES_CHAT, "tipo_receptores", 2222, 1},
    {RECEPTOR_CHAT, "receptor", 2223, 1600},
    {REC_IDX, nullptr, 3830, 4},
};

const Placed kRfq[] = {
    {CODIGO_PRIMARYUSER, nullptr, 3, 4},
    {BANDERA_MENSAJE_PERSISTENTE, "bandera_mensaje_persistente", 7, 1},
    {FLAG_RFQUPDATE, nullptr, 83, 1},
    {MERCADO_RFQUPDATE, nullptr, 88, 3},
    {COD_REPLY_BRANCH_RFQUPDATE, nullptr, 91, 8},
    {COD_REQUEST_BRANCH_RFQUPDATE, nullptr, 99, 8},
};

const Placed kLogReq[] = {{PED_LOG_CLASE_LOG, nullptr, 83, 1}};

struct ClassCase {
  std::function<CMessage*()> make;
  const Placed* rows;
  size_t n;
  int data_len;
};

// Expands to two initializers, the rows pointer and the count. It needs a real array: on a
// pointer, sizeof would give a wrong count.
#define ROWS(a) a, sizeof a / sizeof a[0]

TEST(SessionLayout, FieldPositionsOfEveryClass) {
  TestHost host;
  ClassCase cases[] = {
      {[] { return new CMsgEqOffLine(nullptr); }, ROWS(kOffLine), 99},
      {[] { return new CMsgVrsCtrl(nullptr); }, ROWS(kVrsCtrl), 194},
      {[] { return new CMsgDMList(nullptr); }, ROWS(kDMList), 125},
      {[] { return new CMsgDMTList(nullptr); }, ROWS(kDMTList), 86},
      {[] { return new CMsgTablesReq(nullptr); }, ROWS(kTablesReq), 178},
      {[] { return new CMsgEndTransaction(nullptr); }, ROWS(kEndTrans), 123},
      {[] { return new CMsgChat(nullptr); }, ROWS(kChat), 3823},
      {[] { return new CMsgRFQUpdate(nullptr); }, ROWS(kRfq), 1626},
      {[] { return new CMsgLogReq(nullptr); }, ROWS(kLogReq), 983},
  };
  for (const ClassCase& c : cases) {
    // The factory returns a raw new object, so the unique_ptr takes ownership and frees it after
    // each round.
    std::unique_ptr<CMessage> m(c.make());
    SCOPED_TRACE(m->m_message_id);
    EXPECT_EQ(m->m_data_len, c.data_len);
    Check_Placed(m.get(), c.rows, c.n, &host);
  }
}

// The version control message does create relleno_2_cabeza, so a head shared by all classes
// without exceptions would fail here.
TEST(SessionLayout, ChatLeavesOutTheHeadFillers) {
  TestHost host;
  CMsgChat m(nullptr);
  EXPECT_EQ(m.Find_Field("relleno_1_cabeza"), nullptr);
  EXPECT_EQ(m.Find_Field("relleno_2_cabeza"), nullptr);
  EXPECT_NE(m.Find_Field("hora_local_remitente"), nullptr);
  EXPECT_NE(m.Find_Field("datos_remitente"), nullptr);
  // receptor ends at the message's last byte.
  EXPECT_EQ(m[RECEPTOR_CHAT].m_displacement + m[RECEPTOR_CHAT].m_len, m.m_data_len);
}

// The log request body is 36 entries of 25 bytes that the session protocol
// writes through their buffer positions; the dictionary's first entry gives
// the layout.
TEST(SessionLogRequest, EntriesFillTheBodyExactly) {
  CMsgLogReq m(nullptr);
  int body = m[PED_LOG_CLASE_LOG].m_displacement;
  EXPECT_EQ(body, 83);
  EXPECT_EQ(PED_LOG_NUM_ENTRIES * PED_LOG_ENTRY_SIZE, m.m_data_len - body);
  // 83 + 35 * 25 = 958, so the last entry takes bytes 958 to 982 of a 983-byte message.
  int last = body + (PED_LOG_NUM_ENTRIES - 1) * PED_LOG_ENTRY_SIZE;
  EXPECT_EQ(last, 958);
  EXPECT_EQ(last + PED_LOG_ENTRY_SIZE - 1, m.m_data_len - 1);

  // Offsets count from the start of an entry. The six fields add up to 1 + 2 + 8 + 6 + 4 + 4 = 25,
  // and the remainder row covers the other 35 entries, 35 * 25 = 875.
  struct {
    int id, offset, len;
  } entry[] = {
      {PED_LOG_CLASE_LOG, PED_LOG_ENTRY_CLASS, 1},
      {PED_LOG_CODIGO_DATASERVER, PED_LOG_ENTRY_DATASERVER, 2},
      {PED_LOG_FECHA_ULTIMO_MENSAJE, PED_LOG_ENTRY_DATE, 8},
      {PED_LOG_HORA_ULTIMO_MENSAJE, PED_LOG_ENTRY_HOUR, 6},
      {PED_LOG_ULTIMO_MENSAJE_DATASERVER, PED_LOG_ENTRY_LAST_DS, 4},
      {PED_LOG_ULTIMO_MENSAJE_PU, PED_LOG_ENTRY_LAST_PU, 4},
      {PED_LOG_RESTO_ULTIMO_MENSAJE, PED_LOG_ENTRY_SIZE, 875},
  };
  FIELD_Check_Consistency();
  for (const auto& e : entry) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(glb_field_equivalence[e.id].field_offset, e.offset);
    EXPECT_EQ(glb_field_equivalence[e.id].field_len, e.len);
  }

  // An entry written at its position reads back in place, and the last one
  // stays inside the message.
  char* p = m.m_data + last;
  p[PED_LOG_ENTRY_CLASS] = 'B';
  std::memcpy(p + PED_LOG_ENTRY_DATASERVER, "Z9", 2);
  std::memcpy(p + PED_LOG_ENTRY_DATE, "20261216", 8);
  std::memcpy(p + PED_LOG_ENTRY_HOUR, "000000", 6);
  put_le32(p + PED_LOG_ENTRY_LAST_DS, 7u);
  put_le32(p + PED_LOG_ENTRY_LAST_PU, 0xFFFFFFFFu);
  // Both strings get an explicit length, since the little-endian 7 contains zero bytes that would
  // otherwise end the text early.
  EXPECT_EQ(std::string(m.m_data + 958, 25),
            std::string("BZ920261216000000\x07\0\0\0\xff\xff\xff\xff", 25));
  // The first byte past the data must still be zero, which shows that the last entry did not spill
  // over.
  EXPECT_EQ(m.m_data[m.m_data_len], '\0');
}

// The key is 16 bytes: the two-byte code padded with two zeros, the eight-byte date, then the
// number in little-endian order. The expected literal is split after the zeros because \0 followed
// by the digits 20 would be read as one octal escape.
TEST(SessionEndTransaction, SequenceKeyBytes) {
  CMsgEndTransaction m(nullptr);
  m[CODIGO_DATASERVER] = "Q7";
  m[FECHA] = "20261217";
  m[NUMERO_DATASERVER] = 0xA0B0C0D0u;
  CSeqKey k;
  m.Init_Key(&k);
  ASSERT_EQ(k.m_key_len, 16);
  EXPECT_EQ(std::string(k.m_key, 16),
            std::string("Q7\0\0" "20261217" "\xd0\xc0\xb0\xa0", 16));
  // The head holds the data-server number as its stored bytes.
  EXPECT_EQ(std::string(m.m_data + 17, 4), "\xd0\xc0\xb0\xa0");

  m[REC_IDX] = 31u;
  CIdxKey idx;
  m.Init_Key(&idx);
  EXPECT_EQ(idx.rec_idx, 31u);
  EXPECT_EQ(get_le32(m.m_data + 130), 31u);
}

TEST(SessionChat, IndexKeyFromTheRecordIndexPastTheData) {
  CMsgChat m(nullptr);
  // Writes the raw bytes before anything reads the field, so the key has to pick the index up from
  // 3830, seven bytes past the 3823 of data.
  put_le32(m.m_data + 3830, 12345u);
  CIdxKey idx;
  m.Init_Key(&idx);
  EXPECT_EQ(idx.data_code, 0);
  EXPECT_EQ(idx.rec_idx, 12345u);
}

}  // namespace
