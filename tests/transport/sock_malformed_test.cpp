// Frames that no legitimate writer sends, each with what the socket must do:
// the statuses it posts, whether the following frame of the same write is
// still delivered, and the report it raises. Nothing may be read or written
// outside the socket's areas (the dev build runs under AddressSanitizer).
#include <gtest/gtest.h>

#include "sock_fixture.h"

namespace {

std::string Le16(int v) {
  std::string s(2, '\0');
  put_le16(&s[0], static_cast<uint16_t>(v));
  return s;
}

// An RLE block: declared length, four masks (most significant byte first),
// then `words` 8-byte words of 0x11.
std::string RleBlock(int length, uint64_t m0, int words, uint64_t m1 = 0) {
  std::string b = Le16(length) + std::string(6, '\0');
  for (uint64_t m : {m0, m1, uint64_t{0}, uint64_t{0}})
    for (int i = 7; i >= 0; i--) b.push_back(static_cast<char>(m >> (8 * i)));
  b += std::string(static_cast<size_t>(8 * words), '\x11');
  return b;
}

// A method-3 cipher header claiming `plain` bytes, then `body` bytes.
std::string Ciphered(int plain, int body) {
  return Le16(plain) + std::string(16, 'k') + "kk" + std::string(static_cast<size_t>(body), 'c');
}

struct Row {
  const char* name;
  std::string frame;
  int status;           // what the socket posts for it; 0 for nothing
  bool follower_kept;   // the frame after it, in the same write, still comes
  const char* report;   // a piece of the report raised, or null
  // A header fault: where the next frame starts is unknown, so the socket
  // closes the link (the next connection asks for what was lost).
  bool closes = false;
};

// A routed message whose header declares other lengths than it has.
std::string Declaring(const std::string& body, int total, int body_len) {
  std::string m = Routed(body);
  put_le16(&m[2], static_cast<uint16_t>(total));
  put_le16(&m[14], static_cast<uint16_t>(body_len));
  return m;
}

std::vector<Row> Rows() {
  const std::string order = Routed("111" + std::string(200, 'o'));
  return {
      {"unknown_marker", MakeFrame("QVXX", "abc"), TCP_BAD_DATA_RECEIVED, false, nullptr, true},
      {"lower_case_marker", MakeFrame("qvcp", "abc"), TCP_BAD_DATA_RECEIVED, false, nullptr, true},
      {"length_60001", MakeFrame("QVCP", "", 60001), TCP_BAD_DATA_RECEIVED, false, nullptr, true},
      {"length_65535", MakeFrame("QVRC", "", 65535), TCP_BAD_DATA_RECEIVED, false, nullptr, true},
      // A length 100 short: the frame's tail is read as the next header. The
      // message cut short is not passed on either.
      {"length_100_short", MakeFrame("QVCP", order, static_cast<int>(order.size()) - 100),
       TCP_BAD_DATA_RECEIVED, false, "header declares", true},
      // 100 long: the frame takes the next one's first 100 bytes and the rest
      // of that one is read as a header.
      {"length_100_long",
       MakeFrame("QVCP", order, static_cast<int>(order.size()) + 100) +
           MakeFrame("QVCP", Routed(std::string(150, 'n'))),
       TCP_BAD_DATA_RECEIVED, false, "header declares", true},
      {"rle_shorter_than_its_masks", MakeFrame("QVRC", std::string(39, '\0')), TCP_BAD_DATA_RECEIVED,
       true, nullptr},
      {"rle_claims_2049_bytes", MakeFrame("QVRC", RleBlock(2049, 1, 1)), TCP_BAD_DATA_RECEIVED, true,
       nullptr},
      {"rle_claims_0_bytes", MakeFrame("QVRC", RleBlock(0, 0, 0)), TCP_BAD_DATA_RECEIVED, true,
       nullptr},
      {"rle_word_past_its_length", MakeFrame("QVRC", RleBlock(16, 0x20, 1)), TCP_BAD_DATA_RECEIVED,
       true, nullptr},
      {"rle_group_past_its_length", MakeFrame("QVRC", RleBlock(16, 0x1, 2, 0x1)),
       TCP_BAD_DATA_RECEIVED, true, nullptr},
      {"rle_fewer_words_than_bits", MakeFrame("QVRC", RleBlock(64, 0xFF, 3)), TCP_BAD_DATA_RECEIVED,
       true, nullptr},
      {"rle_more_words_than_bits", MakeFrame("QVRC", RleBlock(64, 0x3, 5)), TCP_BAD_DATA_RECEIVED,
       true, nullptr},
      {"rle_over_the_work_area", MakeFrame("QVRC", RleBlock(2048, ~uint64_t{0}, 700)),
       TCP_BAD_DATA_RECEIVED, true, nullptr},
      {"cipher_shorter_than_its_header", MakeFrame("QVCE", std::string(19, 'x')),
       TCP_BAD_DATA_RECEIVED, true, nullptr},
      {"cipher_claims_more_than_the_frame", MakeFrame("QVCE", Ciphered(100, 40)),
       TCP_BAD_DATA_RECEIVED, true, nullptr},
      {"cipher_claims_less_than_the_frame", MakeFrame("QVNE", Ciphered(8, 64)),
       TCP_BAD_DATA_RECEIVED, true, nullptr},
      {"cipher_claims_over_4000", MakeFrame("QVBE", Ciphered(4008, 4008)), TCP_BAD_DATA_RECEIVED,
       true, nullptr},
      {"ciphered_rle_short", MakeFrame("QVRE", Ciphered(9, 8)), TCP_BAD_DATA_RECEIVED, true, nullptr},
      {"routed_shorter_than_its_header", MakeFrame("QVCP", "0123456789"), 0, true,
       "cannot hold a routed header"},
      {"routed_destinations_past_the_end",
       MakeFrame("QVCP", Le16(1) + Le16(30) + Le16(100) + Le16(5) + "M001" + Le16(100) + Le16(3) +
                             "abc"),
       0, true, "bytes of destinations in"},
      {"time_message_too_short", MakeFrame("QVCP", Routed("869" + std::string(100, '\0'))), 0, true,
       "cannot hold its stamps"},
      // Declared lengths that are not what arrived: dropped, never passed on
      // with zeros for what is missing.
      {"routed_cut_short", MakeFrame("QVCP", order.substr(0, 26)), 0, true, "header declares"},
      {"routed_longer_than_declared", MakeFrame("QVCP", order + "tail"), 0, true,
       "header declares"},
      {"routed_body_length_0", MakeFrame("QVCP", Declaring("111abc", 25, 0)), 0, true,
       "header declares"},
      {"routed_body_length_65535", MakeFrame("QVCP", Declaring("111abc", 25, 0xFFFF)), 0, true,
       "header declares"},
  };
}

class MalformedTest : public SockTest, public ::testing::WithParamInterface<Row> {};

TEST_P(MalformedTest, PostsItsStatusAndKeepsReadingOrCloses) {
  const Row& row = GetParam();
  Open(SENDPKTNORMAL);
  ASSERT_TRUE(peer.Write(row.frame + MakeFrame("QVCP", Routed("follower"))));
  size_t expected = (row.status ? 1u : 0u) + (row.follower_kept ? 1u : 0u);
  ASSERT_TRUE(WaitPackets(expected));
  Settle(50);
  ASSERT_EQ(got.size(), expected);
  if (row.status) {
    EXPECT_EQ(got[0].status, row.status);
  }
  if (row.follower_kept) {
    EXPECT_EQ(got.back().data.substr(0, 8), "follower");
  }
  if (row.report) {
    EXPECT_TRUE(host.Reported(row.report)) << row.report;
  }
  if (row.closes) {
    // Nothing more is read as frames: what the peer sends meanwhile is
    // dropped without further reports, and the close is reported with the
    // receive-error reason once the peer closes too.
    EXPECT_EQ(ks->GetState(), CONN_STATE_CLOSING);
    ASSERT_TRUE(peer.Write(MakeFrame("QVCP", Routed("later"))));
    ASSERT_TRUE(PumpUntil(*ks, &peer, [&] { return peer.eof(); }));
    peer.Close();
    ASSERT_TRUE(WaitPackets(expected + 1));
    Settle(50);
    ASSERT_EQ(got.size(), expected + 1);
    EXPECT_EQ(got.back().status, TCP_STATUS_CLOSED_CONNECTION);
    EXPECT_EQ(got.back().source,
              "Closed by this host, after a tcp-ip error encountered when receiving");
    return;
  }
  // The stream goes on: the next frame is read from a clean start.
  got.clear();
  ASSERT_TRUE(peer.Write(MakeFrame("QVCP", Routed("later"))));
  ASSERT_TRUE(WaitPackets(1));
  EXPECT_EQ(got[0].data.substr(0, 5), "later");
  EXPECT_EQ(ks->GetState(), CONN_STATE_OPENED);
}

INSTANTIATE_TEST_SUITE_P(Frames, MalformedTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

TEST_F(SockTest, UndecodableBsdFrameClosesTheConnection) {
  Open(SENDPKTNORMAL);
  // Codes far past the dictionary: the decoder refuses them.
  ASSERT_TRUE(peer.Write(MakeFrame("QVBC", std::string(40, '\xFF')) + MakeFrame("QVCP", Routed("x"))));
  ASSERT_TRUE(WaitPackets(1));
  EXPECT_EQ(got[0].status, TCP_BAD_DATA_RECEIVED);
  EXPECT_EQ(ks->GetState(), CONN_STATE_CLOSING);
  ASSERT_TRUE(PumpUntil(*ks, &peer, [&] { return peer.eof(); }));
  peer.Close();
  ASSERT_TRUE(WaitPackets(2));
  EXPECT_EQ(got[1].status, TCP_STATUS_CLOSED_CONNECTION);
  EXPECT_EQ(got[1].source, "Closed by this host, after a tcp-ip error encountered when receiving");
}

}  // namespace
