// bench/velta.cpp's session run done by the open-source FIX engine, for
// comparison: in one process a threaded socket acceptor streams FIX 4.4
// NewOrderSingle messages, padded to the 1,529 wire bytes of our framed
// order, over loopback to a threaded socket initiator whose fromApp reads 10
// tags with getField. The initiator keeps a file store (the counterpart of
// our processed-message index); no data dictionary, no engine log.
//
// Same figures as bench/velta.cpp: orders/s from the first timed write to the
// last callback's end, latency from the write to the callback's entry and to
// its end, and the process's CPU time and context switches per order.
//
//   bench_session_vs_fix [--rate=N] [--msgs=N] [--nodelay=0|1] [--latency-file=PATH] [Google Benchmark flags]
//
// Both ends set TCP_NODELAY, as the data-server end of bench/velta.cpp does;
// --nodelay=0 keeps the engine's default instead.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <quickfix/Application.h>
#include <quickfix/FileStore.h>
#include <quickfix/NullStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/ThreadedSocketAcceptor.h>
#include <quickfix/ThreadedSocketInitiator.h>
#include <quickfix/fix44/NewOrderSingle.h>

#include "remove_tree.h"
#include "session_run.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

const int kWireBytes = 1529;  // our framed order: 6-byte frame head, 1,523 routed bytes
const int kTags[10] = {11, 1, 55, 54, 38, 40, 44, 59, 60, 58};

// The order the acceptor streams; ClOrdID carries its place in the run.
FIX44::NewOrderSingle Order(int* wire) {
  FIX44::NewOrderSingle m(FIX::ClOrdID("0000000000"), FIX::Side(FIX::Side_BUY),
                          FIX::TransactTime(FIX::UtcTimeStamp()), FIX::OrdType(FIX::OrdType_LIMIT));
  m.set(FIX::Account("U001"));
  m.set(FIX::Symbol("P000000001"));
  m.set(FIX::OrderQty(150000));
  m.set(FIX::Price(101.25));
  m.set(FIX::TimeInForce(FIX::TimeInForce_DAY));
  // The header as the session fills it, with a 5-digit sequence number.
  FIX::Header& h = m.getHeader();
  h.setField(FIX::SenderCompID("SRV"));
  h.setField(FIX::TargetCompID("CLI"));
  h.setField(FIX::MsgSeqNum(10000));
  h.setField(FIX::SendingTime(FIX::UtcTimeStamp(), 3));
  m.set(FIX::Text(""));
  const int base = static_cast<int>(m.toString().size());
  m.set(FIX::Text(std::string(static_cast<size_t>(kWireBytes - base), 'x')));
  *wire = static_cast<int>(m.toString().size());
  h.removeField(FIX::FIELD::SenderCompID);
  h.removeField(FIX::FIELD::TargetCompID);
  h.removeField(FIX::FIELD::MsgSeqNum);
  h.removeField(FIX::FIELD::SendingTime);
  return m;
}

class Side : public FIX::Application {
 public:
  void onCreate(const FIX::SessionID&) override {}
  void onLogon(const FIX::SessionID& id) override {
    id_ = id;
    logged_on_ = true;
  }
  void onLogout(const FIX::SessionID&) override { logged_on_ = false; }
  void toAdmin(FIX::Message&, const FIX::SessionID&) override {}
  void toApp(FIX::Message&, const FIX::SessionID&) throw(FIX::DoNotSend) override {}
  void fromAdmin(const FIX::Message&, const FIX::SessionID&) throw(
      FIX::FieldNotFound, FIX::IncorrectDataFormat, FIX::IncorrectTagValue, FIX::RejectLogon) override {}
  void fromApp(const FIX::Message&, const FIX::SessionID&) throw(
      FIX::FieldNotFound, FIX::IncorrectDataFormat, FIX::IncorrectTagValue, FIX::UnsupportedMessageType) override {}

  bool logged_on() const { return logged_on_; }
  const FIX::SessionID& id() const { return id_; }

