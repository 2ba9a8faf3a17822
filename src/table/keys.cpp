/*
 * Builds and compares the fixed-width byte keys that records are ordered and looked up by. An Init
 * method lays its fields end to end through Put_Fields, and the forms that take a fill byte pad
 * the rest through Fill_From, which yields a range bound or a search pattern. Ordering is bytewise
 * through Compare_Bytes unless a class compares its parts itself, as the sequence,
 * pending-confirmation and service keys do. A CBaseKey owns its heap block, whose length must be
 * set before Init writes fields into it. The Get_Str methods return text in static buffers that
 * later calls overwrite.
 */
#include "table/keys.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "field/calclib.h"
#include "common/common.h"

// One object shared by its users: an Init on it replaces the value for everyone, so a value set
// here holds only until the next Init.
CEnvCrc32Key Glb_CEnvCrc32Key;

namespace {

// Rings of texts for the reports of the indexes, which print several keys in
// one line. The counters are atomic only so that concurrent callers do not
// race on them; the texts themselves may still be overwritten by others.
#define KEY_STR_RING 6

// Counts Get_Str calls; the count modulo KEY_STR_RING picks the slot, so six results in a row stay
// distinct and the seventh call reuses the first one's slot.
std::atomic<unsigned> l_counter{0};
char l_str_text[KEY_STR_RING][MAX_KEY_LEN + 1];

// Index keys have their own counter and ring, so printing them does not use up the slots of
// CBaseKey::Get_Str.
std::atomic<unsigned> l_idx_counter{0};
char l_idx_str_text[KEY_STR_RING][MAX_KEY_LEN + 1];

// A single text rather than a ring: the next COrderKey::Get_Str call replaces it, so one report
// line can show one order key unless the text is copied first.
char l_order_str_text[ORDER_KEY_LEN + 1];
char l_branch_num_str_text[MAX_KEY_LEN + 1];

// Returns a zeroed block two bytes longer than the key. The extra bytes are not counted in
// m_key_len; the first of them serves as the terminator, so a 12-byte key takes 14 bytes.
char* L_Alloc_Key(int len) {
  // No failure path exists for a key; running out of heap ends the process
  // rather than letting a key write through a null block.
  char* p = static_cast<char*>(std::calloc(static_cast<size_t>(len) + 2, 1));
  if (p == nullptr) std::abort();
  return p;
}

// Printable copy of key bytes: every 0x00 byte becomes a blank.
void L_Print_Key(char* out, const char* key, int len) {
  // Clips to MAX_KEY_LEN only, so a caller with a smaller buffer must limit len itself, as
  // COrderKey::Get_Str does. A negative len produces an empty text.
  if (len > MAX_KEY_LEN) len = MAX_KEY_LEN;
  for (int i = 0; i < len; i++) out[i] = key[i] == '\0' ? ' ' : key[i];
  out[len < 0 ? 0 : len] = '\0';
}

// Returns 1 when each key byte equals the pattern byte at the same place or that pattern byte is
// ORD_ALL_CHAR. The wildcard counts only in the pattern, so swapping key and pattern can change
// the answer. Pattern bytes beyond key_len are ignored, and a key of length zero fits any pattern
// that is not null.
int L_Fit_Pattern(const char* key, int key_len, const CBaseKey* pattern) {
  // A pattern shorter than the key cannot cover it; never read past it.
  if (pattern == nullptr || pattern->m_key_len < key_len) return 0;
  for (int i = 0; i < key_len; i++) {
    char p = pattern->m_key[i];
    if (p != ORD_ALL_CHAR && p != key[i]) return 0;
  }
  return 1;
}

// The service values are decimal numbers stored as little-endian 16-bit
// words; they order as the decimal library compares them.
int L_Service_Value_Cmp(const char* m, const char* n) {
  CALC_MNUM vm[COMMON_CALC_SIZE];
  CALC_MNUM vn[COMMON_CALC_SIZE];
  for (int i = 0; i < COMMON_CALC_SIZE; i++) {
    // Words are rebuilt from their bytes because memcmp would misorder them: 256 is stored as 00
    // 01 and 1 as 01 00, so bytewise 256 would come first. Both arguments must have 2 *
    // COMMON_CALC_SIZE readable bytes.
    vm[i] = static_cast<CALC_MNUM>(get_le16(m + 2 * i));
    vn[i] = static_cast<CALC_MNUM>(get_le16(n + 2 * i));
  }
  return calc_cmp(vm, vn);
}

}  // namespace

// ---- CBaseKey -----------------------------------------------------------------

CBaseKey::CBaseKey() : m_key(nullptr), m_key_len(0) {}

// A negative length counts as zero. Even a zero-length key gets a block here, so m_key is null
// only after the default constructor.
CBaseKey::CBaseKey(int len) : m_key(nullptr), m_key_len(len < 0 ? 0 : len) {
  m_key = L_Alloc_Key(m_key_len);
}

// Copies the bytes into a block of its own, since both objects free theirs in the destructor. A
// copy of a default-constructed key has length zero but does own a block.
CBaseKey::CBaseKey(const CBaseKey& X) : m_key(nullptr), m_key_len(X.m_key_len) {
  m_key = L_Alloc_Key(m_key_len);
  if (m_key_len > 0) std::memcpy(m_key, X.m_key, static_cast<size_t>(m_key_len));
}

// Blocks come from calloc or realloc, so they must be released with free, not delete. For a
// default-constructed key this is free(nullptr), which does nothing.
CBaseKey::~CBaseKey() { std::free(m_key); }

