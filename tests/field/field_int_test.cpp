// Binary integer kinds: reads, writes, typed assignments with their range
// reports, comparisons, arithmetic in the width of the result, the decimal
// conversion, the value cache, and narrow CInteger rows kept to their width.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "field/calclib.h"
#include "field_stub_message.h"
#include "test_host.h"

namespace {

// Each kind's field at byte 10 of a 64-byte message, guard bytes around it.
class IntFields : public ::testing::Test {
 protected:
  IntFields() : m(64) { memset(m.Bytes(0), 0x5A, 64); }
  // The field's first byte is fixed at 10, so two calls in one test give two fields over the same
  // bytes. Use m.Place with another position when both must hold their own value, as
  // OtherKindsAndUnsupportedSlotsReport does with bytes 10 and 20.
  CField& Make(int id, const char* name = "n") { return m.Place(id, 10, name); }
  void Expect_Guards(int len) {
    for (int k = 0; k < 10; k++) EXPECT_EQ(static_cast<unsigned char>(m.Bytes(0)[k]), 0x5A) << k;
    for (int k = 10 + len; k < 64; k++) EXPECT_EQ(static_cast<unsigned char>(m.Bytes(0)[k]), 0x5A) << k;
  }
  // Declared before m, so it is constructed first and destroyed last. GoogleTest builds a new
  // fixture for each test, so values cached in m do not pass from one test to the next.
  TestHost host;
  StubMessage m;
};

// One dictionary row stands for each binary integer kind. The byte strings in the tables below are
// as long as these rows are wide, so a replacement row must have the same kind and width.
const int kShort = TABLE_SUBSCRIPTION_KEY_CODE;
const int kUShort = DATA_CODE;
const int kUInt = REC_IDX;
const int kInt = MONTO_MAXIMO_MISMO_DIA_VOICEGROUP;

// The other tests take these kinds and widths for granted. When a dictionary row changes its type,
// this test names the cause directly, where the others would fail on values.
TEST_F(IntFields, KindsAndWidths) {
  EXPECT_EQ(glb_field_equivalence[kShort].field_type, FLD_SHORT);
  EXPECT_EQ(glb_field_equivalence[kUShort].field_type, FLD_UNSIGNED_SHORT);
  EXPECT_EQ(glb_field_equivalence[kUInt].field_type, FLD_UNSIGNED_INT);
  EXPECT_EQ(glb_field_equivalence[kInt].field_type, FLD_INT);
  EXPECT_EQ(Make(kShort).m_len, 2);
  EXPECT_EQ(Make(kInt).m_len, 4);
}

// The bytes 00 80 are 0x8000: CShort reads -32768, which sign-extends to 0xFFFF8000, or 4294934528
// as unsigned. CUnsignedShort reads 01 80 as 32769 in both forms, because its high bit is not a
// sign.
TEST_F(IntFields, ReadsLittleEndianBySignedness) {
  struct Case {
    int id;
    const char* bytes;
    int as_int;
    unsigned int as_unsigned;
  } cases[] = {
      {kShort, "\xFF\xFF", -1, 4294967295u},
      {kShort, "\x00\x80", -32768, 4294934528u},
      {kShort, "\x34\x12", 0x1234, 0x1234u},
      {kUShort, "\xFF\xFF", 65535, 65535u},
      {kUShort, "\x01\x80", 0x8001, 0x8001u},
      {kUInt, "\xFF\xFF\xFF\xFF", -1, 4294967295u},
      {kUInt, "\x78\x56\x34\x12", 0x12345678, 0x12345678u},
      {kInt, "\x00\x00\x00\x80", -2147483647 - 1, 2147483648u},
      {kInt, "\x9C\xFF\xFF\xFF", -100, 4294967196u},
  };
  for (const Case& c : cases) {
    // A new message for each case starts with nothing cached. The bytes have to go in before the
    // first read, because later reads return the cached value until the flag is cleared.
    StubMessage msg(32);
    CField& f = msg.Place(c.id, 4);
    // The field's width gives the count. Some of these byte strings start with a zero byte, so a
    // copy that stopped at the terminator would take nothing.
    memcpy(msg.Bytes(4), c.bytes, static_cast<size_t>(f.m_len));
    EXPECT_EQ(static_cast<int>(f), c.as_int) << c.id;
    EXPECT_EQ(static_cast<unsigned int>(f), c.as_unsigned) << c.id;
    EXPECT_TRUE(f == c.as_int) << c.id;
    EXPECT_FALSE(f != c.as_int) << c.id;
  }
}

// The type of the right-hand side picks the overload, and each has its own rule. 70000 is 0x11170:
// as int it is cut to 0x1170 and stored as 70 11, while as unsigned int it exceeds 65535 and is
// refused. 0xFFFFFFFFu fits CShort because it is judged as -1, but 40000 is above 32767 and is
// refused.
TEST_F(IntFields, AssignmentsAndRangeReports) {
  struct Case {
    const char* what;
    int id;
    // A lambda without captures converts to this plain function pointer. The casts inside the
    // lambdas matter: without them a literal such as 513 is an int and would reach another
    // overload.
    int (*assign)(CField&);
    // A result of 0 does not mean the value was refused. 65535u is stored in a CUnsignedShort and
    // still gives 0, so the bytes and the report tell success from refusal.
    int result;
    const char* bytes;  // nullptr: the field is unchanged
    // A null report means that the case must raise no error at all, even where the value is cut,
    // as with 65537 stored in a CShort as 1.
    const char* report;
  } cases[] = {
      {"ushort =(int) 70000 keeps the low 16 bits", kUShort, [](CField& f) { return f = 70000; }, 1,
       "\x70\x11", nullptr},
      {"ushort =(unsigned int) 70000", kUShort, [](CField& f) { return f = 70000u; }, 0, nullptr,
       "Error!: n of type CUnsignedShort couldn't be = 70000"},
      {"ushort =(unsigned int) 65535", kUShort, [](CField& f) { return f = 65535u; }, 0, "\xFF\xFF", nullptr},
      {"ushort =(unsigned short)", kUShort,
       [](CField& f) { return f = static_cast<unsigned short>(513); }, 1, "\x01\x02", nullptr},
      {"short =(unsigned short) 40000", kShort,
       [](CField& f) { return f = static_cast<unsigned short>(40000); }, 0, nullptr,
       "Error!: n of type CShort couldn't be = 40000"},
      {"short =(unsigned int) 40000", kShort, [](CField& f) { return f = 40000u; }, 0, nullptr,
       "Error!: n of type CShort couldn't be = 40000"},
      {"short =(unsigned short) 32767", kShort,
       [](CField& f) { return f = static_cast<unsigned short>(32767); }, 0, "\xFF\x7F", nullptr},
      {"short =(unsigned int) 32767", kShort, [](CField& f) { return f = 32767u; }, 0, "\xFF\x7F", nullptr},
      {"short =(unsigned int) read as -1", kShort, [](CField& f) { return f = 0xFFFFFFFFu; }, 0, "\xFF\xFF",
       nullptr},
      {"short =(short)", kShort, [](CField& f) { return f = static_cast<short>(-2); }, 1, "\xFE\xFF", nullptr},
      {"short =(int) wraps", kShort, [](CField& f) { return f = 65537; }, 1, "\x01\x00", nullptr},
      {"uint =(unsigned int)", kUInt, [](CField& f) { return f = 4000000000u; }, 1, "\x00\x28\x6B\xEE", nullptr},
      {"uint text", kUInt, [](CField& f) { return f = "  -17abc"; }, 1, "\xEF\xFF\xFF\xFF", nullptr},
      {"int text", kInt, [](CField& f) { return f = "  -17abc"; }, 1, "\xEF\xFF\xFF\xFF", nullptr},
      {"int =(unsigned int)", kInt, [](CField& f) { return f = 5u; }, 0, nullptr,
       "Error!: n of type CInteger couldn't be = unsigned int"},
      {"int =(short)", kInt, [](CField& f) { return f = static_cast<short>(5); }, 0, nullptr,
       "Error!: n of type CInteger couldn't be = short"},
      {"uint =(unsigned short)", kUInt, [](CField& f) { return f = static_cast<unsigned short>(5); }, 0,
       nullptr, "Error!: n of type CUnsignedInt couldn't be = unsigned short"},
      {"ushort =(short)", kUShort, [](CField& f) { return f = static_cast<short>(5); }, 0, nullptr,
       "Error!: n of type CUnsignedShort couldn't be = short"},
  };
  for (const Case& c : cases) {
    // The host is shared by all cases of the loop. Without this, a report from an earlier case
    // would be counted against the next one.
    host.Clear();
    StubMessage msg(32);
    // The fill serves twice: as the known old content of a field whose assignment is refused, and
    // as the guard behind the field.
    memset(msg.Bytes(0), 0x5A, 32);
    CField& f = msg.Place(c.id, 4, "n");
    EXPECT_EQ(c.assign(f), c.result) << c.what;
    // For a refused assignment the expected text is the fill itself, so even a partial write
    // fails. The explicit length keeps zero bytes, as in 01 00 for 65537.
    std::string want = c.bytes ? std::string(c.bytes, static_cast<size_t>(f.m_len))
                               : std::string(static_cast<size_t>(f.m_len), '\x5A');
    EXPECT_EQ(msg.Text(4, f.m_len), want) << c.what;
    EXPECT_EQ(msg.Text(4 + f.m_len, 4), "\x5A\x5A\x5A\x5A") << c.what;
    auto errors = host.Errors();
    if (c.report) {
      ASSERT_EQ(errors.size(), 1u) << c.what;
      EXPECT_EQ(errors[0].text, c.report) << c.what;
      EXPECT_EQ(errors[0].code, 1);
    } else {
      EXPECT_TRUE(errors.empty()) << c.what << ": " << (errors.empty() ? "" : errors[0].text);
    }
  }
}

// The short sum 30000 + 30000 is 60000, which wraps to 60000 - 65536 = -5536. Differences come
// back signed for the unsigned kinds too: 65535 - 1 is 65534 and returns as -2 for CUnsignedShort,
// and 1 - 2 gives -1 for CUnsignedInt.
TEST_F(IntFields, ArithmeticWrapsInTheWidthOfItsResult) {
  struct Case {
    int id;
    int a, b;
    int sum, difference;
  } cases[] = {
      {kShort, 30000, 30000, -5536, 0},
      {kShort, 5, 7, 12, -2},
      {kUShort, 1, 2, 3, -1},
      {kUShort, 65535, 1, 0, -2},
      {kUInt, -1, 2, 1, -3},
      {kUInt, 1, 2, 3, -1},
      {kInt, 100000, 100000, 200000, 0},
      {kInt, 2147483647, 1, -2147483647 - 1, 2147483646},
  };
  for (const Case& c : cases) {
    StubMessage msg(32);
    CField& a = msg.Place(c.id, 4, "a");
    CField& b = msg.Place(c.id, 12, "b");
    a = c.a;
    b = c.b;
    // The assignments left their values in the cache. Clearing the flags makes the operators work
    // on what was really stored in the bytes.
    msg.Clear_Flags();
    EXPECT_EQ(a + b, c.sum) << c.id << " " << c.a << " " << c.b;
    EXPECT_EQ(a - b, c.difference) << c.id << " " << c.a << " " << c.b;
  }
}

TEST_F(IntFields, ComparisonsAndSameKindAssignment) {
  for (int id : {kShort, kUShort, kUInt, kInt}) {
    StubMessage msg(32);
    CField& a = msg.Place(id, 4, "a");
    CField& b = msg.Place(id, 12, "b");
    a = 3;
    b = 5;
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    // Assigning through a reference does not rebind it: this calls the field's own operator, which
    // copies 5 into a. The result is 0 although the copy succeeds, so the checks after it look at
    // the value.
    EXPECT_EQ(a = b, 0);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(static_cast<int>(a), 5);
    // The value read from a may come from its cache, so the stored bytes are compared as well.
    EXPECT_EQ(msg.Text(4, a.m_len), msg.Text(12, b.m_len));
  }
  StubMessage msg(32);
  CField& s = msg.Place(kShort, 4);
  CField& us = msg.Place(kUShort, 8);
  CField& ui = msg.Place(kUInt, 12);
  // s and us now hold the same two bytes, FF FF. The order checks at the end differ only through
  // signedness: -1 is below 1, while 65535 is above it.
  s = -1;
  us = 65535;
  ui = 4294967295u;
  // The cast selects the comparison with short. A bare -1 would go to the int comparison.
  EXPECT_TRUE(s == static_cast<short>(-1));
  EXPECT_FALSE(s != static_cast<short>(-1));
  EXPECT_TRUE(us == static_cast<unsigned short>(65535));
  EXPECT_TRUE(ui == 4294967295u);
  EXPECT_TRUE(ui == -1);  // compared as unsigned
  // Signed order for CShort, unsigned for CUnsignedShort.
  CField& s2 = msg.Place(kShort, 16);
  CField& us2 = msg.Place(kUShort, 20);
  s2 = 1;
  us2 = 1;
  EXPECT_TRUE(s < s2);
  EXPECT_TRUE(us > us2);
}

TEST_F(IntFields, OtherKindsAndUnsupportedSlotsReport) {
  CField& s = Make(kShort, "precio");
  CField& us = m.Place(kUShort, 20, "cantidad");
  s = 7;
  us = 9;
  // The expected reports are matched by position, so the list has to start with the first refused
  // operation below.
  host.Clear();
  CALC_MNUM n[CALC_MXELEMD4] = {};
  EXPECT_FALSE(s == us);
  EXPECT_FALSE(s < us);
  // Different kinds are not converted on assignment. The refused copy leaves 7 in s, which the
  // later read confirms.
  EXPECT_EQ(s = us, 0);
  EXPECT_EQ(s + us, 0);
  EXPECT_FALSE(s == "7");
  EXPECT_FALSE(s == n);
  EXPECT_EQ(s = n, 0);
  EXPECT_EQ(s + n, nullptr);
  // us does hold 9. False here means that this kind has no comparison with short, not that the
  // values differ, and the report is what tells the two apart.
  EXPECT_FALSE(us == static_cast<short>(9));
  EXPECT_FALSE(s == 9u);
  EXPECT_EQ(static_cast<int>(s), 7);
  const char* want[] = {
      "Error!: precio of type CShort couldn't be == CField &",
      "Error!: precio of type CShort couldn't be < CField &",
      "Error!: precio of type CShort couldn't be = CField &",
      "Error!: precio of type CShort couldn't be + CField &",
      "Error!: precio of type CShort couldn't be == char *",
      "Error!: precio of type CShort couldn't be == CALC_MNUM *",
      "Error!: precio of type CShort couldn't be = CALC_MNUM *",
      "Error!: precio of type CShort couldn't be + CALC_MNUM *",
      "Error!: cantidad of type CUnsignedShort couldn't be == short",
      "Error!: precio of type CShort couldn't be == unsigned int",
  };
  auto errors = host.Errors();
  // Stops the test on a count mismatch, since the loop below indexes want by the number of errors
  // received.
  ASSERT_EQ(errors.size(), sizeof want / sizeof want[0]);
  for (size_t k = 0; k < errors.size(); k++) EXPECT_EQ(errors[k].text, want[k]);
  // An unnamed field reports with an empty name.
  CField& anon = m.Place(kInt, 30);
  host.Clear();
  // The unsigned suffix is what gets this refused: CInteger accepts a plain int without a report.
  anon = 1u;
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].text, "Error!:  of type CInteger couldn't be = unsigned int");
}

