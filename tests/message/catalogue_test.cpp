#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "message/catalogue.h"
#include "message/message.h"
#include "test_host.h"

namespace {

// Field objects that a fresh object of the class was built with: every field
// id that has a slot in the class's map and that the object answers without a
// report. Ids that only earlier objects or on-demand requests gave a slot to
// make the object report, and are not counted.
int Count_Constructed_Fields(CMessage* msg, TestHost* host) {
  int cid = msg->m_message_id;
  int count = 0;
  for (int id = 0; id < MAX_NUMBER_FIELDS_EQUIVALENCE; id++) {
    if (CMessage::m_message_pos[cid][id] == 0) continue;
    host->Clear();
    (*msg)[id];
    if (host->Errors().empty()) count++;
  }
  host->Clear();
  return count;
}

// The three code characters of a buffer as a number.
int Code_Bytes(const char* p) { return std::atoi(std::string(p, 3).c_str()); }

int Read_Code(CMessage* msg) { return static_cast<int>((*msg)[MSG_NUMBER_FIELD]); }

TEST(Catalogue, DataHoldsFiftyOneClassesOnFiftyIds) {
  ASSERT_EQ(glb_msg_catalogue_size, 51);
  std::set<std::string> names;
  std::set<int> ids;
  int identity = 0;
  for (int i = 0; i < glb_msg_catalogue_size; i++) {
    const MSG_CATALOGUE_ENTRY& e = glb_msg_catalogue[i];
    SCOPED_TRACE(e.class_name);
    EXPECT_TRUE(names.insert(e.class_name).second);
    ids.insert(e.class_id);
    EXPECT_GT(e.class_id, CMESSAGE_TYPE);
    EXPECT_LT(e.class_id, MAX_MESSAGES_TYPES);
    // Ordered by class id.
    if (i > 0) {
      EXPECT_LE(glb_msg_catalogue[i - 1].class_id, e.class_id);
    }
    // Every record form carries the global-table code; the order message is
    // the one form 2.
    if (e.form == MSG_TYPE_GLOBALTABLE) {
      EXPECT_EQ(e.code, MSS_TABLA_GLOBAL);
    }
    if (e.form == MSG_TYPE_MSG) {
      EXPECT_NE(e.code, MSS_TABLA_GLOBAL);
    }
    EXPECT_EQ(e.form == MSG_TYPE_GLOBALTABLE_MSG, std::strcmp(e.class_name, "CMsgOrder") == 0);
    if (e.crc32_field >= 0) identity++;
    ASSERT_NE(e.overrides, nullptr);
    EXPECT_EQ(MSG_Find_Catalogue_Entry(e.class_name), &e);
  }
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_EQ(identity, 17);
  EXPECT_EQ(MSG_Find_Catalogue_Entry("CGTUser")->class_id, CGTUSER_TYPE);
  EXPECT_EQ(MSG_Find_Catalogue_Entry("CGTConnUser")->class_id, CGTUSER_TYPE);
  EXPECT_EQ(MSG_Find_Catalogue_Entry("CMsgNoSuchClass"), nullptr);
  EXPECT_EQ(MSG_Find_Catalogue_Entry(nullptr), nullptr);
}

TEST(Catalogue, EveryFactoryNamesACatalogueClassOnce) {
  std::set<std::string> seen;
  for (const MSG_FACTORY_TABLE* t : {&glb_msg_factories_order_session, &glb_msg_factories_records})
    for (int i = 0; i < t->count; i++) {
      SCOPED_TRACE(t->entries[i].class_name);
      EXPECT_NE(MSG_Find_Catalogue_Entry(t->entries[i].class_name), nullptr);
      EXPECT_TRUE(seen.insert(t->entries[i].class_name).second);
      EXPECT_NE(t->entries[i].create, nullptr);
    }
  EXPECT_EQ(MSG_Create_By_Name("CMsgNoSuchClass", nullptr), nullptr);
}

// Every class that some unit builds: its length, code, class id, form and
// the number of fields its constructor creates, over an owned buffer.
TEST(Catalogue, EveryBuiltClassMatchesItsEntry) {
  TestHost host;
  int built = 0;
  for (int i = 0; i < glb_msg_catalogue_size; i++) {
    const MSG_CATALOGUE_ENTRY& e = glb_msg_catalogue[i];
    SCOPED_TRACE(e.class_name);
    std::unique_ptr<CMessage> m(MSG_Create_By_Name(e.class_name, nullptr));
    if (!m) continue;  // a class no unit registers yet
    built++;
    host.Clear();
    std::unique_ptr<CMessage> first(MSG_Create_By_Name(e.class_name, nullptr));
    EXPECT_TRUE(host.Errors().empty()) << host.Errors()[0].text;
    EXPECT_EQ(m->m_data_len, e.body_len + MSG_NUMBER_FIELD_SIZE);
    EXPECT_EQ(m->m_message_id, e.class_id);
    EXPECT_EQ(m->m_type, e.form);
    EXPECT_EQ(Read_Code(m.get()), e.code);
    EXPECT_EQ(Code_Bytes(m->m_data), e.code);
    EXPECT_EQ(m->m_data_is_allocated, 1);
    EXPECT_EQ(m->m_use_transaction, 1);
    EXPECT_EQ(Count_Constructed_Fields(m.get(), &host), e.num_fields);
    EXPECT_EQ(m->m_crc32_data_CField != nullptr, e.crc32_field >= 0);
    if (e.crc32_field >= 0 && m->m_crc32_data_CField != nullptr) {
      EXPECT_EQ(m->m_crc32_data_CField->m_field_id, e.crc32_field);
    }

    // The first field kept past the data: the record index at the message
    // length + 7, any other at the message length.
    if (e.past_field >= 0) {
      host.Clear();
      EXPECT_EQ((*m)[e.past_field].m_displacement,
                m->m_data_len + (e.past_field == REC_IDX ? 7 : 0));
      EXPECT_TRUE(host.Errors().empty());
    }

    // The constructor writes nothing but the code.
    for (int b = MSG_NUMBER_FIELD_SIZE; b < m->m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE; b++)
      if (m->m_data[b] != 0) ADD_FAILURE() << "byte " << b << " written";
  }
  // The order, session and control classes are always there.
  EXPECT_GE(built, 17);
}

TEST(Catalogue, BufferArgumentsOfEveryBuiltClass) {
  for (int i = 0; i < glb_msg_catalogue_size; i++) {
    const MSG_CATALOGUE_ENTRY& e = glb_msg_catalogue[i];
    SCOPED_TRACE(e.class_name);
    std::unique_ptr<CMessage> probe(MSG_Create_By_Name(e.class_name, nullptr));
    if (!probe) continue;
    std::unique_ptr<CMessage> no_tx(MSG_Create_By_Name(e.class_name, NOT_USE_TRANSACTION));
    EXPECT_EQ(no_tx->m_data_is_allocated, 1);
    EXPECT_EQ(no_tx->m_use_transaction, 0);

    // A view gets its code; every other byte keeps what the caller's buffer
    // holds.
    std::string buf(static_cast<size_t>(e.body_len) + 3 + MESSAGE_EXTRA_ALLOCATED_SIZE, '\x5a');
    std::unique_ptr<CMessage> view(MSG_Create_By_Name(e.class_name, &buf[0]));
    EXPECT_EQ(view->m_data, &buf[0]);
    EXPECT_EQ(view->m_data_is_allocated, 0);
    EXPECT_EQ(view->m_use_transaction, 0);
    EXPECT_EQ(Code_Bytes(&buf[0]), e.code);
    EXPECT_EQ(buf.find_first_not_of('\x5a', 3), std::string::npos);
  }
}

TEST(Catalogue, NextLogRequestIsCodeAndHeadOnly) {
  std::unique_ptr<CMessage> m(MSG_Create_By_Name("CMsgNextLogReq", nullptr));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->m_data_len, 83);
  CField& head = (*m)[CABEZA];
  EXPECT_EQ(head.m_displacement, 3);
  EXPECT_EQ(head.m_len, 80);
}

TEST(Catalogue, SubscriptionRecordIsSizedForAHead) {
  std::unique_ptr<CMessage> m(MSG_Create_By_Name("CMsgSubcripReq", nullptr));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->m_data_len, 207);
  EXPECT_EQ(m->m_type, MSG_TYPE_GLOBALTABLE);
  CField* f = m->Find_Field("table_subscription_data_info");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->m_displacement, 46);
  EXPECT_EQ(f->m_displacement + f->m_len - 1, 145);
  EXPECT_EQ(m->Find_Field("table_subscription_subs_char")->m_displacement, 22);
}

TEST(Catalogue, GlobalTableClassesReadBack888AfterZeroing) {
  for (int i = 0; i < glb_msg_catalogue_size; i++) {
    const MSG_CATALOGUE_ENTRY& e = glb_msg_catalogue[i];
    if (e.form != MSG_TYPE_GLOBALTABLE) continue;
    std::unique_ptr<CMessage> m(MSG_Create_By_Name(e.class_name, nullptr));
    if (!m) continue;
    SCOPED_TRACE(e.class_name);
    m->Zero_Data_Buffer();
    EXPECT_EQ(Read_Code(m.get()), 888);
  }
}

}  // namespace
