// The reference-table files: names, codes and record lengths, binding once,
// loading once, a file that cannot be opened, the scheme file only with a
// scheme configured, the two files removed at connection, and a second run
// that loads an earlier run's files and reconciles them by hash queries.
#include <sys/stat.h>

#include <cerrno>

#include "apply_fixture.h"
#include "session_fixture.h"
#include "test_files.h"

namespace applytest {
namespace {

using testsupport::Exists;

struct FileCase {
  const char* name;
  unsigned int code;
  unsigned int length;
  const char* record_class;
  int kind;
};

const FileCase kFiles[] = {
    {"vorn.branches", 102, 331, "CGTBranches", 3},
    {"vorn.instit", 101, 127, "CGTInstit", 6},
    {"vorn.city", 127, 154, "CGTCity", 9},
    {"vorn.country", 128, 272, "CGTCountry", 12},
    {"vorn.pryuser", 129, 52, "CGTPu", 8},
    {"vorn.money", 130, 165, "CGTMoney", 11},
    {"vorn.insperm", 131, 295, "CGTInsPerm", 13},
    {"vorn.supergrp", 133, 296, "CGTSuperGroup", 7},
    {"vorn.voicegrp", 134, 322, "CGTVoiceGroup", 14},
    {"vorn.emis", 135, 111, "CGTEmisores", 18},
    {"vorn.comitent", 136, 182, "CGTComitentes", 19},
    {"vorn.fiduciar", 137, 106, "CGTFiduciarios", 20},
    {"vorn.emp", 139, 161, "CGTEmployee", 21},
    {"vorn.esq", 140, 115, "CGTEsquema", 22},
    {"vorn.subcomitent", 141, 82, "CGTSubComitente", 23},
};

class RefFilesTest : public ApplyTest {};

// Each file's record length is its record class's length after the code.
TEST_F(RefFilesTest, NamesCodesAndLengthsAgreeWithTheCatalogue) {
  ASSERT_EQ(glb_ref_files_count, 15);
  for (int i = 0; i < glb_ref_files_count; i++) {
    const ROWMILL_REF_FILE& f = glb_ref_files[i];
    const FileCase& c = kFiles[i];
    EXPECT_STREQ(f.name, c.name);
    EXPECT_EQ(f.file_code, c.code) << c.name;
    EXPECT_EQ(f.record_length, c.length) << c.name;
    EXPECT_EQ(f.kind, c.kind) << c.name;
    const MSG_CATALOGUE_ENTRY* e = MSG_Find_Catalogue_Entry(c.record_class);
    ASSERT_NE(e, nullptr) << c.record_class;
    EXPECT_EQ(static_cast<unsigned int>(e->body_len), c.length) << c.name;
    EXPECT_EQ(f.table(), G_table_id_equivalence[c.kind].Ptr_CTableBase) << c.name;
  }
}

TEST_F(RefFilesTest, SchemeFileOnlyWithASchemeCode) {
  struct Case {
    const char* scheme;
    bool bound;
  } cases[] = {{"", false}, {"ESQ1", true}};
  for (const Case& c : cases) {
    ROWMILL_Reset_Files_State_For_Test();
    std::remove("vorn.esq");
    std::memset(Glb_Esquema_Code, 0, sizeof Glb_Esquema_Code);
    std::memcpy(Glb_Esquema_Code, c.scheme, std::strlen(c.scheme));
    EXPECT_NE(ROWMILL_Load_Persistent_Files(1, 0xFFFFFFFFu), 0);
    EXPECT_EQ(Exists("vorn.esq"), c.bound) << c.scheme;
    EXPECT_EQ(Glb_Esquema_Table->m_Pers_File != nullptr, c.bound) << c.scheme;
    for (const FileCase& f : kFiles) {
      if (f.kind != ESQUEMA_CODE_ID) {
        EXPECT_TRUE(Exists(f.name)) << f.name;
      }
    }
  }
  EXPECT_TRUE(host_.Errors().empty());
}

// The first range binds and loads; a second neither binds nor loads again.
TEST_F(RefFilesTest, SecondRangeNeitherBindsNorLoads) {
  EXPECT_NE(ROWMILL_Load_Persistent_Files(1, 0xFFFFFFFFu), 0);
  CPersFile* bound = Glb_City_Table->m_Pers_File;
  ASSERT_NE(bound, nullptr);
  Deliver(Gt('I', CodeOf(CITIES_CODE_ID), 9, "NYC", ClassLen("CGTCity")));  // written through
  Glb_City_Table->Delete_All_Records();  // the file keeps it
  EXPECT_EQ(ROWMILL_Load_Persistent_Files(1, 0xFFFFFFFFu), 0);
  EXPECT_EQ(Glb_City_Table->m_Pers_File, bound);
  EXPECT_EQ(Glb_City_Table->Used_Num_Records(), 0);
  // Another range would load (not that the server ever sends one).
  EXPECT_EQ(ROWMILL_Load_Persistent_Files(1, 0xFFFFFFFEu), 0);
  EXPECT_EQ(Glb_City_Table->Used_Num_Records(), 1);
}

// A file that cannot be opened is reported once, by name and system error
// number; the others are bound all the same. The answer is the last file's.
TEST_F(RefFilesTest, UnopenableFileIsReportedAndTheRestBound) {
  struct Case {
    std::vector<const char*> dirs;
    int answer_nonzero;
  } cases[] = {{{"vorn.city"}, 1}, {{"vorn.city", "vorn.subcomitent"}, 0}};
  for (const Case& c : cases) {
    ROWMILL_Reset_Files_State_For_Test();
    host_.Clear();
    for (const FileCase& f : kFiles) std::remove(f.name);
    for (const char* d : c.dirs) ASSERT_EQ(mkdir(d, 0755), 0) << d;
    EXPECT_EQ(ROWMILL_Load_Persistent_Files(1, 0xFFFFFFFFu) != 0, c.answer_nonzero != 0);
    std::vector<ReportedError> errors = host_.Errors();
    ASSERT_EQ(errors.size(), c.dirs.size());
    for (size_t i = 0; i < c.dirs.size(); i++) {
      char want[128];
      std::snprintf(want, sizeof want, "The file \"%s\" could not be opened, error = %u\n", c.dirs[i],
                    static_cast<unsigned int>(EISDIR));
      EXPECT_EQ(errors[i].text, want);
    }
    for (const FileCase& f : kFiles) {
      bool dir = false;
      for (const char* d : c.dirs) dir = dir || std::strcmp(d, f.name) == 0;
      if (f.kind == ESQUEMA_CODE_ID) continue;
      CRecordTable* t = static_cast<CRecordTable*>(G_table_id_equivalence[f.kind].Ptr_CTableBase);
      EXPECT_EQ(t->m_Pers_File == nullptr, dir) << f.name;
    }
    ROWMILL_Reset_Files_State_For_Test();
    for (const char* d : c.dirs) ASSERT_EQ(rmdir(d), 0) << d;
  }
}

TEST_F(RefFilesTest, MarketsAndUserPermissionsFilesAreRemoved) {
  for (const char* name : {"vorn.markets", "vorn.userper"}) {
    FILE* f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    COMMON_Table_Delete(name);
    EXPECT_FALSE(Exists(name)) << name;
    COMMON_Table_Delete(name);  // gone already: silent
  }
  EXPECT_TRUE(host_.Errors().empty());
}

TEST_F(RefFilesTest, RecordFileErrorsReachTheReport) {
  char detail[] = "bad slot";
  ROWMILL_Take_error(detail, 2);
  ASSERT_EQ(host_.Errors().size(), 1u);
  EXPECT_EQ(host_.Errors()[0].text, "Persistent file error level 2, detail: bad slot");
  EXPECT_EQ(host_.Errors()[0].code, 1);
}

}  // namespace
}  // namespace applytest

