// Clock synchronisation with the data server: the time message's stamps and
// the offset they give, the answer on receipt and the exchange's start.
#include "transport/dcon.h"

#include <cstring>
#include <ctime>
#include <string>

#include "common/bytes.h"
#include "common/common.h"
#include "message/classid.h"
#include "transport/routix.h"
#include "transport/thrct.h"

namespace {

// The time message's code as its three digits lead the body.
const char kTimeCode[3] = {static_cast<char>('0' + MSS_TIME_CHECK / 100),
                           static_cast<char>('0' + MSS_TIME_CHECK / 10 % 10),
                           static_cast<char>('0' + MSS_TIME_CHECK % 10)};

// Stamp structure offsets inside the time message's body.
const int kNextPosition = OFFSET_POSITION;
const int kLogged = OFFSET_POSITION + 2;
const int kNumera = kLogged + 4 * TIME_SLOTS;
const int kDenomi = kNumera + 4 * TIME_SLOTS;
const int kStampsEnd = kDenomi + 4 * TIME_SLOTS;  // 171
static_assert(kStampsEnd - OFFSET_POSITION == TIME_STR_LEN, "TIME_STR is 74 bytes");

// t read back as local time after being broken down as UTC gives the local
// zone's distance, which the stamp takes off.
uint32_t to_local_seconds(unsigned int t) {
  time_t tt = static_cast<time_t>(t);
  tm b;
  gmtime_r(&tt, &b);
  b.tm_isdst = -1;
  time_t m = mktime(&b);
  return static_cast<uint32_t>(static_cast<int64_t>(tt) - (static_cast<int64_t>(m) - tt));
}

void stamp_slot(unsigned char* body, int i) {
  unsigned int f = 0, r = 0, t;
  if (i % 4 == 0 || i % 4 == 3)
    t = COMMON_GetTime_Frc(&f, &r);
  else
    t = COMMON_GetLocTime_Frc(&f, &r);
  put_le32(body + kLogged + 4 * i, to_local_seconds(t));
  put_le32(body + kNumera + 4 * i, f);
  put_le32(body + kDenomi + 4 * i, r);
}

void install_offset(const unsigned char* body) {
  uint64_t r2 = get_le32(body + kDenomi + 8);
  uint64_t t2 = static_cast<uint64_t>(get_le32(body + kLogged + 8)) * r2 + get_le32(body + kNumera + 8);
  uint64_t t5 = static_cast<uint64_t>(get_le32(body + kLogged + 20)) * r2 + get_le32(body + kNumera + 20);
  uint64_t t3 = static_cast<uint64_t>(get_le32(body + kLogged + 12)) * r2;
  uint64_t r3 = get_le32(body + kDenomi + 12);
  if (r3 != 0) t3 += static_cast<uint64_t>(get_le32(body + kNumera + 12)) * r2 / r3;
  int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(t3 - ((t2 + t5) >> 1)));
  COMMON_Adjust_Time(offset);
  unsigned int now = COMMON_GetTime();
  L_process_this_time = now;
  L_process_last_time = 0;
  L_next_check_time = now + ELAPSED_TIME_TO_CHECK;
}

// Stamps a time message in place. routed/routed_len: the whole routed message
// (for the answer); body/body_len: its body. 0 consumed, 1 pass on, -1 bad.
int handle_time_message(unsigned char* routed, int routed_len, unsigned char* body, int body_len,
                        const char* source) {
  if (body_len < kStampsEnd) {
    LOG_Put_Err_Msg("Time message dropped: body of %d bytes cannot hold its stamps\n", body_len);
    return -1;
  }
  for (;;) {
    unsigned int np = get_le16(body + kNextPosition);
    int i = static_cast<int>(np / 4);
    if (i >= TIME_SLOTS) {
      LOG_Put_Err_Msg("Time message dropped: stamp position %u is past the six slots\n", np);
      return -1;
    }
    stamp_slot(body, i);
    if (i > 4) {
      install_offset(body);
      return 0;
    }
    put_le16(body + kNextPosition, static_cast<uint16_t>(np + 4));
    if (i % 2 == 1) continue;
    if (source != nullptr && source[0] == Glb_DS_Id[0])
      Glb_Send_Mss.Collect(TCP_NO_ERROR, reinterpret_cast<const char*>(routed), routed_len,
                           Glb_DS_Id, nullptr);
    return 1;
  }
}

}  // namespace

int DCON_Clock_Received(const char* routed, int n, int skip, const char* source, const char** body) {
  if (n - skip < 3 || std::memcmp(routed + skip, kTimeCode, 3) != 0) return 1;

  // The stamps are written into a copy: the received bytes may live in an
  // area the caller does not let us change. Both the answer and the posted
  // message carry the new stamps.
  thread_local std::string copy;
  copy.assign(routed, static_cast<size_t>(n));
  unsigned char* c = reinterpret_cast<unsigned char*>(&copy[0]);
  int r = handle_time_message(c, n, c + skip, n - skip, source);
  if (r != 1) return 0;
  *body = copy.data() + skip;
  return 1;
}

int DCON_Format_time_message() {
  L_next_check_time = COMMON_GetTime() + ELAPSED_TIME_TO_CHECK;
  unsigned char m[MAX_TIME_MESSAGE_LEN];
  std::memset(m, 0, sizeof m);
  const int body_len = TIME_MESSAGE_LEN - HEAD_FIX_DATA_LEN - 3;  // 188
  put_le16(m + 0, ENVIA_EQUIPO);
  put_le16(m + 2, TIME_MESSAGE_LEN);
  put_le16(m + 4, TIME_MESSAGE_TYPE);
  put_le16(m + 6, TIME_MESSAGE_PRIORITY);
  std::memcpy(m + 8, Glb_Local_Machine, 4);
  put_le16(m + OFFSET_TO_NUM_DEST, 0);
  put_le16(m + 14, body_len + 3);
  unsigned char* body = m + HEAD_FIX_DATA_LEN;
  std::memcpy(body, kTimeCode, 3);
  std::memcpy(body + 3, Glb_Local_Machine, 4);
  put_le16(body + kNextPosition, 8);
  handle_time_message(m, TIME_MESSAGE_LEN, body, body_len + 3, Glb_DS_Id);
  return 1;
}
