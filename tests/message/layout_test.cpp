// Every class of the catalogue, built from the committed field lists: its
// fields where the lists put them, and fields asked on demand always inside
// the buffer. Then records of real message classes in a pool and indexes.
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
#include "table/vector.h"
#include "test_host.h"

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  TestHost host_;
};

TEST_F(LayoutTest, EveryListedClassHasACatalogueEntry) {
  int n = 0;
  for (int i = 0; i < glb_num_class_field_layouts; i++) {
    EXPECT_NE(Catalogue_Class(glb_class_field_layouts[i].class_name), nullptr)
        << glb_class_field_layouts[i].class_name;
    n++;
  }
  EXPECT_EQ(n, 47);
}

TEST_F(LayoutTest, FieldsLandWhereTheListsPutThem) {
  for (const CatalogueClass* c = Catalogue(); c->name; c++) {
    SCOPED_TRACE(c->name);
    GenericClass a(*c);
    GenericClass b(*c);
    EXPECT_EQ(a.m_data_len, c->body_len + 3);
    EXPECT_EQ(static_cast<int>(a[MSG_NUMBER_FIELD]), c->code);
    const FIELD_CLASS_LAYOUT* l = FIELD_Find_Class_Layout(c->name);
    ASSERT_NE(l, nullptr);
    // The last row of an id is the one that holds.
    std::map<int, const FIELD_CLASS_ROW*> last;
    for (int i = 0; i < l->num_rows; i++)
      if (l->rows[i].create != FLD_CREATE_NONE) last[l->rows[i].field_id] = &l->rows[i];
    host_.Clear();
    for (const auto& kv : last) {
      const FIELD_CLASS_ROW& r = *kv.second;
      CField& fa = a[r.field_id];
      CField& fb = b[r.field_id];
      ASSERT_NE(&fa, &fb);
      EXPECT_EQ(fa.m_parent, &a);
      EXPECT_EQ(fa.m_displacement, r.block_pos + r.block_offset) << r.field_id;
      EXPECT_EQ(fb.m_displacement, fa.m_displacement);
      EXPECT_EQ(fb.m_len, fa.m_len);
      EXPECT_GE(fa.m_len, 0);
      if (r.create == FLD_CREATE_NAMED) {
        EXPECT_STREQ(fa.m_field_name, r.name);
        EXPECT_EQ(fa.m_field_name_code, CMessage::Get_Code(r.name));
      } else {
        EXPECT_EQ(fa.m_field_name, nullptr);
      }
    }
    EXPECT_FALSE(host_.Reported("should be defined")) << c->name;
  }
}

// Objects of one class share their layout, not their fields or bytes.
TEST_F(LayoutTest, ObjectsOfAClassKeepTheirOwnValues) {
  const CatalogueClass* c = Catalogue_Class("CGTCity");
  GenericClass a(*c);
  GenericClass b(*c);
  CField* fa = a.Find_Field("CODIGO_3C");
  CField* fb = b.Find_Field("codigo_3c");
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  *fa = "BOG";
  *fb = "MDE";
  EXPECT_TRUE(*fa == "BOG");
  EXPECT_TRUE(*fb == "MDE");
  EXPECT_EQ(std::string(a.m_data + fa->m_displacement, 3), "BOG");
}

// A field asked of a class that did not lay it out stays inside the buffer,
// for every field id in every class: at the cursor where the constructor left
// it when that is inside the data, else where the class put the field's block,
// else refused with a report and kept off the buffer.
TEST_F(LayoutTest, FieldsOnDemandStayInsideTheBuffer) {
  for (const CatalogueClass* c = Catalogue(); c->name; c++) {
    SCOPED_TRACE(c->name);
    GenericClass m(*c);
    int end = m.m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE;
    int refused = 0;
    for (int id = 0; id < MAX_NUMBER_FIELDS_EQUIVALENCE; id++) {
      const FIELD_EQUIVALENCE& row = glb_field_equivalence[id];
      host_.Clear();
      CField& f = m[id];
      if (f.m_parent != &m) {
        refused++;
        EXPECT_TRUE(host_.Reported("has no place") || host_.Reported("bad field type")) << id;
        continue;
      }
      int width = f.m_len;
      if (row.field_type == FLD_SHORT || row.field_type == FLD_UNSIGNED_SHORT) width = 2;
      if (row.field_type == FLD_UNSIGNED_INT) width = 4;
      ASSERT_GE(f.m_displacement, 0) << id;
      ASSERT_GE(f.m_len, 0) << id;
      ASSERT_LE(f.m_displacement + width, end) << id;
      // Reading goes through the field's own bytes (ASan watches the buffer).
      (void)f.IsEmptyField();
      (void)static_cast<int>(f);
    }
    if (c->past_id >= 0) {
      // The cursor ended at the message length: a field of a block the class
      // laid out joins that block.
      const FIELD_CLASS_LAYOUT* l = FIELD_Find_Class_Layout(c->name);
      ASSERT_GT(l->num_rows, 0);
      const FIELD_CLASS_ROW& r = l->rows[l->num_rows - 1];
      for (int id = r.block; id < r.block + 3 && id < MAX_NUMBER_FIELDS_EQUIVALENCE; id++) {
        GenericClass fresh(*c);
        if (fresh.m_field.Get(fresh.GetFieldPos(id)) != nullptr) continue;
        EXPECT_EQ(fresh[id].m_displacement,
                  r.block_pos + glb_field_equivalence[id].field_offset) << id;
      }
    }
    EXPECT_LT(refused, MAX_NUMBER_FIELDS_EQUIVALENCE);
  }
}

