#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "generic_class.h"
#include "message/message.h"
#include "table/mapkey.h"
#include "table/tablebase.h"
#include "test_host.h"

namespace {

int Count_Reports(TestHost& host, const std::string& piece) {
  int n = 0;
  for (const auto& e : host.Errors())
    if (e.text.find(piece) != std::string::npos) n++;
  return n;
}

// A small message form class: code, the head with all its names, a body of
// body_len - 80 bytes with a few fields of the CLASE_MENSAJE block, and its
// record index kept past the data.
class SmallMsg : public CMessage {
 public:
  SmallMsg(int class_id, int body_len, char* buffer = nullptr) : CMessage(buffer, body_len) {
    m_message_id = class_id;
    m_type = MSG_TYPE_MSG;
    *Init_Field_Advancing(MSG_NUMBER_FIELD, nullptr) = 204;
    Init_Header_Msg();
    Init_Field_Advancing(CABEZA, nullptr);
    Init_Field(CLASE_MENSAJE, "clase_mensaje");
    Init_Field(BANDERA, "bandera");
    m_msg_displacement = m_data_len;
    Init_Field(REC_IDX, nullptr);
  }
};

// A global-table record whose record data is one overlay field, as the
// reference-table records lay theirs out.
class SmallRecord : public CMessage {
 public:
  SmallRecord(int class_id, int body_len, char* buffer = nullptr) : CMessage(buffer, body_len) {
    m_message_id = class_id;
    m_type = MSG_TYPE_GLOBALTABLE;
    Construct_Global_Table_Header();
    m_msg_displacement += GTABLE_HEADER_SIZE;
    Init_Field(DATOS_CITY, "datos_city");
    m_crc32_data_CField = &(*this)[DATOS_CITY];
  }
  int Init() override {
    CMessage::Init();
    return Init_Crc32();
  }
};

class MessageTest : public ::testing::Test {
 protected:
  TestHost host_;
};

// ---- codes and buffer shapes ---------------------------------------------------------

TEST_F(MessageTest, NameCodes) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"", 1000}, {"a", 1969}, {"i_op", 15386}, {"i_op.codigo", 15386}, {"i_op[3]", 15386},
  };
  for (const Case& c : cases) EXPECT_EQ(CMessage::Get_Code(c.name), c.code) << c.name;
}

TEST_F(MessageTest, BufferOwnership) {
  CMessage owned(nullptr, 19);
  EXPECT_EQ(owned.m_data_len, 22);
  EXPECT_EQ(owned.m_data_is_allocated, 1);
  EXPECT_EQ(owned.m_use_transaction, 1);
  EXPECT_EQ(owned.m_type, MSG_TYPE_MSG);
  EXPECT_EQ(owned.m_pos_in_table, -1);
  EXPECT_EQ(owned.m_table_ptr, nullptr);
  for (int i = 0; i < 122; i++) ASSERT_EQ(owned.m_data[i], 0) << i;

  CMessage no_tr(NOT_USE_TRANSACTION, 19);
  EXPECT_EQ(no_tr.m_data_is_allocated, 1);
  EXPECT_EQ(no_tr.m_use_transaction, 0);
  EXPECT_NE(no_tr.m_data, NOT_USE_TRANSACTION);
  for (int i = 0; i < 122; i++) ASSERT_EQ(no_tr.m_data[i], 0) << i;

  std::vector<char> buf(122, 'x');
  {
    CMessage view(buf.data(), 19);
    EXPECT_EQ(view.m_data, buf.data());
    EXPECT_EQ(view.m_data_is_allocated, 0);
    EXPECT_EQ(view.m_use_transaction, 0);
  }
  EXPECT_EQ(buf[0], 'x');  // still ours, untouched
}

