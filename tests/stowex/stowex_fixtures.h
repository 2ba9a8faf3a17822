// Helpers of the record-file tests: a scratch folder, whole-file reads and
// writes, an independent builder of the on-disk blocks (so that fixtures and
// golden bytes do not come from the code under test), and a catcher of the
// error route's reports.
#ifndef VELTA_TESTS_STOWEX_FIXTURES_H
#define VELTA_TESTS_STOWEX_FIXTURES_H

#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "stowex/persfile.h"
#include "stowex/stowex_error.h"
#include "test_files.h"

namespace stowex_test {

using Bytes = std::vector<uint8_t>;

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base != nullptr && *base ? base : "/tmp") + "/stowexXXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    char* made = mkdtemp(buf.data());
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    if (!path_.empty()) nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline Bytes ReadAll(const std::string& path) {
  const std::string bytes = testsupport::ReadAll(path);
  return Bytes(bytes.begin(), bytes.end());
}

using testsupport::Exists;

inline void WriteAll(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

// Writes bytes as the file "f" of dir; answers its name.
inline std::string PutFile(const TempDir& dir, const Bytes& bytes) {
  std::string name = dir.File("f");
  WriteAll(name, bytes);
  return name;
}

inline Bytes U32(uint32_t v, bool swapped = false) {
  Bytes b{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
  if (swapped) {
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
  }
  return b;
}

inline uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct Item {
  uint32_t code;
  Bytes data;
};

// A block: 24-byte head {data_length, data_items, 16 zero bytes}, then the
// items. Heads and item heads are in host order even in swapped files.
inline Bytes Block(const std::vector<Item>& items) {
  Bytes body;
  for (const Item& it : items) {
    Bytes c = U32(it.code), l = U32(static_cast<uint32_t>(it.data.size()));
    body.insert(body.end(), c.begin(), c.end());
    body.insert(body.end(), l.begin(), l.end());
    body.insert(body.end(), it.data.begin(), it.data.end());
  }
  Bytes out = U32(static_cast<uint32_t>(body.size()));
  Bytes n = U32(static_cast<uint32_t>(items.size()));
  out.insert(out.end(), n.begin(), n.end());
  out.insert(out.end(), 16, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct HeaderFields {
  uint32_t code;
  uint32_t total = 0;
  uint32_t erased = 0;
  uint32_t max = 0;
  uint32_t slot = 0;
  uint32_t last = 0;
};

inline Bytes FileHeaderBlock(const HeaderFields& h, bool swapped = false) {
  Bytes date(8, 0);
  return Block({{1, U32(h.code, swapped)},
                {2, U32(h.total, swapped)},
                {3, U32(h.erased, swapped)},
                {4, U32(h.max, swapped)},
                {5, U32(h.slot, swapped)},
                {6, U32(h.last, swapped)},
                {7, date}});
}

// swap_length: in a swapped file, record_length swapped too (as a writer
// that swaps every integer makes it); otherwise stored in host order.
inline Bytes RecordHeaderBlock(int32_t deleted, uint32_t length, bool swapped = false,
                               bool swap_length = true) {
  return Block({{1, U32(static_cast<uint32_t>(deleted), swapped)},
                {2, U32(length, swapped && swap_length)}});
}

// identity: empty (class without item 21), 4 bytes (before version 102) or 8.
inline Bytes DataBlock(int32_t version, const Bytes& content, const Bytes& identity,
                       bool swapped = false) {
  std::vector<Item> items{{1, U32(static_cast<uint32_t>(version), swapped)}};
  if (!identity.empty()) {
    Bytes id = identity;
    if (swapped) {
      std::swap(id[0], id[3]);
      std::swap(id[1], id[2]);
    }
    items.push_back({21, id});
  }
  items.push_back({10, content});
  items.push_back({11, Bytes{0x07, 0x9C}});
  return Block(items);
}

inline void Put(Bytes& file, size_t at, const Bytes& bytes) {
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
}

inline Bytes Content(uint32_t size, uint32_t seed) {
  Bytes b(size);
  for (uint32_t i = 0; i < size; i++) b[i] = static_cast<uint8_t>('A' + (seed * 7 + i) % 26);
  return b;
}

inline Bytes Identity(uint32_t crc, uint32_t env) {
  Bytes id = U32(crc);
  Bytes e = U32(env);
  id.insert(id.end(), e.begin(), e.end());
  return id;
}

// A record file built slot by slot from independent bytes.
struct FileBuilder {
  uint32_t slot;
  Bytes bytes;
  bool swap_length = true;  // see RecordHeaderBlock
  FileBuilder(const HeaderFields& h, bool swapped = false) : slot(h.slot) {
    Put(bytes, 0, FileHeaderBlock(h, swapped));
  }
  FileBuilder& Live(uint32_t n, int32_t version, const Bytes& content, const Bytes& identity,
                    bool swapped = false) {
    Put(bytes, static_cast<size_t>(n) * slot,
        RecordHeaderBlock(0, static_cast<uint32_t>(content.size()), swapped, swap_length));
    Put(bytes, static_cast<size_t>(n) * slot + 150, DataBlock(version, content, identity, swapped));
    return *this;
  }
  FileBuilder& Deleted(uint32_t n, int32_t version, const Bytes& content, const Bytes& identity,
                       bool swapped = false) {
    Live(n, version, content, identity, swapped);
    Put(bytes, static_cast<size_t>(n) * slot,
        RecordHeaderBlock(1, static_cast<uint32_t>(content.size()), swapped, swap_length));
    return *this;
  }
  // Leaves slot n as zeros up to its end (a slot never written).
  FileBuilder& Hole(uint32_t n) {
    if (bytes.size() < static_cast<size_t>(n + 1) * slot) bytes.resize(static_cast<size_t>(n + 1) * slot, 0);
    return *this;
  }
};

// Catches what the error route reports while installed.
class ReportCatcher {
 public:
  ReportCatcher() {
    Reports().clear();
    STOWEX_SetErrFunction(&ReportCatcher::Take);
  }
  ~ReportCatcher() { STOWEX_SetErrFunction(nullptr); }
  static std::vector<std::pair<int, std::string>>& Reports() {
    static std::vector<std::pair<int, std::string>> r;
    return r;
  }
  size_t Count() const { return Reports().size(); }
  bool Has(const std::string& piece, int level = 0) const {
    for (const auto& r : Reports())
      if (r.second.find(piece) != std::string::npos && (level == 0 || r.first == level)) return true;
    return false;
  }
  std::string All() const {
    std::string s;
    for (const auto& r : Reports()) s += std::to_string(r.first) + ": " + r.second;
    return s;
  }
  void Clear() { Reports().clear(); }

 private:
  static void Take(char* text, int level) { Reports().emplace_back(level, text); }
};

// Walks a whole file from 1; answers the numbers returned.
inline std::vector<uint32_t> Walk(CPersFile& f, std::vector<Bytes>* contents = nullptr,
                                  uint32_t cap = 3300) {
  std::vector<uint32_t> got;
  std::vector<char> buf(cap);
  char id[8];
  uint32_t n = 1;
  while (f.Load_Next_Record(&n, buf.data(), id, cap)) {
    got.push_back(n);
    if (contents != nullptr) contents->emplace_back(buf.begin(), buf.begin() + f.m_record_header.record_length);
    n++;
  }
  return got;
}

inline std::vector<uint32_t> FreeList(CPersFile& f) {
  std::vector<uint32_t> out;
  for (int i = 0; i < f.m_deleted_array_size; i++) out.push_back(f.m_deleted_array[i]);
  return out;
}

}  // namespace stowex_test

#endif
