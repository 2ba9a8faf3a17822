/*
 * Checks a ring of fixed-size records that passes messages from writer threads to a reader.
 * Records enter through Collect, or are built in place between Init_Collect and Take_Collect, and
 * leave by copy, in place, in batches or by being dropped. A semaphore runs beside the ring: the
 * wait and check calls take a post, Withdraw takes a record without touching the posts, and
 * Withdraw_Batch relies on one post having been taken before it. The single-threaded cases compare
 * the counters exactly, and the threaded ones check order, content and waking.
 */
#include "transport/slotm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "test_host.h"

namespace {

const int kLen = 3300;

// One withdrawn record with its own copies of the data and extra bytes. For an empty queue the
// status is -1 and both strings stay empty.
struct Out {
  int status;
  int len;
  const char* source;
  std::string data;
  std::string extra;
};

// Withdraws one record without taking a semaphore post, so tests that count posts must take them
// separately. The buffer starts full of '#', which makes any byte the withdrawal leaves unwritten
// fail the padding check below.
Out Take(CMss_Arr& q) {
  std::vector<char> buf(static_cast<size_t>(q.m_rec_len) + 8, '#');
  Out o{};
  char extra[EXTRA_MESSAGE_DATA];
  o.status = q.Withdraw(buf.data(), &o.len, &o.source, extra);
  if (o.status != -1) {
    o.data.assign(buf.data(), static_cast<size_t>(o.len));
    o.extra.assign(extra, EXTRA_MESSAGE_DATA);
    // Past the data the record holds the zero padding of Collect.
    for (int i = o.len; i < q.m_rec_len; i++)
      if (buf[static_cast<size_t>(i)] != 0) {
        // One failure per record is enough; without the break a bad record could report thousands
        // of bytes.
        ADD_FAILURE() << "byte " << i << " after the data is not zero";
        break;
      }
  }
  return o;
}

// Queues the text "record n" with n as the status too, so a reader can check order by status and
// content by text. The null extra leaves the slot's extra bytes alone.
void Put(CMss_Arr& q, int n) {
  char data[16];
  int len = std::snprintf(data, sizeof data, "record %d", n);
  q.Collect(n, data, len, "D", nullptr);
}

TEST(PacketQueue, GrowsWhenFullAndKeepsFifoAcrossTheWrap) {
  // The head starts at every position of the ring, so the growth meets the
  // ring wrapped in every way; later growths happen with withdrawals between.
  for (int start = 0; start < 6; start++) {
    SCOPED_TRACE(testing::Message() << "head at " << start);
    CMss_Arr q(6, kLen, CMSS_FIFO);
    // Putting and taking the same number of records moves the head to slot start and leaves the
    // ring empty. Starts 0 to 5 cover the six slots.
    for (int i = 0; i < start; i++) Put(q, 1000 + i);
    for (int i = 0; i < start; i++) EXPECT_EQ(Take(q).status, 1000 + i);
    for (int i = 0; i < 5; i++) Put(q, i);
    // One slot stays free, because a ring whose two positions meet reads as empty. Six slots
    // therefore hold five records, and the sixth record doubles the ring to 12.
    EXPECT_EQ(q.m_num_recs, 6) << "five records fit in six slots";
    EXPECT_EQ(q.Queued_Records(), 5);
    Put(q, 5);
    EXPECT_EQ(q.m_num_recs, 12);
    EXPECT_EQ(q.Queued_Records(), 6);
    int next_out = 0;
    for (int i = 6; i < 40; i++) {
      Put(q, i);
      // One record leaves for every three that enter, so the queue keeps filling: 34 more go in
      // and 12 come out, leaving 28. That is more than 12 slots can hold, so the ring must grow
      // again on the way.
      if (i % 3 == 0) {
        Out o = Take(q);
        EXPECT_EQ(o.status, next_out);
        EXPECT_EQ(o.data, "record " + std::to_string(next_out));
        next_out++;
      }
    }
    EXPECT_EQ(q.Queued_Records(), 40 - next_out);
    for (; next_out < 40; next_out++) {
      Out o = Take(q);
      ASSERT_EQ(o.status, next_out);
      EXPECT_EQ(o.data, "record " + std::to_string(next_out));
      EXPECT_STREQ(o.source, "D");
    }
    EXPECT_EQ(Take(q).status, -1);
    EXPECT_EQ(q.Queued_Records(), 0);
    // The warm-up records count as well, hence 40 + start. The Take that found nothing did not
    // change the withdrawn count.
    EXPECT_EQ(q.m_collected, 40u + start);
    EXPECT_EQ(q.m_withdrawn, 40u + start);
    EXPECT_EQ(q.m_pending, 0u);
  }
}

TEST(PacketQueue, OverlongCollectIsCutAndReported) {
  TestHost host;
  CMss_Arr q(6, kLen, CMSS_FIFO);
  std::string big(kLen + 1, 'x');
  // The last byte differs from the rest, so the comparison shows that the cut removed the end of
  // the data: 3301 bytes go in and the first 3300 come out.
  big.back() = 'Z';
  q.Collect(22, big.data(), kLen + 1, "D", nullptr);
  Out o = Take(q);
  EXPECT_EQ(o.status, 22);
  EXPECT_EQ(o.len, kLen);
  EXPECT_EQ(o.data, std::string(kLen, 'x'));
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].code, 1);
  // The number in the text is the excess over the record length, 3301 - 3300, not the length
  // received.
  EXPECT_EQ(host.Errors()[0].text, "A received message is longer with 1 than the maximum allowed");

  // The in-place form cuts the published length the same way.
  host.Clear();
  char* buf = nullptr;
  q.Init_Collect(0, &buf);
  // Just kLen bytes are written because the slot has room for one record. The overlong figure is
  // merely claimed in Take_Collect, which cuts 3400 to 3300 and reports the excess of 100.
  std::memset(buf, 'y', kLen);
  q.Take_Collect(kLen + 100);
  o = Take(q);
  EXPECT_EQ(o.len, kLen);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].text, "A received message is longer with 100 than the maximum allowed");
}

