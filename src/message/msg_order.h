// An order in its two shapes: the order message (codes 111, 113 and 121: head,
// message-class block, order record, additional transaction data) and the
// order record of the live-order table (global-table form). Both lay out the
// same 1194-byte record block; the message at byte 87, the record at byte 22.
#ifndef VELTA_MESSAGE_MSG_ORDER_H
#define VELTA_MESSAGE_MSG_ORDER_H

#include "message/catalogue.h"
#include "message/class_decl.h"
#include "table/pricekeys.h"

class CMsgOrder : public CMessage {
  MSG_CLASS_COMMON(CMsgOrder)

  void Init_Key(CIdxKey* key) override;
  void Init_Key(COrderKey* key) override;
  void Init_Key(CSeqKey* key) override;
};

class CGTOrder : public CMessage {
  MSG_CLASS_COMMON(CGTOrder)

  void Init_Key(CIdxKey* key) override;
  void Init_Key(CPriceOrderKey* key) override;
  void Init_Key(CPriceOrderKey* key, char const* bid_offer, int fill_char) override;
  void Init_Key(COrderKey* key) override;
  void Init_Key(COrderKeyLoginName* key) override;
  void Init_Key(CInstrumentFeedKey* key) override;
  void Init_Key(CPosturaKey* key) override;
  void Init_Key(CPriceG7MarketKey* key, char const* bid_offer, int fill_char) override;
  void Init_Key(CPriceVoicemarketKey* key, char const* bid_offer, int fill_char) override;
  void Init_Key(CSummaryKey* key) override;
  void Init_Key(CTermKey* key) override;
  void Init_Key(CBranchesKey* key) override;
  void Init_Key(CUserKey* key) override;
  void Init_Key(CMarketUserKey* key) override;
  void Init_Key(CVoiceSummaryKey* key) override;
  void Init_Key(CPriceG7MarketKey* key) override;
  void Init_Key(CPriceVoicemarketKey* key) override;
  void Add_Services_Map(CMapService* map) override;

 private:
  // The bytes of a field, through its access policy.
  char* F(int field_id) { return (*this)[field_id].Get_Ptr(); }
  // A broker's order files under the bank's branch and user.
  bool Is_Broker();
};

#endif