TEST_F(MessageTest, GlobalTableHeaderBytes) {
  std::vector<char> buf(22 + MESSAGE_EXTRA_ALLOCATED_SIZE, 0);
  std::memcpy(buf.data(), "888I", 4);
  put_le16(&buf[4], 0x1234);
  put_le16(&buf[6], 0x0506);
  put_le32(&buf[10], 0xA1B2C3D4u);
  put_le32(&buf[14], 0xCAFEBABEu);
  put_le32(&buf[18], 0x41420000u);
  CGTHeader h(buf.data());
  EXPECT_EQ(h.m_message_id, CGTHEADER_TYPE);
  EXPECT_EQ(h.m_type, MSG_TYPE_GLOBALTABLE);
  EXPECT_EQ(h.m_data_len, 22);
  EXPECT_EQ(h.m_msg_displacement, 22);

  struct Case {
    int id;
    int pos;
    int len;
  } cases[] = {{MSG_NUMBER_FIELD, 0, 3}, {I_OP, 3, 1},     {DATA_CODE, 4, 2},
               {REC_NUM, 6, 2},          {REC_IDX, 10, 4},  {ENV_CRC32, 14, 8},
               {CRC32, 14, 4},           {ENVIRONMENT, 18, 4}, {DATA_INFO, 22, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(h[c.id].m_displacement, c.pos) << c.id;
    EXPECT_EQ(h[c.id].m_len, c.len) << c.id;
  }
  EXPECT_EQ(static_cast<int>(h[MSG_NUMBER_FIELD]), 888);
  EXPECT_EQ(static_cast<char>(h[I_OP]), 'I');
  EXPECT_EQ(static_cast<unsigned int>(h[DATA_CODE]), 0x1234u);
  EXPECT_EQ(static_cast<unsigned int>(h[REC_NUM]), 0x0506u);
  EXPECT_EQ(static_cast<unsigned int>(h[REC_IDX]), 0xA1B2C3D4u);
  EXPECT_EQ(static_cast<unsigned int>(h[CRC32]), 0xCAFEBABEu);
  EXPECT_EQ(static_cast<unsigned int>(h[ENVIRONMENT]), 0x41420000u);
  // The fields the header lays out protect themselves from transaction use.
  for (int id : {MSG_NUMBER_FIELD, I_OP, DATA_CODE, ENV_CRC32, ENVIRONMENT, CRC32})
    EXPECT_EQ(h[id].m_no_change_message_flag, 1) << id;
  // Nothing asked above was missing from the class.
  EXPECT_FALSE(host_.Reported("should be defined"));
  EXPECT_EQ(h.Find_Field("I_OP"), &h[I_OP]);
  EXPECT_EQ(h.Find_Field("data_info"), &h[DATA_INFO]);
}

TEST_F(MessageTest, GlobalTableRecordDataInfo) {
  SmallRecord r(CGTTERM_TYPE, 127);
  EXPECT_EQ(r.m_data_len, 130);
  EXPECT_EQ(r[DATA_INFO].m_displacement, 22);
  EXPECT_EQ(r[DATA_INFO].m_len, 108);
  EXPECT_EQ(std::string(r.m_data, 3), "888");
}

TEST_F(MessageTest, MessageFormHeadPositions) {
  SmallMsg m(CMSGVOICETERM_TYPE, 89);
  EXPECT_EQ(m.m_data_len, 92);
  EXPECT_EQ(std::string(m.m_data, 3), "204");
  EXPECT_EQ(m[CABEZA].m_displacement, 3);
  EXPECT_EQ(m[CABEZA].m_len, 80);
  EXPECT_EQ(m[CLASE_MENSAJE].m_displacement, 83);
  EXPECT_EQ(m[REC_IDX].m_displacement, 99);
  EXPECT_EQ(m[REC_IDX].m_len, 4);
  struct Case {
    const char* name;
    int pos;
    int len;
  } head[] = {{"codigo_primaryuser", 3, 4},
              {"bandera_mensaje_persistente", 7, 1},
              {"no_guardar_log_destinatarios", 8, 1},
              {"guardar_log_remitente", 9, 1},
              {"marca_procesado", 10, 1},
              {"codigo_dataserver", 11, 2},
              {"numero_remitente", 13, 4},
              {"numero_dataserver", 17, 4},
              {"log", 21, 1},
              {"usuario", 22, 4},
              {"hora", 26, 6},
              {"fecha_alfanumerica", 32, 8},
              {"fecha", 32, 8},
              {"milisegundo", 40, 4},
              {"bandera_destinatarios", 44, 1},
              {"bandera_tipo_horas", 45, 1},
              {"hora_local_remitente", 46, 6},
              {"relleno_1_cabeza", 52, 2},
              {"datos_remitente", 54, 29},
              {"sucursal", 54, 8},
              {"codigo_institucion", 54, 4},
              {"ciudad", 58, 3},
              {"agencia", 61, 1},
              {"bandera_institucion_especial", 62, 1},
              {"funcion_institucion", 63, 15},
              {"diezmilesima_local_remitente", 78, 4},
              {"relleno_2_cabeza", 82, 1}};
  for (const Case& c : head) {
    CField* f = m.Find_Field(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->m_displacement, c.pos) << c.name;
    EXPECT_EQ(f->m_len, c.len) << c.name;
  }
}

TEST_F(MessageTest, HeadTemplate) {
  CABEZA_DFN d;
  std::memset(&d, ' ', sizeof d);
  std::memcpy(d.codigo_primaryuser, "PU01", 4);
  CABEZA_Put_Le32(&d.numero_remitente, 0x01020304u);
  CABEZA_Put_Le32(&d.numero_dataserver, 77u);
  std::memcpy(d.fecha, "20261217", 8);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&d);
  EXPECT_EQ(b[10], 0x04);
  EXPECT_EQ(b[13], 0x01);
  EXPECT_EQ(CABEZA_Get_Le32(&d.numero_dataserver), 77u);

  // Copied raw into the head, the template's first 37 bytes read back
  // through the head's own fields.
  SmallMsg m(CMSGVOICETERM_TYPE, 89);
  std::memcpy(m[CABEZA].Get_Ptr(), &d, CABEZA_HEADER_SIZE);
  m.Init();
  EXPECT_EQ(static_cast<unsigned int>(*m.Find_Field("numero_remitente")), 0x01020304u);
  EXPECT_EQ(static_cast<unsigned int>(*m.Find_Field("numero_dataserver")), 77u);
  EXPECT_EQ(std::string(m.Find_Field("codigo_primaryuser")->Get_Ptr(), 4), "PU01");
  EXPECT_EQ(std::string(m.Find_Field("fecha")->Get_Ptr(), 8), "20261217");
}

