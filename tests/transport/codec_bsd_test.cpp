#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "transport/bsd.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct States {
  States() : comp(bsd_comp_alloc()), decomp(bsd_decomp_alloc()) {
    bsd_comp_init(comp, 1, 0, 0);
    bsd_decomp_init(decomp, 1, 0, 0);
  }
  ~States() {
    bsd_free(comp);
    bsd_free(decomp);
  }
  bsd_db* c() { return static_cast<bsd_db*>(comp); }
  bsd_db* d() { return static_cast<bsd_db*>(decomp); }
  void* comp;
  void* decomp;
};

Bytes Compress(void* state, Bytes in, int area = BSD_DEFAULT_AREA_LEN) {
  Bytes out(static_cast<size_t>(area) + 16, 0xEE);
  int n = bsd_compress(state, in.data(), out.data(), static_cast<int>(in.size()), area);
  for (size_t i = static_cast<size_t>(area); i < out.size(); i++) EXPECT_EQ(out[i], 0xEE);
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(BsdCompress, KnownBytes) {
  States s;
  EXPECT_EQ(Compress(s.comp, B("ABABABA")), (Bytes{0x20, 0x90, 0xA0, 0x30, 0x3F}));
  Bytes ab = Compress(s.comp, B("AB"));
  EXPECT_EQ(ab, (Bytes{0x80, 0xFF}));  // not shorter: travels plain

  // The receiving side: decode the first, feed the second, then both agree.
  Bytes first = {0x20, 0x90, 0xA0, 0x30, 0x3F};
  unsigned char out[64];
  ASSERT_EQ(bsd_decompress(s.decomp, first.data(), 5, out, sizeof out), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), "ABABABA");
  Bytes plain = B("AB");
  bsd_incomp(s.decomp, plain.data(), 2);
  EXPECT_EQ(s.c()->max_ent, s.d()->max_ent);
  EXPECT_EQ(s.c()->in_count, s.d()->in_count);
  EXPECT_EQ(s.c()->bytes_out, s.d()->bytes_out);

  // A message that needs the dictionary of both earlier ones.
  Bytes next = Compress(s.comp, B("ABABABABAB"));
  ASSERT_LT(next.size(), 10u);
  ASSERT_EQ(bsd_decompress(s.decomp, next.data(), static_cast<int>(next.size()), out, sizeof out), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 10), "ABABABABAB");
}

// A receiver that missed the bsd_incomp of a plain message has another
// dictionary: the next compressed message does not decode.
TEST(BsdCompress, ReceiverMustSeeEveryPlainMessage) {
  States fed, skipped_rx;
  Bytes first = B("XYZW");
  Bytes packed = Compress(fed.comp, first);
  ASSERT_GE(packed.size(), first.size());  // travels plain
  bsd_incomp(fed.decomp, first.data(), 4);

  Bytes second = B("XYZWXYZWXYZW");
  Bytes next = Compress(fed.comp, second);
  ASSERT_LT(next.size(), second.size());
  unsigned char out[64];
  ASSERT_EQ(bsd_decompress(fed.decomp, next.data(), static_cast<int>(next.size()), out, sizeof out), 12);
  EXPECT_EQ(0, std::memcmp(out, second.data(), 12));
  int n = bsd_decompress(skipped_rx.decomp, next.data(), static_cast<int>(next.size()), out, sizeof out);
  EXPECT_EQ(n, DECOMP_FATALERROR);  // its first code, "XY", is not defined there

  // Both ends started afresh: the first message again travels alike.
  bsd_comp_init(fed.comp, 1, 0, 0);
  bsd_decomp_init(fed.decomp, 1, 0, 0);
  EXPECT_EQ(Compress(fed.comp, first), packed);
}

TEST(BsdCompress, InitStartsAfresh) {
  States s;
  Bytes a = Compress(s.comp, B("hello hello hello hello"));
  Bytes b = Compress(s.comp, B("hello hello hello hello"));
  EXPECT_NE(a, b);  // the second uses the dictionary of the first
  bsd_comp_init(s.comp, 1, 0, 0);
  EXPECT_EQ(Compress(s.comp, B("hello hello hello hello")), a);
}

