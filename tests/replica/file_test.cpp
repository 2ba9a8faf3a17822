// Binding a table to its record file and loading it: evictions among loaded
// records, the environment and identity of loaded records, the conversion of
// a byte-swapped file, the forced rewrite and a file of another code. The
// fixtures are built from independent bytes (tests/stowex's builder).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fork_baseline.h"
#include "../stowex/stowex_fixtures.h"
#include "common/bytes.h"
#include "replica_util.h"
#include "stowex/file_codes.h"
#include "stowex/persfile.h"

using namespace replica_test;
using stowex_test::Bytes;
using stowex_test::FileBuilder;
using stowex_test::HeaderFields;
using stowex_test::ReadAll;
using stowex_test::WriteAll;

namespace {

const uint32_t kRecSize = 154;  // the city record's body: header and data
const uint32_t kDataSize = 135;
const uint32_t kSlot = kRecSize + 250;
const uint32_t kServerEnv = 0x00020000u;

// Record content as a file holds it: the data, then the 19 bytes after it,
// which the table keeps zero.
Bytes CityContent(const char* code, const char* name, uint32_t size = kRecSize) {
  Bytes b(size, 0);
  std::memcpy(b.data(), code, 3);
  std::memcpy(b.data() + 5, name, std::strlen(name));
  return b;
}

class FileTest : public ReplicaTest {
 protected:
  std::string Name(const std::string& n) { return dir_.File(n); }
  stowex_test::TempDir dir_;
};

TEST_F(FileTest, BindingAndLastWriteDate) {
  CityTable none(6, nullptr);
  none.Enable_Pers_File_Last_Write_Date(1);
  EXPECT_EQ(none.m_Pers_File_last_write_date, nullptr);
  none.Load_Pers_File();
  EXPECT_EQ(none.Used_Num_Records(), 0);

  CityTable t(6, nullptr);
  ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, Name("c").c_str(), kRecSize, 1), 1);
  ASSERT_NE(t.m_Pers_File_last_write_date, nullptr);
  EXPECT_EQ(std::string(t.m_Pers_File_last_write_date, 9), std::string(9, '\0'));
  t.Enable_Pers_File_Last_Write_Date(0);
  EXPECT_EQ(t.m_Pers_File_last_write_date, nullptr);

  // A file of another code is refused and the table works without one.
  {
    CPersFile money(PERS_MONEY_CODE, Name("money").c_str(), 100);
    ASSERT_EQ(money.Open(DO_NOT_RENAME), 1);
  }
  Bytes before = ReadAll(Name("money"));
  CityTable other(6, nullptr);
  EXPECT_EQ(other.Assoc_To_Pers_File(PERS_CITY_CODE, Name("money").c_str(), kRecSize, 0), 0);
  EXPECT_EQ(other.m_Pers_File, nullptr);
  EXPECT_TRUE(host_.Reported("has different file_code 130, it should be 127")) << All();
  EXPECT_EQ(ReadAll(Name("money")), before);
}

// A record stored shorter than the data field loads with zeros past its
// bytes, not the bytes of the longer record loaded before it; binding the
// table again replaces its file (the leak checker sees the first one freed).
TEST_F(FileTest, ShortRecordLoadsZeroPastItsBytes) {
  std::string name = Name("short");
  FileBuilder fb(HeaderFields{PERS_CITY_CODE, 2, 0, 2, kSlot, 2});
  fb.Live(1, 102, CityContent("AAA", "a long city name"), stowex_test::Identity(0x11u, kServerEnv));
  fb.Live(2, 102, CityContent("BBB", "b", 8), stowex_test::Identity(0x22u, kServerEnv));
  WriteAll(name, fb.bytes);
  CityTable t(6, nullptr);
  ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0), 1);
  ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0), 1);
  uint32_t first_idx = t.m_key_maps.m_key_idx.m_last_idx + 1;
  t.Load_Pers_File();
  ASSERT_EQ(t.Used_Num_Records(), 2);
  CGTCity* two = t.Find_By_Idx(first_idx + 1);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(Code(two), "BBB");
  CField& data = (*two)[DATA_INFO];
  const char* p = data.Get_Ptr();
  EXPECT_EQ(p[5], 'b');
  for (int i = 8; i < data.m_len; i++) ASSERT_EQ(p[i], 0) << "byte " << i;
}

