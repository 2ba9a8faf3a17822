// Session announcements and market access: what the client API does once the
// level-1 tables are in and when user records and the range arrive. The API
// unit defines these operations; each counts its calls here, which the
// session's tests read.
#ifndef VELTA_SESSION_ANNOUNCE_H
#define VELTA_SESSION_ANNOUNCE_H

#include "message/gt_user.h"

// In the environment "MX", subscribes the fixed primary tables.
void Set_Subscription_MX_Primary_Tables();
// Subscribes the configured tables of the markets the user record grants.
int Get_Market_Access_Since_Table_User(CGTUser* user);
// Sends the connected-user record, then the version information (253).
void SendVersionInformation();

// Calls of each operation so far: MX tables, market access, version.
struct ANNOUNCE_STANDIN_CALLS {
  int mx_tables;
  int market_access;
  int version;
};
extern ANNOUNCE_STANDIN_CALLS Glb_announce_standin_calls;

#endif
