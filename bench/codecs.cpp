// Throughput of the payload codecs and the cipher over message-sized
// payloads, with zlib at level 1 beside the compressors as the reference.
// Payloads look like this system's messages: fixed-width text fields, numbers
// and zero padding, varying from message to message.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "transport/bsd.h"
#include "transport/crypt/crypt.h"
#include "transport/lz77.h"
#include "transport/rle.h"

namespace {

using Bytes = std::vector<unsigned char>;
// Each benchmark cycles through this many different messages, so no codec is measured on one
// repeated input.
const int kMessages = 64;

// Seeded with the size, so the benchmarks of one size all work on the same messages, whether they
// pack or unpack. Each buffer has 8 zero bytes after its payload, which the RLE benchmarks copy
// along with it.
std::vector<Bytes> Messages(size_t size) {
  static const char* words[] = {"ORDER", "BUY", "SELL", "MXN", "USD", "BOND", "CETES", "UDIBONO",
                                "ACME CAPITAL", "TRADER01", "20261217", "093015"};
  std::mt19937 rng(static_cast<unsigned>(size));
  std::vector<Bytes> out;
  for (int m = 0; m < kMessages; m++) {
    Bytes b(size + 8, 0);
    size_t pos = 0;
    while (pos < size) {
      // Fields are 8 to 31 bytes long; the last is cut so that they end exactly at size.
      size_t field = 8 + rng() % 24;
      if (pos + field > size) field = size - pos;
      // About a quarter of the fields stay zero, a quarter are numbers and half are text, since 2
      // and 3 both fall to the last branch.
      int kind = static_cast<int>(rng() % 4);
      if (kind == 0) {
        // zero padding of an empty field
      } else if (kind == 1) {
        char num[32];
        // The number is padded with zeros to the field's width: 4012345678 in 12 bytes is
        // 004012345678. In a field under 10 bytes it may be longer than the field, and only its
        // first digits are copied. The longest field, 31, plus the terminator just fills num.
        std::snprintf(num, sizeof num, "%0*u", static_cast<int>(field), static_cast<unsigned>(rng()));
        std::memcpy(&b[pos], num, field);
      } else {
        // The 12 must match the number of entries in words.
        const char* w = words[rng() % 12];
        // A word longer than its field is cut; a shorter one is filled with blanks, so BUY in 10
        // bytes is followed by 7 of them.
        size_t n = std::strlen(w) < field ? std::strlen(w) : field;
        std::memcpy(&b[pos], w, n);
        std::memset(&b[pos + n], ' ', field - n);
      }
      pos += field;
    }
    out.push_back(b);
  }
  return out;
}

// Far larger than the biggest payload, which leaves room for output that grows. The benchmarks
// keep these in static storage, as they are too large to put on the stack freely.
struct alignas(8) Area {
  unsigned char b[70000];
};

// Counts payload bytes before packing in both directions, so the rates for packing and unpacking
// can be compared directly.
void Report(benchmark::State& state, size_t size) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_RleCompress(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  static Area in, out;
  RLE_init(2048);
  size_t i = 0, total = 0;
  for (auto _ : state) {
    // Copying size + 8 bytes stays inside the message because Messages() allocates the 8 extra
    // ones. The copy is part of the measured time.
    std::memcpy(in.b, msgs[i++ % kMessages].data(), size + 8);
    total += RLE_Compression(in.b, out.b, static_cast<unsigned short>(size));
  }
  // Packed bytes over payload bytes, so smaller is better: 200-byte messages packed to 50 on
  // average give 0.25.
  state.counters["ratio"] = static_cast<double>(total) / (static_cast<double>(size) * state.iterations());
  Report(state, size);
}

void BM_RleDecompress(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  // 64 areas of 70000 bytes come to about 4.5 MB.
  static Area in, blocks[kMessages], out;
  RLE_init(2048);
  // The packing is done before the loop, so that only the unpacking is timed.
  for (int m = 0; m < kMessages; m++) {
    std::memcpy(in.b, msgs[static_cast<size_t>(m)].data(), size + 8);
    RLE_Compression(in.b, blocks[m].b, static_cast<unsigned short>(size));
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(RLE_Decompression(blocks[i++ % kMessages].b, out.b, 0));
  Report(state, size);
}

void BM_BsdCompress(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  void* comp = bsd_comp_alloc();
  // Initialized once and not between messages: the dictionary carries over, so the ratio is that
  // of a running conversation and not of messages packed alone.
  bsd_comp_init(comp, 1, 0, 0);
  static Area out;
  size_t i = 0, total = 0;
  for (auto _ : state) total += static_cast<size_t>(bsd_compress(comp, msgs[i++ % kMessages].data(), out.b, static_cast<int>(size)));
  state.counters["ratio"] = static_cast<double>(total) / (static_cast<double>(size) * state.iterations());
  bsd_free(comp);
  Report(state, size);
}

void BM_BsdDecompress(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  // A long conversation compressed once; replayed in order, from a fresh
  // dictionary each time round.
  const int rounds = 16;
  void* comp = bsd_comp_alloc();
  bsd_comp_init(comp, 1, 0, 0);
  std::vector<Bytes> packed;
  std::vector<bool> plain;
  static Area out;
  // 16 rounds of 64 messages make 1024 packets. Their order matters, since each depends on the
  // dictionary left by those before it.
  for (int r = 0; r < rounds * kMessages; r++) {
    Bytes& m = msgs[static_cast<size_t>(r % kMessages)];
    int n = bsd_compress(comp, m.data(), out.b, static_cast<int>(size));
    // A result no shorter than the input is not worth sending packed, so the message itself is
    // stored and marked: at size 200, a result of 200 is kept plain and 199 is kept packed.
    plain.push_back(n >= static_cast<int>(size));
    packed.push_back(plain.back() ? Bytes(m.begin(), m.begin() + static_cast<long>(size)) : Bytes(out.b, out.b + n));
  }
  bsd_free(comp);
  void* decomp = bsd_decomp_alloc();
  size_t i = 0;
  for (auto _ : state) {
    // Starts every replay, with the same parameters as the compressor, at the point where the
    // compressor was fresh. Going back to the first packet without this would decode it against
    // the wrong dictionary.
    if (i % packed.size() == 0) bsd_decomp_init(decomp, 1, 0, 0);
    Bytes& p = packed[i % packed.size()];
    // A packet stored plain must still be shown to the decompressor, because the compressor
    // entered its text into the dictionary. If it were skipped, the two dictionaries would drift
    // apart and later packets would not decode.
    if (plain[i % packed.size()])
      bsd_incomp(decomp, p.data(), static_cast<int>(p.size()));
    else
      benchmark::DoNotOptimize(bsd_decompress(decomp, p.data(), static_cast<int>(p.size()), out.b));
    // Counts on across replays; the remainder by packed.size() gives the place within the
    // conversation.
    i++;
  }
  bsd_free(decomp);
  Report(state, size);
}

void BM_Lz77Compress(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  static Area out;
  size_t i = 0, total = 0;
  for (auto _ : state) total += Compression(msgs[i++ % kMessages].data(), out.b, static_cast<unsigned short>(size));
  state.counters["ratio"] = static_cast<double>(total) / (static_cast<double>(size) * state.iterations());
  Report(state, size);
}

void BM_Lz77Decompress(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  std::vector<Bytes> enc;
  static Area tmp, out;
  for (auto& m : msgs) {
    // The returned length is kept as the size of the stored copy, because Decompression is told
    // how many bytes to read.
    unsigned short n = Compression(m.data(), tmp.b, static_cast<unsigned short>(size));
    enc.emplace_back(tmp.b, tmp.b + n);
  }
  size_t i = 0;
  for (auto _ : state) {
    Bytes& e = enc[i++ % kMessages];
    benchmark::DoNotOptimize(Decompression(e.data(), out.b, static_cast<unsigned short>(e.size()), 65000));
  }
  Report(state, size);
}

// zlib with its streams set up once and reset per message, as a socket
// would keep them; one message per deflate call, no dictionary carried over.
struct Deflater {
  // Zeroed before the init call, so that zlib finds null allocator hooks and uses its own.
  z_stream z{};
  Deflater() { deflateInit(&z, 1); }
  ~Deflater() { deflateEnd(&z); }
  size_t Run(const unsigned char* in, size_t len, unsigned char* out, size_t cap) {
    // Begins a new stream but keeps the memory allocated by the constructor, so allocation is not
    // timed for each message.
    deflateReset(&z);
    // next_in may be declared without const, though deflate only reads the input.
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(cap);
    // Z_FINISH completes the stream in one call only if the output has room for all of it; callers
    // give 70000 bytes for at most 3072 of input.
    deflate(&z, Z_FINISH);
    // avail_out counts down as output is written, so the difference is the length produced.
    return cap - z.avail_out;
  }
};

struct Inflater {
  z_stream z{};
  Inflater() { inflateInit(&z); }
  ~Inflater() { inflateEnd(&z); }
  size_t Run(const unsigned char* in, size_t len, unsigned char* out, size_t cap) {
    inflateReset(&z);
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(cap);
    // As with deflate, a single call is enough only when cap holds the whole restored message.
    inflate(&z, Z_FINISH);
    return cap - z.avail_out;
  }
};

void BM_ZlibL1Compress(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  static Area out;
  Deflater d;
  size_t i = 0, total = 0;
  for (auto _ : state) total += d.Run(msgs[i++ % kMessages].data(), size, out.b, sizeof out.b);
  state.counters["ratio"] = static_cast<double>(total) / (static_cast<double>(size) * state.iterations());
  Report(state, size);
}

void BM_ZlibL1Decompress(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  std::vector<Bytes> enc;
  static Area tmp, out;
  Deflater d;
  for (auto& m : msgs) {
    size_t n = d.Run(m.data(), size, tmp.b, sizeof tmp.b);
    // tmp is reused for the next message, so the packed bytes are copied out at their exact
    // length.
    enc.emplace_back(tmp.b, tmp.b + n);
  }
  Inflater inf;
  size_t i = 0;
  for (auto _ : state) {
    Bytes& e = enc[i++ % kMessages];
    benchmark::DoNotOptimize(inf.Run(e.data(), e.size(), out.b, sizeof out.b));
  }
  Report(state, size);
}

// The socket's cipher call: fresh key, expansion and CBC over the payload.
void BM_IdeaEncipher(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  static Area buf;
  size_t i = 0;
  for (auto _ : state) {
    // The cipher works in place, so the plain payload is put back before each call; otherwise
    // every pass would encrypt the output of an earlier one. This copy is timed too.
    std::memcpy(buf.b, msgs[i++ % kMessages].data(), size);
    benchmark::DoNotOptimize(crypt_encrypt_data(0, reinterpret_cast<char*>(buf.b), IDEA_DIRECT, 0, static_cast<unsigned short>(size)));
  }
  Report(state, size);
}

void BM_IdeaDecipher(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto msgs = Messages(size);
  std::vector<Bytes> frames;
  static Area buf;
  for (auto& m : msgs) {
    std::memcpy(buf.b, m.data(), size);
    int g = crypt_encrypt_data(0, reinterpret_cast<char*>(buf.b), IDEA_DIRECT, 0, static_cast<unsigned short>(size));
    // The call returns how many bytes it added to the payload, so the frame is size + g bytes
    // long, and that full length is what decryption is given.
    frames.emplace_back(buf.b, buf.b + size + static_cast<size_t>(g));
  }
  size_t i = 0;
  for (auto _ : state) {
    Bytes& f = frames[i++ % kMessages];
    // Decryption also overwrites its buffer; working on a copy keeps the stored frame intact for
    // the next time round.
    std::memcpy(buf.b, f.data(), f.size());
    benchmark::DoNotOptimize(crypt_decrypt_data(0, reinterpret_cast<char*>(buf.b), IDEA_DIRECT, 0, static_cast<unsigned short>(f.size())));
  }
  Report(state, size);
}

}  // namespace

// RLE takes at most 2048 bytes: its largest case is 2048, not 3 KiB.
BENCHMARK(BM_RleCompress)->Arg(200)->Arg(1024)->Arg(2048);
BENCHMARK(BM_RleDecompress)->Arg(200)->Arg(1024)->Arg(2048);
// Each Arg is a payload size in bytes, read back through state.range(0). All of them fit the
// unsigned short lengths that several of the codecs take.
BENCHMARK(BM_BsdCompress)->Arg(200)->Arg(1024)->Arg(3072);
BENCHMARK(BM_BsdDecompress)->Arg(200)->Arg(1024)->Arg(3072);
BENCHMARK(BM_Lz77Compress)->Arg(200)->Arg(1024)->Arg(3072);
BENCHMARK(BM_Lz77Decompress)->Arg(200)->Arg(1024)->Arg(3072);
BENCHMARK(BM_ZlibL1Compress)->Arg(200)->Arg(1024)->Arg(3072);
BENCHMARK(BM_ZlibL1Decompress)->Arg(200)->Arg(1024)->Arg(3072);
BENCHMARK(BM_IdeaEncipher)->Arg(200)->Arg(1024)->Arg(3072);
BENCHMARK(BM_IdeaDecipher)->Arg(200)->Arg(1024)->Arg(3072);

BENCHMARK_MAIN();
