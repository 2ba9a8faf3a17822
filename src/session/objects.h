// The process-wide objects every session works on: the spare connection
// descriptors, the shared receive buffer and the typed views over it, the
// message-name tables, the send buffers the host composes in, the 41 record
// tables (numbered 1001 to 1041 by their order of construction), the table
// lists and the destination lists. Built once, before main, in the order of
// objects.cpp; never re-created by a session.
//
// The views over Glb_cur_msg_buffer belong to the dispatcher thread; tables
// 1001 to 1021 are reached under CVelta::mutex_lock; the send buffers belong
// to the host's composing thread.
#ifndef VELTA_SESSION_OBJECTS_H
#define VELTA_SESSION_OBJECTS_H

#include "message/gt_reference.h"
#include "message/gt_summary.h"
#include "message/gt_user.h"
#include "message/message.h"
#include "message/msg_confirm.h"
#include "message/msg_order.h"
#include "message/msg_price.h"
#include "message/msg_session.h"
#include "message/msg_trade.h"
#include "replica/table_types.h"
#include "table/tablelist.h"
#include "transport/dcon.h"
#include "transport/routix.h"

// ---- descriptors ----------------------------------------------------------------
extern DCON_DESCR glb_TCon_DESCR;
extern DCON_DESCR glb_BCon_DESCR;

// ---- unused text arrays ---------------------------------------------------------
#define VORN_TEXT_ARRAY_LEN 100
extern char* Glb_msg_dest_grps[VORN_TEXT_ARRAY_LEN];
extern char* Glb_Env_Old_Market_Format[VORN_TEXT_ARRAY_LEN];
extern char* Glb_amounts_billions_curr[VORN_TEXT_ARRAY_LEN];
extern char* Glb_amounts_millions_curr[VORN_TEXT_ARRAY_LEN];
extern char* Glb_amounts_thousands_curr[VORN_TEXT_ARRAY_LEN];

// ---- the shared receive buffer and its views -------------------------------------
// Room of the largest view's own buffer: the chat message (3823 bytes and the
// 100 spare bytes an own buffer gets).
#define VORN_RECV_BUFFER_LEN 3923
#define VORN_RECV_PACKET_LEN 3300
extern char Glb_cur_msg_buffer[VORN_RECV_BUFFER_LEN];
extern CMessage Glb_cur_message;
extern CGTHeader Glb_cur_gt_header;
extern CMsgDMList Glb_cur_dmlist_msg;
extern CMsgDMTList Glb_cur_dmtlist;
extern CMsgTablesReq Glb_cur_tablesreq_msg;
extern CMsgLogin Glb_cur_login_msg;
extern CMsgOrder Glb_cur_order_msg;
extern CGTBranches Glb_cur_branches;
extern CGTBranchesRfqs Glb_cur_branches_rfq;
extern CGTInstit Glb_cur_instit;
extern CGTUser Glb_cur_user;
extern CGTOrder Glb_cur_gt_order_msg;
extern CGTVoiceSummary Glb_cur_voice_summary;
extern CMsgChat Glb_cur_chat_msg;
extern CGTEmisores Glb_cur_CGTEmisores;
extern CGTComitentes Glb_cur_CGTComitentes;
extern CGTFiduciarios Glb_cur_CGTFiduciarios;
extern CGTEmployee Glb_cur_CGTEmployee;
extern CGTEsquema Glb_cur_CGTEsquema;
extern CGTSubComitente Glb_cur_CGTSubComitente;
extern CGTConnUser Glb_cur_connuser;

extern CTableList glb_common_empty_table_list;

// ---- message-name tables ---------------------------------------------------------
#define VORN_MESSAGES_SIZE 25
#define VORN_GLOBAL_TABLE_SIZE 6
#define VORN_NAME_COLUMNS 3
#define Glb_Old_Names 0
#define Glb_DFN_Names 1
#define Glb_English_Names 2
extern const int VORN_Messages_Codes[VORN_MESSAGES_SIZE];
extern const char* VORN_Messages_Names[VORN_MESSAGES_SIZE][VORN_NAME_COLUMNS];
extern const int VORN_Global_Table_Types[VORN_GLOBAL_TABLE_SIZE];
extern const char* VORN_Global_Table_Names[VORN_GLOBAL_TABLE_SIZE][VORN_NAME_COLUMNS];

