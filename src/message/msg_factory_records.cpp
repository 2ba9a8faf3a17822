// Factories of the trade, price, external confirmation, reference, user,
// market and summary classes: one row per class, its name and a function that
// builds it over a buffer argument.
#include "message/catalogue.h"
#include "message/gt_reference.h"
#include "message/gt_summary.h"
#include "message/gt_user.h"
#include "message/msg_confirm.h"
#include "message/msg_price.h"
#include "message/msg_trade.h"

namespace {

// A function pointer in the table can't name a constructor, so each class gets its own instance
// here, and they share one signature.
template <class CLS>
CMessage* Create(char* buffer) {
  // Allocated with new: whoever asks for the message has to delete it, which works through the
  // CMessage pointer because the destructor is virtual.
  return new CLS(buffer);
}

// Name and factory come from the same token, so they can't disagree: CGTCity becomes {"CGTCity",
// Create<CGTCity>}.
#define RECS_FACTORY(cls) {#cls, Create<cls>}

// A class missing from this list still compiles, but can't be built by name through this table.
const MSG_CLASS_FACTORY L_records_factories[] = {
    RECS_FACTORY(CMsgTransMon),
    RECS_FACTORY(CMsgPrcMntTrans),
    RECS_FACTORY(CMsgPrcMntHour),
    RECS_FACTORY(CMsgPrcMntHourTerm),
    RECS_FACTORY(CMsgPrcMntHourAmPm),
    RECS_FACTORY(CMsgPrcMntTransRentaFija),
    RECS_FACTORY(CMsgAvgPurchasePrice),
    RECS_FACTORY(CMsgPayInstruc),
    RECS_FACTORY(CTamvikMsg),
    RECS_FACTORY(CTamvikWhMsg),
    RECS_FACTORY(CGTInstit),
    RECS_FACTORY(CGTInsPerm),
    RECS_FACTORY(CGTPu),
    RECS_FACTORY(CGTCity),
    RECS_FACTORY(CGTCountry),
    RECS_FACTORY(CGTMoney),
    RECS_FACTORY(CGTBranches),
    RECS_FACTORY(CGTEmisores),
    RECS_FACTORY(CGTComitentes),
    RECS_FACTORY(CGTSubComitente),
    RECS_FACTORY(CGTFiduciarios),
    RECS_FACTORY(CGTEmployee),
    RECS_FACTORY(CGTEsquema),
    RECS_FACTORY(CGTSuperGroup),
    RECS_FACTORY(CGTVoiceGroup),
    RECS_FACTORY(CGTUser),
    RECS_FACTORY(CGTConnUser),
    RECS_FACTORY(CGTMarkets),
    RECS_FACTORY(CGTMarketsOld),
    RECS_FACTORY(CGTBranchesRfqs),
    RECS_FACTORY(CGTVoiceSummary),
    RECS_FACTORY(CGTHistoryTransDayTerm),
    RECS_FACTORY(CGTFixedIncomeMarkets),
    RECS_FACTORY(CGTRates),
};

}  // namespace

// The row count follows the array, 34 at present, so a new class needs only its row. The array
// itself is private to this unit and is reached through this pair of pointer and count.
const MSG_FACTORY_TABLE glb_msg_factories_records = {
    L_records_factories, static_cast<int>(sizeof L_records_factories / sizeof L_records_factories[0])};