// Records 1 to 3, where record 2 collides with record 1 by own key or by
// identity: record 1 is evicted from the table and the file.
TEST_F(FileTest, LoadEvictsEarlierCollidingRecords) {
  struct Case {
    const char* what;
    const char* code2;
    uint32_t crc2;
    int flags;
    const char* report;
  };
  const Case cases[] = {
      {"key", "AAA", 0x22u, 1, "same n key (1) of an existing one. Existing idx=1, Table 0, Record =888"},
      {"key", "AAA", 0x22u, 17, nullptr},
      {"identity", "BBB", 0x11u, 1, "same n key (2) of an existing one. Existing idx=1, Table 0, Record =888"},
      {"identity", "BBB", 0x11u, 17, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " flags " + std::to_string(c.flags));
    host_.Clear();
    std::string name = Name("load" + std::to_string(n++));
    FileBuilder fb(HeaderFields{PERS_CITY_CODE, 3, 0, 3, kSlot, 3});
    fb.Live(1, 102, CityContent("AAA", "one"), stowex_test::Identity(0x11u, kServerEnv));
    fb.Live(2, 102, CityContent(c.code2, "two"), stowex_test::Identity(c.crc2, kServerEnv));
    fb.Live(3, 102, CityContent("CCC", "three"), stowex_test::Identity(0x33u, kServerEnv));
    WriteAll(name, fb.bytes);
    CityTable t(6, nullptr);
    t.Set_Table_Flag(c.flags);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0), 1);
    uint32_t first_idx = t.m_key_maps.m_key_idx.m_last_idx + 1;
    t.Load_Pers_File();
    EXPECT_EQ(t.Used_Num_Records(), 2);
    CGTCity* two = t.Find_By_Idx(first_idx + 1);
    CGTCity* three = t.Find_By_Idx(first_idx + 2);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(two->m_unic_number, 2u);
    EXPECT_EQ(three->m_unic_number, 3u);
    EXPECT_EQ(Code(three), "CCC");
    EXPECT_EQ(two->m_env_crc32, MESSAGE_Env_Crc32(kServerEnv, c.crc2));
    EXPECT_EQ(t.Find_By_Idx(first_idx), nullptr);
    if (c.report != nullptr) {
      ASSERT_EQ(Texts().size(), 1u) << All();
      EXPECT_NE(Texts()[0].find(c.report), std::string::npos) << Texts()[0];
    } else {
      EXPECT_TRUE(host_.Errors().empty()) << All();
    }
    CPersFile f(PERS_CITY_CODE, name.c_str(), kRecSize);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    EXPECT_EQ(stowex_test::Walk(f), (std::vector<uint32_t>{2, 3}));
  }
}

// The environment and identity a loaded record takes, and whether it is
// written back.
TEST_F(FileTest, LoadedEnvironmentAndIdentity) {
  struct Case {
    const char* what;
    int flags;
    uint32_t env, crc;      // stored for the last record
    uint32_t want_env;      // its ENVIRONMENT field after the load
    DLONG want_identity;
    bool rewritten;
  };
  const Case cases[] = {
      {"env 0 crc 0", 1, 0, 0, kEnv, 0, false},
      {"env 0 crc, not maintained", 1, 0, 0x77u, 0, MESSAGE_Env_Crc32(0, 0x77u), false},
      // The first record holds kEnv:0x77, so the identity moves on by one.
      {"env 0 crc, maintained", 4, 0, 0x77u, kEnv, MESSAGE_Env_Crc32(kEnv, 0x78u), true},
      {"server env", 1, kServerEnv, 0x77u, kServerEnv, MESSAGE_Env_Crc32(kServerEnv, 0x77u), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = Name("env" + std::to_string(n++));
    FileBuilder fb(HeaderFields{PERS_CITY_CODE, 2, 0, 2, kSlot, 2});
    fb.Live(1, 102, CityContent("AAA", "one"), stowex_test::Identity(0x77u, kEnv));
    fb.Live(2, 102, CityContent("BBB", "two"), stowex_test::Identity(c.crc, c.env));
    WriteAll(name, fb.bytes);
    CityTable t(6, nullptr);
    t.Set_Table_Flag(c.flags);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0), 1);
    t.Load_Pers_File();
    ASSERT_EQ(t.Used_Num_Records(), 2);
    CCityKey k = CityKey("BBB");
    CGTCity* r = t.Find_NKey_Record(static_cast<void*>(&k), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Env(r), c.want_env);
    EXPECT_EQ(r->m_env_crc32, c.want_identity);
    t.m_Pers_File->Close();
    Bytes now = ReadAll(name);
    EXPECT_EQ(now != fb.bytes, c.rewritten);
    if (c.rewritten) {
      CPersFile f(PERS_CITY_CODE, name.c_str(), kRecSize);
      ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
      char content[3300], id[8];
      uint32_t num = 2;
      ASSERT_EQ(f.Load_Next_Record(&num, content, id, sizeof content), 1);
      EXPECT_EQ(static_cast<DLONG>(get_le64(id)), c.want_identity);
    }
  }
}

