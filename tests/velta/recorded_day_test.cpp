// The recorded day the console replays (console/data: vorn.cfg, day.log and
// the list day.expect of what the replay delivers, all written by
// tools/record_day.sh): a session started by Login in a directory holding
// only the two files becomes ready and hands the host the listed messages in
// order; once the host has finished them, a second session in the same
// directory hands it none of them again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velta_support.h"

namespace {

using veltatest::Callback;
using veltatest::RecordingHost;
using veltatest::WaitUntil;
using veltatest::WorkDir;

struct Delivered {
  std::string type;
  unsigned int number;
};

// The "OnMessageReceived : TYPE number : N" lines of day.expect.
std::vector<Delivered> ExpectedDay() {
  std::vector<Delivered> out;
  std::ifstream in(VELTA_CONSOLE_DATA_DIR "/day.expect");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string on, colon, type, number_word, colon2;
    unsigned int number = 0;
    if (words >> on >> colon >> type >> number_word >> colon2 >> number && on == "OnMessageReceived")
      out.push_back({type, number});
    else
      ADD_FAILURE() << "day.expect: " << line;
  }
  return out;
}

std::vector<Callback> Messages(RecordingHost& host) { return host.Of("message"); }

TEST(RecordedDay, ReplaysTheListedMessagesInOrderOnceEach) {
  const std::vector<Delivered> expected = ExpectedDay();
  ASSERT_FALSE(expected.empty());
  WorkDir dir;
  for (const char* name : {"vorn.cfg", "day.log"})
    veltatest::WriteText(dir / name,
                         veltatest::ReadAll(std::string(VELTA_CONSOLE_DATA_DIR "/") + name));
  RecordingHost host;

  ASSERT_EQ(host.Login(nullptr, nullptr), 0);
  // The day ends with its last listed message: nothing follows it.
  ASSERT_TRUE(WaitUntil([&] { return Messages(host).size() >= expected.size(); }, 30000))
      << Messages(host).size() << " of " << expected.size();
  const std::vector<Callback> got = Messages(host);
  ASSERT_EQ(got.size(), expected.size());
  // Record numbers are process-wide: this process's count before the day
  // shifts them all alike.
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].text, expected[i].type);
    EXPECT_EQ(static_cast<unsigned int>(got[i].code) - static_cast<unsigned int>(got[0].code),
              expected[i].number - expected[0].number);
  }
  ASSERT_EQ(host.Of("status", 21).size(), 1u);
  EXPECT_EQ(host.Of("status", 21)[0].text, "Connected");
  // As live, the session is ready when the level-1 tables end, before the
  // day's log that follows them.
  ASSERT_TRUE(WaitUntil([&] { return !host.Of("connection").empty(); }));
  ASSERT_EQ(host.Of("connection").size(), 1u);
  EXPECT_EQ(host.Of("connection")[0].code, 0);
  EXPECT_TRUE(host.Of("disconnection").empty());
  {
    const std::vector<Callback> calls = host.Calls();
    size_t ready = calls.size(), first_message = calls.size();
    for (size_t i = calls.size(); i-- > 0;) {
      if (calls[i].what == "connection") ready = i;
      if (calls[i].what == "message") first_message = i;
    }
    EXPECT_LT(ready, first_message);
  }
  EXPECT_TRUE(host.Of("error", 1).empty());  // no message record cut by the log

  // What the console's fixed-income test reads of the first two orders.
  const struct {
    size_t at;
    const char* market;
  } orders[] = {{0, "140"}, {1, " 70"}};
  for (const auto& o : orders) {
    SCOPED_TRACE(o.at);
    std::string type = got[o.at].text;
    ASSERT_EQ(type, "Orden_Transaccion");
    ASSERT_EQ(host.TakeMessage(&type[0], static_cast<unsigned int>(got[o.at].code)), 0);
    char value[64];
    host.GetField(const_cast<char*>("clase_mensaje"), value);
    EXPECT_STREQ(value, " 5");
    host.GetField(const_cast<char*>("mercado"), value);
    EXPECT_STREQ(value, o.market);
  }
  for (const Callback& c : got) {
    std::string type = c.text;
    EXPECT_EQ(host.FinishMessageProcess(&type[0], static_cast<unsigned int>(c.code)), 0) << type;
  }
  ASSERT_EQ(host.Logout(), 0);

  // Again in the same directory: every message of the day is processed. The
  // live-order records are global-table records, which carry no message
  // number, so they come again; the last of them is the day's last record.
  host.Clear();
  size_t orders_of_the_day = 0;
  for (const Delivered& d : expected) orders_of_the_day += d.type == "Posturas_Vigentes";
  ASSERT_GT(orders_of_the_day, 0u);
  ASSERT_EQ(host.Login(nullptr, nullptr), 0);
  ASSERT_TRUE(WaitUntil([&] { return Messages(host).size() >= orders_of_the_day; }, 30000));
  for (const Callback& c : Messages(host)) EXPECT_EQ(c.text, "Posturas_Vigentes");
  EXPECT_EQ(Messages(host).size(), orders_of_the_day);
  ASSERT_TRUE(WaitUntil([&] { return !host.Of("connection").empty(); }));
  ASSERT_EQ(host.Of("connection").size(), 1u);
  EXPECT_EQ(host.Of("connection")[0].code, 0);
  EXPECT_EQ(host.Logout(), 0);
}

}  // namespace