TEST(PacketQueue, EmptyShutdownRecordPostsButIsNotCounted) {
  CMss_Arr q(6, kLen, CMSS_FIFO);
  // A shutdown has to wake a waiting reader, so the record is posted although it carries no data.
  // Null data is accepted here with a length of 0.
  q.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(q.m_collected, 0u);
  EXPECT_EQ(q.m_pending, 0u);
  EXPECT_EQ(q.Check_For_Any_Pkt_Without_Wait(), 1);  // the semaphore was posted
  EXPECT_EQ(q.Check_For_Any_Pkt_Without_Wait(), 0);  // once
  Out o = Take(q);
  EXPECT_EQ(o.status, TCP_SHUTTING_DOWN);
  EXPECT_EQ(o.len, 0);
  // On leaving, the record is counted in m_data_packets and not in m_withdrawn, which keeps
  // m_withdrawn in step with m_collected.
  EXPECT_EQ(q.m_data_packets, 1u);
  EXPECT_EQ(q.m_withdrawn, 0u);
}

TEST(PacketQueue, NullExtraKeepsTheSlotsPreviousBytes) {
  CMss_Arr q(6, kLen, CMSS_FIFO);
  std::vector<std::string> extras;
  for (int i = 0; i < 6; i++) {
    std::string e(EXTRA_MESSAGE_DATA, static_cast<char>('a' + i));
    extras.push_back(e);
    // Each record is taken before the next arrives, so the ring never grows and the six extras
    // land in the six slots in turn. The seventh record then shows the 'a' bytes left in slot 0.
    q.Collect(0, "hello", 5, "D", e.data());
    EXPECT_EQ(Take(q).extra, e);
  }
  // The ring is back at slot 0.
  q.Collect(0, "again", 5, "D", nullptr);
  Out o = Take(q);
  EXPECT_EQ(o.data, "again");
  EXPECT_EQ(o.extra, extras[0]);
}

