// The host side every test program and benchmark provides, as a host program
// does: the one unit that defines Cur_Vorn, through the API header.
#define GLOBALS_HERE
#include "velta/velta.h"
