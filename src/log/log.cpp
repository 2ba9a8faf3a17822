#include "log/log.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/bytes.h"
#include "common/globals.h"
#include "common/spin.h"
#include "log/log_index.h"
#include "transport/dcon.h"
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
// The activity log, written with write(2) a whole record at a time: no bytes
// wait in a buffer to land after a later failure. -1 while closed.
int LOG_fp = -1;
// Size of the file up to its last whole record; a failed write cuts the file
// back to it, so that every later record stays readable.
int64_t L_log_size = 0;
// Records the log thread could not write since the last report.
uint32_t L_lost_records = 0;

// Time formatting and the last dates seen; taken while a log record is
// reserved, so after the log queue's writers' lock.
std::mutex L_log_lock;
struct tm L_last_log_time;
struct tm L_last_prev_log_time;
// The texts of the last second formatted: the records of one second share
// them. Under L_log_lock; -1 while none.
int64_t L_text_second = -1;
char L_text_date[8], L_text_hour[6];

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

// Under L_file_lock. Opens for appending, creating the file when it is
// missing; answers 0 with errno set when that fails.
int open_log_file() {
  int fd;
  do {
    fd = open(Glb_log_name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return 0;
  }
  LOG_fp = fd;
  L_log_size = static_cast<int64_t>(st.st_size);
  return 1;
}

// Under L_file_lock.
void close_log_file() {
  if (LOG_fp < 0) return;
  close(LOG_fp);
  LOG_fp = -1;
}

// Under L_file_lock: appends one record whole or, when any part of it cannot
// be written (a full disk, a file-size limit), cuts the file back to its last
// whole record and answers 0.
int write_record(const char* data, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(LOG_fp, data + done, len - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (done > 0) {
        int r;
        do {
          r = ftruncate(LOG_fp, static_cast<off_t>(L_log_size));
        } while (r != 0 && errno == EINTR);
      }
      return 0;
    }
  }
  L_log_size += static_cast<int64_t>(len);
  return 1;
}

// Under L_file_lock: appends the records with as few calls as the system
// allows. Answers how many were written whole; when a call fails, the file is
// cut back to the end of the last of them.
int write_records(iovec* records, int n) {
  int whole = 0;
  size_t into = 0;  // bytes of records[whole] already written
  while (whole < n) {
    iovec* first = records + whole;
    first->iov_base = static_cast<char*>(first->iov_base) + into;
    first->iov_len -= into;
    const int count = n - whole < IOV_MAX ? n - whole : IOV_MAX;
    ssize_t r = writev(LOG_fp, first, count);
    first->iov_base = static_cast<char*>(first->iov_base) - into;
    first->iov_len += into;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (into > 0) {
        int t;
        do {
          t = ftruncate(LOG_fp, static_cast<off_t>(L_log_size));
        } while (t != 0 && errno == EINTR);
      }
      return whole;
    }
    size_t left = static_cast<size_t>(r) + into;
    while (whole < n && left >= records[whole].iov_len) {
      left -= records[whole].iov_len;
      L_log_size += static_cast<int64_t>(records[whole].iov_len);
      whole++;
    }
    into = left;
  }
  return whole;
}

// Largest content a record of the log queue can hold: record length less the
// 32-byte head and the closing "\n".
int max_content() { return Glb_Log_Mss.m_rec_len - LOG_HEAD_HEADER_LEN - 1; }

// The common report's writer. Passed as an argument, never as the format: a
// "%s" in the text stays text.
void L_write_report(const char* text) { LOG_Text("%s", text); }

std::atomic<LOG_End_Hook> L_end_hook{nullptr};

}  // namespace

void LOG_Set_End_Hook(LOG_End_Hook hook) { L_end_hook.store(hook); }

