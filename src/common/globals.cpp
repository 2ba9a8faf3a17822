// The daily numbering of outgoing trade confirmations: the last sent date and
// number, read and advanced under one lock.
#include "common/globals.h"

#include <cstring>
#include <mutex>

char Glb_last_sent_date[9] = {0};
uint32_t Glb_last_sent_message_num = 0;

namespace {
std::mutex& last_sent_lock() {
  static std::mutex* m = new std::mutex;  // lives past every destructor
  return *m;
}
}  // namespace

void COMMON_Get_Last_Sent_Date(char* date8) {
  std::lock_guard<std::mutex> g(last_sent_lock());
  std::memcpy(date8, Glb_last_sent_date, 8);
}

void COMMON_Set_Last_Sent_Date(const char* date8) {
  std::lock_guard<std::mutex> g(last_sent_lock());
  std::memcpy(Glb_last_sent_date, date8, 8);
}

void COMMON_Restart_Sent_Numbering_On_New_Date(const char* date8) {
  std::lock_guard<std::mutex> g(last_sent_lock());
  if (std::memcmp(date8, Glb_last_sent_date, 8) != 0) {
    std::memcpy(Glb_last_sent_date, date8, 8);
    Glb_last_sent_message_num = 0;
  }
}

uint32_t COMMON_Next_Sent_Message_Num() {
  std::lock_guard<std::mutex> g(last_sent_lock());
  return ++Glb_last_sent_message_num;
}

void COMMON_Reset_Sent_Message_Num() {
  std::lock_guard<std::mutex> g(last_sent_lock());
  Glb_last_sent_message_num = 0;
}

uint32_t COMMON_Get_Sent_Message_Num() {
  std::lock_guard<std::mutex> g(last_sent_lock());
  return Glb_last_sent_message_num;
}
