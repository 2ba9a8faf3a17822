// The smallest host of libvelta: it defines Cur_Vorn, derives from CVelta and
// prints the library's version. tools/dist_check.sh builds it against
// build/dist/include and build/dist/lib32/libvelta.so.
#define GLOBALS_HERE
#include "velta.h"

#include <cstdio>

class CHost : public CVelta {};

int main() {
  CHost host;
  char version[32] = "";
  host.GetVersion(version);
  std::printf("velta version %s\n", version);
  return Cur_Vorn == &host ? 0 : 1;
}
