/*
 * Checks the price-time sort keys for the general and voice markets, the bounds used for range
 * searches, and CPriceOrderKey, which holds one of these keys and forwards to it. The field
 * structs supply a complete default key, so a test changes just the values it is about and passes
 * them through FillG7 or FillVoice to Init. Comparison works on the raw key bytes plus the side
 * and the sorting method, so the keys being compared need the same method. Tests usually compare
 * in both directions, because a sort order that is true both ways, or false both ways for unequal
 * keys, would corrupt a sorted container.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "table/pricekeys.h"
#include "test_host.h"

namespace {

// A price as the order record holds it: decimal text right-aligned in 19.
std::string P(const std::string& text) { return std::string(19 - text.size(), ' ') + text; }

// Default parts of a general key. Each string has exactly the width of its field, 73 bytes in
// total. The two day counts are binary and contain a zero byte, so they are built with an explicit
// length.
struct G7Fields {
  std::string market = "010", level = "1", maturity = "20261217", xdays = std::string("\x02\x00", 2),
              days = std::string("\x05\x00", 2), term = "SPOT      ", sub = "A", o_d = "D",
              category = "C", price = P("100.0000"), type = "N", date = "20261216",
              hour = "101112", code = "ORD0000001";
};

// The parts go in as bare pointers, so Init has to copy fixed widths; stopping at a zero byte
// would cut the day counts short.
CPriceG7MarketKey& FillG7(CPriceG7MarketKey& k, const G7Fields& f) {
  return k.Init(f.market.c_str(), f.level.c_str(), f.maturity.c_str(), f.xdays.c_str(),
                f.days.c_str(), f.term.c_str(), f.sub.c_str(), f.o_d.c_str(), f.category.c_str(),
                f.price.c_str(), f.type.c_str(), f.date.c_str(), f.hour.c_str(), f.code.c_str());
}

// Default parts of a voice key, 79 bytes in total. Unlike in the general key, the order type comes
// before the price.
struct VoiceFields {
  std::string market = "020", xdays = std::string("\x01\x00", 2), days = std::string("\x03\x00", 2),
              group = "GRP1", title = "TITLE0000001", currency = "USD", arrange = "AR",
              value_date = std::string("\x07\x00", 2), cama = "M", tipo = "TO", linea = "L",
              o_d = "O", category = "C", type = "5", price = P("10.0000"), rest = "R",
              number = "000123", hour = "090000", code = "VOI0000001";
};

CPriceVoicemarketKey& FillVoice(CPriceVoicemarketKey& k, const VoiceFields& f) {
  return k.Init(f.market.c_str(), f.xdays.c_str(), f.days.c_str(), f.group.c_str(),
                f.title.c_str(), f.currency.c_str(), f.arrange.c_str(), f.value_date.c_str(),
                f.cama.c_str(), f.tipo.c_str(), f.linea.c_str(), f.o_d.c_str(),
                f.category.c_str(), f.type.c_str(), f.price.c_str(), f.rest.c_str(),
                f.number.c_str(), f.hour.c_str(), f.code.c_str());
}

// Takes the whole key by its length, since binary parts contain zero bytes.
std::string Bytes(const CBaseKey& k) { return std::string(k.m_key, static_cast<size_t>(k.m_key_len)); }

TEST(PriceKeyLayout, GeneralKeyPlacesEveryFieldInOrder) {
  G7Fields f;
  CPriceG7MarketKey k;
  FillG7(k, f);
  ASSERT_EQ(k.m_key_len, PRICE_G7_MARKET_KEY_LEN);
  std::string want = f.market + f.level + f.maturity + f.xdays + f.days + f.term + f.sub + f.o_d +
                     f.category + f.price + f.type + f.date + f.hour + f.code;
  ASSERT_EQ(want.size(), 73u);
  EXPECT_EQ(Bytes(k), want);
  // The side is byte 27, after 3 + 1 + 8 + 2 + 2 + 10 + 1. One category byte follows, so the price
  // fills bytes 29 to 47.
  EXPECT_EQ(k.m_key[G7_TO_O_D_KEY_LEN], 'D');
  EXPECT_EQ(std::string(k.m_key + G7_TO_PRICE_KEY_LEN, 19), f.price);
}

TEST(PriceKeyLayout, VoiceKeyPlacesEveryFieldInOrder) {
  VoiceFields f;
  CPriceVoicemarketKey k;
  FillVoice(k, f);
  ASSERT_EQ(k.m_key_len, PRICE_VOICE_MARKET_KEY_LEN);
  std::string want = f.market + f.xdays + f.days + f.group + f.title + f.currency + f.arrange +
                     f.value_date + f.cama + f.tipo + f.linea + f.o_d + f.category + f.type +
                     f.price + f.rest + f.number + f.hour + f.code;
  ASSERT_EQ(want.size(), 79u);
  EXPECT_EQ(Bytes(k), want);
  EXPECT_EQ(k.m_key[VOICE_TO_O_D_KEY_LEN], 'O');
  // Despite its name this offset, 36, points at the order type; the price text starts one byte
  // later.
  EXPECT_EQ(k.m_key[VOICE_TO_PRICE_KEY_LEN], '5');
}

// The method is not part of the key bytes, so a copy has to carry it separately or it would sort
// differently from its source. Assignment and copy construction are both exercised.
TEST(PriceKeyLayout, SortingMethodHasADefinedDefaultAndCopies) {
  CPriceG7MarketKey g;
  CPriceVoicemarketKey v;
  EXPECT_EQ(g.m_price_key_sorting_method, CPRICE_DEFAULT_SORTING_METHOD);
  EXPECT_EQ(v.m_price_key_sorting_method, CPRICE_DEFAULT_SORTING_METHOD);
  g.Set_Price_Key_Sorting_Method(CPRICE_BID_ASC_OFFER_DESC_SORTING);
  CPriceG7MarketKey h;
  h = g;
  EXPECT_EQ(h.m_price_key_sorting_method, CPRICE_BID_ASC_OFFER_DESC_SORTING);
  CPriceG7MarketKey c(g);
  EXPECT_EQ(c.m_price_key_sorting_method, CPRICE_BID_ASC_OFFER_DESC_SORTING);
}

// Which of two prices comes first, by side and method.
struct PriceCase {
  // The side: "D" is a bid, and other letters sort as offers.
  const char* side;
  int method;
  // The price whose key must sort before the one with the second price.
  const char* first;
  const char* second;
};

// Right alignment makes byte order agree with value for "9.5000" and "10.0000", as a blank sorts
// below '1'. Negative prices need their own rule: '-' is above a blank, so plain bytes would put
// -5.0000 after 2.0000, and -5.0000 after -2.0000.
const PriceCase kPriceCases[] = {
    // Default method: best price first.
    {"D", 0, "101.0000", "100.0000"},
    {"O", 0, "100.0000", "101.0000"},
    // The other method reverses both sides.
    {"D", 1, "100.0000", "101.0000"},
    {"O", 1, "101.0000", "100.0000"},
    // Negative prices are below every non-negative one and order by value.
    {"O", 0, "-5.0000", "2.0000"},
    {"D", 0, "2.0000", "-5.0000"},
    {"O", 0, "-5.0000", "-2.0000"},
    {"D", 0, "-2.0000", "-5.0000"},
    {"O", 1, "2.0000", "-5.0000"},
    // Longer numbers in right-aligned text.
    {"O", 0, "9.5000", "10.0000"},
    {"D", 0, "10.0000", "9.5000"},
    // Any side letter but the bid sorts as an offer.
    {"C", 0, "100.0000", "101.0000"},
};

TEST(PriceKeyOrder, GeneralKeyOrdersPricesBySideAndMethod) {
  for (const PriceCase& c : kPriceCases) {
    SCOPED_TRACE(std::string(c.side) + " method " + std::to_string(c.method) + " " + c.first +
                 " before " + c.second);
    G7Fields a, b;
    a.o_d = b.o_d = c.side;
    a.price = P(c.first);
    b.price = P(c.second);
    // Time priority against the price: the price must decide.
    a.code = "ZZZ9999999";
    b.code = "AAA0000000";
    CPriceG7MarketKey ka, kb;
    // The method is set before Init, the order the bound tests need as well, because there the
    // bytes Init writes depend on it.
    ka.Set_Price_Key_Sorting_Method(c.method);
    kb.Set_Price_Key_Sorting_Method(c.method);
    FillG7(ka, a);
    FillG7(kb, b);
    EXPECT_TRUE(ka < kb);
    EXPECT_FALSE(kb < ka);
  }
}

TEST(PriceKeyOrder, VoiceKeyOrdersPricesBySideAndMethod) {
  for (const PriceCase& c : kPriceCases) {
    SCOPED_TRACE(std::string(c.side) + " method " + std::to_string(c.method) + " " + c.first +
                 " before " + c.second);
    VoiceFields a, b;
    a.o_d = b.o_d = c.side;
    a.price = P(c.first);
    b.price = P(c.second);
    a.code = "ZZZ9999999";
    b.code = "AAA0000000";
    CPriceVoicemarketKey ka, kb;
    ka.Set_Price_Key_Sorting_Method(c.method);
    kb.Set_Price_Key_Sorting_Method(c.method);
    FillVoice(ka, a);
    FillVoice(kb, b);
    EXPECT_TRUE(ka < kb);
    EXPECT_FALSE(kb < ka);
  }
}

// A blank and a zero in the units place mean the same number, so " .5000" and "0.5000" must give 0
// whichever comes first and for either side and method.
TEST(PriceKeyOrder, BlankOrZeroLeftOfThePointCompareEqual) {
  EXPECT_EQ(TABLE_KEY_Price_Comp(P(" .5000").c_str(), P("0.5000").c_str(), 'O', 0), 0);
  EXPECT_EQ(TABLE_KEY_Price_Comp(P("0.5000").c_str(), P(" .5000").c_str(), 'D', 1), 0);
  // The digits around the units place still count.
  EXPECT_LT(TABLE_KEY_Price_Comp(P("0.4000").c_str(), P(" .5000").c_str(), 'O', 0), 0);

  // Equal prices in the key fall through to the time priority.
  G7Fields a, b;
  a.price = P(" .5000");
  b.price = P("0.5000");
  a.code = "ORD0000002";
  b.code = "ORD0000001";
  CPriceG7MarketKey ka, kb;
  FillG7(ka, a);
  FillG7(kb, b);
  // Type, date and hour are equal too, so the order code decides and the lower one comes first.
  EXPECT_TRUE(kb < ka);
  EXPECT_FALSE(ka < kb);
}

// Bounds hold 0x00 or 0xFF in place of a price. If the sign rule applied to them, -5.0000 would
// sort below the low fill and fall outside the range.
TEST(PriceKeyOrder, FillBytesSkipTheSignRule) {
  std::string low(19, '\0'), high(19, '\xff');
  // Without the sign rule the fill bytes stay at the ends of the byte order.
  EXPECT_LT(TABLE_KEY_Price_Comp(low.c_str(), P("-5.0000").c_str(), 'O', 0), 0);
  EXPECT_GT(TABLE_KEY_Price_Comp(high.c_str(), P("-5.0000").c_str(), 'O', 0), 0);
}

// Type D goes ahead of the others although 'A' is the lower byte; the remaining types sort in byte
// order, so A precedes B.
TEST(PriceKeyOrder, GeneralKeyPutsOrderTypeDFirstAtEqualPrice) {
  struct {
    const char* a;
    const char* b;
    bool a_first;
  } cases[] = {{"D", "A", true}, {"A", "D", false}, {"A", "B", true}, {"B", "A", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    G7Fields a, b;
    a.type = c.a;
    b.type = c.b;
    a.code = "ZZZ9999999";  // time would say the other way
    CPriceG7MarketKey ka, kb;
    FillG7(ka, a);
    FillG7(kb, b);
    EXPECT_EQ(ka < kb, c.a_first);
    EXPECT_EQ(kb < ka, !c.a_first);
  }
}

// Here the type runs from high to low and outranks the price: 7 comes before 3 even though an
// offer at 99.0000 is worse than one at 1.0000.
TEST(PriceKeyOrder, VoiceKeyPutsHigherOrderTypeFirstBeforeThePrice) {
  VoiceFields a, b;
  a.type = "7";
  b.type = "3";
  a.price = P("99.0000");  // the worse offer
  b.price = P("1.0000");
  CPriceVoicemarketKey ka, kb;
  FillVoice(ka, a);
  FillVoice(kb, b);
  EXPECT_TRUE(ka < kb);
  EXPECT_FALSE(kb < ka);
}

TEST(PriceKeyOrder, TimePriorityAndEquality) {
  G7Fields a, b;
  b.code = "ORD0000002";
  CPriceG7MarketKey ka, kb, kc;
  FillG7(ka, a);
  FillG7(kb, b);
  FillG7(kc, a);
  EXPECT_TRUE(ka < kb);
  EXPECT_FALSE(kb < ka);
  // Two keys with the same bytes must be less in neither direction, which is how a sorted
  // container recognises a duplicate.
  EXPECT_FALSE(ka < kc);
  EXPECT_FALSE(kc < ka);
  EXPECT_TRUE(ka == kc);

  // Instrument differences decide before the price.
  G7Fields m;
  // Market 009 precedes 010 although a bid at 1.0000 is worse than one at 100.0000, so the leading
  // fields are compared before the price.
  m.market = "009";
  m.price = P("1.0000");
  CPriceG7MarketKey km;
  FillG7(km, m);
  EXPECT_TRUE(km < ka);
}

TEST(PriceKeyOrder, KeysOfDifferentLengthReportAndStillCompare) {
  TestHost host;
  CPriceG7MarketKey a, b;
  G7Fields f;
  FillG7(a, f);
  FillG7(b, f);
  CBaseKey shorter(10);
  // The cast selects the base class assignment, which takes over the length of the source and
  // leaves a price key of 10 bytes.
  static_cast<CBaseKey&>(b) = shorter;  // b now holds 10 bytes
  // Cleared this late so that the report looked for below must come from the comparison.
  host.Clear();
  bool r = a < b;
  EXPECT_TRUE(host.Reported("Error. Key comparison between keys with different length!"));
  EXPECT_FALSE(r && (b < a));  // never both
}

// A bound with fill 0x00 lies below, with 0xFF above, every full key that
// shares its leading fields: both sides, both methods, any price.
TEST(PriceKeyBounds, GeneralBoundsBracketEveryPrice) {
  const char* prices[] = {"-99.0000", "-1.0000", "0.0000", " .5000", "1.0000", "999999.9999"};
  for (const char* side : {"D", "O"}) {
    for (int method : {0, 1}) {
      // The bounds and the full key below get the same method. A bound built for the other method
      // would have its price fill inverted and enclose the wrong range.
      CPriceG7MarketKey low, high;
      low.Set_Price_Key_Sorting_Method(method);
      high.Set_Price_Key_Sorting_Method(method);
      G7Fields f;
      f.o_d = side;
      // In this overload the last argument is the fill for everything after the side, from the
      // category on.
      low.Init(f.market.c_str(), f.level.c_str(), f.maturity.c_str(), f.xdays.c_str(),
               f.days.c_str(), f.term.c_str(), f.sub.c_str(), f.o_d.c_str(), LOW_SEQ_CHAR);
      high.Init(f.market.c_str(), f.level.c_str(), f.maturity.c_str(), f.xdays.c_str(),
                f.days.c_str(), f.term.c_str(), f.sub.c_str(), f.o_d.c_str(), HIGH_SEQ_CHAR);
      for (const char* price : prices) {
        // The fill bytes themselves as category, so that the price decides.
        for (const std::string& category : {std::string("C"), std::string(1, '\0'), std::string(1, '\xff')}) {
          SCOPED_TRACE(std::string(side) + " method " + std::to_string(method) + " price " +
                       price + " category " + std::to_string(category[0] & 0xFF));
          G7Fields k = f;
          k.price = P(price);
          // A category of 0x00 equals the low bound's byte and 0xFF equals the high bound's, so in
          // those cases the comparison reaches the price fill. With "C" the category alone already
          // separates the keys.
          k.category = category;
          CPriceG7MarketKey full;
          full.Set_Price_Key_Sorting_Method(method);
          FillG7(full, k);
          EXPECT_TRUE(low < full);
          EXPECT_FALSE(full < low);
          EXPECT_TRUE(full < high);
          EXPECT_FALSE(high < full);
        }
      }
    }
  }
}

// The same bracketing for the voice key, where two bytes, category and order type, stand between
// the side and the price.
TEST(PriceKeyBounds, VoiceBoundsBracketEveryPrice) {
  const char* prices[] = {"-99.0000", "0.0000", "1.0000", "999999.9999"};
  for (const char* side : {"D", "O"}) {
    for (int method : {0, 1}) {
      CPriceVoicemarketKey low, high;
      low.Set_Price_Key_Sorting_Method(method);
      high.Set_Price_Key_Sorting_Method(method);
      VoiceFields f;
      f.o_d = side;
      for (CPriceVoicemarketKey* b : {&low, &high})
        b->Init(f.market.c_str(), f.xdays.c_str(), f.days.c_str(), f.group.c_str(),
                f.title.c_str(), f.currency.c_str(), f.arrange.c_str(), f.value_date.c_str(),
                f.cama.c_str(), f.tipo.c_str(), f.linea.c_str(), f.o_d.c_str(),
                b == &low ? LOW_SEQ_CHAR : HIGH_SEQ_CHAR);
      // The order type sorts from high to low, so its fill is inverted for both sides and methods:
      // 0xFF in the low bound and 0x00 in the high one.
      EXPECT_EQ(static_cast<unsigned char>(low.m_key[VOICE_TO_PRICE_KEY_LEN]), 0xFF);
      EXPECT_EQ(static_cast<unsigned char>(high.m_key[VOICE_TO_PRICE_KEY_LEN]), 0x00);
      for (const char* price : prices) {
        // Category and order type at the fill's own bytes, so that the price decides.
        for (const std::string& edge : {std::string("9"), std::string(1, '\0'), std::string(1, '\xff')}) {
          SCOPED_TRACE(std::string(side) + " method " + std::to_string(method) + " price " +
                       price + " edge " + std::to_string(edge[0] & 0xFF));
          VoiceFields k = f;
          k.price = P(price);
          k.category = edge;
          // The type needs the complement of the category to tie with a bound: category 0x00 with
          // type 0xFF matches the low bound, 0xFF with 0x00 the high one. For "9" both fields
          // simply hold '9'.
          k.type = edge == "9" ? edge : std::string(1, static_cast<char>(~edge[0]));
          CPriceVoicemarketKey full;
          full.Set_Price_Key_Sorting_Method(method);
          FillVoice(full, k);
          EXPECT_TRUE(low < full);
          EXPECT_FALSE(full < low);
          EXPECT_TRUE(full < high);
          EXPECT_FALSE(high < full);
        }
      }
    }
  }
}

// The price fill is inverted where prices run from high to low, which is bids under method 0 and
// offers under method 1. For a bid with method 0, fill 0x00 becomes 0xFF in the price bytes,
// because the highest price sorts first.
TEST(PriceKeyBounds, PriceFillBytesBySideAndMethod) {
  struct {
    const char* side;
    int method;
    int fill;
    unsigned char want;
  } cases[] = {
      {"D", 0, 0x00, 0xFF}, {"D", 0, 0xFF, 0x00}, {"O", 0, 0x00, 0x00}, {"O", 0, 0xFF, 0xFF},
      {"D", 1, 0x00, 0x00}, {"O", 1, 0x00, 0xFF}, {"O", 1, 0xFF, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.side) + " method " + std::to_string(c.method));
    CPriceG7MarketKey k;
    k.Set_Price_Key_Sorting_Method(c.method);
    G7Fields f;
    f.o_d = c.side;
    k.Init(f.market.c_str(), f.level.c_str(), f.maturity.c_str(), f.xdays.c_str(),
           f.days.c_str(), f.term.c_str(), f.sub.c_str(), f.o_d.c_str(), c.fill);
    EXPECT_EQ(std::string(k.m_key, 28), (f.market + f.level + f.maturity + f.xdays + f.days +
                                         f.term + f.sub + f.o_d));
    // The category keeps the fill as given, as do bytes 48 to 72 after the price: order type,
    // date, hour and code.
    EXPECT_EQ(static_cast<unsigned char>(k.m_key[28]), c.fill);
    for (int i = 29; i < 48; i++) EXPECT_EQ(static_cast<unsigned char>(k.m_key[i]), c.want) << i;
    for (int i = 48; i < 73; i++) EXPECT_EQ(static_cast<unsigned char>(k.m_key[i]), c.fill) << i;
  }
}

TEST(PriceKeyBounds, BoundFromAnotherKeyTakesItsLeadingFields) {
  G7Fields f;
  CPriceG7MarketKey full, from_fields, from_key;
  FillG7(full, f);
  from_fields.Init(f.market.c_str(), f.level.c_str(), f.maturity.c_str(), f.xdays.c_str(),
                   f.days.c_str(), f.term.c_str(), f.sub.c_str(), f.o_d.c_str(), HIGH_SEQ_CHAR);
  // Takes the first 28 bytes, up to and including the side, from the full key and fills the rest
  // by the same rules, so the result must equal the bound built from separate fields.
  from_key.Init(static_cast<const CBaseKey*>(&full), HIGH_SEQ_CHAR);
  EXPECT_EQ(Bytes(from_key), Bytes(from_fields));

  // A short source key gives what it has, is reported, and reads nothing past it.
  TestHost host;
  host.Clear();
  // Five bytes cover the market and part of what follows. The copy stops there, so byte 5 already
  // holds the low fill.
  CBaseKey shorter(5);
  shorter.Init("01099");
  CPriceG7MarketKey b;
  b.Init(&shorter, LOW_SEQ_CHAR);
  EXPECT_TRUE(host.Reported("price key bound"));
  EXPECT_EQ(std::string(b.m_key, 5), "01099");
  EXPECT_EQ(b.m_key[5], '\0');
}

// Without a side there is no price direction to follow, so the general key has the plain fill from
// byte 3 to its end.
TEST(PriceKeyBounds, MarketOnlyBound) {
  CPriceG7MarketKey g;
  g.Init("077", HIGH_SEQ_CHAR);
  EXPECT_EQ(std::string(g.m_key, 3), "077");
  for (int i = 3; i < 73; i++) EXPECT_EQ(static_cast<unsigned char>(g.m_key[i]), 0xFF);
  CPriceVoicemarketKey v;
  v.Init("077", HIGH_SEQ_CHAR);
  // The order type at byte 36 is inverted even in a bound on the market alone, because its
  // direction does not depend on the side. The category at byte 35 is not.
  EXPECT_EQ(static_cast<unsigned char>(v.m_key[36]), 0x00);
  v.Init("077", LOW_SEQ_CHAR);
  EXPECT_EQ(static_cast<unsigned char>(v.m_key[36]), 0xFF);
  EXPECT_EQ(v.m_key[35], '\0');
}

// ---- holder -------------------------------------------------------------------

TEST(PriceOrderKey, HolderWithoutInnerKeyNeverReadsOne) {
  // A holder without an inner key must give a defined answer from every call made here.
  CPriceOrderKey a, b;
  EXPECT_EQ(a.m_internal_price, nullptr);
  EXPECT_EQ(a.m_key_len, 0);
  EXPECT_EQ(a.m_price_key_sorting_method, CPRICE_DEFAULT_SORTING_METHOD);
  // Such a holder is neither less, equal nor unequal, so for this class != is not the negation of
  // ==. Callers have to check for the inner key before relying on a comparison.
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_EQ(a.Get_Key_Ptr(), nullptr);
  EXPECT_STREQ(a.Get_Str(), "");
  CBaseKey pattern(73);
  EXPECT_EQ(a.Fit_Pattern(&pattern), 0);
  // Init from plain bytes copies into an existing inner key and does not create one, so Build has
  // to come first.
  a.Init("ignored, no inner key to copy into");
  EXPECT_EQ(a.m_internal_price, nullptr);

  // A class type outside 0 to 2 builds no inner key.
  CPriceOrderKey odd(7);
  odd.Build(0, 0, 7);
  EXPECT_EQ(odd.m_internal_price, nullptr);
  CPriceOrderKey copy(odd);
  EXPECT_EQ(copy.m_internal_price, nullptr);
  EXPECT_FALSE(copy < odd);
  CPriceOrderKey bound;
  // A bound made from a holder without an inner key stays empty as well.
  bound.Init(&odd, LOW_SEQ_CHAR);
  EXPECT_EQ(bound.m_internal_price, nullptr);
  // Mixed: one with, one without.
  CPriceOrderKey built;
  built.Build(0, 0, 0);
  // One missing inner key is enough to make the comparisons false, in either direction.
  EXPECT_FALSE(built < odd);
  EXPECT_FALSE(odd < built);
  EXPECT_FALSE(built == odd);
}

TEST(PriceOrderKey, ClassTypeChoosesTheInnerKey) {
  CPriceOrderKey plain(PRICE_TYPE_NORMAL), linked(PRICE_TYPE_LINKED), inv(PRICE_TYPE_INVLINKED);
  plain.Build(0, 0, PRICE_TYPE_NORMAL);
  linked.Build(0, 0, PRICE_TYPE_LINKED);
  inv.Build(0, 0, PRICE_TYPE_INVLINKED);
  // A dynamic_cast of a null pointer gives null, so without this check the two comparisons with
  // null below would pass even if nothing had been built.
  ASSERT_NE(plain.m_internal_price, nullptr);
  EXPECT_EQ(dynamic_cast<CPriceG7MarketKeyLink*>(plain.m_internal_price), nullptr);
  EXPECT_EQ(dynamic_cast<CPriceG7MarketKeyInvLink*>(plain.m_internal_price), nullptr);
  EXPECT_NE(dynamic_cast<CPriceG7MarketKeyLink*>(linked.m_internal_price), nullptr);
  EXPECT_NE(dynamic_cast<CPriceG7MarketKeyInvLink*>(inv.m_internal_price), nullptr);

  // The same market and class type keep the inner key and its method.
  CPriceG7MarketKey* before = linked.m_internal_price;
  // Build does nothing to a key that already fits the market and class type, and that includes the
  // method: it stays 0 although another one is passed.
  linked.Build(0, CPRICE_BID_ASC_OFFER_DESC_SORTING, PRICE_TYPE_LINKED);
  EXPECT_EQ(linked.m_internal_price, before);
  EXPECT_EQ(linked.m_internal_price->m_price_key_sorting_method, 0);
  // Another market type replaces it and passes the method on.
  linked.Build(CPRICE_VOICE, CPRICE_BID_ASC_OFFER_DESC_SORTING, PRICE_TYPE_LINKED);
  ASSERT_NE(linked.m_internal_price, nullptr);
  EXPECT_EQ(linked.m_internal_price->m_price_key_sorting_method, CPRICE_BID_ASC_OFFER_DESC_SORTING);
  EXPECT_EQ(linked.m_price_market_type, CPRICE_VOICE);
  linked.Clear_Price();
  EXPECT_EQ(linked.m_internal_price, nullptr);
}

// Covers what a holder passes on to its inner key: byte copies, comparison, deep copies and
// bounds.
TEST(PriceOrderKey, ForwardsOrderCopyAndBounds) {
  G7Fields f1, f2;
  f2.price = P("101.0000");  // the better bid
  CPriceG7MarketKey k1, k2;
  FillG7(k1, f1);
  FillG7(k2, f2);

  CPriceOrderKey a, b;
  a.Build(0, 0, 0);
  b.Build(0, 0, 0);
  // Init needs the inner key from Build; it takes the 73 bytes of a finished general key.
  a.Init(k1.m_key);
  b.Init(k2.m_key);
  EXPECT_TRUE(b < a);
  EXPECT_FALSE(a < b);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(std::string(a.Get_Key_Ptr(), 73), Bytes(k1));

  // A copy gets an inner key of its own with the same contents, so clearing one holder does not
  // affect the other.
  CPriceOrderKey c(a);
  ASSERT_NE(c.m_internal_price, nullptr);
  EXPECT_NE(c.m_internal_price, a.m_internal_price);
  EXPECT_TRUE(c == a);

  // Assignment replaces the target's class type as well as its bytes: a holder set up as inverse
  // linked becomes a normal one.
  CPriceOrderKey d(PRICE_TYPE_INVLINKED);
  d = b;
  EXPECT_EQ(d.m_class_type, PRICE_TYPE_NORMAL);
  EXPECT_EQ(dynamic_cast<CPriceG7MarketKeyInvLink*>(d.m_internal_price), nullptr);
  EXPECT_TRUE(d == b);

  CPriceOrderKey low, high;
  // Init from another holder with a fill creates the inner key by itself, with no Build before it.
  // Bounds taken from the first key also enclose the second, since the two differ only in price.
  low.Init(&a, LOW_SEQ_CHAR);
  high.Init(&a, HIGH_SEQ_CHAR);
  EXPECT_TRUE(low < a);
  EXPECT_TRUE(low < b);
  EXPECT_TRUE(a < high);
  EXPECT_TRUE(b < high);

  CPriceOrderKey m;
  // The market form with a fill also creates its inner key, unlike Init from plain bytes. Market
  // 010 matches, and the zero fill then sorts below level '1'.
  m.Init("010", LOW_SEQ_CHAR);
  ASSERT_NE(m.m_internal_price, nullptr);
  EXPECT_TRUE(m < a);
}

}  // namespace
