// What every field kind shares: position and clipping, raw access, names,
// reference calls, access policies and the base reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "field/field.h"
#include "field_stub_message.h"
#include "test_host.h"

namespace {

TEST(FieldBase, PositionAndClippingAtTheDataEnd) {
  FIELD_Check_Consistency();
  // Global-table form: header fields at 3 + their offsets.
  StubMessage m(22 + 108);
  CField& op = m.Add(I_OP, 3, "i_op");
  CField& info = m.Add(DATA_INFO, 3, "data_info");
  CField& crc = m.Add(CRC32, 3);
  EXPECT_EQ(op.m_displacement, 3);
  EXPECT_EQ(op.m_len, 1);
  EXPECT_EQ(crc.m_displacement, 14);
  EXPECT_EQ(info.m_displacement, 22);
  EXPECT_EQ(info.m_len, 108);  // 2800 cut at the message length
  EXPECT_EQ(info.m_type, FLD_ALPHA);
  EXPECT_EQ(op.m_no_change_message_flag, 0);

  // A field placed at or past the data end may use the 100 spare bytes.
  StubMessage past(92, false);
  CField& idx = past.Add(REC_IDX, 92);
  EXPECT_EQ(idx.m_displacement, 99);
  EXPECT_EQ(idx.m_len, 4);
  EXPECT_EQ(idx.m_no_change_message_flag, 1);
  CField& info_past = past.Add(DATA_INFO, 92 - 19);  // starts exactly at the data end
  EXPECT_EQ(info_past.m_displacement, 92);
  EXPECT_EQ(info_past.m_len, 100);
  // One that starts past the spare bytes gets no bytes at all.
  CField& far = past.Add(CABEZA, 300);
  EXPECT_EQ(far.m_len, 0);
  EXPECT_EQ(far.IsEmptyField(), 1);
}

TEST(FieldBase, RawAccessHelpers) {
  StubMessage m(200);
  CField& sucursal = m.Add(SUCURSAL, 3);  // 8 bytes at 54
  CField& ciudad = m.Add(CIUDAD, 3);      // 3 bytes at 58
  ASSERT_EQ(ciudad.m_displacement, 58);

  m.Put(58, std::string("AB\0", 3));
  EXPECT_EQ(ciudad.IsEmptyField(), 1);  // only the last byte counts
  m.Put(58, "AB ");
  EXPECT_EQ(ciudad.IsEmptyField(), 0);
  m.Put(58, "   ");
  EXPECT_EQ(ciudad.IsOnlyChar(' ', 0), 1);
  m.Put(58, "  x");
  EXPECT_EQ(ciudad.IsOnlyChar(' ', 0), 0);
  EXPECT_EQ(ciudad.IsOnlyChar(' ', 2), 1);
  EXPECT_EQ(ciudad.IsOnlyChar(' ', 50), 0);  // n past the width counts the width
  EXPECT_EQ(static_cast<char>(ciudad), ' ');
  EXPECT_EQ(ciudad.MemCmp(const_cast<char*>("  x")), 0);
  EXPECT_LT(ciudad.MemCmp(const_cast<char*>("  y")), 0);

  m.Put(54, "ABCDEFGHIJ");
  *ciudad.m_msg_field_init_pointer = 1;
  ciudad.Clean();
  EXPECT_EQ(m.Text(54, 10), std::string("ABCD\0\0\0HIJ", 10));
  EXPECT_EQ(*ciudad.m_msg_field_init_pointer, 0);

  // Element views: element n starts (n - 1) element lengths in.
  EXPECT_EQ(sucursal.Get_Ptr(), m.Bytes(54));
  sucursal.m_index = 3;
  sucursal.m_elem_len = 8;
  EXPECT_EQ(sucursal.Get_Ptr(), m.Bytes(54 + 16));
  EXPECT_EQ(static_cast<char*>(sucursal), m.Bytes(70));
  EXPECT_EQ(sucursal.Get_Data_Ptr(), m.Bytes(54));  // the kinds read the field itself
  EXPECT_EQ(sucursal.m_data, m.Bytes(54));
}

TEST(FieldBase, NameMatching) {
  StubMessage m(200);
  CField& f = m.Add(CODIGO_POSTURA, 87, "codigo_postura");
  CField& unnamed = m.Add(USUARIO, 3);
  EXPECT_EQ(StubMessage::Name_Code(""), 1000);
  EXPECT_EQ(StubMessage::Name_Code("a"), 1969);
  EXPECT_EQ(StubMessage::Name_Code("i_op"), 15386);
  EXPECT_EQ(f.Is_Named(), 1);
  EXPECT_EQ(unnamed.Is_Named(), 0);

  char path[] = "codigo_postura.nombre";
  int code = StubMessage::Name_Code(path);
  EXPECT_EQ(f.Do_Matching_Name(path, code), path + 14);
  char exact[] = "codigo_postura";
  EXPECT_EQ(f.Do_Matching_Name(exact, code), exact + 14);
  char other[] = "codigo_posturb";
  EXPECT_EQ(f.Do_Matching_Name(other, code), nullptr);
  EXPECT_EQ(f.Do_Matching_Name(exact, code + 1), nullptr);
  char shorter[] = "codigo_post";
  EXPECT_EQ(f.Do_Matching_Name(shorter, code), nullptr);
}

void* g_last_field;
int g_last_index, g_last_report;
void* Lookup_Found(CField* f, int index, int* status, int report) {
  g_last_field = f;
  g_last_index = index;
  g_last_report = report;
  if (status) *status = 0;
  return &g_last_index;
}
void* Lookup_Other(CField*, int, int* status, int) {
  if (status) *status = REF_INDEXED;
  return &g_last_report;
}

TEST(FieldBase, ReferenceCalls) {
  TestHost host;
  StubMessage m(200);
  CField& usuario = m.Add(USUARIO, 3);  // reference 9
  CField& hora = m.Add(HORA, 3);        // no reference
  ASSERT_EQ(usuario.m_ref_value, _USU_);

  // The API object registers the library's lookups; take this one back to
  // see an id with nothing registered.
  CField::Set_Reference_Call(_USU_, nullptr);
  int status = 7;
  EXPECT_EQ(usuario.Do_Reference_Call(0, 1, &status), nullptr);  // nothing registered
  EXPECT_EQ(status, REF_NOT_FOUND);

  CField::Set_Reference_Call(_USU_, Lookup_Found);
  status = 7;
  EXPECT_EQ(usuario.Do_Reference_Call(4, 1, &status), &g_last_index);
  EXPECT_EQ(g_last_field, &usuario);
  EXPECT_EQ(g_last_index, 4);
  EXPECT_EQ(g_last_report, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(usuario.Do_Reference_Call(0, 0, nullptr), &g_last_index);

  status = 7;
  EXPECT_EQ(hora.Do_Reference_Call(0, 1, &status), nullptr);
  EXPECT_EQ(status, REF_NOT_FOUND);

  // A later registration replaces the earlier; ids 0 and 30 are refused.
  CField::Set_Reference_Call(_USU_, Lookup_Other);
  EXPECT_EQ(usuario.Do_Reference_Call(1, 0, &status), &g_last_report);
  EXPECT_EQ(status, REF_INDEXED);
  EXPECT_TRUE(host.Errors().empty());
  CField::Set_Reference_Call(30, Lookup_Found);
  CField::Set_Reference_Call(0, Lookup_Found);
  CField::Set_Reference_Call(29, Lookup_Found);
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text, "Error: bad reference value for fields, 30\n");
  EXPECT_EQ(errors[1].text, "Error: bad reference value for fields, 0\n");
  EXPECT_EQ(CField::m_ref_func[0], nullptr);
  EXPECT_EQ(CField::m_ref_func[29], &Lookup_Found);
  EXPECT_EQ(CField::m_ref_func[_USU_], &Lookup_Other);
  CField::m_ref_func[_USU_] = nullptr;
  CField::m_ref_func[29] = nullptr;
}

TEST(FieldBase, BaseOperationsReportAndLeaveTheBuffer) {
  TestHost host;
  StubMessage m(200);
  // The base versions of >>, GetStr, SetStr and += as the binary kinds keep them.
  CField& precio = m.Add(NUMERO_REMITENTE, 3, "precio");
  m.Put(13, "\x01\x02\x03\x04");
  char dest[8] = "zz";
  precio += 5;
  EXPECT_EQ(precio >> dest, dest);
  EXPECT_EQ(precio.GetStr(dest, 0, 8), dest);
  precio.SetStr("1234");
  EXPECT_EQ(m.Text(13, 4), "\x01\x02\x03\x04");
  EXPECT_STREQ(dest, "zz");
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].text, "Error!: precio of type Dest pointer couldn't be += int");
  EXPECT_EQ(errors[1].text, "Error!: precio of type Dest pointer couldn't be >> CField");
  EXPECT_EQ(errors[2].text, "Error!: precio of type Dest pointer couldn't be GetStrCopy CField");
  EXPECT_EQ(errors[3].text, "Error!: precio of type Dest pointer couldn't be GetStrCopy CField");
  EXPECT_EQ(errors[0].code, 1);
}

