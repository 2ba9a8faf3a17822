// The connection manager's threads over loopback, each beside plain TCP
// moving the same frame bytes between sockets with the same options:
// - ingest: a peer writes frames paced at a given rate (0: as fast as it
//   can); the connection thread reads, unframes and posts them, and the
//   reader takes them from the receive queue. Messages/s and the latency from
//   the peer's write to the reader's take (p50, p99).
// - send: routed messages collected into the send queue as fast as it takes
//   them; the send thread frames and writes them, and the peer reads them.
//   Messages/s from the first collect to the last frame read.
#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/frame_peer.h"
#include "raw_link.h"
#include "common/bytes.h"
#include "transport/dcon.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A routed message of the given total size whose body starts with the time
// it was written, filled in just before the write.
std::string StampedFrame(size_t total) {
  std::string body = Pattern(total - 19, 7);
  body.replace(0, 3, "100");
  return MakeFrame("QVCP", Routed(body));
}
const size_t kStampAt = 6 + 16 + 3;  // frame header, routed header, code

void Stamp(std::string& frame) {
  uint64_t t = static_cast<uint64_t>(NowNs());
  put_le32(&frame[kStampAt], static_cast<uint32_t>(t));
  put_le32(&frame[kStampAt + 4], static_cast<uint32_t>(t >> 32));
}

int64_t StampOf(const char* body) {
  return static_cast<int64_t>(get_le32(body + 3) | (static_cast<uint64_t>(get_le32(body + 7)) << 32));
}

// Writes count stamped frames, one every 1e9 / rate ns (rate 0: no pause).
void WritePaced(FramePeer& peer, size_t size, int rate, int count) {
  std::string frame = StampedFrame(size);
  auto start = Clock::now();
  for (int i = 0; i < count; i++) {
    if (rate > 0) std::this_thread::sleep_until(start + std::chrono::nanoseconds(int64_t{1000000000} * i / rate));
    Stamp(frame);
    if (!peer.Write(frame, 10000)) return;
  }
}

void Report(benchmark::State& state, std::vector<int64_t>& lat, int count, double seconds) {
  std::sort(lat.begin(), lat.end());
  state.counters["msgs/s"] = count / seconds;
  if (!lat.empty()) {
    state.counters["p50_us"] = lat[lat.size() / 2] / 1000.0;
    state.counters["p99_us"] = lat[lat.size() * 99 / 100] / 1000.0;
  }
  state.SetItemsProcessed(count);
}

