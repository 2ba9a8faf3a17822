// Factories of the order, session and control classes (and of the header
// view, which belongs to no class unit).
#include "message/catalogue.h"
#include "message/msg_order.h"
#include "message/msg_session.h"

namespace {

// C++ gives no address for a constructor, so each class gets an instance of this function instead,
// and the table can hold them under one signature.
template <class T>
CMessage* L_Create(char* buffer) {
  // The caller owns the new object. CMessage's destructor is virtual, so deleting through the
  // returned pointer runs the class's own.
  return new T(buffer);
}

// The name and the template argument are typed separately, so the compiler does not notice when a
// row pairs one class's name with another's factory.
const MSG_CLASS_FACTORY L_factories[] = {
    {"CGTHeader", L_Create<CGTHeader>},
    {"CMsgOrder", L_Create<CMsgOrder>},
    {"CGTOrder", L_Create<CGTOrder>},
    {"CMsgLogin", L_Create<CMsgLogin>},
    {"CMsgLogReq", L_Create<CMsgLogReq>},
    {"CMsgLogBegin", L_Create<CMsgLogBegin>},
    {"CMsgLogEnd", L_Create<CMsgLogEnd>},
    {"CMsgNextLogReq", L_Create<CMsgNextLogReq>},
    {"CMsgDMList", L_Create<CMsgDMList>},
    {"CMsgEndTransaction", L_Create<CMsgEndTransaction>},
    {"CMsgDMTList", L_Create<CMsgDMTList>},
    {"CMsgTablesReq", L_Create<CMsgTablesReq>},
    {"CMsgEqOffLine", L_Create<CMsgEqOffLine>},
    {"CMsgVrsCtrl", L_Create<CMsgVrsCtrl>},
    {"CMsgRFQUpdate", L_Create<CMsgRFQUpdate>},
    {"CMsgSubcripReq", L_Create<CMsgSubcripReq>},
    {"CMsgChat", L_Create<CMsgChat>},
};

}  // namespace

const MSG_FACTORY_TABLE glb_msg_factories_order_session = {
    L_factories, static_cast<int>(sizeof(L_factories) / sizeof(L_factories[0]))};
