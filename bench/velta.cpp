// The client API end to end over loopback, beside plain TCP moving the same
// frame bytes:
// - session: a host logs in to a loopback data server that accepts the login
//   and then writes orders (111 and 121 alternately, each with its own
//   data-server number in the head) in a given send mode, paced at a given
//   rate (0: as fast as it can). For each order the host's OnMessageReceived
//   takes it, reads 10 fields and finishes it. Messages/s, and the latency
//   from the server's write to the callback's entry (p50, p99) and to the
//   finish (done_p50, done_p99). pump 1: the host's master thread sits in a
//   ProcessMyEvents loop, the callbacks running in its windows; pump 0: it
//   never calls it, so callbacks run whenever the dispatcher raises them.
//   Messages/s run from the first timed write to the last finish; login and
//   logout (the logout waits seconds for the workers) are outside it.
//   --latency-file=PATH writes each timed order's write time and latency and
//   the ids of the threads (see bench/session_sched.py).
// - raw: the same frames read by a plain socket that only walks the lengths;
//   raw handoff: its reader posts each frame to a second thread, which takes
//   the arrival time, as the connection thread hands packets to the
//   dispatcher.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "frame_peer.h"
#include "peer_codec.h"
#include "script_parse.h"
#include "raw_link.h"
#include "remove_tree.h"
#include "session_run.h"
#include "velta/velta.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

char* C(const char* s) { return const_cast<char*>(s); }

const size_t kNumberAt = 17;  // NUMERO_DATASERVER in the head

// The message a script's send line describes; empty when it does not parse.
std::string Build(const std::string& line) {
  std::string error;
  const peer::Layouts* layouts = peer::DefaultLayouts(&error);
  peer::Step step;
  if (layouts == nullptr || !peer::ParseStep(line, *layouts, &step, &error)) {
    std::fprintf(stderr, "%s: %s\n", line.c_str(), error.c_str());
    return std::string();
  }
  return peer::BuildMessage(step);
}

// A routed message from the data server around a body.
std::string FromServer(const std::string& body) {
  std::string m = Routed(body);
  std::memcpy(&m[8], "DS01", 4);
  return m;
}

// The two orders the server writes, alternately; the number is patched in.
struct Orders {
  std::string body[2];
  bool ok = false;
  Orders() {
    const char* codes[2] = {"111", "121"};
    for (int i = 0; i < 2; i++)
      body[i] = Build(std::string("send ") + codes[i] +
                      " NUMERO_DATASERVER=1 CODIGO_DATASERVER=01 FECHA=20260301 clase_mensaje=8"
                      " bandera=A bandera_prioridad=N mercado=69 sub_mercado=B codigo_postura=P000000001"
                      " usuario_postura=U001 o_d=O");
    ok = !body[0].empty() && !body[1].empty();
  }
  // The framed order of that number, as the server writes it in the mode.
  std::string Frame(PeerCodec& codec, int mode, uint32_t number) {
    std::string b = body[number & 1];
    put_le32(&b[kNumberAt], number);
    return codec.Encode(mode, FromServer(b));
  }
};

// Writes count orders numbered from first, one every 1e9 / rate ns (rate 0:
// no pause), each framed before its write time is taken; false when a write
// failed. An order is framed at its own time, as the engine's sender builds
// its message: framed right after the previous write, it would compete with
// the client reading that one.
bool WritePaced(FramePeer& peer, PeerCodec& codec, Orders& orders, int mode, uint32_t first, int rate,
                int count, std::vector<int64_t>* written) {
  auto start = Clock::now();
  for (int i = 0; i < count; i++) {
    if (rate > 0) std::this_thread::sleep_until(start + std::chrono::nanoseconds(int64_t{1000000000} * i / rate));
    std::string frame = orders.Frame(codec, mode, first + static_cast<uint32_t>(i));
    (*written)[static_cast<size_t>(i)] = NowNs();
    if (!peer.Write(frame, 10000)) return false;
    peer.inbox().clear();  // what the client sends is not looked at
  }
  return true;
}

// ---- the session ------------------------------------------------------------

// Takes each order in its callback, reads 10 fields and finishes it, noting
// the callback's entry and the finish against the order's place in the run.
class BenchHost : public CVelta {
 public:
  BenchHost(uint32_t first, int count)
      : first_(first), entry_(static_cast<size_t>(count)), done_(static_cast<size_t>(count)) {}

