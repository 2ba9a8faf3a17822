// The common error report: the writer and delivery hooks, and the
// thread-local hold that keeps host callbacks out of library locks.
#include "common/common.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

struct HeldReport {
  int code;
  std::string text;
};

thread_local int t_hold_depth = 0;
// An object of the thread, not a pointer to one: it goes with its thread.
thread_local std::deque<HeldReport> t_held;

// Constant-initialised, so a report made during static initialisation, before
// anything registered, finds them null and goes nowhere.
std::atomic<COMMON_Report_Writer> L_writer{nullptr};
std::atomic<COMMON_Report_Delivery> L_delivery{nullptr};

void deliver(int code, const char* text) {
  COMMON_Report_Delivery d = L_delivery.load(std::memory_order_acquire);
  if (d != nullptr) d(code, text);
}

void report(int code, const char* format, va_list args) {
  char text[COMMON_REPORT_MAX_LEN + 1];
  int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) text[0] = '\0';
  // The log takes the record at once, held or not: it never calls the host.
  COMMON_Report_Writer w = L_writer.load(std::memory_order_acquire);
  if (w != nullptr) w(text);
  if (t_hold_depth > 0) {
    t_held.push_back(HeldReport{code, text});
    return;
  }
  deliver(code, text);
}

}  // namespace

COMMON_Report_Writer COMMON_Set_Report_Writer(COMMON_Report_Writer writer) {
  return L_writer.exchange(writer, std::memory_order_acq_rel);
}

COMMON_Report_Delivery COMMON_Set_Report_Delivery(COMMON_Report_Delivery delivery) {
  return L_delivery.exchange(delivery, std::memory_order_acq_rel);
}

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
  if (--t_hold_depth > 0) return;
  // A delivered callback may itself report; those append and are delivered
  // by this same loop.
  while (!t_held.empty()) {
    HeldReport r = std::move(t_held.front());
    t_held.pop_front();
    deliver(r.code, r.text.c_str());
  }
}
