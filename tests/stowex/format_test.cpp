// The on-disk format: golden bytes, the does-not-fit rule, version upgrades,
// byte-swapped files, the block reader's handling of odd blocks, the error
// route and printing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "stowex/file_codes.h"
#include "stowex/persfile.h"
#include "stowex/record_data.h"
#include "stowex/stowex_error.h"
#include "stowex_fixtures.h"
#include "test_host.h"

using namespace stowex_test;

namespace {

// Digits pair up into bytes: "0a02" gives 0x0a, then 0x02. Anything other than 0-9 and lower-case
// a-f is passed over, so the golden strings can be spaced into words and items. A last digit
// without a partner adds no byte.
Bytes Hex(const char* text) {
  Bytes out;
  // Holds the high half of a byte in progress; -1 means the next digit starts a new byte. It has
  // to be a negative value because 0 is a valid half.
  int hi = -1;
  for (const char* p = text; *p; p++) {
    int v;
    if (*p >= '0' && *p <= '9')
      v = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      v = *p - 'a' + 10;
    else
      continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

// Clips the range to the buffer, so a file shorter than expected yields a short or empty slice and
// a failed comparison instead of a read past the end.
Bytes Slice(const Bytes& b, size_t at, size_t n) {
  if (at >= b.size()) return Bytes();
  return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + n)));
}

// Pins the exact bytes of a new file and of its first save. Any change to item order, item lengths
// or slot layout shows up here, and such a change would also alter how existing files are read.
TEST(StowexGolden, NewFileAndFirstRecord) {
  TempDir dir;
  std::string name = dir.File("vorn.country");
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 272);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);

  // A block opens with 24 bytes: the length of what follows, the number of items and 16 zero
  // bytes. Each item is then a number, a length and a value. Here six items of 12 bytes and one of
  // 16 make 88 (0x58), and with the head 112. Item 1 is the file code 128, and item 5 the slot
  // length 0x020a = 522, which is the record size 272 plus 250.
  const Bytes header_new = Hex(
      "58000000 07000000 00000000000000000000000000000000"
      "01000000 04000000 80000000"
      "02000000 04000000 00000000"
      "03000000 04000000 00000000"
      "04000000 04000000 00000000"
      "05000000 04000000 0a020000"
      "06000000 04000000 00000000"
      "07000000 08000000 0000000000000000");
  ASSERT_EQ(header_new.size(), 112u);
  EXPECT_EQ(ReadAll(name), header_new);

  // Record numbers start at 1. Record n lives at n times the slot length, so the space of slot 0
  // is left to the file header.
  ASSERT_EQ(f.Get_Next_Free(), 1u);
  Bytes content = Content(272, 1);
  Bytes id = Identity(0xA1B2C3D4u, 0x4C430000u);
  ASSERT_EQ(f.Save_Record(1, reinterpret_cast<const char*>(content.data()),
                          reinterpret_cast<const char*>(id.data())),
            1);
  f.Close();

  Bytes file = ReadAll(name);
  // Slot 1 starts at 522 and its data block 150 bytes later, at 672. The block takes 342 bytes: 24
  // of head, 12 for the version, 16 for the identity, 8 + 272 for the content and 10 for the end
  // mark. The file stops there; the rest of the slot is not written out.
  ASSERT_EQ(file.size(), 672u + 342u);
  // The header after the save: one record counted, highest number 1, and the
  // copy of the count taken at the write.
  EXPECT_EQ(Slice(file, 0, 112), Hex("58000000 07000000 00000000000000000000000000000000"
                                     "01000000 04000000 80000000"
                                     "02000000 04000000 01000000"
                                     "03000000 04000000 00000000"
                                     "04000000 04000000 01000000"
                                     "05000000 04000000 0a020000"
                                     "06000000 04000000 01000000"
                                     "07000000 08000000 0000000000000000"));
  // The gap from the end of the file header to slot 1, 522 - 112 = 410 bytes, reads as zeros.
  EXPECT_EQ(Slice(file, 112, 410), Bytes(410, 0));
  // The record header is a block of its own: item 1 is the deleted flag and item 2 the record
  // length, 0x0110 = 272. It takes 48 of the 150 bytes kept before the data block, which leaves
  // the 102 zero bytes checked next.
  EXPECT_EQ(Slice(file, 522, 48), Hex("18000000 02000000 00000000000000000000000000000000"
                                      "01000000 04000000 00000000"
                                      "02000000 04000000 10010000"));
  EXPECT_EQ(Slice(file, 570, 102), Bytes(102, 0));
  // The leading length is 342 - 24 = 318 (0x013e). Item 1 is the version, 102; item 21 (0x15) the
  // identity, low byte first; item 10 the content. The content stands between this head and the
  // tail with item 11, the end mark.
  Bytes data = Hex("3e010000 04000000 00000000000000000000000000000000"
                   "01000000 04000000 66000000"
                   "15000000 08000000 d4c3b2a1 0000434c"
                   "0a000000 10010000");
  data.insert(data.end(), content.begin(), content.end());
  Bytes tail = Hex("0b000000 02000000 079c");
  data.insert(data.end(), tail.begin(), tail.end());
  ASSERT_EQ(data.size(), 342u);
  EXPECT_EQ(Slice(file, 672, 342), data);
}

