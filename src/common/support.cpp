// Common error report.
#include "common/common.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "log/log.h"
#include "velta/velta.h"

namespace {

struct HeldReport {
  int code;
  std::string text;
};

thread_local int t_hold_depth = 0;
thread_local std::deque<HeldReport>* t_held = nullptr;

void deliver(int code, const char* text) {
  CVelta* host = Cur_Vorn;
  if (host != nullptr) host->CallReportError(code, text, 0, 0);
}

void report(int code, const char* format, va_list args) {
  char text[COMMON_REPORT_MAX_LEN + 1];
  int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) text[0] = '\0';
  // Passed as an argument, never as the format: a "%s" in the text stays text.
  LOG_Text("%s", text);
  if (t_hold_depth > 0) {
    if (t_held == nullptr) t_held = new std::deque<HeldReport>();
    t_held->push_back(HeldReport{code, text});
    return;
  }
  deliver(code, text);
}

}  // namespace

void COMMON_Put_Syslog_Message(int error_flag, const char* text_format, ...) {
  va_list args;
  va_start(args, text_format);
  report(error_flag, text_format, args);
  va_end(args);
}

void LOG_Put_Err_Msg(const char* text_format, ...) {
  va_list args;
  va_start(args, text_format);
  report(INTERNAL_ERROR, text_format, args);
  va_end(args);
}

void COMMON_Hold_Reports() { t_hold_depth++; }

void COMMON_Release_Reports() {
  if (t_hold_depth <= 0) return;
  if (--t_hold_depth > 0 || t_held == nullptr) return;
  // A delivered callback may itself report; those append and are delivered
  // by this same loop.
  while (!t_held->empty()) {
    HeldReport r = std::move(t_held->front());
    t_held->pop_front();
    deliver(r.code, r.text.c_str());
  }
}
