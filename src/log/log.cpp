#include "log/log.h"

// The log is closed until LOG_Init opens it; a closed log takes no records.
void LOG_Text(const char*, ...) {}
