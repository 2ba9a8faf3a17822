// Receiving: reading the stream, cutting it into frames by their markers and
// lengths, undoing the cipher and the codec, and posting each payload.
#include <errno.h>

#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "common/common.h"
#include "transport/bsd.h"
#include "transport/ksock_internal.h"
#include "transport/queues.h"
#include "transport/rle.h"
#include "transport/routix.h"

using ksock_internal::kDecArea;
using ksock_internal::round8;

namespace {

// Marker order of the receiver's comparison, with the kind each gives.
struct Marker {
  const char* text;
  int kind;
};
const Marker kMarkers[] = {
    {MARCA_QVCP, PKT_NORMAL},          {MARCA_QVNC, PKT_SINCOMPRIMIDO_BSD},
    {MARCA_QVBC, PKT_COMPRIMIDO_BSD},  {MARCA_QVRC, PKT_COMPRIMIDO_RLE},
    {MARCA_QVBE, PKT_COMYENCRYPT_BSD}, {MARCA_QVRE, PKT_COMYENCRYPT_RLE},
    {MARCA_QVNE, PKT_SINCOMYENCRYPT},  {MARCA_QVCE, IDEA_DIRECT},
};

int marker_kind(const char* p) {
  for (const Marker& m : kMarkers)
    if (std::memcmp(p, m.text, 4) == 0) return m.kind;
  return 0;
}

const int kCipherHeader = 20;

}  // namespace

bool KSOCK_Rle_Block_Ok(const unsigned char* block, int len) {
  if (len < 40) return false;
  int plain = get_le16(block);
  if (plain < 1 || plain > HIGH_LIMIT_SIZE_USE_COMPRESS) return false;
  int words = (plain + 7) / 8;
  int present = 0;
  for (int g = 0; g < 4; g++) {
    uint64_t mask = (static_cast<uint64_t>(get_be32(block + 8 + 8 * g)) << 32) | get_be32(block + 12 + 8 * g);
    int in_group = words - 64 * g;
    if (in_group <= 0) {
      if (mask != 0) return false;
      continue;
    }
    if (in_group < 64 && (mask >> in_group) != 0) return false;
    present += __builtin_popcountll(mask);
  }
  return len == 40 + 8 * present;
}

// Only an open link holds back at the mark. Closing reads and unframes on
// regardless, the linger bounding it: what is left unread when the socket
// closes is lost to the connection.
bool KSocket::RecvQueueFull() {
  return state == CONN_STATE_OPENED && m_Recv_Mss != nullptr &&
         m_Recv_Mss->Queued_Records() >= CMSS_HIGH_WATER_RECORDS;
}

void KSocket::DoCheckRcv() {
  if (rec_counter) return;
  // Only an open or closing connection has a stream to read.
  if (Get_Sockfd() == -1 || (state != CONN_STATE_OPENED && state != CONN_STATE_CLOSING)) return;
  rec_counter = 1;
  // Frames held back while the queue was full go first.
  if (len_recved > 0) TakeReceived();
  for (;;) {
    // A full receive queue stops the reading; what the peer sends meanwhile
    // waits in the system's buffers and TCP holds the peer back.
    if (RecvQueueFull()) {
      rx_paused = 1;
      rec_counter = 0;
      return;
    }
    int room = QVCP_MAX_BUF_LEN - len_recved;
    if (room <= 0) break;
    int n = Receive(ptr_alg8_buff_recv + len_recved, room);
    if (n <= 0) break;
    len_recved = static_cast<uint16_t>(len_recved + n);
    timeout_rcv = SetTimeOut(time_rcv_connection);
    CancelExtraTimeRecv();
    TakeReceived();
  }
  rx_paused = 0;
  m_last_error = GetLastError();
  if (m_last_error != 0 && m_last_error != EAGAIN) {
    if (state == CONN_STATE_CLOSING) {
      ForceClose();
    } else {
      char text[300];
      int n = std::snprintf(text, sizeof text, "%.*s > Tcp-error = %d", m_id_len > 200 ? 200 : m_id_len,
                            m_id, m_last_error);
      DCON_Put_Message_In_Recv_Array(m_Recv_Mss, TCP_ERROR_RECEIVE, text, n + 1, m_id, nullptr, 0, 0);
      DoClose(DO_CLOSE_TCP_REC_ERROR_FOUND);
    }
  } else if (state == CONN_STATE_CLOSING && do_close_last_reason == 0) {
    do_close_last_reason = DO_CLOSE_TCP_REM_CLOSED;
  }
  rec_counter = 0;
}

// Deciphers a method-3 payload in place; the plain length, or -1 when the
// cipher header does not match the bytes that carry it.
int KSocket::Decipher(char* payload, int len) {
  if (len < kCipherHeader) return -1;
  int plain = get_le16(payload);
  if (plain > CIPHER_MAX_PLAIN_LEN || kCipherHeader + round8(plain) != len) return -1;
  int growth = crypt_decrypt_data(0, payload, IDEA_DIRECT, 0, static_cast<unsigned short>(len));
  if (growth == CRYPT_BAD_FRAME) return -1;
  int out = len - growth;
  if (out < 0 || out > len) return -1;
  return out;
}

