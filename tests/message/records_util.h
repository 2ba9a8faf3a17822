// Helpers shared by the record and message class tests: patterned buffers,
// key bytes as strings and a table stand-in that answers identity probes.
#ifndef VELTA_TESTS_MESSAGE_RECORDS_UTIL_H
#define VELTA_TESTS_MESSAGE_RECORDS_UTIL_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "message/message.h"
#include "table/keys.h"
#include "table/tablebase.h"

// Large enough for the biggest class here (2368 bytes) and its spare bytes.
constexpr int kRecsBufLen = 4096;

// Byte i of a patterned buffer: printable, and no two neighbours alike, so a
// key built from the wrong bytes shows.
inline char Recs_Pattern(int i) { return static_cast<char>(0x21 + (i * 37 + 11) % 94); }

inline std::vector<char> Recs_Patterned() {
  std::vector<char> b(kRecsBufLen);
  for (int i = 0; i < kRecsBufLen; i++) b[i] = Recs_Pattern(i);
  return b;
}

// A slice of an expected key: `len` bytes of the buffer from `pos`, or, with
// pos < 0, the literal bytes.
struct RecsSlice {
  int pos;
  int len;
  std::string lit;
};

inline std::string Recs_Expected(const std::vector<char>& buf, const std::vector<RecsSlice>& slices) {
  std::string s;
  for (const RecsSlice& p : slices) {
    if (p.pos < 0)
      s += p.lit;
    else
      s.append(buf.data() + p.pos, static_cast<size_t>(p.len));
  }
  return s;
}

inline std::string Recs_Key_Bytes(const CBaseKey& k) {
  return std::string(k.m_key, static_cast<size_t>(k.m_key_len));
}

// A table that holds the identities it is given and nothing else.
class RecsProbeTable : public CTableBase {
 public:
  explicit RecsProbeTable(CMessage* holder) : holder_(holder) {}
  CMessage* Get_Record_By_Env_Crc32(long long env_crc32) override {
    probes.push_back(env_crc32);
    return taken.count(env_crc32) ? holder_ : nullptr;
  }
  int Do_We_Maintain_It() override { return 0; }

  std::set<long long> taken;
  std::vector<long long> probes;

 private:
  CMessage* holder_;
};

#endif
