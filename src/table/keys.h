// Keys of the record indexes: fixed-length byte strings made of a record's
// fixed-width fields laid side by side, with no separators or terminators.
//
// Every key class derives from CBaseKey, which owns the bytes and gives the
// byte-wise order; a class only fixes its length and how its Init lays the
// fields out. Bound Init variants copy the leading fields and fill the rest
// with one byte: 0x00 gives the lowest and 0xFF the highest key that shares
// those fields, which is how callers build range bounds.
//
// Integers inside a key are stored least significant byte first on every
// build (through common/bytes.h), so both builds order keys alike.
//
// Nothing here takes a lock: a key is used by one thread at a time, and the
// texts of Get_Str live in process-wide buffers that later calls overwrite.
#ifndef VELTA_TABLE_KEYS_H
#define VELTA_TABLE_KEYS_H

#include <cstdint>
#include <initializer_list>

#define LOW_SEQ_CHAR 0x00
#define HIGH_SEQ_CHAR 0xFF
#define ORD_ALL_CHAR '?'
#define MAX_KEY_LEN 256

// One field of a key: where its bytes come from and how many are copied.
struct CKeyField {
  const void* src;
  int width;
};

class CBaseKey {
 public:
  CBaseKey();
  explicit CBaseKey(int len);
  CBaseKey(const CBaseKey& X);
  virtual ~CBaseKey();

  virtual int Fit_Pattern(CBaseKey* key_pattern);
  virtual char* Get_Str() const;
  virtual char* Get_Key_Ptr() const { return m_key; }
  virtual void Set_Price_Key_Sorting_Method(int price_key_sorting_method);

  // Copies exactly m_key_len bytes: a fixed-width value, not a text.
  void Init(const char* new_key_value);

  void operator=(const CBaseKey& X);
  // Keys of different lengths mark a caller that mixed key classes: the
  // comparison is reported and never reads past the shorter key.
  bool operator<(const CBaseKey& X) const;
  bool operator==(const CBaseKey& X) const;
  bool operator!=(const CBaseKey& X) const { return !(*this == X); }

  char* m_key;
  int m_key_len;

 protected:
  // Lays the fields side by side from byte pos; returns the byte after them.
  int Put_Fields(int pos, std::initializer_list<CKeyField> fields);
  // Sets every byte from pos to the end of the key to the fill's low byte.
  void Fill_From(int pos, int fill_value_char);
  // Unsigned byte-wise comparison over the common length (see operator<).
  int Compare_Bytes(const CBaseKey& X, int report) const;
};

// ---- keys of the record indexes ---------------------------------------------

class CBranchesKey : public CBaseKey {
 public:
  CBranchesKey() : CBaseKey(8) {}
  using CBaseKey::Init;
  CBranchesKey& Init(const char* instit_code, int fill_value_char);
};

class CInstitKey : public CBaseKey {
 public:
  CInstitKey() : CBaseKey(4) {}
  using CBaseKey::Init;
  CInstitKey& Init(const char* cod_instit, int fill_char);
};

class CUserKey : public CBaseKey {
 public:
  CUserKey() : CBaseKey(4) {}
};

class CPuKey : public CBaseKey {
 public:
  CPuKey() : CBaseKey(4) {}
};

class CCityKey : public CBaseKey {
 public:
  CCityKey() : CBaseKey(3) {}
};

class CCountryKey : public CBaseKey {
 public:
  CCountryKey() : CBaseKey(2) {}
};

class CMoneyKey : public CBaseKey {
 public:
  CMoneyKey() : CBaseKey(3) {}
};

class CPInsPermKey : public CBaseKey {
 public:
  CPInsPermKey() : CBaseKey(5) {}
};

class CMarketsKey : public CBaseKey {
 public:
  CMarketsKey() : CBaseKey(3) {}
};

class CSuperGroupKey : public CBaseKey {
 public:
  CSuperGroupKey() : CBaseKey(4) {}
};

class CVoiceGroupKey : public CBaseKey {
 public:
  CVoiceGroupKey() : CBaseKey(4) {}
};

