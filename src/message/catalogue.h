// The message catalogue as plain data: for every message and record class its
// class id, code, form, body length, the field objects its constructor
// creates, the record-data field of its identity and the operations it
// overrides. The classes themselves live in their own units; the factory
// tables below let code that walks the catalogue build any class by name.
#ifndef VELTA_MESSAGE_CATALOGUE_H
#define VELTA_MESSAGE_CATALOGUE_H

#include "message/classid.h"

class CMessage;

// Sizes of the class bodies; the code's, the head's and the global-table
// headers' are msg_classes.h's buffer shapes.
#define MSG_ORDER_SIZE 1501
#define GTABLE_ORDER_SIZE 1194
#define LOGIN_AFTER_CABEZA_SIZE 435
#define PED_LOG_AFTER_CABEZA_SIZE 900
#define LOG_BEGIN_AFTER_CABEZA_SIZE 9
#define LOG_END_AFTER_CABEZA_SIZE 40
#define TAMVIK_AFTER_CABEZA_SIZE 1532
#define TAMVIKWH_AFTER_CABEZA_SIZE 551
#define DMLIST_AFTER_CABEZA_SIZE 42
#define ENDTRANS_AFTER_CABEZA_SIZE 40
#define DMTLIST_AFTER_GTABLE_SIZE 64
#define TABLESREQ_AFTER_CABEZA_SIZE 95
#define GTABLE_BRANCHES_SIZE 312
#define GTABLE_BRANCHESRFQS_SIZE 35
#define GTABLE_CONNUSER_SIZE 158
#define GTABLE_USER_SIZE 699
#define GTABLE_SUPERGROUP_SIZE 277
#define GTABLE_VOICESUMMARY_SIZE 693
#define GTABLE_VOICEGROUP_SIZE 303
#define GTABLE_PU_SIZE 33
#define RETIROEQUIPO_AFTER_CABEZA_SIZE 16
#define GTABLE_INSTIT_SIZE 108
#define TRANSMON_AFTER_ADDITDATA_SIZE 784
#define GTABLE_MARKETS_SIZE 1018
#define GTABLE_MARKETS_SIZE_OLD 581
#define HTRAMHOY_AFTER_CABEZA_SIZE 919
#define HISTMHOY_AFTER_CABEZA_SIZE 324
#define CITY_AFTER_CABEZA_SIZE 135
#define COUNTRY_AFTER_CABEZA_SIZE 253
#define MONEY_AFTER_CABEZA_SIZE 146
#define INSPERM_AFTER_CABEZA_SIZE 276
#define PAYINSTRUCTION_AFTER_CABEZA_SIZE 36
#define GTABLE_FIXEDINCOMEMARKETS_SIZE 284
#define GTABLE_HISTORYTRANSDAYTERM_SIZE 368
#define GTABLE_RATES_SIZE 107
#define GTABLE_EMISORES_SIZE 92
#define GTABLE_COMITENTES_SIZE 163
#define GTABLE_FIDUCIARIOS_SIZE 87
#define PRCHOURTERM_AFTER_CABEZA_SIZE 2
#define PRCHOURTERM_SIZE 492
#define PRCHOURAMPM_AFTER_CABEZA_SIZE 353
#define MNTTRANSRENTAFIJA_AFTER_CABEZA_SIZE 226
#define MSG_VRSCTRL_SIZE 111
#define RFQ_STATUS_UPDATE_SIZE 1543
#define GTABLE_EMPLOYEE_SIZE 142
#define AVGPURCHASEPRICE_AFTER_CABEZA_SIZE 50
#define GTABLE_ESQUEMA_SIZE 96
#define TABLE_SUBSCRIPTION_SIZE 124
#define GTABLE_SUBCOMITENTE_SIZE 63
#define CHAT_AFTER_CABEZA_SIZE 3740

// Who builds a class, besides a caller's own code.
#define MSG_CAT_GLOBAL_OBJECT 1  // among the client API's global objects
#define MSG_CAT_RECORD_TABLE 2   // kept in a record table's pool

struct MSG_CATALOGUE_ENTRY {
  const char* class_name;
  int class_id;
  int code;        // MSS_*; MSS_TABLA_GLOBAL for every global-table record
  int form;        // MSG_TYPE_*
  int body_len;    // constructor length argument; message length is this + 3
  int num_fields;  // field objects the constructor creates, code and head included
  int crc32_field; // record-data field of the record identity, -1 when none
  int past_field;  // first field kept past the data, -1 when none
  int built_by;    // MSG_CAT_* bits
  const char* const* overrides;  // overridden virtual operations, null-terminated
};

extern const MSG_CATALOGUE_ENTRY glb_msg_catalogue[];
extern const int glb_msg_catalogue_size;  // 51

// The entry of a class by its C++ name, or null.
const MSG_CATALOGUE_ENTRY* MSG_Find_Catalogue_Entry(const char* class_name);

// Builds one class over a buffer argument (null, NOT_USE_TRANSACTION or a
// caller's buffer), as its constructor does.
typedef CMessage* (*MSG_CREATE_FN)(char* buffer);

struct MSG_CLASS_FACTORY {
  const char* class_name;
  MSG_CREATE_FN create;
};

struct MSG_FACTORY_TABLE {
  const MSG_CLASS_FACTORY* entries;
  int count;
};

// One table per group of class units, each defined in its own file so that
// the groups are registered without touching each other's lines: the order
// and session classes (msg_factory_order.cpp), and the trade, price, external
// confirmation, reference, user, market and summary classes
// (msg_factory_records.cpp).
extern const MSG_FACTORY_TABLE glb_msg_factories_order_session;
extern const MSG_FACTORY_TABLE glb_msg_factories_records;

// A new instance of the named class over the buffer argument, or null when
// no unit registers that class.
CMessage* MSG_Create_By_Name(const char* class_name, char* buffer);

#endif
