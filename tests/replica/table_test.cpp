// The record table: numbering, type and flags, record count, lookups, the
// local operations with their evictions and reports, and the write-through.
#include <sys/wait.h>
#include <unistd.h>

#include "fork_baseline.h"
#include "../stowex/stowex_fixtures.h"
#include "replica/table_registry.h"
#include "replica_util.h"
#include "stowex/file_codes.h"
#include "stowex/persfile.h"

using namespace replica_test;

namespace {

// The process's tables are built during static initialisation, before any
// other table: 41 of them, numbered in construction order.
struct StaticTables {
  // Members are built in declaration order and before the constructor body, so orders takes 1001,
  // cities 1002, and the 39 tables of the loop 1003 to 1041. Moving a member or adding a table
  // here shifts the numbers the first test expects.
  CTableMsgOrder orders{6, nullptr};
  CTableGTCity cities{6, nullptr};
  std::vector<CTableGTRates*> rest;
  StaticTables() {
    for (int i = 0; i < 39; i++) rest.push_back(new CTableGTRates(6, nullptr));
  }
  ~StaticTables() {
    for (CTableGTRates* t : rest) delete t;
  }
};
StaticTables g_static_tables;

TEST_F(ReplicaTest, TablesAreNumberedInConstructionOrderPerProcess) {
  EXPECT_EQ(g_static_tables.orders.m_table_num, 1001);
  EXPECT_EQ(g_static_tables.cities.m_table_num, 1002);
  EXPECT_EQ(g_static_tables.rest.back()->m_table_num, 1041);
  // The number given here does not replace m_table_num, which stays as construction set it.
  // SetTableTypeTakesFlagsAndCodeOfTheRow shows where such a number goes: into the table-number
  // list.
  g_static_tables.cities.Set_Table_Num(55);
  EXPECT_EQ(g_static_tables.cities.m_table_num, 1002);

  // A forked child numbers on from the count it inherited; the parent's
  // count is its own.
  int before = Glb_table_counter;
  // After the fork the two processes no longer share memory, so the child sends its two numbers
  // back through a pipe.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = ForkAtBaseline();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CityTable a(6, nullptr);
    RatesTable b(6, nullptr);
    int got[2] = {a.m_table_num, b.m_table_num};
    // _exit ends the child without running destructors or exit handlers, so it never goes on into
    // the remaining tests or tears down objects it inherited from the parent.
    _exit(write(p[1], got, sizeof got) == sizeof got ? 0 : 1);
  }
  int got[2] = {0, 0};
  ASSERT_EQ(read(p[0], got, sizeof got), static_cast<ssize_t>(sizeof got));
  int status = 0;
  waitpid(pid, &status, 0);
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(got[0], before + 1);
  EXPECT_EQ(got[1], before + 2);
  // The child's two increments touched only its own copy of the counter. The next table here
  // therefore takes before + 1, the same number the child gave to its table a.
  EXPECT_EQ(Glb_table_counter, before);
  CityTable c(6, nullptr);
  EXPECT_EQ(c.m_table_num, before + 1);
}