TEST(PacketQueue, EmptyQueueAnswersMinusOneAndChangesNothing) {
  CMss_Arr q(6, kLen, CMSS_FIFO);
  char buf[kLen];
  int len = 77;
  EXPECT_EQ(q.Withdraw(buf, &len, nullptr, nullptr), -1);
  // An empty queue leaves the caller's variables as they were, so they mean nothing unless the
  // status is checked first.
  EXPECT_EQ(len, 77);
  char* p = nullptr;
  EXPECT_EQ(q.Init_Withdraw(&p, &len, nullptr, nullptr), -1);
  EXPECT_EQ(p, nullptr);
  q.Dropped();
  EXPECT_EQ(q.Is_Any_Pkt(), 0);
  EXPECT_EQ(q.m_next_withdraw.load(), 0);
  // The counters are unsigned and start at zero, so one sum checks that none of the three moved.
  EXPECT_EQ(q.m_data_packets + q.m_dropped + q.m_withdrawn, 0u);
  // The readers' lock was not kept by the empty Init_Withdraw.
  Put(q, 3);
  EXPECT_EQ(Take(q).status, 3);
}

TEST(PacketQueue, InPlaceWithdrawAndDropCount) {
  CMss_Arr q(6, kLen, CMSS_FIFO);
  // Bytes 6 and 7 form a little-endian number; byte 7 is zero by initialization, so it reads as 80
  // below.
  const char extra[EXTRA_MESSAGE_DATA] = {1, 2, 3, 4, 5, 6, 80};
  q.Collect(22, "message one", 11, "D", extra);
  q.Collect(22, "message two", 11, "D", extra);
  q.Collect(20, "D", 1, "closed", nullptr);
  char* p = nullptr;
  int len = 0;
  const char* src = nullptr;
  char got[EXTRA_MESSAGE_DATA];
  // Init_Withdraw gives a pointer into the slot and Take_Withdraw then releases it. The text is
  // copied out for the comparison before the release, since the slot may be reused afterwards.
  EXPECT_EQ(q.Init_Withdraw(&p, &len, &src, got), 22);
  EXPECT_EQ(std::string(p, static_cast<size_t>(len)), "message one");
  EXPECT_EQ(get_le16(got + 6), 80);
  EXPECT_EQ(q.Is_Any_Pkt(), 1);
  q.Take_Withdraw();
  // Dropped discards "message two" without copying it and counts it apart from the withdrawn ones.
  q.Dropped();
  EXPECT_EQ(q.m_withdrawn, 1u);
  EXPECT_EQ(q.m_dropped, 1u);
  // Zero although the "closed" record is still queued: that status record is not counted as a
  // pending message, and on leaving it goes into m_data_packets.
  EXPECT_EQ(q.m_pending, 0u);
  Out o = Take(q);
  EXPECT_EQ(o.status, 20);
  EXPECT_STREQ(o.source, "closed");
  EXPECT_EQ(q.m_data_packets, 1u);
}

// The batching rule handed to Withdraw_Batch: records 1 and 2 may share a batch, while 3 and above
// must travel alone.
bool BelowThree(int status) { return status < 3; }

// A batch is taken after a wait that took one post: it ends at the room or
// the count, before a record it does not batch, or with that record when it
// comes first; and it leaves one post per record still queued.
TEST(PacketQueue, BatchWithdrawEndsAtRoomCountOrALoneRecordAndKeepsThePostsInStep) {
  // Each record is 8 bytes, such as "record 1". A room of 12 fits one but not two, and a room of 4
  // cuts the first to "reco" instead of returning nothing, which would leave the reader stuck on
  // it.
  struct Case {
    const char* what;
    int first;  // records numbered first to 5 are queued
    int room, max;
    int taken;
  } cases[] = {
      {"up to the lone record 3", 1, 100, 10, 2},
      {"room for one", 1, 12, 10, 1},
      {"a count of one", 1, 100, 1, 1},
      {"the lone record first", 3, 100, 10, 1},
      {"a first record longer than the room, cut", 1, 4, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMss_Arr q(6, kLen, CMSS_FIFO);
    for (int n = c.first; n <= 5; n++) Put(q, n);
    // Takes the one post that Withdraw_Batch expects to be gone. The batch takes the others
    // itself: of 5 posts, a batch of 2 leaves 3, for records 3, 4 and 5.
    ASSERT_EQ(q.Wait_For_Any_Pkt(), 1);
    std::vector<char> buf(static_cast<size_t>(kLen), '#');
    int statuses[10], lens[10];
    const int taken = q.Withdraw_Batch(buf.data(), c.room, statuses, lens, c.max, BelowThree);
    ASSERT_EQ(taken, c.taken);
    std::string want;
    int used = 0;
    for (int i = 0; i < taken; i++) {
      EXPECT_EQ(statuses[i], c.first + i);
      used += lens[i];
      want += "record " + std::to_string(c.first + i);
    }
    // The batch packs records end to end with no separator, so lens is the only way to split them.
    // Cutting the expected text to the bytes used covers the shortened record as well.
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(used)), want.substr(0, static_cast<size_t>(used)));
    EXPECT_EQ(q.m_withdrawn, static_cast<unsigned>(taken));
    for (int n = c.first + taken; n <= 5; n++) {
      EXPECT_EQ(q.Check_For_Any_Pkt_Without_Wait(), 1) << n;
      EXPECT_EQ(Take(q).status, n);
    }
    EXPECT_EQ(q.Check_For_Any_Pkt_Without_Wait(), 0);
  }
}