class CFixedIncomeMarketsKey : public CBaseKey {
 public:
  CFixedIncomeMarketsKey() : CBaseKey(4) {}
};

class CEmisoresKey : public CBaseKey {
 public:
  CEmisoresKey() : CBaseKey(5) {}
};

class CComitentesKey : public CBaseKey {
 public:
  CComitentesKey() : CBaseKey(16) {}
  using CBaseKey::Init;
  CComitentesKey& Init(const char* type_code, const char* code);
};

class CSubComitenteSubKey : public CBaseKey {
 public:
  CSubComitenteSubKey() : CBaseKey(16) {}
  using CBaseKey::Init;
  CSubComitenteSubKey& Init(const char* class_code, const char* code_subcom);
};

class CFiduciariosKey : public CBaseKey {
 public:
  CFiduciariosKey() : CBaseKey(7) {}
  using CBaseKey::Init;
  CFiduciariosKey& Init(const char* cod_instit_nuestra, const char* cod_fiduciario);
};

class CEmployeeKey : public CBaseKey {
 public:
  CEmployeeKey() : CBaseKey(4) {}
};

class CEsquemaKey : public CBaseKey {
 public:
  CEsquemaKey() : CBaseKey(10) {}
  using CBaseKey::Init;
  // The element is kept as its low 16 bits.
  CEsquemaKey& Init(const char* esquema_code, unsigned int id_element);
};

// The 64-bit record identity: the CRC-32 (low word) first, then the
// environment value (high word).
class CEnvCrc32Key : public CBaseKey {
 public:
  CEnvCrc32Key() : CBaseKey(8) {}
  using CBaseKey::Init;
  CEnvCrc32Key& Init(long long val_env_crc32);
};

// Record-index key: a plain pair, ordered by data code, then record index.
class CIdxKey {
 public:
  CIdxKey() : data_code(0), rec_idx(0) {}
  CIdxKey& Init(unsigned short data_code_v, unsigned int rec_idx_v) {
    data_code = data_code_v;
    rec_idx = rec_idx_v;
    return *this;
  }
  bool operator<(const CIdxKey& X) const {
    return data_code != X.data_code ? data_code < X.data_code : rec_idx < X.rec_idx;
  }
  bool operator==(const CIdxKey& X) const {
    return data_code == X.data_code && rec_idx == X.rec_idx;
  }
  bool operator!=(const CIdxKey& X) const { return !(*this == X); }
  char* Get_Str() const;

  uint16_t data_code;
  uint32_t rec_idx;
};

// ---- keys that record hooks fill ---------------------------------------------

class CSubComitenteKey : public CBaseKey {
 public:
  CSubComitenteKey() : CBaseKey(32) {}
  using CBaseKey::Init;
  CSubComitenteKey& Init(const char* class_code_father, const char* code_father_subcom,
                         const char* class_code_subcom, const char* code_subcom);
};

class CBranchUserKey : public CBaseKey {
 public:
  CBranchUserKey() : CBaseKey(12) {}
  using CBaseKey::Init;
  CBranchUserKey& Init(const char* branch_code, const char* user_code);
  CBranchUserKey& Init(const char* branch_code, int fill_value_char);
};

class CUserBv1Key : public CBaseKey {
 public:
  CUserBv1Key() : CBaseKey(9) {}
  using CBaseKey::Init;
  CUserBv1Key& Init(const char* bv1_code, const char* user_code);
};

class CSpotKey : public CBaseKey {
 public:
  CSpotKey() : CBaseKey(7) {}
  using CBaseKey::Init;
  // "AAA/BBB" from the two currency codes.
  CSpotKey& Init(const char* currency1, const char* currency2);
};

class CSpotMarketsKey : public CBaseKey {
 public:
  CSpotMarketsKey() : CBaseKey(10) {}
  using CBaseKey::Init;
  CSpotMarketsKey& Init(const char* spot_key, const char* market_code);
  CSpotMarketsKey& Init(const char* spot_key, int fill_char);
};