// ---- slots and fields --------------------------------------------------------------------

class TwoFields : public CMessage {
 public:
  TwoFields() : CMessage(nullptr, 40) {
    m_message_id = CGTSTATISTICS_TYPE;
    m_msg_displacement = 3;
    Init_Field(I_OP, "i_op");
    Init_Field(DATA_CODE, "data_code");
  }
};

TEST_F(MessageTest, SlotsAreSharedByTheClass) {
  TwoFields a;
  TwoFields b;
  EXPECT_EQ(a.GetFieldPos(I_OP), 1);
  EXPECT_EQ(a.GetFieldPos(DATA_CODE), 2);
  EXPECT_EQ(b.GetFieldPos(DATA_CODE), 2);
  EXPECT_EQ(CMessage::m_message_pos_num[CGTSTATISTICS_TYPE], 2);
  // A new id asked of one object gets the next slot for every object.
  b[REC_NUM];
  EXPECT_EQ(a.GetFieldPos(REC_NUM), 3);
  EXPECT_EQ(b[I_OP].m_msg_field_init_pointer, &b.m_field_init[1]);
  EXPECT_EQ(a[DATA_CODE].m_msg_field_init_pointer, &a.m_field_init[2]);
}

TEST_F(MessageTest, FieldMissingFromClassIsReportedOncePerObject) {
  TwoFields a;
  TwoFields b;
  host_.Clear();
  a[CRC32] = 0xDEADBEEFu;
  EXPECT_EQ(static_cast<unsigned int>(a[CRC32]), 0xDEADBEEFu);
  a[CRC32];
  EXPECT_EQ(Count_Reports(host_, "should be defined in message-id 24"), 1);
  // At the cursor where the constructor left it (3) plus the row's offset.
  EXPECT_EQ(a[CRC32].m_displacement, 3 + 11);
  EXPECT_EQ(get_le32(a.m_data + 14), 0xDEADBEEFu);
  b[CRC32];
  EXPECT_EQ(Count_Reports(host_, "should be defined in message-id 24"), 2);
}

TEST_F(MessageTest, FlagsPastTheArrayShareFlagZero) {
  CMessage m(nullptr, 10);
  host_.Clear();
  EXPECT_EQ(m.Get_Field_Init_Pointer(1199), &m.m_field_init[1199]);
  EXPECT_EQ(m.Get_Field_Init_Pointer(1200), &m.m_field_init[0]);
  EXPECT_TRUE(host_.Reported("number of referenced fields are beyond the threshold, 1200"));
}

// ---- buffers ------------------------------------------------------------------------------

