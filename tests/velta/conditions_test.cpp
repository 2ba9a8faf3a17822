// Login conditions: postfix evaluation over the message under evaluation,
// equality by field kind, LIKE, the stack's over- and underflow, and what
// AddLoginCondition refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch_support.h"
#include "velta/velta_lib.h"

namespace {

using veltatest::RecordingHost;

struct Leaf {
  const char* field;  // "&" or "|" for an operator node
  const char* op;
  const char* value;
};

// An order holding known values in fields of several kinds.
std::unique_ptr<CMsgOrder> Sample(const char* usuario = "U001", unsigned titulos = 7) {
  auto m = std::make_unique<CMsgOrder>(nullptr);
  m->Zero_Data_Buffer();
  m->Init();
  (*m)[0] = 111;
  *m->Find_Field("numero_titulos") = titulos;                  // unsigned 32-bit
  *m->Find_Field("points_forward") = "12.75";                  // ASCII decimal
  *m->Find_Field("divisor_precio") = static_cast<short>(-5);   // signed 16-bit
  *m->Find_Field("billetes_1_dolar") = static_cast<unsigned short>(65535);  // unsigned 16-bit
  *m->Find_Field("linea") = -3;                                // signed 32-bit
  *m->Find_Field("mercado") = 69;                              // ASCII integer
  *m->Find_Field("usuario") = usuario;                         // text
  m->Init();
  return m;
}

class Conditions : public testing::Test {
 protected:
  void TearDown() override { host_.m_fit_fields.EraseAll(); }
  int Add(const Leaf& l) {
    return host_.AddLoginCondition(const_cast<char*>("Orden_Transaccion"), const_cast<char*>(l.field),
                                   const_cast<char*>(l.op), const_cast<char*>(l.value));
  }
  RecordingHost host_;
};

TEST_F(Conditions, PostfixCasesOverTheMessageUnderEvaluation) {
  struct Case {
    const char* what;
    std::vector<Leaf> leaves;
    int expected;
  };
  const std::vector<Case> cases = {
      {"no condition", {}, 1},
      {"unsigned 32-bit 7 == 7", {{"numero_titulos", "==", "7"}}, 1},
      {"unsigned 32-bit 7 == 8", {{"numero_titulos", "==", "8"}}, 0},
      {"ascii decimal 12.75 == 12.2", {{"points_forward", "==", "12.2"}}, 1},
      {"ascii decimal 12.75 == 13", {{"points_forward", "=", "13"}}, 0},
      // A value past 64 bits, or not a number, against 12.75: the leaf fails.
      {"ascii decimal beyond 64 bits", {{"points_forward", "==", "1e30"}}, 0},
      {"ascii decimal beyond 64 bits, negative", {{"points_forward", "==", "-1e19"}}, 0},
      {"ascii decimal not a number", {{"points_forward", "==", "nan"}}, 0},
      {"ascii decimal infinite", {{"points_forward", "==", "inf"}}, 0},
      {"signed 16-bit", {{"divisor_precio", "==", "-5"}}, 1},
      {"unsigned 16-bit cut to 16 bits", {{"billetes_1_dolar", "==", "131071"}}, 1},
      {"signed 32-bit", {{"linea", "==", " -3"}}, 1},
      {"ascii integer", {{"mercado", "==", "69"}}, 1},
      {"text", {{"usuario", "==", "U001"}}, 1},
      {"like", {{"usuario", "like", "U0%"}}, 1},
      {"LIKE in capitals", {{"usuario", "LIKE", "X%"}}, 0},
      {"not like", {{"usuario", "Not Like", "U0%"}}, 0},
      {"!= is always false", {{"usuario", "!=", "X"}}, 0},
      {"or lifts a false leaf", {{"usuario", "!=", "X"}, {"mercado", "==", "69"}, {"|", "", ""}}, 1},
      {"two leaves: the second decides", {{"mercado", "==", "1"}, {"mercado", "==", "69"}}, 1},
      {"two leaves: the second decides (false)", {{"mercado", "==", "69"}, {"mercado", "==", "1"}}, 0},
      {"one leaf and an and: with the initial 1", {{"mercado", "==", "69"}, {"&", "", ""}}, 1},
      {"stack: A B & C |", {{"mercado", "==", "69"}, {"linea", "==", "0"}, {"&", "", ""},
                            {"usuario", "==", "U001"}, {"|", "", ""}}, 1},
      {"stack: A B | C &", {{"mercado", "==", "69"}, {"linea", "==", "0"}, {"|", "", ""},
                            {"usuario", "==", "X"}, {"&", "", ""}}, 0},
      {"a value beginning with & acts as the operator",
       {{"mercado", "==", "1"}, {"linea", "==", "-3"}, {"mercado", "==", "&"}}, 0},
  };
  auto msg = Sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.m_fit_fields.EraseAll();
    for (const Leaf& l : c.leaves) ASSERT_EQ(Add(l), 0) << l.field;
    EXPECT_EQ(host_.m_fit_fields.FitConditions(111, msg.get()), c.expected);
    // Each code has its own conditions.
    EXPECT_EQ(host_.m_fit_fields.FitConditions(113, msg.get()), 1);
  }
  EXPECT_TRUE(host_.Of("error").empty());
}