// A delete changes one flag and leaves the data block where it is. The comparison covers the whole
// file, so it also shows that the counts in the file header on disk stay as they were after a
// delete.
TEST(StowexGolden, DeleteRewritesTheSame48BytesWithTheFlag) {
  TempDir dir;
  std::string name = dir.File("f");
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 272);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  Bytes content = Content(272, 2), id = Identity(1, 2);
  ASSERT_EQ(f.Save_Record(1, reinterpret_cast<const char*>(content.data()),
                          reinterpret_cast<const char*>(id.data())),
            1);
  Bytes before = ReadAll(name);
  ASSERT_EQ(f.Delete_Record(1), 1);
  Bytes after = ReadAll(name);
  ASSERT_EQ(after.size(), before.size());
  Bytes expected = before;
  // Within the record header the flag's value comes after the 24-byte head and the 8 bytes of item
  // number and length, hence 32.
  expected[522 + 32] = 1;  // the value of item 1 (deleted)
  EXPECT_EQ(after, expected);
}

// ---- a record that does not fit ------------------------------------------------

struct FitCase {
  const char* name;
  uint32_t file_code;
  // A data block may use this length less the 150 bytes before it: 250 bytes for a slot of 400,
  // 372 for one of 522.
  uint32_t slot;       // L stored in the file
  uint32_t rec_size;   // the opener's record size
  int want;            // Save_Record's result
  // Record size plus 70 when the class stores item 21, or plus 54 when it does not, since that
  // item takes 16 bytes. So 300 gives 370 or 354.
  uint32_t need;       // the size the report names (0: no report)
};

