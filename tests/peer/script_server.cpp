// The scripted data server: listening, playing a script against the client
// and reporting the first step that fails (script_server.h).
#include "script_server.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/bytes.h"

namespace peer {

namespace {

// The routed header (flags, total length, type, priority, machine,
// destinations length) and, after the destinations, the body length + 3.
constexpr size_t kRoutedFixed = 16;
// Routed puts type 100 on each message it builds. Type 1 is looked for only on arrival, in
// AnswerTime.
constexpr uint16_t kTypeNormal = 100;
constexpr uint16_t kTypeTime = 1;
// The time message's stamp structure within its body: the next position,
// then six seconds, six fractions and six rates.
constexpr size_t kStampAt = 97;
// The position takes 2 bytes and the three groups of six 4-byte values take 72, so a time message
// needs at least 97 + 74 = 171 bytes before its stamps can be touched.
constexpr size_t kStampSize = 74;
// The client sends its time message for the server's slot, 3; the server
// stamps 3 and 4 and sends it back pointing at 5.
constexpr uint16_t kServerSlotPosition = 12;
// Positions count four bytes to a slot: 12 is slot 3 and 20 is slot 5.
constexpr uint16_t kReturnPosition = 20;

std::string Describe(const Step& s) { return "line " + std::to_string(s.line) + " (" + s.text + ")"; }

}  // namespace

ScriptPeer::ScriptPeer(const PeerOptions& options) : options_(options) {
  // A failure here is only remembered. Play and RunText turn the null pointer into a failed result
  // carrying layouts_error_.
  layouts_ = DefaultLayouts(&layouts_error_);
}

ScriptPeer::~ScriptPeer() {
  // Destroying a joinable std::thread ends the process. The join also keeps the members alive
  // until a script started without Finish is through.
  if (thread_.joinable()) thread_.join();
}

uint16_t ScriptPeer::Listen(uint16_t port) { return link_.Listen(port); }

PeerResult ScriptPeer::RunText(const std::string& text) {
  PeerResult r;
  Script script;
  // Checked before Play does so, because ParseScript is handed the dereferenced layouts.
  if (layouts_ == nullptr) {
    r.error = layouts_error_;
    return r;
  }
  if (!ParseScript(text, *layouts_, &script, &r.error)) return r;
  return Run(script);
}

PeerResult ScriptPeer::Run(const Script& script) { return Play(script); }

void ScriptPeer::Start(const Script& script) {
  // The script is captured by value, so the caller's copy may go at once. Start again only after
  // Finish, since assigning over a joinable thread ends the process.
  thread_ = std::thread([this, script] { result_ = Play(script); });
}

PeerResult ScriptPeer::Finish() {
  // The join makes the thread's write to result_ visible here. A second Finish skips it and gives
  // the same result.
  if (thread_.joinable()) thread_.join();
  return result_;
}

PeerResult ScriptPeer::Play(const Script& script) {
  PeerResult r;
  if (layouts_ == nullptr) {
    r.error = layouts_error_;
    return r;
  }
  for (const Step& s : script.steps) {
    std::string why;
    // The first failure ends the script. Mode, priority, time-out and connection are members, so
    // they carry over into a later Play.
    if (!DoStep(s, &why)) {
      r.line = s.line;
      r.error = Describe(s) + ": " + why;
      return r;
    }
  }
  r.ok = true;
  return r;
}

bool ScriptPeer::DoStep(const Step& s, std::string* error) {
  const std::string bound = std::to_string(timeout_ms_) + " ms";
  switch (s.kind) {
    // The steps in this switch return before the connection check below, so settings may come
    // ahead of accept.
    case StepKind::kMode:
      mode_ = s.number;
      return true;
    case StepKind::kPriority:
      priority_ = static_cast<uint16_t>(s.number);
      return true;
    case StepKind::kTimeout:
      timeout_ms_ = s.number;
      return true;
    case StepKind::kAccept:
      if (!link_.Accept(timeout_ms_)) {
        *error = "no client connected within " + bound;
        return false;
      }
      // Messages left from an earlier connection would otherwise satisfy or fail the first wait on
      // this one. seen_ and the count of time answers are kept.
      codec_.Reset();
      inbox_.clear();
      // The keep-alive interval runs from the accept, not from a write on an earlier connection.
      last_write_ = Clock::now();
      return true;
    case StepKind::kClose:
      link_.Close();
      inbox_.clear();
      return true;
    default:
      break;
  }
  if (link_.fd() == -1) {
    *error = "no connection";
    return false;
  }
  if (s.kind == StepKind::kSend || s.kind == StepKind::kSendWire) {
    // Wire bytes go out exactly as given, with no routed header and no codec, so a script can send
    // malformed frames.
    bool ok = s.kind == StepKind::kSendWire ? link_.Write(s.bytes, timeout_ms_)
                                            : SendRouted(Routed(BuildMessage(s)));
    if (ok) last_write_ = Clock::now();
    else *error = "the write failed";
    return ok;
  }
  // The waiting steps.
  const int window = s.kind == StepKind::kSilence ? s.number : timeout_ms_;
  // The deadline is set once, so time messages and keep-alives handled while waiting do not extend
  // it.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(window);
  for (;;) {
    // Queued messages are judged before the close and the deadline, so one that came just ahead of
    // either still counts. Even "silence 0" fails on a message already queued.
    if (!inbox_.empty()) {
      Received r = inbox_.front();
      inbox_.pop_front();
      // Recorded before it is judged, so seen() also holds the message that made the step fail.
      seen_.push_back(r);
      std::string why;
      if (s.kind != StepKind::kExpect)
        why = s.kind == StepKind::kSilence ? "a message arrived" : "a message arrived instead";
      else if (!r.fault.empty())
        why = r.fault;
      else if (MatchMessage(s, *layouts_, r.message, &why))
        return true;
      // A faulty message has no body set, so the dump shows its whole routed bytes instead.
      const std::string& bytes = r.fault.empty() ? r.message : r.routed;
      *error = why + "\n" + (r.fault.empty() ? "message" : "routed message") + " seen (" +
               std::to_string(bytes.size()) + " bytes):\n" + HexDump(bytes);
      return false;
    }
    // Reached only with an empty inbox. A close fails silence as well as expect; only "expect
    // close" wants it.
    if (link_.eof()) {
      if (s.kind == StepKind::kExpectClose) {
        link_.Close();
        return true;
      }
      *error = "the client closed the connection";
      return false;
    }
    Clock::duration left = end - Clock::now();
    if (left <= Clock::duration::zero()) {
      if (s.kind == StepKind::kSilence) return true;
      *error = (s.kind == StepKind::kExpectClose ? "the connection stayed open for "
                                                 : "nothing arrived within ") + bound;
      return false;
    }
    // Whole milliseconds, rounded up, so that the bound is never cut short.
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       left + std::chrono::milliseconds(1) - Clock::duration(1)).count();
    // The wait goes in slices of at most 20 ms, after which the inbox, the close and the deadline
    // are looked at again. With 0.4 ms left the rounding gives 1, not a busy loop of zero waits.
    Pump(static_cast<int>(std::min<long long>(ms, 20)));
  }
}