  void OnMessageReceived(char* type_name, unsigned int number) override {
    const int64_t entry = NowNs();
    if (TakeMessage(type_name, number) != 0) {
      failures_++;
      return;
    }
    static const char* const kFields[10] = {"numero_dataserver", "codigo_dataserver", "fecha",
                                            "clase_mensaje",     "bandera",           "bandera_prioridad",
                                            "mercado",           "sub_mercado",       "codigo_postura",
                                            "usuario_postura"};
    char out[2048];
    uint32_t seq = 0;
    for (const char* f : kFields) {
      GetField(C(f), out);
      if (f == kFields[0]) seq = get_le32(out);
    }
    if (FinishMessageProcess(type_name, number) != 0) failures_++;
    const int64_t done = NowNs();
    const size_t i = seq - first_;
    if (seq < first_ || i >= entry_.size() || entry_[i] != 0) {
      failures_++;
      return;
    }
    entry_[i] = entry;
    done_[i] = done;
    received_.fetch_add(1, std::memory_order_release);
  }
  // Code 0 is the thread-wait notice of a logout, not a fault.
  void OnError(int code, char* text, int, int) override {
    if (code == 0) return;
    // Any report is a fault of the run (the runner stops on it): its text goes to stderr.
    std::fprintf(stderr, "OnError %d: %s\n", code, text != nullptr ? text : "");
    int none = 0;
    first_error_.compare_exchange_strong(none, code);
    errors_++;
  }

  int received() const { return received_.load(std::memory_order_acquire); }
  int failures() const { return failures_.load(); }
  int errors() const { return errors_.load(); }
  int first_error() const { return first_error_.load(); }
  const std::vector<int64_t>& entry() const { return entry_; }
  const std::vector<int64_t>& done() const { return done_; }

 private:
  uint32_t first_;
  std::vector<int64_t> entry_, done_;  // written on the callback's thread, read after the run
  std::atomic<int> received_{0}, failures_{0}, errors_{0}, first_error_{0};
};

// A working directory of its own: the session reads vorn.cfg there and writes
// its log and index files.
class WorkDir {
 public:
  WorkDir() {
    char tmpl[] = "/tmp/velta_bench_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
    char old[1024];
    if (getcwd(old, sizeof old) != nullptr) old_ = old;
    ok_ = !path_.empty() && chdir(path_.c_str()) == 0;
  }
  ~WorkDir() {
    if (!old_.empty()) (void)!chdir(old_.c_str());
    RemoveTree(path_);
  }
  bool ok() const { return ok_; }

 private:
  std::string path_, old_;
  bool ok_ = false;
};

// Reads until the client's login arrives, waiting at most timeout_ms.
bool AwaitLogin(FramePeer& link, PeerCodec& codec, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    pollfd p{link.fd(), POLLIN, 0};
    poll(&p, 1, 10);
    if (!link.Drain()) return false;
    Frame f;
    while (link.NextFrame(&f)) {
      std::string routed;
      if (f.payload.empty() || !codec.Decode(f, &routed) || routed.size() < 19) continue;
      if (routed.compare(16 + get_le16(&routed[12]), 3, "201") == 0) return true;
    }
  }
  return false;
}

// Numbers are never reused in the process, so no order is taken for a repeat.
uint32_t g_next_number = 1;

// --latency-file: each order of the session run, for bench/session_sched.py.
std::string g_latency_file;

// The workers Login starts, in the order it starts them.
const char* const kWorkerRoles[] = {"log-writer", "dispatcher", "sender", "connection"};