TEST_F(ReplicaTest, RegistryRows) {
  struct Row {
    int code, source, publish, protocol, level;
  };
  // The position in this array is the type id, and the loop also checks that type_id equals the
  // subscript. With 24 rows listed, a larger MAX_CODE_ID would leave zero-filled rows at the end
  // to compare against, and a smaller one would not compile.
  const Row rows[MAX_CODE_ID] = {
      {0, 0, 1, 0, 0},      {0, 1, 9, 0, 2},      {0, 1, 1, 0, 1},      {22, 1, 17, 2, 1},
      {0, 1, 1, 0, 1},      {8, 1, 1, 0, 1},      {21, 1, 17, 2, 1},    {30, 1, 17, 2, 1},
      {23, 1, 17, 2, 1},    {25, 1, 17, 2, 1},    {0, 1, 1, 0, 1},      {28, 1, 17, 2, 1},
      {26, 1, 17, 2, 1},    {54, 1, 17, 2, 1},    {0, 1, 17, 2, 1},     {0, 1, 17, 0, 1},
      {0, 1, 17, 0, 2},     {0, 1, 17, 0, 2},     {35, 1, 17, 2, 1},    {66, 1, 17, 2, 1},
      {32026, 1, 17, 2, 1}, {32053, 1, 17, 2, 1}, {32055, 1, 17, 2, 1}, {32141, 1, 17, 2, 1},
  };
  for (int t = 0; t < MAX_CODE_ID; t++) {
    const TABLE_ID_EQUIVALENCE& r = G_table_id_equivalence[t];
    EXPECT_EQ(r.type_id, t);
    EXPECT_EQ(r.code, rows[t].code) << t;
    EXPECT_EQ(r.table_source, rows[t].source) << t;
    EXPECT_EQ(r.publish_flag, rows[t].publish) << t;
    EXPECT_EQ(r.start_protocol, rows[t].protocol) << t;
    EXPECT_EQ(r.level, rows[t].level) << t;
  }
}