// The walk of a class's named fields follows their slots, with no reference
// lookups registered: header names first, then the record's in list order.
TEST_F(LayoutTest, WalkFollowsSlotOrder) {
  const CatalogueClass* c = Catalogue_Class("CGTCity");
  GenericClass m(*c);
  std::vector<std::string> expect = {"i_op", "data_code", "rec_num", "data_info"};
  const FIELD_CLASS_LAYOUT* l = FIELD_Find_Class_Layout(c->name);
  for (int i = 0; i < l->num_rows; i++)
    if (l->rows[i].create == FLD_CREATE_NAMED) expect.push_back(l->rows[i].name);
  std::vector<std::string> got;
  char buf[MESSAGE_MAX_PATH] = {};
  for (int guard = 0; guard < 100; guard++) {
    char* p = buf;
    CField* f = m.Next_Field(&p);
    if (f == nullptr) break;
    std::strcpy(p, f->m_field_name);
    got.push_back(buf);
  }
  EXPECT_EQ(got, expect);
}

// A class whose constructor does something else than the first object of the
// class did builds its own fields; the others keep sharing.
class Branching : public CMessage {
 public:
  explicit Branching(bool extra) : CMessage(nullptr, 60) {
    m_message_id = CGTSPOT_TYPE;
    m_msg_displacement = 3;
    Init_Field(I_OP, "i_op");
    Init_Field(DATA_CODE, "data_code");
    if (extra) {
      m_msg_displacement = 10;
      Init_Field(REC_NUM, "rec_num");
      m_msg_displacement = 3;
    }
    Init_Field(REC_IDX, "rec_idx");
  }
};

TEST_F(LayoutTest, ConstructorsThatDifferStillGetTheirOwnLayout) {
  Branching a(false);
  Branching b(true);
  Branching c(false);
  EXPECT_EQ(a[REC_IDX].m_displacement, 10);
  EXPECT_EQ(b[REC_IDX].m_displacement, 10);
  EXPECT_EQ(c[REC_IDX].m_displacement, 10);
  EXPECT_EQ(b[REC_NUM].m_displacement, 13);
  EXPECT_EQ(b[I_OP].m_displacement, 3);
  EXPECT_EQ(b.Find_Field("rec_num"), &b[REC_NUM]);
  EXPECT_EQ(a.Find_Field("rec_num"), nullptr);
  host_.Clear();
  a[REC_NUM];  // not laid out by a's constructor: on demand, at its cursor
  EXPECT_TRUE(host_.Reported("should be defined"));
  EXPECT_EQ(a[REC_NUM].m_displacement, 3 + 3);
}

// Field ids the dictionary does not type, and ids out of range, get a field
// that works on a scratch buffer instead of a crash.
TEST_F(LayoutTest, UntypedAndOutOfRangeIds) {
  CMessage m(nullptr, 30);
  int separator = -1;
  for (int id = 0; id < MAX_NUMBER_FIELDS_EQUIVALENCE; id++)
    if (glb_field_equivalence[id].field_type < 1 || glb_field_equivalence[id].field_type > 8) {
      separator = id;
      break;
    }
  if (separator >= 0) {
    host_.Clear();
    EXPECT_EQ(m.Init_Field(separator, "x"), 0);
    EXPECT_TRUE(host_.Reported("bad field type"));
    EXPECT_NE(m[separator].m_parent, &m);
  }
  host_.Clear();
  CField& f = m[MAX_NUMBER_FIELDS_EQUIVALENCE + 5];
  EXPECT_NE(f.m_parent, &m);
  EXPECT_TRUE(host_.Reported("bad field id"));
  EXPECT_EQ(m.Init_Field(-1, nullptr), 0);
}

// ---- records in pools and indexes ------------------------------------------------------