// Fills the whole key from one ready-made value. The source must have m_key_len readable bytes,
// because the copy does not stop at a zero byte.
void CBaseKey::Init(const char* new_key_value) {
  if (m_key == nullptr) return;  // a key without bytes has nothing to fill
  if (m_key_len > 0) std::memcpy(m_key, new_key_value, static_cast<size_t>(m_key_len));
  m_key[m_key_len] = '\0';
}

// Takes over the length as well as the bytes of X. With equal lengths the block is reused;
// otherwise realloc may move it, and pointers obtained earlier into this key become invalid.
void CBaseKey::operator=(const CBaseKey& X) {
  if (this == &X) return;
  if (m_key == nullptr || X.m_key_len != m_key_len) {
    // Keeps the leading contents when the length changes.
    void* grown = std::realloc(m_key, static_cast<size_t>(X.m_key_len) + 2);
    if (grown == nullptr) std::abort();
    char* p = static_cast<char*>(grown);
    // The old size includes the two extra bytes, or is zero when there was no block, so that
    // clearing starts exactly where the old block ended. Growing from 4 to 7 bytes, the block goes
    // from 6 to 9 and bytes 6 to 8 are zeroed before the copy fills 0 to 6.
    int old_len = m_key == nullptr ? 0 : m_key_len + 2;
    if (X.m_key_len + 2 > old_len)
      std::memset(p + old_len, 0, static_cast<size_t>(X.m_key_len + 2 - old_len));
    m_key = p;
    m_key_len = X.m_key_len;
  }
  if (m_key_len > 0) std::memcpy(m_key, X.m_key, static_cast<size_t>(m_key_len));
}

// Returns a negative, zero or positive value in the manner of memcmp, with bytes taken as
// unsigned. A length mismatch is logged when report is set, but the comparison still goes on over
// the common part: "AB" against "ABC" ties on two bytes and then gives 2 - 3 = -1.
int CBaseKey::Compare_Bytes(const CBaseKey& X, int report) const {
  int n = m_key_len;
  if (X.m_key_len != m_key_len) {
    if (report)
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "%s", "Error. Key comparison between keys with different length!");
    if (X.m_key_len < n) n = X.m_key_len;
  }
  if (n > 0) {
    int r = std::memcmp(m_key, X.m_key, static_cast<size_t>(n));
    if (r != 0) return r;
  }
  // Equal over the common length: the shorter key sorts first, which keeps
  // the order strict even for mixed lengths.
  return m_key_len - X.m_key_len;
}

// Passes report = 1, so ordering keys of different lengths leaves a message in the error report,
// while operator== stays silent about it.
bool CBaseKey::operator<(const CBaseKey& X) const { return Compare_Bytes(X, 1) < 0; }

// Keys of different length are unequal even when one begins with the other. This agrees with
// Compare_Bytes, which returns zero only for equal lengths and equal bytes.
bool CBaseKey::operator==(const CBaseKey& X) const {
  if (m_key_len != X.m_key_len) return false;
  return m_key_len == 0 || std::memcmp(m_key, X.m_key, static_cast<size_t>(m_key_len)) == 0;
}

int CBaseKey::Fit_Pattern(CBaseKey* key_pattern) {
  return L_Fit_Pattern(m_key, m_key_len, key_pattern);
}

// The returned text belongs to the ring and must not be freed. A key without a block prints as an
// empty text.
char* CBaseKey::Get_Str() const {
  unsigned n = (l_counter.fetch_add(1) + 1) % KEY_STR_RING;
  L_Print_Key(l_str_text[n], m_key, m_key == nullptr ? 0 : m_key_len);
  return l_str_text[n];
}

// Ignores its argument; the bytewise order of CBaseKey has no alternative sorting method.
void CBaseKey::Set_Price_Key_Sorting_Method(int) {}

// Copies each field's full width, zero bytes included, and returns the position after the last
// one, ready for Fill_From. Nothing here checks m_key_len: the key must be allocated and long
// enough for pos plus all widths, and each source must have its width in readable bytes. A shorter
// text has to be padded by the caller. Widths 8 and 4 from position 0 return 12.
int CBaseKey::Put_Fields(int pos, std::initializer_list<CKeyField> fields) {
  for (const CKeyField& f : fields) {
    std::memcpy(m_key + pos, f.src, static_cast<size_t>(f.width));
    pos += f.width;
  }
  return pos;
}

// Sets the bytes from pos to the end of the key and does nothing when pos is already there. Only
// the low byte of the fill value counts. Under bytewise order, fill 0 gives the lowest key with
// the given prefix and 0xFF the highest; ORD_ALL_CHAR gives a pattern for Fit_Pattern.
void CBaseKey::Fill_From(int pos, int fill_value_char) {
  if (pos < m_key_len)
    std::memset(m_key + pos, static_cast<unsigned char>(fill_value_char),
                static_cast<size_t>(m_key_len - pos));
}

// ---- keys of the record indexes ---------------------------------------------

CBranchesKey& CBranchesKey::Init(const char* instit_code, int fill_value_char) {
  // With fill 0xFF this becomes the upper bound of the keys that start with the four-byte code.
  // Init returns the key itself so that it can be filled and passed on in one expression.
  Fill_From(Put_Fields(0, {{instit_code, 4}}), fill_value_char);
  return *this;
}

CInstitKey& CInstitKey::Init(const char* cod_instit, int fill_char) {
  Fill_From(Put_Fields(0, {{cod_instit, 4}}), fill_char);
  return *this;
}

CComitentesKey& CComitentesKey::Init(const char* type_code, const char* code) {
  Put_Fields(0, {{type_code, 1}, {code, 15}});
  return *this;
}

CSubComitenteSubKey& CSubComitenteSubKey::Init(const char* class_code, const char* code_subcom) {
  Put_Fields(0, {{class_code, 1}, {code_subcom, 15}});
  return *this;
}

