// Replays a fuzz target's corpus: every file below the given folders is fed to
// LLVMFuzzerTestOneInput once; a crash or sanitizer report fails the test.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Arguments are first expanded into one flat list of regular files, then each is read whole and
// passed to the target, whose return value is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void collect(const std::string& path, std::vector<std::string>& out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    out.push_back(path);
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // Following ".." would climb out of the folder, and "." would recurse into it again.
    if (name == "." || name == "..") continue;
    collect(path + "/" + name, out);
  }
  closedir(d);
}

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) collect(argv[i], files);
  size_t done = 0;
  for (const std::string& f : files) {
    FILE* fp = std::fopen(f.c_str(), "rb");
    if (fp == nullptr) {
      std::fprintf(stderr, "cannot open %s\n", f.c_str());
      return 1;
    }
    std::vector<uint8_t> data;
    // An int keeps byte 0xFF (255) distinct from the negative EOF.
    int c;
    while ((c = std::fgetc(fp)) != EOF) data.push_back(static_cast<uint8_t>(c));
    std::fclose(fp);
    LLVMFuzzerTestOneInput(data.data(), data.size());
    done++;
  }
  std::printf("replayed %zu inputs\n", done);
  // collect skips a path it cannot stat without a word, so an empty list must fail here or a
  // mistyped folder would pass.
  return files.empty() ? 1 : 0;
}