void ScriptPeer::Pump(int wait_ms) {
  pollfd p{link_.fd(), POLLIN, 0};
  // Never past the keep-alive's due time: with 0 the peer writes frames
  // without pause.
  poll(&p, 1, std::min(wait_ms, options_.keepalive_ms));
  link_.Drain();
  Frame f;
  while (link_.NextFrame(&f)) TakeFrame(f);
  // Keep-alives go out only from here, so only while a step waits. The write's result is ignored:
  // a failed keep-alive does not itself fail the step.
  if (!link_.eof() && Clock::now() - last_write_ >= std::chrono::milliseconds(options_.keepalive_ms)) {
    link_.Write(MakeFrame("QVCP", std::string()), timeout_ms_);
    last_write_ = Clock::now();
  }
}

void ScriptPeer::TakeFrame(const Frame& f) {
  if (f.payload.empty()) return;  // a keep-alive, under any marker
  Received r;
  // An undecodable frame is queued as a fault rather than dropped, so the next waiting step fails
  // and names it.
  if (!codec_.Decode(f, &r.routed)) {
    r.routed = f.marker + f.payload;
    r.fault = "a frame marked " + f.marker + " that does not decode";
    inbox_.push_back(r);
    return;
  }
  const std::string& m = r.routed;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(m.data());
  if (m.size() < kRoutedFixed) {
    r.fault = "a routed message shorter than its header";
  } else {
    r.type = get_le16(b + 4);
    r.priority = get_le16(b + 6);
    size_t total = get_le16(b + 2), dests = get_le16(b + 12);
    // The lengths must agree exactly: a 92-byte message without destinations has total 16 + 92 + 3
    // = 111 and body length 95.
    if (total != m.size()) {
      r.fault = "routed length " + std::to_string(total) + " on " + std::to_string(m.size()) + " bytes";
    } else if (kRoutedFixed + dests > m.size()) {
      r.fault = "destinations past the end";
    } else {
      // The check above keeps this read inside the message. Testing body < 3 first keeps body - 3
      // from wrapping around.
      size_t body = get_le16(b + 14 + dests);
      if (body < 3 || kRoutedFixed + dests + body != m.size() ||
          m.compare(m.size() - 3, 3, std::string(3, '\0')) != 0)
        r.fault = "body length " + std::to_string(body) + " or end bytes do not fit";
      else
        r.message = m.substr(kRoutedFixed + dests, body - 3);
    }
  }
  // Only a message whose header holds may be answered, as AnswerTime finds the stamps by its
  // lengths. An answered one reaches neither the inbox nor seen().
  if (r.fault.empty() && AnswerTime(&r)) return;
  inbox_.push_back(r);
}

