// Market summaries the server maintains and the host sees: voice summaries,
// the day's trade history by term, fixed-income markets and rates. None has a
// record identity of its own; each keeps a unique number for the host past its
// data.
#ifndef VELTA_MESSAGE_GT_SUMMARY_H
#define VELTA_MESSAGE_GT_SUMMARY_H

#include "message/class_decl.h"

#define RECS_SUMMARY_COMMON(cls) \
  MSG_CLASS_COMMON(cls)          \
  void Init_Key(CIdxKey* key) override;

class CGTVoiceSummary : public CMessage {
  RECS_SUMMARY_COMMON(CGTVoiceSummary)
  void Init_Key(CVoiceSummaryKey* key) override;
};

class CGTHistoryTransDayTerm : public CMessage {
  RECS_SUMMARY_COMMON(CGTHistoryTransDayTerm)
};

class CGTFixedIncomeMarkets : public CMessage {
  RECS_SUMMARY_COMMON(CGTFixedIncomeMarkets)
  void Init_Key(CFixedIncomeMarketsKey* key) override;
};

class CGTRates : public CMessage {
  RECS_SUMMARY_COMMON(CGTRates)
};

#undef RECS_SUMMARY_COMMON

#endif
