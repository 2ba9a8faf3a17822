/*
 * Builds the fixed-width byte keys that sort orders by market fields, side, price and time, and
 * the low and high bounds that enclose a range of them. The Init overloads lay text fields at
 * fixed offsets, and each operator< reads the same offsets back stage by stage, so a layout change
 * has to be made in both. Price order depends on the side and the sorting method;
 * TABLE_KEY_Price_Comp applies that rule and TABLE_KEY_Price_Key_Fill picks bound bytes to match
 * it, so the two must change together. CPriceOrderKey owns one inner key, chosen by class type in
 * Build, and forwards its work to it; until Build has run it holds no key at all.
 */
#include "table/pricekeys.h"

#include <cstring>

#include "common/common.h"

// The side letters belong with the client API's globals; they are defined here
// until that unit exists, since the bound fill is their only reader so far.
const char* Glb_Bid_Id = "D";
const char* Glb_Offer_Id = "O";
const char* Glb_Bid_Id_Bed = "C";
const char* Glb_Offer_Id_Bed = "E";

namespace {

// Reduced to -1, 0 or 1 because the price comparison negates results, and memcmp promises just a
// sign, not a size.
int L_Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// memcmp compares bytes as unsigned, so a 0xFF fill sorts above every character and a 0x00 fill
// below. A length of zero or less counts as equal.
int L_Cmp(const char* a, const char* b, int n) {
  return n <= 0 ? 0 : L_Sign(std::memcmp(a, b, static_cast<size_t>(n)));
}

// A price bound filled from 0x00 or 0xFF consists of one of these two bytes, inverted or not, so
// the first byte is enough to tell it from a printed price.
bool L_Is_Fill(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u == 0x00 || u == 0xFF;
}

// Searches the whole field, since the minus of a right-aligned price stands after its leading
// blanks.
bool L_Has_Minus(const char* p) { return std::memchr(p, '-', PRICE_KEY_PRICE_LEN) != nullptr; }

bool L_Blank_Or_Zero(char c) { return c == ' ' || c == '0'; }

// Only logs the mismatch. The comparison then goes on over the bytes both keys hold, and the
// length decides at the very end.
void L_Report_Length(const CBaseKey& a, const CBaseKey& b) {
  if (a.m_key_len != b.m_key_len)
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "%s", "Error. Key comparison between keys with different length!");
}

// Byte-wise over [from, to) of both keys, within the shorter of the two.
int L_Cmp_Range(const CBaseKey& a, const CBaseKey& b, int from, int to) {
  // Clamping to the shorter key keeps both reads inside their buffers; a range that starts past
  // that end counts as equal and leaves the decision to later stages.
  int n = a.m_key_len < b.m_key_len ? a.m_key_len : b.m_key_len;
  if (to > n) to = n;
  if (from >= to) return 0;
  return L_Cmp(a.m_key + from, b.m_key + from, to - from);
}

// Price of both keys when both hold it; 0 (equal) otherwise, so a short key
// never has its price read past its end.
int L_Cmp_Price(const CBaseKey& a, const CBaseKey& b, int pos, int side_pos, int method) {
  // Callers get here after the bytes before the price compared equal, side included, so taking the
  // side from a alone serves for both keys.
  if (a.m_key_len < pos + PRICE_KEY_PRICE_LEN || b.m_key_len < pos + PRICE_KEY_PRICE_LEN) return 0;
  return TABLE_KEY_Price_Comp(a.m_key + pos, b.m_key + pos,
                              static_cast<unsigned char>(a.m_key[side_pos]), method);
}