int LOG_Init(char*, char* directory) {
  COMMON_Set_Report_Writer(L_write_report);
  // The transport's labelled packets (COM_Send_Pkt) are logged here.
  DCON_Set_Log_Msg_Hook(LOG_Put_Msg);
  bool was_set;
  {
    std::lock_guard<std::mutex> g(L_file_lock);
    was_set = Glb_log_name[0] != '\0';
  }
  if (was_set) LOG_End();
  const char* dir = (directory != nullptr && directory[0] != '\0') ? directory : ".";
  int why = 0;
  {
    std::lock_guard<std::mutex> g(L_file_lock);
    int n = std::snprintf(Glb_log_name, sizeof Glb_log_name, "%s/%s", dir, VORN_LOG_FILE_NAME);
    if (n < 0 || n >= static_cast<int>(sizeof Glb_log_name)) {
      Glb_log_name[0] = '\0';
      why = ENAMETOOLONG;
    } else {
      // "<dir>/vorn.XXXX.log": the index files' names go in the XXXX.
      std::snprintf(Glb_ds_log_name, sizeof Glb_ds_log_name, "%s/vorn.XXXX.log", dir);
      Glb_ds_put_name = Glb_ds_log_name + std::strlen(dir) + std::strlen("/vorn.");
      LOG_Check_Update_Last_Log_Date(0);
      LOG_Check_Log_Files_Renaming(Glb_log_name);
      if (open_log_file()) {
        L_log_open.store(true, std::memory_order_release);
        return 1;
      }
      why = errno;
    }
  }
  // The log stays closed: the report reaches the host only.
  char text[128];
  LOG_Put_Err_Msg("The activity log in %.200s couldn't be opened: %s", dir,
                  strerror_r(why, text, sizeof text));
  return 0;
}