// ---- byte-swapped files --------------------------------------------------------------

struct SwappedFixture {
  Bytes swapped;
  Bytes host;  // the same live records saved fresh, numbered 1..n
};

SwappedFixture MakeSwapped(const std::string& host_name, bool with_deleted_slot) {
  SwappedFixture s;
  FileBuilder fb(HeaderFields{PERS_CITY_CODE, 4, 0, 4, kSlot, 4}, true);
  fb.Live(1, 102, CityContent("AAA", "one"), stowex_test::Identity(0x11u, kServerEnv), true);
  if (with_deleted_slot)
    fb.Deleted(2, 102, CityContent("ZZZ", "gone"), stowex_test::Identity(0x99u, kServerEnv), true);
  else
    fb.Hole(2);
  fb.Live(3, 102, CityContent("BBB", "two"), stowex_test::Identity(0x22u, kServerEnv), true);
  fb.Live(4, 102, CityContent("CCC", "three"), stowex_test::Identity(0x33u, kServerEnv), true);
  s.swapped = fb.bytes;
  CPersFile f(PERS_CITY_CODE, host_name.c_str(), kRecSize);
  f.Open(DO_NOT_RENAME);
  Bytes id1 = stowex_test::Identity(0x11u, kServerEnv), id3 = stowex_test::Identity(0x22u, kServerEnv),
        id4 = stowex_test::Identity(0x33u, kServerEnv);
  f.Save_Record(1, reinterpret_cast<const char*>(CityContent("AAA", "one").data()),
                reinterpret_cast<const char*>(id1.data()));
  f.Save_Record(2, reinterpret_cast<const char*>(CityContent("BBB", "two").data()),
                reinterpret_cast<const char*>(id3.data()));
  f.Save_Record(3, reinterpret_cast<const char*>(CityContent("CCC", "three").data()),
                reinterpret_cast<const char*>(id4.data()));
  f.Close();
  s.host = ReadAll(host_name);
  return s;
}

void ExpectConvertedTable(CityTable& t) {
  ASSERT_EQ(t.Used_Num_Records(), 3);
  const char* codes[] = {"AAA", "BBB", "CCC"};
  const uint32_t crcs[] = {0x11u, 0x22u, 0x33u};
  for (int i = 0; i < 3; i++) {
    CCityKey k = CityKey(codes[i]);
    CGTCity* r = t.Find_NKey_Record(static_cast<void*>(&k), 1);
    ASSERT_NE(r, nullptr) << codes[i];
    EXPECT_EQ(r->m_unic_number, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(r->m_env_crc32, MESSAGE_Env_Crc32(kServerEnv, crcs[i]));
  }
}

TEST_F(FileTest, SwappedFileIsConvertedWhole) {
  std::string name = Name("swapped");
  SwappedFixture fx = MakeSwapped(Name("fresh"), true);
  WriteAll(name, fx.swapped);
  {
    CityTable t(6, nullptr);
    t.Set_Table_Flag(17);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0), 1);
    EXPECT_EQ(t.m_Pers_File->m_header.Get_Big_End(), 1);
    t.Load_Pers_File();
    ExpectConvertedTable(t);
    EXPECT_EQ(t.m_Pers_File->m_header.Get_Big_End(), 0);
    EXPECT_EQ(ReadAll(name), fx.host);
    // The walk counts the deleted slot in the old file's header, so only its
    // records are as they were.
    EXPECT_TRUE(stowex_test::Exists(name + ".old"));
    EXPECT_EQ(ReadAll(name + ".old").size(), fx.swapped.size());
    // Later changes go to the converted file in the host's order.
    CGTCity src(nullptr);
    SetCity(src, "DDD", "four", 0, 0x44u, kServerEnv);
    EXPECT_EQ(t.Insert_Local_Record(&src, nullptr)->m_unic_number, 4u);
  }
  // A second load finds nothing to rewrite.
  Bytes now = ReadAll(name);
  Bytes old = ReadAll(name + ".old");
  CityTable t(6, nullptr);
  ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0), 1);
  EXPECT_EQ(t.m_Pers_File->m_header.Get_Big_End(), 0);
  t.Load_Pers_File();
  EXPECT_EQ(t.Used_Num_Records(), 4);
  t.m_Pers_File->Close();
  EXPECT_EQ(ReadAll(name), now);
  EXPECT_EQ(ReadAll(name + ".old"), old);
  EXPECT_TRUE(host_.Errors().empty()) << All();
}

