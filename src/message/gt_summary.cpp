/*
 * Builds the market summary records and fills their keys. Unless a recorded layout is adopted, a
 * constructor begins the table header, lays out the rows listed under the class name with any
 * order exceptions, and adds the host's unique number last. No identity source is set and Init()
 * is not overridden here, in contrast to the reference records. Every class forwards the CIdxKey
 * hook to the base; voice summaries and fixed-income markets also fill a key of their own table.
 */
#include "message/gt_summary.h"

#include "field/field.h"
#include "message/catalogue.h"
#include "message/class_rows.h"
#include "message/classid.h"
#include "message/msg_build.h"

namespace {

// The closing price is created right after the market.
const RECS_MOVE k_history_moves[] = {{PRECIO_CIERRE_HISTORYTRANSDAYTERM, MERCADO_HISTORYTRANSDAYTERM}};

}  // namespace

// Header, the record rows at 22, then the unique number past the data.
#define RECS_SUMMARY_DEFS(cls, body_len, class_id, moves, num_moves) \
  cls::cls(char* buffer) : CMessage(buffer, body_len) {              \
    if (Adopt_Class_Layout()) return;                                \
    MSG_Begin_Global_Table(this, class_id);                          \
    RECS_Lay_Out(this, #cls, moves, num_moves);                      \
    MSG_Field_Past_Data(this, CODIGO_UNICO_REGISTRO, "codigo_unico_registro"); \
  }                                                                  \
  cls::~cls() {}                                                     \
  void cls::Init_Key(CIdxKey* key) { CMessage::Init_Key(key); }

// The last two arguments are the moves and their count; nullptr and 0 keep the list order. With
// its single move, CGTHistoryTransDayTerm skips the closing price at its place in the list and
// creates it directly after the market row. The count must match the array.
RECS_SUMMARY_DEFS(CGTVoiceSummary, GTABLE_HEADER_SIZE + GTABLE_VOICESUMMARY_SIZE, CGTVOICESUMMARY_TYPE, nullptr, 0)
RECS_SUMMARY_DEFS(CGTHistoryTransDayTerm,
                  GTABLE_HEADER_SIZE + GTABLE_HISTORYTRANSDAYTERM_SIZE, CGTHISTORYTRANSDAYTERM_TYPE, k_history_moves, 1)
RECS_SUMMARY_DEFS(CGTFixedIncomeMarkets,
                  GTABLE_HEADER_SIZE + GTABLE_FIXEDINCOMEMARKETS_SIZE, CGTFIXEDINCOMEMARKETS_TYPE, nullptr, 0)
RECS_SUMMARY_DEFS(CGTRates, GTABLE_HEADER_SIZE + GTABLE_RATES_SIZE, CGTRATES_TYPE, nullptr, 0)

// The order record's voice-summary key, with the title reference where the
// order has its title name.
void CGTVoiceSummary::Init_Key(CVoiceSummaryKey* key) {
  // All twelve parts are pointers of one type, so the compiler does not catch a changed order.
  // Records that differ in a single part, such as the currency, are meant to file separately.
  key->Init((*this)[MERCADO_VOICESUMMARY].Get_Ptr(), (*this)[CODIGO_GRUPO_VOICESUMMARY].Get_Ptr(),
            (*this)[REFERENCIA_TITULO_VOICESUMMARY].Get_Ptr(),
            (*this)[TEXTO_TERM_VOICESUMMARY].Get_Ptr(), (*this)[MONEDA_VOICESUMMARY].Get_Ptr(),
            (*this)[CONCERTACION_VOICESUMMARY].Get_Ptr(), (*this)[XDIAS_VOICESUMMARY].Get_Ptr(),
            (*this)[DIAS_VOICESUMMARY].Get_Ptr(), (*this)[FECHA_VALOR_VOICESUMMARY].Get_Ptr(),
            (*this)[CAMA_DE_MONTO_VOICESUMMARY].Get_Ptr(),
            (*this)[TIPO_OPERACION_VOICESUMMARY].Get_Ptr(),
            (*this)[LINEA_PICO_VOICESUMMARY].Get_Ptr());
}

// This table is keyed by the market code alone.
void CGTFixedIncomeMarkets::Init_Key(CFixedIncomeMarketsKey* key) {
  key->Init((*this)[CODIGO_FIXEDINCOMEMARKETS].Get_Ptr());
}