// Leading fields of a bound taken from another key: what it holds of them,
// the fill for whatever it lacks.
void L_Copy_Leading(CBaseKey* to, const CBaseKey* from, int len, int fill_value_char) {
  // Example: with len 28 and a source of 20 bytes, 20 bytes are copied and the last 8 take the
  // fill. The side is the last leading byte, so it is then the fill byte too and the price bound
  // is chosen by that. A null source is logged with length -1 and gives fill throughout.
  int have = 0;
  if (from == nullptr || from->m_key == nullptr || from->m_key_len < len) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error: price key bound from a key of %d bytes, %d needed\n",
                              from == nullptr ? -1 : from->m_key_len, len);
    if (from != nullptr && from->m_key != nullptr) have = from->m_key_len < len ? from->m_key_len : len;
  } else {
    have = len;
  }
  if (have > 0) std::memcpy(to->m_key, from->m_key, static_cast<size_t>(have));
  if (have < len) std::memset(to->m_key + have, static_cast<unsigned char>(fill_value_char),
                              static_cast<size_t>(len - have));
}

}  // namespace

// Compares two price fields as text, corrects for sign, then turns the result for the side. Both
// pointers must have PRICE_KEY_PRICE_LEN readable bytes, as no terminator is looked for. Digits
// compare correctly as text only when both prices have their point in the same column.
int TABLE_KEY_Price_Comp(const char* key_ptr, const char* x_key_ptr, int bid_offer,
                         int price_key_sorting_method) {
  int result = L_Cmp(key_ptr, x_key_ptr, PRICE_KEY_PRICE_LEN);
  if (result != 0) {
    // The point is looked up in key_ptr alone and its column used for both prices. Without a point
    // the column is the field's end, so the last character counts as the units place.
    const void* point = std::memchr(key_ptr, '.', PRICE_KEY_PRICE_LEN);
    int point_pos = point == nullptr ? PRICE_KEY_PRICE_LEN : static_cast<int>(static_cast<const char*>(point) - key_ptr);
    if (point_pos > 0) {
      int left_point_pos = point_pos - 1;
      // A blank and a 0 in the units place count as the same digit.
      if (L_Blank_Or_Zero(key_ptr[left_point_pos]) && L_Blank_Or_Zero(x_key_ptr[left_point_pos])) {
        // The units character is left out and the parts on either side are compared. Shortened to
        // five characters, "  .50" and " 0.50" differ at first, but match before the units place
        // and from the point on, so they end as equal.
        result = L_Cmp(key_ptr, x_key_ptr, left_point_pos);
        if (result == 0)
          result = L_Cmp(key_ptr + point_pos, x_key_ptr + point_pos, PRICE_KEY_PRICE_LEN - point_pos);
      }
    }
  }
  if (result == 0) return 0;
  // A bound has no sign, and has to stay beyond negative prices as well, so the sign rules apply
  // only between two printed prices.
  if (!L_Is_Fill(key_ptr[0]) && !L_Is_Fill(x_key_ptr[0])) {
    // Bit 1 marks a minus in key_ptr, bit 2 one in x_key_ptr. One minus settles the order by
    // itself; with two, the larger magnitude is the lower price. For -2.00 against -1.00 the text
    // result is 1 and becomes -1.
    int sign_result = (L_Has_Minus(key_ptr) ? 1 : 0) + (L_Has_Minus(x_key_ptr) ? 2 : 0);
    if (sign_result == 1)
      result = -1;
    else if (sign_result == 2)
      result = 1;
    else if (sign_result == 3)
      result = -result;
  }
  // Under any method but CPRICE_BID_ASC_OFFER_DESC_SORTING, bids run from the highest price down
  // and offers from the lowest up. The side is tested against KEY_BID_CHAR here but against
  // Glb_Bid_Id in the fill, so both must stand for the same letter, or bounds land at the wrong
  // end of the prices.
  bool bid = bid_offer == KEY_BID_CHAR;
  if (price_key_sorting_method == CPRICE_BID_ASC_OFFER_DESC_SORTING) return bid ? result : -result;
  return bid ? -result : result;
}

