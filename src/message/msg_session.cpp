/*
 * Lays out the session and control messages, each constructor creating the fields of one class
 * over the caller's buffer. Twelve classes use the message form: L_Begin_Message, then the head
 * fields the class wants, then L_End_Head, then the body rows. Two use the global-table form,
 * which has no such head. The order matters because fields are placed relative to a cursor that
 * these steps move. A constructor creates nothing when Adopt_Class_Layout returns true.
 */
#include "message/msg_session.h"

#include "message/msg_build.h"

namespace {

// Message form up to the body: class id, code, the head fields the class
// names, then the unnamed head overlay; the cursor ends at 83.
void L_Begin_Message(CMessage* m, int class_id, int code) {
  // Only the class id, form and code are done here; the caller adds its head fields and then
  // closes the head with L_End_Head.
  MSG_Begin_Message(m, class_id, MSG_TYPE_MSG, code);
}

// Call this after the last head field: it moves the cursor past the head, and a head field created
// later would land in the body.
void L_End_Head(CMessage* m) { m->Init_Field_Advancing(CABEZA, nullptr); }

// The record index lives past the data, at the message length + 7.
void L_Rec_Idx_Past_Data(CMessage* m) { MSG_Field_Past_Data(m, REC_IDX, nullptr); }

// Leaves the cursor alone, so head fields can be created in any order. The id must lie in the
// range MSG_Head_Field_Name covers, 13 to 39.
void L_Head_Field(CMessage* m, int field_id) { m->Init_Field(field_id, MSG_Head_Field_Name(field_id)); }

}  // namespace

CMsgLogin::CMsgLogin(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + LOGIN_AFTER_CABEZA_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGLOGIN_TYPE, MSS_INGRESO_EQUIPO);
  // With no name given, these two fields can be reached by id only.
  Init_Field(CODIGO_PRIMARYUSER, nullptr);
  Init_Field(LOG, nullptr);
  L_End_Head(this);
  // The list is found by the class name as text. With a misspelt name MSG_Class_Rows reports it
  // and returns an empty list, leaving the message without body fields.
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgLogin"));
}
CMsgLogin::~CMsgLogin() = default;

CMsgEqOffLine::CMsgEqOffLine(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + RETIROEQUIPO_AFTER_CABEZA_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGEQOFFLINE_TYPE, MSS_RETIROEQUIPO);
  // No head field is created on its own here, so the head is reachable only as a whole.
  L_End_Head(this);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgEqOffLine"));
}
CMsgEqOffLine::~CMsgEqOffLine() = default;

CMsgLogReq::CMsgLogReq(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + PED_LOG_AFTER_CABEZA_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGLOGREQ_TYPE, MSS_PEDIDO_LOG);
  L_End_Head(this);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgLogReq"));
}
CMsgLogReq::~CMsgLogReq() = default;

CMsgLogBegin::CMsgLogBegin(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + LOG_BEGIN_AFTER_CABEZA_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGLOGBEGIN_TYPE, MSS_INICIO_LOG);
  // No rows follow: whatever the length adds beyond the head has no field of its own.
  L_End_Head(this);
}
CMsgLogBegin::~CMsgLogBegin() = default;

CMsgLogEnd::CMsgLogEnd(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + LOG_END_AFTER_CABEZA_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGLOGEND_TYPE, MSS_FIN_LOG);
  L_End_Head(this);
}
CMsgLogEnd::~CMsgLogEnd() = default;

// The head is the entire message, so the length has no body part.
CMsgNextLogReq::CMsgNextLogReq(char* buffer) : CMessage(buffer, CABEZA_HEADER_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGNEXTLOGREQ_TYPE, MSS_PEDIDO_SIGUIENTE_LOG);
  L_End_Head(this);
}
CMsgNextLogReq::~CMsgNextLogReq() = default;

CMsgTablesReq::CMsgTablesReq(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + TABLESREQ_AFTER_CABEZA_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGTABLESREQ_TYPE, MSS_PEDIR_TABLAS);
  L_End_Head(this);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgTablesReq"));
}
CMsgTablesReq::~CMsgTablesReq() = default;

