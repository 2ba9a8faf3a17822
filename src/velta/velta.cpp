#include "velta/velta.h"

#include "common/common.h"

namespace {

// The common report's delivery: the host's OnError, outside every library lock.
void L_deliver_report(int code, const char* text) {
  CVelta* host = Cur_Vorn;
  if (host != nullptr) host->CallReportError(code, text, 0, 0);
}

}  // namespace

CVelta::CVelta() {
  Cur_Vorn = this;
  COMMON_Set_Report_Delivery(L_deliver_report);
  COMMON_Adjust_Time(0);
}

CVelta::~CVelta() {
  if (Cur_Vorn == this) Cur_Vorn = nullptr;
}

void CVelta::OnError(int, char*, int, int) {}

void CVelta::CallReportError(int error_code, const char* error_text, int next_action,
                             int next_action_data) {
  OnError(error_code, const_cast<char*>(error_text), next_action, next_action_data);
}
