/*
 * Hands the registry one table pointer for each kind below MAX_CODE_ID, with null for a kind that
 * has no table.
 */
#include "session/session_tables.h"

#include <mutex>

#include "replica/table_registry.h"

namespace {

// The registry's table of each kind (kinds 0 and 5 have none).
void L_Fill_Registry() {
  // Position is the kind: Glb_Branches_Table is entry 3 and Glb_User_Table entry 4, so the nulls
  // hold places and must stay.
  CTableBase* by_kind[MAX_CODE_ID] = {
      nullptr,                          nullptr /* 1, below */,
      Glb_VoiceSummary_Table,           Glb_Branches_Table,
      Glb_User_Table,                   nullptr,
      Glb_Instit_Table,                 Glb_IntSuperGroup_Table,
      Glb_Primaryuser_Table,            Glb_City_Table,
      Glb_Markets_Table,                Glb_Money_Table,
      Glb_Country_Table,                Glb_InsPerm_Table,
      Glb_IntVoiceGroup_Table,          Glb_IntFixedIncomeMarkets_Table,
      Glb_IntHistoryTransDayTerm_Table, Glb_IntRates_Table,
      Glb_Emisores_Table,               Glb_Comitentes_Table,
      Glb_Fiduciarios_Table,            Glb_Employee_Table,
      Glb_Esquema_Table,                Glb_SubComitente_Table,
  };
  by_kind[TABLE_CODE_ID] = Glb_Order_Table;
  for (int k = 0; k < MAX_CODE_ID; k++) TABLE_Registry_Bind(k, by_kind[k]);
}

}  // namespace

void SESSION_Tables_Init() {
  static std::once_flag once;
  // A caller arriving during the first fill waits for it to end; later calls return without
  // binding anything.
  std::call_once(once, [] { L_Fill_Registry(); });
}