TEST(FieldBase, BitGroupsOnTheFieldBytes) {
  StubMessage m(200);
  CField& flags = m.Add(RELLENO_1_CABEZA, 3);  // 2 bytes at 52
  m.Put(54, "\x77");
  flags.Init_Bits(2, 1);  // 8 groups of 01 over 2 bytes
  EXPECT_EQ(m.Text(52, 3), "\x55\x55\x77");
  S_Bits b = {4, 1, 0xC};
  flags.Set_Bits(&b);
  EXPECT_EQ(flags.Get_Bits(4, 1), 0xCu);
  EXPECT_EQ(flags.Get_Bits(&b), 0xCu);
  EXPECT_EQ(m.Text(52, 3), "\xC5\x55\x77");
  S_Bits init = {8, 0, 0x11};
  flags.Init_Bits(&init);
  EXPECT_EQ(m.Text(52, 3), "\x11\x11\x77");
}

// The order's user and employee codes overlay the same four bytes; the flag
// field decides which reading shows them.
class FieldPolicy : public ::testing::Test {
 protected:
  FieldPolicy() : m(1504) {
    flag = &m.Add(BANDERA_SECTOR_FINANCIERO, 87, "bandera_sector_financiero");
    usuario = &m.Add(USUARIO_SUCURSAL_INTERMEDIARIO, 1281, "usuario_sucursal_intermediario");
    empleado = &m.Add(USUARIO_EMPLEADO, 1281, "usuario_empleado");
    usuario->Set_Policy(usuario_data);
    empleado->Set_Policy(empleado_data);
  }
  StubMessage m;
  CField* flag;
  CField* usuario;
  CField* empleado;
};

