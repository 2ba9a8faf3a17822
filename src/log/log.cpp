#include "log/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/bytes.h"
#include "transport/queues.h"
#include "transport/tcpstatus.h"
#include "transport/thrct.h"

char Glb_log_name[LOG_MAX_PATH + 1] = "";
char Glb_ds_log_name[LOG_MAX_PATH + 6] = "";
char* Glb_ds_put_name = nullptr;
int SetAtExitLogApi = 0;

namespace {

// Writers take records while this is set: from LOG_Init to LOG_End. The
// rotation leaves it set, so records made meanwhile wait in the queue for
// the reopened file instead of being dropped.
std::atomic<bool> L_log_open{false};

// LOG_fp and the names; taken by LOG_Init, LOG_End and the log thread for
// each file operation. Writers never take it.
std::mutex L_file_lock;
FILE* LOG_fp = nullptr;

// Time formatting and the last dates seen; taken while a log record is
// reserved, so after the log queue's writers' lock.
std::mutex L_log_lock;
struct tm L_last_log_time;
struct tm L_last_prev_log_time;

bool local_now(struct tm* out) {
  time_t t = static_cast<time_t>(COMMON_GetTime());
  return localtime_r(&t, out) != nullptr;
}

bool same_day(const struct tm& a, const struct tm& b) {
  return a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

bool file_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Under L_file_lock.
void open_log_file() {
  LOG_fp = std::fopen(Glb_log_name, "a+b");
  if (LOG_fp == nullptr) LOG_fp = std::fopen(Glb_log_name, "w+b");
}

// The processed-message index closes its files and releases its sets of
// delivered messages here, and the replay closes its input, once they exist.
void L_close_processed_index() {}
void L_close_replay_input() {}

// Largest content a record of the log queue can hold: record length less the
// 32-byte head and the closing "\n".
int max_content() { return Glb_Log_Mss.m_rec_len - LOG_HEAD_HEADER_LEN - 1; }

// The common report's writer. Passed as an argument, never as the format: a
// "%s" in the text stays text.
void L_write_report(const char* text) { LOG_Text("%s", text); }

}  // namespace

void LOG_Init(char*, char* directory) {
  COMMON_Set_Report_Writer(L_write_report);
  bool was_set;
  {
    std::lock_guard<std::mutex> g(L_file_lock);
    was_set = Glb_log_name[0] != '\0';
  }
  if (was_set) LOG_End();
  const char* dir = (directory != nullptr && directory[0] != '\0') ? directory : ".";
  {
    std::lock_guard<std::mutex> g(L_file_lock);
    int n = std::snprintf(Glb_log_name, sizeof Glb_log_name, "%s/%s", dir, VORN_LOG_FILE_NAME);
    if (n >= 0 && n < static_cast<int>(sizeof Glb_log_name)) {
      // "<dir>/vorn.XXXX.log": the index files' names go in the XXXX.
      std::snprintf(Glb_ds_log_name, sizeof Glb_ds_log_name, "%s/vorn.XXXX.log", dir);
      Glb_ds_put_name = Glb_ds_log_name + std::strlen(dir) + std::strlen("/vorn.");
      LOG_Check_Update_Last_Log_Date(0);
      LOG_Check_Log_Files_Renaming(Glb_log_name);
      open_log_file();
      if (LOG_fp != nullptr) L_log_open.store(true, std::memory_order_release);
      return;
    }
    Glb_log_name[0] = '\0';
  }
  // The log stays closed; the report reaches only the host.
  LOG_Put_Err_Msg("The log directory name is too long: %.64s...", dir);
}

void LOG_Get_Current_time(char* hour, char* date) {
  std::lock_guard<std::mutex> g(L_log_lock);
  struct tm now;
  if (!local_now(&now)) {
    if (hour != nullptr) std::memset(hour, 0, 6);
    if (date != nullptr) std::memset(date, 0, 8);
    return;
  }
  char text[32];
  if (date != nullptr) {
    std::snprintf(text, sizeof text, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday);
    std::memcpy(date, text, 8);
  }
  if (hour != nullptr) {
    std::snprintf(text, sizeof text, "%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
    std::memcpy(hour, text, 6);
  }
}

void LOG_Text(const char* format, ...) {
  if (!L_log_open.load(std::memory_order_acquire)) return;
  char* rec = nullptr;
  Glb_Log_Mss.Init_Collect(TCP_NO_ERROR, &rec);
  std::memset(rec, 0, static_cast<size_t>(Glb_Log_Mss.m_rec_len));
  LOG_Get_Current_time(rec + 8, rec);

  const int room = max_content();
  int prefix = 0;
  if (format[0] == '-') {
    format++;
  } else {
    std::memcpy(rec + LOG_HEAD_HEADER_LEN, "ER-", 3);
    prefix = 3;
  }
  // A longer text is cut at the room left; the terminator vsnprintf writes
  // lands where the "\n" goes.
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(rec + LOG_HEAD_HEADER_LEN + prefix, static_cast<size_t>(room - prefix + 1),
                         format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (n > room - prefix) n = room - prefix;
  const int content = prefix + n;
  rec[LOG_HEAD_HEADER_LEN + content] = '\n';
  put_le32(rec + 16, static_cast<uint32_t>(content + LOG_HEAD_HEADER_LEN + 1));
  put_le32(rec + 20, 0);
  put_le32(rec + 24, static_cast<uint32_t>(content));
  put_le32(rec + 28, 0);
  Glb_Log_Mss.Take_Collect(content + LOG_HEAD_HEADER_LEN + 1);
}

void LOG_Put_Msg(const char* label, const char* data, int len, const char* source, int,
                 char* extra) {
  if (!L_log_open.load(std::memory_order_acquire)) return;
  if (data == nullptr || len < 0) len = 0;
  char* rec = nullptr;
  Glb_Log_Mss.Init_Collect(TCP_STATUS_LOG_SENT_PACKET, &rec);
  std::memset(rec, 0, static_cast<size_t>(Glb_Log_Mss.m_rec_len));
  LOG_Get_Current_time(rec + 8, rec);

  const int room = max_content();
  const int fixed = LOG_HEADER_SIZE - LOG_HEAD_HEADER_LEN;  // label and table numbers
  char* content = rec + LOG_HEAD_HEADER_LEN;
  if (label != nullptr) std::memcpy(content, label, strnlen(label, LOG_TEXT_LEN));
  // The table numbers stay zero.
  int kept = len;
  if (fixed + kept > room) kept = room - fixed;
  if (kept > 0) std::memcpy(content + fixed, data, static_cast<size_t>(kept));
  const int content_len = fixed + kept;
  const int cut = len - kept;

  if (extra != nullptr) rec[14] = extra[6];
  if (source != nullptr) rec[15] = source[0];
  put_le32(rec + 16, static_cast<uint32_t>(content_len + LOG_HEAD_HEADER_LEN + 1));
  put_le32(rec + 20, static_cast<uint32_t>(len));
  put_le32(rec + 24, static_cast<uint32_t>(content_len));
  put_le32(rec + 28, LOG_COMPRESSED);
  content[content_len] = '\n';
  Glb_Log_Mss.Take_Collect(content_len + LOG_HEAD_HEADER_LEN + 1);
  // Only now: the writers' lock is not recursive.
  if (cut > 0) LOG_Text("Size overflow od %d in last record, The size must be changed.", cut);
}

int LOG_Check_Update_Last_Log_Date(int) {
  std::lock_guard<std::mutex> g(L_log_lock);
  struct tm now;
  if (!local_now(&now)) return 0;
  if (same_day(now, L_last_log_time) || same_day(now, L_last_prev_log_time)) return 0;
  L_last_log_time = now;
  L_last_prev_log_time = now;
  L_last_prev_log_time.tm_mday -= 1;
  mktime(&L_last_prev_log_time);
  return 1;
}

int LOG_Is_File_Same_Date(char* path, struct tm* now) {
  struct stat st;
  if (stat(path, &st) != 0) return 1;
  struct tm modified;
  time_t t = st.st_mtime;
  if (localtime_r(&t, &modified) == nullptr) return 0;
  return (modified.tm_wday == now->tm_wday && same_day(modified, *now)) ? 1 : 0;
}

void LOG_Check_Log_Files_Renaming(char* path) {
  struct tm now;
  if (!local_now(&now)) return;
  if (LOG_Is_File_Same_Date(path, &now) == 0) LOG_Rename_Log_Files(path);
}

void LOG_Rename_Log_Files(char* path) {
  char base[LOG_MAX_PATH + 1];
  size_t n = strnlen(path, LOG_MAX_PATH);
  std::memcpy(base, path, n);
  base[n] = '\0';
  if (n > 4) {
    if (std::strcmp(base + n - 4, ".log") == 0)
      n -= 4;
    else if (std::strcmp(base + n - 3, "log") == 0)
      n -= 3;
    base[n] = '\0';
  }
  char older[LOG_MAX_PATH + 16], newer[LOG_MAX_PATH + 16];
  // Failures are ignored: a copy that cannot move is overwritten next time.
  for (int k = 5; k >= 1; k--) {
    std::snprintf(older, sizeof older, "%s%d.log", base, k);
    if (!file_exists(older)) continue;
    if (k == 5) {
      std::remove(older);
    } else {
      std::snprintf(newer, sizeof newer, "%s%d.log", base, k + 1);
      std::rename(older, newer);
    }
  }
  if (file_exists(path)) {
    std::snprintf(newer, sizeof newer, "%s1.log", base);
    std::rename(path, newer);
  }
}

void* LOG_Process(void*) {
  THRCT_Increase_App_Thread_Counter();
  std::vector<char> buf(static_cast<size_t>(Glb_Log_Mss.m_rec_len));
  for (;;) {
    Glb_Log_Mss.Wait_For_Any_Pkt();
    int len = 0;
    int status = Glb_Log_Mss.Withdraw(buf.data(), &len, nullptr, nullptr);
    if (status == -1) continue;
    std::lock_guard<std::mutex> g(L_file_lock);
    if (LOG_Check_Update_Last_Log_Date(0) != 0) {
      if (LOG_fp != nullptr) {
        std::fclose(LOG_fp);
        LOG_fp = nullptr;
        LOG_Rename_Log_Files(Glb_log_name);
      }
      if (Glb_log_name[0] != '\0') open_log_file();
    }
    if (status == TCP_SHUTTING_DOWN) break;
    if (status == TCP_STATUS_LOG_PACKET) continue;
    // A reopen that failed is tried again rather than losing the day's records.
    if (LOG_fp == nullptr && Glb_log_name[0] != '\0' && L_log_open.load()) open_log_file();
    if (LOG_fp != nullptr && len > 0) {
      std::fwrite(buf.data(), 1, static_cast<size_t>(len), LOG_fp);
      std::fflush(LOG_fp);
    }
  }
  LOG_End();
  THRCT_Decrease_App_Thread_Counter();
  return nullptr;
}

void LOG_End() {
  L_log_open.store(false, std::memory_order_release);
  L_close_processed_index();
  {
    std::lock_guard<std::mutex> g(L_file_lock);
    Glb_log_name[0] = '\0';
    Glb_ds_log_name[0] = '\0';
    Glb_ds_put_name = nullptr;
    if (LOG_fp != nullptr) {
      std::fclose(LOG_fp);
      LOG_fp = nullptr;
    }
  }
  L_close_replay_input();
}

void AtExitLogApi() { LOG_End(); }
