// Sending: framing a payload, the codec and cipher its send mode picks, and
// pushing the framed bytes out; plus the codec test hook.
#include <errno.h>
#include <poll.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "common/bytes.h"
#include "common/common.h"
#include "transport/bsd.h"
#include "transport/ksock_internal.h"
#include "transport/lz77.h"
#include "transport/rle.h"
#include "transport/tcpstatus.h"

using ksock_internal::kDecArea;
using ksock_internal::round8;

bool KSocket::IsReadyToSend(unsigned short len) const {
  return info_len + len + QVCP_HEADER_LEN < QVCP_MAX_BUF_LEN;
}

int KSocket::AdjustCompress(char* frame, char* payload, unsigned short len) {
  if (len >= LOW_LIMIT_SIZE_USE_COMPRESS && len <= HIGH_LIMIT_SIZE_USE_COMPRESS) {
    // The encoder reads the last 8-byte word whole: pad it with zeros so the
    // block depends on the payload alone.
    std::memcpy(ptr_alg8_buff_decom, payload, len);
    std::memset(ptr_alg8_buff_decom + len, 0, static_cast<size_t>(round8(len) - len));
    unsigned short n = RLE_Compression(ptr_alg8_buff_decom, ptr_alg8_buff_com, len);
    if (n != 65535 && n < len) {
      std::memcpy(frame, MARCA_QVRC, 4);
      std::memcpy(payload, ptr_alg8_buff_com, n);
      return n;
    }
    std::memcpy(frame, MARCA_QVCP, 4);
    return len;
  }
  if (bsd_dbc == nullptr) {
    // Without a compressor state the payload goes plain; the peer's
    // dictionary is not involved in a QVCP frame.
    std::memcpy(frame, MARCA_QVCP, 4);
    return len;
  }
  int n = bsd_compress(bsd_dbc, reinterpret_cast<unsigned char*>(payload), ptr_alg8_buff_decom, len,
                       kDecArea);
  if (n >= 0 && n < len) {
    std::memcpy(frame, MARCA_QVBC, 4);
    std::memcpy(payload, ptr_alg8_buff_decom, static_cast<size_t>(n));
    return n;
  }
  std::memcpy(frame, MARCA_QVNC, 4);
  return len;
}

int KSocket::AddRecToSend(char* payload, unsigned short len) {
  int before = info_len;
  int out_len = FrameRec(payload, len);
  if (info_len != before && !mss_pend) DoCheckSend();
  return out_len;
}

int KSocket::FrameRec(char* payload, unsigned short len) {
  if (state != CONN_STATE_OPENED) return len;
  if (len + QVCP_HEADER_LEN + info_len > QVCP_MAX_BUF_LEN) return 0;
  char* frame = info_to_send + info_len;
  char* body = frame + QVCP_HEADER_LEN;
  int out_len;
  std::memcpy(frame, MARCA_QVCP, 4);
  if (len == 0) {
    out_len = 0;
  } else {
    bool cipher = !socketssl && noencrypt == 0;
    bool compress = socketssl || nocompress == 0;
    if (cipher && len > CIPHER_MAX_PLAIN_LEN) {
      // The cipher takes at most 4000 bytes; sending the rest in clear is
      // not an option, so the payload is refused.
      LOG_Put_Err_Msg("Message of %d bytes too long to cipher; not sent\n", len);
      return len;
    }
    std::memcpy(body, payload, len);
    out_len = len;
    if (compress) out_len = AdjustCompress(frame, body, len);
    if (cipher) {
      if (!compress)
        std::memcpy(frame, MARCA_QVCE, 4);
      else if (std::memcmp(frame, MARCA_QVBC, 4) == 0)
        std::memcpy(frame, MARCA_QVBE, 4);
      else if (std::memcmp(frame, MARCA_QVNC, 4) == 0)
        std::memcpy(frame, MARCA_QVNE, 4);
      else if (std::memcmp(frame, MARCA_QVRC, 4) == 0)
        std::memcpy(frame, MARCA_QVRE, 4);
      else
        std::memcpy(frame, MARCA_QVCE, 4);
      int growth = crypt_encrypt_data(0, body, IDEA_DIRECT, 0, static_cast<unsigned short>(out_len));
      if (growth < 0) {
        // Cannot happen after the length check above; never send it plain.
        LOG_Put_Err_Msg("Message of %d bytes could not be ciphered; not sent\n", out_len);
        return len;
      }
      out_len += growth;
    }
  }
  put_le16(frame + 4, static_cast<uint16_t>(out_len));
  info_len += QVCP_HEADER_LEN + out_len;
  return out_len;
}

