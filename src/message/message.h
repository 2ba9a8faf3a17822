// The message object: a typed field map over one byte buffer (code, message
// head or global-table header, body). Classes lay their fields out once, in
// their constructors, by field id; fields are then reached by id, by name or
// reference path, or in order. A record also carries what its table and the
// key indexes need: owner table and slot, its 64-bit identity and one key hook
// per key class.
//
// Fields that every object of a class lays out alike are recorded once per
// class (the class layout, settled when the first message is built) and built
// for an object only when it first touches them; slots, names, walk order and
// values are as if every field had been built by the constructor. An object
// keeps the views it built from the class layout for its last few fields
// reached (at least CMESSAGE_MIN_RECENT_VIEWS); an older one is dropped, and built
// again when reached again, unless it differs from what the layout would
// build (a policy, a name, an element view, a flag changed) or is the
// identity's record-data field: those stay for the object's life. So a field
// reference stays valid until that many other fields of the same record have
// been reached; hold it no longer. Objects whose constructor leaves their
// class's layout keep every field they build.
//
// Threads:
// - A thread may build, read and write its own messages and records without a
//   lock: the class layouts are only read after they are settled, the slot
//   maps grow under an internal lock that nothing else is taken under, and the
//   scratch message of fields that have no place in a buffer is per thread.
// - A message or record is used by one thread at a time; a record in a table
//   of the client API, and the tables themselves, under `mutex_lock`.
// - A field reached through a record stays bound to that record: hand it to
//   another thread only with the record, under the record's lock.
#ifndef VELTA_MESSAGE_MESSAGE_H
#define VELTA_MESSAGE_MESSAGE_H

#include <cstdint>

#include "common/common.h"
#include "common/cvarray.h"
#include "field/field_owner.h"
#include "field/flddescr.h"
#include "message/msg_classes.h"
#include "table/keys.h"

#define MAX_REFERENCED_FIELDS_IN_A_MESSAGE 1200
// Spare bytes that assignment between records copies.
#define MESSAGE_EXTRA_USED_SIZE 20
// Room for fields in a new message.
#define M_INITIAL_FIELDS 15
// The buffer argument of a message built without transaction use.
#define NOT_USE_TRANSACTION ((char*)-1)
// Size of the path buffer of Find_Field and Next_Field.
#define MESSAGE_MAX_PATH 1024

#define PERSISTENT_RECORD_NOT_CHANGED 0

// Views built from the class layout that an object keeps, besides the ones
// that differ from the layout: as many as fit, at CMESSAGE_VIEW_BYTES each,
// in three times the buffer less the object's fixed part, between
// CMESSAGE_MIN_RECENT_VIEWS and CMESSAGE_RECENT_VIEWS. A record thus holds
// about four times its buffer whatever a host reads.
#define CMESSAGE_RECENT_VIEWS 32
#define CMESSAGE_MIN_RECENT_VIEWS 8
#define CMESSAGE_VIEW_BYTES 240

class CField;
class CTableBase;
class CMapService;
class CPriceOrderKey;
class CPriceG7MarketKey;
class CPriceVoicemarketKey;
struct CMessageLayout;
struct CClassImage;
struct CClassImageView;

// The fields an object has built, by slot, kept sorted by slot. Fields the
// class layout holds but the object never touched are not here.
class CMessageFields {
 public:
  explicit CMessageFields(int room);
  ~CMessageFields();
  CMessageFields(const CMessageFields&) = delete;
  CMessageFields& operator=(const CMessageFields&) = delete;

  CField* Get(int slot) const;
  // Stores f at the slot and returns the field it replaces, or null.
  CField* Put(int slot, CField* f);
  CField* Take(int slot);
  int Count() const { return m_num; }
  CField* At(int i) const { return m_items[i].field; }
  int Slot_At(int i) const { return m_items[i].slot; }

 private:
  struct Item {
    int32_t slot;
    CField* field;
  };
  int Find(int slot) const;  // index of the first item with slot >= given
  Item* m_items = nullptr;
  int m_num = 0;
  int m_room = 0;
};

