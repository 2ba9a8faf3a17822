// Price-time keys of an order book: the instrument and the side first, then the
// price in the direction that the side and the sorting method give, then the
// order type, and last the time priority (date, hour, order code).
//
// Unlike the other keys, the price does not order byte-wise: it is a decimal
// text whose sign and side decide the direction (TABLE_KEY_Price_Comp). Range
// bounds fill the price with the byte that is lowest (fill 0x00) or highest
// (fill 0xFF) in that direction, so a bound still brackets every full key that
// shares its leading fields.
#ifndef VELTA_TABLE_PRICEKEYS_H
#define VELTA_TABLE_PRICEKEYS_H

#include "table/keys.h"

class CMessage;

// The side letter that the comparisons treat as a bid; every other letter
// sorts as an offer.
#define KEY_BID_CHAR 'D'

#define CPRICE_BID_DESC_OFFER_ASC_SORTING 0
#define CPRICE_BID_ASC_OFFER_DESC_SORTING 1
#define CPRICE_DEFAULT_SORTING_METHOD CPRICE_BID_DESC_OFFER_ASC_SORTING

// Price market types.
#define CPRICE_DEFAULT 0
#define CPRICE_G7MODE 1
#define CPRICE_VOICE 2

// Price types: the class of a holder's inner key.
#define PRICE_TYPE_NORMAL 0
#define PRICE_TYPE_LINKED 1
#define PRICE_TYPE_INVLINKED 2

#define PRICE_G7_MARKET_KEY_LEN 73
#define G7_TO_O_D_KEY_LEN 27
#define G7_TO_PRICE_KEY_LEN 29
#define PRICE_VOICE_MARKET_KEY_LEN 79
#define VOICE_TO_O_D_KEY_LEN 34
#define VOICE_TO_PRICE_KEY_LEN 36
#define PRICE_KEY_PRICE_LEN 19

// Side letters of the client API: bid, offer and their variants. Only the
// first character of Glb_Bid_Id is read here (the bound fill).
extern const char* Glb_Bid_Id;
extern const char* Glb_Offer_Id;
extern const char* Glb_Bid_Id_Bed;
extern const char* Glb_Offer_Id_Bed;

// Compares two 19-byte price fields in the key order of the left key's side
// (bid_offer) and sorting method: negative, 0 or positive.
int TABLE_KEY_Price_Comp(const char* key_ptr, const char* x_key_ptr, int bid_offer,
                         int price_key_sorting_method);

// Writes the 19 price bytes of a range bound: the fill, inverted where the
// comparison reverses the byte order for this side and method.
void TABLE_KEY_Price_Key_Fill(char* cur_cpr_ptr, const char* o_d, int fill_value_char,
                              int price_key_sorting_method);

// General market key, 73 bytes:
//   0 market(3) 3 level(1) 4 maturity_date(8) 12 xdays(2) 14 days(2)
//   16 text_term(10) 26 sub_market(1) 27 o_d(1) 28 category_code(1)
//   29 price(19) 48 order_type(1) 49 order_date(8) 57 operation_hour(6)
//   63 order_code(10)
class CPriceG7MarketKey : public CBaseKey {
 public:
  CPriceG7MarketKey();
  CPriceG7MarketKey(const CPriceG7MarketKey& X) = default;
  ~CPriceG7MarketKey() override;

  void Set_Price_Key_Sorting_Method(int price_key_sorting_method) override;

  using CBaseKey::Init;
  virtual CPriceG7MarketKey& Init(const char* market, const char* level,
                                  const char* maturity_date, const char* xdays, const char* days,
                                  const char* text_term, const char* sub_market, const char* o_d,
                                  const char* category_code, const char* price,
                                  const char* order_type, const char* order_date,
                                  const char* operation_hour, const char* order_code);
  // Range bound: the leading fields up to the side, the rest filled.
  virtual CPriceG7MarketKey& Init(const char* market, const char* level,
                                  const char* maturity_date, const char* xdays, const char* days,
                                  const char* text_term, const char* sub_market, const char* o_d,
                                  int fill_value_char);
  // The same bound, with the leading fields (bytes 0 to 27) of another key.
  virtual CPriceG7MarketKey& Init(const CBaseKey* l_k, int fill_value_char);
  // Every byte the fill, then the market in front.
  CPriceG7MarketKey& Init(const char* omarket, int fill_value_char);

  CPriceG7MarketKey& operator=(const CPriceG7MarketKey& X) = default;
  bool operator<(const CPriceG7MarketKey& X) const;

  // Set by the owner before the key is filled or compared; the default
  // method until then.
  int m_price_key_sorting_method;
};