// An independent model of the same rules: the dictionary as a map from
// (prefix, byte) to code, codes packed most significant bit first. It knows
// nothing of hashing, so it catches a lookup or invalidation fault.
class ModelCompressor {
 public:
  Bytes Compress(const Bytes& in) {
    std::vector<std::pair<uint32_t, int>> codes;  // code, width
    uint32_t ent = in[0];
    for (size_t i = 1; i < in.size(); i++) {
      auto it = dict_.find({ent, in[i]});
      if (it != dict_.end()) {
        ent = it->second;
        continue;
      }
      codes.push_back({ent, bits_});
      if (max_ent_ < 4095) {
        if (max_ent_ >= (1u << bits_) - 1) bits_++;
        dict_[{ent, in[i]}] = ++max_ent_;
      }
      ent = in[i];
    }
    codes.push_back({ent, bits_});
    uint64_t nbits = 0;
    for (auto& c : codes) nbits += static_cast<uint64_t>(c.second);
    bytes_out_ += static_cast<uint32_t>((nbits + 7) / 8);
    in_count_ += static_cast<uint32_t>(in.size());
    if (Check()) codes.push_back({256, bits_before_clear_});
    if (max_ent_ >= (1u << bits_) - 1 && max_ent_ < 4095) bits_++;
    // Pack.
    Bytes out;
    uint32_t acc = 0;
    int have = 0;
    for (auto& c : codes) {
      for (int k = c.second - 1; k >= 0; k--) {
        acc = (acc << 1) | ((c.first >> k) & 1);
        if (++have == 8) {
          out.push_back(static_cast<unsigned char>(acc));
          acc = 0;
          have = 0;
        }
      }
    }
    if (have > 0) out.push_back(static_cast<unsigned char>((acc << (8 - have)) | (0xFF >> have)));
    return out;
  }
  int clears = 0;

 private:
  bool Check() {
    if (in_count_ < checkpoint_) return false;
    if (in_count_ >= 0x7FFFFF || bytes_out_ >= 0x7FFFFF) {
      in_count_ -= in_count_ / 4;
      bytes_out_ -= bytes_out_ / 4;
    }
    checkpoint_ = in_count_ + 10000;
    if (max_ent_ < 4095) return false;
    uint32_t r = (in_count_ << 8) / (bytes_out_ ? bytes_out_ : 1);
    if (r < ratio_ || r < 256) {
      bits_before_clear_ = bits_;
      dict_.clear();
      max_ent_ = 256;
      bits_ = 9;
      ratio_ = 0;
      in_count_ = bytes_out_ = 0;
      checkpoint_ = 10000;
      clears++;
      return true;
    }
    ratio_ = r;
    return false;
  }
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> dict_;
  uint32_t max_ent_ = 256;
  int bits_ = 9;
  int bits_before_clear_ = 9;
  uint32_t in_count_ = 0, bytes_out_ = 0, ratio_ = 0, checkpoint_ = 10000;
};

// Message generators for the long conversations.
Bytes TextLike(std::mt19937& rng, size_t n) {
  static const char* words[] = {"ORDER ", "BUY ", "SELL ", "BOND ", "0001234 ", "MXN ", "USD ",
                                "price=", "qty=", "2026-12-17 ", "trader ", "ACK "};
  Bytes out;
  while (out.size() < n) {
    const char* w = words[rng() % 12];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

Bytes Random(std::mt19937& rng, size_t n) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<unsigned char>(rng());
  return out;
}

Bytes Next(std::mt19937& rng, int phase) {
  size_t n = 1 + rng() % 3300;
  switch (phase) {
    case 0:
      return TextLike(rng, n);
    case 1:
      return Random(rng, n);
    case 2:
      return Bytes(n, static_cast<unsigned char>(rng()));
    default:
      return (rng() % 2) ? TextLike(rng, n) : Random(rng, 1 + rng() % 40);
  }
}

// A long conversation as the socket carries it: compressed when shorter,
// else plain and fed to the receiver with bsd_incomp. The compressor's bytes
// must equal the model's, the receiver must restore every message, and both
// ends must keep the same dictionary size, width and ratio counts throughout.
TEST(BsdCompress, LongMixedConversation) {
  States s;
  ModelCompressor model;
  std::mt19937 rng(1977);
  int compressed = 0, plain = 0, clears_compressed = 0, clears_plain = 0;
  // Text until the dictionary fills, then random data (the ratio drops and
  // the dictionary clears, mostly while messages travel plain), runs, and a
  // mixture of text and short random messages.
  const int phases[] = {0, 1, 0, 2, 3, 1, 3, 0, 3};
  Bytes out(BSD_DEFAULT_AREA_LEN);
  for (int phase : phases) {
    for (int i = 0; i < 150; i++) {
      Bytes msg = Next(rng, phase);
      uint32_t clears_before = s.c()->clear_count;
      Bytes packed = Compress(s.comp, msg);
      ASSERT_EQ(packed, model.Compress(msg)) << "phase " << phase << " message " << i;
      bool cleared = s.c()->clear_count != clears_before;
      if (packed.size() < msg.size()) {
        int n = bsd_decompress(s.decomp, packed.data(), static_cast<int>(packed.size()), out.data(),
                               static_cast<int>(out.size()));
        ASSERT_EQ(n, static_cast<int>(msg.size())) << "phase " << phase << " message " << i;
        ASSERT_EQ(0, std::memcmp(out.data(), msg.data(), msg.size()));
        compressed++;
        clears_compressed += cleared;
      } else {
        Bytes copy = msg;
        bsd_incomp(s.decomp, copy.data(), static_cast<int>(copy.size()));
        plain++;
        clears_plain += cleared;
      }
      ASSERT_EQ(s.c()->max_ent, s.d()->max_ent);
      ASSERT_EQ(s.c()->n_bits, s.d()->n_bits);
      ASSERT_EQ(s.c()->in_count, s.d()->in_count);
      ASSERT_EQ(s.c()->bytes_out, s.d()->bytes_out);
      ASSERT_EQ(s.c()->ratio, s.d()->ratio);
      ASSERT_EQ(s.c()->checkpoint, s.d()->checkpoint);
      ASSERT_EQ(s.c()->clear_count, s.d()->clear_count);
    }
  }
  EXPECT_GT(compressed, 200);
  EXPECT_GT(plain, 200);
  EXPECT_GT(clears_compressed, 0);  // a CLEAR code travelled
  EXPECT_GT(clears_plain, 0);       // both ends cleared with no CLEAR on the wire
  EXPECT_EQ(static_cast<uint32_t>(model.clears), s.c()->clear_count);
}

// The compressor writes no more than its area, keeps counting past it, and
// its dictionary stays the same as with a roomy area.
TEST(BsdCompress, SmallOutputArea) {
  States roomy, tight;
  std::mt19937 rng(3);
  for (int i = 0; i < 20; i++) {
    Bytes msg = (i % 2) ? Random(rng, 2000) : TextLike(rng, 2000);
    Bytes a = Compress(roomy.comp, msg);
    Bytes b(64 + 16, 0xEE);
    int n = bsd_compress(tight.comp, msg.data(), b.data(), static_cast<int>(msg.size()), 64);
    ASSERT_EQ(n, static_cast<int>(a.size()));
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), 64));
    for (int k = 64; k < 80; k++) ASSERT_EQ(b[k], 0xEE);
    // With no output area: only into the dictionary, same length.
    States fresh, probe;
    int want = static_cast<int>(Compress(fresh.comp, msg).size());
    EXPECT_EQ(bsd_compress(probe.comp, msg.data(), nullptr, 2000), want);
  }
}

