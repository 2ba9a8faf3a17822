// The process-wide objects, built by static initialisation in this order
// (the record tables take their numbers 1001 to 1041 from it) and destroyed
// at exit in the reverse order. See objects.h. An object the session
// protocol reads is named through a pointer, constant-initialised to it, so
// that it is reachable before and after its construction alike.
#include "session/objects.h"

#include "message/classid.h"
#include "table/mapkey.h"

// Exported beside the connection manager's own descriptor (glb_DCon_DESCR,
// the transport's); nothing in the library uses these two.
DCON_DESCR glb_TCon_DESCR;
// DCON_DESCR carries its own DCON_lock and DKsock, so this descriptor shares neither with
// glb_DCon_DESCR. Taking glb_DCon_DESCR.DCON_lock, as the login answer does before it sets the
// expiry, gives no protection to a change made here.
DCON_DESCR glb_BCon_DESCR;

// No object here for the record-index range: its globals are
// constant-initialised, bounded by Glb_range_limit (table/recrange.cpp), so
// they hold before any constructor below runs.

// Exported text arrays that nothing in the library fills or reads.
char* Glb_msg_dest_grps[VORN_TEXT_ARRAY_LEN] = {};
// The empty braces set the entries to null pointers, not to empty strings, and they do so before
// any constructor runs. A reader must test an entry for null before treating it as text.
char* Glb_Env_Old_Market_Format[VORN_TEXT_ARRAY_LEN] = {};
char* Glb_amounts_billions_curr[VORN_TEXT_ARRAY_LEN] = {};
char* Glb_amounts_millions_curr[VORN_TEXT_ARRAY_LEN] = {};
char* Glb_amounts_thousands_curr[VORN_TEXT_ARRAY_LEN] = {};

// One receive buffer for every received message: it comes first because
// every view below is laid over it.
char Glb_cur_msg_buffer[VORN_RECV_BUFFER_LEN] = {0};
// The typed views read fields, but the length of the packet in hand is kept in this object:
// DISPATCH_Take sets m_data_len after each copy. The length stored is the one after cutting, so a
// packet longer than the buffer leaves sizeof Glb_cur_msg_buffer here, and its full length appears
// only in the error log.
CMessage Glb_cur_message(Glb_cur_msg_buffer, VORN_RECV_PACKET_LEN);

