#include "log/log_replay.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/bytes.h"
#include "common/common.h"
#include "common/globals.h"
#include "transport/queues.h"
#include "transport/dcon.h"
#include "transport/rle.h"
#include "transport/slotm.h"
#include "transport/tcpstatus.h"
#include "transport/thrct.h"

const char* Glb_GT_Id = "G";

namespace {

// Bytes of a message record's content before the message: label and table
// numbers.
const uint32_t kMsgFixed = LOG_HEADER_SIZE - LOG_HEAD_HEADER_LEN;
// A compressed_length above this was written in the other byte order.
const uint32_t kSwappedLength = 61440;
const int kDateTimeLen = 14;
// Polling step of the replay's pause on a full receive queue.
const unsigned kPauseMs = 2;

// The input, the output and the bounds; the replay thread and the
// translation are never active together, LOG_End comes after both. Texts are
// logged under it, so it comes before the log queue's locks.
std::mutex L_replay_lock;
FILE* L_in_log_fp = nullptr;
FILE* L_out_log_fp = nullptr;
const char* L_start_hd = nullptr;
const char* L_end_hd = nullptr;
std::atomic<bool> L_stop_testing{false};
// The level-1 tables of the replayed session have ended; the replay has
// waited for it once.
std::atomic<bool> L_level_one_ended{false};
std::atomic<bool> L_level_one_waited{false};
// Label of the client's recorded log request, and how long the replay waits
// at it for the session to take the end of the level-1 tables.
const char kLogRequestLabel[] = "SM-Asking for log";
const int kLevelOneWaitMs = 10000;

const char* shown(const char* bound) { return bound != nullptr ? bound : "empty"; }

// Compares a record's date and time with a bound over the bound's own length
// (at most 14 characters), as unsigned bytes.
int compare_bound(const char* record, const char* bound) {
  size_t n = strnlen(bound, kDateTimeLen);
  return std::memcmp(record, bound, n);
}

uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void report_short_record(uint32_t len) {
  COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                            "A message record of %u bytes in the input log is too short, skipped",
                            static_cast<unsigned>(len));
}

bool read_exact(void* buf, size_t len) {
  return len == 0 || std::fread(buf, 1, len, L_in_log_fp) == len;
}

// Records waiting in a queue, by its ring indexes.
// Under L_replay_lock: the next record of the range, whole and checked.
int get_message_locked(LOG_HEADER_TXT_TYPE* record) {
  char* rec = record->bytes;
  for (;;) {
    if (L_in_log_fp == nullptr) return 0;
    if (!read_exact(rec, LOG_HEAD_HEADER_LEN)) return 0;
    if (rec[0] != '2') {
      LOG_Text("Bad record read, there is no possible to continue");
      return 0;
    }
    if (L_end_hd != nullptr && compare_bound(rec, L_end_hd) > 0) return 0;
    uint32_t fields[4];
    for (int i = 0; i < 4; i++) fields[i] = get_le32(rec + 16 + 4 * i);
    if (fields[2] > kSwappedLength)
      for (uint32_t& f : fields) f = swap32(f);
    for (int i = 0; i < 4; i++) put_le32(rec + 16 + 4 * i, fields[i]);
    const uint32_t data_length = fields[1];
    const uint32_t content_len = fields[2];
    const uint32_t status = fields[3];
    // The content and its "\n" must fit the largest record.
    if (content_len > LOG_MAX_CONTENT_LEN) {
      LOG_Text("Bad record read, there is no possible to continue");
      return 0;
    }
    char* content = rec + LOG_HEAD_HEADER_LEN;
    if (L_start_hd != nullptr && compare_bound(rec, L_start_hd) < 0) {
      if (!read_exact(content, content_len + 1)) return 0;
      continue;
    }
    if (status != LOG_COMPRESSED) return read_exact(content, content_len + 1) ? 1 : 0;

    alignas(8) unsigned char work[LOG_MAX_RECORD_LEN];
    alignas(8) unsigned char plain[RLE_MAX_LEN + 8];
    if (!read_exact(work, content_len + 1)) return 0;
    const unsigned char* taken = work;
    uint32_t taken_len = content_len;
    unsigned short n = RLE_Decompression(work, plain, 0, static_cast<int>(content_len),
                                         static_cast<int>(sizeof plain));
    if (n != 0) {
      taken = plain;
      taken_len = n;
    }
    // A record too short for its message is reported below like any other
    // whose length does not fit, and kept: the translation copies it; the
    // replay skips it when it takes the message.
    if (taken_len != static_cast<uint64_t>(data_length) + kMsgFixed)
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                                "Uncompressed packet does not fit the original length\n");
    std::memcpy(content, taken, taken_len);
    content[taken_len] = '\n';
    put_le32(rec + 28, status & ~static_cast<uint32_t>(LOG_COMPRESSED));
    put_le32(rec + 24, taken_len);
    put_le32(rec + 16, taken_len + LOG_HEAD_HEADER_LEN + 1);
    return 1;
  }
}

}  // namespace