class CMarketUserKey : public CBaseKey {
 public:
  CMarketUserKey() : CBaseKey(7) {}
  using CBaseKey::Init;
  CMarketUserKey& Init(const char* market, const CUserKey* user_key);
};

class CAvgPurchasePriceKey : public CBaseKey {
 public:
  CAvgPurchasePriceKey() : CBaseKey(16) {}
  using CBaseKey::Init;
  CAvgPurchasePriceKey& Init(const char* instit_branch, const char* market, const char* date);
};

class CBranchesRfqsKey : public CBaseKey {
 public:
  CBranchesRfqsKey() : CBaseKey(19) {}
  using CBaseKey::Init;
  CBranchesRfqsKey& Init(const char* market, const char* cod_reply_branch,
                         const char* cod_request_branch);
};

class CSummaryKey : public CBaseKey {
 public:
  CSummaryKey() : CBaseKey(26) {}
  using CBaseKey::Init;
  CSummaryKey& Init(const char* market, const char* xdays, const char* days,
                    const char* term_text, const char* level, const char* maturity_date);
  CSummaryKey& Init(const char* market, int fill_char);
  CSummaryKey& Init(const char* market, const char* xdays, const char* days,
                    const char* term_text, int fill_char);

  char* Get_Market() const { return m_key; }
  char* Get_Xdays() const { return m_key + 3; }
  char* Get_Days() const { return m_key + 5; }
  char* Get_Text_Term() const { return m_key + 7; }
  char* Get_Level() const { return m_key + 17; }
  char* Get_Maturity_Date() const { return m_key + 18; }
};

class CInstrumentFeedKey : public CBaseKey {
 public:
  CInstrumentFeedKey() : CBaseKey(31) {}
  using CBaseKey::Init;
  CInstrumentFeedKey& Init(const char* market, const char* level, const char* maturity_date,
                           const char* xdays, const char* days, const char* text_term,
                           const char* o_d, const char* user_code);
  CInstrumentFeedKey& Init(const CSummaryKey* summary_key_ptr, const char* o_d,
                           const char* user_code);
};

class CTermKey : public CBaseKey {
 public:
  CTermKey() : CBaseKey(13) {}
  using CBaseKey::Init;
  CTermKey& Init(const char* market, const char* text_term);
};

#define ORDER_KEY_LEN 25

class COrderKey : public CBaseKey {
 public:
  COrderKey() : CBaseKey(ORDER_KEY_LEN) {}
  using CBaseKey::Init;
  COrderKey& Init(const char* market, const char* order_code, const char* o_d,
                  const char* sub_market, const char* text_term);
  // The order code counts whole (10 bytes) or by its first 4.
  COrderKey& Init(const char* market, const char* order_code, int fill_char,
                  int use_order_code_len);
  COrderKey& Init(int fill_char);

  int Fit_Pattern(CBaseKey* key_pattern) override;
  char* Get_Str() const override;
  bool operator<(const CBaseKey& X) const;
  bool operator==(const CBaseKey& X) const;
  bool operator!=(const CBaseKey& X) const { return !(*this == X); }
};

class COrderKeyLoginName : public CBaseKey {
 public:
  COrderKeyLoginName() : CBaseKey(30) {}
  using CBaseKey::Init;
  COrderKeyLoginName& Init(const char* market, const char* login, const char* o_d,
                           const char* order_code);
  COrderKeyLoginName& Init(const char* market, const char* login, int fill_char);
};

class CPosturaKey : public CBaseKey {
 public:
  CPosturaKey() : CBaseKey(10) {}
};

class CVoiceSummaryKey : public CBaseKey {
 public:
  CVoiceSummaryKey() : CBaseKey(44) {}
  using CBaseKey::Init;
  CVoiceSummaryKey& Init(const char* market, const char* group_code, const char* title_reference,
                         const char* text_term, const char* currency, const char* arrange,
                         const char* xdays, const char* days, const char* value_date,
                         const char* cama_de_monto, const char* tipo_operacion,
                         const char* linea_pico);
};