// Typed views over the receive buffer, so that the dispatcher reads each
// class through its own fields; the first one built lays out the field
// dictionary for every later message.
namespace { CGTHeader L_Glb_cur_gt_header(Glb_cur_msg_buffer); }
// Objects in one source file are built in the order they are written, which is what makes
// L_Glb_cur_gt_header the first typed view here. A view placed above it would lay out the field
// dictionary in its stead. The object has internal linkage, so other files reach it through this
// pointer alone.
CGTHeader* Glb_cur_gt_header = &L_Glb_cur_gt_header;
// This view is named as an object, with no pointer beside it. C++ gives no fixed order between the
// static constructors of different source files, so a constructor elsewhere cannot count on this
// view being built already.
CMsgDMList Glb_cur_dmlist_msg(Glb_cur_msg_buffer);
namespace { CMsgDMTList L_Glb_cur_dmtlist(Glb_cur_msg_buffer); }
CMsgDMTList* Glb_cur_dmtlist = &L_Glb_cur_dmtlist;
namespace { CMsgTablesReq L_Glb_cur_tablesreq_msg(Glb_cur_msg_buffer); }
CMsgTablesReq* Glb_cur_tablesreq_msg = &L_Glb_cur_tablesreq_msg;
namespace { CMsgLogin L_Glb_cur_login_msg(Glb_cur_msg_buffer); }
// L_login_answer calls Init on this view before it reads a field. Because this is a pointer, a
// field is reached as (*Glb_cur_login_msg)[FIELD]; brackets on the bare name would step through
// memory instead. The next packet replaces the bytes under the view, so the branch and user codes
// are copied out with memcpy while the login answer is still in the buffer.
CMsgLogin* Glb_cur_login_msg = &L_Glb_cur_login_msg;
// This view serves more than orders: DISPATCH_Code calls Init on it and reads field 0 as the code
// of whatever packet is in the buffer. A log-begin packet read this way gives 204, and the caller
// then chooses the view that fits the class. Field 0 must therefore stay the message code in the
// order class.
CMsgOrder Glb_cur_order_msg(Glb_cur_msg_buffer);
namespace { CGTBranches L_Glb_cur_branches(Glb_cur_msg_buffer); }
CGTBranches* Glb_cur_branches = &L_Glb_cur_branches;
CGTBranchesRfqs Glb_cur_branches_rfq(Glb_cur_msg_buffer);
namespace { CGTInstit L_Glb_cur_instit(Glb_cur_msg_buffer); }
CGTInstit* Glb_cur_instit = &L_Glb_cur_instit;
namespace { CGTUser L_Glb_cur_user(Glb_cur_msg_buffer); }
CGTUser* Glb_cur_user = &L_Glb_cur_user;
// Each 888 record passes through this view first: L_end_range_wait calls Init on it and, while a
// range is awaited, compares the first character of I_OP with that of DATA_RANGE. A match clears
// the wait and the due time. With or without a match, the record still goes on to the API as
// DISPATCH_ASK_GLOBAL_RECORD.
CGTOrder Glb_cur_gt_order_msg(Glb_cur_msg_buffer);
CGTVoiceSummary Glb_cur_voice_summary(Glb_cur_msg_buffer);
CMsgChat Glb_cur_chat_msg(Glb_cur_msg_buffer);
namespace { CGTEmisores L_Glb_cur_CGTEmisores(Glb_cur_msg_buffer); }
CGTEmisores* Glb_cur_CGTEmisores = &L_Glb_cur_CGTEmisores;
namespace { CGTComitentes L_Glb_cur_CGTComitentes(Glb_cur_msg_buffer); }
CGTComitentes* Glb_cur_CGTComitentes = &L_Glb_cur_CGTComitentes;
namespace { CGTFiduciarios L_Glb_cur_CGTFiduciarios(Glb_cur_msg_buffer); }
CGTFiduciarios* Glb_cur_CGTFiduciarios = &L_Glb_cur_CGTFiduciarios;
namespace { CGTEmployee L_Glb_cur_CGTEmployee(Glb_cur_msg_buffer); }
CGTEmployee* Glb_cur_CGTEmployee = &L_Glb_cur_CGTEmployee;
namespace { CGTEsquema L_Glb_cur_CGTEsquema(Glb_cur_msg_buffer); }
CGTEsquema* Glb_cur_CGTEsquema = &L_Glb_cur_CGTEsquema;
namespace { CGTSubComitente L_Glb_cur_CGTSubComitente(Glb_cur_msg_buffer); }
CGTSubComitente* Glb_cur_CGTSubComitente = &L_Glb_cur_CGTSubComitente;
CGTConnUser Glb_cur_connuser(Glb_cur_msg_buffer);

// The packet queues are the transport's: transport/queues.cpp builds them.

// A list that stays empty: a record inserted with it joins no list the
// dispatcher walks (global-table records applied to the reference tables).
CTableList glb_common_empty_table_list;

