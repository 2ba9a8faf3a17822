/*
 * Lets threads hand over packets tagged with a status through two global ring queues, and reads
 * the clock in seconds and hundredths. Collect copies a packet in at the tail and Withdraw copies
 * the oldest out at the head, each under the queue's own mutex. Neither waits: a full ring drops
 * the new packet and an empty one answers -1.
 */
#include "transport/sock_standin.h"

#include <cstring>
#include <ctime>

#include "common/common.h"

CMss_Arr::CMss_Arr(int initial, int rec_len, int)
    : recs_(new Rec[initial * 256]), cap_(initial * 256), head_(0), tail_(0), rec_len_(rec_len) {
  for (int i = 0; i < cap_; i++) {
    recs_[i].buf = new char[rec_len];
    std::memset(recs_[i].extra, 0, EXTRA_MESSAGE_DATA);
  }
}

CMss_Arr::~CMss_Arr() {
  for (int i = 0; i < cap_; i++) delete[] recs_[i].buf;
  delete[] recs_;
}

void CMss_Arr::Collect(int status, const char* data, int len, const char* source, const char* extra) {
  std::lock_guard<std::mutex> g(m_);
  // One slot stays free so that a full ring differs from an empty one: with 1536 slots, 1535
  // packets fit.
  if ((tail_ + 1) % cap_ == head_) return;
  Rec& r = recs_[tail_];
  if (len > rec_len_) len = rec_len_;
  if (len > 0) std::memcpy(r.buf, data, static_cast<size_t>(len));
  r.status = status;
  r.len = len;
  r.source = source;
  if (extra) std::memcpy(r.extra, extra, EXTRA_MESSAGE_DATA);
  tail_ = (tail_ + 1) % cap_;
}

int CMss_Arr::Withdraw(char* buffer, int* len, const char** source, char* extra) {
  std::lock_guard<std::mutex> g(m_);
  if (head_ == tail_) return -1;
  Rec& r = recs_[head_];
  if (r.len > 0) std::memcpy(buffer, r.buf, static_cast<size_t>(r.len));
  *len = r.len;
  if (source) *source = r.source;
  if (extra) std::memcpy(extra, r.extra, EXTRA_MESSAGE_DATA);
  head_ = (head_ + 1) % cap_;
  return r.status;
}

int CMss_Arr::Is_Any_Pkt() {
  std::lock_guard<std::mutex> g(m_);
  return head_ != tail_;
}

void CMss_Arr::Initialize() {
  std::lock_guard<std::mutex> g(m_);
  head_ = tail_ = 0;
}

CMss_Arr Glb_Send_Mss(6, 3300, 1);
CMss_Arr Glb_Recv_Mss(6, 3300, 1);

unsigned int COMMON_GetTime_Frc(unsigned int* num, unsigned int* den) {
  timespec ts;
  // The nanoseconds become 0 to 99 hundredths: 250000000 gives 25 over 100.
  clock_gettime(CLOCK_REALTIME, &ts);
  *den = 100;
  *num = static_cast<unsigned>(ts.tv_nsec / 10000000);
  return static_cast<unsigned>(ts.tv_sec);
}

unsigned int COMMON_GetLocTime_Frc(unsigned int* num, unsigned int* den) {
  return COMMON_GetTime_Frc(num, den);
}