class CMessage : public CFieldOwner {
 public:
  CMessage(char* buffer, int body_len);
  // A message without buffer or fields, for stand-ins that manage both.
  CMessage();
  virtual ~CMessage();
  CMessage(const CMessage&) = delete;

  virtual int Do_We_Maintain_It();
  virtual void Init_Key(CIdxKey* key);
  virtual void Init_Key(CEnvCrc32Key* key);
  virtual void Init_Key(CPriceOrderKey*) {}
  virtual void Init_Key(CPriceOrderKey*, char const*, int) {}
  virtual void Init_Key(COrderKey*) {}
  virtual void Init_Key(COrderKeyLoginName*) {}
  virtual void Init_Key(CInstrumentFeedKey*) {}
  virtual void Init_Key(CNamecheckKey*) {}
  virtual void Init_Key(CNmChkPlzKey*) {}
  virtual void Init_Key(CPosturaKey*) {}
  virtual void Init_Key(CAceptacionKey*) {}
  virtual void Init_Key(CPriceG7MarketKey*, char const*, int) {}
  virtual void Init_Key(CPriceVoicemarketKey*, char const*, int) {}
  virtual void Init_Key(CUserKey*, int) {}
  virtual void Init_Key(CSummaryKey*) {}
  virtual void Init_Key(CTermKey*) {}
  virtual void Init_Key(CTermAltKey*) {}
  virtual void Init_Key(CTermMaturityKey*) {}
  virtual void Init_Key(CBranchesRfqsKey*) {}
  virtual void Init_Key(CBranchesKey*) {}
  virtual void Init_Key(CBranchesNumKey*) {}
  virtual void Init_Key(CUserKey*) {}
  virtual void Init_Key(CEmisoresKey*) {}
  virtual void Init_Key(CComitentesKey*) {}
  virtual void Init_Key(CFiduciariosKey*) {}
  virtual void Init_Key(CEmployeeKey*) {}
  virtual void Init_Key(CAvgPurchasePriceKey*) {}
  virtual void Init_Key(CEsquemaKey*) {}
  virtual void Init_Key(CSubComitenteKey*) {}
  virtual void Init_Key(CSubComitenteSubKey*) {}
  virtual void Init_Key(CMarketUserKey*) {}
  virtual void Init_Key(CSummaryKey*, int) {}
  virtual void Init_Key(CSuperGroupKey*) {}
  virtual void Init_Key(CVoiceTermKey*) {}
  virtual void Init_Key(CVoiceSummaryKey*) {}
  virtual void Init_Key(CPriceG7MarketKey*) {}
  virtual void Init_Key(CPriceVoicemarketKey*) {}
  virtual void Init_Key(CCurrencyKey*) {}
  virtual void Init_Key(CCashRateKey*) {}
  virtual void Init_Key(CPInsZEL_BCKey*) {}
  virtual void Init_Key(CMarketsKey*) {}
  virtual void Init_Key(CSpotMarketsKey*) {}
  virtual void Init_Key(CInstNumKey*) {}
  virtual void Init_Key(CConfigCreditKey*) {}
  virtual void Init_Key(CPolicyCreditKey*) {}
  virtual void Init_Key(CCupoGKey*) {}
  virtual void Init_Key(CCupoLKey*) {}
  virtual void Init_Key(CCupoXPLKey*) {}
  virtual void Init_Key(CCobranzasKey*) {}
  virtual void Init_Key(CPendCobranzasKey*) {}
  virtual void Init_Key(CFactRiesgoKey*) {}
  virtual void Init_Key(CCompartCuposKey*) {}
  virtual void Init_Key(CCompartCuposMasterKey*) {}
  virtual void Init_Key(CConfCuposKey*) {}
  virtual void Init_Key(CLimInstitKey*) {}
  virtual void Init_Key(CBuyAverPriceKey*) {}
  virtual void Init_Key(CGTCreditAdmCodeKey*) {}
  virtual void Init_Key(CConfirmPendKey*) {}
  virtual void Init_Key(CConfirmPendCodKey*) {}
  virtual void Init_Key(CConfirmPendMarketKey*) {}
  virtual void Init_Key(CGenDataKey*) {}
  virtual void Init_Key(CFixPriceKey*) {}
  virtual void Init_Key(CUserBv1Key*) {}
  virtual void Init_Key(CCcyPairKey*) {}
  virtual void Init_Key(CConnDmServerKey*) {}
  virtual void Init_Key(CHolidayKey*) {}
  virtual void Init_Key(CRFQRequestKey*) {}
  virtual void Init_Lnk_Key(CPriceOrderKey*, char const*, int) {}
  virtual void Init_Lnk_Key(CPriceG7MarketKey*, char const*, int) {}
  virtual void Init_Lnk_Key(CPriceVoicemarketKey*, char const*, int) {}
  virtual void Init_Key(CInstitKey*) {}
  virtual void Init_Key(CPInsPermKey*) {}
  virtual void Init_Key(CSeqKey*) {}
  virtual void Init_Key(CPuKey*) {}
  virtual void Init_Key(CCityKey*) {}
  virtual void Init_Key(CCountryKey*) {}
  virtual void Init_Key(CMoneyKey*) {}
  virtual void Init_Key(CFixedIncomeMarketsKey*) {}
  virtual void Init_Key(CVoiceGroupKey*) {}
  virtual void Add_Services_Map(CMapService*) {}
  virtual int Init();
  virtual void Take_Unic_Number(unsigned int unic_number);
  virtual int Check_Pers_Data(int) { return PERSISTENT_RECORD_NOT_CHANGED; }
  // Stand-ins of the field layer's tests override it to place their own
  // fields; message classes do not.
  CField& operator[](int field_id) override;

