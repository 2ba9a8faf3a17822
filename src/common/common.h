// Utilities shared by every layer: the common error report, CRC-32, the
// synchronised clock and its date texts, LIKE matching, the local address.
#ifndef VELTA_COMMON_COMMON_H
#define VELTA_COMMON_COMMON_H

#include <cstdint>
#include <ctime>

#define VELTA_PRINTF(f, a) __attribute__((format(printf, f, a)))

// API error codes the lower layers pass through the report.
#define VORN_ERR_INTERNAL_ERROR 1
#define VORN_ERR_IMPROPER_OPERATION 14
#define INTERNAL_ERROR 23001

// Longest text of one report; a longer one is cut here.
#define COMMON_REPORT_MAX_LEN 510

// ---- the common error report ----------------------------------------------
// The text goes to the report writer at once and to the report delivery;
// while the calling thread holds a library lock (see CReportHold) the delivery
// waits until the outermost hold ends, so no callback runs under a library
// lock.
void COMMON_Put_Syslog_Message(int error_flag, const char* text_format, ...) VELTA_PRINTF(2, 3);
void LOG_Put_Err_Msg(const char* text_format, ...) VELTA_PRINTF(1, 2);

// Where reports go. This layer knows neither the log nor the host: the log
// registers a writer that records the text at once (it never calls the host),
// the client API registers a delivery that hands code and text to the host.
// The delivery runs outside every hold, so it may take the API's own locks.
// Until one is registered its part goes nowhere. Each setter returns the
// previous hook; null unregisters.
typedef void (*COMMON_Report_Writer)(const char* text);
typedef void (*COMMON_Report_Delivery)(int code, const char* text);
COMMON_Report_Writer COMMON_Set_Report_Writer(COMMON_Report_Writer writer);
COMMON_Report_Delivery COMMON_Set_Report_Delivery(COMMON_Report_Delivery delivery);

// Thread-local hold of host callbacks; nests. Release delivers what was held,
// in order, when the outermost hold ends.
void COMMON_Hold_Reports();
void COMMON_Release_Reports();

class CReportHold {
 public:
  CReportHold() { COMMON_Hold_Reports(); }
  ~CReportHold() { COMMON_Release_Reports(); }
  CReportHold(const CReportHold&) = delete;
  CReportHold& operator=(const CReportHold&) = delete;
};

// ---- CRC-32 -----------------------------------------------------------------
extern const uint32_t crc_32_tab[256];
// Reflected polynomial 0xEDB88320, start 0xFFFFFFFF when start_crc32 is 0, no
// final inversion; chainable. len <= 0 returns the start value.
unsigned int COMMON_Get_Crc32(const char* ptr, int len, unsigned int start_crc32);

// ---- clock and dates --------------------------------------------------------
extern int32_t Glb_time_diff;
unsigned int COMMON_GetTime();
unsigned int COMMON_GetTime_Frc(unsigned int* g_numerator, unsigned int* g_denominator);
unsigned int COMMON_GetLocTime_Frc(unsigned int* g_numerator, unsigned int* g_denominator);
void COMMON_Adjust_Time(long adjust_time);
int64_t COMMON_SYS_Times(int* scale);

// Replaceable time sources, for tests that pin the clock. ticks returns the
// tick count and stores the rate (as COMMON_SYS_Times); wall returns the wall
// clock in seconds since the epoch. A null argument restores the system's
// source. Either change drops the anchor, so the next read re-anchors.
typedef int64_t (*COMMON_Tick_Source)(int* scale);
typedef int64_t (*COMMON_Wall_Source)();
void COMMON_Set_Time_Sources(COMMON_Tick_Source ticks, COMMON_Wall_Source wall);

// ---- waits on the library clock ---------------------------------------------
// A span of the library's tick source, started when made. With the system's
// source it is a span of real time. With a source set by COMMON_Set_Time_Sources
// it passes once that source has moved on by the span, or once the same span of
// real time has gone by, whichever is first, so a test that moves its clock ends
// the wait at once and a test that does not still sees it end.
class CClockSpan {
 public:
  explicit CClockSpan(int64_t milliseconds);
  bool Passed() const;
  // Returns when the span has passed, when slice_ms of real time have gone by,
  // or when a test's clock has moved (COMMON_Time_Moved), whichever is first.
  void Wait(int64_t slice_ms) const;
  // True when the span runs on a source set by a test, which a waiter on
  // something else (a descriptor) looks at in short slices.
  bool On_Set_Source() const { return set_source_; }

 private:
  int64_t start_ticks_;
  int64_t need_ticks_;
  int64_t real_end_ns_;
  bool set_source_;
};
// Announces that a test's tick source has moved: every waiter looks again.
void COMMON_Time_Moved();

// Room that COMMON_Get_Time_Date's buffer must have.
#define COMMON_TIME_DATE_LEN 128
void COMMON_Get_Current_time(char* cur_time_str);
void COMMON_Get_Time_Date(char* timebuf);
int L_Get_Other_Date(long seconds_to_move, char* final_date, char* hour);
void COMMON_Change_Format_Date(char* input_date, char* output_date);
void COMMON_Change_Format_Hour(char* input_hour, char* output_hour);

// ---- texts ------------------------------------------------------------------
void tolowerstr(char* msg);
int Is_Like(char* f_cont, int f_len, char* pattern, int patt_len);
char* COMMON_Get_IP_LocalHost();

#endif
