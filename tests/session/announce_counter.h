// Counts the session's calls of the announcement operations the API
// registers, passing each on to the registered one; restores them at scope
// end.
#ifndef VELTA_TESTS_SESSION_ANNOUNCE_COUNTER_H
#define VELTA_TESTS_SESSION_ANNOUNCE_COUNTER_H

#include "session/announce.h"

// Puts three static functions in place of the registered calls; each adds to its count, then calls
// the operation saved at construction. Plain function pointers carry no object, so counts and
// saved calls sit in statics shared by the process. Use one instance at a time, since construction
// resets both.
class AnnounceCounter {
 public:
  AnnounceCounter() : saved_(ROWMILL_Get_Announce_Calls()) {
    // Must come before the wrappers are registered, because they call through Saved().
    Saved() = saved_;
    Counts() = {0, 0, 0};
    ROWMILL_Set_Announce_Calls(ANNOUNCE_CALLS{MxTables, MarketAccess, Version});
  }
  ~AnnounceCounter() { ROWMILL_Set_Announce_Calls(saved_); }
  AnnounceCounter(const AnnounceCounter&) = delete;
  AnnounceCounter& operator=(const AnnounceCounter&) = delete;

  int mx_tables() const { return Counts().mx_tables; }
  int market_access() const { return Counts().market_access; }
  int version() const { return Counts().version; }

 private:
  struct Calls {
    int mx_tables, market_access, version;
  };
  static Calls& Counts() {
    static Calls c;
    return c;
  }
  static ANNOUNCE_CALLS& Saved() {
    static ANNOUNCE_CALLS s;
    return s;
  }
  static void MxTables() {
    Counts().mx_tables++;
    if (Saved().mx_primary_tables) Saved().mx_primary_tables();
  }
  static int MarketAccess(CGTUser* user) {
    Counts().market_access++;
    return Saved().market_access ? Saved().market_access(user) : 0;
  }
  static void Version() {
    Counts().version++;
    if (Saved().version) Saved().version();
  }
  ANNOUNCE_CALLS saved_;
};

#endif