TEST_F(ReplicaTest, SetTableTypeTakesFlagsAndCodeOfTheRow) {
  struct Case {
    int type;
    int flags;
    int list;  // the single number in the table-number list afterwards
  };
  // The expected values follow from the registry rows. Type 3 has code 22 and publish flag 17, so
  // the flags become 17 and the list holds 22. Type 1 has code 0 and flag 9, so the flags become 9
  // and the list keeps 777. Types 24 and -1 lie outside the 24 rows and give flag 1, again keeping
  // 777.
  const Case cases[] = {
      {3, 17, 22},   {20, 17, 32026}, {23, 17, 32141}, {1, 9, 777}, {4, 1, 777},
      {0, 1, 777},   {24, 1, 777},    {-1, 1, 777},    {15, 17, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CityTable t(6, nullptr);
    // Flag 4 and number 777 are starting values that no registry row contains, so the checks can
    // tell a value taken from the row from one left in place.
    t.Set_Table_Flag(4);
    t.Set_Table_Num(777);
    EXPECT_EQ(t.Set_Table_Type(c.type), 0);
    EXPECT_EQ(t.m_table_flag, c.flags);
    ASSERT_NE(t.m_tn_list, nullptr);
    EXPECT_EQ(t.m_tn_list->m_num_tables, 1);
    EXPECT_EQ(t.m_tn_list->m_tables[0], c.list);
  }
  // Without a list, a row with code 0 leaves the table without one.
  CityTable t(6, nullptr);
  t.Set_Table_Type(24);
  EXPECT_EQ(t.m_tn_list, nullptr);
  EXPECT_EQ(t.m_table_flag, 1);
}

TEST_F(ReplicaTest, FlagsMaintenanceCountAndHooks) {
  CityTable t(6, nullptr);
  EXPECT_EQ(t.m_table_flag, 1);
  // Set_Table_Flag returns the flags it replaces: a new table starts with 1, so setting 9 returns
  // 1, and setting 4 then returns 9.
  EXPECT_EQ(t.Set_Table_Flag(9), 1);
  EXPECT_EQ(t.Set_Table_Flag(4), 9);
  // The answer is bit 4 of the flags, not a plain yes or no: 5 is 4 + 1 and gives 4, while 17 is
  // 16 + 1 and gives 0.
  const int maintained[][2] = {{1, 0}, {4, 4}, {5, 4}, {8, 0}, {9, 0}, {16, 0}, {17, 0}};
  for (const auto& m : maintained) {
    t.Set_Table_Flag(m[0]);
    EXPECT_EQ(t.Do_We_Maintain_It(), m[1]) << m[0];
  }
  CTableBase* base = &t;
  char elem[8] = "abc";
  // Called through the base class, these three hooks return 0 and leave the element alone, even
  // for a position of -1 or a null element.
  EXPECT_EQ(base->Init_Transaction_In_Element(3, 'I', elem), 0);
  EXPECT_EQ(base->Cancel_Transaction_In_Element(-1, 'B', elem, "x"), 0);
  EXPECT_EQ(base->Commit_Transaction_In_Element(99, 'A', nullptr), 0);
  EXPECT_STREQ(elem, "abc");

  // The loop above left the flags at 17, which silences eviction reports. Going back to 1 lets the
  // check for no errors at the end catch an unexpected collision.
  t.Set_Table_Flag(1);
  EXPECT_EQ(t.Used_Num_Records(), 0);
  CGTCity src(nullptr);
  const char* codes[] = {"AAA", "BBB", "CCC"};
  for (uint32_t i = 0; i < 3; i++) {
    SetCity(src, codes[i], "x", 10 + i);
    t.Insert_Local_Record(&src, nullptr);
  }
  // The record to delete is named by a separate record with the same key and index as the stored
  // one: BBB was inserted with i = 1, hence index 11.
  SetCity(src, "BBB", "x", 11);
  EXPECT_NE(t.Delete_Local_Record(&src), nullptr);
  EXPECT_EQ(base->Used_Num_Records(), 2);
  EXPECT_TRUE(host_.Errors().empty()) << All();
}

TEST_F(ReplicaTest, Lookups) {
  RatesTable rates(6, nullptr);
  rates.Set_Table_Flag(9);
  CityTable cities(6, nullptr);
  CGTRates r(nullptr);
  // The source record is given no index. Flag 9 makes the table number it on insert, which is why
  // the lookups below ask the stored record for its index.
  CGTRates* stored = rates.Insert_Local_Record(&r, nullptr);
  CGTCity c(nullptr);
  SetCity(c, "BOG", "Bogota", 7);
  CGTCity* city = cities.Insert_Local_Record(&c, nullptr);

  EXPECT_EQ(rates.Find_By_Idx(0), nullptr);  // numbered from 1
  EXPECT_EQ(rates.Find_By_Idx(Idx(stored)), stored);
  EXPECT_EQ(rates.Find_Idx_Key_Record(stored), stored);
  EXPECT_EQ(cities.Find_Idx_Key_Record(city), city);
  EXPECT_EQ(cities.Find_Idx_Key_Record(&c), city);

  CCityKey key = CityKey("BOG");
  CEnvCrc32Key id;
  id.Init(city->m_env_crc32);
  struct Case {
    int key_n;
    CMessage* hit_rates;
    CMessage* hit_cities_by_record;
    CMessage* hit_cities_by_object;
  };
  // Key numbers count from 1. For cities, key 1 is the three-letter code and key 2 the environment
  // and CRC identity; rates have key 1 alone. Numbers outside a table's range, such as 0 and 3,
  // find nothing and report nothing.
  const Case cases[] = {
      {0, nullptr, nullptr, nullptr},
      {1, stored, city, city},
      {2, nullptr, city, city},
      {3, nullptr, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key_n);
    EXPECT_EQ(rates.Find_NKey_Record(stored, k.key_n), k.hit_rates);
    // For key number 1 this asks for key 0 instead, because the identity object is not the class
    // of the rates' key 1, and a mismatch could add a report that the check for no errors after
    // the loop would trip over.
    EXPECT_EQ(rates.Find_NKey_Record(static_cast<void*>(&id), k.key_n == 1 ? 0 : k.key_n), nullptr);
    EXPECT_EQ(cities.Find_NKey_Record(city, k.key_n), k.hit_cities_by_record);
    // The object must be of the class that belongs to the key number, so key 2 gets the identity
    // and the others the city code.
    void* object = k.key_n == 2 ? static_cast<void*>(&id) : static_cast<void*>(&key);
    EXPECT_EQ(cities.Find_NKey_Record(object, k.key_n), k.hit_cities_by_object);
  }
  EXPECT_TRUE(host_.Errors().empty()) << All();
  // A key object of another class is refused with a report.
  EXPECT_EQ(cities.Find_NKey_Record(static_cast<void*>(&id), 1), nullptr);
  EXPECT_TRUE(host_.Reported("key given as argument is not the correct class"));

  // A deleted record stays readable in its released slot.
  uint32_t idx = Idx(city);
  EXPECT_EQ(cities.Delete_Local_Record(city), city);
  EXPECT_EQ(cities.Find_By_Idx(idx), nullptr);
  EXPECT_EQ(Code(city), "BOG");

  // The pool grows past its first six slots.
  for (int i = 0; i < 8; i++) {
    // Eight requests on a pool of six, with one slot already holding a record, force it to grow.
    // Slots added by growth must also carry the pointer to their table and their own position.
    int slot = rates.Search_Next_Free_Pos();
    EXPECT_GE(slot, 0);
    EXPECT_EQ(rates.m_recs[slot].m_table_ptr, &rates);
    EXPECT_EQ(rates.m_recs[slot].m_pos_in_table, slot);
  }
  EXPECT_GT(rates.m_recs.max_number, 6);
}

TEST_F(ReplicaTest, OwnUniqueIndexNumbersEveryInsert) {
  RatesTable a(6, nullptr);
  RatesTable b(6, nullptr);
  a.Set_Table_Flag(9);
  b.Set_Table_Flag(9);
  CGTRates r(nullptr);
  // The numbers come from one counter for the whole process, so two tables draw from the same
  // sequence: a takes start + 1 and start + 2, b takes start + 3. The same source record can be
  // inserted twice because each insert replaces its index with a fresh number.
  uint32_t start = Glb_Unic_Number;
  CGTRates* first = a.Insert_Local_Record(&r, nullptr);
  CGTRates* second = a.Insert_Local_Record(&r, nullptr);
  CGTRates* other = b.Insert_Local_Record(&r, nullptr);
  EXPECT_EQ(first->m_unic_number, start + 1);
  EXPECT_EQ(second->m_unic_number, start + 2);
  EXPECT_EQ(other->m_unic_number, start + 3);
  EXPECT_EQ(Idx(first), start + 1);
  EXPECT_EQ(Idx(second), start + 2);
  EXPECT_EQ(a.Used_Num_Records(), 2);
  EXPECT_TRUE(host_.Errors().empty()) << All();
}

// Evictions by record index and own key, reported unless flag 16.
TEST_F(ReplicaTest, InsertEvictsCollidingRecords) {
  struct Case {
    const char* name;
    const char* second_code;
    uint32_t second_idx;
    const char* report;  // empty: none
  };
  // The 16705 in these texts is the data code 0x4141 that SetCity stores (65 * 256 + 65), not the
  // table's number. The second case shares only the key, so its text also names the index of the
  // evicted record, 5.
  const Case cases[] = {
      {"same idx", "MED", 5,
       "Error. Record to be inserted/updated has the same idx (5) of an existing one. Table 16705, "
       "Record =888IAA"},
      {"same key", "BOG", 6,
       "Error. Record received to be inserted/updated has the same n key (1) of an existing one. "
       "Existing idx=5, Table 16705, Record =888IAA"},
  };
  for (int flags : {1, 17}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(flags));
      // All four runs share one host, so its reports are cleared to let each run count its own.
      host_.Clear();
      CityTable t(6, nullptr);
      t.Set_Table_Flag(flags);
      CGTCity src(nullptr);
      SetCity(src, "BOG", "Bogota", 5);
      CGTCity* old = t.Insert_Local_Record(&src, nullptr);
      SetCity(src, c.second_code, "Other", c.second_idx);
      CGTCity* now = t.Insert_Local_Record(&src, nullptr);
      EXPECT_EQ(t.Used_Num_Records(), 1);
      EXPECT_EQ(t.Find_By_Idx(c.second_idx), now);
      // The new record does not land in the slot of the one it evicts, so a pointer to the old
      // record does not turn into the new one.
      EXPECT_NE(now, old);
      CCityKey bog = CityKey("BOG");
      // Eviction must also remove the old key entry. When MED takes over index 5, looking up BOG
      // has to find nothing; when BOG returns with index 6, the key has to lead to the new record.
      EXPECT_EQ(t.Find_NKey_Record(static_cast<void*>(&bog), 1),
                std::string(c.second_code) == "BOG" ? now : nullptr);
      if (flags == 17) {
        EXPECT_TRUE(host_.Errors().empty()) << All();
      } else {
        ASSERT_EQ(Texts().size(), 1u) << All();
        EXPECT_EQ(Texts()[0], c.report);
        EXPECT_EQ(host_.Errors()[0].code, INTERNAL_ERROR);
      }
    }
  }
}

