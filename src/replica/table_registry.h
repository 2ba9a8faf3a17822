// The table registry: one row per kind of global table, indexed by its type
// id, with the server table code, where the records come from, the table
// flags a table of that kind takes, its start protocol and its subscription
// level. Plain data; the session protocol fills the table pointers and the
// codes that are 0 here.
#ifndef VELTA_REPLICA_TABLE_REGISTRY_H
#define VELTA_REPLICA_TABLE_REGISTRY_H

#include "table/tablebase.h"

#define ZERO_CODE_ID 0
#define TABLE_CODE_ID 1
#define VOICE_SUMMARY_CODE_ID 2
#define BRANCHES_CODE_ID 3
#define USER_CODE_ID 4
#define DATAMANAGER_LIST_ID 5
#define INSTIT_CODE_ID 6
#define SUPERGROUP_CODE_ID 7
#define PRIMARY_USERS_CODE_ID 8
#define CITIES_CODE_ID 9
#define MARKETS_CODE_ID 10
#define MONEYS_CODE_ID 11
#define COUNTRIES_CODE_ID 12
#define INSTPERM_CODE_ID 13
#define VOICE_GROUP_CODE_ID 14
#define FIXEDINCOMEMARKETS_TABLE_ID 15
#define HISTORYTRANSDAYTERM_CODE_ID 16
#define RATES_TABLE_ID 17
#define EMISORES_CODE_ID 18
#define COMITENTES_CODE_ID 19
#define FIDUCIARIOS_CODE_ID 20
#define EMPLOYEE_CODE_ID 21
#define ESQUEMA_CODE_ID 22
#define SUBCOMITENTE_CODE_ID 23
#define MAX_CODE_ID 24

#define TBLEQUIV_DS_SOURCE 1
#define START_NO_PROTOCOL_USED 0
#define START_WITH_CRC32_PROTOCOL 2
#define FIRST_LEVEL_TABLE 1
#define SECOND_LEVEL_TABLE 2

struct TABLE_ID_EQUIVALENCE {
  int type_id;
  int code;
  int table_source;
  int publish_flag;
  int start_protocol;
  int level;
  CTableBase* Ptr_CTableBase;
};

extern TABLE_ID_EQUIVALENCE G_table_id_equivalence[MAX_CODE_ID];
// Binds a kind's table (the session, once the tables exist).
void TABLE_Registry_Bind(int kind, CTableBase* table);

#endif