  int Init_Field(int field_id, char const* name);
  CField* Init_Field_Advancing(int field_id, char const* name);
  int GetFieldPos(int field_id);
  char* Get_Field_Init_Pointer(int slot) final;

  CField* Find_Field(char const* path);
  static int Get_Code(char const* name);
  CField* Next_Field(char** path);

  void Set_Owner_Table_Data(CTableBase* table, int pos_in_table);
  int Init_Crc32();

  void Set_Data_Buff(char* buffer);
  int Update_Message_Info(char const* source);
  int operator=(CMessage& other);
  void Backup(char* target);
  void Restore(char const* source);
  void Zero_Data_Buffer();
  void Clean_Data_Buffer();
  void Do_Clean() {}

  void Init_Header_Msg();
  void Construct_Global_Table_Header();

  // First thing in a catalogue class's constructor: when the class's layout
  // is settled, takes over at once what the constructor would do and returns
  // 1 (the constructor returns); 0 when the constructor lays the object out.
  int Adopt_Class_Layout();
  // While the layouts are settled: what the constructor left in `owned` (over
  // a zeroed buffer) that another object can take over, checked against
  // `over_filled` (built over 0xFF bytes); null when the two differ in more
  // than their buffers' untouched bytes. Used by the registration only.
  static CClassImage* Make_Class_Image(CMessage& owned, CMessage& over_filled);

  int m_type;
  CTableBase* m_table_ptr;
  int m_pos_in_table;
  CField* m_crc32_data_CField;
  int m_data_is_allocated;
  int m_transaction;
  int m_generic_use;
  unsigned int m_unic_number;
  int m_message_id;
  int64_t m_env_crc32_to_use;
  int m_is_checked;
  int m_confirm_status;
  unsigned int m_assigned_idx;
  static int m_message_pos_num[MAX_MESSAGES_TYPES];
  static int m_message_pos[MAX_MESSAGES_TYPES][MAX_NUMBER_FIELDS_EQUIVALENCE];
  int64_t m_env_crc32;
  CvArray<CMessage*> m_Trades_To_Do;
  CvArray<CMessage*> m_Orders_To_Trade;
  CvArray<CMessage*> m_Orders_Linked;
  CMessage* m_Term_Linked;
  char m_field_init[MAX_REFERENCED_FIELDS_IN_A_MESSAGE];
  CMessageFields m_field;