// Opens the library's connection to a peer with the connection thread (and
// the send thread) running; false when the link did not open, the threads
// then left for CloseLibraryLink to end.
bool OpenLibraryLink(FramePeer& peer, int mode, std::thread* conn, std::thread* send) {
  DCON_DESCR& d = glb_DCon_DESCR;
  if (!DCON_Set_Defaults(&d)) return false;
  Glb_Send_Mss.Initialize();
  Glb_Recv_Mss.Initialize();
  uint16_t port = peer.Listen();
  d.fhost[0] = htonl(INADDR_LOOPBACK);
  d.tcp_port[0] = port;
  d.modesend = mode;
  *conn = std::thread(DCON_Init, &d);
  if (send != nullptr) *send = std::thread(DCON_Do_Send, &d);
  if (!peer.Accept(5000)) return false;
  auto end = Clock::now() + std::chrono::seconds(5);
  while (d.DCON_state != DCON_ST_NORMCON && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Glb_Recv_Mss.Initialize();
  return d.DCON_state == DCON_ST_NORMCON;
}

void CloseLibraryLink(FramePeer& peer, std::thread* conn, std::thread* send) {
  DCON_Request(&glb_DCon_DESCR, DCON_NEXT_STATE_TERMINATE);
  if (send != nullptr) Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  auto end = Clock::now() + std::chrono::seconds(20);
  while (peer.Drain() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  peer.Close();
  if (conn->joinable()) conn->join();
  if (send != nullptr && send->joinable()) send->join();
  Glb_Send_Mss.Initialize();
  Glb_Recv_Mss.Initialize();
}

void BM_ConnectionThreadIngest(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const size_t size = 100;
  for (auto _ : state) {
    FramePeer peer;
    std::thread conn;
    if (!OpenLibraryLink(peer, SENDPKTNORMAL, &conn, nullptr)) {
      CloseLibraryLink(peer, &conn, nullptr);
      state.SkipWithError("no link");
      return;
    }
    std::vector<int64_t> lat;
    lat.reserve(static_cast<size_t>(count));
    std::vector<char> buf(static_cast<size_t>(Glb_Recv_Mss.m_rec_len));
    auto start = Clock::now();
    std::thread writer([&] { WritePaced(peer, size, rate, count); });
    while (static_cast<int>(lat.size()) < count && Clock::now() - start < std::chrono::seconds(60)) {
      if (!Glb_Recv_Mss.Wait_For_Any_Pkt()) continue;
      int len = 0;
      if (Glb_Recv_Mss.Withdraw(buf.data(), &len, nullptr, nullptr) == TCP_STATUS_PACKET_RECEIVED)
        lat.push_back(NowNs() - StampOf(buf.data()));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    CloseLibraryLink(peer, &conn, nullptr);
    if (static_cast<int>(lat.size()) != count) state.SkipWithError("messages lost");
    Report(state, lat, count, seconds);
  }
}

// Hands each whole frame at the front of data (its body and length) to
// each; returns the bytes those frames take.
template <typename F>
size_t WalkFrames(const char* data, size_t have, F each) {
  size_t off = 0;
  while (have - off >= 6) {
    size_t l = get_le16(data + off + 4);
    if (have - off < 6 + l) break;
    each(data + off + 6, l);
    off += 6 + l;
  }
  return off;
}

void BM_RawTcpIngest(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const size_t size = 100;
  for (auto _ : state) {
    FramePeer peer, reader;
    int fd = RawLink(peer);
    if (fd < 0) {
      state.SkipWithError("no link");
      return;
    }
    std::vector<int64_t> lat;
    lat.reserve(static_cast<size_t>(count));
    std::string in;
    std::vector<char> buf(60000);
    auto start = Clock::now();
    std::thread writer([&] { WritePaced(peer, size, rate, count); });
    while (static_cast<int>(lat.size()) < count && Clock::now() - start < std::chrono::seconds(60)) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 2000);
      ssize_t n;
      while ((n = recv(fd, buf.data(), buf.size(), 0)) > 0) in.append(buf.data(), static_cast<size_t>(n));
      size_t off = WalkFrames(in.data(), in.size(),
                              [&](const char* body, size_t) { lat.push_back(NowNs() - StampOf(body + 16)); });
      in.erase(0, off);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    close(fd);
    if (static_cast<int>(lat.size()) != count) state.SkipWithError("messages lost");
    Report(state, lat, count, seconds);
  }
}

// Counts the non-empty frames a peer reads until count have come or the
// bound passes. Frames are walked in place; the buffer is compacted once per
// read, so the count costs what the reading does.
int ReadFrames(FramePeer& peer, int count) {
  int n = 0;
  auto end = Clock::now() + std::chrono::seconds(60);
  std::vector<char> buf(1 << 20);
  size_t have = 0;
  while (n < count && Clock::now() < end) {
    pollfd p{peer.fd(), POLLIN, 0};
    poll(&p, 1, 100);
    ssize_t r;
    while (have < buf.size() && (r = recv(peer.fd(), buf.data() + have, buf.size() - have, 0)) > 0) {
      have += static_cast<size_t>(r);
      size_t off = WalkFrames(buf.data(), have, [&](const char*, size_t l) { n += l > 0; });
      std::memmove(buf.data(), buf.data() + off, have - off);
      have -= off;
    }
  }
  return n;
}

void BM_SendThread(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  std::string msg = Routed(Pattern(200 - 19, 3));
  for (auto _ : state) {
    FramePeer peer;
    std::thread conn, send;
    if (!OpenLibraryLink(peer, mode, &conn, &send)) {
      CloseLibraryLink(peer, &conn, &send);
      state.SkipWithError("no link");
      return;
    }
    int read = 0;
    auto start = Clock::now();
    // The time message of the opening comes first.
    std::thread reader([&] { read = ReadFrames(peer, count + 1) - 1; });
    for (int i = 0; i < count; i++)
      Glb_Send_Mss.Collect(TCP_NO_ERROR, msg.data(), static_cast<int>(msg.size()), Glb_DS_Id, nullptr);
    reader.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    CloseLibraryLink(peer, &conn, &send);
    if (read != count) state.SkipWithError("messages lost");
    std::vector<int64_t> none;
    Report(state, none, count, seconds);
  }
}

void BM_RawTcpSend(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string frame = MakeFrame("QVCP", Routed(Pattern(200 - 19, 3)));
  for (auto _ : state) {
    FramePeer peer;
    int fd = RawLink(peer);
    if (fd < 0) {
      state.SkipWithError("no link");
      return;
    }
    int read = 0;
    auto start = Clock::now();
    std::thread reader([&] { read = ReadFrames(peer, count); });
    // One write a message, as the send thread offers each framed record.
    for (int i = 0; i < count; i++) {
      size_t off = 0;
      while (off < frame.size()) {
        ssize_t n = ::send(fd, frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
          off += static_cast<size_t>(n);
        } else {
          pollfd p{fd, POLLOUT, 0};
          poll(&p, 1, 100);
        }
      }
    }
    reader.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    if (read != count) state.SkipWithError("messages lost");
    std::vector<int64_t> none;
    Report(state, none, count, seconds);
  }
}

}  // namespace

BENCHMARK(BM_ConnectionThreadIngest)
    ->ArgNames({"rate", "msgs"})
    ->Args({10000, 20000})
    ->Args({0, 100000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTcpIngest)
    ->ArgNames({"rate", "msgs"})
    ->Args({10000, 20000})
    ->Args({0, 100000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendThread)
    ->ArgNames({"mode", "msgs"})
    ->Args({SENDPKTNORMAL, 100000})
    ->Args({SENDPKTCOMPRESS, 100000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTcpSend)->ArgName("msgs")->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