// Message-sequence key: data server, date, sequence number. The data server's
// two characters are read as a little-endian 16-bit number, so its second
// character is the more significant in the order.
class CSeqKey : public CBaseKey {
 public:
  CSeqKey() : CBaseKey(16) {}
  using CBaseKey::Init;
  CSeqKey& Init(const char* data_server, const char* date, unsigned int seq_num);
  bool operator<(const CSeqKey& X) const;
};

// ---- further key classes of the exported interface ---------------------------

class CCurrencyKey : public CBaseKey {
 public:
  CCurrencyKey() : CBaseKey(4) {}
  using CBaseKey::Init;
  CCurrencyKey& Init(const char* pais_dm, const char* codigo);
};

// Init writes the first 13 bytes only; the last 3 keep their value.
class CCashRateKey : public CBaseKey {
 public:
  CCashRateKey() : CBaseKey(16) {}
  using CBaseKey::Init;
  CCashRateKey& Init(const char* currency, const char* text_term);
};

// A branch number, ordered numerically; it has no key bytes.
class CBranchesNumKey : public CBaseKey {
 public:
  CBranchesNumKey() : CBaseKey(), branch_num(0) {}
  CBranchesNumKey& Init(unsigned int b_num) {
    branch_num = b_num;
    return *this;
  }
  char* Get_Str() const override;
  bool operator<(const CBranchesNumKey& X) const { return branch_num < X.branch_num; }
  bool operator==(const CBranchesNumKey& X) const { return branch_num == X.branch_num; }
  bool operator!=(const CBranchesNumKey& X) const { return branch_num != X.branch_num; }

  uint32_t branch_num;
};

class CBranchesPairKey : public CBaseKey {
 public:
  CBranchesPairKey() : CBaseKey(19) {}
  using CBaseKey::Init;
  CBranchesPairKey& Init(const char* market, const char* branch1, const char* branch2);
  void Get_Elements(char** market, char** branch1, char** branch2) const;
};

class CStatisticsKey : public CBaseKey {
 public:
  CStatisticsKey() : CBaseKey(24) {}
  using CBaseKey::Init;
  CStatisticsKey& Init(const char* market, const char* history_date, const char* sub_market,
                       const char* text_term, const char* days);
};

class CTermAltKey : public CBaseKey {
 public:
  CTermAltKey() : CBaseKey(23) {}
  using CBaseKey::Init;
  CTermAltKey& Init(const char* market, const char* text_term_alt, const char* text_term);
};

class CTermMaturityKey : public CBaseKey {
 public:
  CTermMaturityKey() : CBaseKey(24) {}
  using CBaseKey::Init;
  CTermMaturityKey& Init(const char* market, const char* level, const char* maturity_date,
                         const char* sequence, const char* text_term);
};

class CNmChkPlzKey : public CBaseKey {
 public:
  CNmChkPlzKey() : CBaseKey(40) {}
  using CBaseKey::Init;
  // Returns the key's byte buffer.
  char* Init(const char* market, const char* my_branch_code, const char* othr_branch_code,
             const char* c_v_flag, const char* initial_text_term, const char* final_text_term);
};

class CPlcCreditKey : public CBaseKey {
 public:
  CPlcCreditKey() : CBaseKey(0) {}
  void Init() {}
};

class CInstNumKey : public CBaseKey {
 public:
  CInstNumKey() : CBaseKey(4) {}
};

class CPInsZEL_BCKey : public CBaseKey {
 public:
  CPInsZEL_BCKey() : CBaseKey(15) {}
  using CBaseKey::Init;
  CPInsZEL_BCKey& Init(const char* market, const char* branch_code, const char* pu_code);
  CPInsZEL_BCKey& Init(const char* market, const char* inst_code, int fill_char);
};

class CGTCreditAdmCodeKey : public CBaseKey {
 public:
  CGTCreditAdmCodeKey() : CBaseKey(7) {}
  using CBaseKey::Init;
  CGTCreditAdmCodeKey& Init(const char* market, const char* instit_code);
};