// Fills a price field so that it sorts at the end fill_value_char asks for, even where prices run
// downwards. For a bid under the default direction a low bound (fill 0) becomes 0xFF: its text
// compares higher than a real price, the result 1 is negated to -1, and the bound goes first. An
// offer keeps 0x00. A null o_d is treated as not a bid.
void TABLE_KEY_Price_Key_Fill(char* cur_cpr_ptr, const char* o_d, int fill_value_char,
                              int price_key_sorting_method) {
  bool bid = o_d != nullptr && Glb_Bid_Id != nullptr && o_d[0] == Glb_Bid_Id[0];
  bool invert = price_key_sorting_method == CPRICE_BID_ASC_OFFER_DESC_SORTING ? !bid : bid;
  unsigned char byte = static_cast<unsigned char>(fill_value_char);
  // The complement is computed as an int, so the cast cuts it back to one byte: 0x00 gives 0xFF
  // and 0xFF gives 0x00.
  if (invert) byte = static_cast<unsigned char>(~byte);
  std::memset(cur_cpr_ptr, byte, PRICE_KEY_PRICE_LEN);
}

namespace {

// Order types sort descending: the low bound takes the highest byte.
char L_Voice_Bound_Type(int fill_value_char) {
  // Any fill other than 0 counts as a high bound.
  return static_cast<char>(fill_value_char != 0 ? 0x00 : 0xFF);
}

// A range bound after its leading fields up to the side (at side_pos): the
// category filled, the order type (at type_pos; -1 for keys whose type
// follows the price) at its bound, and the price bound that the side and
// the sorting method choose. The caller fills what follows the price.
void L_Bound_Middle(CBaseKey* k, int side_pos, int type_pos, int price_pos, const char* o_d,
                    int fill_value_char, int method) {
  // The category sorts ascending on both sides, so it takes the fill as it is, unlike the order
  // type and the price.
  k->m_key[side_pos + 1] = static_cast<char>(fill_value_char);
  if (type_pos >= 0) k->m_key[type_pos] = L_Voice_Bound_Type(fill_value_char);
  TABLE_KEY_Price_Key_Fill(k->m_key + price_pos, o_d, fill_value_char, method);
}

}  // namespace

// ---- CPriceG7MarketKey ------------------------------------------------------

CPriceG7MarketKey::CPriceG7MarketKey()
    : CBaseKey(PRICE_G7_MARKET_KEY_LEN), m_price_key_sorting_method(CPRICE_DEFAULT_SORTING_METHOD) {}

CPriceG7MarketKey::~CPriceG7MarketKey() = default;

// The method steers both the price fill of a bound and operator<. Set it before building a bound,
// and do not change it on a key already in an ordered map, whose entries would then no longer be
// in order.
void CPriceG7MarketKey::Set_Price_Key_Sorting_Method(int price_key_sorting_method) {
  m_price_key_sorting_method = price_key_sorting_method;
}

CPriceG7MarketKey& CPriceG7MarketKey::Init(const char* market, const char* level,
                                           const char* maturity_date, const char* xdays,
                                           const char* days, const char* text_term,
                                           const char* sub_market, const char* o_d,
                                           const char* category_code, const char* price,
                                           const char* order_type, const char* order_date,
                                           const char* operation_hour, const char* order_code) {
  // The leading fields as a bound lays them, then the rest over the bound.
  CPriceG7MarketKey::Init(market, level, maturity_date, xdays, days, text_term, sub_market, o_d, 0);
  // Starts at the category, one past the side. The widths follow one another without gaps, so the
  // price must come out at G7_TO_PRICE_KEY_LEN, where operator< reads it.
  Put_Fields(G7_TO_O_D_KEY_LEN + 1, {{category_code, 1},
                                     {price, PRICE_KEY_PRICE_LEN},
                                     {order_type, 1},
                                     {order_date, 8},
                                     {operation_hour, 6},
                                     {order_code, 10}});
  return *this;
}