 private:
  // Creates a field of the id's kind at the slot with the layout cursor at
  // cursor; null for a kind the dictionary does not type.
  CField* New_Field(int field_id, int slot, int cursor);
  // Destroys a field this object built (New_Field, on demand, detached).
  static void Drop_Field(CField* f);
  int Init_Field_Ex(int field_id, char const* name, int no_change);
  // The field at a slot, built from the class layout on first use; null when
  // the object has none there.
  CField* Field_At(int slot);
  CField* Build_From_Layout(int slot);
  const CClassImageView* Image_View(int slot) const;
  // Makes room among the views kept from the class layout, then notes slot.
  void Keep_Recent(int slot);
  // True when the field is exactly what the class layout builds at the slot
  // (kept: null), or that with the kept view's changes.
  bool View_Matches(const CField* f, int slot, const CClassImageView* kept);
  bool View_As_Laid_Out(const CField* f, int slot) { return View_Matches(f, slot, nullptr); }
  // Name and code of the field at a slot without building it; 0 when the
  // slot holds no named field.
  int Slot_Name(int slot, char const** name, int* code);
  CField* Create_On_Demand(int field_id, int slot);
  int Block_Cursor(int block);
  void Go_Private();
  int Layout_Entry(int slot);
  int Class_Slots();
  CField* Find_Path(char* path);
  CField* Find_Name(const char* name, int code);
  int Code_Slots(int code, int* slots, int room);
  int Exact_Slot(char* path, int code, const int* few, int num);
  CField* Walk(char** path, char* end);
  // A field over a scratch buffer, for ids that cannot be placed in this one.
  CField* Detached_Field(int field_id, int slot);

  CMessageLayout* m_layout;  // shared layout of the class, null before the first field
  int m_layout_used;         // entries of m_layout that this object follows
  int m_layout_private;      // 1: fields are built at once, the class layout unused
  int32_t m_recent[CMESSAGE_RECENT_VIEWS];  // slots of the kept layout views, oldest first
  int m_recent_head;
  int m_recent_num;
  int m_recent_cap;
  const CClassImage* m_image;  // the class image the object adopted, or null
};

// Record identity as a signed 64-bit value: environment high, CRC-32 low.
inline int64_t MESSAGE_Env_Crc32(uint32_t environment, uint32_t crc32) {
  return static_cast<int64_t>((static_cast<uint64_t>(environment) << 32) | crc32);
}

// The first byte of a field of the message: the letter of a one-letter flag.
char MESSAGE_First_Char(CMessage* m, int field_id);

// View of the header of any global-table message: code and the 19-byte header.
class CGTHeader : public CMessage {
 public:
  explicit CGTHeader(char* buffer);
  ~CGTHeader() override {}
};

// The head template that the send routine stamps and copies into the head of
// every outgoing message (its first 80 bytes). Up to byte 36 it agrees with
// the head as the fields read it. The integers are read and written through
// CABEZA_Get_Le32 / CABEZA_Put_Le32 so that both builds store the same bytes.
#pragma pack(push, 2)
struct CABEZA_DFN {
  char codigo_primaryuser[4];
  char bandera_mensaje_persistente;
  char no_guardar_log_destinatarios;
  char guardar_log_remitente;
  char marca_procesado;
  char codigo_dataserver[2];
  uint32_t numero_remitente;
  uint32_t numero_dataserver;
  char log;
  char usuario[4];
  char hora[6];
  char fecha[8];
  int32_t milisegundo;
  char bandera_destinatarios[1];
  char bandera_tipo_horas[1];
  char hora_local_remitente[6];
  char relleno_1_cabeza[2];
  char sucursal[8];
  char bandera_institucion_especial_remitente;
  char funcion_institucion_remitente[15];
  int32_t diezmilesima_local_remitente;
  char relleno_2_cabeza[1];
};
#pragma pack(pop)

uint32_t CABEZA_Get_Le32(const void* member);
void CABEZA_Put_Le32(void* member, uint32_t value);

#include "field/field.h"

#endif