// The unsigned kinds must convert without a sign: -1 stored in a CUnsignedInt becomes 4294967295.
// The smallest short, -32768, is included because its magnitude does not fit a short.
TEST_F(IntFields, DecimalConversion) {
  ClientPrecision precision;
  struct Case {
    int id;
    int value;
    const char* text;
  } cases[] = {{kInt, -123, "-123"}, {kShort, -32768, "-32768"}, {kUShort, 65535, "65535"},
               {kUInt, -1, "4294967295"}, {kInt, 0, "0"}};
  for (const Case& c : cases) {
    StubMessage msg(32);
    CField& f = msg.Place(c.id, 4);
    f = c.value;
    msg.Clear_Flags();
    CALC_MNUM* n = f;
    CALC_MNUM want[CALC_MXELEMD4] = {};
    // calc_stom returns null on success. The field's number is then compared both as a number and
    // as printed text.
    ASSERT_EQ(calc_stom(c.text, want), nullptr);
    EXPECT_EQ(calc_cmp(n, want), 0) << c.text;
    char out[40];
    calc_mtos(n, out, 12, 0, 0, 1);
    EXPECT_STREQ(out, c.text);
  }
  EXPECT_TRUE(host.Errors().empty());
}

TEST_F(IntFields, CacheFollowsTheFlag) {
  CField& f = Make(kUInt);
  m.Put(10, std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(static_cast<int>(f), 1);
  m.Put(10, std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(static_cast<int>(f), 1);  // cached until the message clears its flags
  m.Clear_Flags();
  EXPECT_EQ(static_cast<int>(f), 2);
  // Assignment refreshes the cache along with the bytes. The 9 put into the buffer afterwards
  // stays unseen and the read gives 7.
  f = 7;
  m.Put(10, std::string("\x09\x00\x00\x00", 4));
  EXPECT_EQ(static_cast<int>(f), 7);
  // Clean also drops the cached 7. If it cleared the bytes alone, the next read would still return
  // 7.
  f.Clean();
  EXPECT_EQ(static_cast<int>(f), 0);
}

// Narrow CInteger rows are read and written at their own width, sign-extended,
// and never touch the bytes after them.
TEST_F(IntFields, NarrowIntegerKeepsToItsWidth) {
  // 40000 is 0x9C40, stored as 40 9C in two bytes; its top bit is set, so it reads back as 40000 -
  // 65536 = -25536. In one byte, 300 is 0x12C and keeps 2C, which is 44.
  struct Case {
    int id;
    int width;
    int value;
    const char* bytes;
    int read_back;
  } cases[] = {
      {GRUPO_STRESS, 2, -2, "\xFE\xFF", -2},
      {GRUPO_STRESS, 2, 1000, "\xE8\x03", 1000},
      {GRUPO_STRESS, 2, 40000, "\x40\x9C", 40000 - 65536},
      {ESTADO_VERSION_ACTUAL_VRSCTRL, 1, 3, "\x03", 3},
      {ESTADO_VERSION_ACTUAL_VRSCTRL, 1, 300, "\x2C", 44},
      {PICTURE_MONTOS_VOICESUMMARY, 1, -1, "\xFF", -1},
  };
  for (const Case& c : cases) {
    StubMessage msg(32);
    memset(msg.Bytes(0), 0x5A, 32);
    CField& f = msg.Place(c.id, 4, "n");
    ASSERT_EQ(f.m_len, c.width);
    // The result is 1 even when the value is cut to the width, so a caller learns of the loss only
    // by reading the field back.
    EXPECT_EQ(f = c.value, 1);
    EXPECT_EQ(msg.Text(4, c.width), std::string(c.bytes, static_cast<size_t>(c.width))) << c.value;
    EXPECT_EQ(msg.Text(4 + c.width, 8), std::string(8, '\x5A')) << c.value;
    EXPECT_EQ(static_cast<int>(f), c.read_back);  // the cache equals a fresh read
    msg.Clear_Flags();
    EXPECT_EQ(static_cast<int>(f), c.read_back);
    // With a one-byte field holding 3, a four-byte read would now see 03 01 01 01 and return
    // 16843011 instead of 3.
    msg.Put(4 + c.width, "\x01\x01\x01");  // later bytes never leak into the value
    msg.Clear_Flags();
    EXPECT_EQ(static_cast<int>(f), c.read_back);
  }
}

}  // namespace
