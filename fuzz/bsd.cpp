// BSD-Compress. The input is a script of messages: each step is an op byte,
// a length byte and that many data bytes.
//   op & 3 == 0: the data is a hostile compressed message for a lone
//                decompressor, whose output area is sized by the op byte;
//   otherwise:   the data travels over a compressor/decompressor pair as the
//                socket carries it (compressed when shorter, else plain and
//                fed with bsd_incomp) and must arrive unchanged; op & 4
//                repeats it 1 + (op >> 3) times so that dictionaries fill.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "transport/bsd.h"

namespace {

struct State {
  State() {
    comp = bsd_comp_alloc();
    decomp = bsd_decomp_alloc();
    lone = bsd_decomp_alloc();
  }
  void Init() {
    bsd_comp_init(comp, 1, 0, 0);
    bsd_decomp_init(decomp, 1, 0, 0);
    bsd_decomp_init(lone, 1, 0, 0);
  }
  void* comp;
  void* decomp;
  void* lone;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static State s;
  s.Init();
  size_t pos = 0;
  while (pos + 2 <= size) {
    unsigned op = data[pos];
    size_t len = data[pos + 1];
    pos += 2;
    if (len > size - pos) len = size - pos;
    if ((op & 3) == 0) {
      int area = static_cast<int>(op >> 2) * 16;
      std::vector<unsigned char> in(data + pos, data + pos + len);
      unsigned char* out = static_cast<unsigned char*>(std::malloc(area > 0 ? area : 1));
      int n = bsd_decompress(s.lone, in.empty() ? nullptr : in.data(), static_cast<int>(len), out, area);
      if (n == DECOMP_FATALERROR) bsd_decomp_init(s.lone, 1, 0, 0);
      else if (n < 0 || n > area) std::abort();
      std::free(out);
    } else if (len > 0) {
      std::vector<unsigned char> msg;
      int times = (op & 4) ? 1 + static_cast<int>(op >> 3) : 1;
      for (int t = 0; t < times; t++) msg.insert(msg.end(), data + pos, data + pos + len);
      int mlen = static_cast<int>(msg.size());
      std::vector<unsigned char> packed(static_cast<size_t>(mlen));
      int n = bsd_compress(s.comp, msg.data(), packed.data(), mlen, mlen);
      if (n < mlen) {
        unsigned char* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(mlen)));
        if (bsd_decompress(s.decomp, packed.data(), n, out, mlen) != mlen) std::abort();
        if (std::memcmp(out, msg.data(), static_cast<size_t>(mlen)) != 0) std::abort();
        std::free(out);
      } else {
        bsd_incomp(s.decomp, msg.data(), mlen);
      }
    }
    pos += len;
  }
  return 0;
}