class CCupoGKey : public CBaseKey {
 public:
  CCupoGKey() : CBaseKey(20) {}
  using CBaseKey::Init;
  CCupoGKey& Init(const char* market, const char* my_branch, const char* other_branch,
                  const char* c_v);
  CCupoGKey& Init(const char* market, const char* my_branch, const char* other_instit,
                  int fill_char);
  CCupoGKey& Init(const char* market, const char* my_instit, int fill_char);
};

// The 8-character branch code is split: its first four characters stand as
// the institution, its last four as the city subsidiary.
class CCupoLKey : public CBaseKey {
 public:
  CCupoLKey() : CBaseKey(16) {}
  using CBaseKey::Init;
  CCupoLKey& Init(const char* market, const char* my_branch, const char* other_instit,
                  const char* c_v);
  CCupoLKey& Init(const char* market, const char* my_instit, int fill_char);
};

class CCupoXPLKey : public CBaseKey {
 public:
  CCupoXPLKey() : CBaseKey(26) {}
  using CBaseKey::Init;
  CCupoXPLKey& Init(const char* market, const char* my_branch, const char* other_instit,
                    const char* c_v, const char* inf_range, const char* sup_range);
  // Leaves the two rates as they are.
  CCupoXPLKey& Init(const char* market, const char* my_branch, const char* other_instit,
                    const char* c_v);
  CCupoXPLKey& Init(const char* market, const char* my_instit, const char* other_instit,
                    const char* c_v, int fill_char);
  CCupoXPLKey& Init(const char* market, const char* my_instit, int fill_char);
};

class CCobranzasKey : public CBaseKey {
 public:
  CCobranzasKey() : CBaseKey(8) {}
  using CBaseKey::Init;
  CCobranzasKey& Init(const char* codigo_institucion_nuestra,
                      const char* codigo_institucion_cobranza);
  CCobranzasKey& Init(const char* codigo_instit_nuestra, int fill_char);
};

// The full Init writes the first 46 bytes; the last 10 are written only by
// the bound Init.
class CPendCobranzasKey : public CBaseKey {
 public:
  CPendCobranzasKey() : CBaseKey(56) {}
  using CBaseKey::Init;
  CPendCobranzasKey& Init(const char* market, const char* mine_cod_instit,
                          const char* other_cod_instit, const char* c_v, const char* cod_postura,
                          const char* cod_postura_1, const char* transaction_date,
                          const char* transaction_hour);
  CPendCobranzasKey& Init(const char* market, const char* mine_cod_instit,
                          const char* other_cod_instit, const char* c_v, int fill_char);
};

class CFactRiesgoKey : public CBaseKey {
 public:
  CFactRiesgoKey() : CBaseKey(20) {}
  using CBaseKey::Init;
  CFactRiesgoKey& Init(const char* market, const char* mine_code_branch,
                       const char* other_code_instit, const char* c_v_flag, const char* range_inf,
                       const char* range_sup);
};

class CCompartCuposKey : public CBaseKey {
 public:
  CCompartCuposKey() : CBaseKey(7) {}
  using CBaseKey::Init;
  CCompartCuposKey& Init(const char* market, const char* mine_code_instit);
};

class CCompartCuposMasterKey : public CBaseKey {
 public:
  CCompartCuposMasterKey() : CBaseKey(10) {}
  using CBaseKey::Init;
  CCompartCuposMasterKey& Init(const char* master_market, const char* mine_code_instit,
                               const char* market);
};

class CConfCuposKey : public CBaseKey {
 public:
  CConfCuposKey() : CBaseKey(7) {}
  using CBaseKey::Init;
  CConfCuposKey& Init(const char* market, const char* cod_instit);
};

class CLimInstitKey : public CBaseKey {
 public:
  CLimInstitKey() : CBaseKey(15) {}
  using CBaseKey::Init;
  CLimInstitKey& Init(const char* mercado, const char* cod_garantizadora,
                      const char* sucursal_limit);
};

class CBuyAverPriceKey : public CBaseKey {
 public:
  CBuyAverPriceKey() : CBaseKey(15) {}
  using CBaseKey::Init;
  CBuyAverPriceKey& Init(const char* mercado, const char* cod_instit_sucur,
                         const char* fecha_registro);
};

