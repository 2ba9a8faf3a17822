// The price holder's message forms. They live with the message object because
// the record fills the inner key through its own key hooks, and the key layer
// below does not see messages.
#include "message/message.h"
#include "table/pricekeys.h"

CPriceOrderKey& CPriceOrderKey::Build(CMessage* ow_message) {
  Build(CPRICE_DEFAULT, CPRICE_DEFAULT_SORTING_METHOD, m_class_type);
  if (m_internal_price != nullptr && ow_message != nullptr) ow_message->Init_Key(m_internal_price);
  return *this;
}

CPriceOrderKey& CPriceOrderKey::Build(CMessage* ow_message, const char* bid_offer, int fill_char) {
  Build(CPRICE_DEFAULT, CPRICE_DEFAULT_SORTING_METHOD, m_class_type);
  if (m_internal_price != nullptr && ow_message != nullptr)
    ow_message->Init_Key(m_internal_price, bid_offer, fill_char);
  return *this;
}