// A city record as the reference tables keep one: own key from its code,
// identity over its record data.
class CityRecord : public CMessage {
 public:
  explicit CityRecord(char* buffer = nullptr) : CMessage(buffer, 154) {
    m_message_id = CGTCITY_TYPE;
    m_type = MSG_TYPE_GLOBALTABLE;
    Construct_Global_Table_Header();
    m_msg_displacement += GTABLE_HEADER_SIZE;
    Init_Field(DATOS_CITY, "datos_city");
    Init_Field(CODIGO_3C_CITY, "codigo_3c");
    m_crc32_data_CField = &(*this)[DATOS_CITY];
  }
  using CMessage::Init_Key;
  void Init_Key(CCityKey* key) override { key->Init((*this)[CODIGO_3C_CITY].Get_Ptr()); }
  int Init() override {
    CMessage::Init();
    return Init_Crc32();
  }
  CityRecord& operator=(CMessage& other) {
    CMessage::operator=(other);
    return *this;
  }
};

class CityTable : public CTableBase {
 public:
  CityTable() : pool(6, nullptr) { idx.Initialize(); }
  CMessage* Get_Record_By_Env_Crc32(long long id) override {
    int slot = idx.Search_Key_Record(&Glb_CEnvCrc32Key.Init(id), 2);
    return slot < 0 ? nullptr : &pool[slot];
  }
  int Do_We_Maintain_It() override { return 0; }
  CityRecord* Insert(CMessage& src) {
    int slot = pool.Use_One();
    CityRecord& r = pool[slot];
    r.Set_Owner_Table_Data(this, slot);
    r.Clean_Data_Buffer();
    r = src;
    idx.Add_Record(slot, &r, 1);
    return &r;
  }
  CVectorAt<CityRecord> pool;
  CMap2KeyOrder<CCityKey, CEnvCrc32Key, CityRecord> idx;
};

TEST_F(LayoutTest, RecordsInAPoolAndTwoKeyIndex) {
  uint32_t saved = Glb_range_environment;
  Glb_range_environment = 0x41420000u;
  CityTable t;
  CityRecord src;
  std::memcpy(src[CODIGO_3C_CITY].Get_Ptr(), "BOG", 3);
  CityRecord* a = t.Insert(src);
  CityRecord* b = t.Insert(src);  // same data: the next CRC
  EXPECT_EQ(static_cast<uint32_t>(b->m_env_crc32), static_cast<uint32_t>(a->m_env_crc32) + 1);
  EXPECT_EQ(t.idx.Search_Key_Record(&Glb_CEnvCrc32Key.Init(a->m_env_crc32), 2), a->m_pos_in_table);
  EXPECT_EQ(t.idx.Search_Key_Record(&Glb_CEnvCrc32Key.Init(b->m_env_crc32), 2), b->m_pos_in_table);
  EXPECT_GE(t.idx.Search_Key_Record(&src, 1), 0);
  // The record index drawn for each record went to its REC_IDX field.
  EXPECT_NE(static_cast<unsigned int>((*a)[REC_IDX]), static_cast<unsigned int>((*b)[REC_IDX]));
  EXPECT_EQ(t.idx.Search_Idx_Record(a), a->m_pos_in_table);
  EXPECT_EQ(static_cast<unsigned int>((*a)[ENVIRONMENT]), 0x41420000u);
  // Many records of the class: pool growth keeps addresses and identities.
  for (int i = 0; i < 200; i++) t.Insert(src);
  EXPECT_EQ(t.Get_Record_By_Env_Crc32(a->m_env_crc32), a);
  EXPECT_EQ(t.pool.cur_used, 202);
  Glb_range_environment = saved;
}

// A message class kept in a table by record index (the base class's hook).
TEST_F(LayoutTest, MessageRecordsByRecordIndex) {
  const CatalogueClass* c = Catalogue_Class("CMsgPayInstruc");
  struct PayInstruc : public GenericClass {
    explicit PayInstruc(char*) : GenericClass(*Catalogue_Class("CMsgPayInstruc")) {}
  };
  CVectorAt<PayInstruc> pool(6, nullptr);
  CMapKeyOrder<CIdxKey, PayInstruc> idx;
  idx.Initialize();
  GenericClass src(*c);
  host_.Clear();
  for (int i = 0; i < 20; i++) {
    int slot = pool.Use_One();
    PayInstruc& r = pool[slot];
    static_cast<CMessage&>(r) = src;
    idx.Add_Record(slot, &r, 0);
    EXPECT_EQ(idx.Search_Idx_Record(&r), slot);
    // The record index lives past the data, at the message length + 7.
    EXPECT_EQ(get_le32(r.m_data + r.m_data_len + 7), static_cast<unsigned int>(r[REC_IDX]));
  }
  EXPECT_FALSE(host_.Reported("should be defined"));
}

}  // namespace
