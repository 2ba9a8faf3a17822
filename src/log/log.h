// Activity log "vorn.log": text and message records built in the log queue and
// written by the log thread, with daily rotation to five numbered copies.
#ifndef VELTA_LOG_LOG_H
#define VELTA_LOG_LOG_H

#include "common/common.h"

#define VORN_LOG_FILE_NAME "vorn.log"

void LOG_Text(const char* format, ...) VELTA_PRINTF(1, 2);

#endif