void KSocket::DeliverRle(char* block, int len) {
  if (len > TCP_MAX_BUF_CMP || !KSOCK_Rle_Block_Ok(reinterpret_cast<unsigned char*>(block), len)) {
    BadFrame();
    return;
  }
  std::memcpy(ptr_alg8_buff_com, block, static_cast<size_t>(len));
  unsigned short n = RLE_Decompression(ptr_alg8_buff_com, ptr_alg8_buff_decom, 0, len, kDecArea);
  if (n == 0) {
    BadFrame();
    return;
  }
  Deliver(reinterpret_cast<char*>(ptr_alg8_buff_decom), n);
}

void KSocket::DeliverBsd(char* data, int len) {
  if (bsd_dbd == nullptr) {
    BadFrame();
    return;
  }
  int n = bsd_decompress(bsd_dbd, reinterpret_cast<unsigned char*>(data), len, ptr_alg8_buff_decom,
                         QVCP_MAX_BUF_LEN);
  if (n < 0 || n == DECOMP_FATALERROR || n > QVCP_MAX_BUF_LEN) {
    // The dictionary no longer matches the peer's, so every later frame of
    // this connection could decode to wrong bytes: the connection is closed
    // (both dictionaries start afresh with the next one).
    BadFrame();
    rx_broken = 1;
    return;
  }
  Deliver(reinterpret_cast<char*>(ptr_alg8_buff_decom), n);
}

void KSocket::TakeReceived() {
  if (rx_desync) {
    len_recved = 0;
    len_to_recv = 0;
    return;
  }
  char* b = reinterpret_cast<char*>(ptr_alg8_buff_recv);
  int pos = 0;  // start of the unconsumed bytes; compacted once at the end
  int have = len_recved;
  for (;;) {
    // Complete frames wait in the buffer while the receive queue is full.
    if (have - pos >= QVCP_HEADER_LEN && RecvQueueFull()) {
      rx_paused = 1;
      break;
    }
    if (len_to_recv == 0) {
      if (have - pos < QVCP_HEADER_LEN) break;
      int kind = marker_kind(b + pos);
      int l = get_le16(b + pos + 4);
      if (kind == 0 || l > QVCP_MAX_BUF_LEN) {
        // Out of step with the peer (a bad marker is also what a wrong length
        // in an earlier header leads to): the frames read with it are lost,
        // so the link closes and the next connection's log request asks for
        // them again.
        Post(TCP_BAD_DATA_RECEIVED);
        len_recved = 0;
        len_to_recv = 0;
        rx_desync = 1;
        DoClose(DO_CLOSE_TCP_REC_ERROR_FOUND);
        return;
      }
      pos += QVCP_HEADER_LEN;
      flag_test = kind;
      if (l == 0) continue;  // keep-alive
      len_to_recv = static_cast<uint16_t>(l);
    }
    if (have - pos < len_to_recv) break;
    char* p = b + pos;
    int l = len_to_recv;
    pos += l;
    len_to_recv = 0;
    switch (flag_test) {
      case PKT_NORMAL:
        Deliver(p, l);
        break;
      case PKT_SINCOMPRIMIDO_BSD:
        Deliver(p, l);
        if (bsd_dbd) bsd_incomp(bsd_dbd, reinterpret_cast<unsigned char*>(p), l);
        break;
      case PKT_COMPRIMIDO_BSD:
        DeliverBsd(p, l);
        break;
      case PKT_COMPRIMIDO_RLE:
        DeliverRle(p, l);
        break;
      default: {  // the four ciphered kinds
        int plain = Decipher(p, l);
        if (plain < 0) {
          BadFrame();
          break;
        }
        if (flag_test == IDEA_DIRECT) {
          Deliver(p, plain);
        } else if (flag_test == PKT_SINCOMYENCRYPT) {
          Deliver(p, plain);
          if (bsd_dbd) bsd_incomp(bsd_dbd, reinterpret_cast<unsigned char*>(p), plain);
        } else if (flag_test == PKT_COMYENCRYPT_BSD) {
          DeliverBsd(p, plain);
        } else {
          DeliverRle(p, plain);
        }
        break;
      }
    }
    if (rx_broken) {
      rx_broken = 0;
      len_recved = 0;
      len_to_recv = 0;
      DoClose(DO_CLOSE_TCP_REC_ERROR_FOUND);
      return;
    }
  }
  if (pos > 0) {
    have -= pos;
    if (have > 0) std::memmove(b, b + pos, static_cast<size_t>(have));
  }
  len_recved = static_cast<uint16_t>(have);
}
