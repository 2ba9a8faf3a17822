// Messages per second and MB/s through one loopback connection: a framed
// socket writing in each send mode to a framed socket that unframes, decodes
// and posts every message into its receive queue, beside raw TCP loopback
// writes and reads of the same routed messages.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../tests/support/frame_peer.h"
#include "../tests/transport/sock_fixture.h"
#include "transport/ksock.h"
#include "transport/slotm.h"

namespace {

// Sixteen different routed messages of the given total size, text-like with
// a few zero runs, so that the compressors see realistic repetition.
std::vector<std::string> Messages(size_t total) {
  std::vector<std::string> out;
  for (unsigned k = 0; k < 16; k++) {
    // The body is 19 bytes short of the total to leave room for what Routed adds, so total must be
    // above 19 or the unsigned subtraction wraps; 200 gives a 181-byte body.
    std::string body = Pattern(total - 19, k + 1);
    // The bound keeps each 12-byte stamp inside the body: with 181 bytes, stamps land at 0 and 97,
    // and 194 is past the end.
    for (size_t i = 0; i + 12 < body.size(); i += 97) std::memcpy(&body[i], "ORDER 000123", 12);
    out.push_back(Routed(body));
  }
  return out;
}

struct Link {
  // Both sockets hold a pointer to this queue, so it is declared before them and destroyed after
  // them.
  CMss_Arr q{6, 4000, CMSS_FIFO};
  std::unique_ptr<KSocket> tx{new KSocket};
  std::unique_ptr<KSocket> rx{new KSocket};
  std::vector<char> buf = std::vector<char>(4000);
  long delivered = 0;

  bool Open(int mode) {
    for (KSocket* k : {tx.get(), rx.get()}) {
      k->m_id = "D";
      k->m_id_len = 1;
      k->m_Recv_Mss = &q;
      k->mode_to_send = static_cast<uint16_t>(mode);
    }
    // The listener takes its port from the system.
    rx->Create(0, 0);
    if (!rx->Listen()) return false;
    char text[20];
    unsigned short port = 0;
    rx->GetSockName(text, port);
    tx->Connect(htonl(INADDR_LOOPBACK), port);
    // Both ends are polled in turn from this one thread, and the iteration cap turns a connection
    // that never completes into a false return.
    for (int i = 0; i < 100000 && (tx->GetState() != 3 || rx->GetState() != 3); i++) {
      tx->Sock_Check();
      rx->Sock_Check();
    }
    // Empties the queue of whatever connecting left there, so that delivered counts from zero.
    Drain();
    delivered = 0;
    return tx->GetState() == 3 && rx->GetState() == 3;
  }
  void Pump() {
    tx->Sock_Check();
    rx->Sock_Check();
    Drain();
  }
  void Drain() {
    int len;
    int st;
    // Withdraws until -1; entries with another status are taken out too but not counted.
    while ((st = q.Withdraw(buf.data(), &len, nullptr, nullptr)) != -1)
      if (st == TCP_STATUS_PACKET_RECEIVED) delivered++;
  }
};

void BM_Framed(benchmark::State& state) {
  int mode = static_cast<int>(state.range(0));
  size_t size = static_cast<size_t>(state.range(1));
  std::vector<std::string> msgs = Messages(size);
  Link link;
  if (!link.Open(mode)) {
    state.SkipWithError("no loopback connection");
    return;
  }
  long sent = 0;
  for (auto _ : state) {
    // The mask cycles through the sixteen messages, so the 17th send uses index 0 again. A return
    // of 0 from AddRecToSend means pumping and offering the same message again.
    std::string& m = msgs[static_cast<size_t>(sent) & 15];
    while (link.tx->AddRecToSend(&m[0], static_cast<unsigned short>(m.size())) == 0) link.Pump();
    sent++;
    if ((sent & 31) == 0) link.Pump();
  }
  // Messages still under way are collected after the timed loop, with a bounded number of pumps so
  // that a loss ends in an error instead of a hang.
  for (int i = 0; i < 1000000 && link.delivered < sent; i++) link.Pump();
  if (link.delivered != sent) state.SkipWithError("messages lost");
  state.SetItemsProcessed(sent);
  state.SetBytesProcessed(sent * static_cast<long>(size));
}

void BM_RawTcp(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  std::vector<std::string> msgs = Messages(size);
  FramePeer a, b;
  uint16_t port = a.Listen();
  if (port == 0 || !b.Connect(port) || !a.Accept()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  long sent = 0;
  size_t received = 0;
  std::vector<char> buf(65536);
  // Reads until recv gives 0 or less, so it relies on a socket that does not block when nothing is
  // waiting.
  auto read_some = [&] {
    ssize_t n;
    while ((n = recv(a.fd(), buf.data(), buf.size(), 0)) > 0) received += static_cast<size_t>(n);
  };
  for (auto _ : state) {
    const std::string& m = msgs[static_cast<size_t>(sent) & 15];
    size_t off = 0;
    // A send may take only part of the message, so off advances by what was taken; when nothing is
    // taken, reading the other end makes room.
    while (off < m.size()) {
      ssize_t n = send(b.fd(), m.data() + off, m.size() - off, MSG_NOSIGNAL);
      if (n > 0)
        off += static_cast<size_t>(n);
      else
        read_some();
    }
    sent++;
    if ((sent & 31) == 0) read_some();
  }
  // TCP keeps no message boundaries, so completion is judged by bytes: 32 messages of 200 make
  // 6,400.
  for (int i = 0; i < 1000000 && received < static_cast<size_t>(sent) * size; i++) read_some();
  state.SetItemsProcessed(sent);
  state.SetBytesProcessed(sent * static_cast<long>(size));
}

}  // namespace

BENCHMARK(BM_Framed)
    ->ArgNames({"mode", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3}, {200, 1024, 3072}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawTcp)->ArgName("bytes")->Arg(200)->Arg(1024)->Arg(3072)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
