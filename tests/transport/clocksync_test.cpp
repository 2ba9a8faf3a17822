// The clock-synchronisation exchange: the time message built at the start,
// the stamps each side adds, and the offset installed from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/bytes.h"
#include "pinned_clock.h"
#include "test_host.h"
#include "transport/dcon.h"

namespace {

const int64_t kWall = 1700000000;  // 2023-11-14 22:13:20 UTC

// Offsets of the stamp structure within the whole routed message.
const int kNp = 16 + 97;
// The six slots are stored as three arrays one after another, not as six records: first every
// logged word, then every numera, then every denomi, each 32 bits wide. Slot 2 therefore lies at
// bytes 123, 147 and 171, and the last array ends at byte 187, which is 171 bytes into the body.
int Logged(int i) { return kNp + 2 + 4 * i; }
int Numera(int i) { return kNp + 2 + 24 + 4 * i; }
int Denomi(int i) { return kNp + 2 + 48 + 4 * i; }

// One clock reading: logged whole seconds plus numera/denomi of a second. A denomi of 0 means
// there is no usable fraction.
struct Stamp {
  uint32_t logged, numera, denomi;
};

// A time message of `total` bytes, its header's lengths saying so.
std::string TimeMessage(int next_position, int total = 207) {
  // Zero filling leaves all six slots unstamped. next_position is a byte offset into a slot array,
  // so slot i is written as 4 * i: 12 names slot 3, 20 names slot 5 and 24 is the first value out
  // of range.
  std::string m(static_cast<size_t>(total), '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(&m[0]);
  put_le16(p, 1);
  put_le16(p + 2, static_cast<uint16_t>(total));
  put_le16(p + 4, 1);
  put_le16(p + 6, 4);
  std::memcpy(p + 8, "SRV1", 4);
  put_le16(p + 14, static_cast<uint16_t>(total - 16));
  // The machine id stands twice, at byte 8 of the header and at byte 19 after the three digits
  // that open the body. A test expecting another sender has to change both.
  std::memcpy(p + 16, "869SRV1", 7);
  put_le16(p + kNp, static_cast<uint16_t>(next_position));
  return m;
}

void SetStamp(std::string& m, int i, Stamp s) {
  unsigned char* p = reinterpret_cast<unsigned char*>(&m[0]);
  put_le32(p + Logged(i), s.logged);
  put_le32(p + Numera(i), s.numera);
  put_le32(p + Denomi(i), s.denomi);
}

Stamp GetStamp(const std::string& m, int i) {
  const char* p = m.data();
  return Stamp{get_le32(p + Logged(i)), get_le32(p + Numera(i)), get_le32(p + Denomi(i))};
}

class ClockSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host member is built before SetUp runs and must by now be the current Cur_Vorn. The send
    // queue and the machine id are globals, so they are reset both before and after each test.
    ASSERT_EQ(Cur_Vorn, &host);
    std::memcpy(Glb_Local_Machine, "M001", 4);
    Glb_Send_Mss.Initialize();
  }
  void TearDown() override {
    std::memset(Glb_Local_Machine, 0, 4);
    Glb_Send_Mss.Initialize();
  }

  // Posts a received routed message as the socket does.
  void Receive(const std::string& m, const char* source = "D") {
    DCON_Put_Message_In_Recv_Array(&recv, TCP_STATUS_PACKET_RECEIVED, m.data(),
                                   static_cast<int>(m.size()), source, nullptr, 0, 0);
  }

  // Withdraws one message. Status -1 means nothing was waiting, and the result is then an empty
  // string without a look at len.
  static std::string Take(CMss_Arr& q, int* status, std::string* extra = nullptr) {
    char buf[VORN_ROUTED_PACKET_LEN], x[EXTRA_MESSAGE_DATA];
    int len = 0;
    *status = q.Withdraw(buf, &len, nullptr, x);
    if (extra) *extra = std::string(x, sizeof x);
    return *status == -1 ? std::string() : std::string(buf, static_cast<size_t>(len));
  }