// Hostile streams: an error result, never a write outside the area.
TEST(BsdDecompress, DamagedStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    int area;
  } cases[] = {
      // 9-bit codes. 0x101 right at the start: not defined yet.
      {"undefined code first", {0x80, 0x80}, 64},
      // 'A' then 0x1FF: far past the largest code.
      {"code far past max_ent", {0x20, 0xFF, 0xC0}, 64},
      // 'A', CLEAR, 'A': CLEAR not last.
      {"CLEAR in the middle", {0x20, 0xC0, 0x04, 0x1F}, 64},
      // "ABABABA" into 6 bytes.
      {"output does not fit", {0x20, 0x90, 0xA0, 0x30, 0x3F}, 6},
  };
  for (const Case& c : cases) {
    States s;
    Bytes out(static_cast<size_t>(c.area) + 16, 0xEE);
    Bytes in = c.stream;
    EXPECT_EQ(bsd_decompress(s.decomp, in.data(), static_cast<int>(in.size()), out.data(), c.area),
              DECOMP_FATALERROR)
        << c.what;
    for (size_t i = static_cast<size_t>(c.area); i < out.size(); i++) ASSERT_EQ(out[i], 0xEE) << c.what;
  }
  // A CLEAR as the last code clears the receiver's dictionary.
  States s;
  Bytes in = {0x20, 0x90, 0xA0, 0x30, 0x3F};
  unsigned char out[16];
  ASSERT_EQ(bsd_decompress(s.decomp, in.data(), 5, out, 16), 7);
  EXPECT_EQ(s.d()->max_ent, 259u);
  Bytes clear = {0x20, 0xC0, 0x00};  // 'A', CLEAR (9 bits each), padding
  clear[2] |= 0x3F;
  ASSERT_EQ(bsd_decompress(s.decomp, clear.data(), 3, out, 16), 1);
  EXPECT_EQ(s.d()->max_ent, 256u);
  EXPECT_EQ(s.d()->clear_count, 1u);
}

TEST(BsdDecompress, RandomStreamsStayInside) {
  std::mt19937 rng(11);
  States s;
  Bytes out(300 + 16);
  for (int i = 0; i < 3000; i++) {
    if (i % 50 == 0) bsd_decomp_init(s.decomp, 1, 0, 0);
    Bytes in = Random(rng, 1 + rng() % 200);
    std::fill(out.begin(), out.end(), 0xEE);
    int n = bsd_decompress(s.decomp, in.data(), static_cast<int>(in.size()), out.data(), 300);
    ASSERT_TRUE(n == DECOMP_FATALERROR || (n >= 0 && n <= 300));
    for (size_t k = 300; k < out.size(); k++) ASSERT_EQ(out[k], 0xEE);
  }
}

}  // namespace