 private:
  FIX::SessionID id_;
  std::atomic<bool> logged_on_{false};
};

// The initiator's application: reads 10 tags of each order.
class Receiver : public Side {
 public:
  explicit Receiver(int count) : entry_(static_cast<size_t>(count)), done_(static_cast<size_t>(count)) {}

  void fromApp(const FIX::Message& m, const FIX::SessionID&) throw(
      FIX::FieldNotFound, FIX::IncorrectDataFormat, FIX::IncorrectTagValue, FIX::UnsupportedMessageType) override {
    const int64_t entry = NowNs();
    size_t read = 0;
    long place = -1;
    for (int tag : kTags) {
      const std::string& v = m.getField(tag);
      read += v.size();
      if (tag == 11) place = std::strtol(v.c_str(), nullptr, 10);
    }
    benchmark::DoNotOptimize(read);
    const int64_t done = NowNs();
    if (place < 0 || static_cast<size_t>(place) >= entry_.size() || entry_[static_cast<size_t>(place)] != 0) {
      failures_++;
      return;
    }
    entry_[static_cast<size_t>(place)] = entry;
    done_[static_cast<size_t>(place)] = done;
    received_.fetch_add(1, std::memory_order_release);
  }

  int received() const { return received_.load(std::memory_order_acquire); }
  int failures() const { return failures_.load(); }
  const std::vector<int64_t>& entry() const { return entry_; }
  const std::vector<int64_t>& done() const { return done_; }

 private:
  std::vector<int64_t> entry_, done_;
  std::atomic<int> received_{0}, failures_{0};
};

// A port no one listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// --latency-file: each order of the run, for bench/session_sched.py.
std::string g_latency_file;

// The settings of one end; each engine gets only its own session, since an
// acceptor reads the accept port of every session it is given.
bool g_nodelay = true;

FIX::SessionSettings Settings(const std::string& dir, int port, bool acceptor) {
  FIX::Dictionary defaults;
  defaults.setString(FIX::START_TIME, "00:00:00");
  defaults.setString(FIX::END_TIME, "00:00:00");
  defaults.setInt(FIX::HEARTBTINT, 30);
  defaults.setInt(FIX::RECONNECT_INTERVAL, 1);
  defaults.setBool(FIX::USE_DATA_DICTIONARY, false);
  defaults.setBool(FIX::RESET_ON_LOGON, true);
  defaults.setString(FIX::FILE_STORE_PATH, dir);
  if (g_nodelay) defaults.setBool(FIX::SOCKET_NODELAY, true);
  FIX::SessionSettings s;
  s.set(defaults);
  FIX::Dictionary d;
  if (acceptor) {
    d.setString(FIX::CONNECTION_TYPE, "acceptor");
    d.setInt(FIX::SOCKET_ACCEPT_PORT, port);
    // The streaming side keeps nothing: it plays the data server.
    d.setBool(FIX::PERSIST_MESSAGES, false);
    s.set(FIX::SessionID("FIX.4.4", "SRV", "CLI"), d);
  } else {
    d.setString(FIX::CONNECTION_TYPE, "initiator");
    d.setString(FIX::SOCKET_CONNECT_HOST, "127.0.0.1");
    d.setInt(FIX::SOCKET_CONNECT_PORT, port);
    s.set(FIX::SessionID("FIX.4.4", "CLI", "SRV"), d);
  }
  return s;
}

