// The session announcements and market access that only the client API can
// carry out: subscribing the fixed primary tables when the range arrives,
// the markets a user record grants, and the connected-user record with the
// version information once the level-1 tables are in. The API registers its
// operations at start-up, so the session calls them without depending on it;
// an operation not registered does nothing.
#ifndef VELTA_SESSION_ANNOUNCE_H
#define VELTA_SESSION_ANNOUNCE_H

#include "message/gt_user.h"

struct ANNOUNCE_CALLS {
  void (*mx_primary_tables)();
  int (*market_access)(CGTUser* user);
  void (*version)();
};

void ROWMILL_Set_Announce_Calls(const ANNOUNCE_CALLS& calls);
// What is registered now (tests wrap it).
ANNOUNCE_CALLS ROWMILL_Get_Announce_Calls();

// The session's side: each calls the registered operation, if any.
void ANNOUNCE_MX_Primary_Tables();
int ANNOUNCE_Market_Access(CGTUser* user);
void ANNOUNCE_Version();

#endif