  TestHost host;
  PinnedClock clock{kWall, 1000};
  CMss_Arr recv{6, 4000, 1};
};

TEST_F(ClockSyncTest, StartingAnExchangeQueuesTheTimeMessage) {
  PinnedClock::SetTicks(1037);  // kWall and 37 hundredths
  EXPECT_EQ(DCON_Format_time_message(), 1);
  EXPECT_EQ(L_next_check_time.load(), static_cast<unsigned>(kWall + 341));
  int status;
  std::string m = Take(Glb_Send_Mss, &status);
  ASSERT_EQ(status, TCP_NO_ERROR);
  ASSERT_EQ(m.size(), 207u);
  std::string expect = TimeMessage(12);
  std::memcpy(&expect[8], "M001", 4);
  std::memcpy(&expect[16 + 3], "M001", 4);
  // The side that starts fills slot 2 alone and sends position 12, so the server side carries on
  // at slot 3.
  SetStamp(expect, 2, Stamp{static_cast<uint32_t>(kWall), 37, 100});
  EXPECT_EQ(m, expect);
  EXPECT_EQ(Take(Glb_Send_Mss, &status), "");
  EXPECT_EQ(recv.Is_Any_Pkt(), 0);
}

TEST_F(ClockSyncTest, ServerSlotsAreStampedAndTheMessageGoesBack) {
  COMMON_Adjust_Time(250);  // this side's synchronised clock: 2.5 s on
  // 10 local ticks plus the offset of 250 make 260 hundredths, hence kWall + 2 and 60/100 in slots
  // 3 and 4.
  PinnedClock::SetTicks(1010);
  std::string m = TimeMessage(12);
  SetStamp(m, 2, Stamp{111, 22, 100});
  Receive(m);
  int status;
  std::string back = Take(Glb_Send_Mss, &status);
  ASSERT_EQ(status, TCP_NO_ERROR);
  ASSERT_EQ(back.size(), 207u);
  // Two slots were filled, so the position moves from 12 to 20, which is slot 5.
  EXPECT_EQ(get_le16(back.data() + kNp), 20);
  Stamp s2 = GetStamp(back, 2), s3 = GetStamp(back, 3), s4 = GetStamp(back, 4);
  EXPECT_EQ(s2.logged, 111u);  // kept
  // Slots 3 and 4 come from the synchronised clock.
  EXPECT_EQ(s3.logged, static_cast<uint32_t>(kWall + 2));
  EXPECT_EQ(s3.numera, 60u);
  EXPECT_EQ(s3.denomi, 100u);
  EXPECT_EQ(s4.logged, s3.logged);
  EXPECT_EQ(GetStamp(back, 5).denomi, 0u);
  // The same stamped message reaches the receive queue, its header taken off.
  std::string extra;
  std::string body = Take(recv, &status, &extra);
  ASSERT_EQ(status, TCP_STATUS_PACKET_RECEIVED);
  EXPECT_EQ(body, back.substr(16));
  // The side buffer holds the 16 header bytes and the first 4 body bytes, so it overlaps the body.
  EXPECT_EQ(extra, back.substr(0, 20));
  // The offset is global and TearDown does not restore it.
  COMMON_Adjust_Time(0);
}

TEST_F(ClockSyncTest, OnlyTheDataServerConnectionAnswers) {
  Receive(TimeMessage(12), "B");
  int status;
  Take(Glb_Send_Mss, &status);
  EXPECT_EQ(status, -1);
  Take(recv, &status);
  EXPECT_EQ(status, TCP_STATUS_PACKET_RECEIVED);
}

struct OffsetCase {
  const char* name;
  Stamp s2, s3;
  int64_t ticks_at_5;  // local tick count when the answer arrives
  int32_t offset;
};

class OffsetTest : public ClockSyncTest, public ::testing::WithParamInterface<OffsetCase> {};