// The limit is on the whole data block, not on the content alone. With a slot of 522 the room is
// 372: a record of 302 needs exactly 372 and is saved, one of 303 needs 373 and is refused. A
// second limit holds whatever the slot: 3300 + 54 = 3354 would go into 3520 - 150 = 3370 bytes,
// yet is refused.
TEST(StowexFit, SaveChecksTheSlotBeforeWritingAnything) {
  const FitCase cases[] = {
      {"fits, item 21", PERS_COUNTRY_CODE, 522, 272, 1, 0},
      {"grew past slot, item 21", PERS_COUNTRY_CODE, 400, 300, 2, 370},
      {"grew past slot, no item 21", PERS_CRCONF_CODE, 400, 300, 2, 354},
      {"grew within the slack", PERS_COUNTRY_CODE, 522, 302, 1, 0},
      {"one byte past the slack", PERS_COUNTRY_CODE, 522, 303, 2, 373},
      // The longest slot has room for the block, but its items exceed 3300.
      {"too large for any block", PERS_CRCONF_CODE, 3520, 3300, 2, 3354},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The slot length is the old record size plus 250, so this turns it back: 400 gives 150 and
    // 522 gives 272. The cap at 3000 comes into play for the 3520 slot alone. The values are
    // unsigned, so a case needs a slot of at least 250.
    std::string name = dir.File("f");
    // An earlier record of the old size lives in slot 1.
    uint32_t old_size = std::min(c.slot - 250, 3000u);
    Bytes old_content = Content(old_size, 9);
    // Tells whether the class stores an identity. Of the two file codes used in the table, only
    // this one gets item 21.
    bool crc = c.file_code == PERS_COUNTRY_CODE;
    FileBuilder fb({c.file_code, 1, 0, 1, c.slot, 1});
    fb.Live(1, 102, old_content, crc ? Identity(5, 6) : Bytes());
    WriteAll(name, fb.bytes);

    ReportCatcher reports;
    CPersFile f(c.file_code, name.c_str(), c.rec_size);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    // Taken after Open, so the later comparison covers the two saves and nothing that opening
    // might do.
    Bytes before = ReadAll(name);
    Bytes fresh = Content(c.rec_size, 3);
    Bytes id = Identity(7, 8);
    EXPECT_EQ(f.Save_Record(1, reinterpret_cast<const char*>(fresh.data()),
                            reinterpret_cast<const char*>(id.data())),
              c.want);
    // Slot 1 is an update and slot 2 a new record at the end of the file. Both go through the same
    // size check, hence the two reports expected below for a refusal.
    EXPECT_EQ(f.Save_Record(2, reinterpret_cast<const char*>(fresh.data()),
                            reinterpret_cast<const char*>(id.data())),
              c.want);
    if (c.want == 2) {
      std::string text = "Some data could not be written to the file, size " + std::to_string(c.need) +
                         " file code " + std::to_string(c.file_code) + "\n";
      EXPECT_TRUE(reports.Has(text, STOWEX_LEVEL_FIT)) << reports.All();
      EXPECT_EQ(reports.Count(), 2u);
      // Nothing written: record 1 still reads as the earlier record.
      EXPECT_EQ(ReadAll(name), before);
      // The buffer is larger than the opener's record size, and the last argument of the load says
      // so. The content comes back at its old length, which is why only old_size bytes are
      // compared.
      std::vector<char> buf(3300);
      ASSERT_EQ(f.Load_Record(1, buf.data(), nullptr, 3300), 1);
      EXPECT_EQ(Bytes(buf.begin(), buf.begin() + old_size), old_content);
      // A refused save does not by itself ask for a rewrite of the file; that flag is left to the
      // load path.
      EXPECT_EQ(f.m_save_file_again, 0);
    } else {
      EXPECT_EQ(reports.Count(), 0u) << reports.All();
      std::vector<char> buf(3300);
      ASSERT_EQ(f.Load_Record(2, buf.data(), nullptr, 3300), 1);
      EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.rec_size), fresh);
    }
  }
}

// ---- the error route ------------------------------------------------------------------

TEST(StowexErrorRoute, CommonReportUnlessACallbackIsInstalled) {
  TestHost host;
  ASSERT_EQ(Cur_Vorn, &host);
  TempDir dir;
  std::string name = dir.File("f");
  WriteAll(name, FileBuilder({PERS_COUNTRY_CODE, 0, 0, 0, 400}).bytes);
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 300);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  Bytes content = Content(300, 1);
  // The size includes item 21 although these saves pass no identity: the class decides whether the
  // item is counted, not the pointer.
  const char* text = "Some data could not be written to the file, size 370 file code 128\n";

  // A null function selects the common report, which reaches the host that Cur_Vorn points to.
  STOWEX_SetErrFunction(nullptr);
  EXPECT_EQ(f.Save_Record(1, reinterpret_cast<const char*>(content.data()), nullptr), 2);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].code, 1);
  EXPECT_EQ(host.Errors()[0].text, text);
  EXPECT_EQ(host.Errors()[0].next_action, 0);
  // Emptied so that the checks below count only what comes after: nothing while the catcher is in
  // place, and one error once it has gone.
  host.Clear();

  {
    ReportCatcher reports;
    EXPECT_EQ(f.Save_Record(1, reinterpret_cast<const char*>(content.data()), nullptr), 2);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.Reports()[0].first, 3);
    EXPECT_EQ(reports.Reports()[0].second, text);
    EXPECT_TRUE(host.Errors().empty());
  }  // the catcher puts the common report back

  EXPECT_EQ(f.Save_Record(1, reinterpret_cast<const char*>(content.data()), nullptr), 2);
  EXPECT_EQ(host.Errors().size(), 1u);
}

// The report is cut, not dropped: of the 700 characters the first 511 arrive and the other 189 are
// lost without any mark.
TEST(StowexErrorRoute, TextIsCutAt511Characters) {
  ReportCatcher reports;
  std::string long_text(700, 'x');
  STOWEX_Report_Error(2, "%s", long_text.c_str());
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.Reports()[0].second, std::string(511, 'x'));
}

// ---- versions ----------------------------------------------------------------------------