// Message names by kind, one column per language (Glb_Language picks the one
// a code is shown with; a lookup by name accepts any column).
namespace {
// In these identifiers the first number is the row shared with VORN_Messages_Codes and the second
// is the column. L_name_2_1, for example, is the second text of row 2, the login. The second
// column holds Spanish text and the third English, while the first holds a short name.
const char L_name_0_0[] = "Tamvik";
const char L_name_0_1[] = "mensaje_transaccion_tamvik_vorn";
const char L_name_0_2[] = "trade_tamvik_vorn_message";
const char L_name_1_0[] = "TamvikWh";
const char L_name_1_1[] = "mensaje_transaccion_tamvikwh_vorn";
const char L_name_1_2[] = "trade_tamvikwh_vorn_message";
const char L_name_2_0[] = "Login";
const char L_name_2_1[] = "mensaje_ingreso_equipo";
const char L_name_2_2[] = "primaryuser_login_message";
const char L_name_3_0[] = "Log_Req";
const char L_name_3_1[] = "mensaje_pedir_log";
const char L_name_3_2[] = "log_request_message";
const char L_name_4_0[] = "Log_Begin";
const char L_name_4_1[] = "mensaje_inicio_log";
const char L_name_4_2[] = "log_start_message";
const char L_name_5_0[] = "Log_End";
const char L_name_5_1[] = "mensaje_fin_log";
const char L_name_5_2[] = "log_end_message";
const char L_name_6_0[] = "Next_Log_Req";
const char L_name_6_1[] = "mensaje_siguiente_log";
const char L_name_6_2[] = "next_log_request_message";
const char L_name_7_0[] = "End_Pending";
const char L_name_7_1[] = "mensaje_procesar_ordenes_pendientes";
const char L_name_7_2[] = "process_pending_order_message";
const char L_name_8_0[] = "Global_Table";
const char L_name_8_1[] = "mensaje_cambio_tabla_global";
const char L_name_8_2[] = "global_table_change_message";
const char L_name_9_0[] = "Table_Requirement";
const char L_name_9_1[] = "mensaje_pedir_tablas";
const char L_name_9_2[] = "table_request_message";
const char L_name_10_0[] = "End_Table_Requirement";
const char L_name_10_1[] = "mensaje_fin_pedir_tablas";
const char L_name_10_2[] = "table_request_end_message";
const char L_name_11_0[] = "DataManagers_List";
const char L_name_11_1[] = "mensaje_lista_datamanagers";
const char L_name_11_2[] = "datamanager_list_message";
// From this row to row 23 the short name is Spanish too, whereas rows 2 to 11 have English ones.
// The first column therefore cannot be taken as text of a single language.
const char L_name_12_0[] = "Orden_Transaccion";
const char L_name_12_1[] = "mensaje_tabla_moneda";
const char L_name_12_2[] = "currency_table_message";
const char L_name_13_0[] = "Mantenimiento_Transacciones";
const char L_name_13_1[] = "mensaje_mantenimiento_transacciones";
const char L_name_13_2[] = "currency_trade_message";
const char L_name_14_0[] = "Precios_Montos_Transados";
const char L_name_14_1[] = "mensaje_precios_montos_transados_monedas";
const char L_name_14_2[] = "currency_price_amount_traded_message";
// This text is also the beginning of the short names in rows 19 and 20, just as Tamvik begins
// TamvikWh and Orden_Transaccion begins Orden_Transaccion_RFQ. A lookup has to compare whole
// strings, since a match on the beginning alone could stop at the wrong row. A new name must also
// differ from those in all the columns, because any column is accepted.
const char L_name_15_0[] = "Precios_Por_Hora";
const char L_name_15_1[] = "mensaje_precios_por_hora_monedas";
const char L_name_15_2[] = "currency_price_by_hour_message";
const char L_name_16_0[] = "Instruccion_De_Pago";
const char L_name_16_1[] = "mensaje_instruccion_pago";
const char L_name_16_2[] = "payment_instruction_message";
const char L_name_17_0[] = "Fin_Transaccion";
const char L_name_17_1[] = "mensaje_fin_transaccion";
const char L_name_17_2[] = "end_trade_message";
const char L_name_18_0[] = "Historia_Posturas";
const char L_name_18_1[] = "mensaje_log_posturas";
const char L_name_18_2[] = "order_log_message";
const char L_name_19_0[] = "Precios_Por_Hora_Por_Plazo";
const char L_name_19_1[] = "mensaje_precios_por_hora_por_plazo_monedas";
const char L_name_19_2[] = "currency_price_by_hour_by_term_message";
const char L_name_20_0[] = "Precios_Por_Hora_Am_Pm";
const char L_name_20_1[] = "mensaje_precios_am_pm_monedas";
const char L_name_20_2[] = "currency_price_am_pm_message";
const char L_name_21_0[] = "Mantenimiento_Transaccion_Renta_Fija";
const char L_name_21_1[] = "mensaje_mantenimiento_transaccion_renta_fija";
const char L_name_21_2[] = "fixed_income_trade_maintenance_message";
const char L_name_22_0[] = "Precios_Promedio_Compra";
const char L_name_22_1[] = "mensaje_precios_promedio_compra";
const char L_name_22_2[] = "average_purchase_price_message";
const char L_name_23_0[] = "Orden_Transaccion_RFQ";
const char L_name_23_1[] = "mensaje_tabla_moneda_rfq";
const char L_name_23_2[] = "currency_rfq_table_message";
const char L_name_24_0[] = "Chat";
const char L_name_24_1[] = "mensaje_charla";
const char L_name_24_2[] = "chat_message";
// Global tables have one name each, which fills all the language columns of its row, so the number
// in these identifiers is only the row.
const char L_gt_name_0[] = "Posturas_Vigentes";
const char L_gt_name_1[] = "Resumenes_Vigentes";
const char L_gt_name_2[] = "Grupos_Vigentes";
const char L_gt_name_3[] = "Mercados_Renta_Fija_Vigentes";
const char L_gt_name_4[] = "Hechos_Vigentes";
const char L_gt_name_5[] = "Indices_Vigentes";
}  // namespace