TEST_F(ReplicaTest, UpdateKeepsIndexAndMovesKeys) {
  CityTable t(6, nullptr);
  CGTCity src(nullptr);
  SetCity(src, "BOG", "Bogota", 5);
  CGTCity* bog = t.Insert_Local_Record(&src, nullptr);
  SetCity(src, "MED", "Medellin", 6);
  CGTCity* med = t.Insert_Local_Record(&src, nullptr);
  uint32_t unic = bog->m_unic_number;

  // Not stored: nothing happens.
  SetCity(src, "CAL", "Cali", 99);
  EXPECT_EQ(t.Update_Local_Record(&src), nullptr);
  EXPECT_TRUE(host_.Errors().empty()) << All();

  // Through a separate record: the key moves; the record that held the new
  // key is evicted first.
  SetCity(src, "MED", "Bogota renamed", 5);
  // The record is found by its index, 5. Its new key MED belongs to index 6, so that record goes
  // first, then 5 gives up BOG and takes MED. The stored record stays at the same address and
  // keeps its unique number.
  EXPECT_EQ(t.Update_Local_Record(&src), bog);
  EXPECT_EQ(Code(bog), "MED");
  EXPECT_EQ(bog->m_unic_number, unic);
  EXPECT_EQ(t.Find_By_Idx(6), nullptr);
  EXPECT_EQ(t.Used_Num_Records(), 1);
  CCityKey k_med = CityKey("MED"), k_bog = CityKey("BOG");
  EXPECT_EQ(t.Find_NKey_Record(static_cast<void*>(&k_med), 1), bog);
  EXPECT_EQ(t.Find_NKey_Record(static_cast<void*>(&k_bog), 1), nullptr);
  ASSERT_EQ(Texts().size(), 1u) << All();
  EXPECT_EQ(Texts()[0],
            "Error. Record received to be inserted/updated has the same n key (1) of an existing "
            "one. Existing idx=6, Table 16705, Record =888IAA");
  (void)med;

  // In place with a changed key: reported, the old key entry stays.
  host_.Clear();
  // This writes over the code inside the stored record, behind the table's back, while its key
  // entry still says MED.
  std::memcpy(bog->m_data + 22, "PAS", 3);
  EXPECT_EQ(t.Update_Local_Record(bog), bog);
  ASSERT_EQ(Texts().size(), 1u) << All();
  // This text prints the table's own number, unlike the eviction texts, which print the data code.
  EXPECT_EQ(Texts()[0], "Error. Record updating has changed the idx=5, Table=" +
                            std::to_string(t.m_table_num) + ", Record=888IAA");
  EXPECT_EQ(t.Find_NKey_Record(static_cast<void*>(&k_med), 1), bog);
}

