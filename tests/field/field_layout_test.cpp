// The dictionary and its layout pass: the committed rows, laid out again here,
// give every block offset and block size the layouts state; the pass's reports
// and the bit-group routines.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "field/class_fields.h"
#include "field/field.h"
#include "test_host.h"

// The library's global objects may lay the dictionary out before main, so the
// rows as stored are compiled in once more here, under a name of their own.
#define glb_field_equivalence g_committed_rows
#include "../../src/field/fldequiv.cpp"
#undef glb_field_equivalence

namespace {

// The table as stored, before the process's one layout pass.
std::vector<FIELD_EQUIVALENCE> g_stored;
// Filled in by the environment before any test runs and checked by the test of the stored offsets.
size_t g_pass_reports = 0;

// Runs first: keeps the stored table, makes sure the process's pass has run
// and counts what a pass over the stored rows reports.
class LayoutPassEnvironment : public ::testing::Environment {
 public:
  // The copy is taken from the rows compiled in here because the library's table may already be
  // laid out. The pass replaces each layout code in field_offset with a byte offset, so g_stored
  // is kept untouched and every later pass works on its own copy.
  void SetUp() override {
    g_stored.assign(g_committed_rows, g_committed_rows + MAX_NUMBER_FIELDS_EQUIVALENCE);
    FIELD_Check_Consistency();
    std::vector<FIELD_EQUIVALENCE> rows = g_stored;
    // Created after the process's own pass, so the count covers just the pass over the copied
    // rows.
    TestHost host;
    FIELD_Layout_Rows(rows.data(), static_cast<int>(rows.size()));
    g_pass_reports = host.Errors().size();
  }
};
// Initialised before main, which registers the environment in time for the run. GoogleTest takes
// ownership of the object and deletes it, so nothing here may delete it.
const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new LayoutPassEnvironment);