// Position is the only link between a code and its names: MSS_INGRESO_EQUIPO stands at index 2, so
// its texts are the L_name_2 row below. A new kind needs an entry at the same index in both arrays
// and a larger VORN_MESSAGES_SIZE. Too many entries fail to compile, but too few compile quietly
// and leave a code of 0 or null names at the end.
const int VORN_Messages_Codes[VORN_MESSAGES_SIZE] = {
    MSS_TAMVIK, MSS_TAMVIKWH, MSS_INGRESO_EQUIPO, MSS_PEDIDO_LOG, MSS_INICIO_LOG, MSS_FIN_LOG,
    MSS_PEDIDO_SIGUIENTE_LOG, MSS_FINALPENDING, MSS_TABLA_GLOBAL, MSS_PEDIR_TABLAS,
    MSS_FIN_PEDIR_TABLAS, MSS_LISTA_DATAMANAGERS, MSS_ORDEN, MSS_TRANS_MONEDA, MSS_PRCMNT_TRANS_HOY,
    MSS_PRCMNT_HORA_HOY, MSS_PAY_INSTRUCTION, MSS_END_TRANSACTION, MSS_LOG_ORDER_TABLE,
    MSS_PRCMNT_HORA_PLAZO_HOY, MSS_PRCMNT_HORA_AM_PM_HOY, MSS_PRCMNT_TRANS_RENTA_FIJA,
    MSS_AVGPURCHASEPRICE, MSS_ORDEN_RFQ, MSS_CHAT
};
// The texts are constant but the pointers to them are not, so an assignment to an entry would
// change the name for the whole process. The first index is the row found in VORN_Messages_Codes,
// not the message code itself: code 204 is looked up there, gives row 4, and leads to Log_Begin.
const char* VORN_Messages_Names[VORN_MESSAGES_SIZE][VORN_NAME_COLUMNS] = {
    {L_name_0_0, L_name_0_1, L_name_0_2},
    {L_name_1_0, L_name_1_1, L_name_1_2},
    {L_name_2_0, L_name_2_1, L_name_2_2},
    {L_name_3_0, L_name_3_1, L_name_3_2},
    {L_name_4_0, L_name_4_1, L_name_4_2},
    {L_name_5_0, L_name_5_1, L_name_5_2},
    {L_name_6_0, L_name_6_1, L_name_6_2},
    {L_name_7_0, L_name_7_1, L_name_7_2},
    {L_name_8_0, L_name_8_1, L_name_8_2},
    {L_name_9_0, L_name_9_1, L_name_9_2},
    {L_name_10_0, L_name_10_1, L_name_10_2},
    {L_name_11_0, L_name_11_1, L_name_11_2},
    {L_name_12_0, L_name_12_1, L_name_12_2},
    {L_name_13_0, L_name_13_1, L_name_13_2},
    {L_name_14_0, L_name_14_1, L_name_14_2},
    {L_name_15_0, L_name_15_1, L_name_15_2},
    {L_name_16_0, L_name_16_1, L_name_16_2},
    {L_name_17_0, L_name_17_1, L_name_17_2},
    {L_name_18_0, L_name_18_1, L_name_18_2},
    {L_name_19_0, L_name_19_1, L_name_19_2},
    {L_name_20_0, L_name_20_1, L_name_20_2},
    {L_name_21_0, L_name_21_1, L_name_21_2},
    {L_name_22_0, L_name_22_1, L_name_22_2},
    {L_name_23_0, L_name_23_1, L_name_23_2},
    {L_name_24_0, L_name_24_1, L_name_24_2},
};
// The type numbers jump from 2 to 14, so a type cannot serve as an index. It has to be searched
// for here, and the position found is the row in the names below: type 14 is at position 2, which
// gives Grupos_Vigentes.
const int VORN_Global_Table_Types[VORN_GLOBAL_TABLE_SIZE] = {1, 2, 14, 15, 16, 17};
// Repeating the name across the row lets the same column choice work here as for message names. A
// column left out would be a null pointer, not a fallback to the first name.
const char* VORN_Global_Table_Names[VORN_GLOBAL_TABLE_SIZE][VORN_NAME_COLUMNS] = {
    {L_gt_name_0, L_gt_name_0, L_gt_name_0},
    {L_gt_name_1, L_gt_name_1, L_gt_name_1},
    {L_gt_name_2, L_gt_name_2, L_gt_name_2},
    {L_gt_name_3, L_gt_name_3, L_gt_name_3},
    {L_gt_name_4, L_gt_name_4, L_gt_name_4},
    {L_gt_name_5, L_gt_name_5, L_gt_name_5},
};

