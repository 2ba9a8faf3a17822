// Activity log "vorn.log": text and message records built in the log queue and
// written by the log thread, with daily rotation to five numbered copies.
//
// Record, all integers little-endian:
//   0  8  local date, "YYYYMMDD"
//   8  6  local time, "HHMMSS"
//  14  1  message records: low byte of the priority (byte 6 of the extra data)
//  15  1  message records: first character of the source
//  16 u32 pkt_length: 32 + compressed_length + 1
//  20 u32 data_length: message records: the message's length; text records 0
//  24 u32 compressed_length: length of the content
//  28 u32 status: LOG_COMPRESSED in message records (the content is stored
//         uncompressed all the same); 0 in text records
//  32     content; then "\n"
// Text content: "ER-" and the text, or, for a format beginning with "-", the
// text without that "-". Message content: a 72-byte NUL-padded label, 16 zero
// bytes (8 table numbers), the message.
#ifndef VELTA_LOG_LOG_H
#define VELTA_LOG_LOG_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "common/common.h"

#define VORN_LOG_FILE_NAME "vorn.log"

#define LOG_HEAD_HEADER_LEN 32
#define LOG_HEADER_SIZE 120
#define LOG_TEXT_LEN 72
#define TABLES_LIST_ELEMENTS 8
#define TABLES_LIST_LEN 16
#define LOG_COMPRESSED 1

// Log kinds of the processed-message index and the log requests.
#define LOG_PERSISTENT 0
#define LOG_HIGH_PRIO 1
#define LOG_LOW_PRIO 2
#define MAX_LOG_TYPES 3

// Longest log path; the numbered copies' names are built from it.
#define LOG_MAX_PATH 1004

// The log's path ("<directory>/vorn.log"), and a copy "<directory>/vorn.XXXX.log"
// whose 4-character part, at Glb_ds_put_name, names the index files of the
// processed messages. Empty while no log is set.
extern char Glb_log_name[LOG_MAX_PATH + 1];
extern char Glb_ds_log_name[LOG_MAX_PATH + 6];
extern char* Glb_ds_put_name;

// Opens the activity log; 1 when it is open. Otherwise the log stays closed
// (records are not taken) and the reason is reported.
int LOG_Init(char* name, char* directory);
void LOG_Text(const char* format, ...) VELTA_PRINTF(1, 2);
void LOG_Put_Msg(const char* label, const char* data, int len, const char* source, int not_used,
                 char* extra);
// Called by the dispatcher once it has handled a packet and none waits: the
// log thread, pausing after a short batch for more records to gather, writes
// them now, in the gap before the next packet, if its least pause has passed.
// Cheap when it has not: one clock read.
void LOG_Packet_Handled();

// The pause a writer takes after a short batch, for more records to gather:
// another thread may end it once it has lasted least_us (Nudge); it ends by
// itself after most_us. Real time, as a pause: a clock a test pins must not
// hold records back from the file.
class CGatherPause {
 public:
  CGatherPause(int least_us, int most_us) : m_least_ns(int64_t{least_us} * 1000), m_most_us(most_us) {}
  // The pausing thread; one at a time.
  void Pause();
  // Any thread: ends the pause under way if it has lasted its least; true
  // when it did. A clock read when there is none to end.
  bool Nudge();

 private:
  const int64_t m_least_ns;
  const int m_most_us;
  std::mutex m_lock;  // taken alone
  std::condition_variable m_go;
  bool m_over = false;  // under m_lock
  // Real monotonic nanoseconds when the pause under way began, -1 when there
  // is none; changed under m_lock.
  std::atomic<int64_t> m_from{-1};
};

// The log thread: writes each record whole; a record that cannot be written
// (full disk, file-size limit) is cut off the file and counted, and the count
// is reported ("N log records lost") once a write succeeds again, and at the
// thread's end whatever is still unreported. At its end it closes the
// activity log only.
void* LOG_Process(void* arg);
// Closes the log, then runs the end hook.
void LOG_End();
// What LOG_End also closes, registered by the part that opened it (the
// replay's files); the log itself knows nothing of it. Null unregisters.
typedef void (*LOG_End_Hook)();
void LOG_Set_End_Hook(LOG_End_Hook hook);
void AtExitLogApi();
// Set once the exit handler AtExitLogApi is registered (by the
// processed-message index).
extern int SetAtExitLogApi;

void LOG_Get_Current_time(char* hour, char* date);
int LOG_Check_Update_Last_Log_Date(int not_used);
void LOG_Check_Log_Files_Renaming(char* path);
int LOG_Is_File_Same_Date(char* path, struct tm* now);
void LOG_Rename_Log_Files(char* path);

#endif