CPriceG7MarketKey& CPriceG7MarketKey::Init(const char* market, const char* level,
                                           const char* maturity_date, const char* xdays,
                                           const char* days, const char* text_term,
                                           const char* sub_market, const char* o_d,
                                           int fill_value_char) {
  // The seven widths before the side add up to 27 (3+1+8+2+2+10+1), so the side is at offset 27,
  // the category at 28 and the price at 29. The G7_TO_ constants have to agree with these widths.
  Put_Fields(0, {{market, 3},
                 {level, 1},
                 {maturity_date, 8},
                 {xdays, 2},
                 {days, 2},
                 {text_term, 10},
                 {sub_market, 1},
                 {o_d, 1}});
  L_Bound_Middle(this, G7_TO_O_D_KEY_LEN, -1, G7_TO_PRICE_KEY_LEN, o_d, fill_value_char,
                 m_price_key_sorting_method);
  Fill_From(G7_TO_PRICE_KEY_LEN + PRICE_KEY_PRICE_LEN, fill_value_char);
  return *this;
}

// Takes from l_k everything up to and including the side, but not its category or price, so a low
// and a high bound made from one key enclose all orders on its side. The sorting method is this
// key's own, not that of l_k.
CPriceG7MarketKey& CPriceG7MarketKey::Init(const CBaseKey* l_k, int fill_value_char) {
  L_Copy_Leading(this, l_k, G7_TO_O_D_KEY_LEN + 1, fill_value_char);
  // Reads the side from this key's own bytes, so the leading fields must have been copied first.
  L_Bound_Middle(this, G7_TO_O_D_KEY_LEN, -1, G7_TO_PRICE_KEY_LEN, m_key + G7_TO_O_D_KEY_LEN,
                 fill_value_char, m_price_key_sorting_method);
  Fill_From(G7_TO_PRICE_KEY_LEN + PRICE_KEY_PRICE_LEN, fill_value_char);
  return *this;
}

CPriceG7MarketKey& CPriceG7MarketKey::Init(const char* omarket, int fill_value_char) {
  // The fill goes in first and the market over it; the other order would wipe out the market. The
  // price needs no inversion, because a key whose level byte is not the fill already differs from
  // this bound there.
  Fill_From(0, fill_value_char);
  Put_Fields(0, {{omarket, 3}});
  return *this;
}

// Decides in stages: leading fields with side and category, price, order type, remaining fields,
// then length. Two keys that differ only in a blank or 0 units place are neither less than the
// other, so an ordered map holds them as one entry. The sorting method comes from the left-hand
// key, so keys compared with each other must share one.
bool CPriceG7MarketKey::operator<(const CPriceG7MarketKey& X) const {
  L_Report_Length(*this, X);
  int r = L_Cmp_Range(*this, X, 0, G7_TO_PRICE_KEY_LEN);
  if (r != 0) return r < 0;
  r = L_Cmp_Price(*this, X, G7_TO_PRICE_KEY_LEN, G7_TO_O_D_KEY_LEN, m_price_key_sorting_method);
  if (r != 0) return r < 0;
  const int type_pos = G7_TO_PRICE_KEY_LEN + PRICE_KEY_PRICE_LEN;
  if (m_key_len > type_pos && X.m_key_len > type_pos && m_key[type_pos] != X.m_key[type_pos]) {
    // A "D" order type goes before every other type.
    if (m_key[type_pos] == 'D') return true;
    // Needed to keep the order one-way: without it 'A' would be less than 'D' by its byte while
    // 'D' is also less than 'A' by the test above.
    if (X.m_key[type_pos] == 'D') return false;
    return static_cast<unsigned char>(m_key[type_pos]) < static_cast<unsigned char>(X.m_key[type_pos]);
  }
  // The type byte was equal or is not held by both keys, so the comparison resumes just after it.
  r = L_Cmp_Range(*this, X, type_pos + 1, PRICE_G7_MARKET_KEY_LEN);
  if (r != 0) return r < 0;
  // With all shared bytes equal, the shorter key goes first.
  return m_key_len < X.m_key_len;
}

CPriceG7MarketKeyLink::~CPriceG7MarketKeyLink() = default;
CPriceG7MarketKeyInvLink::~CPriceG7MarketKeyInvLink() = default;

// ---- CPriceVoicemarketKey ---------------------------------------------------

CPriceVoicemarketKey::CPriceVoicemarketKey()
    : CBaseKey(PRICE_VOICE_MARKET_KEY_LEN),
      m_price_key_sorting_method(CPRICE_DEFAULT_SORTING_METHOD) {}