// Ordered by end time first, then by its bytes.
class CConfirmPendKey : public CBaseKey {
 public:
  CConfirmPendKey() : CBaseKey(20), end_curtime(0) {}
  using CBaseKey::Init;
  CConfirmPendKey& Init(unsigned int end_cur_time_v, const char* code_order,
                        const char* code_order_1);
  CConfirmPendKey& Init(unsigned int end_cur_time_v, int fill_char);
  bool operator<(const CConfirmPendKey& X) const;

  uint32_t end_curtime;
};

class CConfirmPendCodKey : public CBaseKey {
 public:
  CConfirmPendCodKey() : CBaseKey(20) {}
  using CBaseKey::Init;
  CConfirmPendCodKey& Init(const char* cod_post, const char* cod_post_1);
};

class CConfirmPendMarketKey : public CBaseKey {
 public:
  CConfirmPendMarketKey() : CBaseKey(23) {}
  using CBaseKey::Init;
  CConfirmPendMarketKey& Init(const char* market, const char* cod_post, const char* cod_post_1);
};

class CGenDataKey : public CBaseKey {
 public:
  CGenDataKey() : CBaseKey(12) {}
};

class CFixPriceKey : public CBaseKey {
 public:
  CFixPriceKey() : CBaseKey(26) {}
  using CBaseKey::Init;
  CFixPriceKey& Init(const char* market, const char* level, const char* date_maturity,
                     const char* xdays, const char* days, const char* text);
};

class CConnDmServerKey : public CBaseKey {
 public:
  CConnDmServerKey() : CBaseKey(4) {}
};

class CCcyPairTermKey : public CBaseKey {
 public:
  CCcyPairTermKey() : CBaseKey(32) {}
  using CBaseKey::Init;
  CCcyPairTermKey& Init(const char* currency1, const char* currency2, const char* text_term,
                        const char* start_date, const char* end_date);
};

class CHolidayKey : public CBaseKey {
 public:
  CHolidayKey() : CBaseKey(11) {}
  using CBaseKey::Init;
  CHolidayKey& Init(const char* country_dm_code, const char* code);
};

class CRFQRequestKey : public CBaseKey {
 public:
  CRFQRequestKey() : CBaseKey(21) {}
  using CBaseKey::Init;
  CRFQRequestKey& Init(const char* mercado, const char* fecha_ronda, const char* usuario_ronda,
                       const char* numero_ronda);
};

class CRFQReqQuorvexKey : public CBaseKey {
 public:
  CRFQReqQuorvexKey() : CBaseKey(13) {}
  using CBaseKey::Init;
  CRFQReqQuorvexKey& Init(const char* market, const char* user_code, const char* rfq_code);
};

class CRFQReqVRTKey : public CBaseKey {
 public:
  CRFQReqVRTKey() : CBaseKey(14) {}
  using CBaseKey::Init;
  CRFQReqVRTKey& Init(const char* firmid, const char* instrument, const char* rfq_code);
};

class CRFQEntryQuorvexKey : public CBaseKey {
 public:
  CRFQEntryQuorvexKey() : CBaseKey(21) {}
  using CBaseKey::Init;
  CRFQEntryQuorvexKey& Init(const char* mercado, const char* usuario_ronda,
                            const char* numero_ronda, const char* codigo_sucursal);
  CRFQEntryQuorvexKey& Init(const CRFQReqQuorvexKey* rfqreq_quorvex_key,
                            const char* codigo_sucursal);
};

class CConfigCreditKey : public CBaseKey {
 public:
  CConfigCreditKey() : CBaseKey(8) {}
  using CBaseKey::Init;
  CConfigCreditKey& Init(const char* market, const char* instit_code,
                         const char* mine_other_flag);
  // Stores pointers to the three fields into the out-parameters given.
  void Get(char** market, char** instit_code, char** mine_other_flag) const;
  virtual void operator=(const CBaseKey& X) { CBaseKey::operator=(X); }
  CConfigCreditKey& operator=(const CConfigCreditKey& X) {
    CBaseKey::operator=(X);
    return *this;
  }
  CConfigCreditKey(const CConfigCreditKey& X) = default;
};