CFiduciariosKey& CFiduciariosKey::Init(const char* cod_instit_nuestra,
                                       const char* cod_fiduciario) {
  Put_Fields(0, {{cod_instit_nuestra, 4}, {cod_fiduciario, 3}});
  return *this;
}

CEsquemaKey& CEsquemaKey::Init(const char* esquema_code, unsigned int id_element) {
  Put_Fields(0, {{esquema_code, 8}});
  // Only the low 16 bits are stored, so element numbers must stay below 65536 to remain distinct:
  // 65537 would be stored as 1.
  put_le16(m_key + 8, static_cast<uint16_t>(id_element));
  return *this;
}

// Stores all 64 bits, low half first, which gives the same eight little-endian bytes on any host.
// The cast to unsigned makes the shift well defined for negative values; -1 becomes eight 0xFF
// bytes.
CEnvCrc32Key& CEnvCrc32Key::Init(long long val_env_crc32) {
  uint64_t v = static_cast<uint64_t>(val_env_crc32);
  put_le32(m_key, static_cast<uint32_t>(v));
  put_le32(m_key + 4, static_cast<uint32_t>(v >> 32));
  return *this;
}

// Prints the two number members, not the key bytes. They stand side by side without a separator,
// so code 12 with index 3 reads "123" and the text cannot be split back into its parts.
char* CIdxKey::Get_Str() const {
  unsigned n = (l_idx_counter.fetch_add(1) + 1) % KEY_STR_RING;
  std::snprintf(l_idx_str_text[n], sizeof l_idx_str_text[n], "%hu%u",
                static_cast<unsigned short>(data_code), static_cast<unsigned>(rec_idx));
  return l_idx_str_text[n];
}

// ---- keys that record hooks fill ---------------------------------------------

CSubComitenteKey& CSubComitenteKey::Init(const char* class_code_father,
                                         const char* code_father_subcom,
                                         const char* class_code_subcom, const char* code_subcom) {
  // The father's class and code fill bytes 0 to 15 and the sub-account's bytes 16 to 31, so the
  // entries of one father sort next to each other.
  Put_Fields(0, {{class_code_father, 1},
                 {code_father_subcom, 15},
                 {class_code_subcom, 1},
                 {code_subcom, 15}});
  return *this;
}

CBranchUserKey& CBranchUserKey::Init(const char* branch_code, const char* user_code) {
  Put_Fields(0, {{branch_code, 8}, {user_code, 4}});
  return *this;
}

// Prefix form: the eight branch bytes are kept and the user part from byte 8 on is filled, to
// bound or match the users of one branch.
CBranchUserKey& CBranchUserKey::Init(const char* branch_code, int fill_value_char) {
  Fill_From(Put_Fields(0, {{branch_code, 8}}), fill_value_char);
  return *this;
}

CUserBv1Key& CUserBv1Key::Init(const char* bv1_code, const char* user_code) {
  Put_Fields(0, {{bv1_code, 5}, {user_code, 4}});
  return *this;
}

CSpotKey& CSpotKey::Init(const char* currency1, const char* currency2) {
  // The literal slash is part of the key, so "USD" and "MXN" give the seven bytes "USD/MXN". The
  // order of the currencies matters: "MXN/USD" is another key. CSpotMarketsKey takes these seven
  // bytes as its first field.
  Put_Fields(0, {{currency1, 3}, {"/", 1}, {currency2, 3}});
  return *this;
}

CSpotMarketsKey& CSpotMarketsKey::Init(const char* spot_key, const char* market_code) {
  Put_Fields(0, {{spot_key, 7}, {market_code, 3}});
  return *this;
}

CSpotMarketsKey& CSpotMarketsKey::Init(const char* spot_key, int fill_char) {
  Fill_From(Put_Fields(0, {{spot_key, 7}}), fill_char);
  return *this;
}

CMarketUserKey& CMarketUserKey::Init(const char* market, const CUserKey* user_key) {
  // Reads the first four bytes of the other key's block, so user_key must not be null and must
  // already be filled.
  Put_Fields(0, {{market, 3}, {user_key->m_key, 4}});
  return *this;
}

CAvgPurchasePriceKey& CAvgPurchasePriceKey::Init(const char* instit_branch, const char* market,
                                                 const char* date) {
  // The market field is four bytes wide in this key, so the caller's text needs four readable
  // bytes.
  Put_Fields(0, {{instit_branch, 4}, {market, 4}, {date, 8}});
  return *this;
}

CBranchesRfqsKey& CBranchesRfqsKey::Init(const char* market, const char* cod_reply_branch,
                                         const char* cod_request_branch) {
  Put_Fields(0, {{market, 3}, {cod_reply_branch, 8}, {cod_request_branch, 8}});
  return *this;
}

CSummaryKey& CSummaryKey::Init(const char* market, const char* xdays, const char* days,
                               const char* term_text, const char* level,
                               const char* maturity_date) {
  // Level and maturity date come last, at bytes 17 and 18 to 25. That lets the form with a fill
  // byte fix market, days and term while leaving both of them open.
  Put_Fields(0, {{market, 3}, {xdays, 2}, {days, 2}, {term_text, 10}, {level, 1},
                 {maturity_date, 8}});
  return *this;
}

CSummaryKey& CSummaryKey::Init(const char* market, int fill_char) {
  Fill_From(Put_Fields(0, {{market, 3}}), fill_char);
  return *this;
}

CSummaryKey& CSummaryKey::Init(const char* market, const char* xdays, const char* days,
                               const char* term_text, int fill_char) {
  Fill_From(Put_Fields(0, {{market, 3}, {xdays, 2}, {days, 2}, {term_text, 10}}), fill_char);
  return *this;
}