CPriceVoicemarketKey::~CPriceVoicemarketKey() = default;

void CPriceVoicemarketKey::Set_Price_Key_Sorting_Method(int price_key_sorting_method) {
  m_price_key_sorting_method = price_key_sorting_method;
}

CPriceVoicemarketKey& CPriceVoicemarketKey::Init(
    const char* market, const char* xdays, const char* days, const char* group_code,
    const char* title_reference, const char* currency, const char* arrange,
    const char* value_date, const char* cama_de_monto, const char* tipo_operacion,
    const char* linea_pico, const char* o_d, const char* category_code, const char* order_type,
    const char* price, const char* ordering_rest, const char* order_number,
    const char* operation_hour, const char* order_code) {
  // The leading fields as a bound lays them, then the rest over the bound.
  CPriceVoicemarketKey::Init(market, xdays, days, group_code, title_reference, currency, arrange,
                             value_date, cama_de_monto, tipo_operacion, linea_pico, o_d, 0);
  // Here the order type stands before the price, unlike in the G7 layout, so it outranks the price
  // when orders are sorted.
  Put_Fields(VOICE_TO_O_D_KEY_LEN + 1, {{category_code, 1},
                                        {order_type, 1},
                                        {price, PRICE_KEY_PRICE_LEN},
                                        {ordering_rest, 1},
                                        {order_number, 6},
                                        {operation_hour, 6},
                                        {order_code, 10}});
  return *this;
}

CPriceVoicemarketKey& CPriceVoicemarketKey::Init(
    const char* market, const char* xdays, const char* days, const char* group_code,
    const char* title_reference, const char* currency, const char* arrange,
    const char* value_date, const char* cama_de_monto, const char* tipo_operacion,
    const char* linea_pico, const char* o_d, int fill_value_char) {
  // The eleven widths before the side add up to 34, so the side is at offset 34, the category at
  // 35, the order type at 36 and the price at 37. VOICE_TO_PRICE_KEY_LEN has to name the order
  // type's offset, not the price's.
  Put_Fields(0, {{market, 3},
                 {xdays, 2},
                 {days, 2},
                 {group_code, 4},
                 {title_reference, 12},
                 {currency, 3},
                 {arrange, 2},
                 {value_date, 2},
                 {cama_de_monto, 1},
                 {tipo_operacion, 2},
                 {linea_pico, 1},
                 {o_d, 1}});
  L_Bound_Middle(this, VOICE_TO_O_D_KEY_LEN, VOICE_TO_PRICE_KEY_LEN, VOICE_TO_PRICE_KEY_LEN + 1, o_d,
                 fill_value_char, m_price_key_sorting_method);
  Fill_From(VOICE_TO_PRICE_KEY_LEN + 1 + PRICE_KEY_PRICE_LEN, fill_value_char);
  return *this;
}

// Keeps the source's leading fields through the side and opens up the rest. The copy must come
// first, as the price bound is chosen from the side byte it leaves in this key.
CPriceVoicemarketKey& CPriceVoicemarketKey::Init(const CBaseKey* l_k, int fill_value_char) {
  L_Copy_Leading(this, l_k, VOICE_TO_O_D_KEY_LEN + 1, fill_value_char);
  L_Bound_Middle(this, VOICE_TO_O_D_KEY_LEN, VOICE_TO_PRICE_KEY_LEN, VOICE_TO_PRICE_KEY_LEN + 1,
                 m_key + VOICE_TO_O_D_KEY_LEN, fill_value_char, m_price_key_sorting_method);
  Fill_From(VOICE_TO_PRICE_KEY_LEN + 1 + PRICE_KEY_PRICE_LEN, fill_value_char);
  return *this;
}

