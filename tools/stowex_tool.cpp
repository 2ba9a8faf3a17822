// Console tool of the record files: exercises a test file from the keyboard,
// or exports the live records of a record file as plain content.
//
//   stowex_tool FILE                 test menu on FILE (code 999, 2000 bytes)
//   stowex_tool -x FILE [OUTPUT]     export FILE to OUTPUT (FILE_plain)
#include <cstdio>
#include <cstring>

#include "stowex/stowex_error.h"
#include "stowex/stowex_tools.h"

static void print_report(char* text, int level) { std::fprintf(stderr, "level %d: %s", level, text); }

int main(int argc, char** argv) {
  STOWEX_SetErrFunction(print_report);
  if (argc == 2 && std::strcmp(argv[1], "-x") != 0) return STOWEX_Test(argv[1]) ? 0 : 1;
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "-x") == 0)
    return STOWEX_Export(argv[2], argc == 4 ? argv[3] : nullptr) ? 0 : 1;
  std::fprintf(stderr, "usage: %s FILE | %s -x FILE [OUTPUT]\n", argv[0], argv[0]);
  return 2;
}
