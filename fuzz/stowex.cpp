// Record files from hostile bytes: open, walk, load every record, number and
// save a new one, update and delete live ones, force the rewrite, reopen and
// export. Any save that answers 1 must load back whole, at once and after the
// file is reopened.
//
// Input: 4 bytes of settings, then the file's bytes.
//   0-1  record size of the opener (little-endian, below 3400)
//   2    steps: 1 update in place, 2 delete, 4 forced rewrite, 8 export
//   3    seed of the saved contents
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stowex/format.h"
#include "stowex/persfile.h"
#include "stowex/stowex_error.h"
#include "stowex/stowex_tools.h"

namespace {

const uint32_t kBuffer = STOWEX_BUFFER_MAX_SIZE;
const int kMaxWalk = 4000;

void Discard(char*, int) {}

struct Scratch {
  std::string dir;
  std::string file;
  std::string out;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base != nullptr && *base ? base : "/tmp") + "/fuzz_stowexXXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) std::abort();
    dir = buf.data();
    file = dir + "/f";
    out = dir + "/out";
    STOWEX_SetErrFunction(Discard);
  }
  ~Scratch() {
    Clear();
    ::rmdir(dir.c_str());
  }
  void Clear() const {
    for (const char* suffix : {"", ".old", ".new"}) ::unlink((file + suffix).c_str());
    ::unlink(out.c_str());
  }
};

struct Saved {
  std::vector<char> content;
  unsigned char identity[8];
};

// The export with its summary sent to /dev/null.
void QuietExport(const Scratch& s) {
  std::fflush(stdout);
  int saved = dup(1);
  int null_fd = open("/dev/null", O_WRONLY);
  if (saved < 0 || null_fd < 0 || dup2(null_fd, 1) < 0) std::abort();
  STOWEX_Export(s.file.c_str(), s.out.c_str());
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null_fd);
}

bool IsCrcClass(CPersFile& f) { return dynamic_cast<CRecord_Crc32_Data*>(f.m_record_p) != nullptr; }

// A save that answered 1 loads back with the same content and identity.
void CheckLoadsBack(CPersFile& f, uint32_t n, const Saved& s) {
  std::vector<char> buf(kBuffer, 0x5A);
  unsigned char id[8];
  std::memset(id, 0x5A, sizeof id);
  int r = f.Load_Record(n, buf.data(), reinterpret_cast<char*>(id), kBuffer);
  if (r != 1) std::abort();
  if (f.m_record_header.deleted != 0) std::abort();
  if (!s.content.empty() && std::memcmp(buf.data(), s.content.data(), s.content.size()) != 0)
    std::abort();
  if (IsCrcClass(f) && std::memcmp(id, s.identity, sizeof id) != 0) std::abort();
}

Saved MakeRecord(uint32_t size, uint32_t seed, uint32_t n) {
  Saved s;
  s.content.resize(size);
  for (uint32_t i = 0; i < size; i++) s.content[i] = static_cast<char>(seed * 31 + n * 7 + i);
  for (uint32_t i = 0; i < 8; i++) s.identity[i] = static_cast<unsigned char>(seed + n + i * 13);
  return s;
}

int Save(CPersFile& f, uint32_t n, const Saved& s) {
  return f.Save_Record(n, s.content.data(), reinterpret_cast<const char*>(s.identity));
}

