// The 41 record tables of the process and the record views over the shared
// receive buffer that global-table processing reads: the lowest layer that
// uses them declares them; they are built by static initialisation with the
// other process-wide objects (objects.cpp), in the fixed order that numbers
// them 1001 to 1041.
//
// Only the receive dispatcher writes the reference tables, under mutex_lock;
// reference lookups from host threads read them under the same lock.
#ifndef VELTA_SESSION_SESSION_TABLES_H
#define VELTA_SESSION_SESSION_TABLES_H

#include "message/msg_session.h"
#include "replica/table_types.h"
#include "table/tablelist.h"

// Tables for the host (1001 to 1021).
extern CTableTamvikMsg* Glb_Tamvik_Message_Table;
extern CTableTamvikWhMsg* Glb_Tamvik_Wh_Message_Table;
extern CTableMsgOrder* Glb_Order_Message_Table;
extern CTableMsgChat* Glb_Chat_Message_Table;
extern CTableMsgTransMon* Glb_Trans_Moneda_Message_Table;
extern CTableMsgPrcMntTrans* Glb_PrcMntTrans_Message_Table;
extern CTableMsgPrcMntHourTerm* Glb_PrcMntHourTerm_Message_Table;
extern CTableMsgPrcMntHourAmPm* Glb_PrcMntHourAmPm_Message_Table;
extern CTableMsgAvgPurchasePrice* Glb_Average_Puchase_Price_Message_Table;
extern CTableMsgPrcMntHour* Glb_PrcMntHour_Message_Table;
extern CTableMsgPrcMntTransRentaFija* Glb_PrcMnt_Trans_Renta_Fija_Table;
extern CTableMsgPayInstruc* Glb_PayInstruct_Message_Table;
extern CTableMsgEndTransaction* Glb_EndTransaction_Message_Table;
extern CTableMsgOrder* Glb_LogOrderTable_Message_Table;
extern CTableGTOrder* Glb_Order_Table;
extern CTableGTOrder* Glb_Published_Order_Table;
extern CTableGTVoiceSummary* Glb_VoiceSummary_Table;
extern CTableGTVoiceGroupIdx* Glb_VoiceGroup_Table;
extern CTableGTFixedIncomeMarketsIdx* Glb_FixedIncomeMarkets_Table;
extern CTableGTHistoryTransDayTerm* Glb_HistoryTransDayTerm_Table;
extern CTableGTRates* Glb_Rates_Table;
// Reference tables and the client's own copies (1022 to 1041).
extern CTableGTBranches* Glb_Branches_Table;
extern CTableGTInstit* Glb_Instit_Table;
extern CTableGTUser* Glb_User_Table;
extern CTableGTCity* Glb_City_Table;
extern CTableGTCountry* Glb_Country_Table;
extern CTableGTPu* Glb_Primaryuser_Table;
extern CTableGTMoney* Glb_Money_Table;
extern CTableGTInsPerm* Glb_InsPerm_Table;
extern CTableGTMarkets* Glb_Markets_Table;
extern CTableGTSuperGroup* Glb_IntSuperGroup_Table;
extern CTableGTVoiceGroup* Glb_IntVoiceGroup_Table;
extern CTableGTEmisores* Glb_Emisores_Table;
extern CTableGTComitentes* Glb_Comitentes_Table;
extern CTableGTFiduciarios* Glb_Fiduciarios_Table;
extern CTableGTEmployee* Glb_Employee_Table;
extern CTableGTEsquema* Glb_Esquema_Table;
extern CTableGTSubComitente* Glb_SubComitente_Table;
extern CTableGTFixedIncomeMarkets* Glb_IntFixedIncomeMarkets_Table;
extern CTableGTHistoryTransDayTerm* Glb_IntHistoryTransDayTerm_Table;
extern CTableGTRates* Glb_IntRates_Table;

// The empty table list that global-table inserts are given.
extern CTableList glb_common_empty_table_list;

// Record views over Glb_cur_msg_buffer, one per kind of global table applied.
extern CMsgDMTList* Glb_cur_dmtlist;
extern CGTBranches* Glb_cur_branches;
extern CGTInstit* Glb_cur_instit;
extern CGTUser* Glb_cur_user;
extern CGTSuperGroup* Glb_cur_supergroup_msg;
extern CGTPu* Glb_cur_primaryuser_msg;
extern CGTCity* Glb_cur_city_msg;
extern CGTMarkets* Glb_cur_markets_msg;
extern CGTMoney* Glb_cur_money_msg;
extern CGTCountry* Glb_cur_country_msg;
extern CGTInsPerm* Glb_cur_insperm_msg;
extern CGTVoiceGroup* Glb_cur_voicegroup;
extern CGTFixedIncomeMarkets* Glb_cur_fixedincomemarkets;
extern CGTHistoryTransDayTerm* Glb_cur_historytransdayterm;
extern CGTRates* Glb_cur_rates;
extern CGTEmisores* Glb_cur_CGTEmisores;
extern CGTComitentes* Glb_cur_CGTComitentes;
extern CGTFiduciarios* Glb_cur_CGTFiduciarios;
extern CGTEmployee* Glb_cur_CGTEmployee;
extern CGTEsquema* Glb_cur_CGTEsquema;
extern CGTSubComitente* Glb_cur_CGTSubComitente;

// Enters each kind's table into the registry, once.
void SESSION_Tables_Init();

#endif
