// The callback raisers: each host callback runs under the master mutex, and
// none runs on a library thread while the process exits.
#include "velta/velta.h"

#include "log/log.h"
#include "velta/velta_master.h"

// While the process exits the host is not called from library threads: the
// thread that called exit() may hold the master mutex for good.
#define VELTA_RAISE(call)                               \
  do {                                                  \
    if (atexitvorn && !VELTA_On_Master()) return;       \
    const int taken = TakeMasterMutex();                \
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