// Every operator on every kind a view offers, with values past 2^31, past
// 2^53 and up to 16 integer digits, and negatives in the decimal kind's own
// written form. A wrong verdict loses the message for good: a rejected one is
// marked processed.
TEST_F(Conditions, EveryOperatorOnEveryKindWithWideAndNegativeValues) {
  struct Case {
    int code;
    const char* field;
    const char* text;  // stored through the field as a text (kinds 5, 6)
    long long number;  // stored as a number otherwise
    const char* op;
    const char* value;
    int expected;
  };
  // 87's "precio_x_monto_total_dia" is an ASCII decimal of 16 integer
  // positions and 9 decimals.
  const char* amount = "precio_x_monto_total_dia";
  const Case cases[] = {
      {87, amount, "10000000000.00", 0, "==", "10000000000", 1},
      {87, amount, "10000000000.00", 0, "==", "2147483647", 0},
      {87, amount, "3000000000.50", 0, "=", "2147483647", 0},
      {87, amount, "3000000000.50", 0, "=", "3000000000.99", 1},
      {87, amount, "-3000000000.50", 0, "==", "-3000000000", 1},
      {87, amount, "-3000000000.50", 0, "==", "3000000000", 0},
      {87, amount, "12.75", 0, "==", "12", 1},
      {87, amount, "-12.75", 0, "==", "-12", 1},
      {87, amount, "-12.75", 0, "==", "-12.9", 1},
      {87, amount, "-12.75", 0, "==", "12", 0},
      {87, amount, "-0.75", 0, "==", "0", 1},
      {87, amount, "0.25", 0, "==", "-0.5", 1},
      // Past 2^53 a double can no longer tell these apart.
      {87, amount, "9007199254740993.25", 0, "==", "9007199254740993", 1},
      {87, amount, "9007199254740993.25", 0, "==", "9007199254740992", 0},
      {87, amount, "9999999999999999.50", 0, "==", "9999999999999999", 1},
      {87, amount, "9999999999999999.50", 0, "==", "10000000000000000", 0},
      {87, amount, "-999999999999999.50", 0, "==", "-999999999999999", 1},
      {87, amount, "12.75", 0, "==", "1.2e1", 1},
      {87, amount, "10000000000.00", 0, "like", "%10000000000.0%", 1},
      {87, amount, "-12.75", 0, "like", "-%12.75%", 1},
      {87, amount, "-12.75", 0, "not like", "-%12.75%", 0},
      {87, amount, "-12.75", 0, "not like", "%13%", 1},
      // The order's ASCII decimal of 15 integer positions.
      {111, "valor_actual_dividido_para_10", "-123456789012.5", 0, "==", "-123456789012", 1},
      {111, "valor_actual_dividido_para_10", "-123456789012.5", 0, "like", "%-%", 1},
      // Unsigned 32-bit: the value as an unsigned 32-bit number.
      {111, "numero_titulos", nullptr, 4294967295LL, "==", "4294967295", 1},
      {111, "numero_titulos", nullptr, 4294967295LL, "==", "-1", 1},
      {111, "numero_titulos", nullptr, 4294967295LL, "==", "2147483647", 0},
      {111, "numero_titulos", nullptr, 0, "==", "4294967296", 1},
      {111, "numero_titulos", nullptr, 2147483648LL, "=", "2147483648", 1},
      {111, "numero_titulos", nullptr, 7, "like", "%", 1},
      {111, "numero_titulos", nullptr, 7, "not like", "%", 0},
      // Unsigned 16-bit: the value cut to 16 bits.
      {111, "billetes_1_dolar", nullptr, 0, "==", "4294967296", 1},
      {111, "billetes_1_dolar", nullptr, 0, "==", "18446744073709551616", 1},
      {111, "billetes_1_dolar", nullptr, 65535, "==", "4294967295", 1},
      {111, "billetes_1_dolar", nullptr, 65535, "==", "2147483647", 1},
      {111, "billetes_1_dolar", nullptr, 65535, "==", "65534", 0},
      {111, "billetes_1_dolar", nullptr, 5, "like", "%", 1},
      // Signed 32-bit, signed 16-bit, ASCII integer: a value past the range
      // equals nothing.
      {111, "linea", nullptr, 2147483647, "==", "2147483647", 1},
      {111, "linea", nullptr, 2147483647, "==", "2147483648", 0},
      {111, "linea", nullptr, -2147483647LL - 1, "==", "-2147483648", 1},
      {111, "linea", nullptr, -2147483647LL - 1, "==", "-2147483649", 0},
      {111, "linea", nullptr, -3, "not like", "%", 0},
      {111, "divisor_precio", nullptr, 32767, "==", "32767", 1},
      {111, "divisor_precio", nullptr, -5, "==", "4294967291", 0},
      {111, "divisor_precio", nullptr, -5, "=", "-5", 1},
      {111, "divisor_precio", nullptr, -5, "like", "%", 1},
      {111, "mercado", nullptr, 69, "==", "69", 1},
      {111, "mercado", nullptr, 69, "==", "4294967365", 0},
      {111, "mercado", nullptr, -7, "==", "-7", 1},
      {111, "mercado", nullptr, 69, "like", "%69", 1},
      {111, "mercado", nullptr, 69, "not like", "%69", 0},
      // Text.
      {111, "usuario", "U001", 0, "==", "U001", 1},
      {111, "usuario", "U001", 0, "=", "U002", 0},
      {111, "usuario", "U001", 0, "like", "U_0%", 1},
      {111, "usuario", "U001", 0, "not like", "U_0%", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + (c.text != nullptr ? c.text : std::to_string(c.number)) +
                 " " + c.op + " " + c.value);
    std::unique_ptr<CMessage> msg;
    if (c.code == 111) {
      msg = Sample();
    } else {
      msg = std::make_unique<CMsgPrcMntTrans>(nullptr);
      msg->Zero_Data_Buffer();
      msg->Init();
      (*msg)[0] = c.code;
    }
    CField* f = msg->Find_Field(c.field);
    ASSERT_NE(f, nullptr);
    switch (f->m_type) {
      case FLD_NUM_ASCII_DOUBLE:
      case FLD_ALPHA: *f = c.text; break;
      case FLD_SHORT: *f = static_cast<short>(c.number); break;
      case FLD_UNSIGNED_SHORT: *f = static_cast<unsigned short>(c.number); break;
      case FLD_UNSIGNED_INT: *f = static_cast<unsigned int>(c.number); break;
      default: *f = static_cast<int>(c.number); break;
    }
    msg->Init();
    if (c.text != nullptr && c.text[0] == '-' && f->m_type == FLD_NUM_ASCII_DOUBLE) {
      // The kind's own form: the sign first, then blanks up to the digits
      // when the value leaves room.
      const std::string stored(f->Get_Ptr(), static_cast<size_t>(f->m_len));
      ASSERT_EQ(stored[0], '-') << stored;
      if (std::strlen(c.text) < 10) {
        ASSERT_EQ(stored[1], ' ') << stored;
      }
    }
    host_.m_fit_fields.EraseAll();
    ASSERT_EQ(host_.AddLoginCondition(const_cast<char*>(COMMON_Get_Message_Name(c.code)),
                                      const_cast<char*>(c.field), const_cast<char*>(c.op),
                                      const_cast<char*>(c.value)),
              0);
    EXPECT_EQ(host_.m_fit_fields.FitConditions(c.code, msg.get()), c.expected);
  }
  EXPECT_TRUE(host_.Of("error").empty());
}

