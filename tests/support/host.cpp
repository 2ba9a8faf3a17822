// The host side every test program and benchmark provides, as a host program does.
#include "velta/velta.h"

CVelta* Cur_Vorn = nullptr;
