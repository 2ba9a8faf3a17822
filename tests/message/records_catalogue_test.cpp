// The trade, report, confirmation, reference, user, market and summary classes
// against their catalogue entries: every one registered, and each built object
// with the length, code, class id, form, field count and identity field of
// its entry.
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "message/catalogue.h"
#include "message/message.h"
#include "test_host.h"

namespace {

// The library builds its global objects, one of every class, during static
// initialisation, so each class hands out its slots in its own creation order
// before anything else asks for them. Do the same here: other tests of this
// program stand in for catalogue classes under the same class ids.
[[maybe_unused]] const bool kRecordClassesBuilt = [] {
  for (int i = 0; i < glb_msg_factories_records.count; i++)
    delete glb_msg_factories_records.entries[i].create(nullptr);
  return true;
}();

const char* const kRecordClasses[] = {
    "CMsgTransMon",   "CMsgPrcMntTrans", "CMsgPrcMntHour",  "CMsgPrcMntHourTerm", "CMsgPrcMntHourAmPm",
    "CMsgPrcMntTransRentaFija", "CMsgAvgPurchasePrice", "CMsgPayInstruc", "CTamvikMsg", "CTamvikWhMsg",
    "CGTInstit",      "CGTInsPerm",      "CGTPu",           "CGTCity",            "CGTCountry",
    "CGTMoney",       "CGTBranches",     "CGTEmisores",     "CGTComitentes",      "CGTSubComitente",
    "CGTFiduciarios", "CGTEmployee",     "CGTEsquema",      "CGTSuperGroup",      "CGTVoiceGroup",
    "CGTUser",        "CGTConnUser",     "CGTMarkets",      "CGTMarketsOld",      "CGTBranchesRfqs",
    "CGTVoiceSummary", "CGTHistoryTransDayTerm", "CGTFixedIncomeMarkets", "CGTRates",
};

// Field objects a fresh object was built with: ids with a slot in its class's
// map that it answers without a report (ids that only another class of the
// same id, or an on-demand request, gave a slot make it report).
int Count_Constructed_Fields(CMessage* msg, TestHost* host) {
  int count = 0;
  for (int id = 0; id < MAX_NUMBER_FIELDS_EQUIVALENCE; id++) {
    if (CMessage::m_message_pos[msg->m_message_id][id] == 0) continue;
    host->Clear();
    (*msg)[id];
    if (host->Errors().empty()) count++;
  }
  host->Clear();
  return count;
}

TEST(RecordCatalogue, EveryClassIsRegisteredOnce) {
  std::set<std::string> registered;
  for (int i = 0; i < glb_msg_factories_records.count; i++)
    EXPECT_TRUE(registered.insert(glb_msg_factories_records.entries[i].class_name).second);
  EXPECT_EQ(registered.size(), sizeof kRecordClasses / sizeof kRecordClasses[0]);
  for (const char* cls : kRecordClasses) EXPECT_EQ(registered.count(cls), 1u) << cls;
}

TEST(RecordCatalogue, EveryClassMatchesItsEntry) {
  TestHost host;
  for (const char* cls : kRecordClasses) {
    SCOPED_TRACE(cls);
    const MSG_CATALOGUE_ENTRY* e = MSG_Find_Catalogue_Entry(cls);
    ASSERT_NE(e, nullptr);
    host.Clear();
    std::unique_ptr<CMessage> m(MSG_Create_By_Name(cls, nullptr));
    ASSERT_TRUE(m);
    EXPECT_TRUE(host.Errors().empty());
    EXPECT_EQ(m->m_data_len, e->body_len + MSG_NUMBER_FIELD_SIZE);
    EXPECT_EQ(m->m_message_id, e->class_id);
    EXPECT_EQ(m->m_type, e->form);
    EXPECT_EQ(static_cast<int>((*m)[MSG_NUMBER_FIELD]), e->code);
    EXPECT_EQ(std::atoi(std::string(m->m_data, 3).c_str()), e->code);
    EXPECT_EQ(Count_Constructed_Fields(m.get(), &host), e->num_fields);
    if (e->crc32_field >= 0) {
      ASSERT_NE(m->m_crc32_data_CField, nullptr);
      EXPECT_EQ(m->m_crc32_data_CField->m_field_id, e->crc32_field);
    } else {
      EXPECT_EQ(m->m_crc32_data_CField, nullptr);
    }
    // The constructor writes the code and nothing else.
    for (int b = MSG_NUMBER_FIELD_SIZE; b < m->m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE; b++)
      if (m->m_data[b] != 0) ADD_FAILURE() << "byte " << b << " written";
  }
}

// A view over a caller's buffer gets its code and keeps every other byte.
TEST(RecordCatalogue, ViewsKeepTheCallersBytes) {
  for (const char* cls : kRecordClasses) {
    SCOPED_TRACE(cls);
    const MSG_CATALOGUE_ENTRY* e = MSG_Find_Catalogue_Entry(cls);
    ASSERT_NE(e, nullptr);
    std::string buf(static_cast<size_t>(e->body_len) + 3 + MESSAGE_EXTRA_ALLOCATED_SIZE, '\x5a');
    std::unique_ptr<CMessage> view(MSG_Create_By_Name(cls, &buf[0]));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->m_data, &buf[0]);
    EXPECT_EQ(view->m_data_is_allocated, 0);
    EXPECT_EQ(std::atoi(buf.substr(0, 3).c_str()), e->code);
    EXPECT_EQ(buf.find_first_not_of('\x5a', 3), std::string::npos);
  }
}

}  // namespace