CMsgVrsCtrl::CMsgVrsCtrl(char* buffer) : CMessage(buffer, CABEZA_HEADER_SIZE + MSG_VRSCTRL_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSVRSCTRL_TYPE, MSS_VERSION_CONTROL);
  // Creates the named head fields, and so has to run while the cursor is still at the start of the
  // head.
  Init_Header_Msg();
  L_End_Head(this);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgVrsCtrl"));
}
CMsgVrsCtrl::~CMsgVrsCtrl() = default;

CMsgDMList::CMsgDMList(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + DMLIST_AFTER_CABEZA_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGDMLIST_TYPE, MSS_LISTA_DATAMANAGERS);
  L_End_Head(this);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgDMList"));
}
CMsgDMList::~CMsgDMList() = default;

CMsgDMTList::CMsgDMTList(char* buffer)
    : CMessage(buffer, GTABLE_HEADER_SIZE + DMTLIST_AFTER_GTABLE_SIZE) {
  if (Adopt_Class_Layout()) return;
  // No code is passed and no head is closed: this call does both the code and the table header,
  // and leaves the cursor at the record data.
  MSG_Begin_Global_Table(this, CMSGDMTLIST_TYPE);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgDMTList"));
}
CMsgDMTList::~CMsgDMTList() = default;

// Sized for a message head although laid out as a global-table record: the
// last 61 bytes carry no field.
CMsgSubcripReq::CMsgSubcripReq(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + TABLE_SUBSCRIPTION_SIZE) {
  if (Adopt_Class_Layout()) return;
  MSG_Begin_Global_Table(this, CMSGSUBSCRIPTION_TYPE);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgSubcripReq"));
}
CMsgSubcripReq::~CMsgSubcripReq() = default;

CMsgEndTransaction::CMsgEndTransaction(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + ENDTRANS_AFTER_CABEZA_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGLOGTRANSACTION_TYPE, MSS_END_TRANSACTION);
  Init_Header_Msg();
  L_End_Head(this);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgEndTransaction"));
  // Both this and the sequence key depend on fields made above: Init_Key reads REC_IDX, and
  // MSG_Init_Seq_Key reads the named head.
  L_Rec_Idx_Past_Data(this);
}
CMsgEndTransaction::~CMsgEndTransaction() = default;

void CMsgEndTransaction::Init_Key(CIdxKey* key) {
  // The index comes from beyond the message length, so the buffer has to reach further than the
  // length says.
  key->Init(0, static_cast<unsigned int>((*this)[REC_IDX]));
}

void CMsgEndTransaction::Init_Key(CSeqKey* key) {
  MSG_Init_Seq_Key(this, key);
}

CMsgChat::CMsgChat(char* buffer) : CMessage(buffer, CABEZA_HEADER_SIZE + CHAT_AFTER_CABEZA_SIZE) {
  if (Adopt_Class_Layout()) return;
  // The loop below counts ids up one at a time, so it relies on the head's ids being consecutive:
  // an id added inside that range would be created as a head field too.
  L_Begin_Message(this, CMSGCHAT_TYPE, MSS_CHAT);
  // The head's fillers are left out.
  for (int id = CODIGO_PRIMARYUSER; id <= DIEZMILESIMA_LOCAL_REMITENTE; id++)
    if (id != RELLENO_1_CABEZA) L_Head_Field(this, id);
  L_End_Head(this);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgChat"));
  // Needed by Init_Key, which reads the record index from this field.
  L_Rec_Idx_Past_Data(this);
}
CMsgChat::~CMsgChat() = default;

void CMsgChat::Init_Key(CIdxKey* key) {
  // This is the one key the class defines itself; requests for other keys go to CMessage's
  // versions.
  key->Init(0, static_cast<unsigned int>((*this)[REC_IDX]));
}

CMsgRFQUpdate::CMsgRFQUpdate(char* buffer)
    : CMessage(buffer, CABEZA_HEADER_SIZE + RFQ_STATUS_UPDATE_SIZE) {
  if (Adopt_Class_Layout()) return;
  L_Begin_Message(this, CMSGRFQUPDATE_TYPE, MSS_RFQSTATUS_UPDATE);
  Init_Field(CODIGO_PRIMARYUSER, nullptr);
  // Of the two head fields, this one also gets its name, while the one above is reached by id.
  L_Head_Field(this, BANDERA_MENSAJE_PERSISTENTE);
  L_End_Head(this);
  MSG_Create_Rows(this, MSG_Class_Rows("CMsgRFQUpdate"));
}
CMsgRFQUpdate::~CMsgRFQUpdate() = default;