struct VersionCase {
  const char* name;
  uint32_t file_code;
  uint32_t rec_size;
  int32_t stored_version;
  // Version 101 and older rows hold the CRC-32 word alone, 4 bytes. The load widens it to 8 by
  // adding a zero environment word.
  Bytes stored_identity;  // as stored (4 or 8 bytes, or none)
  uint8_t byte80;         // stored content byte 80
  bool pass_identity;     // the loader gives an identity buffer
  Bytes want_identity;    // what the loader's buffer receives (8 bytes)
  uint8_t want_byte80;
  // Follows from the stored version being below the current one of the class, even when the
  // content stays the same, as for the record that keeps its L: the new version number still has
  // to be written.
  bool rewritten;          // the load re-saves the record
  int32_t version_after;   // version in the file after the load
  Bytes identity_after;    // item 21 in the file after the load (none: no item)
};

// Loading an old record converts it in memory and writes it back in place. Each row gives the
// stored form, what the caller receives and what the file holds afterwards, so a conversion that
// reaches only one of the two is caught.
TEST(StowexVersion, UpgradeOnLoad) {
  const VersionCase cases[] = {
      {"current version left alone", PERS_COUNTRY_CODE, 272, 102, Identity(0x11, 0x22), 'X', true,
       Identity(0x11, 0x22), 'X', false, 102, Identity(0x11, 0x22)},
      {"101: the CRC-32 word alone", PERS_COUNTRY_CODE, 272, 101, U32(0xCAFEBABEu), 'X', true,
       Identity(0xCAFEBABEu, 0), 'X', true, 102, Identity(0xCAFEBABEu, 0)},
      {"re-save without an identity buffer keeps the stored one", PERS_CITY_CODE, 154, 100,
       U32(0x01020304u), 'X', false, Bytes(), 'X', true, 102, Identity(0x01020304u, 0)},
      {"indicatives 104, byte 80 becomes E", PERS_INDICATIVES_CODE, 120, 104, Bytes(), 'X', false,
       Bytes(), 'E', true, 105, Bytes()},
      {"indicatives 104 keeps L", PERS_INDICATIVES_CODE, 120, 104, Bytes(), 'L', false, Bytes(), 'L',
       true, 105, Bytes()},
      {"indicatives 105 keeps what it holds", PERS_INDICATIVES_CODE, 120, 105, Bytes(), 'X', false,
       Bytes(), 'X', false, 105, Bytes()},
      {"first-version class", PERS_GENDATA_CODE, 100, 100, Bytes(), 'X', false, Bytes(), 'X', false,
       100, Bytes()},
      {"confcupos 102 upgraded to 108", PERS_CONFCUPOS_CODE, 90, 102, Identity(3, 4), 'X', true,
       Identity(3, 4), 'X', true, 108, Identity(3, 4)},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string name = dir.File("f");
    // The usual 250 bytes of slack leave 100 beyond the content for the data block. That is enough
    // for its 70 bytes of overhead, so an identity that grows from 4 to 8 bytes still fits and the
    // re-save succeeds.
    uint32_t slot = c.rec_size + 250;
    Bytes content = Content(c.rec_size, 4);
    content[80] = c.byte80;
    FileBuilder fb({c.file_code, 1, 0, 1, slot, 1});
    fb.Live(1, c.stored_version, content, c.stored_identity);
    WriteAll(name, fb.bytes);

    ReportCatcher reports;
    CPersFile f(c.file_code, name.c_str(), c.rec_size);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    Bytes before = ReadAll(name);
    std::vector<char> buf(c.rec_size);
    char id[8];
    // A filler that no row expects. For a stored 4-byte identity the load must set the upper word
    // to zero itself, or 0x5A bytes would show in the comparison.
    std::memset(id, 0x5A, sizeof id);
    ASSERT_EQ(f.Load_Record(1, buf.data(), c.pass_identity ? id : nullptr), 1);
    EXPECT_EQ(static_cast<uint8_t>(buf[80]), c.want_byte80);
    if (c.pass_identity) {
      EXPECT_EQ(Bytes(id, id + 8), c.want_identity);
    }
    EXPECT_EQ(reports.Count(), 0u) << reports.All();
    f.Close();

    Bytes after = ReadAll(name);
    if (!c.rewritten) {
      EXPECT_EQ(after, before);
      continue;
    }
    Bytes stored = content;
    stored[80] = c.want_byte80;
    // Only the data block of record 1 may differ, at slot + 150. The file header and the record
    // header must come through the re-save unchanged.
    Bytes expected = before;
    Put(expected, slot + 150, DataBlock(c.version_after, stored, c.identity_after));
    EXPECT_EQ(after, expected);
    // A second load finds the current version and changes nothing.
    CPersFile again(c.file_code, name.c_str(), c.rec_size);
    // The load would be rewritten again at each opening if the new version had not reached the
    // file.
    ASSERT_EQ(again.Open(DO_NOT_RENAME), 1);
    ASSERT_EQ(again.Load_Record(1, buf.data(), nullptr), 1);
    EXPECT_EQ(again.m_record_p->new_version_detected, NO_NEW_VERSION);
    again.Close();
    EXPECT_EQ(ReadAll(name), after);
  }
}

