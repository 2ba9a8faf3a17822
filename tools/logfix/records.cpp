// The fixture writer's records: their bytes as the activity log lays them
// out, the text and message records the log writes, and the file they go to.
#include "logfix.h"

#include <cstdio>

namespace logfix {

namespace {

// Text and Message only fill in a Record, and its lengths are worked out when Join calls Bytes, so
// a caller can still change the content, byte order or lengths in between. WriteFile then stores
// the joined bytes unchanged.
const size_t kLabelLen = 72;
const size_t kTablesLen = 16;
const size_t kMaxContent = 3267;

// Shifting, not copying memory, keeps the result independent of the machine's byte order: 38 gives
// 26 00 00 00, or 00 00 00 26 when big_endian.
void Put32(std::string* out, uint32_t v, bool big_endian) {
  for (int i = 0; i < 4; i++) {
    int shift = big_endian ? 24 - 8 * i : 8 * i;
    out->push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

}  // namespace

std::string Record::Bytes() const {
  std::string out = date_time;
  // Pads or cuts the date so that the integers always start at offset 16.
  out.resize(14, '0');
  out.push_back(priority);
  out.push_back(source);
  // Zero counts as a set length; only a negative value means derive it.
  const uint32_t clen =
      compressed_length >= 0 ? static_cast<uint32_t>(compressed_length)
                             : static_cast<uint32_t>(content.size());
  const uint32_t plen = pkt_length >= 0 ? static_cast<uint32_t>(pkt_length)
                                        : static_cast<uint32_t>(33 + content.size());
  Put32(&out, plen, swapped);
  Put32(&out, data_length, swapped);
  Put32(&out, clen, swapped);
  Put32(&out, status, swapped);
  // The content goes out whole even when the lengths above misstate it.
  out += content;
  out.push_back('\n');
  return out;
}

Record Text(const std::string& date_time, const std::string& text) {
  Record r;
  r.date_time = date_time;
  r.content = (!text.empty() && text[0] == '-') ? text.substr(1) : "ER-" + text;
  if (r.content.size() > kMaxContent) r.content.resize(kMaxContent);
  return r;
}

Record Message(const std::string& date_time, const std::string& label, const std::string& msg,
               char priority, char source) {
  Record r;
  r.date_time = date_time;
  r.priority = priority;
  r.source = source;
  // Taken before the cut below, so a shortened message shows: 4000 bytes keep 3267 - 88 = 3179,
  // yet data_length stays 4000.
  r.data_length = static_cast<uint32_t>(msg.size());
  r.status = 1;
  std::string l = label.substr(0, kLabelLen);
  l.resize(kLabelLen, '\0');
  r.content = l + std::string(kTablesLen, '\0') + msg;
  if (r.content.size() > kMaxContent) r.content.resize(kMaxContent);
  return r;
}

std::string Join(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) out += r.Bytes();
  return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write, and a failed final
  // flush counts as failure.
  return std::fclose(f) == 0 && ok;
}

}  // namespace logfix