TEST_F(MessageTest, CopiesAndZeroing) {
  SmallMsg a(CMSGVOICETERM_TYPE, 89);
  SmallMsg b(CMSGVOICETERM_TYPE, 89);
  std::memset(a.m_data, 'A', 92 + 100);
  std::memset(b.m_data, 'b', 92 + 100);
  b = a;  // message plus 20 spare bytes
  EXPECT_EQ(b.m_data[91], 'A');
  EXPECT_EQ(b.m_data[92 + 19], 'A');
  EXPECT_EQ(b.m_data[92 + 20], 'b');

  // Restore keeps cached values; Update_Message_Info drops them.
  std::vector<char> other(92, 0);
  std::memcpy(other.data(), "204", 3);
  put_le32(&other[13], 42);
  put_le32(a.m_data + 13, 7);
  CField& num = *a.Find_Field("numero_remitente");
  EXPECT_EQ(static_cast<unsigned int>(num), 7u);
  a.Restore(other.data());
  EXPECT_EQ(static_cast<unsigned int>(num), 7u);
  put_le32(other.data() + 13, 43);
  a.Update_Message_Info(other.data());
  EXPECT_EQ(static_cast<unsigned int>(num), 43u);

  std::vector<char> saved(92, 0);
  a.Backup(saved.data());
  EXPECT_EQ(std::memcmp(saved.data(), a.m_data, 92), 0);

  (void)static_cast<unsigned int>(num);
  a.Clean_Data_Buffer();
  EXPECT_EQ(std::string(a.m_data, 3), "204");
  for (int i = 3; i < 192; i++) ASSERT_EQ(a.m_data[i], 0) << i;
  EXPECT_EQ(static_cast<unsigned int>(num), 43u);  // flags kept
  put_le32(a.m_data + 13, 5);
  a.Zero_Data_Buffer();
  EXPECT_EQ(static_cast<unsigned int>(num), 0u);  // flags cleared
}

// Assigning from a shorter message: a view reads on into its caller's buffer
// (as a header view over the receive buffer does); an owned buffer is read no
// further than its own end.
TEST_F(MessageTest, AssignmentFromAShorterMessage) {
  SmallRecord r(CGTZELCONNECTED_TYPE, 154);
  std::vector<char> received(157 + 100, 'r');
  CGTHeader view(received.data());
  static_cast<CMessage&>(r) = view;
  EXPECT_EQ(r.m_data[156], 'r');
  EXPECT_EQ(r.m_data[157 + 19], 'r');
  CGTHeader owned(nullptr);
  std::memset(owned.m_data + 3, 'o', 22 + 100 - 3);
  static_cast<CMessage&>(r) = owned;  // 122 bytes, not 177
  EXPECT_EQ(r.m_data[121], 'o');
  EXPECT_EQ(r.m_data[122], 'r');
}

TEST_F(MessageTest, ViewingAnotherBufferGivesUpTheOwnedOne) {
  std::vector<char> buf(92 + 100, 0);
  put_le32(&buf[13], 99);
  {
    SmallMsg m(CMSGVOICETERM_TYPE, 89);
    CField& num = *m.Find_Field("numero_remitente");
    EXPECT_EQ(static_cast<unsigned int>(num), 0u);
    m.Set_Data_Buff(buf.data());
    EXPECT_EQ(m.m_data_is_allocated, 0);
    EXPECT_EQ(static_cast<unsigned int>(num), 99u);
  }  // must not free the caller's buffer (ASan would report it)
  EXPECT_EQ(get_le32(&buf[13]), 99u);
}

// ---- names and paths --------------------------------------------------------------------

TEST_F(MessageTest, FindFieldByName) {
  const CatalogueClass* c = Catalogue_Class("CMsgOrder");
  ASSERT_NE(c, nullptr);
  GenericClass m(*c);
  CField* f = m.Find_Field("CODIGO_POSTURA");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->m_field_id, CODIGO_POSTURA);
  EXPECT_EQ(m.Find_Field("codigo_postura"), f);
  EXPECT_EQ(m.Find_Field("codigo_postur"), nullptr);
  EXPECT_EQ(m.Find_Field("codigo_posturax"), nullptr);
  EXPECT_EQ(m.Find_Field(std::string(1024, 'a').c_str()), nullptr);
  EXPECT_EQ(m.Find_Field(std::string(1023, 'a').c_str()), nullptr);
  EXPECT_EQ(m.Find_Field("codigo_postura[0]"), nullptr);
}

