#include <ctime>

#include "common/common.h"

int32_t Glb_time_diff = 0;

unsigned int COMMON_GetTime() { return static_cast<unsigned int>(time(nullptr)); }

void COMMON_Adjust_Time(long adjust_time) { Glb_time_diff = static_cast<int32_t>(adjust_time); }