// Each row holds the leading integers of one text line; reading stops at the first thing that is
// not a number. A file that cannot be opened gives an empty result, which the callers catch by
// asserting the row count first.
std::vector<std::vector<int>> Read_Tsv(const char* name) {
  std::vector<std::vector<int>> rows;
  std::ifstream in(std::string(VELTA_TEST_DATA_DIR) + "/" + name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::vector<int> row;
    int v;
    while (ls >> v) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST(FieldDictionary, StoredTableMeetsItsTotals) {
  ASSERT_EQ(g_stored.size(), 2337u);
  // Both arrays are indexed directly by the stored value: kinds run from 1 to 8, leaving slot 0
  // unused, and layout codes from 0 to 4.
  int kinds[9] = {}, codes[5] = {}, refs = 0, ends = 0;
  for (size_t n = 0; n < g_stored.size(); n++) {
    const FIELD_EQUIVALENCE& r = g_stored[n];
    // The other tests and the library index the table by id, so a row's position has to equal its
    // id.
    EXPECT_EQ(r.field_id, static_cast<int>(n));
    // These range checks must be fatal, because the values index kinds and codes just below.
    ASSERT_GE(r.field_type, 1);
    ASSERT_LE(r.field_type, 8);
    ASSERT_GE(r.field_offset, 0);
    ASSERT_LE(r.field_offset, 4);
    kinds[r.field_type]++;
    codes[r.field_offset]++;
    if (r.field_reference) refs++;
    // In a step-back row end_pos holds the number of bytes to go back, not an end position, so
    // those rows are left out of this count.
    if (r.field_offset != FLD_LAYOUT_B && r.end_pos != 0) ends++;
    EXPECT_EQ(r.has_offset, 0);
  }
  // The kinds and the layout codes each add up to 2337. Changing the kind of one row therefore
  // means adjusting two entries here, and adding a row means adjusting the table size as well.
  const int want_kinds[9] = {0, 125, 69, 41, 169, 209, 1691, 32, 1};
  for (int k = 1; k <= 8; k++) EXPECT_EQ(kinds[k], want_kinds[k]) << "kind " << k;
  const int want_codes[5] = {1940, 38, 329, 27, 3};
  for (int c = 0; c <= 4; c++) EXPECT_EQ(codes[c], want_codes[c]) << "layout code " << c;
  EXPECT_EQ(refs, 144);
  EXPECT_EQ(ends, 64);
  // The three step-back rows and their steps.
  EXPECT_EQ(g_stored[CODIGO_GRUPO_ENLACE].end_pos, 20);
  EXPECT_EQ(g_stored[VRT_LOGIN_NAME].end_pos, 18);
  EXPECT_EQ(g_stored[BANDERAS_TRANSACCION2].end_pos, 2);
  // file_line points at distinct source lines in id order.
  for (size_t n = 1; n < g_stored.size(); n++) EXPECT_GT(g_stored[n].file_line, g_stored[n - 1].file_line);
}

TEST(FieldDictionary, PassOverStoredRowsGivesEveryStatedOffset) {
  EXPECT_EQ(g_pass_reports, 0u) << "the dictionary as stored passes without a report";
  std::vector<FIELD_EQUIVALENCE> rows = g_stored;
  TestHost host;
  FIELD_Layout_Rows(rows.data(), static_cast<int>(rows.size()));
  EXPECT_TRUE(host.Errors().empty());
  // The recomputation equals what the process's pass left in the table.
  ASSERT_EQ(memcmp(rows.data(), glb_field_equivalence, sizeof(FIELD_EQUIVALENCE) * rows.size()), 0);

  // The columns are field id, offset after the pass and has_offset. 2217 listed ids and 120
  // unlisted ones make up the 2337 rows.
  auto expected = Read_Tsv("layout_offsets.tsv");
  ASSERT_EQ(expected.size(), 2217u);  // every id but the 120 rows no layout gives
  for (const auto& e : expected) {
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(rows[e[0]].field_offset, e[1]) << "offset of field " << e[0];
    EXPECT_EQ(rows[e[0]].has_offset, e[2]) << "has_offset of field " << e[0];
  }
}

TEST(FieldDictionary, BlocksHaveTheStatedRowsAndSizes) {
  std::vector<FIELD_EQUIVALENCE> rows = g_stored;
  FIELD_Layout_Rows(rows.data(), static_cast<int>(rows.size()));
  struct Block {
    int first, rows, size;
  };
  std::vector<Block> blocks;
  for (size_t n = 0; n < rows.size(); n++) {
    // The code has to come from the stored table, since the pass has already overwritten it with a
    // byte offset in rows.
    int code = g_stored[n].field_offset;
    if (code == FLD_LAYOUT_IX || code == FLD_LAYOUT_I) blocks.push_back({static_cast<int>(n), 0, 0});
    // The first row must open a block; otherwise back() would be called on an empty vector.
    ASSERT_FALSE(blocks.empty());
    Block& b = blocks.back();
    b.rows++;
    // The size is the furthest end of any row, not the end of the last one, because overlay and
    // step-back rows can end before bytes already laid out.
    if (rows[n].field_offset + rows[n].field_len > b.size) b.size = rows[n].field_offset + rows[n].field_len;
  }
  auto expected = Read_Tsv("layout_blocks.tsv");
  ASSERT_EQ(expected.size(), 65u);
  ASSERT_EQ(blocks.size(), expected.size());
  for (size_t n = 0; n < blocks.size(); n++) {
    EXPECT_EQ(blocks[n].first, expected[n][0]);
    EXPECT_EQ(blocks[n].rows, expected[n][1]) << "block " << blocks[n].first;
    EXPECT_EQ(blocks[n].size, expected[n][2]) << "block " << blocks[n].first;
  }
}

// A row with has_offset set does not move the position on, so the next row starts at the same
// byte: ENV_CRC32 and CRC32 both stand at 11, FECHA_ALFANUMERICA and FECHA both at 29.
TEST(FieldDictionary, OffsetsAfterThePass) {
  struct Case {
    int id, offset, has_offset;
  } cases[] = {
      {ENV_CRC32, 11, 1},         {CRC32, 11, 0},
      {ENVIRONMENT, 15, 0},       {DATA_INFO, 19, 0},
      {CABEZA, 0, 1},             {DATOS_PARA_DATASERVER, 0, 1},
      {CODIGO_PRIMARYUSER, 0, 0}, {USUARIO, 19, 0},
      {FECHA_ALFANUMERICA, 29, 1}, {FECHA, 29, 0},
      {DIEZMILESIMA_LOCAL_REMITENTE, 75, 0}, {RELLENO_2_CABEZA, 79, 0},
      {VRT_LOGIN_NAME, 405, 0},   {DATOS, 80, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glb_field_equivalence[c.id].field_offset, c.offset) << c.id;
    EXPECT_EQ(glb_field_equivalence[c.id].has_offset, c.has_offset) << c.id;
  }
  // A step-back row's end_pos is cleared once used.
  EXPECT_EQ(glb_field_equivalence[VRT_LOGIN_NAME].end_pos, 0);
  // VRT_LOGIN_NAME steps back 18 bytes from 423 to 405. Layout then goes on from its own end at
  // 421, not from 423.
  EXPECT_EQ(glb_field_equivalence[VRT_LOGIN_NAME + 1].field_offset, 421);
  // Ordinary rows keep their end_pos after the check. ENVIRONMENT runs from 15 to 19, where
  // DATA_INFO begins.
  EXPECT_EQ(glb_field_equivalence[ENVIRONMENT].end_pos, 19);
  EXPECT_EQ(glb_field_equivalence[DATOS].end_pos, 80);
}

// After the first pass field_offset holds byte offsets, and small ones such as 4 look just like
// layout codes. A repeated call must therefore leave the table alone rather than lay it out again.
TEST(FieldDictionary, SecondPassChangesNothing) {
  std::vector<FIELD_EQUIVALENCE> before(glb_field_equivalence,
                                        glb_field_equivalence + MAX_NUMBER_FIELDS_EQUIVALENCE);
  TestHost host;
  FIELD_Check_Consistency();
  EXPECT_EQ(memcmp(before.data(), glb_field_equivalence, sizeof(FIELD_EQUIVALENCE) * before.size()), 0);
  EXPECT_TRUE(host.Errors().empty());
}

// Small tables through the same pass: each fault gives its report and the
// pass goes on.
TEST(FieldLayoutPass, ReportsEachInconsistency) {
  // In each row the fourth number is the layout code, the fifth the length, the seventh the source
  // line quoted in the report and the eighth the end position. Rows at a limit sit beside rows
  // over it: 26 bytes pass for kind 5 and 27 do not. In the last case the third row starts at 8
  // and is 4 long, so it ends at 12, not at the stated 9.
  struct Case {
    const char* what;
    std::vector<FIELD_EQUIVALENCE> rows;
    std::vector<std::string> reports;
  } cases[] = {
      {"separator then a code-0 row",
       {{0, FLD_ALPHA, 0, FLD_LAYOUT_I, 4, 0, 100, 0, 0},
        {1, FLD_ALPHA, 0, 0, 0, 0, 101, 0, 0},
        {2, FLD_ALPHA, 0, 0, 3, 0, 102, 0, 0}},
       {"Error: must init offset 2 line (102)\n"}},
      {"kind 5 of 27 bytes, 26 bytes, kind 6 of 900, type 12",
       {{0, FLD_NUM_ASCII_DOUBLE, 0, FLD_LAYOUT_I, 27, 2, 10, 0, 0},
        {1, FLD_NUM_ASCII_DOUBLE, 0, 0, 26, 2, 11, 0, 0},
        {2, FLD_ALPHA, 0, 0, 900, 0, 12, 0, 0},
        {3, 12, 0, 0, 40, 0, 13, 0, 0},
        {4, FLD_UNSIGNED_INT, 0, 0, 21, 0, 14, 0, 0}},
       {"Error: bad type 5 line (10)\n", "Error: bad type 3 line (14)\n"}},
      {"short kinds of the wrong length",
       {{0, FLD_SHORT, 0, FLD_LAYOUT_I, 4, 0, 20, 0, 0},
        {1, FLD_UNSIGNED_SHORT, 0, 0, 1, 0, 21, 0, 0},
        {2, FLD_SHORT, 0, 0, 2, 0, 22, 0, 0}},
       {"Error: type 1 bad short len line (20)\n", "Error: type 2 bad short len line (21)\n"}},
      {"id not equal to the index; wrong end position",
       {{0, FLD_ALPHA, 0, FLD_LAYOUT_I, 4, 0, 30, 0, 0},
        {7, FLD_ALPHA, 0, 0, 4, 0, 31, 8, 0},
        {2, FLD_ALPHA, 0, 0, 4, 0, 32, 9, 0}},
       {"Error: bad value 7 line (31)\n", "Error: end position should be 12 line (32)\n"}},
  };
  // Not a const reference, because the pass writes offsets into the case's own rows.
  for (Case& c : cases) {
    TestHost host;
    FIELD_Layout_Rows(c.rows.data(), static_cast<int>(c.rows.size()));
    auto errors = host.Errors();
    ASSERT_EQ(errors.size(), c.reports.size()) << c.what;
    for (size_t n = 0; n < errors.size(); n++) {
      EXPECT_EQ(errors[n].text, c.reports[n]) << c.what;
      EXPECT_EQ(errors[n].code, 1);
    }
  }
}

TEST(FieldLayoutPass, LaysOutEachCode) {
  // IX overlay, X overlay, I block, B step back, and an unknown code.
  std::vector<FIELD_EQUIVALENCE> rows = {
      {0, FLD_ALPHA, 0, FLD_LAYOUT_IX, 10, 0, 1, 0, 0},
      {1, FLD_ALPHA, 0, 0, 4, 0, 2, 0, 0},
      {2, FLD_ALPHA, 0, FLD_LAYOUT_X, 6, 0, 3, 0, 0},
      {3, FLD_ALPHA, 0, 0, 6, 0, 4, 10, 0},
      {4, FLD_ALPHA, 0, FLD_LAYOUT_B, 2, 0, 5, 3, 0},
      {5, FLD_ALPHA, 0, 9, 1, 0, 6, 0, 0},
      {6, FLD_ALPHA, 0, FLD_LAYOUT_I, 5, 0, 7, 0, 0},
      {7, FLD_ALPHA, 0, 0, 1, 0, 8, 6, 0},
  };
  TestHost host;
  FIELD_Layout_Rows(rows.data(), static_cast<int>(rows.size()));
  EXPECT_TRUE(host.Errors().empty());
  // Row 0 is an overlay at 0, so row 1 starts there too and ends at 4. Row 2 overlays row 3 at 4,
  // which ends at 10. Row 4 steps back 3 to 7 and ends at 9, where the row with the unknown code
  // follows like a code-0 row. Row 6 opens a block at 0 and row 7 follows at 5.
  const int offsets[] = {0, 0, 4, 4, 7, 9, 0, 5};
  const int has[] = {1, 0, 1, 0, 0, 0, 0, 0};
  for (int n = 0; n < 8; n++) {
    EXPECT_EQ(rows[n].field_offset, offsets[n]) << n;
    EXPECT_EQ(rows[n].has_offset, has[n]) << n;
  }
  EXPECT_EQ(rows[4].end_pos, 0);
}

TEST(FieldLayoutPass, ReportsMissingDefinitionWithTheRowLine) {
  TestHost host;
  // The expected text takes the source line from the table, so the test survives edits that shift
  // the dictionary's lines.
  FIELD_Report_No_Definition(CABEZA, 17);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].text, "Error: field line (" +
                                       std::to_string(glb_field_equivalence[CABEZA].file_line) +
                                       ") should be defined in message-id 17\n");
}

