// Processed-message index over a hostile index file: the input's first two
// bytes give how many of the following bytes become the file of data server
// "XY01", kind 1; the rest are operations of 5 bytes: an op byte (bits 0-1:
// deliver, finish, reject, read the numbers; bits 2-3: the date), then the
// message number. A message finished while the index is open must read back
// as processed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/globals.h"
#include "transport/queues.h"
#include "log/log_index.h"

namespace {

std::string& Dir() {
  static std::string* d = new std::string();
  return *d;
}

// The run's directory, emptied and removed at exit.
std::string TempDir() {
  char name[] = "/tmp/velta_fuzz_index_XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  Dir() = name;
  std::atexit([] {
    for (const char* f : {"vorn.log", "vorn.0100.log", "vorn.0101.log", "vorn.0102.log"})
      std::remove((Dir() + "/" + f).c_str());
    rmdir(Dir().c_str());
  });
  return name;
}

const char* const kDates[] = {"20240101", "20240102", "20240103", "19991231"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = TempDir();
  if (size < 2) return 0;
  size_t file_len = get_le16(data);
  if (file_len > size - 2) file_len = size - 2;
  for (const char* kind : {"00", "01", "02"})
    std::remove((dir + "/vorn.01" + kind + ".log").c_str());
  FILE* f = std::fopen((dir + "/vorn.0101.log").c_str(), "wb");
  if (f == nullptr) std::abort();
  if (file_len > 0) std::fwrite(data + 2, 1, file_len, f);
  std::fclose(f);

  std::memcpy(glb_dss[0], "XY01", 4);
  glb_dss_counter = 1;
  if (LOG_Init(nullptr, &dir[0]) != 1) std::abort();
  if (LOG_Msg_Init() != 1) std::abort();

  const uint8_t* op = data + 2 + file_len;
  size_t left = size - 2 - file_len;
  char head[80];
  char extra[20] = {0};
  for (; left >= 5; op += 5, left -= 5) {
    std::memset(head, ' ', sizeof head);
    std::memcpy(head + 8, "01", 2);
    std::memcpy(head + 14, op + 1, 4);
    std::memcpy(head + 29, kDates[(op[0] >> 2) & 3], 8);
    head[18] = 'B';
    const uint32_t number = get_le32(op + 1);
    switch (op[0] & 3) {
      case 0:
        if (LOG_Is_Processed_Record(head, extra) == 0) LOG_Register_Record(head);
        break;
      case 1:
      case 2:
        LOG_Update_Last_Proc_Message(head, (op[0] & 3) == 1 ? 1 : 0);
        if (number != 0 && LOG_Is_Processed_Record(head, extra) != 1) std::abort();
        break;
      default: {
        char date[8];
        unsigned long processed = 0;
        LOG_Get_Last_Processed_Message(0, LOG_HIGH_PRIO, date, &processed);
      }
    }
  }
  LOG_End();
  Glb_Log_Mss.Initialize();
  return 0;
}