CInstrumentFeedKey& CInstrumentFeedKey::Init(const char* market, const char* level,
                                             const char* maturity_date, const char* xdays,
                                             const char* days, const char* text_term,
                                             const char* o_d, const char* user_code) {
  // The first 26 bytes have the same layout as CFixPriceKey; the o_d flag and user code follow at
  // bytes 26 and 27 to 30. A change to the shared fields must keep the two in step if they are to
  // be compared.
  Put_Fields(0, {{market, 3}, {level, 1}, {maturity_date, 8}, {xdays, 2}, {days, 2},
                 {text_term, 10}, {o_d, 1}, {user_code, 4}});
  return *this;
}

// Fetches the fields one by one because the summary key holds them in another order: there level
// and maturity date stand at the end, here they follow the market. Copying its bytes as a block
// would misplace them.
CInstrumentFeedKey& CInstrumentFeedKey::Init(const CSummaryKey* summary_key_ptr,
                                             const char* o_d, const char* user_code) {
  return Init(summary_key_ptr->Get_Market(), summary_key_ptr->Get_Level(),
              summary_key_ptr->Get_Maturity_Date(), summary_key_ptr->Get_Xdays(),
              summary_key_ptr->Get_Days(), summary_key_ptr->Get_Text_Term(), o_d, user_code);
}

CTermKey& CTermKey::Init(const char* market, const char* text_term) {
  Put_Fields(0, {{market, 3}, {text_term, 10}});
  return *this;
}

COrderKey& COrderKey::Init(const char* market, const char* order_code, const char* o_d,
                           const char* sub_market, const char* text_term) {
  Put_Fields(0, {{market, 3}, {order_code, 10}, {o_d, 1}, {sub_market, 1}, {text_term, 10}});
  return *this;
}

// Builds a prefix of market and order code. A nonzero use_order_code_len takes all ten code bytes
// and fills from byte 13; zero takes only the first four and fills from byte 7, which covers all
// codes that begin alike.
COrderKey& COrderKey::Init(const char* market, const char* order_code, int fill_char,
                           int use_order_code_len) {
  Fill_From(Put_Fields(0, {{market, 3}, {order_code, use_order_code_len ? 10 : 4}}), fill_char);
  return *this;
}

// Fills the whole key with one byte, for a bound or pattern that does not depend on any market.
COrderKey& COrderKey::Init(int fill_char) {
  Fill_From(0, fill_char);
  return *this;
}

// Matches at most ORDER_KEY_LEN bytes, so a longer key is judged by its leading part and the
// pattern need only cover that part.
int COrderKey::Fit_Pattern(CBaseKey* key_pattern) {
  return L_Fit_Pattern(m_key, m_key_len < ORDER_KEY_LEN ? m_key_len : ORDER_KEY_LEN, key_pattern);
}

char* COrderKey::Get_Str() const {
  // The length is limited here because the buffer holds only ORDER_KEY_LEN characters and a
  // terminator, while L_Print_Key clips at MAX_KEY_LEN.
  L_Print_Key(l_order_str_text, m_key, m_key_len < ORDER_KEY_LEN ? m_key_len : ORDER_KEY_LEN);
  return l_order_str_text;
}

// Compares the full key length, unlike Fit_Pattern and Get_Str of this class: keys that print
// alike can still differ in later bytes.
bool COrderKey::operator<(const CBaseKey& X) const { return Compare_Bytes(X, 1) < 0; }

// The base operator is named explicitly; a plain comparison of *this with X could resolve to this
// operator again and recurse.
bool COrderKey::operator==(const CBaseKey& X) const { return CBaseKey::operator==(X); }

COrderKeyLoginName& COrderKeyLoginName::Init(const char* market, const char* login,
                                             const char* o_d, const char* order_code) {
  Put_Fields(0, {{market, 3}, {login, 16}, {o_d, 1}, {order_code, 10}});
  return *this;
}

COrderKeyLoginName& COrderKeyLoginName::Init(const char* market, const char* login,
                                             int fill_char) {
  // Filling starts at byte 19, after market and the 16-byte login, so the result spans both values
  // of the o_d flag and all order codes of that login.
  Fill_From(Put_Fields(0, {{market, 3}, {login, 16}}), fill_char);
  return *this;
}

CVoiceSummaryKey& CVoiceSummaryKey::Init(const char* market, const char* group_code,
                                         const char* title_reference, const char* text_term,
                                         const char* currency, const char* arrange,
                                         const char* xdays, const char* days,
                                         const char* value_date, const char* cama_de_monto,
                                         const char* tipo_operacion, const char* linea_pico) {
  // Twelve fields make 44 bytes. value_date is only two bytes wide here, unlike the eight-byte
  // dates of other keys, so a longer date would be cut to its first two characters.
  Put_Fields(0, {{market, 3},
                 {group_code, 4},
                 {title_reference, 12},
                 {text_term, 10},
                 {currency, 3},
                 {arrange, 2},
                 {xdays, 2},
                 {days, 2},
                 {value_date, 2},
                 {cama_de_monto, 1},
                 {tipo_operacion, 2},
                 {linea_pico, 1}});
  return *this;
}

// Layout: the server number at bytes 0 to 3, the date at 4 to 11 and the sequence number at 12 to
// 15. data_server points to a 16-bit little-endian number, not text, and is widened to 32 bits.
CSeqKey& CSeqKey::Init(const char* data_server, const char* date, unsigned int seq_num) {
  put_le32(m_key, get_le16(data_server));
  Put_Fields(4, {{date, 8}});
  put_le32(m_key + 12, seq_num);
  return *this;
}