// Linked and inversely linked prices: the class alone tells the price type.
class CPriceG7MarketKeyLink : public CPriceG7MarketKey {
 public:
  CPriceG7MarketKeyLink() = default;
  ~CPriceG7MarketKeyLink() override;
  using CPriceG7MarketKey::operator=;
};

class CPriceG7MarketKeyInvLink : public CPriceG7MarketKey {
 public:
  CPriceG7MarketKeyInvLink() = default;
  ~CPriceG7MarketKeyInvLink() override;
  using CPriceG7MarketKey::operator=;
};

// Voice-market key, 79 bytes:
//   0 market(3) 3 xdays(2) 5 days(2) 7 group_code(4) 11 title_reference(12)
//   23 currency(3) 26 arrange(2) 28 value_date(2) 30 cama_de_monto(1)
//   31 tipo_operacion(2) 33 linea_pico(1) 34 o_d(1) 35 category_code(1)
//   36 order_type(1) 37 price(19) 56 ordering_rest(1) 57 order_number(6)
//   63 operation_hour(6) 69 order_code(10)
class CPriceVoicemarketKey : public CBaseKey {
 public:
  CPriceVoicemarketKey();
  CPriceVoicemarketKey(const CPriceVoicemarketKey& X) = default;
  ~CPriceVoicemarketKey() override;

  void Set_Price_Key_Sorting_Method(int price_key_sorting_method) override;

  using CBaseKey::Init;
  virtual CPriceVoicemarketKey& Init(const char* market, const char* xdays, const char* days,
                                     const char* group_code, const char* title_reference,
                                     const char* currency, const char* arrange,
                                     const char* value_date, const char* cama_de_monto,
                                     const char* tipo_operacion, const char* linea_pico,
                                     const char* o_d, const char* category_code,
                                     const char* order_type, const char* price,
                                     const char* ordering_rest, const char* order_number,
                                     const char* operation_hour, const char* order_code);
  virtual CPriceVoicemarketKey& Init(const char* market, const char* xdays, const char* days,
                                     const char* group_code, const char* title_reference,
                                     const char* currency, const char* arrange,
                                     const char* value_date, const char* cama_de_monto,
                                     const char* tipo_operacion, const char* linea_pico,
                                     const char* o_d, int fill_value_char);
  // The same bound, with the leading fields (bytes 0 to 34) of another key.
  virtual CPriceVoicemarketKey& Init(const CBaseKey* l_k, int fill_value_char);
  CPriceVoicemarketKey& Init(const char* omarket, int fill_value_char);

  CPriceVoicemarketKey& operator=(const CPriceVoicemarketKey& X) = default;
  bool operator<(const CPriceVoicemarketKey& X) const;

  int m_price_key_sorting_method;
};

// Holder of a general market key of the price type it is built for. Its own
// byte key is empty; comparisons and texts are the inner key's. A holder
// without an inner key (before its first Build, or built for a class type
// outside 0 to 2) orders as neither less nor equal and never reads one.
class CPriceOrderKey : public CBaseKey {
 public:
  CPriceOrderKey();
  explicit CPriceOrderKey(int class_type);
  CPriceOrderKey(const CPriceOrderKey& X);
  ~CPriceOrderKey() override;

  int Fit_Pattern(CBaseKey* key_pattern) override;
  char* Get_Str() const override;
  char* Get_Key_Ptr() const override;

  // Copies the inner key's 73 bytes; nothing without an inner key.
  virtual void Init(const char* new_key_value);
  virtual bool operator<(const CPriceOrderKey& X) const;
  virtual CPriceOrderKey& operator=(const CPriceOrderKey& X);
  virtual bool operator==(const CPriceOrderKey& X) const;
  virtual bool operator!=(const CPriceOrderKey& X) const;

  void Clear_Price();
  CPriceOrderKey& Build(int price_market_type, int new_price_key_sorting_method, int class_type);
  // The record fills the full key, or a range bound for the side bid_offer.
  // Defined with the message object (message/pricekeys_build.cpp), which
  // the key layer does not see.
  CPriceOrderKey& Build(CMessage* ow_message);
  CPriceOrderKey& Build(CMessage* ow_message, const char* bid_offer, int fill_char);
  CPriceOrderKey& Init(const CPriceOrderKey* lower_key, int fill_value_char);
  CPriceOrderKey& Init(const char* omarket, int fill_value_char);

  int m_price_market_type;
  int m_price_key_sorting_method;
  int m_class_type;
  CPriceG7MarketKey* m_internal_price;
};

#endif
