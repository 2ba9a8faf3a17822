// The process-wide objects every session works on (those the session protocol
// reads are declared, as pointers, in session_globals.h and session_tables.h):
// the spare connection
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
#include "session/session_globals.h"
#include "session/session_tables.h"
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
extern CMessage Glb_cur_message;
extern CMsgDMList Glb_cur_dmlist_msg;
extern CMsgOrder Glb_cur_order_msg;
extern CGTBranchesRfqs Glb_cur_branches_rfq;
extern CGTOrder Glb_cur_gt_order_msg;
extern CGTVoiceSummary Glb_cur_voice_summary;
extern CMsgChat Glb_cur_chat_msg;
extern CGTConnUser Glb_cur_connuser;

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

#define VORN_TABLE_INITIAL_RECORDS 6
#define VORN_RECV_PACKET_LEN 3300

// ---- table list and destination lists --------------------------------------------
extern CTableList glb_table_list;
extern CDestinationsList m_dest;          // destinations the host adds with SendMessageTo
extern CDestinationsList m_destinations;  // nothing else uses it

#endif