// Walks from 1; the numbers of the live records and their contents.
std::vector<uint32_t> Walk(CPersFile& f, std::vector<Saved>* contents) {
  std::vector<uint32_t> got;
  std::vector<char> buf(kBuffer);
  unsigned char id[8];
  uint32_t n = 1;
  for (int i = 0; i < kMaxWalk && f.Load_Next_Record(&n, buf.data(), reinterpret_cast<char*>(id), kBuffer); i++) {
    got.push_back(n);
    if (contents != nullptr) {
      Saved s;
      // The record size may be above what a block holds; the buffer is not.
      uint32_t len = f.m_rec_size < kBuffer ? f.m_rec_size : kBuffer;
      s.content.assign(buf.begin(), buf.begin() + len);
      std::memcpy(s.identity, id, sizeof id);
      contents->push_back(s);
    }
    if (n == UINT32_MAX) break;
    n++;
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  if (size < 4 || size > (1u << 20)) return 0;
  uint32_t rec_size = (data[0] | (data[1] << 8)) % 3400;
  uint8_t steps = data[2];
  uint32_t seed = data[3];
  scratch.Clear();
  {
    FILE* fp = std::fopen(scratch.file.c_str(), "wb");
    if (fp == nullptr) std::abort();
    if (size > 4 && std::fwrite(data + 4, 1, size - 4, fp) != size - 4) std::abort();
    std::fclose(fp);
  }

  std::map<uint32_t, Saved> kept;  // what the reopened file must hold
  {
    CPersFile f(0, scratch.file.c_str(), rec_size);
    if (!f.Open(DO_NOT_RENAME)) {
      scratch.Clear();
      return 0;
    }
    std::vector<Saved> contents;
    std::vector<uint32_t> live = Walk(f, &contents);

    // Every number the walk may meet, loaded directly.
    std::vector<char> buf(kBuffer);
    uint64_t top = static_cast<uint64_t>(f.Highest()) + 3;
    for (uint64_t n = 1; n <= top && n <= kMaxWalk; n++)
      f.Load_Record(static_cast<uint32_t>(n), buf.data(), nullptr, kBuffer);

    // A new record under the next free number, which no walked record holds.
    uint32_t next = f.Get_Next_Free();
    for (uint32_t n : live)
      if (n == next) std::abort();
    // Nor a live record the walk did not reach.
    if (f.Load_Record(next, buf.data(), nullptr, kBuffer) != 0 && f.m_record_header.deleted == 0)
      std::abort();
    Saved fresh = MakeRecord(rec_size, seed, next);
    if (Save(f, next, fresh) == 1) {
      CheckLoadsBack(f, next, fresh);
      kept[next] = fresh;
    }

    if ((steps & 1) && !live.empty()) {
      uint32_t n = live[seed % live.size()];
      Saved s = MakeRecord(rec_size, seed + 1, n);
      if (Save(f, n, s) == 1) {
        CheckLoadsBack(f, n, s);
        kept[n] = s;
      }
    }
    if ((steps & 2) && !live.empty()) {
      uint32_t n = live[(seed / 2) % live.size()];
      kept.erase(n);
      if (f.Delete_Record(n) == 1) {
        uint32_t m = n;
        if (f.Load_Next_Record(&m, buf.data(), nullptr, kBuffer) == 1 && m == n) std::abort();
      }
    }
    if (steps & 4) {
      if (!f.Is_Swapped()) f.m_save_file_again = 1;
      // A rewrite that could not start (no file is made for a record size
      // no block takes) leaves the file with its records.
      if (f.Check_Forced_Save() == 1 && f.m_working) {
        kept.clear();
        uint32_t n = 1;
        for (const Saved& c : contents) {
          Saved s = c;
          s.content.resize(rec_size, 0);
          if (Save(f, n, s) == 1) {
            CheckLoadsBack(f, n, s);
            kept[n] = s;
          }
          n++;
        }
        if (f.End_Forced_Save() != 1) std::abort();
      }
    }
  }

  // Reopened, the file holds every record whose save answered 1 and that
  // was not deleted or rewritten since, and the walk finds each of them.
  {
    CPersFile g(0, scratch.file.c_str(), rec_size);
    if (g.Open(DO_NOT_RENAME)) {
      std::vector<uint32_t> live = Walk(g, nullptr);
      for (const auto& [n, s] : kept) {
        CheckLoadsBack(g, n, s);
        bool walked = false;
        for (uint32_t m : live) walked = walked || m == n;
        if (!walked) std::abort();
      }
      g.Close();
    } else if (!kept.empty()) {
      std::abort();
    }
  }
  if (steps & 8) QuietExport(scratch);
  scratch.Clear();
  return 0;
}
