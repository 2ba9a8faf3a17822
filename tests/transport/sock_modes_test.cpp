// Every send mode through the test peer over loopback, in both directions,
// at sizes from 1 byte to the largest payload of the mode.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "peer_codec.h"
#include "sock_fixture.h"

namespace {

// Largest payload a frame takes: the send buffer's 60000 bytes less the frame
// header, or the cipher's 4000 bytes when the mode ciphers.
size_t LargestPayload(int mode) {
  return (mode == SENDPKTENCRYPT || mode == SENDPKTCOMYENCRYPT) ? 4000 : 60000 - 6;
}

std::set<std::string> MarkersOf(int mode) {
  switch (mode) {
    case SENDPKTENCRYPT: return {"QVCE"};
    case SENDPKTNORMAL: return {"QVCP"};
    case SENDPKTCOMPRESS: return {"QVRC", "QVBC", "QVNC", "QVCP"};
    default: return {"QVRE", "QVCE", "QVBE", "QVNE"};
  }
}

const size_t kSizes[] = {1,    2,    7,    8,    9,    63,   200,  1000, 1023, 1024, 1025,
                         1500, 2047, 2048, 2049, 3000, 3300, 4000, 8000, 30000, 59994};

class ModeTest : public SockTest, public ::testing::WithParamInterface<int> {
 protected:
  PeerCodec codec;
};

TEST_P(ModeTest, SentPayloadsDecodeAtThePeer) {
  int mode = GetParam();
  Open(mode);
  std::set<std::string> markers = MarkersOf(mode);
  std::set<std::string> seen;
  for (size_t n : kSizes) {
    if (n > LargestPayload(mode)) continue;
    // Alternate compressible and incompressible data, so that both the
    // compressed and the passed-over BSD frames occur in one sequence.
    for (unsigned seed : {1u, 2u}) {
      std::string msg = seed == 1 ? Pattern(n, n) : std::string();
      if (seed == 2) {
        uint32_t x = static_cast<uint32_t>(n) * 7919u + 1;
        for (size_t i = 0; i < n; i++) {
          x = x * 1664525u + 1013904223u;
          msg.push_back(static_cast<char>((x >> 24) | 1));  // no zero words
        }
      }
      ASSERT_GT(ks->AddRecToSend(&msg[0], static_cast<unsigned short>(n)), 0) << n;
      Frame f;
      ASSERT_TRUE(ReadFrame(&f)) << n;
      EXPECT_TRUE(markers.count(f.marker)) << f.marker << " for " << n;
      seen.insert(f.marker);
      std::string back;
      ASSERT_TRUE(codec.Decode(f, &back)) << f.marker << " " << n;
      ASSERT_EQ(back, msg) << f.marker << " " << n;
    }
  }
  EXPECT_EQ(seen, markers);
  EXPECT_EQ(ks->info_len, 0);
}

TEST_P(ModeTest, ReceivedFramesDeliverTheirBodies) {
  int mode = GetParam();
  Open(SENDPKTNORMAL);
  for (size_t n : kSizes) {
    if (n + 19 > LargestPayload(mode)) n = LargestPayload(mode) - 19;
    for (unsigned seed : {3u, 4u}) {
      std::string body = Pattern(n, static_cast<unsigned>(n) + seed);
      if (seed == 4)
        for (size_t i = 0; i < n; i += 3) body[i] = static_cast<char>(i * 131 + 7);
      ASSERT_TRUE(peer.Write(codec.Encode(mode, Routed(body))));
      got.clear();
      ASSERT_TRUE(WaitPackets(1)) << n;
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].status, TCP_STATUS_PACKET_RECEIVED);
      ASSERT_EQ(got[0].data, body + std::string(3, '\0')) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest,
                         ::testing::Values(SENDPKTENCRYPT, SENDPKTNORMAL, SENDPKTCOMPRESS,
                                           SENDPKTCOMYENCRYPT),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string("mode") + std::to_string(i.param);
                         });

TEST_F(SockTest, RleFrameOfModeTwoOnTheWire) {
  Open(SENDPKTCOMPRESS);
  // 1024 bytes, all zero but word 1: one present word.
  std::string msg(1024, '\0');
  for (int i = 0; i < 8; i++) msg[8 + i] = static_cast<char>(i + 1);
  ASSERT_EQ(ks->AddRecToSend(&msg[0], 1024), 48);
  Frame f;
  ASSERT_TRUE(ReadFrame(&f));
  std::string expect = std::string("QVRC\x30\x00", 6) + std::string("\x00\x04", 2) + std::string(6, '\0') +
                       std::string("\0\0\0\0\0\0\0\x02", 8) + std::string(24, '\0') +
                       std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  EXPECT_EQ(MakeFrame(f.marker, f.payload), expect);
}

TEST_F(SockTest, ModeTwoPicksTheCodecByLength) {
  Open(SENDPKTCOMPRESS);
  struct Case {
    size_t len;
    bool zero_words;
    const char* marker;
  } cases[] = {
      {1023, true, "QVBC"}, {1024, true, "QVRC"}, {2048, true, "QVRC"}, {2049, true, "QVBC"},
      // No zero word: the RLE block (40 + 8 x 188) is not shorter.
      {1500, false, "QVCP"},
  };
  PeerCodec codec;
  for (const Case& c : cases) {
    std::string msg(c.len, 'a');
    for (size_t i = 0; i < c.len; i++) msg[i] = static_cast<char>('a' + i % 26);
    if (c.zero_words)
      for (size_t i = 64; i + 64 < c.len; i += 128) std::memset(&msg[i], 0, 64);
    ks->AddRecToSend(&msg[0], static_cast<unsigned short>(c.len));
    Frame f;
    ASSERT_TRUE(ReadFrame(&f));
    EXPECT_EQ(f.marker, c.marker) << c.len;
    if (std::string(c.marker) == "QVCP") {
      EXPECT_EQ(f.payload.size(), c.len);
    }
    std::string back;
    ASSERT_TRUE(codec.Decode(f, &back));
    EXPECT_EQ(back, msg);
  }
}

