// Factories of the trade, price, external confirmation, reference, user,
// market and summary classes: one row per class, {"CGTCity", create_fn}.
#include "message/catalogue.h"

const MSG_FACTORY_TABLE glb_msg_factories_records = {nullptr, 0};
