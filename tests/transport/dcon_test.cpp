// The connection thread: trying the host slots in turn, the checks and the
// waits between tries, the open link's timers and clock synchronisation, and
// the ways it ends or starts over.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "dcon_fixture.h"

namespace {

TEST_F(DconTest, FailedAttemptsMoveThroughTheSlotsFourAtATime) {
  struct Case {
    int live_slot;  // the peer that keeps the link; -1 none
    std::vector<int> attempts;
  } cases[] = {
      {-1, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0}},
      {2, {0, 0, 0, 0, 1, 1, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.live_slot);
    Fresh();
    for (int i = 0; i < 3; i++) AddPeer();
    StartConnection();
    std::vector<int> seen;
    while (seen.size() < c.attempts.size()) {
      int slot = NextAttempt();
      ASSERT_NE(slot, -1) << "attempt " << seen.size();
      seen.push_back(slot);
      if (slot == c.live_slot) break;
      // Accepted and closed at once: the link dies before any clock moves.
      peers[static_cast<size_t>(slot)]->Close();
      got.clear();
      ASSERT_TRUE(WaitStatus(TCP_STATUS_CLOSED_CONNECTION));
    }
    EXPECT_EQ(seen, c.attempts);
    if (c.live_slot >= 0) {
      EXPECT_TRUE(Within([&] { return d.DCON_state == DCON_ST_NORMCON; }));
      EXPECT_EQ(d.current_host.load(), static_cast<uint32_t>(c.live_slot));
      EXPECT_TRUE(WaitStatus(TCP_STATUS_OPEN_CONNECTION));
    }
    EXPECT_GE(Terminate(), 0);
  }
}

}  // namespace