// The other views over the receive buffer: the kinds handed to the host, the
// global-table records, the log requests and phases. Their place after the
// name tables matters to nothing: only the first view lays out the dictionary.
CTamvikMsg Glb_cur_tamvik_msg(Glb_cur_msg_buffer);
CTamvikWhMsg Glb_cur_tamvikwh_msg(Glb_cur_msg_buffer);
CMsgTransMon Glb_cur_transmon_msg(Glb_cur_msg_buffer);
CMsgPrcMntTrans Glb_cur_htramhoy_msg(Glb_cur_msg_buffer);
CMsgPrcMntHourTerm Glb_cur_histmtermhoy_msg(Glb_cur_msg_buffer);
CMsgPrcMntHourAmPm Glb_cur_histmampmhoy_msg(Glb_cur_msg_buffer);
CMsgPrcMntHour Glb_cur_histmhoy_msg(Glb_cur_msg_buffer);
CMsgAvgPurchasePrice Glb_cur_avgpurchaseprice_msg(Glb_cur_msg_buffer);
CMsgPrcMntTransRentaFija Glb_cur_mnt_trans_renta_fija_msg(Glb_cur_msg_buffer);
CMsgPayInstruc Glb_cur_payinst_msg(Glb_cur_msg_buffer);
CMsgEndTransaction Glb_cur_endtransaction_msg(Glb_cur_msg_buffer);
// This is a second CMsgOrder over the same bytes as Glb_cur_order_msg, so both show the same
// packet and a write through one is seen through the other. They remain separate objects: the
// dispatcher calls Init on the very view it is about to read, and a call on one view should not be
// relied on to prepare the other.
CMsgOrder Glb_cur_logordertable_msg(Glb_cur_msg_buffer);
// Glb_cur_instit above is a pointer to another view of this same class. This one is the object
// itself, so its members are reached with a dot, not an arrow.
CGTInstit Glb_cur_instit_msg(Glb_cur_msg_buffer);
namespace { CGTCity L_Glb_cur_city_msg(Glb_cur_msg_buffer); }
CGTCity* Glb_cur_city_msg = &L_Glb_cur_city_msg;
namespace { CGTCountry L_Glb_cur_country_msg(Glb_cur_msg_buffer); }
CGTCountry* Glb_cur_country_msg = &L_Glb_cur_country_msg;
namespace { CGTPu L_Glb_cur_primaryuser_msg(Glb_cur_msg_buffer); }
CGTPu* Glb_cur_primaryuser_msg = &L_Glb_cur_primaryuser_msg;
namespace { CGTMoney L_Glb_cur_money_msg(Glb_cur_msg_buffer); }
CGTMoney* Glb_cur_money_msg = &L_Glb_cur_money_msg;
namespace { CGTMarkets L_Glb_cur_markets_msg(Glb_cur_msg_buffer); }
CGTMarkets* Glb_cur_markets_msg = &L_Glb_cur_markets_msg;
namespace { CGTInsPerm L_Glb_cur_insperm_msg(Glb_cur_msg_buffer); }
CGTInsPerm* Glb_cur_insperm_msg = &L_Glb_cur_insperm_msg;
namespace { CGTVoiceGroup L_Glb_cur_voicegroup(Glb_cur_msg_buffer); }
CGTVoiceGroup* Glb_cur_voicegroup = &L_Glb_cur_voicegroup;
namespace { CGTFixedIncomeMarkets L_Glb_cur_fixedincomemarkets(Glb_cur_msg_buffer); }
CGTFixedIncomeMarkets* Glb_cur_fixedincomemarkets = &L_Glb_cur_fixedincomemarkets;
namespace { CGTHistoryTransDayTerm L_Glb_cur_historytransdayterm(Glb_cur_msg_buffer); }
CGTHistoryTransDayTerm* Glb_cur_historytransdayterm = &L_Glb_cur_historytransdayterm;
namespace { CGTRates L_Glb_cur_rates(Glb_cur_msg_buffer); }
CGTRates* Glb_cur_rates = &L_Glb_cur_rates;
namespace { CGTSuperGroup L_Glb_cur_supergroup_msg(Glb_cur_msg_buffer); }
CGTSuperGroup* Glb_cur_supergroup_msg = &L_Glb_cur_supergroup_msg;
namespace { CMsgLogReq L_Glb_cur_log_req_msg(Glb_cur_msg_buffer); }
CMsgLogReq* Glb_cur_log_req_msg = &L_Glb_cur_log_req_msg;
namespace { CMsgNextLogReq L_Glb_cur_next_log_req(Glb_cur_msg_buffer); }
CMsgNextLogReq* Glb_cur_next_log_req = &L_Glb_cur_next_log_req;
namespace { CMsgLogBegin L_Glb_cur_log_begin(Glb_cur_msg_buffer); }
// The session's handling of 204 and 205 does not read this view or the one for the log end.
// L_log_phase works from the code alone, and ignores both codes until packet status 140 has marked
// the level-1 tables as ended.
CMsgLogBegin* Glb_cur_log_begin = &L_Glb_cur_log_begin;
namespace { CMsgLogEnd L_Glb_cur_log_end(Glb_cur_msg_buffer); }
CMsgLogEnd* Glb_cur_log_end = &L_Glb_cur_log_end;