// A city record that kills its process when the load's rewrite asks for its
// data for the n-th time.
int g_kill_countdown = -1;

class KillCity : public CGTCity {
 public:
  explicit KillCity(char* buffer) : CGTCity(buffer) {}
  KillCity& operator=(KillCity& other) {
    CGTCity::operator=(other);
    return *this;
  }
  CField& operator[](int field_id) override {
    if (field_id == DATA_INFO && g_kill_countdown >= 0 && m_table_ptr != nullptr) {
      CPersFile* f = static_cast<CRecordTable*>(m_table_ptr)->m_Pers_File;
      if (f != nullptr && f->m_rewrite_pending && g_kill_countdown-- == 0) raise(SIGKILL);
    }
    return CGTCity::operator[](field_id);
  }
};
typedef CTable<KillCity, CMap2KeyOrder<CCityKey, CEnvCrc32Key, KillCity>, CTableList> KillCityTable;

TEST_F(FileTest, ConversionKilledMidwayConvertsAgain) {
  // Without a deleted slot the walk writes nothing into the old file (a
  // deleted slot is counted in its header), so it must stay byte for byte.
  std::string name = Name("swapped");
  SwappedFixture fx = MakeSwapped(Name("fresh"), false);
  for (int kill_at : {0, 1, 2}) {
    SCOPED_TRACE(kill_at);
    WriteAll(name, fx.swapped);
    ::unlink((name + ".old").c_str());
    pid_t pid = ForkAtBaseline();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      KillCityTable t(6, nullptr);
      if (t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0) != 1) _exit(2);
      g_kill_countdown = kill_at;
      t.Load_Pers_File();
      _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(ReadAll(name), fx.swapped);
    EXPECT_TRUE(stowex_test::Exists(name + ".new"));

    CityTable t(6, nullptr);
    ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0), 1);
    t.Load_Pers_File();
    ExpectConvertedTable(t);
    EXPECT_EQ(ReadAll(name), fx.host);
  }
}

// Records that outgrew their slots: the file is rewritten, numbered from 1 in
// pool-slot order, and the old one kept.
TEST_F(FileTest, ForcedRewriteRenumbers) {
  std::string name = Name("small");
  const uint32_t small = 100;
  FileBuilder fb(HeaderFields{PERS_CITY_CODE, 5, 0, 5, small + 250, 5});
  fb.Live(2, 101, CityContent("AAA", "one", small), stowex_test::U32(0x11u));
  fb.Deleted(3, 101, CityContent("ZZZ", "gone", small), stowex_test::U32(0x99u));
  fb.Live(5, 101, CityContent("BBB", "two", small), stowex_test::U32(0x22u));
  WriteAll(name, fb.bytes);
  CityTable t(6, nullptr);
  t.Set_Table_Flag(17);
  ASSERT_EQ(t.Assoc_To_Pers_File(PERS_CITY_CODE, name.c_str(), kRecSize, 0), 1);
  t.Load_Pers_File();
  ASSERT_EQ(t.Used_Num_Records(), 2);
  CCityKey ka = CityKey("AAA"), kb = CityKey("BBB");
  CGTCity* a = t.Find_NKey_Record(static_cast<void*>(&ka), 1);
  CGTCity* b = t.Find_NKey_Record(static_cast<void*>(&kb), 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_LT(a->m_pos_in_table, b->m_pos_in_table);
  EXPECT_EQ(a->m_unic_number, 1u);
  EXPECT_EQ(b->m_unic_number, 2u);
  EXPECT_EQ(a->m_env_crc32, MESSAGE_Env_Crc32(0, 0x11u));
  EXPECT_TRUE(stowex_test::Exists(name + ".old"));

  CPersFile f(PERS_CITY_CODE, name.c_str(), kRecSize);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  EXPECT_EQ(f.m_header.record_data_length, kSlot);
  std::vector<Bytes> contents;
  EXPECT_EQ(stowex_test::Walk(f, &contents), (std::vector<uint32_t>{1, 2}));
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents[0], CityContent("AAA", "one"));
  EXPECT_EQ(contents[1], CityContent("BBB", "two"));
}

}  // namespace