// Reference lookups standing in for the session's: ref id 9 (user) resolves to
// one record, plainly for element 0 and 1; ref id 3 (institution) is an
// element lookup over elements 1 to 3 with status REF_INDEXED.
CMessage* g_ref_record = nullptr;

void* Plain_Lookup(CField*, int index, int* status, int) {
  if (index > 1) return nullptr;
  if (status) *status = 0;
  return g_ref_record;
}

void* Element_Lookup(CField* f, int index, int* status, int) {
  if (index < 1 || (index > 3 && index != 10)) return nullptr;
  f->m_index = index;
  f->m_elem_len = 1;
  if (status) *status = REF_INDEXED;
  return g_ref_record;
}

// A message with the named fields a, b (a plain reference), e, and r (an
// element reference), over a referenced record with c and d.
class WalkTest : public MessageTest {
 protected:
  class Referenced : public CMessage {
   public:
    Referenced() : CMessage(nullptr, 60) {
      m_message_id = CGTINCREMENTS_TYPE;
      m_msg_displacement = 3;
      Init_Field(I_OP, "c");
      Init_Field(DATA_CODE, "d");
      Init_Field(REC_NUM, nullptr);  // unnamed: never walked
    }
  };
  class Walked : public CMessage {
   public:
    explicit Walked(bool with_elements) : CMessage(nullptr, 80) {
      m_message_id = with_elements ? CGTOVERNIGHT_TYPE : CGTCURRENCY_TYPE;
      Init_Field(BANDERA_MENSAJE_PERSISTENTE, "a");
      Init_Field(USUARIO, "b");  // reference 9
      Init_Field(LOG, "e");
      if (with_elements) Init_Field(CODIGO_INSTITUCION, "r");  // reference 3
    }
  };
  void SetUp() override {
    g_ref_record = &ref_;
    CField::Set_Reference_Call(_USU_, Plain_Lookup);
    CField::Set_Reference_Call(_INS_, Element_Lookup);
  }
  void TearDown() override {
    CField::Set_Reference_Call(_USU_, nullptr);
    CField::Set_Reference_Call(_INS_, nullptr);
    g_ref_record = nullptr;
  }
  // Walks from the empty path, writing each name where the walk says, as the
  // client API does; element views come back with their path complete.
  std::vector<std::string> WalkAll(CMessage& m) {
    std::vector<std::string> out;
    char buf[MESSAGE_MAX_PATH] = {};
    for (int guard = 0; guard < 50; guard++) {
      char* p = buf;
      CField* f = m.Next_Field(&p);
      if (f == nullptr) break;
      if (f->m_index == 0) std::strcpy(p, f->m_field_name);
      out.push_back(buf);
    }
    return out;
  }
  Referenced ref_;
};

TEST_F(WalkTest, WalksPlainReferences) {
  Walked m(false);
  std::vector<std::string> expect = {"a", "b", "b.c", "b.d", "e"};
  EXPECT_EQ(WalkAll(m), expect);
}

TEST_F(WalkTest, WalksElementReferences) {
  Walked m(true);
  // The first element is walked into; the later ones are returned as
  // element views, each path completed by the walk.
  std::vector<std::string> expect = {"a", "b", "b.c",    "b.d",    "e",   "r",
                                     "r[1]", "r[1].c", "r[1].d", "r[2]", "r[3]"};
  EXPECT_EQ(WalkAll(m), expect);
}

TEST_F(WalkTest, FindsThroughPaths) {
  Walked m(true);
  EXPECT_EQ(m.Find_Field("B.C"), &ref_[I_OP]);
  EXPECT_EQ(m.Find_Field("b.d"), &ref_[DATA_CODE]);
  EXPECT_EQ(m.Find_Field("b.x"), nullptr);
  EXPECT_EQ(m.Find_Field("r[2]"), &m[CODIGO_INSTITUCION]);
  EXPECT_EQ(m[CODIGO_INSTITUCION].m_index, 2);
  EXPECT_EQ(m.Find_Field("r[2].c"), &ref_[I_OP]);
  EXPECT_EQ(m.Find_Field("r[0]"), nullptr);
  EXPECT_EQ(m.Find_Field("r[9]"), nullptr);
  EXPECT_EQ(m.Find_Field("r[2"), nullptr);
  EXPECT_EQ(m.Find_Field("r[2x]"), nullptr);
  EXPECT_EQ(m.Find_Field("r[+2]"), nullptr);
  EXPECT_EQ(m.Find_Field("r[2]x"), nullptr);
  // A plain reference is not an element lookup.
  EXPECT_EQ(m.Find_Field("b[1]"), nullptr);
}

