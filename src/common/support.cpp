// Common error report and CRC-32.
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

// ---- CRC-32 -----------------------------------------------------------------

namespace {

struct CrcTables {
  uint32_t t[8][256];
  constexpr CrcTables() : t() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
      for (int s = 1; s < 8; s++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

constexpr CrcTables kCrc;

}  // namespace

const uint32_t crc_32_tab[256] = {
#define R(i) kCrc.t[0][i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

unsigned int COMMON_Get_Crc32(const char* ptr, int len, unsigned int start_crc32) {
  uint32_t crc = start_crc32 != 0 ? start_crc32 : 0xFFFFFFFFu;
  if (len <= 0) return crc;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(ptr);
  size_t n = static_cast<size_t>(len);
  // Slicing by 8: the same register update as the byte loop, eight bytes a step.
  while (n >= 8) {
    uint32_t lo = crc ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    crc = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
          kCrc.t[4][lo >> 24] ^ kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^
          kCrc.t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = kCrc.t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}