TEST(FieldBits, GroupsOfThreeBits) {
  unsigned char buf[4] = {0, 0, 0, 0xAA};
  // Only the low three bits of 9 (1001) are kept, giving 001. The lowest bit lands in bit 7 of
  // byte 1, and byte 2 gets the two zero bits.
  FIELD_Set_Bits(buf, 3, 5, 9);  // bits 15..17: bit 7 of byte 1, bits 0..1 of byte 2
  EXPECT_EQ(buf[0], 0x00);
  EXPECT_EQ(buf[1], 0x80);
  EXPECT_EQ(buf[2], 0x00);
  EXPECT_EQ(buf[3], 0xAA);
  EXPECT_EQ(FIELD_Get_Bits(buf, 3, 5), 1u);
  // Writing 110 must clear the bit set before as well as set new ones: bit 7 of byte 1 goes to 0
  // and the upper two bits make byte 2 equal 3.
  FIELD_Set_Bits(buf, 3, 5, 6);
  EXPECT_EQ(buf[1], 0x00);
  EXPECT_EQ(buf[2], 0x03);
  EXPECT_EQ(FIELD_Get_Bits(buf, 3, 5), 6u);
  EXPECT_EQ(FIELD_Get_Bits(buf, 3, 4), 0u);
  EXPECT_EQ(FIELD_Get_Bits(buf, 3, 6), 0u);

  unsigned char three[3] = {};
  // Groups fill each byte from its low end and run across byte borders. Byte 0 takes 101, 101 and
  // the low two bits of the third group, which is 0x6D; the remaining 1 of that group starts byte
  // 1.
  FIELD_Init_Bits(three, 3, 3, 5);  // 8 groups of 101
  for (unsigned int g = 0; g < 8; g++) EXPECT_EQ(FIELD_Get_Bits(three, 3, g), 5u) << g;
  EXPECT_EQ(three[0], 0x6D);
  EXPECT_EQ(three[1], 0xDB);
  EXPECT_EQ(three[2], 0xB6);
}