// A record of writer w's n-th collect: its numbers, then bytes that depend on
// both, over a length that varies from record to record.
int BatchRecordLen(int w, int n, int rec_len) { return 8 + (w * 7 + n * 13) % (rec_len - 8); }
char BatchRecordByte(int w, int n, int i) { return static_cast<char>(w * 31 + n + i); }

// Makes the shutdown record travel alone, so it never ends up in a batch behind data.
bool AllButShutdown(int status) { return status != TCP_SHUTTING_DOWN; }

// Writers, half of them building in place, fill fresh rings while the reader
// takes batches, or one record at a time: whenever the reader falls behind,
// the ring grows, wrapped or not, while records are being copied out. Every
// record arrives once, each writer's in order and with its own bytes, and
// the posts stay in step with the records.
TEST(PacketQueue, WithdrawalsAgainstCollectsThatGrowTheRing) {
  const int kRecLen = 700, kWriters = 3, kEach = 400, kRounds = 20, kMax = 16;
  // Room for five of the longest records; shorter ones may reach the limit of 16 records first, so
  // either limit can end a batch.
  const int kRoom = 5 * kRecLen;
  for (const bool batches : {true, false}) {
    for (int round = 0; round < kRounds; round++) {
      SCOPED_TRACE(testing::Message() << (batches ? "batches" : "one by one") << ", round " << round);
      CMss_Arr q(6, kRecLen, CMSS_FIFO);
      std::vector<int> next(kWriters, 0);
      int received = 0, wrong = 0;
      bool ended = false;
      std::thread reader([&] {
        std::vector<char> buf(static_cast<size_t>(kRoom));
        int statuses[kMax], lens[kMax];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Stops at the first wrong record, since every later one from that writer would fail too.
        // The deadline keeps a lost record from hanging the test.
        while (!ended && wrong == 0 && std::chrono::steady_clock::now() < deadline) {
          // Takes one post, which covers the first record of a batch or the single Withdraw.
          // Polling instead of sleeping lets the loop see its deadline.
          if (q.Check_For_Any_Pkt_Without_Wait() == 0) {
            std::this_thread::yield();
            continue;
          }
          int taken = 1;
          if (batches)
            taken = q.Withdraw_Batch(buf.data(), kRoom, statuses, lens, kMax, AllButShutdown);
          else
            statuses[0] = q.Withdraw(buf.data(), &lens[0], nullptr, nullptr);
          const char* at = buf.data();
          for (int i = 0; i < taken; at += lens[i], i++) {
            if (statuses[i] == TCP_SHUTTING_DOWN) {
              ended = true;
              continue;
            }
            // A record shorter than 8 bytes cannot hold both numbers, so -1 stands in and fails
            // the check. The range of w is tested before it is used as an index.
            const int w = lens[i] >= 8 ? static_cast<int>(get_le32(at)) : -1;
            const int n = lens[i] >= 8 ? static_cast<int>(get_le32(at + 4)) : -1;
            bool ok = w >= 0 && w < kWriters && n == next[static_cast<size_t>(w)] &&
                      statuses[i] == TCP_STATUS_PACKET_RECEIVED &&
                      lens[i] == BatchRecordLen(w, n, kRecLen);
            for (int b = 8; ok && b < lens[i]; b++) ok = at[b] == BatchRecordByte(w, n, b);
            if (!ok) {
              ADD_FAILURE() << "record " << received << ": writer " << w << " number " << n
                            << " length " << lens[i];
              wrong++;
              break;
            }
            next[static_cast<size_t>(w)]++;
            received++;
          }
        }
      });
      std::vector<std::thread> writers;
      for (int w = 0; w < kWriters; w++)
        writers.emplace_back([&q, w] {
          std::vector<char> rec(static_cast<size_t>(kRecLen));
          for (int n = 0; n < kEach; n++) {
            const int len = BatchRecordLen(w, n, kRecLen);
            char* to = rec.data();
            // An odd writer points to at the slot itself and fills it there; the others fill their
            // own buffer and have it copied.
            if (w % 2 == 1) q.Init_Collect(TCP_STATUS_PACKET_RECEIVED, &to);
            put_le32(to, static_cast<uint32_t>(w));
            put_le32(to + 4, static_cast<uint32_t>(n));
            for (int b = 8; b < len; b++) to[b] = BatchRecordByte(w, n, b);
            if (w % 2 == 1)
              q.Take_Collect(len);
            else
              q.Collect(TCP_STATUS_PACKET_RECEIVED, rec.data(), len, "D", nullptr);
          }
        });
      for (auto& t : writers) t.join();
      // Sent after the writers are joined, so in FIFO order it follows all data and the reader can
      // stop on it.
      q.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
      reader.join();
      // The reader's plain variables are read only after its join, so they need no atomics.
      ASSERT_EQ(wrong, 0);
      EXPECT_TRUE(ended);
      EXPECT_EQ(received, kWriters * kEach);
      EXPECT_EQ(q.Is_Any_Pkt(), 0);
      EXPECT_EQ(q.Check_For_Any_Pkt_Without_Wait(), 0);
      EXPECT_EQ(q.m_withdrawn, static_cast<unsigned>(kWriters * kEach));
      EXPECT_EQ(q.m_pending, 0u);
    }
  }
}