int LOG_Set_Source_Messages(char* file, char* start, char* end) {
  LOG_Text("Directing input from file = %s, range(%s:%s)", shown(file), shown(start),
           shown(end));
  RLE_init(RLE_MAX_LEN);
  LOG_Set_End_Hook(LOG_Close_in_out_Files);
  std::lock_guard<std::mutex> g(L_replay_lock);
  if (L_in_log_fp != nullptr) std::fclose(L_in_log_fp);
  L_in_log_fp = file != nullptr ? std::fopen(file, "rb") : nullptr;
  L_stop_testing.store(false);
  L_level_one_ended.store(false);
  L_level_one_waited.store(false);
  if (L_in_log_fp == nullptr) {
    LOG_Text("Input log file \"%s\", couldn't be opened", shown(file));
    return 0;
  }
  L_start_hd = start;
  L_end_hd = end;
  return 1;
}

int LOG_Get_Message(LOG_HEADER_TXT_TYPE* record) {
  CReportHold hold;
  std::lock_guard<std::mutex> g(L_replay_lock);
  return get_message_locked(record);
}

namespace {

// At the first recorded log request: live, the level-1 completion (with the
// host's OnConnection) came before the log that answered the request, so
// what follows waits until the session has taken that completion.
void wait_for_level_one(const char* content, uint32_t content_len) {
  const size_t n = sizeof kLogRequestLabel - 1;
  if (content_len < n || std::memcmp(content, kLogRequestLabel, n) != 0) return;
  if (L_level_one_waited.exchange(true)) return;
  CClockSpan span(kLevelOneWaitMs);
  while (!L_stop_testing.load() && !span.Passed() &&
         !(L_level_one_ended.load() && Glb_Recv_Mss.Queued_Records() == 0))
    span.Wait(kPauseMs);
}

}  // namespace

void LOG_Replay_Level_One_Ended() { L_level_one_ended.store(true); }

int LOG_Take_Message(char* buffer, int* len, int* status, const char** source, char* extra) {
  LOG_HEADER_TXT_TYPE record;
  const char* rec = record.bytes;
  const char* content = rec + LOG_HEAD_HEADER_LEN;
  while (LOG_Get_Message(&record)) {
    const uint32_t content_len = get_le32(rec + 24);
    if (content_len < 1 || content[0] != 'R') {
      wait_for_level_one(content, content_len);
      continue;
    }
    const char kind = content_len >= 2 ? content[1] : '\0';
    std::memset(extra, 0, EXTRA_MESSAGE_DATA);
    if (kind == 'M') {
      if (content_len < kMsgFixed) {
        report_short_record(content_len);
        continue;
      }
      // The message as recorded, never past the content (the log cuts a
      // message too long for its record).
      uint32_t n = get_le32(rec + 20);
      if (n > content_len - kMsgFixed) n = content_len - kMsgFixed;
      std::memcpy(buffer, content + kMsgFixed, n);
      *len = static_cast<int>(n);
      *status = TCP_STATUS_PACKET_RECEIVED;
      *source = rec[15] == Glb_GT_Id[0] ? Glb_GT_Id : Glb_DS_Id;
      extra[6] = rec[14];
      return 1;
    }
    if (kind == 'O' || kind == 'C') {
      const char* id = (content_len >= 3 && content[2] == Glb_GT_Id[0]) ? Glb_GT_Id : Glb_DS_Id;
      buffer[0] = id[0];
      *len = 1;
      *status = kind == 'O' ? TCP_STATUS_OPEN_CONNECTION : TCP_STATUS_CLOSED_CONNECTION;
      *source = id;
      return 1;
    }
    LOG_Text("Erroneous log message : \"%.*s\" ", static_cast<int>(content_len), content);
    return 0;
  }
  return 0;
}