TEST_F(ReplicaTest, CrcModeKeepsTheHeaderIdentity) {
  CityTable t(6, nullptr);
  CGTCity src(nullptr);
  SetCity(src, "BOG", "Bogota", 5);
  CGTCity* computed = t.Insert_Local_Record(&src, nullptr);
  // The low 32 bits of the identity are the CRC, computed here because the table has not been
  // switched over yet. The last check joins them with kEnv, not with the 0 in the record's header.
  uint32_t own_crc = static_cast<uint32_t>(computed->m_env_crc32);
  // From here on inserts and updates take environment and CRC from the record header instead of
  // computing them. Records already stored keep their identity.
  t.Initialize_Missing_Crc32s();
  SetCity(src, "MED", "Medellin", 6, 0x11223344u, 0x00070000u);
  CGTCity* kept = t.Insert_Local_Record(&src, nullptr);
  EXPECT_EQ(kept->m_env_crc32, MESSAGE_Env_Crc32(0x00070000u, 0x11223344u));
  SetCity(src, "MED", "Medellin 2", 6, 0x55667788u, 0x00070000u);
  EXPECT_EQ(t.Update_Local_Record(&src), kept);
  EXPECT_EQ(kept->m_env_crc32, MESSAGE_Env_Crc32(0x00070000u, 0x55667788u));
  // The update changed the CRC, so the identity lookup must follow it to the new value.
  EXPECT_EQ(t.Get_Record_By_Env_Crc32(kept->m_env_crc32), kept);
  EXPECT_EQ(t.Get_Record_By_Env_Crc32(MESSAGE_Env_Crc32(kEnv, own_crc)), computed);
}

