// Stand-ins until the client API provides these operations.
#include "session/announce.h"

ANNOUNCE_STANDIN_CALLS Glb_announce_standin_calls = {0, 0, 0};

void Set_Subscription_MX_Primary_Tables() { Glb_announce_standin_calls.mx_tables++; }

int Get_Market_Access_Since_Table_User(CGTUser*) {
  Glb_announce_standin_calls.market_access++;
  return 0;
}

void SendVersionInformation() { Glb_announce_standin_calls.version++; }
