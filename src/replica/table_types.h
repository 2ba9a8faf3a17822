// The 37 record types of the record tables: record class and index. Each is
// compiled once, in table_types.cpp.
#ifndef VELTA_REPLICA_TABLE_TYPES_H
#define VELTA_REPLICA_TABLE_TYPES_H

#include "message/gt_reference.h"
#include "message/gt_summary.h"
#include "message/gt_user.h"
#include "message/msg_confirm.h"
#include "message/msg_order.h"
#include "message/msg_price.h"
#include "message/msg_session.h"
#include "message/msg_trade.h"
#include "replica/ctable.h"

// The second template argument decides how records are found: CMapKeyOrder takes one key type and
// the record class, CMap2KeyOrder further down takes two key types and the record class. In each
// line the record class given to CTable and the one given to the index are the same, and a new
// line must keep them equal. A typedef only names a specialization, so it generates no code by
// itself.
typedef CTable<CTamvikMsg, CMapKeyOrder<CIdxKey, CTamvikMsg>, CTableList> CTableTamvikMsg;
typedef CTable<CTamvikWhMsg, CMapKeyOrder<CIdxKey, CTamvikWhMsg>, CTableList> CTableTamvikWhMsg;
typedef CTable<CMsgOrder, CMapKeyOrder<CIdxKey, CMsgOrder>, CTableList> CTableMsgOrder;
typedef CTable<CMsgChat, CMapKeyOrder<CIdxKey, CMsgChat>, CTableList> CTableMsgChat;
typedef CTable<CMsgTransMon, CMapKeyOrder<CIdxKey, CMsgTransMon>, CTableList> CTableMsgTransMon;
typedef CTable<CMsgPrcMntTrans, CMapKeyOrder<CIdxKey, CMsgPrcMntTrans>, CTableList> CTableMsgPrcMntTrans;
typedef CTable<CMsgPrcMntHourTerm, CMapKeyOrder<CIdxKey, CMsgPrcMntHourTerm>, CTableList> CTableMsgPrcMntHourTerm;
typedef CTable<CMsgPrcMntHourAmPm, CMapKeyOrder<CIdxKey, CMsgPrcMntHourAmPm>, CTableList> CTableMsgPrcMntHourAmPm;
typedef CTable<CMsgAvgPurchasePrice, CMapKeyOrder<CIdxKey, CMsgAvgPurchasePrice>, CTableList> CTableMsgAvgPurchasePrice;
typedef CTable<CMsgPrcMntHour, CMapKeyOrder<CIdxKey, CMsgPrcMntHour>, CTableList> CTableMsgPrcMntHour;
typedef CTable<CMsgPrcMntTransRentaFija, CMapKeyOrder<CIdxKey, CMsgPrcMntTransRentaFija>, CTableList> CTableMsgPrcMntTransRentaFija;
typedef CTable<CMsgPayInstruc, CMapKeyOrder<CIdxKey, CMsgPayInstruc>, CTableList> CTableMsgPayInstruc;
typedef CTable<CMsgEndTransaction, CMapKeyOrder<CIdxKey, CMsgEndTransaction>, CTableList> CTableMsgEndTransaction;
typedef CTable<CGTOrder, CMapKeyOrder<CIdxKey, CGTOrder>, CTableList> CTableGTOrder;
typedef CTable<CGTVoiceSummary, CMapKeyOrder<CIdxKey, CGTVoiceSummary>, CTableList> CTableGTVoiceSummary;
// CGTVoiceGroup has two table types: this one is indexed by CIdxKey, CTableGTVoiceGroup below by
// CVoiceGroupKey and CEnvCrc32Key. To the compiler they are separate classes, so a pointer to one
// is not accepted where the other is expected.
typedef CTable<CGTVoiceGroup, CMapKeyOrder<CIdxKey, CGTVoiceGroup>, CTableList> CTableGTVoiceGroupIdx;
// CGTFixedIncomeMarkets also has two table types. Its counterpart is the last typedef, which has a
// single key of its own and no CEnvCrc32Key, unlike the voice group pair.
typedef CTable<CGTFixedIncomeMarkets, CMapKeyOrder<CIdxKey, CGTFixedIncomeMarkets>, CTableList> CTableGTFixedIncomeMarketsIdx;
typedef CTable<CGTHistoryTransDayTerm, CMapKeyOrder<CIdxKey, CGTHistoryTransDayTerm>, CTableList> CTableGTHistoryTransDayTerm;
typedef CTable<CGTRates, CMapKeyOrder<CIdxKey, CGTRates>, CTableList> CTableGTRates;
// From here to CTableGTSubComitente the index has two keys: one specific to the record, then
// CEnvCrc32Key. The order of the two is part of the type, so swapping them would name another
// specialization, which the extern declarations below do not cover.
typedef CTable<CGTBranches, CMap2KeyOrder<CBranchesKey, CEnvCrc32Key, CGTBranches>, CTableList> CTableGTBranches;
typedef CTable<CGTInstit, CMap2KeyOrder<CInstitKey, CEnvCrc32Key, CGTInstit>, CTableList> CTableGTInstit;
typedef CTable<CGTUser, CMap2KeyOrder<CUserKey, CEnvCrc32Key, CGTUser>, CTableList> CTableGTUser;
typedef CTable<CGTCity, CMap2KeyOrder<CCityKey, CEnvCrc32Key, CGTCity>, CTableList> CTableGTCity;
typedef CTable<CGTCountry, CMap2KeyOrder<CCountryKey, CEnvCrc32Key, CGTCountry>, CTableList> CTableGTCountry;
typedef CTable<CGTPu, CMap2KeyOrder<CPuKey, CEnvCrc32Key, CGTPu>, CTableList> CTableGTPu;
typedef CTable<CGTMoney, CMap2KeyOrder<CMoneyKey, CEnvCrc32Key, CGTMoney>, CTableList> CTableGTMoney;
// The key class has a P that the record's name lacks, so it cannot be derived from CGTInsPerm by
// the pattern of the neighbouring lines.
typedef CTable<CGTInsPerm, CMap2KeyOrder<CPInsPermKey, CEnvCrc32Key, CGTInsPerm>, CTableList> CTableGTInsPerm;
typedef CTable<CGTMarkets, CMap2KeyOrder<CMarketsKey, CEnvCrc32Key, CGTMarkets>, CTableList> CTableGTMarkets;
typedef CTable<CGTSuperGroup, CMap2KeyOrder<CSuperGroupKey, CEnvCrc32Key, CGTSuperGroup>, CTableList> CTableGTSuperGroup;
typedef CTable<CGTVoiceGroup, CMap2KeyOrder<CVoiceGroupKey, CEnvCrc32Key, CGTVoiceGroup>, CTableList> CTableGTVoiceGroup;
typedef CTable<CGTEmisores, CMap2KeyOrder<CEmisoresKey, CEnvCrc32Key, CGTEmisores>, CTableList> CTableGTEmisores;
typedef CTable<CGTComitentes, CMap2KeyOrder<CComitentesKey, CEnvCrc32Key, CGTComitentes>, CTableList> CTableGTComitentes;
typedef CTable<CGTFiduciarios, CMap2KeyOrder<CFiduciariosKey, CEnvCrc32Key, CGTFiduciarios>, CTableList> CTableGTFiduciarios;
typedef CTable<CGTEmployee, CMap2KeyOrder<CEmployeeKey, CEnvCrc32Key, CGTEmployee>, CTableList> CTableGTEmployee;
typedef CTable<CGTEsquema, CMap2KeyOrder<CEsquemaKey, CEnvCrc32Key, CGTEsquema>, CTableList> CTableGTEsquema;
typedef CTable<CGTSubComitente, CMap2KeyOrder<CSubComitenteSubKey, CEnvCrc32Key, CGTSubComitente>, CTableList> CTableGTSubComitente;
// This table belongs to neither group above: it has one key, as the CIdxKey tables do, but the key
// is specific to the record.
typedef CTable<CGTFixedIncomeMarkets, CMapKeyOrder<CFixedIncomeMarketsKey, CGTFixedIncomeMarkets>, CTableList> CTableGTFixedIncomeMarkets;