// Send buffers, each with a buffer of its own, so that no packet the
// dispatcher withdraws overwrites a message being composed.
CTamvikMsg Glb_send_tamvik_msg(nullptr);
// The argument is all that separates a send object from a receive view of the same class. Passing
// Glb_cur_msg_buffer here would make composing a message overwrite the packet being handled. There
// is one object per name for the whole process, so a message must be complete and handed over
// before another is begun in the same object.
CTamvikWhMsg Glb_send_tamvikwh_msg(nullptr);
CMsgOrder Glb_send_order_msg(nullptr);
CMsgChat Glb_send_chat_msg(nullptr);
CMsgTransMon Glb_send_transmon_msg(nullptr);
CMsgPrcMntTrans Glb_send_htramhoy_msg(nullptr);
CMsgPrcMntHour Glb_send_histmhoy_msg(nullptr);
// Send and receive names do not always mirror each other. The receive view of this class is
// Glb_cur_histmtermhoy_msg, and Glb_send_average_puchase_price_msg below pairs with
// Glb_cur_avgpurchaseprice_msg. Match the two sides by class, not by name.
CMsgPrcMntHourTerm Glb_send_htramtermhoy_msg(nullptr);
CMsgPrcMntHourAmPm Glb_send_histmampmhoy_msg(nullptr);
CMsgPrcMntTransRentaFija Glb_send_mnt_trans_renta_fija_msg(nullptr);
CMsgAvgPurchasePrice Glb_send_average_puchase_price_msg(nullptr);
// Log orders use the order class but have a send object apart from Glb_send_order_msg, so
// composing one leaves a half-built message of the other kind untouched.
CMsgOrder Glb_send_logordertable_msg(nullptr);
CMsgEndTransaction Glb_send_endtransaction_msg(nullptr);
CGTOrder Glb_send_gt_order_msg(nullptr);
CGTVoiceSummary Glb_send_voice_summary(nullptr);
// From here to Glb_send_rates the send side is an object while the receive side of the same class
// is a pointer, so code moved from one side to the other must change how it reaches the members.
CGTVoiceGroup Glb_send_voicegroup(nullptr);
CGTFixedIncomeMarkets Glb_send_fixedincomemarkets(nullptr);
CGTHistoryTransDayTerm Glb_send_historytransdayterm(nullptr);
CGTRates Glb_send_rates(nullptr);

// Version messages: the send one carries the version information of the
// session announcement; the receive view is exported and unused.
CMsgVrsCtrl Glb_cur_vrsctrl_msg(Glb_cur_msg_buffer);
CMsgVrsCtrl Glb_send_vrsctrl_msg(nullptr);

