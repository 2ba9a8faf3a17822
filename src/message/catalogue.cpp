// The catalogue data: one row per class, by class id.
#include "message/catalogue.h"

#include <cstring>

#include "field/flddescr.h"

namespace {

// Static tables describe the message and record classes, and two functions look classes up by
// name. A catalogue row holds numbers and flags plus a pointer to one of the override lists that
// come first, so a list must be defined before the row that names it. MSG_Find_Catalogue_Entry
// reads only these rows, while MSG_Create_By_Name reads only the two factory tables defined in
// other units. The class name string is the one link between the two sides, so its spelling has to
// agree in both. Nothing here writes to the tables, and the pointers handed out from the catalogue
// stay valid for the whole program.
const char* const L_ops_CMsgOrder[] = {"Init_Key(CIdxKey*)", "Init_Key(COrderKey*)", "Init_Key(CSeqKey*)", nullptr};
// The longest list, 18 operations: 17 Init_Key overloads and the only Add_Services_Map in the
// catalogue. Three key types (CPriceOrderKey, CPriceG7MarketKey, CPriceVoicemarketKey) appear
// twice, once alone and once with a char const* and an int, so an entry is identified by its whole
// signature text and not by its key type.
const char* const L_ops_CGTOrder[] = {"Init_Key(CIdxKey*)", "Init_Key(CPriceOrderKey*)", "Init_Key(CPriceOrderKey*, char const*, int)", "Init_Key(COrderKey*)", "Init_Key(COrderKeyLoginName*)", "Init_Key(CInstrumentFeedKey*)", "Init_Key(CPosturaKey*)", "Init_Key(CPriceG7MarketKey*, char const*, int)", "Init_Key(CPriceVoicemarketKey*, char const*, int)", "Init_Key(CSummaryKey*)", "Init_Key(CTermKey*)", "Init_Key(CBranchesKey*)", "Init_Key(CUserKey*)", "Init_Key(CMarketUserKey*)", "Init_Key(CVoiceSummaryKey*)", "Init_Key(CPriceG7MarketKey*)", "Init_Key(CPriceVoicemarketKey*)", "Add_Services_Map(CMapService*)", nullptr};
// CIdxKey is listed by exactly those classes whose row has REC_IDX or CODIGO_UNICO_REGISTRO as
// past_field; here it is REC_IDX. Keep the list and the row in step when either changes. Key hooks
// that a list leaves out still exist on the class, because MSG_CLASS_COMMON brings the base's
// Init_Key overloads into view.
const char* const L_ops_CTamvikMsg[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
const char* const L_ops_CTamvikWhMsg[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
const char* const L_ops_CMsgEndTransaction[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
// "Init()" is listed by exactly those classes whose row gives a crc32_field other than -1, here
// DATOS_BRANCHES. A class that gains or loses its identity field needs both places changed
// together.
const char* const L_ops_CGTBranches[] = {"Init_Key(CBranchesKey*)", "Init()", nullptr};
// Has a key operation although its row lacks MSG_CAT_RECORD_TABLE, so an Init_Key entry alone does
// not show that a class is kept in a record table's pool. CGTConnUser below is the same.
const char* const L_ops_CGTBranchesRfqs[] = {"Init_Key(CBranchesRfqsKey*)", nullptr};
const char* const L_ops_CGTConnUser[] = {"Init_Key(CBranchUserKey*)", nullptr};
// Here "Init()" stands before the last Init_Key, whereas the other lists that have it put it last.
// Code looking for it must scan up to the null and not test only the final slot.
const char* const L_ops_CGTUser[] = {"Init_Key(CBranchesKey*)", "Init_Key(CUserKey*)", "Init_Key(CUserBv1Key*)", "Init()", "Init_Key(CBranchUserKey*)", nullptr};
// The row sets a past_field, NUMERO_REGISTROS_SUPERGROUP, yet no CIdxKey is listed, so a
// past_field other than -1 does not by itself imply an index key.
const char* const L_ops_CGTSuperGroup[] = {"Init_Key(CSuperGroupKey*)", "Init()", nullptr};
const char* const L_ops_CGTVoiceSummary[] = {"Init_Key(CIdxKey*)", "Init_Key(CVoiceSummaryKey*)", nullptr};
// The only list with both CIdxKey and "Init()", matching a row that sets both crc32_field
// (DATOS_VOICEGROUP) and past_field (CODIGO_UNICO_REGISTRO).
const char* const L_ops_CGTVoiceGroup[] = {"Init_Key(CIdxKey*)", "Init_Key(CVoiceGroupKey*)", "Init()", nullptr};
const char* const L_ops_CGTPu[] = {"Init_Key(CPuKey*)", "Init()", nullptr};
const char* const L_ops_CGTInstit[] = {"Init_Key(CInstitKey*)", "Init()", nullptr};
const char* const L_ops_CMsgTransMon[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
// Two separate key types serve one record class, so the same record can be keyed in either way;
// CGTSubComitente also has two.
const char* const L_ops_CGTMarkets[] = {"Init_Key(CMarketsKey*)", "Init_Key(CSpotMarketsKey*)", "Init()", nullptr};
const char* const L_ops_CMsgPrcMntTrans[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
const char* const L_ops_CMsgPrcMntHour[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
const char* const L_ops_CGTCity[] = {"Init_Key(CCityKey*)", "Init()", nullptr};
const char* const L_ops_CGTCountry[] = {"Init_Key(CCountryKey*)", "Init()", nullptr};
const char* const L_ops_CGTMoney[] = {"Init_Key(CMoneyKey*)", "Init()", nullptr};
// The key type is CPInsPermKey, with a P that the class name lacks. Key names therefore cannot be
// built from class names and have to be read from the lists.
const char* const L_ops_CGTInsPerm[] = {"Init_Key(CPInsPermKey*)", "Init()", nullptr};
const char* const L_ops_CMsgPayInstruc[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
const char* const L_ops_CGTFixedIncomeMarkets[] = {"Init_Key(CIdxKey*)", "Init_Key(CFixedIncomeMarketsKey*)", nullptr};
// The index key is the sole override, as for CGTRates and CMsgChat; with crc32_field at -1 there
// is no "Init()" either.
const char* const L_ops_CGTHistoryTransDayTerm[] = {"Init_Key(CIdxKey*)", nullptr};
const char* const L_ops_CGTRates[] = {"Init_Key(CIdxKey*)", nullptr};
const char* const L_ops_CGTEmisores[] = {"Init_Key(CEmisoresKey*)", "Init()", nullptr};
const char* const L_ops_CGTComitentes[] = {"Init_Key(CComitentesKey*)", "Init()", nullptr};
const char* const L_ops_CGTFiduciarios[] = {"Init_Key(CFiduciariosKey*)", "Init()", nullptr};
const char* const L_ops_CMsgPrcMntHourTerm[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
const char* const L_ops_CMsgPrcMntHourAmPm[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
const char* const L_ops_CMsgPrcMntTransRentaFija[] = {"Init_Key(CIdxKey*)", "Init_Key(CSeqKey*)", nullptr};
const char* const L_ops_CGTEmployee[] = {"Init_Key(CEmployeeKey*)", "Init()", nullptr};
// The row's past_field is REC_IDX, but a key type of its own takes the place of the CSeqKey that
// most REC_IDX classes list. CMsgChat likewise has REC_IDX without CSeqKey, so neither can be
// assumed to override the sequence key hook.
const char* const L_ops_CMsgAvgPurchasePrice[] = {"Init_Key(CIdxKey*)", "Init_Key(CAvgPurchasePriceKey*)", nullptr};
const char* const L_ops_CGTEsquema[] = {"Init_Key(CEsquemaKey*)", "Init()", nullptr};
const char* const L_ops_CGTSubComitente[] = {"Init_Key(CSubComitenteKey*)", "Init_Key(CSubComitenteSubKey*)", "Init()", nullptr};
const char* const L_ops_CMsgChat[] = {"Init_Key(CIdxKey*)", nullptr};
// Shared by the rows whose classes override nothing listed here. It holds only the terminator, so
// a walk over overrides ends at once and needs no test for a null list pointer; a new row without
// overrides should use it and not nullptr.
const char* const L_ops_none[] = {nullptr};

}  // namespace

// Rows are filled by position in the order of MSG_CATALOGUE_ENTRY, and the six values after the
// name are plain ints, so swapped values still compile. Rows with MSG_CAT_RECORD_TABLE set
// crc32_field, past_field or both; the others have -1 in both. Names are unique but class ids are
// not: CGTConnUser and CGTUser both carry CGTUSER_TYPE, so an id alone cannot select a row. In
// CMsgTransMon's length, 80 + 4 + 1194 + 223 gives 1501, equal to MSG_ORDER_SIZE but written out
// separately, so a change to one does not reach the other.
const MSG_CATALOGUE_ENTRY glb_msg_catalogue[] = {
    {"CGTHeader", CGTHEADER_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE, 9, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CMsgOrder", CMSGORDER_TYPE, MSS_ORDEN, MSG_TYPE_GLOBALTABLE_MSG,
     MSG_ORDER_SIZE, 574, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgOrder},
    {"CGTOrder", CGTORDER_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_ORDER_SIZE, 434, -1, CODIGO_UNICO_REGISTRO, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTOrder},
    {"CMsgLogin", CMSGLOGIN_TYPE, MSS_INGRESO_EQUIPO, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + LOGIN_AFTER_CABEZA_SIZE, 79, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CMsgLogReq", CMSGLOGREQ_TYPE, MSS_PEDIDO_LOG, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + PED_LOG_AFTER_CABEZA_SIZE, 3, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CMsgLogBegin", CMSGLOGBEGIN_TYPE, MSS_INICIO_LOG, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + LOG_BEGIN_AFTER_CABEZA_SIZE, 2, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CMsgLogEnd", CMSGLOGEND_TYPE, MSS_FIN_LOG, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + LOG_END_AFTER_CABEZA_SIZE, 2, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CMsgNextLogReq", CMSGNEXTLOGREQ_TYPE, MSS_PEDIDO_SIGUIENTE_LOG, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE, 2, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CTamvikMsg", CTAMVIKMSG_TYPE, MSS_TAMVIK, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + TAMVIK_AFTER_CABEZA_SIZE, 126, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CTamvikMsg},
    {"CTamvikWhMsg", CTAMVIKWHMSG_TYPE, MSS_TAMVIKWH, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + TAMVIKWH_AFTER_CABEZA_SIZE, 60, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CTamvikWhMsg},
    {"CMsgDMList", CMSGDMLIST_TYPE, MSS_LISTA_DATAMANAGERS, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + DMLIST_AFTER_CABEZA_SIZE, 4, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CMsgEndTransaction", CMSGLOGTRANSACTION_TYPE, MSS_END_TRANSACTION, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + ENDTRANS_AFTER_CABEZA_SIZE, 35, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgEndTransaction},
    {"CMsgDMTList", CMSGDMTLIST_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + DMTLIST_AFTER_GTABLE_SIZE, 12, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CMsgTablesReq", CMSGTABLESREQ_TYPE, MSS_PEDIR_TABLAS, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + TABLESREQ_AFTER_CABEZA_SIZE, 3, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CGTBranches", CGTBRANCHES_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_BRANCHES_SIZE, 44, DATOS_BRANCHES, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTBranches},
    {"CGTBranchesRfqs", CGTBRANCHESRFQS_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_BRANCHESRFQS_SIZE, 16, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_CGTBranchesRfqs},
    {"CGTConnUser", CGTUSER_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_CONNUSER_SIZE, 20, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_CGTConnUser},
    {"CGTUser", CGTUSER_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_USER_SIZE, 46, DATOS_USER, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTUser},
    {"CGTSuperGroup", CGTSUPERGROUP_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_SUPERGROUP_SIZE, 19, DATOS_VOICESUPERGROUP, NUMERO_REGISTROS_SUPERGROUP, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTSuperGroup},
    {"CGTVoiceSummary", CGTVOICESUMMARY_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_VOICESUMMARY_SIZE, 65, -1, CODIGO_UNICO_REGISTRO, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTVoiceSummary},
    {"CGTVoiceGroup", CGTVOICEGROUP_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_VOICEGROUP_SIZE, 40, DATOS_VOICEGROUP, CODIGO_UNICO_REGISTRO, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTVoiceGroup},
    {"CGTPu", CGTPU_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_PU_SIZE, 21, DATOS_PU, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTPu},
    {"CMsgEqOffLine", CMSGEQOFFLINE_TYPE, MSS_RETIROEQUIPO, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + RETIROEQUIPO_AFTER_CABEZA_SIZE, 6, -1, -1, 0, L_ops_none},
    {"CGTInstit", CGTINSTIT_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_INSTIT_SIZE, 29, DATOS_INSTITUCION_INSTITUCION, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTInstit},
    {"CMsgTransMon", CMSTRANSMON_TYPE, MSS_TRANS_MONEDA, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + 80 + 4 + GTABLE_ORDER_SIZE + 223 + TRANSMON_AFTER_ADDITDATA_SIZE, 683, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgTransMon},
    {"CGTMarkets", CGTMARKET_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_MARKETS_SIZE, 126, DATOS_MARKETS, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTMarkets},
    {"CGTMarketsOld", CGTMARKET_OLD_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_MARKETS_SIZE_OLD, 39, -1, -1, 0, L_ops_none},
    {"CMsgPrcMntTrans", CMSHTRAMHOY_TYPE, MSS_PRCMNT_TRANS_HOY, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + HTRAMHOY_AFTER_CABEZA_SIZE, 160, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgPrcMntTrans},
    {"CMsgPrcMntHour", CMSHISTMHOY_TYPE, MSS_PRCMNT_HORA_HOY, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + HISTMHOY_AFTER_CABEZA_SIZE, 73, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgPrcMntHour},
    {"CGTCity", CGTCITY_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + CITY_AFTER_CABEZA_SIZE, 19, DATOS_CITY, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTCity},
    {"CGTCountry", CGTCOUNTRY_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + COUNTRY_AFTER_CABEZA_SIZE, 23, DATOS_COUNTRY, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTCountry},
    {"CGTMoney", CGTMONEY_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + MONEY_AFTER_CABEZA_SIZE, 20, DATOS_MONEY, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTMoney},
    {"CGTInsPerm", CGTINSPERM_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + INSPERM_AFTER_CABEZA_SIZE, 31, DATOS_INSTRUCCION_PERMANENTE, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTInsPerm},
    {"CMsgPayInstruc", CMSGPAYINST_TYPE, MSS_PAY_INSTRUCTION, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + PAYINSTRUCTION_AFTER_CABEZA_SIZE, 38, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgPayInstruc},
    {"CGTFixedIncomeMarkets", CGTFIXEDINCOMEMARKETS_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_FIXEDINCOMEMARKETS_SIZE, 21, -1, CODIGO_UNICO_REGISTRO, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTFixedIncomeMarkets},
    {"CGTHistoryTransDayTerm", CGTHISTORYTRANSDAYTERM_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_HISTORYTRANSDAYTERM_SIZE, 55, -1, CODIGO_UNICO_REGISTRO, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTHistoryTransDayTerm},
    {"CGTRates", CGTRATES_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_RATES_SIZE, 22, -1, CODIGO_UNICO_REGISTRO, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTRates},
    {"CGTEmisores", CGTEMISORES_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_EMISORES_SIZE, 20, DATOS_EMISOR, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTEmisores},
    {"CGTComitentes", CGTCOMITENTES_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_COMITENTES_SIZE, 36, DATOS_COMITENTE_COMITENTES, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTComitentes},
    {"CGTFiduciarios", CGTFIDUCIARIOS_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_FIDUCIARIOS_SIZE, 13, DATOS_ESPECIAL_FIDUCIARIO_FIDUCIARIOS, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTFiduciarios},
    {"CMsgPrcMntHourTerm", CMSPRCHOURTERM_TYPE, MSS_PRCMNT_HORA_PLAZO_HOY, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + PRCHOURTERM_AFTER_CABEZA_SIZE + PRCHOURTERM_SIZE, 104, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgPrcMntHourTerm},
    {"CMsgPrcMntHourAmPm", CMSPRCMNTAMPMHOUR_TYPE, MSS_PRCMNT_HORA_AM_PM_HOY, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + PRCHOURAMPM_AFTER_CABEZA_SIZE, 83, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgPrcMntHourAmPm},
    {"CMsgPrcMntTransRentaFija", CMSPRMNTTRANSRENTAFIJA_TYPE, MSS_PRCMNT_TRANS_RENTA_FIJA, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + MNTTRANSRENTAFIJA_AFTER_CABEZA_SIZE, 85, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgPrcMntTransRentaFija},
    {"CMsgVrsCtrl", CMSVRSCTRL_TYPE, MSS_VERSION_CONTROL, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + MSG_VRSCTRL_SIZE, 41, -1, -1, MSG_CAT_GLOBAL_OBJECT, L_ops_none},
    {"CMsgRFQUpdate", CMSGRFQUPDATE_TYPE, MSS_RFQSTATUS_UPDATE, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + RFQ_STATUS_UPDATE_SIZE, 8, -1, -1, 0, L_ops_none},
    {"CGTEmployee", CGTEMPLOYEE_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_EMPLOYEE_SIZE, 23, DATOS_EMPLOYEE, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTEmployee},
    {"CMsgAvgPurchasePrice", CMSAVGPURCHASEPRICE_TYPE, MSS_AVGPURCHASEPRICE, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + AVGPURCHASEPRICE_AFTER_CABEZA_SIZE, 39, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgAvgPurchasePrice},
    {"CGTEsquema", CGTESQUEMA_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_ESQUEMA_SIZE, 24, DATOS_ESQUEMA, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTEsquema},
    {"CMsgSubcripReq", CMSGSUBSCRIPTION_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     CABEZA_HEADER_SIZE + TABLE_SUBSCRIPTION_SIZE, 17, -1, -1, 0, L_ops_none},
    {"CGTSubComitente", CGTSUBCOMITENTE_TYPE, MSS_TABLA_GLOBAL, MSG_TYPE_GLOBALTABLE,
     GTABLE_HEADER_SIZE + GTABLE_SUBCOMITENTE_SIZE, 18, DATOS_SUBCOMITENTE, -1, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CGTSubComitente},
    {"CMsgChat", CMSGCHAT_TYPE, MSS_CHAT, MSG_TYPE_MSG,
     CABEZA_HEADER_SIZE + CHAT_AFTER_CABEZA_SIZE, 39, -1, REC_IDX, MSG_CAT_GLOBAL_OBJECT|MSG_CAT_RECORD_TABLE, L_ops_CMsgChat},
};

// Computed from the array, so a new row is counted without an edit here, though the 51 noted in
// the header is not updated by it. The extern declaration in the header gives this const external
// linkage; without it other units could not link to it.
const int glb_msg_catalogue_size = sizeof(glb_msg_catalogue) / sizeof(glb_msg_catalogue[0]);

// Compares names one by one from the first row and returns the address of the match inside the
// static table, so the caller must not free it. The match is exact and case-sensitive: "CMsgChat",
// the last row, is found after 51 comparisons, while "cmsgchat" yields null.
const MSG_CATALOGUE_ENTRY* MSG_Find_Catalogue_Entry(const char* class_name) {
  // strcmp has undefined behaviour on a null pointer, so a null name is answered here as not
  // found.
  if (class_name == nullptr) return nullptr;
  // The signed index matches the int type of the size constant. Since names are unique, row order
  // affects only how long the search takes, not its result.
  for (int i = 0; i < glb_msg_catalogue_size; ++i)
    if (std::strcmp(glb_msg_catalogue[i].class_name, class_name) == 0) return &glb_msg_catalogue[i];
  // An empty or unknown name ends here, so callers have to test the result before reading a field.
  return nullptr;
}

// Searches the factory tables and calls the first matching create function with buffer passed on
// unchanged. The catalogue is not consulted, so a row found by MSG_Find_Catalogue_Entry does not
// guarantee that the class can be built, and body_len plays no part here. No reference to the new
// object is kept; the returned pointer is the caller's only handle from this call.
CMessage* MSG_Create_By_Name(const char* class_name, char* buffer) {
  if (class_name == nullptr) return nullptr;
  // The array fixes the search order: a name registered in both groups would be built by the order
  // and session entry. A further factory group has to be added here as well as declared in the
  // header, or its classes will not be found.
  const MSG_FACTORY_TABLE* tables[] = {&glb_msg_factories_order_session, &glb_msg_factories_records};
  // Each table carries its own count, so the groups may differ in length and an empty one is
  // simply passed over. The return inside the inner loop leaves both loops, so at most one object
  // is created per call.
  for (const MSG_FACTORY_TABLE* table : tables)
    for (int i = 0; i < table->count; ++i)
      if (std::strcmp(table->entries[i].class_name, class_name) == 0) return table->entries[i].create(buffer);
  // Reached only when neither table has the name. A matching create function's result is returned
  // as it is, without a check here.
  return nullptr;
}