// ---- more views over the receive buffer ------------------------------------------
extern CTamvikMsg Glb_cur_tamvik_msg;
extern CTamvikWhMsg Glb_cur_tamvikwh_msg;
extern CMsgTransMon Glb_cur_transmon_msg;
extern CMsgPrcMntTrans Glb_cur_htramhoy_msg;
extern CMsgPrcMntHourTerm Glb_cur_histmtermhoy_msg;
extern CMsgPrcMntHourAmPm Glb_cur_histmampmhoy_msg;
extern CMsgPrcMntHour Glb_cur_histmhoy_msg;
extern CMsgAvgPurchasePrice Glb_cur_avgpurchaseprice_msg;
extern CMsgPrcMntTransRentaFija Glb_cur_mnt_trans_renta_fija_msg;
extern CMsgPayInstruc Glb_cur_payinst_msg;
extern CMsgEndTransaction Glb_cur_endtransaction_msg;
extern CMsgOrder Glb_cur_logordertable_msg;
extern CGTInstit Glb_cur_instit_msg;
extern CGTCity Glb_cur_city_msg;
extern CGTCountry Glb_cur_country_msg;
extern CGTPu Glb_cur_primaryuser_msg;
extern CGTMoney Glb_cur_money_msg;
extern CGTMarkets Glb_cur_markets_msg;
extern CGTInsPerm Glb_cur_insperm_msg;
extern CGTVoiceGroup Glb_cur_voicegroup;
extern CGTFixedIncomeMarkets Glb_cur_fixedincomemarkets;
extern CGTHistoryTransDayTerm Glb_cur_historytransdayterm;
extern CGTRates Glb_cur_rates;
extern CGTSuperGroup Glb_cur_supergroup_msg;
extern CMsgLogReq Glb_cur_log_req_msg;
extern CMsgNextLogReq Glb_cur_next_log_req;
extern CMsgLogBegin Glb_cur_log_begin;
extern CMsgLogEnd Glb_cur_log_end;

// ---- send buffers (each with a buffer of its own) --------------------------------
extern CTamvikMsg Glb_send_tamvik_msg;
extern CTamvikWhMsg Glb_send_tamvikwh_msg;
extern CMsgOrder Glb_send_order_msg;
extern CMsgChat Glb_send_chat_msg;
extern CMsgTransMon Glb_send_transmon_msg;
extern CMsgPrcMntTrans Glb_send_htramhoy_msg;
extern CMsgPrcMntHour Glb_send_histmhoy_msg;
extern CMsgPrcMntHourTerm Glb_send_htramtermhoy_msg;
extern CMsgPrcMntHourAmPm Glb_send_histmampmhoy_msg;
extern CMsgPrcMntTransRentaFija Glb_send_mnt_trans_renta_fija_msg;
extern CMsgAvgPurchasePrice Glb_send_average_puchase_price_msg;
extern CMsgOrder Glb_send_logordertable_msg;
extern CMsgEndTransaction Glb_send_endtransaction_msg;
extern CGTOrder Glb_send_gt_order_msg;
extern CGTVoiceSummary Glb_send_voice_summary;
extern CGTVoiceGroup Glb_send_voicegroup;
extern CGTFixedIncomeMarkets Glb_send_fixedincomemarkets;
extern CGTHistoryTransDayTerm Glb_send_historytransdayterm;
extern CGTRates Glb_send_rates;

extern CMsgVrsCtrl Glb_cur_vrsctrl_msg;
extern CMsgVrsCtrl Glb_send_vrsctrl_msg;