// The offset is the server's reading in slot 3 less the midpoint between sending (slot 2) and
// arrival (the pinned clock), in hundredths. Slot 4 stays zero and does not affect the expected
// results. The arrival must be read without the old offset, or 12345 would leak into the midpoint.
TEST_P(OffsetTest, CompletedExchangeInstallsTheOffset) {
  const OffsetCase& c = GetParam();
  COMMON_Adjust_Time(12345);  // replaced, not added to
  std::string m = TimeMessage(20);
  SetStamp(m, 2, c.s2);
  SetStamp(m, 3, c.s3);
  PinnedClock::SetTicks(c.ticks_at_5);
  Receive(m);
  EXPECT_EQ(Glb_time_diff, c.offset);
  int status;
  Take(recv, &status);
  EXPECT_EQ(status, -1) << "a completed exchange is consumed";
  Take(Glb_Send_Mss, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(L_next_check_time.load(), L_process_this_time.load() + 341);
  EXPECT_EQ(L_process_this_time.load(), COMMON_GetTime());
  EXPECT_EQ(L_process_last_time.load(), 0u);
}

// In server_behind the local times 90 and 110 give a midpoint of 100, and the server is at -300,
// hence -400. With a denomi of 0 the server's fraction counts as nothing: 500 - 20 = 480.
const uint32_t W = static_cast<uint32_t>(kWall);
INSTANTIATE_TEST_SUITE_P(
    Exchanges, OffsetTest,
    ::testing::Values(
        // Sent at .10, answered at .30 local; the server read W+5 s and 50 of
        // 1000 ticks at the midpoint: 500 + 5 - 20 ticks.
        OffsetCase{"server_ahead", {W, 10, 100}, {W + 5, 50, 1000}, 1030, 485},
        OffsetCase{"server_rate_unknown", {W, 10, 100}, {W + 5, 50, 0}, 1030, 480},
        OffsetCase{"equal_clocks", {W, 10, 100}, {W, 20, 100}, 1030, 0},
        OffsetCase{"server_behind", {W, 90, 100}, {W - 3, 0, 100}, 1110, -300 - 100}),
    [](const ::testing::TestParamInfo<OffsetCase>& i) { return std::string(i.param.name); });

TEST_F(ClockSyncTest, MalformedTimeMessagesAreDroppedWithAReport) {
  // Position 24 is slot 6, one past the last. The third case has a valid position, but its 170
  // body bytes are one short of the end of the stamps.
  struct Case {
    const char* name;
    std::string msg;
    const char* report;
  } cases[] = {
      {"position_past_six_slots", TimeMessage(24), "past the six slots"},
      {"position_far_past", TimeMessage(0xFFFF), "past the six slots"},
      {"body_too_short", TimeMessage(8, 16 + 170), "cannot hold its stamps"},
  };
  for (const Case& c : cases) {
    // A report left from the previous case would satisfy the check below, and an offset of 0 makes
    // an unwanted installation visible.
    host.Clear();
    COMMON_Adjust_Time(0);
    Receive(c.msg);
    int status;
    Take(recv, &status);
    EXPECT_EQ(status, -1) << c.name;
    Take(Glb_Send_Mss, &status);
    EXPECT_EQ(status, -1) << c.name;
    EXPECT_TRUE(host.Reported(c.report)) << c.name;
    EXPECT_EQ(Glb_time_diff, 0) << c.name;
  }
}

TEST_F(ClockSyncTest, ShortestBodyThatHoldsTheStamps) {
  // 171 body bytes reach the end of the stamps; no spare bytes are needed.
  std::string m = TimeMessage(20, 16 + 171);
  SetStamp(m, 2, Stamp{W, 0, 100});
  SetStamp(m, 3, Stamp{W, 0, 100});
  PinnedClock::SetTicks(1000);
  Receive(m);
  // All three times equal kWall, so an offset of 0 proves little by itself; the absent report is
  // what shows the message was accepted.
  EXPECT_FALSE(host.Reported("Time message"));
  EXPECT_EQ(Glb_time_diff, 0);
}

}  // namespace