// An extern template line stops each including unit from implicitly generating the non-inline
// members of that specialization and leaves them to the explicit instantiation. Without that
// instantiation, units using the table still compile but may fail to link with undefined symbols.
// Without the extern line the program still builds, but each unit compiles its own copy of the
// members it uses. A new table therefore needs a typedef, an extern line and an instantiation with
// identical arguments.
extern template class CTable<CTamvikMsg, CMapKeyOrder<CIdxKey, CTamvikMsg>, CTableList>;
// The argument list is written out again because an explicit instantiation has to name the
// template itself; the typedef name CTableTamvikWhMsg is not accepted here.
extern template class CTable<CTamvikWhMsg, CMapKeyOrder<CIdxKey, CTamvikWhMsg>, CTableList>;
// C++ requires the instantiation definition to follow the extern declaration when one unit holds
// both, so the unit that instantiates these tables must include this header before its
// definitions.
extern template class CTable<CMsgOrder, CMapKeyOrder<CIdxKey, CMsgOrder>, CTableList>;
extern template class CTable<CMsgChat, CMapKeyOrder<CIdxKey, CMsgChat>, CTableList>;
extern template class CTable<CMsgTransMon, CMapKeyOrder<CIdxKey, CMsgTransMon>, CTableList>;
extern template class CTable<CMsgPrcMntTrans, CMapKeyOrder<CIdxKey, CMsgPrcMntTrans>, CTableList>;
extern template class CTable<CMsgPrcMntHourTerm, CMapKeyOrder<CIdxKey, CMsgPrcMntHourTerm>, CTableList>;
extern template class CTable<CMsgPrcMntHourAmPm, CMapKeyOrder<CIdxKey, CMsgPrcMntHourAmPm>, CTableList>;
extern template class CTable<CMsgAvgPurchasePrice, CMapKeyOrder<CIdxKey, CMsgAvgPurchasePrice>, CTableList>;
extern template class CTable<CMsgPrcMntHour, CMapKeyOrder<CIdxKey, CMsgPrcMntHour>, CTableList>;
extern template class CTable<CMsgPrcMntTransRentaFija, CMapKeyOrder<CIdxKey, CMsgPrcMntTransRentaFija>, CTableList>;
extern template class CTable<CMsgPayInstruc, CMapKeyOrder<CIdxKey, CMsgPayInstruc>, CTableList>;
extern template class CTable<CMsgEndTransaction, CMapKeyOrder<CIdxKey, CMsgEndTransaction>, CTableList>;
extern template class CTable<CGTOrder, CMapKeyOrder<CIdxKey, CGTOrder>, CTableList>;
extern template class CTable<CGTVoiceSummary, CMapKeyOrder<CIdxKey, CGTVoiceSummary>, CTableList>;
// This covers CTableGTVoiceGroupIdx only. The suppression works per specialization, so the two-key
// table of the same record needs its own line below.
extern template class CTable<CGTVoiceGroup, CMapKeyOrder<CIdxKey, CGTVoiceGroup>, CTableList>;
extern template class CTable<CGTFixedIncomeMarkets, CMapKeyOrder<CIdxKey, CGTFixedIncomeMarkets>, CTableList>;
extern template class CTable<CGTHistoryTransDayTerm, CMapKeyOrder<CIdxKey, CGTHistoryTransDayTerm>, CTableList>;
extern template class CTable<CGTRates, CMapKeyOrder<CIdxKey, CGTRates>, CTableList>;
// Only the members of CTable are covered. CMap2KeyOrder with these keys is a separate template,
// and its members are still instantiated in any unit that uses them directly.
extern template class CTable<CGTBranches, CMap2KeyOrder<CBranchesKey, CEnvCrc32Key, CGTBranches>, CTableList>;
extern template class CTable<CGTInstit, CMap2KeyOrder<CInstitKey, CEnvCrc32Key, CGTInstit>, CTableList>;
extern template class CTable<CGTUser, CMap2KeyOrder<CUserKey, CEnvCrc32Key, CGTUser>, CTableList>;
extern template class CTable<CGTCity, CMap2KeyOrder<CCityKey, CEnvCrc32Key, CGTCity>, CTableList>;
extern template class CTable<CGTCountry, CMap2KeyOrder<CCountryKey, CEnvCrc32Key, CGTCountry>, CTableList>;
extern template class CTable<CGTPu, CMap2KeyOrder<CPuKey, CEnvCrc32Key, CGTPu>, CTableList>;
extern template class CTable<CGTMoney, CMap2KeyOrder<CMoneyKey, CEnvCrc32Key, CGTMoney>, CTableList>;
extern template class CTable<CGTInsPerm, CMap2KeyOrder<CPInsPermKey, CEnvCrc32Key, CGTInsPerm>, CTableList>;
extern template class CTable<CGTMarkets, CMap2KeyOrder<CMarketsKey, CEnvCrc32Key, CGTMarkets>, CTableList>;
extern template class CTable<CGTSuperGroup, CMap2KeyOrder<CSuperGroupKey, CEnvCrc32Key, CGTSuperGroup>, CTableList>;
extern template class CTable<CGTVoiceGroup, CMap2KeyOrder<CVoiceGroupKey, CEnvCrc32Key, CGTVoiceGroup>, CTableList>;
extern template class CTable<CGTEmisores, CMap2KeyOrder<CEmisoresKey, CEnvCrc32Key, CGTEmisores>, CTableList>;
extern template class CTable<CGTComitentes, CMap2KeyOrder<CComitentesKey, CEnvCrc32Key, CGTComitentes>, CTableList>;
extern template class CTable<CGTFiduciarios, CMap2KeyOrder<CFiduciariosKey, CEnvCrc32Key, CGTFiduciarios>, CTableList>;
extern template class CTable<CGTEmployee, CMap2KeyOrder<CEmployeeKey, CEnvCrc32Key, CGTEmployee>, CTableList>;
extern template class CTable<CGTEsquema, CMap2KeyOrder<CEsquemaKey, CEnvCrc32Key, CGTEsquema>, CTableList>;
extern template class CTable<CGTSubComitente, CMap2KeyOrder<CSubComitenteSubKey, CEnvCrc32Key, CGTSubComitente>, CTableList>;
// The extern lines follow the order of the typedefs, so the two lists can be checked against each
// other pair by pair: 19 tables on CIdxKey, 17 with two keys and this one make 37.
extern template class CTable<CGTFixedIncomeMarkets, CMapKeyOrder<CFixedIncomeMarketsKey, CGTFixedIncomeMarkets>, CTableList>;

#endif
