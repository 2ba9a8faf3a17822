#include "session/session_tables.h"

#include <mutex>

#include "replica/table_registry.h"
#include "session/session_globals.h"

CTableTamvikMsg* Glb_Tamvik_Message_Table = nullptr;
CTableTamvikWhMsg* Glb_Tamvik_Wh_Message_Table = nullptr;
CTableMsgOrder* Glb_Order_Message_Table = nullptr;
CTableMsgChat* Glb_Chat_Message_Table = nullptr;
CTableMsgTransMon* Glb_Trans_Moneda_Message_Table = nullptr;
CTableMsgPrcMntTrans* Glb_PrcMntTrans_Message_Table = nullptr;
CTableMsgPrcMntHourTerm* Glb_PrcMntHourTerm_Message_Table = nullptr;
CTableMsgPrcMntHourAmPm* Glb_PrcMntHourAmPm_Message_Table = nullptr;
CTableMsgAvgPurchasePrice* Glb_Average_Puchase_Price_Message_Table = nullptr;
CTableMsgPrcMntHour* Glb_PrcMntHour_Message_Table = nullptr;
CTableMsgPrcMntTransRentaFija* Glb_PrcMnt_Trans_Renta_Fija_Table = nullptr;
CTableMsgPayInstruc* Glb_PayInstruct_Message_Table = nullptr;
CTableMsgEndTransaction* Glb_EndTransaction_Message_Table = nullptr;
CTableMsgOrder* Glb_LogOrderTable_Message_Table = nullptr;
CTableGTOrder* Glb_Order_Table = nullptr;
CTableGTOrder* Glb_Published_Order_Table = nullptr;
CTableGTVoiceSummary* Glb_VoiceSummary_Table = nullptr;
CTableGTVoiceGroupIdx* Glb_VoiceGroup_Table = nullptr;
CTableGTFixedIncomeMarketsIdx* Glb_FixedIncomeMarkets_Table = nullptr;
CTableGTHistoryTransDayTerm* Glb_HistoryTransDayTerm_Table = nullptr;
CTableGTRates* Glb_Rates_Table = nullptr;
CTableGTBranches* Glb_Branches_Table = nullptr;
CTableGTInstit* Glb_Instit_Table = nullptr;
CTableGTUser* Glb_User_Table = nullptr;
CTableGTCity* Glb_City_Table = nullptr;
CTableGTCountry* Glb_Country_Table = nullptr;
CTableGTPu* Glb_Primaryuser_Table = nullptr;
CTableGTMoney* Glb_Money_Table = nullptr;
CTableGTInsPerm* Glb_InsPerm_Table = nullptr;
CTableGTMarkets* Glb_Markets_Table = nullptr;
CTableGTSuperGroup* Glb_IntSuperGroup_Table = nullptr;
CTableGTVoiceGroup* Glb_IntVoiceGroup_Table = nullptr;
CTableGTEmisores* Glb_Emisores_Table = nullptr;
CTableGTComitentes* Glb_Comitentes_Table = nullptr;
CTableGTFiduciarios* Glb_Fiduciarios_Table = nullptr;
CTableGTEmployee* Glb_Employee_Table = nullptr;
CTableGTEsquema* Glb_Esquema_Table = nullptr;
CTableGTSubComitente* Glb_SubComitente_Table = nullptr;
CTableGTFixedIncomeMarkets* Glb_IntFixedIncomeMarkets_Table = nullptr;
CTableGTHistoryTransDayTerm* Glb_IntHistoryTransDayTerm_Table = nullptr;
CTableGTRates* Glb_IntRates_Table = nullptr;

CTableList glb_common_empty_table_list;

CMsgDMTList* Glb_cur_dmtlist = nullptr;
CGTBranches* Glb_cur_branches = nullptr;
CGTInstit* Glb_cur_instit = nullptr;
CGTUser* Glb_cur_user = nullptr;
CGTSuperGroup* Glb_cur_supergroup_msg = nullptr;
CGTPu* Glb_cur_primaryuser_msg = nullptr;
CGTCity* Glb_cur_city_msg = nullptr;
CGTMarkets* Glb_cur_markets_msg = nullptr;
CGTMoney* Glb_cur_money_msg = nullptr;
CGTCountry* Glb_cur_country_msg = nullptr;
CGTInsPerm* Glb_cur_insperm_msg = nullptr;
CGTVoiceGroup* Glb_cur_voicegroup = nullptr;
CGTFixedIncomeMarkets* Glb_cur_fixedincomemarkets = nullptr;
CGTHistoryTransDayTerm* Glb_cur_historytransdayterm = nullptr;
CGTRates* Glb_cur_rates = nullptr;
CGTEmisores* Glb_cur_CGTEmisores = nullptr;
CGTComitentes* Glb_cur_CGTComitentes = nullptr;
CGTFiduciarios* Glb_cur_CGTFiduciarios = nullptr;
CGTEmployee* Glb_cur_CGTEmployee = nullptr;
CGTEsquema* Glb_cur_CGTEsquema = nullptr;
CGTSubComitente* Glb_cur_CGTSubComitente = nullptr;