void* Any_Lookup(CField*, int, int* status, int) {
  if (status) *status = 0;
  return g_ref_record;  // as the session's lookups answer an empty record
}

// Element fields named after an array ("u", "u[2]", "u[3]") are found and
// walked by their exact names, even when "u" is a reference whose lookup
// answers every element.
TEST_F(WalkTest, ExactNamesWinOverElementPaths) {
  class Named : public CMessage {
   public:
    Named() : CMessage(nullptr, 80) {
      m_message_id = CGTNAMECHECK_TYPE;
      Init_Field(USUARIO, "u");  // reference 9
      Init_Field(LOG, "u[2]");
      Init_Field(HORA, "u[3]");
    }
  } m;
  CField::Set_Reference_Call(_USU_, Any_Lookup);
  EXPECT_EQ(m.Find_Field("U[2]"), &m[LOG]);
  EXPECT_EQ(m.Find_Field("u[3]"), &m[HORA]);
  std::vector<std::string> expect = {"u", "u.c", "u.d", "u[2]", "u[3]"};
  EXPECT_EQ(WalkAll(m), expect);
}

// The walk writes only inside the caller's 1024 bytes, however long the path.
TEST_F(WalkTest, WalkStaysInsideThePathBuffer) {
  Walked m(true);
  g_ref_record = &m;  // b refers back to m, so paths can be as long as wanted
  struct Case {
    std::string path;
  } cases[] = {
      {"r[9]"},          // rewrites 9 as 10, one byte longer
      {"b"},             // appends "." then walks the record
      {"r"},             // appends "[1]"
      {"r[2]"},          // rewrites the element number
      {"r[99999999]"},   // past the last element
      {"r[1x]"},         // not digits: no match
  };
  for (const Case& c : cases) {
    for (size_t pad : {0, 1, 2, 3, 4}) {
      // The path ends pad bytes before the end of the 1024-byte buffer.
      std::vector<char> area(MESSAGE_MAX_PATH + 16, '#');
      char* buf = area.data();
      size_t len = MESSAGE_MAX_PATH - 1 - pad;
      if (c.path.size() > len) continue;
      // Reach the field through a chain of references: b.b.b...b then the case.
      std::string full;
      while (full.size() + 2 + c.path.size() <= len) full += "b.";
      full += c.path;
      std::memcpy(buf, full.c_str(), full.size() + 1);
      char* p = buf;
      m.Next_Field(&p);
      for (size_t i = MESSAGE_MAX_PATH; i < area.size(); i++)
        ASSERT_EQ(area[i], '#') << c.path << " pad " << pad;
      EXPECT_GE(p, buf);
      EXPECT_LE(p, buf + MESSAGE_MAX_PATH);
    }
  }
  char big[2048];
  std::memset(big, 'a', sizeof big - 1);
  big[sizeof big - 1] = 0;
  char* p = big;
  EXPECT_EQ(m.Next_Field(&p), nullptr);
}

// ---- record identity --------------------------------------------------------------------

// A table as a record sees it: identities held by records.
class IdentityTable : public CTableBase {
 public:
  CMessage* Get_Record_By_Env_Crc32(long long id) override {
    auto it = held.find(id);
    return it == held.end() ? nullptr : it->second;
  }
  int Do_We_Maintain_It() override { return maintain; }
  std::map<long long, CMessage*> held;
  int maintain = 0;
};

class IdentityTest : public MessageTest {
 protected:
  void SetUp() override {
    saved_env_ = Glb_range_environment;
    Glb_range_environment = 0x41420000u;
  }
  void TearDown() override { Glb_range_environment = saved_env_; }
  uint32_t saved_env_ = 0;
};