// Stamps slots 3 and 4 of a time message that points at slot 3 and sends it
// back whole; true when the message was one and has been answered.
bool ScriptPeer::AnswerTime(Received* r) {
  // Either the type or the code 869 is enough. A message refused here or below goes to the script
  // like any other.
  if (r->type != kTypeTime && r->message.compare(0, 3, "869") != 0) return false;
  if (r->message.size() < kStampAt + kStampSize) return false;
  std::string back = r->routed;
  // Counted back from the end, which works whatever the destinations' length. For a 200-byte
  // message without destinations: 219 - 3 - 200 + 97 = 113, which is 16 + 97.
  unsigned char* st = reinterpret_cast<unsigned char*>(&back[back.size() - 3 - r->message.size() + kStampAt]);
  if (get_le16(st) != kServerSlotPosition) return false;
  Stamp(st, 3);
  Stamp(st, 4);
  put_le16(st, kReturnPosition);
  if (SendRouted(back)) last_write_ = Clock::now();
  time_answers_++;
  return true;
}

// Slots run from 0 to 5. Slot 3 has its seconds at byte 14, its fraction at 38 and its rate at 62.
void ScriptPeer::Stamp(unsigned char* st, int slot) const {
  auto now = std::chrono::system_clock::now() + std::chrono::milliseconds(options_.clock_skew_ms);
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  int64_t t = us / 1000000;
  // Seconds as local wall-clock seconds, the way the client stamps its own.
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm g;
  gmtime_r(&tt, &g);
  // gmtime_r clears the daylight-saving flag; -1 lets mktime decide, or summer times could be an
  // hour off.
  g.tm_isdst = -1;
  int64_t m = static_cast<int64_t>(std::mktime(&g));
  // mktime reads the UTC fields as local time, so m - t is the zone's offset negated. At UTC+2 it
  // is -7200, and the stamp becomes t + 7200.
  put_le32(st + 2 + 4 * slot, static_cast<uint32_t>(t - (m - t)));
  put_le32(st + 26 + 4 * slot, static_cast<uint32_t>(us % 1000000));
  put_le32(st + 50 + 4 * slot, 1000000u);
}

bool ScriptPeer::SendRouted(const std::string& routed) {
  return link_.Write(codec_.Encode(mode_, routed), timeout_ms_);
}

std::string ScriptPeer::Routed(const std::string& message) const {
  std::string m(kRoutedFixed, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(&m[0]);
  put_le16(p + 0, 1);
  // Lengths are 16 bits wide, so a message may have at most 65535 - 19 = 65516 bytes.
  put_le16(p + 2, static_cast<uint16_t>(kRoutedFixed + message.size() + 3));
  put_le16(p + 4, kTypeNormal);
  put_le16(p + 6, priority_);
  // At most four bytes and no terminator; a shorter name leaves the zeros already there.
  std::memcpy(p + 8, options_.machine.c_str(), std::min<size_t>(4, options_.machine.size()));
  put_le16(p + 12, 0);
  put_le16(p + 14, static_cast<uint16_t>(message.size() + 3));
  m += message;
  m.append(3, '\0');
  return m;
}

bool ReadScriptFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets the fail bit on s, not on the result: the text is then empty and the
  // function still returns true.
  s << in.rdbuf();
  *text = s.str();
  return true;
}

}  // namespace peer
