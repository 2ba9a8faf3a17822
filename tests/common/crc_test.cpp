#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/crc32.h"
#include "test_host.h"

namespace {

// Bit-at-a-time reference of the same register update.
unsigned int ReferenceCrc(const std::string& s, unsigned int start) {
  unsigned int crc = start ? start : 0xFFFFFFFFu;
  for (unsigned char b : s) {
    crc ^= b;
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

TEST(Crc32, KnownValues) {
  struct Case {
    const char* text;
    unsigned int start;
    unsigned int want;
  } cases[] = {
      {"abc", 0, 0xCADBBE3Du},
      {"123456789", 0, 0x340BC6D9u},
      {"", 0, 0xFFFFFFFFu},
      {"", 0x12345678u, 0x12345678u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(COMMON_Get_Crc32(c.text, static_cast<int>(strlen(c.text)), c.start), c.want)
        << c.text;
  EXPECT_EQ(COMMON_Get_Crc32("abc", -1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(crc_32_tab[1], 0x77073096u);
}

TEST(Crc32, ChainsAndMatchesBytewiseReference) {
  std::string data;
  for (int i = 0; i < 1000; i++) data.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  for (size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u}) {
    unsigned int first = COMMON_Get_Crc32(data.data(), static_cast<int>(cut), 0);
    unsigned int whole = COMMON_Get_Crc32(data.data() + cut, static_cast<int>(data.size() - cut),
                                          first);
    EXPECT_EQ(whole, ReferenceCrc(data, 0)) << "cut at " << cut;
  }
  EXPECT_EQ(COMMON_Get_Crc32("c", 1, COMMON_Get_Crc32("ab", 2, 0)), 0xCADBBE3Du);
}

// Bit-at-a-time over raw bytes, the register as given (no start rule).
uint32_t ReferenceRegister(uint32_t crc, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

// Random lengths around the folding thresholds and far past them, at every
// alignment, from random registers: the public entry and each method alone
// (the folding one where the processor has it) agree with the bitwise loop.
TEST(Crc32, EveryMethodMatchesBitwiseReferenceAtRandomLengthsAndAlignments) {
  std::mt19937 gen(20261217);
  std::vector<unsigned char> buf(70000 + 32);
  for (auto& b : buf) b = static_cast<unsigned char>(gen());
  const bool clmul = COMMON_Crc32_Has_Clmul();
  int folded = 0;
  for (int i = 0; i < 2000; i++) {
    size_t len;
    switch (i % 8) {
      case 0: case 1: case 2: len = gen() % 200; break;  // both sides of 16, 64 and 128
      case 3: case 4: len = 1000 + gen() % 600; break;   // packets
      case 5: len = gen() % 70000; break;                // anything up to a large record
      default: len = 64 * (1 + gen() % 40) + gen() % 16; break;  // near whole blocks
    }
    const size_t off = gen() % 32;
    const unsigned char* p = buf.data() + off;
    uint32_t start = (i % 5 == 0) ? 0 : static_cast<uint32_t>(gen());
    if (i % 7 == 0) start = 0xFFFFFFFFu;
    const uint32_t want = ReferenceRegister(start ? start : 0xFFFFFFFFu, p, len);
    ASSERT_EQ(COMMON_Get_Crc32(reinterpret_cast<const char*>(p), static_cast<int>(len), start), want)
        << "length " << len << " offset " << off << " start " << start;
    const uint32_t reg = start ? start : 0xFFFFFFFFu;
    ASSERT_EQ(COMMON_Crc32_Table(reg, p, len), want) << "table, length " << len << " offset " << off;
    if (clmul) {
      ASSERT_EQ(COMMON_Crc32_Clmul(reg, p, len), want) << "folding, length " << len << " offset " << off;
      folded += len >= 64;
    }
  }
  if (clmul) {
    EXPECT_GT(folded, 1000);  // the folding path did run
  }
  // Split anywhere, the second call started from the first one's result.
  for (int i = 0; i < 200; i++) {
    const size_t len = gen() % 5000;
    const size_t cut = len ? gen() % (len + 1) : 0;
    const char* p = reinterpret_cast<const char*>(buf.data()) + gen() % 32;
    const unsigned int first = COMMON_Get_Crc32(p, static_cast<int>(cut), 0);
    if (first == 0) continue;  // a result of 0 restarts, by the start rule
    EXPECT_EQ(COMMON_Get_Crc32(p + cut, static_cast<int>(len - cut), first),
              COMMON_Get_Crc32(p, static_cast<int>(len), 0))
        << "length " << len << " cut " << cut;
  }
}

TEST(ErrorReport, CutsAt510AndNeverReadsTextAsFormat) {
  TestHost host;
  std::string longtext(600, 'x');
  COMMON_Put_Syslog_Message(1, "%s", longtext.c_str());
  COMMON_Put_Syslog_Message(7, "%s", "100%s done");
  LOG_Put_Err_Msg("n=%d", 5);
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].code, 1);
  EXPECT_EQ(errors[0].text, std::string(510, 'x'));
  EXPECT_EQ(errors[1].text, "100%s done");
  EXPECT_EQ(errors[1].code, 7);
  EXPECT_EQ(errors[2].code, 23001);
  EXPECT_EQ(errors[2].text, "n=5");
  EXPECT_EQ(errors[0].next_action, 0);
  EXPECT_EQ(errors[0].next_action_data, 0);
}

TEST(ErrorReport, HeldReportsReachTheHostAfterTheOutermostRelease) {
  TestHost host;
  {
    CReportHold outer;
    COMMON_Put_Syslog_Message(1, "first");
    {
      CReportHold inner;
      COMMON_Put_Syslog_Message(1, "second");
    }
    EXPECT_TRUE(host.Errors().empty());
  }
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text, "first");
  EXPECT_EQ(errors[1].text, "second");
}

// Reports made while no host exists, held or not, are not kept for a host
// that comes later.
TEST(ErrorReport, ReportsWithoutHostAreNotKeptForALaterOne) {
  ASSERT_EQ(Cur_Vorn, nullptr);
  COMMON_Put_Syslog_Message(1, "nobody listens");
  {
    CReportHold hold;
    COMMON_Put_Syslog_Message(1, "held, nobody listens");
  }
  TestHost host;
  COMMON_Put_Syslog_Message(2, "someone listens");
  auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 2);
  EXPECT_EQ(errors[0].text, "someone listens");
}

}  // namespace