TEST(PacketQueue, NotOutputQueueNeverGrowsAndStartsOverWhenFull) {
  CMss_Arr q(6, kLen, CMSS_NOT_OUTPUT);
  for (int i = 0; i < 5; i++) Put(q, i);
  EXPECT_EQ(q.Is_Any_Pkt(), 1);
  Put(q, 5);  // into the free slot: the ring now reads as empty
  EXPECT_EQ(q.m_num_recs, 6);
  EXPECT_EQ(q.Is_Any_Pkt(), 0);
  // Change_Type returns the type that was in force before the call, so the second call shows that
  // the first took effect.
  EXPECT_EQ(q.Change_Type(CMSS_FIFO), CMSS_NOT_OUTPUT);
  EXPECT_EQ(q.Change_Type(CMSS_FIFO), CMSS_FIFO);
}

// A reader that spins first (the receive queue's) waits and wakes as one
// that sleeps at once: both run the threaded cases.
class WaitingReader : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(SpinUs, WaitingReader, ::testing::Values(0, 200));

TEST_P(WaitingReader, WaitAfterInitializeBlocksUntilTheNextCollect) {
  CMss_Arr q(6, kLen, CMSS_FIFO);
  q.m_spin_us = GetParam();
  // The three posts left by these records must vanish with them, or the wait below would return at
  // once on an empty queue.
  for (int i = 0; i < 3; i++) Put(q, i);
  q.Initialize();
  EXPECT_EQ(q.Is_Any_Pkt(), 0);
  EXPECT_EQ(q.m_collected, 0u);
  EXPECT_EQ(q.Check_For_Any_Pkt_Without_Wait(), 0);  // the counts went too

  // Stays at -1 until the wait returns, which tells a reader still blocked from one that got 0 or
  // 1.
  std::atomic<int> answer{-1};
  std::thread reader([&] { answer = q.Wait_For_Any_Pkt(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(answer.load(), -1) << "the wait returned with nothing queued";
  Put(q, 7);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answer.load() == -1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (answer.load() == -1) Put(q, 8);  // let the reader go before failing
  reader.join();
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(Take(q).status, 7);
}

// Several writers, some building in place, one reader that waits: every
// record arrives once and each writer's records in order.
TEST_P(WaitingReader, WritersAndAWaitingReaderOnThreads) {
  CMss_Arr q(6, 64, CMSS_FIFO);
  q.m_spin_us = GetParam();
  const int kWriters = 4, kEach = 3000;
  std::vector<int> next(kWriters, 0);
  std::atomic<int> received{0}, disorder{0};
  std::thread reader([&] {
    char buf[64];
    int len;
    for (;;) {
      // A wait may return without a post, and a withdrawal may find nothing; both simply go round
      // again.
      if (q.Wait_For_Any_Pkt() == 0) continue;
      int status = q.Withdraw(buf, &len, nullptr, nullptr);
      if (status == -1) continue;
      if (status == TCP_SHUTTING_DOWN) break;
      int w = static_cast<int>(get_le32(buf)), n = static_cast<int>(get_le32(buf + 4));
      // On a mismatch the expected number stays put, so one lost record makes the rest of that
      // writer's records count as disorder.
      if (w < 0 || w >= kWriters || n != next[static_cast<size_t>(w)]) disorder++;
      else next[static_cast<size_t>(w)]++;
      received++;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; w++)
    writers.emplace_back([&q, w] {
      for (int n = 0; n < kEach; n++) {
        char rec[8];
        put_le32(rec, static_cast<uint32_t>(w));
        put_le32(rec + 4, static_cast<uint32_t>(n));
        if (w % 2 == 0) {
          q.Collect(TCP_STATUS_PACKET_RECEIVED, rec, 8, "D", nullptr);
        } else {
          char* buf = nullptr;
          q.Init_Collect(TCP_STATUS_PACKET_RECEIVED, &buf);
          std::memcpy(buf, rec, 8);
          q.Take_Collect(8);
        }
      }
    });
  for (auto& t : writers) t.join();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for all 12000 records but not forever. The shutdown follows in either case, so the join
  // ends even when records were lost.
  while (received.load() < kWriters * kEach && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  q.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  reader.join();
  EXPECT_EQ(received.load(), kWriters * kEach);
  EXPECT_EQ(disorder.load(), 0);
  EXPECT_EQ(q.m_pending, 0u);
}

// A writer held back at a mark sleeps until a reader takes the queue below
// it, whichever way the reader takes records, and not for its whole bound.
TEST(PacketQueue, WriterWaitingForRoomWakesWhenAReaderTakesTheQueueBelowTheMark) {
  // Each entry removes at least one record. The batch entry first takes a post, as Withdraw_Batch
  // requires, and the in-place entry releases a slot only if it was given one.
  const struct {
    const char* how;
    void (*take)(CMss_Arr& q);
  } readers[] = {
      {"Withdraw", [](CMss_Arr& q) { Take(q); }},
      {"in place", [](CMss_Arr& q) {
         char* buf = nullptr;
         if (q.Init_Withdraw(&buf, nullptr, nullptr, nullptr) != -1) q.Take_Withdraw();
       }},
      {"batch", [](CMss_Arr& q) {
         std::vector<char> buf(static_cast<size_t>(q.m_rec_len));
         int statuses[1], lens[1];
         (void)q.Wait_For_Any_Pkt();
         q.Withdraw_Batch(buf.data(), q.m_rec_len, statuses, lens, 1, [](int) { return true; });
       }},
      {"Dropped", [](CMss_Arr& q) { q.Dropped(); }},
      {"Initialize", [](CMss_Arr& q) { q.Initialize(); }},
  };
  const int kMark = 4;
  for (const auto& r : readers) {
    SCOPED_TRACE(r.how);
    CMss_Arr q(6, kLen, CMSS_FIFO);
    // Five records, one above the mark, fill the six slots without growing the ring.
    for (int i = 0; i < kMark + 1; i++) Put(q, i);
    EXPECT_FALSE(q.Wait_For_Room(kMark, 20)) << "room with the queue above the mark";

    std::atomic<int> answer{-1};
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] { answer = q.Wait_For_Room(kMark, 60000) ? 1 : 0; });
    // From 5 down to 4, which is not below the mark. The next removal leaves 3, or 0 with
    // Initialize, and must wake the writer.
    Take(q);  // down to the mark: still no room
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(answer.load(), -1) << "woken with the queue at the mark";
    r.take(q);
    writer.join();
    EXPECT_EQ(answer.load(), 1);
    // The bound is 60 seconds, so finishing within 30 shows that the reader's removal woke the
    // writer and not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "slept its whole bound";
    EXPECT_TRUE(q.Wait_For_Room(kMark, 0)) << "room is answered at once";
  }
}

}  // namespace