// ---- write-through ----------------------------------------------------------------

class WriteThroughTest : public ReplicaTest {
 protected:
  stowex_test::TempDir dir_;
  std::string File(const char* name) { return dir_.File(name); }
};

TEST_F(WriteThroughTest, SaveValuesAndActions) {
  struct Case {
    const char* action;
    int save;
    bool file_changes;
    int last_op;
  };
  // Only a save value of 1 holds back the write; 0, 2 and -1 all let it through. The operation is
  // noted either way: 1 for I, 3 for A, 2 for B. An unknown or empty action writes nothing and
  // leaves the 7 set beforehand.
  const Case cases[] = {
      {"I", 0, true, 1},  {"I", 2, true, 1},  {"I", -1, true, 1}, {"I", 1, false, 1},
      {"A", 0, true, 3},  {"A", 1, false, 3}, {"B", 0, true, 2},  {"B", 1, false, 2},
      {"X", 0, false, 7}, {"", 0, false, 7},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " save " + std::to_string(c.save));
    // A new file for each case keeps the file's numbering at 1 and stops one case from seeing
    // another's records.
    std::string name = File(("wt" + std::to_string(n++)).c_str());
    CityTable t(6, nullptr);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), 154, 0), 1);
    CGTCity src(nullptr);
    SetCity(src, "BOG", "Bogota", 5);
    CGTCity* rec = t.Insert_Local_Record(&src, nullptr);
    EXPECT_EQ(rec->m_unic_number, 1u);
    // The insert has already written this record, so writing the same bytes again could not be
    // seen. Data starts at 22 and the name at 27, so offset 30 turns Bogota into Bogchanged.
    std::memcpy(rec->m_data + 30, "changed", 7);
    stowex_test::Bytes before = stowex_test::ReadAll(name);
    host_.Clear();
    t.m_last_operation = 7;
    t.Check_Record_Actions(rec->m_pos_in_table, nullptr, c.action, 8, 1, c.save);
    EXPECT_EQ(t.m_last_operation, c.last_op);
    EXPECT_EQ(stowex_test::ReadAll(name) != before, c.file_changes);
    if (c.last_op == 7)
      EXPECT_TRUE(host_.Reported(std::string("Error. Unhandled action when checking record actions. Action ") +
                                 c.action + "."));
    else
      EXPECT_TRUE(host_.Errors().empty()) << All();
  }
  // Without a file only the operation is noted.
  CityTable t(6, nullptr);
  CGTCity src(nullptr);
  SetCity(src, "BOG", "Bogota", 5);
  CGTCity* rec = t.Insert_Local_Record(&src, nullptr);
  t.m_last_operation = 0;
  t.Check_Record_Actions(rec->m_pos_in_table, nullptr, "I", 8, 1, 0);
  EXPECT_EQ(t.m_last_operation, 1);
  // A position that holds no record is reported rather than read.
  t.Check_Record_Actions(9999, nullptr, "I", 8, 1, 0);
  EXPECT_TRUE(host_.Reported("Error. Record could not be retrieved. Record pos: 9999."));
}

