// Scratch files for the fuzz targets that read their input from a file.
#ifndef VELTA_FUZZ_FILES_H
#define VELTA_FUZZ_FILES_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz_files {

// Files made for the run, removed at exit.
inline std::vector<std::string>& Temps() {
  static std::vector<std::string>* t = new std::vector<std::string>();
  return *t;
}

// A new empty file under /tmp whose name starts with prefix.
inline std::string TempFile(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "_XXXXXX";
  int fd = mkstemp(&name[0]);
  if (fd < 0) std::abort();
  close(fd);
  Temps().push_back(name);
  if (Temps().size() == 1) std::atexit([] {
    for (const std::string& t : Temps()) std::remove(t.c_str());
  });
  return name;
}

// The input as the whole content of path.
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

}  // namespace fuzz_files

#endif