namespace {

// A second run: the records an earlier run wrote through are loaded by the
// range message, and the level-1 subscription then reconciles the tables
// that hold records by hash queries carrying their counts and checksums;
// a table whose file is empty is inscribed.
class SecondRunTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    sessiontest::SessionTest::SetUp();
    SESSION_Tables_Init();
    ROWMILL_Init_Tables();
    for (CRecordTable* t : applytest::AppliedTables()) t->Delete_All_Records();
    ROWMILL_Reset_Files_State_For_Test();
  }
  void TearDown() override {
    ROWMILL_Reset_Files_State_For_Test();
    for (CRecordTable* t : applytest::AppliedTables()) t->Delete_All_Records();
    sessiontest::SessionTest::TearDown();
  }
};

struct Loaded {
  int kind;
  const char* record_class;
  std::vector<std::string> keys;
};

TEST_F(SecondRunTest, EarlierRunsFilesLoadThenHashQueries) {
  const Loaded loaded[] = {
      {BRANCHES_CODE_ID, "CGTBranches", {"BR000001", "BR000002"}},
      {CITIES_CODE_ID, "CGTCity", {"NYC", "LON", "PAR"}},
      {COMITENTES_CODE_ID, "CGTComitentes", {"1PRINCIPAL00001"}},
      {COUNTRIES_CODE_ID, "CGTCountry", {}},
  };
  for (const Loaded& l : loaded) COMMON_Global_Codes_Add(l.kind, G_table_id_equivalence[l.kind].code);

  // The earlier run: bound files, records written through, then closed.
  ASSERT_NE(ROWMILL_Load_Persistent_Files(1, 0xFFFFFFFFu), 0);
  for (const Loaded& l : loaded) {
    uint32_t idx = 100;
    for (const std::string& k : l.keys)
      applytest::Deliver(applytest::Gt('I', G_table_id_equivalence[l.kind].code, idx++, k,
                                       applytest::ClassLen(l.record_class)));
  }
  ROWMILL_Reset_Files_State_For_Test();
  for (CRecordTable* t : applytest::AppliedTables()) t->Delete_All_Records();
  SentBodies();

  // This run: the range message loads the files before it subscribes.
  std::string range(32, '\0');
  std::memcpy(&range[0], "888g", 4);
  range[30] = 'A';
  range[31] = 'R';
  // The dispatcher subscribes on what the range asks, after the API's tables.
  ASSERT_EQ(applytest::Deliver(range), ROWMILL_EVENT_RANGE);
  ROWMILL_Send_Global_Tables_Subscription(FIRST_LEVEL_TABLE);
  std::vector<std::string> bodies = SentBodies();
  ASSERT_FALSE(bodies.empty());
  EXPECT_EQ(bodies[0].compare(0, 3, "213"), 0);
  for (size_t i = 0; i < sizeof loaded / sizeof loaded[0]; i++) {
    const Loaded& l = loaded[i];
    CTableBase* t = G_table_id_equivalence[l.kind].Ptr_CTableBase;
    EXPECT_EQ(t->Used_Num_Records(), static_cast<int>(l.keys.size())) << l.record_class;
    const int code = G_table_id_equivalence[l.kind].code;
    int found = 0;
    for (const std::string& b : bodies) {
      if (b.size() < 22 || b.compare(0, 3, "888") != 0 || get_le16(b.data() + 4) != code) continue;
      found++;
      if (l.keys.empty()) {
        EXPECT_EQ(b[3], 'S') << l.record_class;
      } else {
        EXPECT_EQ(b[3], 'Q') << l.record_class;
        EXPECT_EQ(get_le16(b.data() + 6), l.keys.size()) << l.record_class;
        EXPECT_EQ(get_le32(b.data() + 14), t->Get_Crc32()) << l.record_class;
      }
    }
    EXPECT_EQ(found, 1) << l.record_class;
  }
}

}  // namespace