void BM_VeltaSession(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  const int count = static_cast<int>(state.range(2));
  const bool pump = state.range(3) != 0;
  Orders orders;
  // With the expiry a data server gives: without it every interval of the
  // link is 0, and a pass of the connection thread that finds nothing to read
  // once the clock's second has turned reports a receive time-out.
  const std::string accept = Build(
      "send 201 BANDERA_LOGIN=S TIEMPO_EXPIRACION_CONEXION=80 CODIGO_SUCURSAL_INGRESADA_4C=BR4C EQUIPO_USUARIO=EQ01");
  if (!orders.ok || accept.empty()) {
    state.SkipWithError("layouts");
    return;
  }
  for (auto _ : state) {
    WorkDir dir;
    FramePeer server;
    const uint16_t port = server.Listen();
    if (!dir.ok() || port == 0) {
      state.SkipWithError("no directory or port");
      return;
    }
    std::ofstream("vorn.cfg") << "data_server DS01\nds_ip_address 127.0.0.1\nds_tcp_port " << port
                              << "\nlocal_code M001\nuser_code U001\nbranch_code B0000001\n"
                                 "user_name alice\npassword secret\ntransaction_feed 1\n";
    // Order 0 is a warm-up: the run starts once the host has finished it.
    const uint32_t first = g_next_number;
    g_next_number += static_cast<uint32_t>(count) + 1;
    BenchHost host(first, count + 1);
    std::vector<int64_t> written(static_cast<size_t>(count) + 1);
    std::atomic<bool> stop{false}, wrote{false};
    std::atomic<int64_t> start_ns{0};
    Usage from;  // written by the server thread before it starts the timed writes
    std::atomic<long> server_id{0};
    std::thread srv([&] {
      server_id = ThisThreadId();
      PeerCodec codec;
      if (!server.Accept(10000) || !AwaitLogin(server, codec, 10000)) return;
      if (!server.Write(codec.Encode(mode, FromServer(accept)))) return;
      std::vector<int64_t> warm(1);
      if (!WritePaced(server, codec, orders, mode, first, 0, 1, &warm)) return;
      const auto end = Clock::now() + std::chrono::seconds(10);
      while (host.received() < 1 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::microseconds(100));
      if (host.received() < 1) return;
      written[0] = warm[0];
      std::vector<int64_t> w(static_cast<size_t>(count));
      from = Usage::Now();
      start_ns = NowNs();
      bool ok = WritePaced(server, codec, orders, mode, first + 1, rate, count, &w);
      std::copy(w.begin(), w.end(), written.begin() + 1);
      wrote = ok;
      // Keeps the link until the client logs out.
      const auto last = Clock::now() + std::chrono::seconds(120);
      while (!stop && Clock::now() < last) {
        pollfd p{server.fd(), POLLIN, 0};
        poll(&p, 1, 10);
        if (!server.Drain()) break;
        server.inbox().clear();
      }
    });
    const std::vector<long> before = ThreadIds();
    if (host.Login(nullptr, nullptr) != 0) {
      stop = true;
      srv.join();
      state.SkipWithError("login refused");
      return;
    }
    const std::vector<long> workers = NewThreads(before, ThreadIds());
    const auto end = Clock::now() + std::chrono::seconds(90);
    while (host.received() < count + 1 && Clock::now() < end) {
      if (pump) {
        host.ProcessMyEvents();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    const int64_t stop_ns = NowNs();
    const Usage to = Usage::Now();
    const int errors = host.errors(), first_error = host.first_error();
    stop = true;
    srv.join();
    host.Logout();
    const int got = host.received();
    if (got != count + 1 || !wrote || host.failures() != 0) {
      state.SkipWithError(("received " + std::to_string(got) + " of " + std::to_string(count + 1) + ", " +
                           std::to_string(host.failures()) + " failures")
                              .c_str());
      return;
    }
    std::vector<int64_t> to_entry, to_done;
    for (size_t i = 1; i < written.size(); i++) {
      to_entry.push_back(host.entry()[i] - written[i]);
      to_done.push_back(host.done()[i] - written[i]);
    }
    if (!g_latency_file.empty()) {
      std::vector<std::pair<long, std::string>> threads = {{ThisThreadId(), pump ? "host-pump" : "host"},
                                                           {server_id.load(), "server"}};
      for (size_t i = 0; i < workers.size(); i++)
        threads.emplace_back(workers[i], workers.size() == 4 ? kWorkerRoles[i] : "library");
      if (!WriteLatencies(g_latency_file, threads, written, host.entry())) {
        state.SkipWithError("latency file not written");
        return;
      }
    }
    const double seconds = (stop_ns - start_ns) / 1e9;
    state.counters["msgs"] = count;
    state.counters["msgs/s"] = count / seconds;
    PerOrder(state, from, to, count);
    // Errors the host was told of before the logout, and the first one's code.
    state.counters["errors"] = errors;
    state.counters["first_error"] = first_error;
    Percentiles(state, to_entry, "");
    Percentiles(state, to_done, "done_");
  }
}

// ---- plain TCP --------------------------------------------------------------

// The reader notes each frame's arrival itself or, with handoff, posts it to
// a second thread over a semaphore, as the library's connection thread posts
// to its dispatcher: the floor of that handoff on this machine.
void BM_RawTcp(benchmark::State& state, bool handoff) {
  const int mode = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  const int count = static_cast<int>(state.range(2));
  Orders orders;
  if (!orders.ok) {
    state.SkipWithError("layouts");
    return;
  }
  for (auto _ : state) {
    FramePeer peer;
    const int fd = RawLink(peer);
    if (fd < 0) {
      state.SkipWithError("no link");
      return;
    }
    std::vector<int64_t> written(static_cast<size_t>(count)), read_at;
    read_at.reserve(static_cast<size_t>(count));
    sem_t posted;
    sem_init(&posted, 0, 0);
    std::thread taker;
    if (handoff)
      taker = std::thread([&] {
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 60;
        while (static_cast<int>(read_at.size()) < count && sem_timedwait(&posted, &until) == 0)
          read_at.push_back(NowNs());
      });
    // Frames come in order: the n-th read is the n-th written.
    std::thread reader([&] {
      int frames = 0;
      std::vector<char> buf(1 << 20);
      size_t have = 0;
      const auto end = Clock::now() + std::chrono::seconds(60);
      while (frames < count && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 100);
        ssize_t r;
        while (have < buf.size() && (r = recv(fd, buf.data() + have, buf.size() - have, 0)) > 0) {
          have += static_cast<size_t>(r);
          size_t off = 0;
          while (have - off >= 6) {
            const size_t l = get_le16(buf.data() + off + 4);
            if (have - off < 6 + l) break;
            if (handoff)
              sem_post(&posted);
            else
              read_at.push_back(NowNs());
            frames++;
            off += 6 + l;
          }
          std::memmove(buf.data(), buf.data() + off, have - off);
          have -= off;
        }
      }
    });
    PeerCodec codec;
    const int64_t start = NowNs();
    const bool ok = WritePaced(peer, codec, orders, mode, 1, rate, count, &written);
    reader.join();
    // A taker short of frames ends at its deadline: the run then fails below.
    if (taker.joinable()) taker.join();
    sem_destroy(&posted);
    const double seconds = (NowNs() - start) / 1e9;
    close(fd);
    if (!ok || static_cast<int>(read_at.size()) != count) {
      state.SkipWithError("messages lost");
      return;
    }
    std::vector<int64_t> lat;
    for (size_t i = 0; i < written.size(); i++) lat.push_back(read_at[i] - written[i]);
    state.counters["msgs"] = count;
    state.counters["msgs/s"] = count / seconds;
    Percentiles(state, lat, "");
  }
}

}  // namespace

