// The framed socket's receive path on hostile bytes: unframing, decoding by
// marker (RLE, BSD, cipher), the routed-header skip and the time message, as
// if the bytes had arrived from the data server in pieces.
//
// Input: byte 0 chooses the size of the pieces the stream arrives in (1 to
// 256 bytes, or everything at once for 0); the rest is the stream.
#include <cstdint>
#include <cstring>
#include <vector>

#include "transport/bsd.h"
#include "transport/dcon.h"
#include "transport/ksock.h"
#include "transport/queues.h"
#include "transport/slotm.h"

namespace {

KSocket* Socket() {
  static KSocket* ks = [] {
    KSocket* k = new KSocket;
    k->m_id = "D";
    k->m_id_len = 1;
    k->m_Recv_Mss = new CMss_Arr(6, QVCP_MAX_BUF_LEN, CMSS_FIFO);
    return k;
  }();
  return ks;
}

void Drain(CMss_Arr& q, std::vector<char>& buf) {
  int len;
  while (q.Withdraw(buf.data(), &len, nullptr, nullptr) != -1) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  KSocket& ks = *Socket();
  static std::vector<char> buf(QVCP_MAX_BUF_LEN);
  ks.state = CONN_STATE_OPENED;
  ks.len_recved = 0;
  ks.len_to_recv = 0;
  bsd_decomp_init(ks.bsd_dbd, 1, 0, 0);
  size_t piece = data[0] == 0 ? size : data[0];
  const uint8_t* p = data + 1;
  size_t left = size - 1;
  while (left > 0) {
    size_t room = QVCP_MAX_BUF_LEN - ks.len_recved;
    size_t n = left < piece ? left : piece;
    if (n > room) n = room;
    if (n == 0) break;
    std::memcpy(ks.ptr_alg8_buff_recv + ks.len_recved, p, n);
    ks.len_recved = static_cast<uint16_t>(ks.len_recved + n);
    p += n;
    left -= n;
    ks.TakeReceived();
    // A frame that breaks the BSD dictionary starts a close; go on reading.
    ks.state = CONN_STATE_OPENED;
    Drain(*ks.m_Recv_Mss, buf);
    Drain(Glb_Send_Mss, buf);
  }
  return 0;
}