TEST_F(FieldPolicy, FlagChoosesTheReading) {
  ASSERT_EQ(usuario->m_displacement, empleado->m_displacement);
  int at = usuario->m_displacement;
  m.Put(at, "U123");
  char out[8];
  struct Case {
    char flag;
    const char* usuario;
    const char* empleado;
  } cases[] = {{'E', "", "U123"}, {'N', "U123", ""}, {0, "U123", ""}};
  for (const Case& c : cases) {
    m.Bytes(flag->m_displacement)[0] = c.flag;
    m.Clear_Flags();
    EXPECT_STREQ(*usuario >> out, c.usuario) << c.flag;
    EXPECT_STREQ(*empleado >> out, c.empleado) << c.flag;
    EXPECT_EQ(*usuario == "U123", std::string(c.usuario) == "U123");
    EXPECT_EQ(std::string(usuario->Get_Ptr(), 4) == "U123", c.flag != 'E');
  }
}

TEST_F(FieldPolicy, WritesGoToTheFieldNotTheSharedEmptyText) {
  int at = usuario->m_displacement;
  m.Bytes(flag->m_displacement)[0] = 'E';  // usuario shows the empty text
  char* empty = usuario->Get_Data_Ptr();
  ASSERT_NE(empty, m.Bytes(at));
  *usuario = "AB12";
  EXPECT_EQ(m.Text(at, 4), "AB12");
  usuario->SetStr("CD");
  EXPECT_EQ(m.Text(at, 4), std::string("CD\0\0", 4));
  *usuario = 7;
  EXPECT_EQ(m.Text(at, 4), std::string("7\0\0\0", 4));
  usuario->Clean();
  EXPECT_EQ(m.Text(at, 4), std::string(4, '\0'));
  // The empty text stayed empty for every field that shows it.
  EXPECT_EQ(std::string(empty, 4), std::string(4, '\0'));
  m.Bytes(flag->m_displacement)[0] = 'N';
  *usuario = "WXYZ";
  char out[8];
  EXPECT_STREQ(*empleado >> out, "");
  EXPECT_EQ(std::string(empleado->Get_Data_Ptr(), 4), std::string(4, '\0'));
}

TEST_F(FieldPolicy, SecondPairReadsItsOwnFlag) {
  CField& flag1 = m.Add(BANDERA_SECTOR_FINANCIERO_1, 1281);
  CField& u1 = m.Add(USUARIO_SUCURSAL_INTERMEDIARIO_1, 1281);
  CField& e1 = m.Add(USUARIO_EMPLEADO_1, 1281);
  u1.Set_Policy(usuario_data_1);
  e1.Set_Policy(empleado_data_1);
  m.Put(u1.m_displacement, "K999");
  m.Bytes(flag->m_displacement)[0] = 'N';
  m.Bytes(flag1.m_displacement)[0] = 'E';
  EXPECT_EQ(std::string(e1.Get_Ptr(), 4), "K999");
  EXPECT_EQ(std::string(u1.Get_Ptr(), 4), std::string(4, '\0'));
  m.Bytes(flag1.m_displacement)[0] = 'X';
  EXPECT_EQ(std::string(u1.Get_Ptr(), 4), "K999");
  EXPECT_EQ(std::string(e1.Get_Ptr(), 4), std::string(4, '\0'));
}

}  // namespace

namespace {

// Slots past the flag array share flag 0, with a report.
TEST(FieldBase, SlotsPastTheFlagArrayShareFlagZero) {
  TestHost host;
  StubMessage m(64);
  EXPECT_EQ(m.Get_Field_Init_Pointer(1199), &m.m_field_init[1199]);
  EXPECT_TRUE(host.Errors().empty());
  CUnsignedInt f(&m, REC_IDX, 1200);
  EXPECT_EQ(f.m_msg_field_init_pointer, &m.m_field_init[0]);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].text,
            "Error: number of referenced fields are beyond the threshold, 1200\n");
}

}  // namespace
