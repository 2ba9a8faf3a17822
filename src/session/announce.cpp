#include "session/announce.h"

ANNOUNCE_STANDIN_CALLS Glb_announce_standin_calls = {0, 0, 0};