TEST_F(WriteThroughTest, OperationsReachTheFile) {
  std::string name = File("cities");
  uint32_t unic_before = Glb_Unic_Number;
  {
    CityTable t(6, nullptr);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), 154, 0), 1);
    CGTCity src(nullptr);
    const char* codes[] = {"BOG", "MED", "CAL"};
    for (uint32_t i = 0; i < 3; i++) {
      SetCity(src, codes[i], "x", 5 + i);
      EXPECT_EQ(t.Insert_Local_Record(&src, nullptr)->m_unic_number, i + 1);
    }
    // With a file attached, records are numbered by the file, and the process-wide counter does
    // not move.
    EXPECT_EQ(Glb_Unic_Number, unic_before);
    SetCity(src, "MED", "Medellin", 6);
    t.Update_Local_Record(&src);
    SetCity(src, "BOG", "", 5);
    t.Delete_Local_Record(&src);
    // Emptying the table leaves the file alone; slots are reused.
    stowex_test::Bytes before = stowex_test::ReadAll(name);
    t.Delete_All_Records();
    EXPECT_EQ(t.Used_Num_Records(), 0);
    EXPECT_EQ(t.m_last_operation, 2);
    EXPECT_EQ(stowex_test::ReadAll(name), before);
    SetCity(src, "PAS", "Pasto", 9);
    CGTCity* again = t.Insert_Local_Record(&src, nullptr);
    EXPECT_LT(again->m_pos_in_table, 6);
  }
  // The table has gone out of scope by now, so what follows is read from the file alone.
  CPersFile f(PERS_CITY_CODE, name.c_str(), 154);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  std::vector<stowex_test::Bytes> contents;
  std::vector<uint32_t> numbers = stowex_test::Walk(f, &contents);
  // 1 was deleted; it is handed out again only after the next walk, so the
  // insert after emptying took 4. 2 holds the update.
  ASSERT_EQ(numbers, (std::vector<uint32_t>{2, 3, 4}));
  // The contents begin at the record's data, without the header, so the name is at offset 5, where
  // SetCity put it. Walk fills the contents in the order of the numbers, so entry 0 belongs to
  // number 2.
  EXPECT_EQ(std::string(contents[0].begin() + 5, contents[0].begin() + 13), "Medellin");
  EXPECT_EQ(std::string(contents[1].begin(), contents[1].begin() + 3), "CAL");
  EXPECT_EQ(std::string(contents[2].begin(), contents[2].begin() + 3), "PAS");
}

TEST_F(WriteThroughTest, OwnUniqueIndexWithAFileTakesTheFileNumber) {
  std::string name = File("numbered");
  CityTable t(6, nullptr);
  ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), 154, 0), 1);
  t.Set_Table_Flag(9);
  uint32_t unic = Glb_Unic_Number;
  CGTCity src(nullptr);
  // Both records arrive with index 500, yet neither evicts the other: flag 9 replaces the index
  // with the unique number, which here comes from the file, giving 1 and 2.
  SetCity(src, "BOG", "x", 500);
  CGTCity* a = t.Insert_Local_Record(&src, nullptr);
  SetCity(src, "MED", "x", 500);
  CGTCity* b = t.Insert_Local_Record(&src, nullptr);
  EXPECT_EQ(Idx(a), a->m_unic_number);
  EXPECT_EQ(Idx(b), b->m_unic_number);
  EXPECT_EQ(a->m_unic_number, 1u);
  EXPECT_EQ(b->m_unic_number, 2u);
  EXPECT_EQ(Glb_Unic_Number, unic);
  EXPECT_EQ(t.Find_By_Idx(2), b);
}

}  // namespace
