#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/common.h"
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

TEST(ErrorReport, WithoutHostNothingIsCalled) {
  ASSERT_EQ(Cur_Vorn, nullptr);
  COMMON_Put_Syslog_Message(1, "nobody listens");
}

}  // namespace