// The 41 record tables: each takes the next number from 1001 as it is built,
// so this order fixes the numbers the session and the host see.
namespace { CTableTamvikMsg L_Glb_Tamvik_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1001
// The number is taken when the L_ object is built, so the order of those lines counts and the
// order of the pointer lines does not. The numbers written at the line ends are notes that nothing
// checks. A table inserted between 1003 and 1004 would make the chat table 1005 and raise each
// later one by one, so a new table belongs after the last.
CTableTamvikMsg* Glb_Tamvik_Message_Table = &L_Glb_Tamvik_Message_Table;
namespace { CTableTamvikWhMsg L_Glb_Tamvik_Wh_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1002
CTableTamvikWhMsg* Glb_Tamvik_Wh_Message_Table = &L_Glb_Tamvik_Wh_Message_Table;
namespace { CTableMsgOrder L_Glb_Order_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1003
CTableMsgOrder* Glb_Order_Message_Table = &L_Glb_Order_Message_Table;
namespace { CTableMsgChat L_Glb_Chat_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1004
// Table numbers do not follow the rows of VORN_Messages_Codes: chat is row 24 there but table 1004
// here, and the login in row 2 has no table in this list. One number cannot be worked out from the
// other.
CTableMsgChat* Glb_Chat_Message_Table = &L_Glb_Chat_Message_Table;
namespace { CTableMsgTransMon L_Glb_Trans_Moneda_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1005
CTableMsgTransMon* Glb_Trans_Moneda_Message_Table = &L_Glb_Trans_Moneda_Message_Table;
namespace { CTableMsgPrcMntTrans L_Glb_PrcMntTrans_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1006
CTableMsgPrcMntTrans* Glb_PrcMntTrans_Message_Table = &L_Glb_PrcMntTrans_Message_Table;
namespace { CTableMsgPrcMntHourTerm L_Glb_PrcMntHourTerm_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1007
CTableMsgPrcMntHourTerm* Glb_PrcMntHourTerm_Message_Table = &L_Glb_PrcMntHourTerm_Message_Table;
namespace { CTableMsgPrcMntHourAmPm L_Glb_PrcMntHourAmPm_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1008
CTableMsgPrcMntHourAmPm* Glb_PrcMntHourAmPm_Message_Table = &L_Glb_PrcMntHourAmPm_Message_Table;
namespace { CTableMsgAvgPurchasePrice L_Glb_Average_Puchase_Price_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1009
CTableMsgAvgPurchasePrice* Glb_Average_Puchase_Price_Message_Table = &L_Glb_Average_Puchase_Price_Message_Table;
namespace { CTableMsgPrcMntHour L_Glb_PrcMntHour_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1010
CTableMsgPrcMntHour* Glb_PrcMntHour_Message_Table = &L_Glb_PrcMntHour_Message_Table;
namespace { CTableMsgPrcMntTransRentaFija L_Glb_PrcMnt_Trans_Renta_Fija_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1011
CTableMsgPrcMntTransRentaFija* Glb_PrcMnt_Trans_Renta_Fija_Table = &L_Glb_PrcMnt_Trans_Renta_Fija_Table;
namespace { CTableMsgPayInstruc L_Glb_PayInstruct_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1012
CTableMsgPayInstruc* Glb_PayInstruct_Message_Table = &L_Glb_PayInstruct_Message_Table;
namespace { CTableMsgEndTransaction L_Glb_EndTransaction_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1013
CTableMsgEndTransaction* Glb_EndTransaction_Message_Table = &L_Glb_EndTransaction_Message_Table;
namespace { CTableMsgOrder L_Glb_LogOrderTable_Message_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1014
// This is the same class as table 1003 but a separate table with records of its own. The class
// alone does not tell the two apart; the number or the pointer does.
CTableMsgOrder* Glb_LogOrderTable_Message_Table = &L_Glb_LogOrderTable_Message_Table;
namespace { CTableGTOrder L_Glb_Order_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1015
CTableGTOrder* Glb_Order_Table = &L_Glb_Order_Table;
namespace { CTableGTOrder L_Glb_Published_Order_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1016
// Tables 1015 and 1016 share the class CTableGTOrder, so the compiler accepts one pointer where
// the other was meant. Check the name at each use, because a mix-up would show only in the data.
CTableGTOrder* Glb_Published_Order_Table = &L_Glb_Published_Order_Table;
namespace { CTableGTVoiceSummary L_Glb_VoiceSummary_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1017
CTableGTVoiceSummary* Glb_VoiceSummary_Table = &L_Glb_VoiceSummary_Table;
namespace { CTableGTVoiceGroupIdx L_Glb_VoiceGroup_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1018
// This table's class is the Idx one, while the table of similar name, 1032, is a
// CTableGTVoiceGroup. Tables 1019 and 1039 differ in the same way.
CTableGTVoiceGroupIdx* Glb_VoiceGroup_Table = &L_Glb_VoiceGroup_Table;
namespace { CTableGTFixedIncomeMarketsIdx L_Glb_FixedIncomeMarkets_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1019
CTableGTFixedIncomeMarketsIdx* Glb_FixedIncomeMarkets_Table = &L_Glb_FixedIncomeMarkets_Table;
namespace { CTableGTHistoryTransDayTerm L_Glb_HistoryTransDayTerm_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1020
// Unlike the two tables before it, this one has the same class as its Int counterpart, 1040, and
// the same holds for 1021 and 1041. The compiler cannot catch one being used for the other in
// these two pairs.
CTableGTHistoryTransDayTerm* Glb_HistoryTransDayTerm_Table = &L_Glb_HistoryTransDayTerm_Table;
namespace { CTableGTRates L_Glb_Rates_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1021
CTableGTRates* Glb_Rates_Table = &L_Glb_Rates_Table;
namespace { CTableGTBranches L_Glb_Branches_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1022
CTableGTBranches* Glb_Branches_Table = &L_Glb_Branches_Table;
namespace { CTableGTInstit L_Glb_Instit_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1023
CTableGTInstit* Glb_Instit_Table = &L_Glb_Instit_Table;
namespace { CTableGTUser L_Glb_User_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1024
CTableGTUser* Glb_User_Table = &L_Glb_User_Table;
namespace { CTableGTCity L_Glb_City_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1025
CTableGTCity* Glb_City_Table = &L_Glb_City_Table;
namespace { CTableGTCountry L_Glb_Country_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1026
CTableGTCountry* Glb_Country_Table = &L_Glb_Country_Table;
namespace { CTableGTPu L_Glb_Primaryuser_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1027
CTableGTPu* Glb_Primaryuser_Table = &L_Glb_Primaryuser_Table;
namespace { CTableGTMoney L_Glb_Money_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1028
CTableGTMoney* Glb_Money_Table = &L_Glb_Money_Table;
namespace { CTableGTInsPerm L_Glb_InsPerm_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1029
CTableGTInsPerm* Glb_InsPerm_Table = &L_Glb_InsPerm_Table;
namespace { CTableGTMarkets L_Glb_Markets_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1030
CTableGTMarkets* Glb_Markets_Table = &L_Glb_Markets_Table;
namespace { CTableGTSuperGroup L_Glb_IntSuperGroup_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1031
CTableGTSuperGroup* Glb_IntSuperGroup_Table = &L_Glb_IntSuperGroup_Table;
namespace { CTableGTVoiceGroup L_Glb_IntVoiceGroup_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1032
CTableGTVoiceGroup* Glb_IntVoiceGroup_Table = &L_Glb_IntVoiceGroup_Table;
namespace { CTableGTEmisores L_Glb_Emisores_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1033
CTableGTEmisores* Glb_Emisores_Table = &L_Glb_Emisores_Table;
namespace { CTableGTComitentes L_Glb_Comitentes_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1034
CTableGTComitentes* Glb_Comitentes_Table = &L_Glb_Comitentes_Table;
namespace { CTableGTFiduciarios L_Glb_Fiduciarios_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1035
CTableGTFiduciarios* Glb_Fiduciarios_Table = &L_Glb_Fiduciarios_Table;
namespace { CTableGTEmployee L_Glb_Employee_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1036
CTableGTEmployee* Glb_Employee_Table = &L_Glb_Employee_Table;
namespace { CTableGTEsquema L_Glb_Esquema_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1037
CTableGTEsquema* Glb_Esquema_Table = &L_Glb_Esquema_Table;
namespace { CTableGTSubComitente L_Glb_SubComitente_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1038
CTableGTSubComitente* Glb_SubComitente_Table = &L_Glb_SubComitente_Table;
namespace { CTableGTFixedIncomeMarkets L_Glb_IntFixedIncomeMarkets_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1039
CTableGTFixedIncomeMarkets* Glb_IntFixedIncomeMarkets_Table = &L_Glb_IntFixedIncomeMarkets_Table;
namespace { CTableGTHistoryTransDayTerm L_Glb_IntHistoryTransDayTerm_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1040
CTableGTHistoryTransDayTerm* Glb_IntHistoryTransDayTerm_Table = &L_Glb_IntHistoryTransDayTerm_Table;
namespace { CTableGTRates L_Glb_IntRates_Table(VORN_TABLE_INITIAL_RECORDS, nullptr); }  // 1041
// Counting from 1001, the forty-first table gets 1001 + 40 = 1041, and one added below would get
// 1042. At exit the tables are destroyed from this one back to 1001, and only then the messages
// and views built above them, so those still exist while a table is being destroyed.
CTableGTRates* Glb_IntRates_Table = &L_Glb_IntRates_Table;

// The list received records join as the dispatcher inserts them, and the
// host's destination lists.
CTableList glb_table_list;
// The lists from glb_table_list on are built after the tables and so are destroyed before them at
// exit; a table's destructor must not count on them. Both destination lists start with NORMAL_DEST
// but are filled separately. Neither is the list that DISPATCH_Opened updates with the current
// data server, which is glb_ds_dest_list.
CDestinationsList m_dest(NORMAL_DEST);
CDestinationsList m_destinations(NORMAL_DEST);