// The field is found in the message evaluated, whatever message was looked
// at before: two messages, two answers, alternately.
TEST_F(Conditions, EachMessageIsReadFromItsOwnBytes) {
  ASSERT_EQ(Add({"usuario", "==", "U001"}), 0);
  ASSERT_EQ(Add({"numero_titulos", "==", "7"}), 0);
  ASSERT_EQ(Add({"&", "", ""}), 0);
  auto yes = Sample("U001", 7);
  auto no = Sample("U002", 7);
  auto no2 = Sample("U001", 8);
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(host_.m_fit_fields.FitConditions(111, yes.get()), 1);
    EXPECT_EQ(host_.m_fit_fields.FitConditions(111, no.get()), 0);
    EXPECT_EQ(host_.m_fit_fields.FitConditions(111, no2.get()), 0);
  }
  // A change of bytes in place is seen at the next evaluation.
  *yes->Find_Field("usuario") = "U009";
  EXPECT_EQ(host_.m_fit_fields.FitConditions(111, yes.get()), 0);
}

TEST_F(Conditions, StackUnderAndOverflowAreReportedAndEvaluationCompletes) {
  auto msg = Sample();
  // An operator with nothing below the initial entry.
  ASSERT_EQ(Add({"&", "", ""}), 0);
  ASSERT_EQ(Add({"&", "", ""}), 0);
  EXPECT_EQ(host_.m_fit_fields.FitConditions(111, msg.get()), 1);
  auto under = host_.Of("error", 14);
  ASSERT_FALSE(under.empty());
  EXPECT_EQ(under[0].text.rfind("Error evaluating login conditions pos (", 0), 0u) << under[0].text;
  host_.m_fit_fields.EraseAll();
  host_.Clear();
  // 201 leaves: the last ones overwrite the top entry, which decides.
  for (int i = 0; i < 200; i++) ASSERT_EQ(Add({"mercado", "==", "69"}), 0);
  ASSERT_EQ(Add({"mercado", "==", "1"}), 0);
  EXPECT_EQ(host_.m_fit_fields.FitConditions(111, msg.get()), 0);
  auto over = host_.Of("error", 14);
  ASSERT_FALSE(over.empty());
  EXPECT_EQ(over[0].text, "Error evaluating login conditions pos (200)");
}