void LOG_Get_Current_time(char* hour, char* date) {
  std::lock_guard<std::mutex> g(L_log_lock);
  const time_t t = static_cast<time_t>(COMMON_GetTime());
  if (static_cast<int64_t>(t) != L_text_second) {
    struct tm now;
    if (localtime_r(&t, &now) == nullptr) {
      L_text_second = -1;
      if (hour != nullptr) std::memset(hour, 0, 6);
      if (date != nullptr) std::memset(date, 0, 8);
      return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    std::memcpy(L_text_date, text, 8);
    std::snprintf(text, sizeof text, "%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
    std::memcpy(L_text_hour, text, 6);
    L_text_second = static_cast<int64_t>(t);
  }
  if (date != nullptr) std::memcpy(date, L_text_date, 8);
  if (hour != nullptr) std::memcpy(hour, L_text_hour, 6);
}

void LOG_Text(const char* format, ...) {
  if (!L_log_open.load(std::memory_order_acquire)) return;
  char* rec = nullptr;
  Glb_Log_Mss.Init_Collect(TCP_NO_ERROR, &rec);
  // Only the record's bytes are written: its head is what needs clearing.
  std::memset(rec, 0, LOG_HEADER_SIZE);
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
  // Head, label and table numbers; the rest is the message.
  std::memset(rec, 0, LOG_HEADER_SIZE);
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

namespace {
// What a record waits in the queue at least after a short batch was written,
const int kGatherUs = 500;
// and at most, when no packet is handled meanwhile.
const int kGatherBoundUs = 4 * kGatherUs;
// The pause ends at the end of a packet the dispatcher handled, once it has
// lasted kGatherUs: the write then falls in the gap before the next packet,
// not at a moment of its own, when it may hold the core the connection
// thread needs to take the next one.
CGatherPause L_gather(kGatherUs, kGatherBoundUs);

// Text and message records go out in batches; any other (the shutdown, a
// record not to be written) alone.
bool log_record(int status) { return status == TCP_NO_ERROR || status == TCP_STATUS_LOG_SENT_PACKET; }
}  // namespace

void* LOG_Process(void*) {
  THRCT_Increase_App_Thread_Counter();
  // What is queued when the thread wakes goes out in one write.
  const int kBatch = 64;
  std::vector<char> buf(static_cast<size_t>(Glb_Log_Mss.m_rec_len) * kBatch);
  int statuses[kBatch], lens[kBatch];
  iovec records[kBatch];
  for (bool ending = false; !ending;) {
    Glb_Log_Mss.Wait_For_Any_Pkt();
    const int taken = Glb_Log_Mss.Withdraw_Batch(buf.data(), static_cast<int>(buf.size()), statuses, lens,
                                                 kBatch, log_record);
    if (taken == 0) continue;
    int n = 0;
    char* at = buf.data();
    for (int i = 0; i < taken; i++) {
      if (statuses[i] == TCP_SHUTTING_DOWN) ending = true;
      if (statuses[i] != TCP_SHUTTING_DOWN && statuses[i] != TCP_STATUS_LOG_PACKET && lens[i] > 0)
        records[n++] = iovec{at, static_cast<size_t>(lens[i])};
      at += lens[i];
    }
    uint32_t lost = 0;
    {
      std::lock_guard<std::mutex> g(L_file_lock);
      if (LOG_Check_Update_Last_Log_Date(0) != 0) {
        if (LOG_fp >= 0) {
          close_log_file();
          LOG_Rename_Log_Files(Glb_log_name);
        }
        if (Glb_log_name[0] != '\0') open_log_file();
      }
      // A reopen that failed is tried again rather than losing the day's records.
      if (n > 0 && LOG_fp < 0 && Glb_log_name[0] != '\0' && L_log_open.load()) open_log_file();
      const int written = LOG_fp >= 0 ? write_records(records, n) : 0;
      if (written > 0) {
        lost = L_lost_records;
        L_lost_records = 0;
      }
      // After a failure the rest go one by one: each is written whole or lost.
      for (int i = written; i < n; i++) {
        if (LOG_fp >= 0 && write_record(static_cast<const char*>(records[i].iov_base), records[i].iov_len)) {
          lost += L_lost_records;
          L_lost_records = 0;
        } else {
          L_lost_records++;
        }
      }
    }
    // Outside the file lock: the report also reaches the host.
    if (lost > 0) LOG_Put_Err_Msg("%u log records lost", static_cast<unsigned>(lost));
    // A short batch: the records of the next moment gather in the queue
    // rather than waking the thread one by one.
    if (!ending && taken < kBatch) L_gather.Pause();
  }
  // Only the activity log closes here; the index files and the replay input
  // stay for LOG_End, after every thread that uses them is joined.
  L_log_open.store(false, std::memory_order_release);
  uint32_t lost = 0;
  {
    std::lock_guard<std::mutex> g(L_file_lock);
    close_log_file();
    lost = L_lost_records;
    L_lost_records = 0;
  }
  // No later write will carry this count: it goes now, before Logout
  // returns (the log is closed, so the report reaches the host only).
  if (lost > 0) LOG_Put_Err_Msg("%u log records lost", static_cast<unsigned>(lost));
  THRCT_Decrease_App_Thread_Counter();
  return nullptr;
}

void CGatherPause::Pause() {
  std::unique_lock<std::mutex> g(m_lock);
  m_over = false;
  m_from.store(Real_Ns(), std::memory_order_release);
  m_go.wait_for(g, std::chrono::microseconds(m_most_us), [this] { return m_over; });
  m_from.store(-1, std::memory_order_relaxed);
}

bool CGatherPause::Nudge() {
  const int64_t from = m_from.load(std::memory_order_acquire);
  if (from < 0 || Real_Ns() - from < m_least_ns) return false;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Ended meanwhile, or another pause began: not this nudge's to end.
    if (m_from.load(std::memory_order_relaxed) != from) return false;
    m_from.store(-1, std::memory_order_relaxed);
    m_over = true;
  }
  m_go.notify_one();
  return true;
}

void LOG_Packet_Handled() { L_gather.Nudge(); }

void LOG_End() {
  L_log_open.store(false, std::memory_order_release);
  LOG_Close_Index();
  {
    std::lock_guard<std::mutex> g(L_file_lock);
    Glb_log_name[0] = '\0';
    Glb_ds_log_name[0] = '\0';
    Glb_ds_put_name = nullptr;
    close_log_file();
  }
  if (LOG_End_Hook hook = L_end_hook.load()) hook();
}

void AtExitLogApi() { LOG_End(); }