void KSocket::DoCheckSend() {
  unsigned int now = 0;
  bool have_now = false;
  while (info_len != 0) {
    int n = Send(info_to_send, info_len);
    if (n < 0) {
      mss_pend = 1;
      m_last_error = GetLastError();
      if (m_last_error == EAGAIN) return;
      Post(TCP_ERROR_NO_READY_FOR_SEND);
      DoClose(DO_CLOSE_TCP_SEND_ERROR_FOUND);
      return;
    }
    if (n == 0) {
      // Nothing taken: wait for writability as for EAGAIN.
      mss_pend = 1;
      wstate |= SOCK_STATE_SENDPENDING;
      return;
    }
    info_len -= n;
    if (info_len > 0) std::memmove(info_to_send, info_to_send + n, static_cast<size_t>(info_len));
    // One clock reading per call for both deadlines: each is a system call.
    if (!have_now) {
      now = COMMON_GetTime();
      have_now = true;
    }
    timeout_conn = now + static_cast<unsigned int>(time_chk_connection);
    timeout_snd = now + static_cast<unsigned int>(time_send_expired_warning);
    CancelExtraTimeSend();
    // Whatever is left is offered again at once, also with socketssl set, so
    // that no tail of a frame waits for a later frame to push it out.
  }
  mss_pend = 0;
}

void KSocket::WaitForSend(long seconds, long microseconds) {
  timespec ts;
  ts.tv_sec = seconds;
  ts.tv_nsec = microseconds * 1000;
  int fd = Get_Sockfd();
  if (fd == -1) {
    nanosleep(&ts, nullptr);
    return;
  }
  pollfd p;
  p.fd = fd;
  p.events = POLLOUT;
  p.revents = 0;
  ppoll(&p, 1, &ts, nullptr);
}

namespace {
unsigned int L_compression_test_not_shrunk = 0;
}  // namespace

// Runs one payload through a codec and back and discards the result. The
// work areas and the BSD states are the hook's own, so queued and
// half-received frames stay, and a live link's dictionaries stay in step with
// the peer's.
void KSocket::Compression_Test(char* data, unsigned short len) {
  if (data == nullptr || len == 0 || len > QVCP_MAX_BUF_LEN) return;
  std::vector<unsigned char> out(static_cast<size_t>(len) + TCP_MAX_BUF_LEN);
  std::vector<unsigned char> back(static_cast<size_t>(len) + 8);
  unsigned char* in = reinterpret_cast<unsigned char*>(data);
  if (m_compressed <= 1) {
    if (bsd_test_c == nullptr && bsd_test_d == nullptr) {
      bsd_test_c = bsd_comp_alloc();
      bsd_test_d = bsd_decomp_alloc();
      if (bsd_test_c != nullptr) bsd_comp_init(bsd_test_c, 1, 0, 0);
      if (bsd_test_d != nullptr) bsd_decomp_init(bsd_test_d, 1, 0, 0);
    }
    if (bsd_test_c == nullptr || bsd_test_d == nullptr) return;
    int n = bsd_compress(bsd_test_c, in, out.data(), len, static_cast<int>(out.size()));
    if (n >= len) {
      L_compression_test_not_shrunk++;
      bsd_incomp(bsd_test_d, in, len);
    } else {
      bsd_decompress(bsd_test_d, out.data(), n, back.data(), static_cast<int>(back.size()));
    }
  } else if (m_compressed == 2) {
    unsigned short n = Compression(in, out.data(), len);
    Decompression(out.data(), back.data(), n, static_cast<unsigned short>(back.size() > 65535 ? 65535 : back.size()));
  } else {
    if (len > RLE_MAX_LEN) return;
    alignas(8) unsigned char src[RLE_MAX_LEN];
    alignas(8) unsigned char block[RLE_MAX_BLOCK_LEN];
    alignas(8) unsigned char plain[RLE_MAX_LEN];
    std::memset(src, 0, sizeof src);
    std::memcpy(src, in, len);
    unsigned short n = RLE_Compression(src, block, len);
    if (n != RLE_ERROR_COMPRESS) RLE_Decompression(block, plain, 0, n, sizeof plain);
  }
}
