// Replay and translation of a recorded activity log: the replay posts the
// recorded received messages ("RM") and connection events ("RO", "RC") into
// the receive queue in place of a live connection; the translation copies
// the records into a plain file with every message record uncompressed.
//
// A recorded log is hostile input: every record is checked before use, and a
// record that cannot be read whole stops the reading ("Bad record read...").
#ifndef VELTA_LOG_LOG_REPLAY_H
#define VELTA_LOG_LOG_REPLAY_H

#include "log/log.h"

// Connection id of the global-table connection, beside the data server's "D".
extern const char* Glb_GT_Id;

// Largest log record: the 32 fixed bytes, up to 3267 content bytes, "\n".
#define LOG_MAX_RECORD_LEN 3300
#define LOG_MAX_CONTENT_LEN (LOG_MAX_RECORD_LEN - LOG_HEAD_HEADER_LEN - 1)

// One record as read; integers little-endian at the offsets of log.h.
struct LOG_HEADER_TXT_TYPE {
  alignas(8) char bytes[LOG_MAX_RECORD_LEN];
};

// Opens the recorded log read-only and keeps the bounds (date-time texts
// "YYYYMMDDHHMMSS", or a shorter prefix of one, compared over their own
// length; null for none; referred to, not copied). 1 when it is open.
int LOG_Set_Source_Messages(char* file, char* start, char* end);
// The replay thread: posts the records into Glb_Recv_Mss, pausing while the
// queue holds CMSS_HIGH_WATER_RECORDS records or more, until the log or its range
// ends or LOG_Stop_Testing is called.
void* LOG_Do_Testing(void* arg);
// Makes a running replay end at its next record or pause; Logout calls it
// before joining the replay thread, whose pause may otherwise wait for a
// dispatcher that has ended.
void LOG_Stop_Testing();
// Told by the session when the level-1 tables have ended (the packet that
// completes them is queued). The replay holds back the recorded log that
// follows the client's recorded log request until that packet has been
// taken, as a server sends the log only once asked for it.
void LOG_Replay_Level_One_Ended();
// Translates the recorded log into the output file (appended to). 1 when the
// output could be opened.
int LOG_Decompress(char* output_file);

// File level.
int LOG_Get_Message(LOG_HEADER_TXT_TYPE* record);
int LOG_Take_Message(char* buffer, int* len, int* status, const char** source, char* extra);
int LOG_Put_Message(LOG_HEADER_TXT_TYPE* record);
// Opening either file registers this as the log's end hook, so LOG_End closes
// them.
void LOG_Close_in_out_Files();

#endif