CPriceVoicemarketKey& CPriceVoicemarketKey::Init(const char* omarket, int fill_value_char) {
  Fill_From(0, fill_value_char);
  Put_Fields(0, {{omarket, 3}});
  // Has to follow the fill, which set this byte to the wrong end for a descending field: a fill of
  // 0 needs 0xFF here.
  m_key[VOICE_TO_PRICE_KEY_LEN] = L_Voice_Bound_Type(fill_value_char);
  return *this;
}

// Same stages as the G7 key, but with the order type ahead of the price. Keys compared with each
// other must share a sorting method, since only the left-hand one is used.
bool CPriceVoicemarketKey::operator<(const CPriceVoicemarketKey& X) const {
  L_Report_Length(*this, X);
  int r = L_Cmp_Range(*this, X, 0, VOICE_TO_PRICE_KEY_LEN);
  if (r != 0) return r < 0;
  const int type_pos = VOICE_TO_PRICE_KEY_LEN;
  // The greater byte goes first, so type 'B' precedes 'A', and there is no special rule for 'D'.
  // L_Voice_Bound_Type relies on this direction.
  if (m_key_len > type_pos && X.m_key_len > type_pos && m_key[type_pos] != X.m_key[type_pos])
    return static_cast<unsigned char>(m_key[type_pos]) > static_cast<unsigned char>(X.m_key[type_pos]);
  r = L_Cmp_Price(*this, X, type_pos + 1, VOICE_TO_O_D_KEY_LEN, m_price_key_sorting_method);
  if (r != 0) return r < 0;
  r = L_Cmp_Range(*this, X, type_pos + 1 + PRICE_KEY_PRICE_LEN, PRICE_VOICE_MARKET_KEY_LEN);
  if (r != 0) return r < 0;
  return m_key_len < X.m_key_len;
}

// ---- CPriceOrderKey ---------------------------------------------------------

CPriceOrderKey::CPriceOrderKey()
    : CBaseKey(),
      m_price_market_type(CPRICE_DEFAULT),
      m_price_key_sorting_method(CPRICE_DEFAULT_SORTING_METHOD),
      m_class_type(PRICE_TYPE_NORMAL),
      m_internal_price(nullptr) {}

// Records the class type only; the inner key is made by the first Build.
CPriceOrderKey::CPriceOrderKey(int class_type)
    : CBaseKey(),
      m_price_market_type(CPRICE_DEFAULT),
      m_price_key_sorting_method(CPRICE_DEFAULT_SORTING_METHOD),
      m_class_type(class_type),
      m_internal_price(nullptr) {}

// Makes a deep copy: each object deletes its own inner key, so the pointer itself must not be
// shared. The pointer starts as null, which forces Build to allocate although the other fields
// already match.
CPriceOrderKey::CPriceOrderKey(const CPriceOrderKey& X)
    : CBaseKey(),
      m_price_market_type(X.m_price_market_type),
      m_price_key_sorting_method(X.m_price_key_sorting_method),
      m_class_type(X.m_class_type),
      m_internal_price(nullptr) {
  Build(X.m_price_market_type, X.m_price_key_sorting_method, X.m_class_type);
  if (m_internal_price != nullptr && X.m_internal_price != nullptr)
    m_internal_price->CBaseKey::Init(X.m_internal_price->m_key);
}

CPriceOrderKey::~CPriceOrderKey() { Clear_Price(); }

// Resetting the pointer lets Build see that there is no key and makes a second call harmless.
void CPriceOrderKey::Clear_Price() {
  delete m_internal_price;
  m_internal_price = nullptr;
}

// Makes the inner key that fits class_type, or keeps the present one, contents included, when
// market type and class type are unchanged. A replaced key is deleted, so pointers obtained
// earlier from Get_Str or Get_Key_Ptr must not be kept across a call.
CPriceOrderKey& CPriceOrderKey::Build(int price_market_type, int new_price_key_sorting_method,
                                      int class_type) {
  if (price_market_type == m_price_market_type && m_internal_price != nullptr &&
      class_type == m_class_type)
    return *this;
  Clear_Price();
  m_price_market_type = price_market_type;
  m_price_key_sorting_method = new_price_key_sorting_method;
  m_class_type = class_type;
  switch (class_type) {
    case PRICE_TYPE_NORMAL:
      m_internal_price = new CPriceG7MarketKey();
      break;
    case PRICE_TYPE_LINKED:
      m_internal_price = new CPriceG7MarketKeyLink();
      break;
    case PRICE_TYPE_INVLINKED:
      m_internal_price = new CPriceG7MarketKeyInvLink();
      break;
    default:
      // An unknown class type leaves no inner key, so this returns before the pointer is used
      // below. The other methods treat such an object as empty.
      return *this;
  }
  m_internal_price->Set_Price_Key_Sorting_Method(m_price_key_sorting_method);
  return *this;
}