void* LOG_Do_Testing(void*) {
  {
    std::lock_guard<std::mutex> g(L_replay_lock);
    if (L_in_log_fp == nullptr) {
      LOG_Text(
          "The input log file for testing is not opened, need a succesfull call to "
          "LOG_Set_Source_Messages");
      return nullptr;
    }
  }
  char data[LOG_MAX_CONTENT_LEN];
  char extra[EXTRA_MESSAGE_DATA];
  int len = 0, status = 0;
  const char* source = nullptr;
  while (!L_stop_testing.load() && LOG_Take_Message(data, &len, &status, &source, extra)) {
    // A recorded day arrives far faster than a host takes it: wait for the
    // dispatcher instead of growing the queue without bound.
    if (Glb_Recv_Mss.Queued_Records() >= CMSS_HIGH_WATER_RECORDS)
      while (!Glb_Recv_Mss.Wait_For_Room(CMSS_RESUME_RECORDS, kPauseMs) && !L_stop_testing.load()) {
      }
    if (L_stop_testing.load()) break;
    Glb_Recv_Mss.Collect(status, data, len, source, extra);
  }
  return nullptr;
}

void LOG_Stop_Testing() { L_stop_testing.store(true); }

int LOG_Put_Message(LOG_HEADER_TXT_TYPE* record) {
  std::lock_guard<std::mutex> g(L_replay_lock);
  if (L_out_log_fp == nullptr) return 0;
  // The bytes read: the fixed part, the content and its "\n".
  const size_t n = LOG_HEAD_HEADER_LEN + get_le32(record->bytes + 24) + 1;
  if (n > sizeof record->bytes) return 0;
  return std::fwrite(record->bytes, 1, n, L_out_log_fp) == n && std::fflush(L_out_log_fp) == 0
             ? 1
             : 0;
}

void LOG_Close_in_out_Files() {
  std::lock_guard<std::mutex> g(L_replay_lock);
  if (L_out_log_fp != nullptr) std::fclose(L_out_log_fp);
  if (L_in_log_fp != nullptr) std::fclose(L_in_log_fp);
  L_out_log_fp = nullptr;
  L_in_log_fp = nullptr;
}

int LOG_Decompress(char* output_file) {
  const char *start, *end;
  {
    std::lock_guard<std::mutex> g(L_replay_lock);
    start = L_start_hd;
    end = L_end_hd;
  }
  LOG_Text("Directing output translation to file = %s, range(%s:%s)", shown(output_file),
           shown(start), shown(end));
  LOG_Set_End_Hook(LOG_Close_in_out_Files);
  {
    std::lock_guard<std::mutex> g(L_replay_lock);
    if (L_out_log_fp != nullptr) std::fclose(L_out_log_fp);
    L_out_log_fp = output_file != nullptr ? std::fopen(output_file, "a+b") : nullptr;
    if (L_out_log_fp == nullptr) {
      LOG_Text("Output log file \"%s\", couldn't be opened", shown(output_file));
      return 0;
    }
  }
  int count = 0;
  LOG_HEADER_TXT_TYPE record;
  while (LOG_Get_Message(&record) && LOG_Put_Message(&record)) count++;
  LOG_Text("Total of processed records = %d", count);
  LOG_Close_in_out_Files();
  return 1;
}
