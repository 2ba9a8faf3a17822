// Factories of the order, session and control classes.
#include "message/catalogue.h"

const MSG_FACTORY_TABLE glb_msg_factories_order_session = {nullptr, 0};
