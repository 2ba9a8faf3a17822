/*
 * Maps a message code or global-table type to one constant row whose function pointers reach the
 * receive view, the host's table and the send buffer. A caller looks a row up, fills its view,
 * then hands that view to the same row's insert, as the dispatcher does when it stores and
 * announces a record. The rows never change after start-up; the mutable state here is the
 * data-code map and the taken and composed message pointers.
 */
#include "velta/velta_kinds.h"

#include <cstring>
#include <type_traits>

#include "message/classid.h"
#include "session/objects.h"
#include "session/session_tables.h"
#include "velta/velta.h"

// Zero can mean "none" because no row has global-table type 0: VELTA_Kind_Of_Type(0) answers null.
int Glb_subscribed_global_table_type[VELTA_MAX_DATA_CODES] = {0};
// These three change together; null, 0 and -1 are the state VELTA_Forget_Taken restores.
CMessage* Glb_taken_message_ptr = nullptr;
int Glb_taken_message_type = 0;
int Glb_taken_global_table_type = -1;
CMessage* Glb_cur_message_ptr = nullptr;
CMessage* Glb_cur_rmessage_ptr = nullptr;

namespace {

// The tables are built on first use: each is reached through its pointer.
template <auto& Table>
using Rec = std::remove_pointer_t<decltype(Table->Find_By_Idx(0u))>;

// The parameter is a reference to the pointer variable, so the pointer is read at each call and
// the rows can exist before their tables do.
template <auto& Table>
CMessage* L_insert(CMessage* view) {
  // The cast is unchecked: the view must come from the same row as this insert.
  return Table->Insert_Local_Record(static_cast<Rec<Table>*>(view), &glb_table_list);
}
template <auto& Table>
CMessage* L_find(unsigned int number) {
  return Table->Find_By_Idx(number);
}
template <auto& Table>
CMessage* L_remove(CMessage* record) {
  // Leaves the taken message alone; whoever deletes that record must also call VELTA_Forget_Taken.
  return Table->Delete_Local_Record(static_cast<Rec<Table>*>(record));
}

// A view or send buffer that is a static object, or one built on first use.
#define OBJ(x) []() -> CMessage* { return &x; }
#define PTR(x) []() -> CMessage* { return x; }
#define NONE nullptr

// One table argument feeds insert, find and remove, so a row cannot mix tables. The order of
// values must follow VELTA_KIND's fields.
#define KIND(code, type, name, view, table, send) \
  {code, type, name, view, L_insert<table>, L_find<table>, L_remove<table>, send}

const VELTA_KIND L_kinds[] = {
    KIND(MSS_PRCMNT_TRANS_HOY, -1, "Precios_Montos_Transados", OBJ(Glb_cur_htramhoy_msg), Glb_PrcMntTrans_Message_Table, OBJ(Glb_send_htramhoy_msg)),
    KIND(MSS_ORDEN, -1, "Orden_Transaccion", OBJ(Glb_cur_order_msg), Glb_Order_Message_Table, OBJ(Glb_send_order_msg)),
    KIND(MSS_TRANS_MONEDA, -1, "Mantenimiento_Transacciones", OBJ(Glb_cur_transmon_msg), Glb_Trans_Moneda_Message_Table, OBJ(Glb_send_transmon_msg)),
    KIND(MSS_LOG_ORDER_TABLE, -1, "Historia_Posturas", OBJ(Glb_cur_logordertable_msg), Glb_LogOrderTable_Message_Table, OBJ(Glb_send_logordertable_msg)),
    KIND(MSS_PRCMNT_TRANS_RENTA_FIJA, -1, "Mantenimiento_Transaccion_Renta_Fija", OBJ(Glb_cur_mnt_trans_renta_fija_msg), Glb_PrcMnt_Trans_Renta_Fija_Table, OBJ(Glb_send_mnt_trans_renta_fija_msg)),
    KIND(MSS_TAMVIK, -1, "Tamvik", OBJ(Glb_cur_tamvik_msg), Glb_Tamvik_Message_Table, OBJ(Glb_send_tamvik_msg)),
    KIND(MSS_TAMVIKWH, -1, "TamvikWh", OBJ(Glb_cur_tamvikwh_msg), Glb_Tamvik_Wh_Message_Table, OBJ(Glb_send_tamvikwh_msg)),
    KIND(MSS_PAY_INSTRUCTION, -1, "Instruccion_De_Pago", OBJ(Glb_cur_payinst_msg), Glb_PayInstruct_Message_Table, NONE),
    KIND(MSS_PRCMNT_HORA_HOY, -1, "Precios_Por_Hora", OBJ(Glb_cur_histmhoy_msg), Glb_PrcMntHour_Message_Table, OBJ(Glb_send_histmhoy_msg)),
    KIND(MSS_PRCMNT_HORA_PLAZO_HOY, -1, "Precios_Por_Hora_Por_Plazo", OBJ(Glb_cur_histmtermhoy_msg), Glb_PrcMntHourTerm_Message_Table, OBJ(Glb_send_htramtermhoy_msg)),
    KIND(MSS_AVGPURCHASEPRICE, -1, "Precios_Promedio_Compra", OBJ(Glb_cur_avgpurchaseprice_msg), Glb_Average_Puchase_Price_Message_Table, OBJ(Glb_send_average_puchase_price_msg)),
    KIND(MSS_PRCMNT_HORA_AM_PM_HOY, -1, "Precios_Por_Hora_Am_Pm", OBJ(Glb_cur_histmampmhoy_msg), Glb_PrcMntHourAmPm_Message_Table, OBJ(Glb_send_histmampmhoy_msg)),
    KIND(MSS_CHAT, -1, "Chat", OBJ(Glb_cur_chat_msg), Glb_Chat_Message_Table, OBJ(Glb_send_chat_msg)),
    KIND(MSS_END_TRANSACTION, -1, "Fin_Transaccion", OBJ(Glb_cur_endtransaction_msg), Glb_EndTransaction_Message_Table, OBJ(Glb_send_endtransaction_msg)),
    KIND(MSS_TABLA_GLOBAL, 1, "Posturas_Vigentes", OBJ(Glb_cur_gt_order_msg), Glb_Order_Table, OBJ(Glb_send_gt_order_msg)),
    KIND(MSS_TABLA_GLOBAL, 2, "Resumenes_Vigentes", OBJ(Glb_cur_voice_summary), Glb_VoiceSummary_Table, OBJ(Glb_send_voice_summary)),
    KIND(MSS_TABLA_GLOBAL, 14, "Grupos_Vigentes", PTR(Glb_cur_voicegroup), Glb_VoiceGroup_Table, OBJ(Glb_send_voicegroup)),
    KIND(MSS_TABLA_GLOBAL, 15, "Mercados_Renta_Fija_Vigentes", PTR(Glb_cur_fixedincomemarkets), Glb_FixedIncomeMarkets_Table, OBJ(Glb_send_fixedincomemarkets)),
    KIND(MSS_TABLA_GLOBAL, 16, "Hechos_Vigentes", PTR(Glb_cur_historytransdayterm), Glb_HistoryTransDayTerm_Table, OBJ(Glb_send_historytransdayterm)),
    KIND(MSS_TABLA_GLOBAL, 17, "Indices_Vigentes", PTR(Glb_cur_rates), Glb_Rates_Table, OBJ(Glb_send_rates)),
};

}  // namespace