// Has no effect until Build has made an inner key.
void CPriceOrderKey::Init(const char* new_key_value) {
  if (m_internal_price != nullptr) m_internal_price->CBaseKey::Init(new_key_value);
}

// Turns this key into a bound of the same class as lower_key. A null lower_key leaves it
// unchanged; one without an inner key passes null on, which L_Copy_Leading logs and replaces with
// the fill.
CPriceOrderKey& CPriceOrderKey::Init(const CPriceOrderKey* lower_key, int fill_value_char) {
  if (lower_key == nullptr) return *this;
  Build(lower_key->m_price_market_type, lower_key->m_price_key_sorting_method,
        lower_key->m_class_type);
  if (m_internal_price != nullptr)
    m_internal_price->Init(static_cast<const CBaseKey*>(lower_key->m_internal_price), fill_value_char);
  return *this;
}

CPriceOrderKey& CPriceOrderKey::Init(const char* omarket, int fill_value_char) {
  Build(CPRICE_DEFAULT, CPRICE_DEFAULT_SORTING_METHOD, PRICE_TYPE_NORMAL);
  // No null test is needed: for PRICE_TYPE_NORMAL, Build either keeps an existing inner key or
  // makes one.
  m_internal_price->Init(omarket, fill_value_char);
  return *this;
}

// A key without an inner key is neither less nor greater than any other, so an ordered map would
// take it for a match of whatever it is compared with. Build keys before filing them or searching
// with them.
bool CPriceOrderKey::operator<(const CPriceOrderKey& X) const {
  if (m_internal_price == nullptr || X.m_internal_price == nullptr) return false;
  return *m_internal_price < *X.m_internal_price;
}

CPriceOrderKey& CPriceOrderKey::operator=(const CPriceOrderKey& X) {
  if (this == &X) return *this;
  // Gives both inner keys the same class before the contents are assigned below.
  Build(X.m_price_market_type, X.m_price_key_sorting_method, X.m_class_type);
  if (m_internal_price != nullptr && X.m_internal_price != nullptr)
    *m_internal_price = *X.m_internal_price;
  return *this;
}

bool CPriceOrderKey::operator==(const CPriceOrderKey& X) const {
  if (m_internal_price == nullptr || X.m_internal_price == nullptr) return false;
  return m_internal_price->CBaseKey::operator==(*X.m_internal_price);
}

// Not the negation of operator==: when either inner key is absent, both answer false.
bool CPriceOrderKey::operator!=(const CPriceOrderKey& X) const {
  if (m_internal_price == nullptr || X.m_internal_price == nullptr) return false;
  return !m_internal_price->CBaseKey::operator==(*X.m_internal_price);
}

int CPriceOrderKey::Fit_Pattern(CBaseKey* key_pattern) {
  return m_internal_price == nullptr ? 0 : m_internal_price->Fit_Pattern(key_pattern);
}

char* CPriceOrderKey::Get_Str() const {
  // The empty text is one static byte shared by all objects without an inner key, so callers must
  // not write to it.
  static char l_empty[1] = {'\0'};
  return m_internal_price == nullptr ? l_empty : m_internal_price->Get_Str();
}

char* CPriceOrderKey::Get_Key_Ptr() const {
  // Answers null where Get_Str answers an empty text, so callers have to test the pointer.
  return m_internal_price == nullptr ? nullptr : m_internal_price->Get_Key_Ptr();
}
