// The callback raisers: each host callback runs under the master mutex, and
// none runs on a library thread while the process exits.
#include "velta/velta.h"

#include <atomic>
#include <cstdint>

#include "common/common.h"
#include "log/log.h"
#include "velta/velta_master.h"

namespace {

// Callbacks that library threads are running now. The exit handler waits
// for them, so none reaches the host once the handler has begun; a thread's
// own callback (a host that calls exit() from one) is not waited for.
std::atomic<int> L_raising{0};
thread_local int t_raising = 0;

class CRaising {
 public:
  CRaising() : counted_(!VELTA_On_Master()) {
    if (!counted_) return;
    L_raising.fetch_add(1);
    t_raising++;
    if (CVelta::atexitvorn.load()) {
      Leave();
      refused_ = true;
    }
  }
  ~CRaising() {
    if (counted_ && !refused_) Leave();
  }
  CRaising(const CRaising&) = delete;
  CRaising& operator=(const CRaising&) = delete;
  bool Refused() const { return refused_; }

 private:
  void Leave() {
    t_raising--;
    L_raising.fetch_sub(1);
  }
  bool counted_;
  bool refused_ = false;
};

const int64_t kExitCallbackWaitMs = 5000;

}  // namespace

void VELTA_Wait_Callbacks() {
  CClockSpan span(kExitCallbackWaitMs);
  while (L_raising.load() > t_raising && !span.Passed()) span.Wait(1);
}

// While the process exits the host is not called from library threads: the
// thread that called exit() may hold the master mutex for good. A raiser off
// the master thread counts itself in before it looks at the flag, and the
// exit handler raises the flag before it looks at the count: either the
// raiser sees the flag, or the handler waits for its callback.
#define VELTA_RAISE(call)                               \
  do {                                                  \
    if (atexitvorn && !VELTA_On_Master()) return;       \
    const int taken = TakeMasterMutex();                \
    CRaising raising;                                   \
    if (raising.Refused()) {                            \
      if (taken) ReleaseMasterMutex();                  \
      return;                                           \
    }                                                   \
    call;                                               \
    if (taken) ReleaseMasterMutex();                    \
  } while (0)

void CVelta::CallMessageReceived(char* type_name, unsigned int record_number) {
  VELTA_RAISE(OnMessageReceived(type_name, record_number));
  LOG_Text("OnMessageReceived Called with message_type=\"%s\" and message_num=%u", type_name,
           record_number);
}

void CVelta::CallOnConnection(int result) { VELTA_RAISE(OnConnection(result)); }

void CVelta::CallOnDisconnection(int state, const char* reason) {
  VELTA_RAISE(OnDisconnection(state, reason));
}

void CVelta::CallReportError(int error_code, const char* error_text, int next_action,
                             int next_action_data) {
  VELTA_RAISE(OnError(error_code, const_cast<char*>(error_text), next_action, next_action_data));
}

void CVelta::CallStatusChanged(int status, char* text) {
  if (atexitvorn) return;
  VELTA_RAISE(OnStatusChanged(status, text));
}

void CVelta::CallDataReceived(const char*, char*, char*) {}
