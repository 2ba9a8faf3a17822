#include "session/announce.h"

#include <atomic>

namespace {
// Set once at start-up by the API's constructor, read by the dispatcher's
// thread: each pointer atomic so a late registration is never torn.
std::atomic<void (*)()> L_mx_primary_tables{nullptr};
std::atomic<int (*)(CGTUser*)> L_market_access{nullptr};
std::atomic<void (*)()> L_version{nullptr};
}  // namespace

void ROWMILL_Set_Announce_Calls(const ANNOUNCE_CALLS& calls) {
  L_mx_primary_tables.store(calls.mx_primary_tables);
  L_market_access.store(calls.market_access);
  L_version.store(calls.version);
}

ANNOUNCE_CALLS ROWMILL_Get_Announce_Calls() {
  return ANNOUNCE_CALLS{L_mx_primary_tables.load(), L_market_access.load(), L_version.load()};
}

void ANNOUNCE_MX_Primary_Tables() {
  if (void (*call)() = L_mx_primary_tables.load()) call();
}

int ANNOUNCE_Market_Access(CGTUser* user) {
  int (*call)(CGTUser*) = L_market_access.load();
  return call != nullptr ? call(user) : 0;
}

void ANNOUNCE_Version() {
  if (void (*call)() = L_version.load()) call();
}