const VELTA_KIND* VELTA_Kind_Of_Code(int code) {
  if (code == MSS_ORDEN_RFQ || code == MSS_ORDEN_2) code = MSS_ORDEN;
  // Six rows share this code, so it cannot pick one; without this test every global record would
  // match "Posturas_Vigentes". The dispatcher relies on the null to pass such messages on to
  // DISPATCH_Message.
  if (code == MSS_TABLA_GLOBAL) return nullptr;
  for (const VELTA_KIND& k : L_kinds)
    if (k.code == code) return &k;
  return nullptr;
}

const VELTA_KIND* VELTA_Kind_Of_Type(int gt_type) {
  // The code test matters too: message rows carry type -1, so a lookup of -1 would otherwise find
  // the first of them. Type 14 gives "Grupos_Vigentes", type 3 gives null.
  for (const VELTA_KIND& k : L_kinds)
    if (k.code == MSS_TABLA_GLOBAL && k.gt_type == gt_type) return &k;
  return nullptr;
}

const VELTA_KIND* VELTA_Kind_Of(int code, int gt_type) {
  return code == MSS_TABLA_GLOBAL ? VELTA_Kind_Of_Type(gt_type) : VELTA_Kind_Of_Code(code);
}

void VELTA_Forget_Taken(CMessage* record) {
  // Only the address is compared, so the record may already be deleted.
  if (record == nullptr || record == Glb_taken_message_ptr) {
    Glb_taken_message_ptr = nullptr;
    Glb_taken_message_type = 0;
    Glb_taken_global_table_type = -1;
  }
}

const char* VELTA_Order_Name(CMessage* order) {
  // The class decides, not the message code, so the order's fields must be readable before the
  // call.
  return static_cast<int>((*order)[CLASE_MENSAJE]) == 8 ? "Orden_Transaccion_RFQ"
                                                         : "Orden_Transaccion";
}
