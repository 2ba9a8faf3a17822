// Translation of a hostile recorded log: the input is the file. The output
// must be whole records (32 bytes, the content, one closing byte), none past
// the largest record, none still marked as a message record (status 1).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "log/log_replay.h"

namespace {

// Files made for the run, removed at exit.
std::vector<std::string>& Temps() {
  static std::vector<std::string>* t = new std::vector<std::string>();
  return *t;
}

std::string TempFile() {
  char name[] = "/tmp/velta_fuzz_translate_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  Temps().push_back(name);
  if (Temps().size() == 1) std::atexit([] {
    for (const std::string& t : Temps()) std::remove(t.c_str());
  });
  return name;
}

std::string ReadAll(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string in = TempFile();
  static std::string out = TempFile();
  FILE* f = std::fopen(in.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::remove(out.c_str());

  if (LOG_Set_Source_Messages(&in[0], nullptr, nullptr) != 1) std::abort();
  if (LOG_Decompress(&out[0]) != 1) std::abort();

  const std::string t = ReadAll(out);
  size_t at = 0;
  while (at < t.size()) {
    if (t.size() - at < 33) std::abort();
    uint32_t content = get_le32(&t[at + 24]);
    if (content > LOG_MAX_CONTENT_LEN) std::abort();
    if (t.size() - at < 33 + static_cast<size_t>(content)) std::abort();
    // Message records end in the "\n" the translation writes; other records
    // are copied as read, their last byte included.
    if (get_le32(&t[at + 28]) == 1) std::abort();
    at += 33 + content;
  }
  return 0;
}