TEST(FieldBits, MasksByWidthAndNeverTouchPastTheGroup) {
  // A value too large for its group is cut: 0x1F in 4 bits is stored as 0xF. For a width of 9,
  // 0xFF reads back as 3. Writing group 1 must leave group 0 at zero.
  struct Case {
    unsigned int bits, value, stored;
  } cases[] = {{1, 3, 1}, {2, 7, 3}, {4, 0x1F, 0xF}, {7, 0xFF, 0x7F}, {8, 0x1FF, 0xFF}, {9, 0xFF, 3}};
  for (const Case& c : cases) {
    unsigned char buf[4] = {};
    FIELD_Set_Bits(buf, c.bits, 1, c.value);
    EXPECT_EQ(FIELD_Get_Bits(buf, c.bits, 1), c.stored) << c.bits;
    EXPECT_EQ(FIELD_Get_Bits(buf, c.bits, 0), 0u) << c.bits;
  }
  // A group in the last byte of an allocation: the sanitizer build would catch
  // a read or write of the byte after it.
  unsigned char* one = new unsigned char[1];
  one[0] = 0;
  // Four 2-bit groups of 10 fill the byte as 10101010. Group 3 is its top two bits, the last that
  // fit.
  FIELD_Init_Bits(one, 1, 2, 2);
  EXPECT_EQ(one[0], 0xAA);
  EXPECT_EQ(FIELD_Get_Bits(one, 2, 3), 2u);
  FIELD_Set_Bits(one, 8, 0, 0x5A);
  EXPECT_EQ(FIELD_Get_Bits(one, 8, 0), 0x5Au);
  delete[] one;
}