TEST_F(IdentityTest, EqualDataGetsTheNextCrc) {
  IdentityTable t;
  SmallRecord a(CGTZELCONNECTED_TYPE, 154);
  SmallRecord b(CGTZELCONNECTED_TYPE, 154);
  SmallRecord src(CGTZELCONNECTED_TYPE, 154);
  std::memset(src.m_data + 22, 'k', 135);
  EXPECT_EQ(a.Init_Crc32(), 0);  // no owner table
  a.Set_Owner_Table_Data(&t, 0);
  b.Set_Owner_Table_Data(&t, 1);
  EXPECT_EQ(static_cast<CMessage&>(a) = src, 0);
  uint32_t crc = COMMON_Get_Crc32(src.m_data + 22, 135, 0);
  EXPECT_EQ(a.m_env_crc32, MESSAGE_Env_Crc32(0x41420000u, crc));
  EXPECT_EQ(get_le32(a.m_data + 14), crc);
  EXPECT_EQ(get_le32(a.m_data + 18), 0x41420000u);
  t.held[a.m_env_crc32] = &a;
  static_cast<CMessage&>(b) = src;
  EXPECT_EQ(b.m_env_crc32, MESSAGE_Env_Crc32(0x41420000u, crc + 1));
  EXPECT_EQ(get_le32(b.m_data + 14), crc + 1);
  // Unchanged data: same identity, nothing to do.
  EXPECT_EQ(b.Init(), 0);
}

TEST_F(IdentityTest, ForeignEnvironmentIsTakenAsIs) {
  IdentityTable t;
  SmallRecord r(CGTZELCONNECTED_TYPE, 154);
  r.Set_Owner_Table_Data(&t, 0);
  put_le32(r.m_data + 18, 0x58590000u);
  put_le32(r.m_data + 14, 1234);
  t.held[MESSAGE_Env_Crc32(0x58590000u, 1234)] = &r;  // not probed
  EXPECT_EQ(r.Init_Crc32(), 0);
  EXPECT_EQ(r.m_env_crc32, MESSAGE_Env_Crc32(0x58590000u, 1234));
}

TEST_F(IdentityTest, AdoptedIdentityIsStillMadeUnique) {
  IdentityTable t;
  SmallRecord other(CGTZELCONNECTED_TYPE, 154);
  SmallRecord r(CGTZELCONNECTED_TYPE, 154);
  r.Set_Owner_Table_Data(&t, 0);
  t.held[MESSAGE_Env_Crc32(0x58590000u, 7)] = &other;
  r.m_env_crc32_to_use = MESSAGE_Env_Crc32(0x58590000u, 7);
  EXPECT_EQ(r.Init_Crc32(), 1);
  EXPECT_EQ(r.m_env_crc32, MESSAGE_Env_Crc32(0x41420000u, 8));
  EXPECT_EQ(r.m_env_crc32_to_use, 0);
}

// A slot's record keeps the object of the slot's previous record: the
// identity that record had must not let the new one skip the probe.
TEST_F(IdentityTest, IdentityOfASlotsPreviousRecordIsNotKept) {
  IdentityTable t;
  SmallRecord src(CGTZELCONNECTED_TYPE, 154);
  std::memset(src.m_data + 22, 'q', 135);
  SmallRecord holder(CGTZELCONNECTED_TYPE, 154);
  SmallRecord slot_rec(CGTZELCONNECTED_TYPE, 154);
  slot_rec.Set_Owner_Table_Data(&t, 3);
  slot_rec = src;  // the slot's first record
  int64_t first = slot_rec.m_env_crc32;
  // That record leaves the table and another record with the same data takes
  // its identity.
  holder.Set_Owner_Table_Data(&t, 4);
  holder = src;
  EXPECT_EQ(holder.m_env_crc32, first);
  t.held[first] = &holder;
  // The slot is taken again for a new record with the same data.
  slot_rec.Set_Owner_Table_Data(&t, 3);
  slot_rec.Clean_Data_Buffer();
  slot_rec.m_env_crc32_to_use = 0;
  EXPECT_EQ(static_cast<CMessage&>(slot_rec) = src, 1 - 1);
  EXPECT_EQ(slot_rec.m_env_crc32, first + 1);
  EXPECT_EQ(get_le32(slot_rec.m_data + 14), static_cast<uint32_t>(first) + 1);
}

TEST_F(IdentityTest, OwnerTableQuestions) {
  IdentityTable t;
  CMessage m(nullptr, 10);
  EXPECT_EQ(m.Do_We_Maintain_It(), 0);
  m.Set_Owner_Table_Data(&t, 5);
  EXPECT_EQ(m.m_pos_in_table, 5);
  t.maintain = 4;
  EXPECT_EQ(m.Do_We_Maintain_It(), 4);
  m.Take_Unic_Number(77);
  EXPECT_EQ(m.m_unic_number, 77u);
  EXPECT_EQ(m.Check_Pers_Data(0), PERSISTENT_RECORD_NOT_CHANGED);
}

}  // namespace