// Rewriting record 1 would need 200 + 70 = 270 bytes, and a slot of 400 has room for 250. The
// caller asked for a load and not a save, so the failure comes back as a result code that calls
// for a rewrite of the whole file, without an error report.
TEST(StowexVersion, ReSaveThatDoesNotFitIsQuietAndSetsTheRewrite) {
  TempDir dir;
  std::string name = dir.File("f");
  // Slots made for 150-byte records; the class's records are now 200 bytes
  // and a record of version 101 wants rewriting.
  FileBuilder fb({PERS_COUNTRY_CODE, 2, 0, 2, 400, 2});
  fb.Live(1, 101, Content(150, 1), U32(77)).Live(2, 102, Content(150, 2), Identity(1, 1));
  WriteAll(name, fb.bytes);
  ReportCatcher reports;
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 200);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  Bytes before = ReadAll(name);
  std::vector<char> buf(3300);
  EXPECT_EQ(f.Load_Record(1, buf.data(), nullptr, 3300), MUST_SAVE_ALL_FILE_AGAIN);
  EXPECT_EQ(f.m_record_p->new_version_detected, NEW_VERSION_UPDATE_FORCED);
  EXPECT_EQ(reports.Count(), 0u) << reports.All();
  EXPECT_EQ(ReadAll(name), before);
  // Through the walk: the record still comes back and the rewrite is due.
  uint32_t n = 1;
  ASSERT_EQ(f.Load_Next_Record(&n, buf.data(), nullptr, 3300), 1);
  // The walk leaves n at the record it found; the caller moves it on to continue.
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(f.m_save_file_again, 1);
  // The result is 0 and not 2, though this record would not fit either: while a rewrite is due,
  // the save is turned away before its size is looked at.
  EXPECT_EQ(f.Save_Record(2, buf.data(), nullptr), 0);
}

// ---- byte-swapped files ---------------------------------------------------------------

struct SwapCase {
  const char* name;
  bool swapped;
  int32_t deleted_slot;  // 0: none
  bool swap_length = true;  // false: record_length stored in host order
};

TEST(StowexByteOrder, SwappedFilesReadLikeHostOrderOnes) {
  const SwapCase cases[] = {
      {"host order", false, 0},
      {"swapped", true, 0},
      {"host order with a deleted record", false, 2},
      {"swapped with a deleted record", true, 2},
      {"swapped, record_length as stored", true, 0, false},
      {"swapped with a deleted record, record_length as stored", true, 2, false},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string name = dir.File("f");
    Bytes a = Content(272, 1), b = Content(272, 2);
    FileBuilder fb({PERS_COUNTRY_CODE, 2, 0, 2, 522, 2}, c.swapped);
    fb.swap_length = c.swap_length;
    fb.Live(1, 102, a, Identity(0x10203040u, 0x4C430000u), c.swapped);
    if (c.deleted_slot == 2)
      fb.Deleted(2, 102, b, Identity(5, 6), c.swapped);
    else
      fb.Live(2, 102, b, Identity(5, 6), c.swapped);
    WriteAll(name, fb.bytes);
    if (c.swapped) {
      // Confirms that the builder really swapped the file: offset 32 is the value of item 1, and
      // 128 stands there with its high byte first.
      EXPECT_EQ(Slice(fb.bytes, 32, 4), Hex("00000080"));
    }

    ReportCatcher reports;
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 272);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    // These are checked before a record has been read. The order found in the file header is
    // handed to both record readers at opening, and the header fields are already usable as host
    // numbers.
    EXPECT_EQ(f.m_header.Get_Big_End(), c.swapped ? 1 : 0);
    EXPECT_EQ(f.m_record_p->Get_Big_End(), c.swapped ? 1 : 0);
    EXPECT_EQ(f.m_record_header.Get_Big_End(), c.swapped ? 1 : 0);
    EXPECT_EQ(f.m_header.loaded_file_code, 128u);
    EXPECT_EQ(f.m_header.record_data_length, 522u);
    EXPECT_EQ(f.m_header.max_number_of_records, 2u);

    std::vector<Bytes> contents;
    std::vector<uint32_t> got = Walk(f, &contents);
    std::vector<uint32_t> want = c.deleted_slot ? std::vector<uint32_t>{1} : std::vector<uint32_t>{1, 2};
    EXPECT_EQ(got, want);
    ASSERT_FALSE(contents.empty());
    EXPECT_EQ(contents[0], a);
    char id[8];
    std::vector<char> buf(272);
    ASSERT_EQ(f.Load_Record(1, buf.data(), id), 1);
    // The CRC-32 word is swapped back; the environment word is taken as stored.
    EXPECT_EQ(Bytes(id, id + 8), Identity(0x10203040u, 0x4C430000u));
    // The value must come out as 272 whether or not this one field was swapped along with the
    // rest, because the table has files of both kinds.
    EXPECT_EQ(f.m_record_header.record_length, 272u);
    EXPECT_EQ(reports.Count(), 0u) << reports.All();
  }
}

