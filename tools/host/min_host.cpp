// The smallest host of libvelta: it defines Cur_Vorn, derives from CVelta,
// prints the library's version, sets a login condition and looks its field up
// in the kind's receive view (field/field.h: a host that reads fields includes
// it beside velta.h). tools/dist_check.sh builds it against
// build/dist/include and build/dist/lib32/libvelta.so.
#define GLOBALS_HERE
#include "velta.h"

#include <cstdio>

#include "field/field.h"

class CHost : public CVelta {};

int main() {
  CHost host;
  char version[32] = "";
  host.GetVersion(version);
  std::printf("velta version %s\n", version);
  char kind[] = "Tamvik";
  char name[] = "instrument";
  char op[] = "==";
  char value[] = "SWAP";
  if (host.AddLoginCondition(kind, name, op, value) != 0) return 2;
  CField* field = nullptr;
  if (COMMON_Get_RField(name, &field) != 0 || field == nullptr) return 3;
  std::printf("condition field %s: kind %d, %d bytes\n", field->m_field_name, field->m_type,
              field->m_len);
  return Cur_Vorn == &host ? 0 : 1;
}