// Orders by server, date and sequence number, with both numbers compared by value, so sequence 256
// follows 1 although its little-endian bytes would sort first. The parameter is a CSeqKey, so this
// does not override the CBaseKey comparison; code that compares through CBaseKey references does
// not reach it.
bool CSeqKey::operator<(const CSeqKey& X) const {
  // The difference is taken in 64 signed bits because 32-bit unsigned subtraction would wrap: 1 -
  // 2 must give -1, not 4294967295.
  int64_t d = static_cast<int64_t>(get_le32(m_key)) - static_cast<int64_t>(get_le32(X.m_key));
  if (d != 0) return d < 0;
  int r = std::memcmp(m_key + 4, X.m_key + 4, 8);
  if (r != 0) return r < 0;
  return get_le32(m_key + 12) < get_le32(X.m_key + 12);
}

// ---- further key classes of the exported interface ---------------------------

CCurrencyKey& CCurrencyKey::Init(const char* pais_dm, const char* codigo) {
  Put_Fields(0, {{pais_dm, 1}, {codigo, 3}});
  return *this;
}

CCashRateKey& CCashRateKey::Init(const char* currency, const char* text_term) {
  Put_Fields(0, {{currency, 3}, {text_term, 10}});
  return *this;
}

// Prints the branch_num member, not the key bytes, into one shared buffer that the next call
// overwrites.
char* CBranchesNumKey::Get_Str() const {
  std::snprintf(l_branch_num_str_text, sizeof l_branch_num_str_text, "%u",
                static_cast<unsigned>(branch_num));
  return l_branch_num_str_text;
}

CBranchesPairKey& CBranchesPairKey::Init(const char* market, const char* branch1,
                                         const char* branch2) {
  // The branches are stored in the order given, so the pairs A, B and B, A are different keys.
  // Get_Elements depends on these widths.
  Put_Fields(0, {{market, 3}, {branch1, 8}, {branch2, 8}});
  return *this;
}

// Hands out pointers into the key's own block at offsets 0, 3 and 11; a null argument skips that
// element. The fields are not terminated individually, so callers must go by the widths 3, 8 and
// 8. The pointers last no longer than the block.
void CBranchesPairKey::Get_Elements(char** market, char** branch1, char** branch2) const {
  if (market != nullptr) *market = m_key;
  if (branch1 != nullptr) *branch1 = m_key + 3;
  if (branch2 != nullptr) *branch2 = m_key + 11;
}

CStatisticsKey& CStatisticsKey::Init(const char* market, const char* history_date,
                                     const char* sub_market, const char* text_term,
                                     const char* days) {
  Put_Fields(0, {{market, 3}, {history_date, 8}, {sub_market, 1}, {text_term, 10}, {days, 2}});
  return *this;
}

CTermAltKey& CTermAltKey::Init(const char* market, const char* text_term_alt,
                               const char* text_term) {
  // The regular term at the end keeps entries with the same alternative term apart while they
  // still sort together.
  Put_Fields(0, {{market, 3}, {text_term_alt, 10}, {text_term, 10}});
  return *this;
}

CTermMaturityKey& CTermMaturityKey::Init(const char* market, const char* level,
                                         const char* maturity_date, const char* sequence,
                                         const char* text_term) {
  Put_Fields(0, {{market, 3}, {level, 1}, {maturity_date, 8}, {sequence, 2}, {text_term, 10}});
  return *this;
}

// Returns the key's bytes rather than the key. The pointer refers to the 40 bytes owned by this
// object, so it must not be freed or kept beyond the object's life.
char* CNmChkPlzKey::Init(const char* market, const char* my_branch_code,
                         const char* othr_branch_code, const char* c_v_flag,
                         const char* initial_text_term, const char* final_text_term) {
  Put_Fields(0, {{market, 3},
                 {my_branch_code, 8},
                 {othr_branch_code, 8},
                 {c_v_flag, 1},
                 {initial_text_term, 10},
                 {final_text_term, 10}});
  return m_key;
}

CPInsZEL_BCKey& CPInsZEL_BCKey::Init(const char* market, const char* branch_code,
                                     const char* pu_code) {
  Put_Fields(0, {{market, 3}, {branch_code, 8}, {pu_code, 4}});
  return *this;
}

// The four-byte inst_code takes the place of the first half of the eight-byte branch code, and
// filling starts at byte 7. The result covers all branches whose code begins with those four
// bytes.
CPInsZEL_BCKey& CPInsZEL_BCKey::Init(const char* market, const char* inst_code, int fill_char) {
  Fill_From(Put_Fields(0, {{market, 3}, {inst_code, 4}}), fill_char);
  return *this;
}

CGTCreditAdmCodeKey& CGTCreditAdmCodeKey::Init(const char* market, const char* instit_code) {
  Put_Fields(0, {{market, 3}, {instit_code, 4}});
  return *this;
}

CCupoGKey& CCupoGKey::Init(const char* market, const char* my_branch, const char* other_branch,
                           const char* c_v) {
  Put_Fields(0, {{market, 3}, {my_branch, 8}, {other_branch, 8}, {c_v, 1}});
  return *this;
}

// Keeps the whole own branch but only four bytes of the other side, so filling starts at byte 15,
// in the middle of the other branch's field. An integer as the fourth argument selects this form;
// a text selects the full key.
CCupoGKey& CCupoGKey::Init(const char* market, const char* my_branch, const char* other_instit,
                           int fill_char) {
  Fill_From(Put_Fields(0, {{market, 3}, {my_branch, 8}, {other_instit, 4}}), fill_char);
  return *this;
}

CCupoGKey& CCupoGKey::Init(const char* market, const char* my_instit, int fill_char) {
  Fill_From(Put_Fields(0, {{market, 3}, {my_instit, 4}}), fill_char);
  return *this;
}