TEST_F(SockTest, PassedOverBsdFrameKeepsTheDictionariesEqual) {
  Open(SENDPKTNORMAL);
  PeerCodec codec;
  // Random bytes do not shrink: they travel as QVNC and must still enter the
  // receiver's dictionary for the next compressed frame to decode.
  std::string noise;
  uint32_t x = 99;
  for (int i = 0; i < 300; i++) {
    x = x * 1664525u + 1013904223u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  std::string seq[] = {Routed("ABABABA"), Routed(noise), Routed(noise + "ABABAB")};
  std::string markers;
  for (const std::string& m : seq) {
    std::string frame = codec.Encode(SENDPKTCOMPRESS, m);
    markers += frame.substr(0, 4) + " ";
    ASSERT_TRUE(peer.Write(frame));
  }
  ASSERT_TRUE(WaitPackets(3));
  EXPECT_NE(markers.find("QVNC"), std::string::npos) << markers;
  EXPECT_EQ(markers.substr(5), "QVNC QVBC ") << markers;
  EXPECT_EQ(got[1].data, noise + std::string(3, '\0'));
  EXPECT_EQ(got[2].data, noise + "ABABAB" + std::string(3, '\0'));
}

TEST_F(SockTest, CipheredFrameCarriesItsHeader) {
  Open(SENDPKTENCRYPT);
  std::string msg = "0123456789abc";  // 13 bytes: padded to 16
  ASSERT_EQ(ks->AddRecToSend(&msg[0], 13), 36);
  Frame f;
  ASSERT_TRUE(ReadFrame(&f));
  EXPECT_EQ(f.marker, "QVCE");
  ASSERT_EQ(f.payload.size(), 36u);
  EXPECT_EQ(get_le16(f.payload.data()), 13);
  EXPECT_EQ(f.payload.substr(18, 2), f.payload.substr(4, 2));  // check field
  EXPECT_EQ(f.payload.find("0123456789abc"), std::string::npos);
  // A fresh key for every payload.
  ks->AddRecToSend(&msg[0], 13);
  Frame g;
  ASSERT_TRUE(ReadFrame(&g));
  EXPECT_NE(g.payload.substr(2, 16), f.payload.substr(2, 16));
}

TEST_F(SockTest, ModeThreeMarksWhatItCouldNotShrink) {
  Open(SENDPKTCOMYENCRYPT);
  PeerCodec codec;
  std::string dense(1500, 'x');  // RLE range, no zero word
  std::string noise;
  uint32_t x = 5;
  for (int i = 0; i < 300; i++) {
    x = x * 1664525u + 1013904223u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  struct Case {
    std::string msg;
    const char* marker;
  } cases[] = {{dense, "QVCE"}, {noise, "QVNE"}, {std::string(3000, 'y'), "QVBE"},
               {std::string(1024, '\0'), "QVRE"}};
  for (Case& c : cases) {
    ks->AddRecToSend(&c.msg[0], static_cast<unsigned short>(c.msg.size()));
    Frame f;
    ASSERT_TRUE(ReadFrame(&f));
    EXPECT_EQ(f.marker, c.marker);
    std::string back;
    ASSERT_TRUE(codec.Decode(f, &back));
    EXPECT_EQ(back, c.msg);
  }
}

TEST_F(SockTest, CipheredFrameWithABadCheckFieldArrivesAsZeros) {
  Open(SENDPKTNORMAL);
  PeerCodec codec;
  std::string body(40, 'b');
  std::string frame = codec.Encode(SENDPKTENCRYPT, Routed(body));
  frame[6 + 18] ^= 0x55;  // check field
  ASSERT_TRUE(peer.Write(frame + MakeFrame("QVCP", Routed("next"))));
  // The socket passes on the zeroed routed message; its header declares
  // lengths of 0, not what arrived, so it is dropped with a report rather
  // than posted as a body of zeros. The next frame still comes.
  ASSERT_TRUE(WaitPackets(1));
  Settle(50);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data.substr(0, 4), "next");
  EXPECT_TRUE(host.Reported("header declares 0 in all"));
}

TEST_F(SockTest, PayloadTooLongToCipherIsRefused) {
  Open(SENDPKTENCRYPT);
  std::string msg(4001, 'c');
  EXPECT_EQ(ks->AddRecToSend(&msg[0], 4001), 4001);
  EXPECT_EQ(ks->info_len, 0);
  EXPECT_TRUE(host.Reported("too long to cipher"));
  Settle(30);
  EXPECT_EQ(peer.inbox(), "");
}

TEST_F(SockTest, SslSwitchCompressesAndNeverCiphers) {
  ks->Create(0, 1);
  Open(SENDPKTENCRYPT);
  std::string msg(3000, 's');
  ks->AddRecToSend(&msg[0], 3000);
  Frame f;
  ASSERT_TRUE(ReadFrame(&f));
  EXPECT_EQ(f.marker, "QVBC");
}

}  // namespace