namespace {

const int kInitialRecords = 6;

template <class T>
T* L_New(T** global) {
  *global = new T(kInitialRecords, nullptr);
  return *global;
}

void L_Build_Tables() {
  L_New(&Glb_Tamvik_Message_Table);
  L_New(&Glb_Tamvik_Wh_Message_Table);
  L_New(&Glb_Order_Message_Table);
  L_New(&Glb_Chat_Message_Table);
  L_New(&Glb_Trans_Moneda_Message_Table);
  L_New(&Glb_PrcMntTrans_Message_Table);
  L_New(&Glb_PrcMntHourTerm_Message_Table);
  L_New(&Glb_PrcMntHourAmPm_Message_Table);
  L_New(&Glb_Average_Puchase_Price_Message_Table);
  L_New(&Glb_PrcMntHour_Message_Table);
  L_New(&Glb_PrcMnt_Trans_Renta_Fija_Table);
  L_New(&Glb_PayInstruct_Message_Table);
  L_New(&Glb_EndTransaction_Message_Table);
  L_New(&Glb_LogOrderTable_Message_Table);
  L_New(&Glb_Order_Table);
  L_New(&Glb_Published_Order_Table);
  L_New(&Glb_VoiceSummary_Table);
  L_New(&Glb_VoiceGroup_Table);
  L_New(&Glb_FixedIncomeMarkets_Table);
  L_New(&Glb_HistoryTransDayTerm_Table);
  L_New(&Glb_Rates_Table);
  L_New(&Glb_Branches_Table);
  L_New(&Glb_Instit_Table);
  L_New(&Glb_User_Table);
  L_New(&Glb_City_Table);
  L_New(&Glb_Country_Table);
  L_New(&Glb_Primaryuser_Table);
  L_New(&Glb_Money_Table);
  L_New(&Glb_InsPerm_Table);
  L_New(&Glb_Markets_Table);
  L_New(&Glb_IntSuperGroup_Table);
  L_New(&Glb_IntVoiceGroup_Table);
  L_New(&Glb_Emisores_Table);
  L_New(&Glb_Comitentes_Table);
  L_New(&Glb_Fiduciarios_Table);
  L_New(&Glb_Employee_Table);
  L_New(&Glb_Esquema_Table);
  L_New(&Glb_SubComitente_Table);
  L_New(&Glb_IntFixedIncomeMarkets_Table);
  L_New(&Glb_IntHistoryTransDayTerm_Table);
  L_New(&Glb_IntRates_Table);
}

// The registry's table of each kind (kinds 0 and 5 have none).
void L_Fill_Registry() {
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
  for (int k = 0; k < MAX_CODE_ID; k++) G_table_id_equivalence[k].Ptr_CTableBase = by_kind[k];
}

void L_Build_Views() {
  char* b = Glb_cur_msg_buffer;
  Glb_cur_dmtlist = new CMsgDMTList(b);
  Glb_cur_branches = new CGTBranches(b);
  Glb_cur_instit = new CGTInstit(b);
  Glb_cur_user = new CGTUser(b);
  Glb_cur_CGTEmisores = new CGTEmisores(b);
  Glb_cur_CGTComitentes = new CGTComitentes(b);
  Glb_cur_CGTFiduciarios = new CGTFiduciarios(b);
  Glb_cur_CGTEmployee = new CGTEmployee(b);
  Glb_cur_CGTEsquema = new CGTEsquema(b);
  Glb_cur_CGTSubComitente = new CGTSubComitente(b);
  Glb_cur_city_msg = new CGTCity(b);
  Glb_cur_country_msg = new CGTCountry(b);
  Glb_cur_primaryuser_msg = new CGTPu(b);
  Glb_cur_money_msg = new CGTMoney(b);
  Glb_cur_markets_msg = new CGTMarkets(b);
  Glb_cur_insperm_msg = new CGTInsPerm(b);
  Glb_cur_voicegroup = new CGTVoiceGroup(b);
  Glb_cur_fixedincomemarkets = new CGTFixedIncomeMarkets(b);
  Glb_cur_historytransdayterm = new CGTHistoryTransDayTerm(b);
  Glb_cur_rates = new CGTRates(b);
  Glb_cur_supergroup_msg = new CGTSuperGroup(b);
}

}  // namespace

void SESSION_Tables_Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    SESSION_Views_Init();
    L_Build_Tables();
    L_Fill_Registry();
    L_Build_Views();
  });
}
