// The kinds the host receives, takes, finishes and composes: for each, its
// code (or global-table type), the name given to the host, the receive view,
// the table that holds its records and the send buffer. One table serves the
// dispatchers, the readers, the composer and the condition checks.
#ifndef VELTA_VELTA_VELTA_KINDS_H
#define VELTA_VELTA_VELTA_KINDS_H

#include "message/message.h"
#include "replica/rectable.h"
#include "session/session_globals.h"

struct VELTA_KIND {
  int code;      // message code; 888 for a global-table record
  int gt_type;   // global-table type, -1 for a message kind
  const char* type_name;
  CMessage* (*view)();   // receive view over the shared buffer
  CMessage* (*insert)(CMessage* view);      // stores a copy in the host's table
  CMessage* (*find)(unsigned int number);   // the stored record or null
  CMessage* (*remove)(CMessage* record);    // deletes a stored record
  CMessage* (*send_buffer)();  // null: cannot be composed
};

// The kind of a message code (111, 113 and 121 share the order entry), of a
// global-table type, or null.
const VELTA_KIND* VELTA_Kind_Of_Code(int code);
const VELTA_KIND* VELTA_Kind_Of_Type(int gt_type);
// By what COMMON_Take_Message_Kind answers: code and type.
const VELTA_KIND* VELTA_Kind_Of(int code, int gt_type);

// Host-visible global-table types by data code (0 to 39999); 0: not handed
// to the host. Only ever added to.
#define VELTA_MAX_DATA_CODES 40000
extern int Glb_subscribed_global_table_type[VELTA_MAX_DATA_CODES];


// The taken message (one per process); the dispatcher and the finisher clear
// it, under mutex_lock, when its record is deleted.
extern CMessage* Glb_taken_message_ptr;
extern int Glb_taken_message_type;
extern int Glb_taken_global_table_type;
// Clears the taken message when it is record (null: whatever it is).
// Caller holds mutex_lock.
void VELTA_Forget_Taken(CMessage* record);

// The composed message (one per process), null before the first selection.
extern CMessage* Glb_cur_message_ptr;
// The receive view the last AddLoginCondition selected, where
// COMMON_Get_RField looks; apart from the composed message, which a condition
// must not change under the host. Null before the first. Under mutex_lock.
extern CMessage* Glb_cur_rmessage_ptr;

// The order name by the order's class: "Orden_Transaccion_RFQ" for class 8.
const char* VELTA_Order_Name(CMessage* order);

#endif
