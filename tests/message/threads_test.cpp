// Records of one class read at once by several threads, each thread its own
// records: what one thread does to its record must not touch what the others
// read, the first records of a class included. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "field/class_fields.h"
#include "message/gt_reference.h"
#include "message/msg_order.h"

namespace {

// A class no other test builds, so that its first objects are built by the
// threads at once.
class FreshRecord : public CMessage {
 public:
  explicit FreshRecord(char* buffer) : CMessage(buffer, 154) {
    m_message_id = CGTFACTRISKPLZTERM_TYPE;
    Construct_Global_Table_Header();
    m_msg_displacement += GTABLE_HEADER_SIZE;
    Init_Field(DATOS_CITY, "datos_city");
    Init_Field(CODIGO_3C_CITY, "codigo_3c");
    Init_Field(LETRA_CIUDAD_CITY, "letra_ciudad");
    Init_Field(NOMBRE_CITY_1, "nombre");
  }
};

struct ClassCase {
  const char* name;
  CMessage* (*make)(char* buffer);
  const char* rows;    // class whose field list gives the ids and names read
  const char* absent;  // class whose field list gives ids this one lacks
};

const ClassCase kClasses[] = {
    {"FreshRecord", [](char* b) -> CMessage* { return new FreshRecord(b); }, "CGTCity", "CMsgOrder"},
    {"CGTCity", [](char* b) -> CMessage* { return new CGTCity(b); }, "CGTCity", "CMsgOrder"},
    {"CMsgOrder", [](char* b) -> CMessage* { return new CMsgOrder(b); }, "CMsgOrder", "CGTCity"},
};

// What a reader saw: per id its integer reading and its text, per name
// whether it was found and the field's id.
struct Reading {
  std::vector<long long> values;
  std::vector<std::string> texts;
  std::vector<int> named_ids;
  bool operator==(const Reading& o) const {
    return values == o.values && texts == o.texts && named_ids == o.named_ids;
  }
};

struct Plan {
  std::vector<int> ids;
  std::vector<std::string> names;
};

Plan Make_Plan(const ClassCase& c) {
  Plan p;
  const FIELD_CLASS_LAYOUT* own = FIELD_Find_Class_Layout(c.rows);
  for (int i = 0; i < own->num_rows && p.ids.size() < 60; i++) {
    const FIELD_CLASS_ROW& r = own->rows[i];
    if (r.create == FLD_CREATE_NONE) continue;
    p.ids.push_back(r.field_id);
    if (r.name) {
      std::string upper = r.name;
      for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
      p.names.push_back(upper);
    }
  }
  // Ids the class never lays out, asked after its own.
  const FIELD_CLASS_LAYOUT* other = FIELD_Find_Class_Layout(c.absent);
  for (int i = 0, n = 0; i < other->num_rows && n < 8; i += 7, n++)
    p.ids.push_back(other->rows[i].field_id);
  // Ids of rows the dictionary does not type.
  for (int id = 0, n = 0; id < MAX_NUMBER_FIELDS_EQUIVALENCE && n < 2; id++) {
    int kind = glb_field_equivalence[id].field_type;
    if (kind < FLD_SHORT || kind > FLD_DATE) {
      p.ids.push_back(id);
      n++;
    }
  }
  p.names.push_back("no_such_field");
  p.names.push_back("i_op.nothing");
  return p;
}

// Builds a record over wire bytes and an owned one, writes the owned one's
// fields from the wire record, and reads both.
Reading Read_Records(const ClassCase& c, const Plan& plan, const std::vector<char>& wire) {
  Reading out;
  std::vector<char> view_bytes(wire);
  CMessage* view = c.make(view_bytes.data());
  CMessage* own = c.make(nullptr);
  for (int id : plan.ids) {
    CMessage& v = *view;
    CMessage& o = *own;
    o[id] = v[id];
    out.values.push_back(static_cast<int>(o[id]));
    char text[64] = {};
    v[id].GetStr(text, 0, sizeof text - 1);
    out.texts.push_back(text);
  }
  for (const std::string& n : plan.names) {
    CField* f = view->Find_Field(n.c_str());
    out.named_ids.push_back(f ? f->m_field_id : -1);
  }
  delete own;
  delete view;
  return out;
}

TEST(MessageThreads, ThreadsReadTheirOwnRecordsOfOneClass) {
  const int kThreads = 4;
  for (const ClassCase& c : kClasses) {
    Plan plan = Make_Plan(c);
    ASSERT_GT(plan.ids.size(), 10u) << c.name;
    // Wire bytes: the code, then digits and letters.
    std::vector<char> wire(4096);
    for (size_t i = 0; i < wire.size(); i++) wire[i] = static_cast<char>('0' + (i * 7) % 43);
    std::memcpy(wire.data(), "888", 3);
    std::atomic<int> ready{0};
    std::vector<Reading> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([&, t] {
        // Start together, so that first uses meet; bounded.
        ready++;
        for (int spin = 0; ready.load() < kThreads && spin < 1000000; spin++) std::this_thread::yield();
        for (int round = 0; round < 3; round++) seen[t] = Read_Records(c, plan, wire);
      });
    for (auto& th : threads) th.join();
    Reading alone = Read_Records(c, plan, wire);
    for (int t = 0; t < kThreads; t++) EXPECT_TRUE(seen[t] == alone) << c.name << " thread " << t;
    // The readings are real: named fields were found.
    int found = 0;
    for (int id : alone.named_ids) found += id >= 0;
    EXPECT_GT(found, 3) << c.name;
  }
}

}  // namespace
