// Processed-message index: per known data server and log kind, a file of the
// messages the host has finished and, in memory, the set of messages handed
// to the host and not yet finished, so that neither a restart nor a replayed
// server log delivers a message twice.
//
// Index file "vorn.<last two characters of the server code>0<kind>.log" in the
// log's directory: 28-byte records, integers little-endian:
//   0 u32 num_message       the last received number (header) / the number
//   4 u32 num_message_proc  the last processed number (header) / 1 (processed)
//   8  8  message_date      "YYYYMMDD"
//  16 u32 message_length    0
//  20 .. 27                 zero
// The header lies at offset 0, message n's record at n x 100 (a 64-bit
// offset on both builds); slots of unprocessed messages are holes.
//
// Locks, first taken first: L_proc_messages (the sets, the entries' numbers
// and dates, which slots are open), then L_lock (each transfer on an index
// file, the stores into a mapped header included). Both come after the packet queues' locks, so nothing is logged
// or reported while either is held.
#ifndef VELTA_LOG_LOG_INDEX_H
#define VELTA_LOG_LOG_INDEX_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "log/log.h"

// Known data servers: 4-character codes in order of first appearance, filled
// by the configuration and the data-manager list, read here. A slot is written
// before the count is raised past it.
#define VORN_MAX_DATA_SERVERS 36
extern char glb_dss[VORN_MAX_DATA_SERVERS][4];
extern std::atomic<int> glb_dss_counter;
// Adds a data server's code (4 characters) and opens its index files: 1 when
// added, 0 when already known, LOG_DATA_SERVERS_FULL, or
// LOG_DATA_SERVER_NO_FILES when its files would not open (the slot past the
// count then holds the code).
#define LOG_DATA_SERVERS_FULL (-1)
#define LOG_DATA_SERVER_NO_FILES (-2)
int LOG_Add_Data_Server(const char* code);
// Keeps the first count known data servers (0: none).
void LOG_Keep_Data_Servers(int count);

// Subscription table, indexed by message code: 1 when the host takes the code.
#define VORN_MAX_MESSAGE_CODES 1000
extern char Glb_suscribed_message[VORN_MAX_MESSAGE_CODES];
// The host takes the code (from the configuration); a code outside the table
// is ignored.
void LOG_Subscribe_Message(int code);

#define LOG_INDEX_RECORD_LEN 28
#define LOG_INDEX_STRIDE 100

// A message within its data server's entry: date bytes (as unsigned bytes)
// first, then the number.
class CRecNum {
 public:
  CRecNum();
  CRecNum(const char* date, uint32_t number);
  CRecNum(const CRecNum& other);
  CRecNum& operator=(const CRecNum& other) = default;
  bool operator<(const CRecNum& other) const;

  char date[8];
  uint32_t number;
};

struct LOG_DATA_SERVER_STRUCT {
  std::unique_ptr<std::set<CRecNum>> ptr_Log_Proc_Msgs;  // null while closed
  uint32_t last_recv_num_message = 0;
  uint32_t last_proc_num_message = 0;
  char last_received_date[8] = {0};
  int ds_count = 0;
  int log_type = 0;
  uint16_t codigo_dataserver = 0;  // the code's last two bytes, as stored
  // The 4-character code whose numbers the entry holds: a new index file
  // starts from them only for that same code.
  char held_code[4] = {0};
};

// 1 when every one of the len bytes of a data-server code is a printable
// character other than "/": only such a code may name an index file. The
// session protocol applies the same rule to codes from the wire.
int LOG_Is_Valid_DS_Code(const char* code, int len);

// Opens the index of every known data server; a server whose files cannot be
// opened is reported and left out, and the others are opened all the same.
// 1 when all opened (the exit handler is then registered, once per process).
int LOG_Msg_Init();
// Opens the three index files of data server d, closing any it held first.
// 1, or 0 (reported) when d is not a known server, its code cannot name a
// file or a file can be neither opened nor created.
int LOG_DS_Files_Init(int d);

// 1 when the message is not to be delivered: processed, delivered and not yet
// finished, or from a data server without an open index. Writes the kind
// letter into the head's log byte.
int LOG_Is_Processed_Record(void* head, char* extra);
void LOG_Register_Record(const char* head);
// Marks the message processed; registered is 1 for a message that was
// delivered, 0 for one rejected before delivery. 0 when marked (or nothing to
// mark); otherwise the error number of the index write that failed, the
// index file's path copied into failed_path, and the entry left as it was,
// the message still delivered and unfinished, so a later call can mark it.
int LOG_Update_Last_Proc_Message(const char* head, int registered, char* failed_path = nullptr,
                                 size_t failed_len = 0);
// Copies the entry's date (8 characters) and last processed number; answers
// the last received number, or 1 (nothing copied) for an unknown index.
unsigned long LOG_Get_Last_Processed_Message(int d, int kind, char* date, unsigned long* processed);
int LOG_Load_Record(char* buffer, int* len, unsigned int number);

// File level.
void LOG_create_ds_log_name(int d, int kind);
LOG_DATA_SERVER_STRUCT* Log_Find_Data_Server(const char* code, int kind);
int Log_Take_Header(int fd, uint64_t offset, unsigned* number, unsigned* processed,
                    unsigned* length, char* date);
int Log_Update_Header(int fd, uint64_t offset, unsigned number, unsigned processed,
                      unsigned length, const char* date);
// Writes the message's record, then the header from the entry. 0, or the
// error number of the write that failed: the record's, or the header's where
// the header is not mapped (a store into the mapping does not fail).
int Log_Processed_Record(int d, int kind, unsigned number, const char* date);
int Log_Close_Files();

// LOG_End's part: closes every index file and releases the sets, under
// L_proc_messages then L_lock; index operations after it do nothing.
void LOG_Close_Index();

#endif
