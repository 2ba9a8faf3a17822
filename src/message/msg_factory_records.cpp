// Factories of the trade, price, external confirmation, reference, user,
// market and summary classes. Each row names a catalogue class and a function
// that builds it over a buffer argument, as msg_factory_order.cpp does:
//   const MSG_CLASS_FACTORY L_factories[] = {{"CGTCity", L_Create<CGTCity>}, ...};
//   const MSG_FACTORY_TABLE glb_msg_factories_records = {L_factories, count};
#include "message/catalogue.h"

const MSG_FACTORY_TABLE glb_msg_factories_records = {nullptr, 0};
