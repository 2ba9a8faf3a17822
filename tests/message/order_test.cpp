/*
 * Pins the byte-level contract of the order message CMsgOrder and the order record CGTOrder: where
 * fields sit in m_data, which bytes Init_Key gathers into keys, and what assignment carries over.
 * The tests write raw bytes or assign through operator[], then read back by another path, so the
 * buffer layout and the field access check one another. The key tests fill the buffer with a
 * pattern and build the expected key from the same buffer the key hook reads. Offsets depend on
 * one another, so a layout change has to be carried through the table and the literal positions
 * together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "message/msg_order.h"
#include "test_host.h"

namespace {

// One row of the layout table. The order data block starts at 87 in the message and at 22 in the
// record, so a field inside it sits 65 bytes further on in the message: CODIGO_POSTURA is at 91
// and at 26.
struct Placed {
  int id;
  int msg_pos;  // -1: the record class only
  int rec_pos;  // -1: the message class only
  // A length of -1 skips the length check. DATA_INFO needs this because its length differs between
  // the classes and is compared after the loop.
  int len;
};

// Positions in the order message (record block at 87) and the order record
// (at 22), from the buffer layouts.
const Placed kPlaced[] = {
    {CLASE_MENSAJE, 83, -1, 2},
    {BANDERA, 85, -1, 1},
    {BANDERA_PRIORIDAD, 86, -1, 1},
    {DATA_INFO, 87, 22, -1},
    {DATOS_GLOBALES, 87, 22, 1194},
    {CODIGO_POSTURA, 91, 26, 10},
    {MERCADO, 87 + 55, 22 + 55, 3},
    {O_D, 87 + 59, 22 + 59, 1},
    {PRECIO, 87 + 130, 22 + 130, 19},
    {BANDERA_SECTOR_FINANCIERO, 87 + 44, 22 + 44, 1},
    {NEMOTECNICO, 87 + 740, 22 + 740, 19},
    {MONTO_EMITIDO, 87 + 740, 22 + 740, 19},
    {VRT_LOGIN_NAME_1, 87 + 446, -1, 16},
    {IP_ACREDITAR_VENDEDOR_MONEDA_2, 87 + 1189, 22 + 1189, 5},
    {DATOS_ADICIONALES_TRANSACCION, 1281, -1, 62},
    {PRECIO_SPOT, 1281, -1, 14},
    {USUARIO_SUCURSAL_INTERMEDIARIO, 1405, -1, 4},
    {USUARIO_EMPLEADO, 1405, -1, 4},
    {BANDERA_AGRESOR, 1503, -1, 1},
    {REC_IDX, 1511, 10, 4},
    {ENVIRONMENT, 1530, 18, 4},
    {CODIGO_DATASERVER_ORDEN, 1534, 1216, 2},
    {BANDERA_DIFERIDO, 1536, 1218, 1},
    {CODIGO_UNICO_REGISTRO, -1, 1216, 4},
};

// The 1194-byte block ends at 87 + 1194 = 1281 in the message, where the message's own fields
// begin, and at 22 + 1194 = 1216 in the record, where the server code follows.
TEST(OrderLayout, FieldPositionsInMessageAndRecord) {
  TestHost host;
  CMsgOrder msg(nullptr);
  CGTOrder rec(nullptr);
  // Clearing after both objects exist means that the error check below covers the field lookups,
  // not the construction.
  host.Clear();
  for (const Placed& p : kPlaced) {
    SCOPED_TRACE(p.id);
    if (p.msg_pos >= 0) {
      EXPECT_EQ(msg[p.id].m_displacement, p.msg_pos);
      if (p.len > 0) {
        EXPECT_EQ(msg[p.id].m_len, p.len);
      }
    }
    if (p.rec_pos >= 0) {
      EXPECT_EQ(rec[p.id].m_displacement, p.rec_pos);
      if (p.len > 0) {
        EXPECT_EQ(rec[p.id].m_len, p.len);
      }
    }
  }
  // Every field above is one the classes create: no report.
  EXPECT_TRUE(host.Errors().empty());
  // The message's data_info covers the whole payload, the record's its data.
  EXPECT_EQ(msg[DATA_INFO].m_len, 1417);
  EXPECT_EQ(rec[DATA_INFO].m_len, 1194);
  // In both classes this equals the position of CODIGO_DATASERVER_ORDEN. In the message that is
  // the byte after ENVIRONMENT, 1530 + 4.
  EXPECT_EQ(msg.m_msg_displacement, 1534);
  EXPECT_EQ(rec.m_msg_displacement, 1216);
  // Names are the same in both classes.
  EXPECT_EQ(msg.Find_Field("codigo_postura"), &msg[CODIGO_POSTURA]);
  // The message was asked in lower case and the record in upper case, so the lookup must accept
  // both spellings.
  EXPECT_EQ(rec.Find_Field("CODIGO_POSTURA"), &rec[CODIGO_POSTURA]);
  EXPECT_NE(msg.Find_Field("vrt_login_name_1"), nullptr);
  // A name the class does not create gives a null pointer, matching the -1 for the record in
  // kPlaced.
  EXPECT_EQ(rec.Find_Field("vrt_login_name_1"), nullptr);
}

// Assigning an integer to MSG_NUMBER_FIELD must rewrite the first three characters as decimal
// text. One object is reused, so each code has to replace the one before it completely.
TEST(OrderLayout, OneSendBufferServesTheThreeOrderCodes) {
  CMsgOrder msg(nullptr);
  EXPECT_EQ(std::string(msg.m_data, 3), "111");
  for (int code : {MSS_ORDEN_RFQ, MSS_ORDEN_2, MSS_ORDEN}) {
    msg[MSG_NUMBER_FIELD] = code;
    EXPECT_EQ(std::string(msg.m_data, 3), std::to_string(code));
  }
}

// The user and employee codes overlay one another; the flag picks which
// reading shows the bytes.
TEST(OrderPolicy, FlagPicksUserOrEmployeeReading) {
  // A flag field together with the two fields that share one position and are told apart by it.
  struct Pair {
    int flag, user, employee;
  } pairs[] = {
      {BANDERA_SECTOR_FINANCIERO, USUARIO_SUCURSAL_INTERMEDIARIO, USUARIO_EMPLEADO},
      {BANDERA_SECTOR_FINANCIERO_1, USUARIO_SUCURSAL_INTERMEDIARIO_1, USUARIO_EMPLEADO_1},
  };
  for (const Pair& p : pairs) {
    // Of these values 'E' alone selects the employee reading; another letter or a blank falls back
    // to the user reading.
    for (char flag : {'E', 'X', ' '}) {
      SCOPED_TRACE(std::string(1, flag) + " " + std::to_string(p.user));
      CMsgOrder msg(nullptr);
      // The bytes are written once, through the user's position, so the employee half of the test
      // means something only if both positions are equal.
      ASSERT_EQ(msg[p.user].m_displacement, msg[p.employee].m_displacement);
      std::memcpy(msg.m_data + msg[p.user].m_displacement, "U123", 4);
      msg.m_data[msg[p.flag].m_displacement] = flag;
      // Both pointers are fetched before either is read, so asking for the hidden reading must not
      // disturb the shown one. The hidden field reads as an empty string although its bytes are
      // still in the buffer.
      const char* shown = flag == 'E' ? msg[p.employee].Get_Ptr() : msg[p.user].Get_Ptr();
      const char* hidden = flag == 'E' ? msg[p.user].Get_Ptr() : msg[p.employee].Get_Ptr();
      EXPECT_EQ(std::string(shown, 4), "U123");
      EXPECT_EQ(hidden[0], '\0');
    }
  }
  // The other pair's flag does not govern.
  CMsgOrder msg(nullptr);
  // 1405 is the position of the first pair in kPlaced. With 'E' in the second pair's flag alone,
  // the first pair must still give its user reading.
  std::memcpy(msg.m_data + 1405, "U123", 4);
  msg.m_data[msg[BANDERA_SECTOR_FINANCIERO_1].m_displacement] = 'E';
  EXPECT_EQ(std::string(msg[USUARIO_SUCURSAL_INTERMEDIARIO].Get_Ptr(), 4), "U123");
  // The record installs none.
  CGTOrder rec(nullptr);
  EXPECT_EQ(rec[CODIGO_POSTURA].m_policy_f, nullptr);
}

// Distinct bytes in every position, so that a key shows which field bytes it
// took and in which order.
void Fill_Pattern(CMessage* m) {
  // Starts at 3 so that the message number in the first three characters survives. Values run from
  // 33 to 122, so no byte is zero or blank: position 3 gets 33 + 21 = 54, position 4 gets 61. The
  // sequence repeats after 90 positions.
  for (int i = 3; i < m->m_data_len; i++) m->m_data[i] = static_cast<char>('!' + (i * 7) % 90);
}

// Reads m_data directly instead of calling Get_Ptr, so neither a policy nor a zero byte inside the
// field can change or shorten the expected value.
std::string Field_Bytes(CMessage* m, int id) {
  CField& f = (*m)[id];
  return std::string(m->m_data + f.m_displacement, static_cast<size_t>(f.m_len));
}

// The order of the ids is the expectation itself: it has to match the order in which the key
// stores its parts.
std::string Fields(CMessage* m, std::initializer_list<int> ids) {
  std::string out;
  for (int id : ids) out += Field_Bytes(m, id);
  return out;
}

// Uses the key's length rather than a terminator, because keys may hold binary zeros.
std::string Key_Bytes(const CBaseKey& k) { return std::string(k.m_key, static_cast<size_t>(k.m_key_len)); }

// The key is market 3, order code 10, side 1, sub-market 1 and term 10, 25 bytes in all. The call
// goes through a CMessage pointer, so both classes must supply the hook and give the same bytes in
// spite of their different offsets.
TEST(OrderKeys, OrderKeyBytesInBothClasses) {
  CMsgOrder msg(nullptr);
  CGTOrder rec(nullptr);
  for (CMessage* m : std::initializer_list<CMessage*>{&msg, &rec}) {
    // The pattern has to go in first, since it would overwrite the readable values set below.
    Fill_Pattern(m);
    std::memcpy(m->m_data + (*m)[MERCADO].m_displacement, "123", 3);
    std::memcpy(m->m_data + (*m)[CODIGO_POSTURA].m_displacement, "ORD4567890", 10);
    m->m_data[(*m)[O_D].m_displacement] = 'D';
    m->m_data[(*m)[SUB_MERCADO].m_displacement] = 'S';
    std::memcpy(m->m_data + (*m)[TEXTO_TERM].m_displacement, "TERM 1Y   ", 10);
    COrderKey k;
    m->Init_Key(&k);
    EXPECT_EQ(Key_Bytes(k), std::string("123ORD4567890DSTERM 1Y   "));
  }
}

TEST(OrderKeys, SequenceAndIndexKeysOfTheMessage) {
  CMsgOrder msg(nullptr);
  std::memcpy(msg.m_data + 11, "AB", 2);        // codigo_dataserver
  std::memcpy(msg.m_data + 32, "20261217", 8);  // fecha
  put_le32(msg.m_data + 17, 0x01020304u);       // numero_dataserver
  CSeqKey s;
  msg.Init_Key(&s);
  // The key is 16 bytes: the server code with two zero bytes, the date, then the number lowest
  // byte first. The literal is split because \0 followed by the digit 2 would be read as one octal
  // escape, and the length is given because of the zeros inside.
  EXPECT_EQ(Key_Bytes(s), std::string("AB\0\0" "20261217" "\x04\x03\x02\x01", 16));

  // These writes wait until the sequence key has been checked: the one at 10 covers bytes 10 to 13
  // and so overwrites the server code at 11.
  put_le32(msg.m_data + 1511, 77u);  // the record index past the data
  put_le32(msg.m_data + 10, 99u);    // not the header's: the message has none
  CIdxKey idx;
  msg.Init_Key(&idx);
  EXPECT_EQ(idx.data_code, 0);
  EXPECT_EQ(idx.rec_idx, 77u);

  CGTOrder rec(nullptr);
  // In the record the index does live at 10, as the REC_IDX row of kPlaced says, so here the same
  // position supplies the key.
  put_le32(rec.m_data + 10, 55u);
  CIdxKey ridx;
  rec.Init_Key(&ridx);
  EXPECT_EQ(ridx.rec_idx, 55u);
}

// Each record hook takes its fields' bytes in the order given.
TEST(OrderKeys, RecordHooksTakeTheirFieldsInOrder) {
  CGTOrder rec(nullptr);
  Fill_Pattern(&rec);
  // The branch and user hooks look at this flag, and 'N' steers them to the order's own branch and
  // user. The bank side has its own test below.
  rec.m_data[rec[BANDERA_BROKER_POSTURA].m_displacement] = 'N';
  CMessage* m = &rec;
  // The key is built when the lambda runs, while the wanted bytes are taken from the record when
  // the table is set up. Nothing may alter the record in between.
  struct Case {
    const char* name;
    std::function<std::string()> key;
    std::string want;
  };
  // Both voice keys take just the first 12 bytes of NOMBRE_TITULO. The general price key has the
  // price before BANDERA_FISICO_COMPENSACION, while the voice price key has that flag first and
  // uses PRECIO_ASIGNADO as its price.
  std::vector<Case> cases = {
      {"login name",
       [&] { COrderKeyLoginName k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {MERCADO, VRT_LOGIN_NAME, O_D, CODIGO_POSTURA})},
      {"instrument feed",
       [&] { CInstrumentFeedKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {MERCADO, NIVEL, FECHA_VENCIMIENTO, XDIAS, DIAS, TEXTO_TERM, O_D, USUARIO_POSTURA})},
      {"postura", [&] { CPosturaKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {CODIGO_POSTURA})},
      {"summary", [&] { CSummaryKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {MERCADO, XDIAS, DIAS, TEXTO_TERM, NIVEL, FECHA_VENCIMIENTO})},
      {"term", [&] { CTermKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {MERCADO, TEXTO_TERM})},
      {"voice summary",
       [&] { CVoiceSummaryKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {MERCADO, CODIGO_GRUPO}) + Field_Bytes(m, NOMBRE_TITULO).substr(0, 12) +
           Fields(m, {TEXTO_TERM, MONEDA, CONCERTACION, XDIAS, DIAS, FECHA_VALOR, CAMA_DE_MONTO,
                      TIPO_OPERACION, LINEA_PICO})},
      {"general price",
       [&] { CPriceG7MarketKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {MERCADO, NIVEL, FECHA_VENCIMIENTO, XDIAS, DIAS, TEXTO_TERM, SUB_MERCADO, O_D,
                  CODIGO_CATEGORIA, PRECIO, BANDERA_FISICO_COMPENSACION, FECHA_POSTURA,
                  HORA_OPERACION, CODIGO_POSTURA})},
      {"voice price",
       [&] { CPriceVoicemarketKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {MERCADO, XDIAS, DIAS, CODIGO_GRUPO}) +
           Field_Bytes(m, NOMBRE_TITULO).substr(0, 12) +
           Fields(m, {MONEDA, CONCERTACION, FECHA_VALOR, CAMA_DE_MONTO, TIPO_OPERACION,
                      LINEA_PICO, O_D, CODIGO_CATEGORIA, BANDERA_FISICO_COMPENSACION,
                      PRECIO_ASIGNADO, RESTRICCION_PARA_ORDENAMIENTO, NUMERO_RONDA,
                      HORA_OPERACION, CODIGO_POSTURA})},
      {"branches (not broker)", [&] { CBranchesKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {CODIGO_SUCURSAL_POSTURA})},
      {"user (not broker)", [&] { CUserKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {USUARIO_POSTURA})},
      {"market user", [&] { CMarketUserKey k; m->Init_Key(&k); return Key_Bytes(k); },
       Fields(m, {MERCADO, USUARIO_POSTURA})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key(), c.want);
  }
}

// 'S' files the order under the bank's code and user; 'N' and a zero byte both keep the order's
// own. The market user key must make the same choice as the user key, so it is compared with the
// market followed by that key.
TEST(OrderKeys, BrokerOrdersFileUnderTheBank) {
  CGTOrder rec(nullptr);
  Fill_Pattern(&rec);
  for (char flag : {'S', 'N', '\0'}) {
    SCOPED_TRACE(flag);
    rec.m_data[rec[BANDERA_BROKER_POSTURA].m_displacement] = flag;
    bool broker = flag == 'S';
    CBranchesKey b;
    rec.Init_Key(&b);
    EXPECT_EQ(Key_Bytes(b), Field_Bytes(&rec, broker ? CODIGO_BANCO_POSTURA : CODIGO_SUCURSAL_POSTURA));
    CUserKey u;
    rec.Init_Key(&u);
    EXPECT_EQ(Key_Bytes(u), Field_Bytes(&rec, broker ? USUARIO_BANCO : USUARIO_POSTURA));
    CMarketUserKey mu;
    rec.Init_Key(&mu);
    EXPECT_EQ(Key_Bytes(mu), Field_Bytes(&rec, MERCADO) + Key_Bytes(u));
  }
}

// The pattern leaves '<' as the record's own side: position 81 gives 33 + 567 % 90 = 60. The 'D'
// and 'O' found in the keys can therefore come only from the caller.
TEST(OrderKeys, RangeBoundsTakeTheCallersSide) {
  CGTOrder rec(nullptr);
  Fill_Pattern(&rec);
  CPriceG7MarketKey g;
  rec.Init_Key(&g, "D", HIGH_SEQ_CHAR);
  EXPECT_EQ(std::string(g.m_key, 27),
            Fields(&rec, {MERCADO, NIVEL, FECHA_VENCIMIENTO, XDIAS, DIAS, TEXTO_TERM, SUB_MERCADO}));
  EXPECT_EQ(g.m_key[27], 'D');
  EXPECT_EQ(static_cast<unsigned char>(g.m_key[28]), 0xFF);
  // This is the first price byte. Bids sort from high to low by default, so the upper bound needs
  // the lowest fill here.
  EXPECT_EQ(static_cast<unsigned char>(g.m_key[29]), 0x00);  // bid, default method
  CPriceVoicemarketKey v;
  rec.Init_Key(&v, "O", LOW_SEQ_CHAR);
  EXPECT_EQ(std::string(v.m_key, 11), Fields(&rec, {MERCADO, XDIAS, DIAS, CODIGO_GRUPO}));
  EXPECT_EQ(v.m_key[34], 'O');
  // Byte 36 is the order type, which sorts from high to low in the voice key, so the lower bound
  // holds 0xFF there.
  EXPECT_EQ(static_cast<unsigned char>(v.m_key[36]), 0xFF);
}

// Price-time order of records through the holder: per side, best first.
TEST(OrderKeys, HolderOrdersRecordsBySideAndPrice) {
  // A higher bid and a lower offer come first.
  struct Case {
    char side;
    const char* first;
    const char* second;
  } cases[] = {{'D', "101.0000", "100.0000"}, {'O', "100.0000", "101.0000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    CGTOrder a(nullptr), b(nullptr);
    for (CGTOrder* r : {&a, &b}) {
      (*r)[O_D] = std::string(1, c.side).c_str();
      // The codes favour the second record, so a comparison that ignored the price would fail.
      std::memcpy(r->m_data + (*r)[CODIGO_POSTURA].m_displacement, r == &a ? "Z000000000" : "A000000000", 10);
    }
    // Prices are right-aligned in 19 characters: "101.0000" has 8, so 11 blanks go in front.
    std::string p1 = std::string(19 - std::strlen(c.first), ' ') + c.first;
    std::string p2 = std::string(19 - std::strlen(c.second), ' ') + c.second;
    std::memcpy(a.m_data + a[PRECIO].m_displacement, p1.data(), 19);
    std::memcpy(b.m_data + b[PRECIO].m_displacement, p2.data(), 19);
    CPriceOrderKey ka, kb;
    a.Init_Key(&ka);
    b.Init_Key(&kb);
    // Holders without an inner key compare false both ways, so this has to hold before the order
    // is tested.
    ASSERT_NE(ka.m_internal_price, nullptr);
    EXPECT_TRUE(ka < kb);
    EXPECT_FALSE(kb < ka);
    CPriceG7MarketKey full;
    a.Init_Key(&full);
    EXPECT_EQ(Key_Bytes(*ka.m_internal_price), Key_Bytes(full));

    // Both bounds are built from the first record, yet they must also enclose the second, which
    // shares the leading fields.
    CPriceOrderKey low, high;
    a.Init_Key(&low, std::string(1, c.side).c_str(), LOW_SEQ_CHAR);
    a.Init_Key(&high, std::string(1, c.side).c_str(), HIGH_SEQ_CHAR);
    for (CPriceOrderKey* k : {&ka, &kb}) {
      EXPECT_TRUE(low < *k);
      EXPECT_TRUE(*k < high);
    }
  }
  // A holder for a class type without an inner key asks the record nothing.
  CGTOrder r(nullptr);
  CPriceOrderKey odd(9);
  r.Init_Key(&odd);
  EXPECT_EQ(odd.m_internal_price, nullptr);
}

// The four bytes at 1216 are stored lowest first, so 0x00444241 becomes 41 42 44 00: two bytes of
// server code, the flag 'D' and a zero. Writing "XY" and "Z" gives 58 59 5A 00, which reads back
// as 0x005A5958.
TEST(OrderRecord, UniqueNumberOverlaysServerCodeAndDeferredFlag) {
  CGTOrder rec(nullptr);
  rec[CODIGO_UNICO_REGISTRO] = 0x00444241u;  // "ABD" then 0
  EXPECT_EQ(std::string(rec[CODIGO_DATASERVER_ORDEN].Get_Ptr(), 2), "AB");
  EXPECT_EQ(rec[BANDERA_DIFERIDO].Get_Ptr()[0], 'D');

  // The reverse, on a record whose unique number holds no cached value.
  CGTOrder other(nullptr);
  other[CODIGO_DATASERVER_ORDEN] = "XY";
  other[BANDERA_DIFERIDO] = "Z";
  EXPECT_EQ(static_cast<unsigned int>(other[CODIGO_UNICO_REGISTRO]), 0x005A5958u);
  EXPECT_EQ(get_le32(other.m_data + 1216), 0x005A5958u);
}

// REC_IDX and ENVIRONMENT both lie past the message's payload, which ends at 87 + 1417 = 1504.
// Assignment must copy the first and leave the target's zero in the second.
TEST(OrderMessage, AssignmentCarriesTheRecordIndexButNotTheEnvironment) {
  CMsgOrder a(nullptr), b(nullptr);
  a[REC_IDX] = 4242u;
  a[ENVIRONMENT] = 0x00510000u;
  std::memcpy(a.m_data + a[CODIGO_POSTURA].m_displacement, "ORD0000001", 10);
  b = a;
  EXPECT_EQ(static_cast<unsigned int>(b[REC_IDX]), 4242u);
  EXPECT_EQ(static_cast<unsigned int>(b[ENVIRONMENT]), 0u);
  EXPECT_EQ(std::string(b[CODIGO_POSTURA].Get_Ptr(), 10), "ORD0000001");

  // The record's unique number starts right where its data block ends, at 1216, and must still be
  // copied.
  CGTOrder r1(nullptr), r2(nullptr);
  r1[CODIGO_UNICO_REGISTRO] = 9u;
  r2 = r1;
  EXPECT_EQ(static_cast<unsigned int>(r2[CODIGO_UNICO_REGISTRO]), 9u);
}

}  // namespace