TEST_F(Conditions, AddRefusesKindsAndFieldsAndLeavesTheViewsAlone) {
  struct Case {
    const char* type;
    const char* field;
    int expected;
  };
  const Case cases[] = {{"Orden_Transaccion", "mercado", 0},
                        {"Orden_Transaccion_RFQ", "usuario", 0},
                        {"Chat", "texto", 0},
                        {"Login", "no_such_field", 16},
                        {"Orden_Transaccion", "no_such_field", 16},
                        {"Orden_Transaccion", "", 16},
                        {"Posturas_Vigentes", "mercado", 15},
                        {"Global_Table", "mercado", 15},
                        {"No_Such_Kind", "mercado", 15}};
  // The dispatcher's view of orders holds a packet; adding never touches it.
  std::memset(Glb_cur_msg_buffer, 'v', 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.field);
    host_.Clear();
    EXPECT_EQ(host_.AddLoginCondition(const_cast<char*>(c.type), const_cast<char*>(c.field),
                                      const_cast<char*>("=="), const_cast<char*>("1")),
              c.expected);
    if (c.expected == 0) {
      EXPECT_TRUE(host_.Of("error").empty());
    } else {
      ASSERT_EQ(host_.Of("error", 14).size(), 1u);
    }
  }
  for (int i = 0; i < 200; i++) ASSERT_EQ(Glb_cur_msg_buffer[i], 'v');
  std::memset(Glb_cur_msg_buffer, 0, 200);
}

// AddLoginCondition names the kind whose receive view COMMON_Get_RField looks
// in; the composed message is left alone.
TEST_F(Conditions, RFieldLooksInTheKindTheLastConditionNamed) {
  CMessage* const composed = Glb_cur_message_ptr;
  CField* f = nullptr;
  ASSERT_EQ(Add({"usuario", "==", "U001"}), 0);
  ASSERT_EQ(COMMON_Get_RField(const_cast<char*>("numero_titulos"), &f), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->m_type, FLD_UNSIGNED_INT);
  ASSERT_EQ(host_.AddLoginCondition(const_cast<char*>("Chat"), const_cast<char*>("texto"),
                                    const_cast<char*>("=="), const_cast<char*>("x")),
            0);
  EXPECT_TRUE(host_.Of("error").empty());
  f = nullptr;
  EXPECT_EQ(COMMON_Get_RField(const_cast<char*>("numero_titulos"), &f), 16);
  EXPECT_EQ(f, nullptr);
  auto errors = host_.Of("error", 14);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Illegal name field specified (numero_titulos) in " +
                                std::string(COMMON_Get_Message_Name(575)) + " message");
  ASSERT_EQ(COMMON_Get_RField(const_cast<char*>("texto"), &f), 0);
  EXPECT_EQ(std::string(f->m_field_name), "texto");
  EXPECT_EQ(Glb_cur_message_ptr, composed);
}

}  // namespace