bool WaitFor(const std::function<bool()>& ready, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void BM_FixSession(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  int wire = 0;
  FIX44::NewOrderSingle order = Order(&wire);
  for (auto _ : state) {
    char tmpl[] = "/tmp/velta_fix_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      state.SkipWithError("no directory");
      return;
    }
    const std::string dir = tmpl;
    Side sender;
    Receiver receiver(count + 1);
    std::vector<int64_t> written(static_cast<size_t>(count) + 1);
    int64_t start_ns = 0, stop_ns = 0;
    Usage from, to;
    bool sent = true, started = false;
    std::vector<long> engine;
    long writer_id = 0;
    try {
      const int port = FreePort();
      const FIX::SessionSettings accepting = Settings(dir, port, true);
      const FIX::SessionSettings initiating = Settings(dir, port, false);
      FIX::NullStoreFactory none;
      FIX::FileStoreFactory files(initiating);
      FIX::ThreadedSocketAcceptor acceptor(sender, none, accepting);
      FIX::ThreadedSocketInitiator initiator(receiver, files, initiating);
      const std::vector<long> before = ThreadIds();
      acceptor.start();
      initiator.start();
      started = WaitFor([&] { return sender.logged_on() && receiver.logged_on(); }, 10);
      engine = NewThreads(before, ThreadIds());
      // Order 0 is a warm-up: the run starts once it was read.
      auto send = [&](int i) {
        order.set(FIX::ClOrdID(std::to_string(i)));
        written[static_cast<size_t>(i)] = NowNs();
        return FIX::Session::sendToTarget(order, sender.id());
      };
      if (started && send(0) && WaitFor([&] { return receiver.received() >= 1; }, 10)) {
        start_ns = NowNs();
        from = Usage::Now();
        std::thread writer([&] {
          writer_id = ThisThreadId();
          const auto first = Clock::now();
          for (int i = 1; i <= count && sent; i++) {
            if (rate > 0)
              std::this_thread::sleep_until(first + std::chrono::nanoseconds(int64_t{1000000000} * (i - 1) / rate));
            sent = send(i);
          }
        });
        WaitFor([&] { return receiver.received() >= count + 1 || !sent; }, 90);
        stop_ns = NowNs();
        to = Usage::Now();
        writer.join();
      }
      initiator.stop();
      acceptor.stop();
    } catch (const std::exception& e) {
      RemoveTree(dir);
      state.SkipWithError(e.what());
      return;
    }
    RemoveTree(dir);
    const int got = receiver.received();
    if (!started || !sent || got != count + 1 || receiver.failures() != 0) {
      state.SkipWithError(("received " + std::to_string(got) + " of " + std::to_string(count + 1)).c_str());
      return;
    }
    std::vector<int64_t> to_entry, to_done;
    for (size_t i = 1; i < written.size(); i++) {
      to_entry.push_back(receiver.entry()[i] - written[i]);
      to_done.push_back(receiver.done()[i] - written[i]);
    }
    if (!g_latency_file.empty()) {
      // The engine's threads serve both ends of the link.
      std::vector<std::pair<long, std::string>> threads = {{ThisThreadId(), "host"}, {writer_id, "server"}};
      for (long id : engine) threads.emplace_back(id, "engine");
      if (!WriteLatencies(g_latency_file, threads, written, receiver.entry())) {
        state.SkipWithError("latency file not written");
        return;
      }
    }
    state.counters["msgs"] = count;
    state.counters["msgs/s"] = count / ((stop_ns - start_ns) / 1e9);
    state.counters["wire_bytes"] = wire;
    PerOrder(state, from, to, count);
    Percentiles(state, to_entry, "");
    Percentiles(state, to_done, "done_");
  }
}

}  // namespace

int main(int argc, char** argv) {
  SessionArgs args;
  if (!args.Take(&argc, argv)) {
    std::fprintf(stderr, "usage: %s [--rate=N] [--msgs=N] [--nodelay=0|1] [--latency-file=PATH] [benchmark flags]\n",
                 argv[0]);
    return 2;
  }
  g_latency_file = args.latency_file;
  g_nodelay = args.nodelay != 0;
  auto* b = benchmark::RegisterBenchmark("BM_FixSession", BM_FixSession);
  b->ArgNames({"rate", "msgs"});
  if (args.any()) {
    b->Args({args.rate < 0 ? 0 : args.rate, args.msgs < 0 ? 50000 : args.msgs});
  } else {
    b->Args({10000, 20000})->Args({0, 50000});
  }
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