// Records 1 and 3 live, 2 deleted, in a swapped file.
Bytes SwappedFile(bool swap_length) {
  FileBuilder fb({PERS_COUNTRY_CODE, 3, 0, 3, 522, 3}, true);
  fb.swap_length = swap_length;
  fb.Live(1, 102, Content(272, 1), Identity(1, 0x4C430000u), true)
      .Deleted(2, 102, Content(272, 2), Identity(2, 0x4C430000u), true)
      .Live(3, 102, Content(272, 3), Identity(3, 0x4C430000u), true);
  return fb.bytes;
}

// The content has the same 272 bytes as the stored records, so a result of 0 in the swapped tests
// cannot come from the size check.
int SaveSeed(CPersFile& f, uint32_t n, uint32_t seed) {
  Bytes c = Content(272, seed), id = Identity(seed, 0x4C430000u);
  return f.Save_Record(n, reinterpret_cast<const char*>(c.data()), reinterpret_cast<const char*>(id.data()));
}

// Every write the file layer makes is in host order, so a swapped file takes
// none: a host-order block among swapped ones, or a host-order header over
// swapped records, would make records unreadable.
TEST(StowexByteOrder, SwappedFileTakesNoWriteUntilRewritten) {
  struct Case {
    const char* name;
    std::function<int(CPersFile&)> act;
    // For the walk this is the number of live records, 2 of 3. For the saves and the delete it is
    // their own result, 0 when refused. The date case returns a fixed 0, and its real check is
    // that the file stays the same.
    int want;
    bool refused;  // reported as a refusal
  } cases[] = {
      {"walk over a deleted record", [](CPersFile& f) { return static_cast<int>(Walk(f).size()); }, 2,
       false},
      {"re-save record 1", [](CPersFile& f) { return SaveSeed(f, 1, 9); }, 0, true},
      {"walk, then re-save record 1",
       [](CPersFile& f) {
         // In a host-order file this walk would write the count of deleted records into the
         // header. Here it must not, and the save after it must still be refused.
         Walk(f);
         return SaveSeed(f, 1, 9);
       },
       0, true},
      {"save a new record", [](CPersFile& f) { return SaveSeed(f, f.Get_Next_Free(), 9); }, 0, true},
      {"delete record 1", [](CPersFile& f) { return f.Delete_Record(1); }, 0, true},
      {"date reference",
       [](CPersFile& f) {
         f.Set_Date_Reference("20261217");
         return 0;
       },
       0, false},
  };
  for (bool swap_length : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (swap_length ? ", record_length swapped" : ""));
      TempDir dir;
      Bytes original = SwappedFile(swap_length);
      std::string name = PutFile(dir, original);
      ReportCatcher reports;
      {
        // The inner scope ends the life of f before the file is compared, so a write made while
        // closing would be noticed too.
        CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 272);
        ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
        EXPECT_EQ(f.Is_Swapped(), 1);
        EXPECT_EQ(c.act(f), c.want);
        // A second refusal is not reported again.
        if (c.refused) {
          EXPECT_EQ(SaveSeed(f, 3, 10), 0);
        }
      }
      EXPECT_EQ(reports.Count(), c.refused ? 1u : 0u) << reports.All();
      if (c.refused) {
        EXPECT_TRUE(reports.Has("byte-swapped", STOWEX_LEVEL_IO)) << reports.All();
      }
      EXPECT_EQ(ReadAll(name), original);
      // Reopened, it reads whole.
      CPersFile g(PERS_COUNTRY_CODE, name.c_str(), 272);
      ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
      std::vector<Bytes> contents;
      EXPECT_EQ(Walk(g, &contents), (std::vector<uint32_t>{1, 3}));
      ASSERT_EQ(contents.size(), 2u);
      EXPECT_EQ(contents[0], Content(272, 1));
      EXPECT_EQ(contents[1], Content(272, 3));
    }
  }
}

