#include "velta/velta.h"

#include "common/common.h"
#include "session/prefix.h"
#include "session/rowmill_apply.h"

namespace {

// The common report's delivery: the host's OnError, outside every library lock.
void L_deliver_report(int code, const char* text) {
  CVelta* host = Cur_Vorn;
  if (host != nullptr) host->CallReportError(code, text, 0, 0);
}

// The session protocol's call of the host's connection callback.
void L_connection(int result) {
  CVelta* host = Cur_Vorn;
  if (host != nullptr) host->CallOnConnection(result);
}

}  // namespace

CVelta::CVelta() {
  Cur_Vorn = this;
  COMMON_Set_Report_Delivery(L_deliver_report);
  ROWMILL_Set_Connection_Call(L_connection);
  PREFIX_Register_Lookups();
  COMMON_Adjust_Time(0);
}

CVelta::~CVelta() {
  if (Cur_Vorn == this) Cur_Vorn = nullptr;
}

void CVelta::OnError(int, const char*, int, int) {}

void CVelta::OnConnection(int) {}

void CVelta::CallOnConnection(int result) { OnConnection(result); }

void CVelta::CallReportError(int error_code, const char* error_text, int next_action,
                             int next_action_data) {
  OnError(error_code, error_text, next_action, next_action_data);
}