// ---- the 41 record tables, 1001 to 1041 ------------------------------------------
#define VORN_TABLE_INITIAL_RECORDS 6
extern CTableTamvikMsg Glb_Tamvik_Message_Table;                        // 1001
extern CTableTamvikWhMsg Glb_Tamvik_Wh_Message_Table;                   // 1002
extern CTableMsgOrder Glb_Order_Message_Table;                          // 1003
extern CTableMsgChat Glb_Chat_Message_Table;                            // 1004
extern CTableMsgTransMon Glb_Trans_Moneda_Message_Table;                // 1005
extern CTableMsgPrcMntTrans Glb_PrcMntTrans_Message_Table;              // 1006
extern CTableMsgPrcMntHourTerm Glb_PrcMntHourTerm_Message_Table;        // 1007
extern CTableMsgPrcMntHourAmPm Glb_PrcMntHourAmPm_Message_Table;        // 1008
extern CTableMsgAvgPurchasePrice Glb_Average_Puchase_Price_Message_Table;  // 1009
extern CTableMsgPrcMntHour Glb_PrcMntHour_Message_Table;                // 1010
extern CTableMsgPrcMntTransRentaFija Glb_PrcMnt_Trans_Renta_Fija_Table; // 1011
extern CTableMsgPayInstruc Glb_PayInstruct_Message_Table;               // 1012
extern CTableMsgEndTransaction Glb_EndTransaction_Message_Table;        // 1013
extern CTableMsgOrder Glb_LogOrderTable_Message_Table;                  // 1014
extern CTableGTOrder Glb_Order_Table;                                   // 1015
extern CTableGTOrder Glb_Published_Order_Table;                         // 1016
extern CTableGTVoiceSummary Glb_VoiceSummary_Table;                     // 1017
extern CTableGTVoiceGroupIdx Glb_VoiceGroup_Table;                      // 1018
extern CTableGTFixedIncomeMarketsIdx Glb_FixedIncomeMarkets_Table;      // 1019
extern CTableGTHistoryTransDayTerm Glb_HistoryTransDayTerm_Table;       // 1020
extern CTableGTRates Glb_Rates_Table;                                   // 1021
extern CTableGTBranches Glb_Branches_Table;                             // 1022
extern CTableGTInstit Glb_Instit_Table;                                 // 1023
extern CTableGTUser Glb_User_Table;                                     // 1024
extern CTableGTCity Glb_City_Table;                                     // 1025
extern CTableGTCountry Glb_Country_Table;                               // 1026
extern CTableGTPu Glb_Primaryuser_Table;                                // 1027
extern CTableGTMoney Glb_Money_Table;                                   // 1028
extern CTableGTInsPerm Glb_InsPerm_Table;                               // 1029
extern CTableGTMarkets Glb_Markets_Table;                               // 1030
extern CTableGTSuperGroup Glb_IntSuperGroup_Table;                      // 1031
extern CTableGTVoiceGroup Glb_IntVoiceGroup_Table;                      // 1032
extern CTableGTEmisores Glb_Emisores_Table;                             // 1033
extern CTableGTComitentes Glb_Comitentes_Table;                         // 1034
extern CTableGTFiduciarios Glb_Fiduciarios_Table;                       // 1035
extern CTableGTEmployee Glb_Employee_Table;                             // 1036
extern CTableGTEsquema Glb_Esquema_Table;                               // 1037
extern CTableGTSubComitente Glb_SubComitente_Table;                     // 1038
extern CTableGTFixedIncomeMarkets Glb_IntFixedIncomeMarkets_Table;      // 1039
extern CTableGTHistoryTransDayTerm Glb_IntHistoryTransDayTerm_Table;    // 1040
extern CTableGTRates Glb_IntRates_Table;                                // 1041

// ---- table list and destination lists --------------------------------------------
extern CTableList glb_table_list;
extern CDestinationsList m_dest;          // destinations the host adds with SendMessageTo
extern CDestinationsList m_destinations;  // nothing else uses it

#endif