// The order of calls matters: the records are read into memory first, then Check_Forced_Save
// starts the new file, the saves fill it and End_Forced_Save puts it in place. The old file is
// kept under the .old name, byte for byte.
TEST(StowexByteOrder, ForcedRewriteTurnsASwappedFileToHostOrder) {
  for (bool swap_length : {false, true}) {
    SCOPED_TRACE(swap_length ? "record_length swapped" : "record_length as stored");
    TempDir dir;
    Bytes original = SwappedFile(swap_length);
    std::string name = PutFile(dir, original);
    ReportCatcher reports;
    {
      CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 272);
      ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
      std::vector<Bytes> contents;
      ASSERT_EQ(Walk(f, &contents), (std::vector<uint32_t>{1, 3}));
      // The walk of a swapped file asks for the rewrite, as a record that
      // outgrew its slot does.
      ASSERT_EQ(f.Check_Forced_Save(), 1);
      // From here f writes to a new file in host order, so the saves that were refused before are
      // accepted.
      EXPECT_EQ(f.Is_Swapped(), 0);
      for (uint32_t i = 0; i < contents.size(); i++) {
        Bytes id = Identity(i + 1, 0x4C430000u);
        // Records are numbered afresh without gaps: the one from slot 3 goes to slot 2, and the
        // deleted one is left out.
        ASSERT_EQ(f.Save_Record(i + 1, reinterpret_cast<const char*>(contents[i].data()),
                                reinterpret_cast<const char*>(id.data())),
                  1);
      }
      ASSERT_EQ(f.End_Forced_Save(), 1);
    }
    EXPECT_EQ(reports.Count(), 0u) << reports.All();
    EXPECT_EQ(ReadAll(name + ".old"), original);
    CPersFile g(PERS_COUNTRY_CODE, name.c_str(), 272);
    ASSERT_EQ(g.Open(DO_NOT_RENAME), 1);
    EXPECT_EQ(g.Is_Swapped(), 0);
    std::vector<Bytes> contents;
    EXPECT_EQ(Walk(g, &contents), (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[0], Content(272, 1));
    EXPECT_EQ(contents[1], Content(272, 3));
    EXPECT_EQ(g.m_save_file_again, 0);
    // The rewritten file takes ordinary saves again, which the swapped one refused.
    EXPECT_EQ(SaveSeed(g, g.Get_Next_Free(), 4), 1);
  }
}

// ---- the block reader ----------------------------------------------------------------

TEST(StowexBlocks, OddButSoundBlocksStillLoad) {
  struct Case {
    const char* name;
    Bytes data_block;
    uint32_t header_length;  // record_length in the record header
    Bytes want;              // content the caller's 272 bytes receive
  };
  Bytes full = Content(272, 5);
  Bytes short_content = Content(200, 6);
  Bytes short_padded = short_content;
  short_padded.resize(272, 0);
  // Item 99 carries 5 bytes, so the content item after it starts at an offset that is not a
  // multiple of 4 (24 + 12 + 16 + 13 = 65). The reader has to step by the stored lengths.
  Bytes extra_items = Block({{1, U32(102)}, {21, Identity(1, 2)}, {99, Bytes(5, 0xEE)},
                             {10, full}, {11, Bytes{0x07, 0x9C}}});
  Bytes overcounted = extra_items;
  overcounted = Block({{1, U32(102)}, {21, Identity(1, 2)}, {10, full}, {11, Bytes{0x07, 0x9C}}});
  // Byte 4 is the low byte of the item count. The block holds 4 items and claims 40, so the reader
  // must stop at the end of the block or its end mark and not rely on the count.
  overcounted[4] = 40;  // data_items far above the items present
  // The length in the block's head is enough to find its end when item 11 is absent.
  Bytes no_end_mark = Block({{1, U32(102)}, {21, Identity(1, 2)}, {10, full}});
  const Case cases[] = {
      {"an unknown item is passed over by its length", extra_items, 272, full},
      {"data_items above the items present", overcounted, 272, full},
      {"no end mark", no_end_mark, 272, full},
      {"record_length shorter than the record size", DataBlock(102, short_content, Identity(1, 2)),
       200, short_padded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string name = dir.File("f");
    FileBuilder fb({PERS_COUNTRY_CODE, 1, 0, 1, 522, 1});
    Put(fb.bytes, 522, RecordHeaderBlock(0, c.header_length));
    Put(fb.bytes, 672, c.data_block);
    WriteAll(name, fb.bytes);
    ReportCatcher reports;
    CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 272);
    ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
    // Filled with 0x55 so that the short record shows the load writing zeros over bytes 200 to
    // 271, not leaving them alone.
    std::vector<char> buf(272, 0x55);
    ASSERT_EQ(f.Load_Record(1, buf.data(), nullptr), 1);
    EXPECT_EQ(Bytes(buf.begin(), buf.end()), c.want);
    EXPECT_EQ(reports.Count(), 0u) << reports.All();
  }
}