class CPolicyCreditKey : public CBaseKey {
 public:
  CPolicyCreditKey() : CBaseKey(13) {}
  using CBaseKey::Init;
  CPolicyCreditKey& Init(const char* market, const char* branch_code, const char* m_s_flag,
                         const char* c_v_flag);
  CPolicyCreditKey& Init(const char* market, int fill_char);
};

class COrderKeyUser : public CBaseKey {
 public:
  COrderKeyUser() : CBaseKey(33) {}
  using CBaseKey::Init;
  COrderKeyUser& Init(const char* primaryuser_code, const char* user, const char* market,
                      const char* order_code, const char* o_d, const char* sub_market,
                      const char* text_term);
  COrderKeyUser& Init(const char* primaryuser_code, const char* user, int fill_char);
};

class CVoiceTermKey : public CBaseKey {
 public:
  CVoiceTermKey() : CBaseKey(6) {}
  using CBaseKey::Init;
  CVoiceTermKey& Init(const char* market, const char* voiceterm_code);
};

class CNamecheckKey : public CBaseKey {
 public:
  CNamecheckKey() : CBaseKey(11) {}
  using CBaseKey::Init;
  CNamecheckKey& Init(const char* market, const char* branch_code);
};

class CQuorvexTradeKey : public CBaseKey {
 public:
  CQuorvexTradeKey() : CBaseKey(30) {}
  using CBaseKey::Init;
  CQuorvexTradeKey& Init(const char* market, const char* hour, const char* order_code,
                         const char* order_code_1, const char* c_v);
};

class CAceptacionKey : public CBaseKey {
 public:
  CAceptacionKey() : CBaseKey(10) {}
};

class CCcyPairKey : public CBaseKey {
 public:
  CCcyPairKey() : CBaseKey(7) {}
  using CBaseKey::Init;
  CCcyPairKey& Init(const char* bandera_ndf_forward, const char* codigo_moneda,
                    const char* codigo_moneda_contraparte);
};

// ---- service keys (not CBaseKey) ---------------------------------------------

#define SERVICE_NO_SERVICE 0
#define SERVICE_LONG_TIMEOUT_PROTECTION 1
#define SERVICE_LONG_FAT_FINISHING_AUT_TIME 2
#define SERVICE_LONG_TRADING_RIGHTS 3
#define SERVICE_LONG_FIXING_PRICE_STATUS 4
#define SERVICE_LONG_8 8
#define SERVICE_LONG_UPPER_LIMIT 15
#define SERVICE_CALC_SPOT_LINK_PROTECTION 16
#define SERVICE_INVALID_RECORD -1

#define SERVICE_KEY_LEN 72

// Service type (byte 0), then for types up to 15 a short form (6 bytes of
// service value, 4 of position), above 15 a long one (market 3, a 64-byte
// room whose first 18 bytes are a decimal number, position 4). Types compare
// as signed chars, so the invalid type -1 takes the short form.
class CServiceKey {
 public:
  CServiceKey();
  CServiceKey& Init(char service_type, const char* market, const void* service,
                    const void* position);
  CServiceKey& Init(char service_type, const char* market, char fill_char);
  bool operator<(const CServiceKey& X) const;
  int First_Part_Comp(const CServiceKey& X) const;

  char m_key[SERVICE_KEY_LEN];
};

class CPosKey {
 public:
  CPosKey() : m_key_position(0), m_key_service_type(0) {}
  CPosKey& Init(uint64_t position, char service_type) {
    m_key_position = position;
    m_key_service_type = service_type;
    return *this;
  }
  bool operator<(const CPosKey& X) const {
    if (m_key_position != X.m_key_position) return m_key_position < X.m_key_position;
    return static_cast<signed char>(m_key_service_type) <
           static_cast<signed char>(X.m_key_service_type);
  }

  uint64_t m_key_position;
  char m_key_service_type;
};

// Process-wide scratch key with which the record tables search a record by
// its identity.
extern CEnvCrc32Key Glb_CEnvCrc32Key;

#endif