CCupoLKey& CCupoLKey::Init(const char* market, const char* my_branch, const char* other_instit,
                           const char* c_v) {
  // The own branch is split: its first four bytes come before the other institution and its last
  // four go to the end. Branch "ABCD0001", other "WXYZ" and flag "C" give "ABCDWXYZC0001" after
  // the market, so an institution's branches sort together per counterpart and flag. my_branch
  // needs eight readable bytes.
  Put_Fields(0, {{market, 3}, {my_branch, 4}, {other_instit, 4}, {c_v, 1}, {my_branch + 4, 4}});
  return *this;
}

CCupoLKey& CCupoLKey::Init(const char* market, const char* my_instit, int fill_char) {
  Fill_From(Put_Fields(0, {{market, 3}, {my_instit, 4}}), fill_char);
  return *this;
}

CCupoXPLKey& CCupoXPLKey::Init(const char* market, const char* my_branch,
                               const char* other_instit, const char* c_v, const char* inf_range,
                               const char* sup_range) {
  // The first 16 bytes are laid out as in CCupoLKey; the two five-byte range limits follow at
  // bytes 16 and 21.
  Put_Fields(0, {{market, 3}, {my_branch, 4}, {other_instit, 4}, {c_v, 1}, {my_branch + 4, 4},
                 {inf_range, 5}, {sup_range, 5}});
  return *this;
}

CCupoXPLKey& CCupoXPLKey::Init(const char* market, const char* my_branch,
                               const char* other_instit, const char* c_v) {
  // Writes the first 16 bytes only. Later bytes keep what they held, so in a reused key the range
  // fields of an earlier Init remain.
  Put_Fields(0, {{market, 3}, {my_branch, 4}, {other_instit, 4}, {c_v, 1}, {my_branch + 4, 4}});
  return *this;
}

// Stops the prefix at byte 12, before the second half of the own branch, so the filled key covers
// all branches of my_instit along with all ranges.
CCupoXPLKey& CCupoXPLKey::Init(const char* market, const char* my_instit,
                               const char* other_instit, const char* c_v, int fill_char) {
  Fill_From(Put_Fields(0, {{market, 3}, {my_instit, 4}, {other_instit, 4}, {c_v, 1}}),
            fill_char);
  return *this;
}

CCupoXPLKey& CCupoXPLKey::Init(const char* market, const char* my_instit, int fill_char) {
  Fill_From(Put_Fields(0, {{market, 3}, {my_instit, 4}}), fill_char);
  return *this;
}

CCobranzasKey& CCobranzasKey::Init(const char* codigo_institucion_nuestra,
                                   const char* codigo_institucion_cobranza) {
  Put_Fields(0, {{codigo_institucion_nuestra, 4}, {codigo_institucion_cobranza, 4}});
  return *this;
}

CCobranzasKey& CCobranzasKey::Init(const char* codigo_instit_nuestra, int fill_char) {
  Fill_From(Put_Fields(0, {{codigo_instit_nuestra, 4}}), fill_char);
  return *this;
}

CPendCobranzasKey& CPendCobranzasKey::Init(const char* market, const char* mine_cod_instit,
                                           const char* other_cod_instit, const char* c_v,
                                           const char* cod_postura, const char* cod_postura_1,
                                           const char* transaction_date,
                                           const char* transaction_hour) {
  Put_Fields(0, {{market, 3},
                 {mine_cod_instit, 4},
                 {other_cod_instit, 4},
                 {c_v, 1},
                 {cod_postura, 10},
                 {cod_postura_1, 10},
                 {transaction_date, 8},
                 {transaction_hour, 6}});
  return *this;
}

CPendCobranzasKey& CPendCobranzasKey::Init(const char* market, const char* mine_cod_instit,
                                           const char* other_cod_instit, const char* c_v,
                                           int fill_char) {
  // The prefix ends at byte 12, after the c_v flag, so both order codes, the date and the hour are
  // left to the fill byte.
  Fill_From(Put_Fields(0, {{market, 3}, {mine_cod_instit, 4}, {other_cod_instit, 4}, {c_v, 1}}),
            fill_char);
  return *this;
}

CFactRiesgoKey& CFactRiesgoKey::Init(const char* market, const char* mine_code_branch,
                                     const char* other_code_instit, const char* c_v_flag,
                                     const char* range_inf, const char* range_sup) {
  // The own side is a full eight-byte branch and the other side only a four-byte institution. The
  // range limits are two bytes each, not five as in CCupoXPLKey, so the texts for one do not suit
  // the other.
  Put_Fields(0, {{market, 3},
                 {mine_code_branch, 8},
                 {other_code_instit, 4},
                 {c_v_flag, 1},
                 {range_inf, 2},
                 {range_sup, 2}});
  return *this;
}

CCompartCuposKey& CCompartCuposKey::Init(const char* market, const char* mine_code_instit) {
  Put_Fields(0, {{market, 3}, {mine_code_instit, 4}});
  return *this;
}

CCompartCuposMasterKey& CCompartCuposMasterKey::Init(const char* master_market,
                                                     const char* mine_code_instit,
                                                     const char* market) {
  // The master market leads and the dependent market comes last, so the markets under one master
  // and institution are neighbours in the order.
  Put_Fields(0, {{master_market, 3}, {mine_code_instit, 4}, {market, 3}});
  return *this;
}

CConfCuposKey& CConfCuposKey::Init(const char* market, const char* cod_instit) {
  Put_Fields(0, {{market, 3}, {cod_instit, 4}});
  return *this;
}

