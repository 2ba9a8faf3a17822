// The record-index range globals and the once-only range report flag are
// process-wide: a test fixture holding one of these puts them back as they
// were when it was made.
#ifndef VELTA_TESTS_RANGE_GLOBALS_H
#define VELTA_TESTS_RANGE_GLOBALS_H

#include <cstdint>

#include "table/mapkey.h"

class SavedRangeGlobals {
 public:
  SavedRangeGlobals()
      : min_(glb_min_gtable_rec_index),
        max_(glb_max_gtable_rec_index),
        environment_(Glb_range_environment),
        err_msg_(Glb_range_limit_err_msg) {}
  ~SavedRangeGlobals() {
    glb_min_gtable_rec_index = min_;
    glb_max_gtable_rec_index = max_;
    Glb_range_environment = environment_;
    Glb_range_limit_err_msg = err_msg_;
  }
  uint32_t min() const { return min_; }
  uint32_t max() const { return max_; }
  uint32_t environment() const { return environment_; }
  int32_t err_msg() const { return err_msg_; }
  SavedRangeGlobals(const SavedRangeGlobals&) = delete;
  SavedRangeGlobals& operator=(const SavedRangeGlobals&) = delete;

 private:
  uint32_t min_, max_, environment_;
  int32_t err_msg_;
};

#endif