// With none of --rate, --msgs, --pump, --mode, the default set; with any,
// one session run (and the plain-TCP run of the same frames), the others
// taking their defaults: mode 1, rate 0, 50,000 orders, pump 1.
int main(int argc, char** argv) {
  SessionArgs args;
  if (!args.Take(&argc, argv)) {
    std::fprintf(stderr,
                 "usage: %s [--mode=N] [--rate=N] [--msgs=N] [--pump=0|1] [--latency-file=PATH] [benchmark flags]\n",
                 argv[0]);
    return 2;
  }
  g_latency_file = args.latency_file;
  auto* session = benchmark::RegisterBenchmark("BM_VeltaSession", BM_VeltaSession);
  auto* raw = benchmark::RegisterBenchmark("BM_RawTcp", BM_RawTcp, false);
  auto* handoff = benchmark::RegisterBenchmark("BM_RawTcpHandoff", BM_RawTcp, true);
  session->ArgNames({"mode", "rate", "msgs", "pump"});
  for (auto* b : {raw, handoff}) b->ArgNames({"mode", "rate", "msgs"});
  if (args.any()) {
    const int64_t mode = args.mode < 0 ? 1 : args.mode, rate = args.rate < 0 ? 0 : args.rate;
    const int64_t msgs = args.msgs < 0 ? 50000 : args.msgs, pump = args.pump < 0 ? 1 : args.pump;
    session->Args({mode, rate, msgs, pump});
    for (auto* b : {raw, handoff}) b->Args({mode, rate, msgs});
  } else {
    for (int64_t pump : {1, 0})
      for (int64_t mode : {1, 2}) session->Args({mode, 10000, 20000, pump})->Args({mode, 0, 50000, pump});
    for (auto* b : {raw, handoff})
      for (int64_t mode : {1, 2}) b->Args({mode, 10000, 20000})->Args({mode, 0, 50000});
  }
  for (auto* b : {session, raw, handoff}) b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