CLimInstitKey& CLimInstitKey::Init(const char* mercado, const char* cod_garantizadora,
                                   const char* sucursal_limit) {
  Put_Fields(0, {{mercado, 3}, {cod_garantizadora, 4}, {sucursal_limit, 8}});
  return *this;
}

CBuyAverPriceKey& CBuyAverPriceKey::Init(const char* mercado, const char* cod_instit_sucur,
                                         const char* fecha_registro) {
  Put_Fields(0, {{mercado, 3}, {cod_instit_sucur, 4}, {fecha_registro, 8}});
  return *this;
}

// The end time is kept in a member of its own, outside the key bytes. CBaseKey's comparison,
// pattern match and printing therefore do not see it.
CConfirmPendKey& CConfirmPendKey::Init(unsigned int end_cur_time_v, const char* code_order,
                                       const char* code_order_1) {
  end_curtime = end_cur_time_v;
  Put_Fields(0, {{code_order, 10}, {code_order_1, 10}});
  return *this;
}

// Gives a bound by time: with fill 0 it sorts no later than any key of the same length with that
// end time.
CConfirmPendKey& CConfirmPendKey::Init(unsigned int end_cur_time_v, int fill_char) {
  end_curtime = end_cur_time_v;
  Fill_From(0, fill_char);
  return *this;
}

// Earliest end time first, with the two order codes breaking ties. The base operator is named
// because it compares only the bytes; a plain < on two keys of this class would call this function
// again.
bool CConfirmPendKey::operator<(const CConfirmPendKey& X) const {
  if (end_curtime != X.end_curtime) return end_curtime < X.end_curtime;
  return CBaseKey::operator<(X);
}

CConfirmPendCodKey& CConfirmPendCodKey::Init(const char* cod_post, const char* cod_post_1) {
  Put_Fields(0, {{cod_post, 10}, {cod_post_1, 10}});
  return *this;
}

CConfirmPendMarketKey& CConfirmPendMarketKey::Init(const char* market, const char* cod_post,
                                                   const char* cod_post_1) {
  Put_Fields(0, {{market, 3}, {cod_post, 10}, {cod_post_1, 10}});
  return *this;
}

CFixPriceKey& CFixPriceKey::Init(const char* market, const char* level, const char* date_maturity,
                                 const char* xdays, const char* days, const char* text) {
  // Holds the same fields as CSummaryKey and is also 26 bytes long, but in another order.
  // Comparing one with the other would raise no length report and yield a meaningless order.
  Put_Fields(0, {{market, 3}, {level, 1}, {date_maturity, 8}, {xdays, 2}, {days, 2}, {text, 10}});
  return *this;
}

CCcyPairTermKey& CCcyPairTermKey::Init(const char* currency1, const char* currency2,
                                       const char* text_term, const char* start_date,
                                       const char* end_date) {
  // The currencies stand side by side without the slash that CSpotKey inserts, so the start of
  // this key cannot be matched against a spot key.
  Put_Fields(0, {{currency1, 3}, {currency2, 3}, {text_term, 10}, {start_date, 8}, {end_date, 8}});
  return *this;
}

CHolidayKey& CHolidayKey::Init(const char* country_dm_code, const char* code) {
  Put_Fields(0, {{country_dm_code, 1}, {code, 10}});
  return *this;
}

CRFQRequestKey& CRFQRequestKey::Init(const char* mercado, const char* fecha_ronda,
                                     const char* usuario_ronda, const char* numero_ronda) {
  Put_Fields(0, {{mercado, 3}, {fecha_ronda, 8}, {usuario_ronda, 4}, {numero_ronda, 6}});
  return *this;
}

CRFQReqQuorvexKey& CRFQReqQuorvexKey::Init(const char* market, const char* user_code,
                                           const char* rfq_code) {
  Put_Fields(0, {{market, 3}, {user_code, 4}, {rfq_code, 6}});
  return *this;
}

CRFQReqVRTKey& CRFQReqVRTKey::Init(const char* firmid, const char* instrument,
                                   const char* rfq_code) {
  Put_Fields(0, {{firmid, 4}, {instrument, 4}, {rfq_code, 6}});
  return *this;
}

CRFQEntryQuorvexKey& CRFQEntryQuorvexKey::Init(const char* mercado, const char* usuario_ronda,
                                               const char* numero_ronda,
                                               const char* codigo_sucursal) {
  Put_Fields(0, {{mercado, 3}, {usuario_ronda, 4}, {numero_ronda, 6}, {codigo_sucursal, 8}});
  return *this;
}

CRFQEntryQuorvexKey& CRFQEntryQuorvexKey::Init(const CRFQReqQuorvexKey* rfqreq_quorvex_key,
                                               const char* codigo_sucursal) {
  // Takes all 13 bytes of the request key (market 3, user 4, number 6) as the prefix, which gives
  // the same bytes as the form above. If CRFQReqQuorvexKey changes its layout, this width must
  // change with it.
  Put_Fields(0, {{rfqreq_quorvex_key->m_key, 13}, {codigo_sucursal, 8}});
  return *this;
}

CConfigCreditKey& CConfigCreditKey::Init(const char* market, const char* instit_code,
                                         const char* mine_other_flag) {
  Put_Fields(0, {{market, 3}, {instit_code, 4}, {mine_other_flag, 1}});
  return *this;
}

// The offsets 0, 3 and 7 mirror the widths in Init and must change with them. The results point
// into the key and are not terminated field by field; null arguments are skipped.
void CConfigCreditKey::Get(char** market, char** instit_code, char** mine_other_flag) const {
  if (market != nullptr) *market = m_key;
  if (instit_code != nullptr) *instit_code = m_key + 3;
  if (mine_other_flag != nullptr) *mine_other_flag = m_key + 7;
}

