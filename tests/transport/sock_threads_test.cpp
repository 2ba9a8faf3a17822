// The socket driven as the connection manager drives it: a send thread that
// queues frames and a connection thread that runs the timers and the event
// pump, both under one lock, while the peer writes and reads at full speed.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "common/common.h"
#include "peer_codec.h"
#include "sock_fixture.h"

namespace {

TEST_F(SockTest, SendAndConnectionThreadsShareTheSocket) {
  Open(SENDPKTCOMPRESS);
  const int kCount = 400;
  std::mutex lock;
  std::atomic<bool> stop{false};
  std::vector<std::string> out;
  // Lengths run from 100 upward in steps of 37 and wrap: i = 81 gives 3097 and i = 82 gives 134,
  // so short and long messages follow each other.
  for (int i = 0; i < kCount; i++) out.push_back(Pattern(100 + (i * 37) % 3000, static_cast<unsigned>(i)));

  std::thread sender([&] {
    for (int i = 0; i < kCount && !stop; i++) {
      for (;;) {
        int r;
        {
          // The lock covers only the queueing call. A result of 0 means the message was not taken,
          // so the same one is offered again and the order the peer checks is kept.
          std::lock_guard<std::mutex> g(lock);
          r = ks->AddRecToSend(&out[static_cast<size_t>(i)][0],
                               static_cast<unsigned short>(out[static_cast<size_t>(i)].size()));
        }
        if (r != 0 || stop) break;
        // The wait runs without the lock, so the connection thread can go on with its timers and
        // event pump meanwhile.
        ks->WaitForSend(0, 100);
        std::lock_guard<std::mutex> g(lock);
        ks->Sock_Check();
      }
      while (ks->mss_pend && !stop) {
        ks->WaitForSend(0, 100);
        std::lock_guard<std::mutex> g(lock);
        ks->Sock_Check();
      }
    }
  });
  std::thread connection([&] {
    while (!stop) {
      {
        std::lock_guard<std::mutex> g(lock);
        ks->Control(COMMON_GetTime());
        ks->Sock_Check();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });

  // The peer writes its own stream meanwhile and checks what it reads.
  PeerCodec codec;
  std::vector<std::string> in;
  for (int i = 0; i < 200; i++) in.push_back(Pattern(50 + (i * 53) % 2500, static_cast<unsigned>(i + 7)));
  std::string wire;
  // One codec encodes the whole stream in sending order, because a compressed frame may depend on
  // the dictionary left by the frames before it.
  for (const std::string& b : in) wire += codec.Encode(SENDPKTCOMPRESS, Routed(b));
  bool wrote = peer.Write(wire, 10000);
  int read = 0;
  // Mismatches are only noted here. A failing ASSERT would return while both threads are still
  // joinable, and destroying them would end the program.
  bool in_order = true;
  // Both reading loops share this limit of 20 seconds, so a stalled stream ends in failed counts
  // and not in a hang.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read < kCount && std::chrono::steady_clock::now() < end) {
    peer.Drain();
    Frame f;
    while (peer.NextFrame(&f)) {
      if (f.payload.empty()) continue;  // keep-alive
      std::string m;
      if (!codec.Decode(f, &m) || m != out[static_cast<size_t>(read)]) in_order = false;
      read++;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::vector<Packet> packets;
  while (packets.size() < in.size() && std::chrono::steady_clock::now() < end) {
    for (Packet& p : TakePackets(q)) packets.push_back(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The connection loop ends only on this flag, so it must be set before the joins.
  stop = true;
  sender.join();
  connection.join();

  EXPECT_TRUE(wrote);
  EXPECT_EQ(read, kCount);
  EXPECT_TRUE(in_order);
  ASSERT_EQ(packets.size(), in.size());
  for (size_t i = 0; i < in.size(); i++) {
    EXPECT_EQ(packets[i].status, TCP_STATUS_PACKET_RECEIVED);
    EXPECT_EQ(packets[i].data, in[i] + std::string(3, '\0')) << i;
  }
}

}  // namespace