// The per-class layouts agree with the dictionary after the pass.
TEST(FieldClassLayouts, RowsAgreeWithTheDictionary) {
  ASSERT_EQ(glb_num_class_field_layouts, 47);
  // Block of each id, from the stored codes.
  std::vector<int> block_of(MAX_NUMBER_FIELDS_EQUIVALENCE);
  int block = 0;
  for (int n = 0; n < MAX_NUMBER_FIELDS_EQUIVALENCE; n++) {
    // A block is named by the id of its opening row. Rows in between inherit it, so the ids have
    // to be walked in ascending order.
    if (g_stored[n].field_offset == FLD_LAYOUT_IX || g_stored[n].field_offset == FLD_LAYOUT_I) block = n;
    block_of[n] = block;
  }
  int rows = 0;
  for (int c = 0; c < glb_num_class_field_layouts; c++) {
    const FIELD_CLASS_LAYOUT& l = glb_class_field_layouts[c];
    // Comparing addresses also catches a repeated class name, since one name can lead to just one
    // of the entries.
    EXPECT_EQ(FIELD_Find_Class_Layout(l.class_name), &l);
    for (int n = 0; n < l.num_rows; n++) {
      const FIELD_CLASS_ROW& r = l.rows[n];
      rows++;
      EXPECT_EQ(r.block_offset, glb_field_equivalence[r.field_id].field_offset) << l.class_name << " " << r.field_id;
      EXPECT_EQ(r.block, block_of[r.field_id]) << l.class_name << " " << r.field_id;
      // A name is present exactly when the row is created as a named field, so the name loop below
      // may skip null names.
      EXPECT_EQ(r.name != nullptr, r.create == FLD_CREATE_NAMED) << l.class_name << " " << r.field_id;
      // Names must be unique within one class; the same name in two classes is allowed.
      for (int m = 0; m < n && r.name; m++) {
        if (l.rows[m].name) {
          EXPECT_STRNE(l.rows[m].name, r.name) << l.class_name;
        }
      }
    }
  }
  EXPECT_EQ(rows, 3117);
  EXPECT_EQ(FIELD_Find_Class_Layout("CGTNothing"), nullptr);
  const FIELD_CLASS_LAYOUT* su = FIELD_Find_Class_Layout("CGTSuperGroup");
  // Fatal, because the checks after it read through the pointer.
  ASSERT_NE(su, nullptr);
  EXPECT_EQ(su->num_rows, 10);
  EXPECT_STREQ(su->rows[2].name, "nombre");
  // The field's place in the class is the block's position plus the field's offset inside that
  // block. The test pins the sum, 26, rather than either part.
  EXPECT_EQ(su->rows[2].block_pos + su->rows[2].block_offset, 26);
}

}  // namespace