CPolicyCreditKey& CPolicyCreditKey::Init(const char* market, const char* branch_code,
                                         const char* m_s_flag, const char* c_v_flag) {
  Put_Fields(0, {{market, 3}, {branch_code, 8}, {m_s_flag, 1}, {c_v_flag, 1}});
  return *this;
}

CPolicyCreditKey& CPolicyCreditKey::Init(const char* market, int fill_char) {
  Fill_From(Put_Fields(0, {{market, 3}}), fill_char);
  return *this;
}

COrderKeyUser& COrderKeyUser::Init(const char* primaryuser_code, const char* user,
                                   const char* market, const char* order_code, const char* o_d,
                                   const char* sub_market, const char* text_term) {
  // From byte 8 on the layout is that of COrderKey; the two four-byte user codes in front group
  // the orders by user.
  Put_Fields(0, {{primaryuser_code, 4},
                 {user, 4},
                 {market, 3},
                 {order_code, 10},
                 {o_d, 1},
                 {sub_market, 1},
                 {text_term, 10}});
  return *this;
}

COrderKeyUser& COrderKeyUser::Init(const char* primaryuser_code, const char* user,
                                   int fill_char) {
  Fill_From(Put_Fields(0, {{primaryuser_code, 4}, {user, 4}}), fill_char);
  return *this;
}

CVoiceTermKey& CVoiceTermKey::Init(const char* market, const char* voiceterm_code) {
  Put_Fields(0, {{market, 3}, {voiceterm_code, 3}});
  return *this;
}

CNamecheckKey& CNamecheckKey::Init(const char* market, const char* branch_code) {
  Put_Fields(0, {{market, 3}, {branch_code, 8}});
  return *this;
}

CQuorvexTradeKey& CQuorvexTradeKey::Init(const char* market, const char* hour,
                                         const char* order_code, const char* order_code_1,
                                         const char* c_v) {
  Put_Fields(0, {{market, 3}, {hour, 6}, {order_code, 10}, {order_code_1, 10}, {c_v, 1}});
  return *this;
}

CCcyPairKey& CCcyPairKey::Init(const char* bandera_ndf_forward, const char* codigo_moneda,
                               const char* codigo_moneda_contraparte) {
  Put_Fields(0, {{bandera_ndf_forward, 1}, {codigo_moneda, 3}, {codigo_moneda_contraparte, 3}});
  return *this;
}

// ---- service keys -------------------------------------------------------------

CServiceKey::CServiceKey() { std::memset(m_key, 0, sizeof m_key); }

// The type byte selects the layout. Up to SERVICE_LONG_UPPER_LIMIT it is short: service at bytes 1
// to 6, position at 7 to 10, market not read. Above it, it is long: market at 1 to 3, service at 4
// to 67, position at 68 to 71. service must thus supply 6 or 64 bytes.
CServiceKey& CServiceKey::Init(char service_type, const char* market, const void* service,
                               const void* position) {
  m_key[0] = service_type;
  // The cast fixes the sign of char on all platforms, so a type byte of 0x80 or more counts as
  // negative and takes the short layout. The comparisons use the same cast and must stay in
  // agreement with it.
  if (static_cast<signed char>(service_type) <= SERVICE_LONG_UPPER_LIMIT) {
    std::memcpy(m_key + 1, service, 6);
    std::memcpy(m_key + 7, position, 4);
  } else {
    std::memcpy(m_key + 1, market, 3);
    std::memcpy(m_key + 4, service, 64);
    std::memcpy(m_key + 68, position, 4);
  }
  return *this;
}

// Keeps the type, and for the long layout the market too, and fills the rest. The short layout
// fills just the ten bytes that operator< reads.
CServiceKey& CServiceKey::Init(char service_type, const char* market, char fill_char) {
  m_key[0] = service_type;
  if (static_cast<signed char>(service_type) <= SERVICE_LONG_UPPER_LIMIT) {
    std::memset(m_key + 1, static_cast<unsigned char>(fill_char), 10);
  } else {
    std::memcpy(m_key + 1, market, 3);
    std::memset(m_key + 4, static_cast<unsigned char>(fill_char), SERVICE_KEY_LEN - 4);
  }
  return *this;
}

// Returns zero while two keys share the type and, for the long layout, the market. Service and
// position are left out, so a scan through the ordered keys can detect where such a group ends.
int CServiceKey::First_Part_Comp(const CServiceKey& X) const {
  int d = static_cast<signed char>(m_key[0]) - static_cast<signed char>(X.m_key[0]);
  if (d == 0 && static_cast<signed char>(m_key[0]) > SERVICE_LONG_UPPER_LIMIT)
    d = std::memcmp(m_key + 1, X.m_key + 1, 3);
  return d;
}

bool CServiceKey::operator<(const CServiceKey& X) const {
  int d = static_cast<signed char>(m_key[0]) - static_cast<signed char>(X.m_key[0]);
  if (d != 0) return d < 0;
  // Testing one key is enough: the types are equal at this point, so both keys have the same
  // layout.
  if (static_cast<signed char>(m_key[0]) > SERVICE_LONG_UPPER_LIMIT) {
    d = std::memcmp(m_key + 1, X.m_key + 1, 3);
    // The long service value is compared as a number; its bytes are little-endian words and would
    // not sort correctly with memcmp. The position is compared only when market and value are
    // equal.
    if (d == 0) d = L_Service_Value_Cmp(m_key + 4, X.m_key + 4);
    if (d == 0) d = std::memcmp(m_key + 68, X.m_key + 68, 4);
  } else {
    d = std::memcmp(m_key + 1, X.m_key + 1, 6);
    if (d == 0) d = std::memcmp(m_key + 7, X.m_key + 7, 4);
  }
  return d < 0;
}
