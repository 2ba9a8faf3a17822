#include "session/session_globals.h"

void SESSION_Views_Init() {}
