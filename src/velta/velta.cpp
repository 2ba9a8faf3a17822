#include "velta/velta.h"

#include "common/common.h"

CVelta::CVelta() {
  Cur_Vorn = this;
  COMMON_Adjust_Time(0);
}

CVelta::~CVelta() {
  if (Cur_Vorn == this) Cur_Vorn = nullptr;
}

void CVelta::OnError(int, const char*, int, int) {}

void CVelta::CallReportError(int error_code, const char* error_text, int next_action,
                             int next_action_data) {
  OnError(error_code, error_text, next_action, next_action_data);
}