TEST(StowexBlocks, HeaderCountsDeletedRecordsAsTheyAreRead) {
  TempDir dir;
  std::string name = dir.File("f");
  // The stored erased count is not trusted: reading the header zeroes it.
  FileBuilder fb({PERS_COUNTRY_CODE, 3, 9, 3, 522, 3});
  fb.Deleted(1, 102, Content(272, 1), Identity(1, 1))
      .Live(2, 102, Content(272, 2), Identity(2, 2))
      .Deleted(3, 102, Content(272, 3), Identity(3, 3));
  WriteAll(name, fb.bytes);
  CPersFile f(PERS_COUNTRY_CODE, name.c_str(), 272);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  EXPECT_EQ(f.m_header.total_of_erased_records, 0u);
  // Each deleted record passed adds one, so slots 1 and 3 give 2. The count depends on a walk
  // having gone over the file; right after opening it is 0.
  Walk(f);
  EXPECT_EQ(f.m_header.total_of_erased_records, 2u);
  // The file is read while f is still open, so the new count was written by the walk and does not
  // wait for Close.
  Bytes file = ReadAll(name);
  EXPECT_EQ(Le32(file, 24 + 2 * 12 + 8), 2u);  // item 3 rewritten
}

// ---- printing ---------------------------------------------------------------------------

TEST(StowexPrint, RecordDumpMarksRepeatsAndPositions) {
  TempDir dir;
  // Byte values are chosen for the dump: printable ones, a pair of equal unprintable ones, and a
  // long run of zeros that crosses the 64-byte line and is broken by the q at 66.
  std::string name = dir.File("f");
  Bytes content(70, 0);
  content[0] = 'a';
  content[1] = '7';
  content[2] = ' ';
  content[3] = ' ';
  content[4] = 'Z';
  content[5] = 0;
  content[66] = 'q';
  FileBuilder fb({PERS_CRCONF_CODE, 1, 0, 1, 320, 1});
  fb.Live(1, 102, content, Bytes());
  WriteAll(name, fb.bytes);
  CPersFile f(PERS_CRCONF_CODE, name.c_str(), 70);
  ASSERT_EQ(f.Open(DO_NOT_RENAME), 1);
  std::vector<char> buf(70);
  ASSERT_EQ(f.Load_Record(1, buf.data(), nullptr), 1);
  testing::internal::CaptureStdout();
  f.m_record_p->Print_Data();
  // The dump may still sit in the stdio buffer; without the flush the captured text could lack its
  // end.
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // An unprintable byte appears as a backslash and its decimal value, and as a dot while it equals
  // the last one shown that way. The two spaces give \32 and a dot, byte 5 gives \0, and bytes 6
  // to 63 give 58 dots. The memory outlasts printable bytes and line ends: the zeros after q in
  // the second line are dots, not a new \0.
  std::string dump_line1 = "\n 0000 : a7\\32.Z\\0" + std::string(58, '.');
  std::string want = std::string("RECORD HEADER\n Deleted flag            : 0\n") +
                     " Record length           : 70\nRECORD DATA\n" +
                     " Version                 : 102\n Num. current record     : 1\n" +
                     " Record content          :" + dump_line1 + "\n 0064 : ..q...\n" +
                     " Rec. size defined       : 70\n Rec. data saved size    : 70\n";
  EXPECT_EQ(out, want);
}

}  // namespace
