// Construction steps shared by the catalogue classes: the code field of the
// message form, the named head fields created one by one, and the body rows
// of a class's field list.
#ifndef VELTA_MESSAGE_MSG_BUILD_H
#define VELTA_MESSAGE_MSG_BUILD_H

#include "field/class_fields.h"
#include "message/message.h"

// The head's field names, for ids CODIGO_PRIMARYUSER (13) to RELLENO_2_CABEZA
// (39).
const char* MSG_Head_Field_Name(int field_id);

// Message form: creates the code field at the cursor, advances the cursor
// past it (to 3) and writes the code.
void MSG_Put_Code_Field(CMessage* msg, int code);

// The start of every message form class: class id, form, the code field.
void MSG_Begin_Message(CMessage* msg, int class_id, int type, int code);

// The start of every global-table form class: class id, the code and the
// header; the cursor at the record data (22).
void MSG_Begin_Global_Table(CMessage* msg, int class_id);

// A field kept past the data, at the message length; returns its slot.
int MSG_Field_Past_Data(CMessage* msg, int field_id, const char* name);

// Creates one row of a class's field list: the cursor is moved to the row's
// block and the field is created there, named or by id as the list says.
// Rows the class skips create nothing. Returns the slot, 0 when nothing was
// created (the field itself is built on first use).
int MSG_Create_Row(CMessage* msg, const FIELD_CLASS_ROW& row);

// The field list of a class; reports and returns an empty list when the
// class has none.
const FIELD_CLASS_LAYOUT& MSG_Class_Rows(const char* class_name);

// Creates every row of the list in order, leaving the cursor at the last
// block's position.
void MSG_Create_Rows(CMessage* msg, const FIELD_CLASS_LAYOUT& layout);

// The sequence key of a message with a head: data server code, date and
// data-server message number of its (first) head.
void MSG_Init_Seq_Key(CMessage* msg, CSeqKey* key);

#endif
