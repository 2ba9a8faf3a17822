// The process globals of the record-index range. All are constant-initialised,
// so they hold their start values before any table built during static
// initialisation can read them, whatever the order of the units.
#include "table/mapkey.h"

namespace {
const uint32_t kStartRangeLimit = 1000000;
}

uint32_t Glb_range_limit = kStartRangeLimit;
uint32_t glb_min_gtable_rec_index = 0;
uint32_t glb_max_gtable_rec_index = kStartRangeLimit;
uint32_t Glb_range_environment = 0;
int32_t Glb_range_limit_err_msg = 0;

void TABLE_Set_Record_Range(uint32_t min, uint32_t max) {
  glb_min_gtable_rec_index = min;
  glb_max_gtable_rec_index = max;
}

void TABLE_Set_Range_Environment(uint32_t environment) { Glb_range_environment = environment; }
