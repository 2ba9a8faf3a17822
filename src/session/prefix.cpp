/*
 * Twenty-one of the lookups share one routine, L_Lookup, driven by the rows of L_rows: the row
 * chosen by id says which subscription to test, which fields form the key, which table to search
 * and which empty record answers a miss. The scheme and chat lookups need extra choices, so they
 * have routines of their own built on the same helpers. Keys are thread-local, while the empty
 * records are shared by the whole process. SESSION_Tables_Init must run before a find, because the
 * finds read the global table pointers. PREFIX_Register_Lookups hands the finished set to the
 * field layer.
 */
#include "session/prefix.h"

#include <cstring>

#include "log/log.h"
#include "message/gt_summary.h"
#include "message/gt_user.h"
#include "session/reffiles.h"
#include "session/rowmill.h"
#include "session/session_tables.h"

namespace {

// Where a lookup takes its key from: the referencing field alone; two fields
// of the field's owner; the owner's institution code, then the field itself.
enum L_KEY_FROM { L_OWN, L_OWNER_TWO, L_OWNER_AND_OWN };

// One signature serves both one-part and two-part finds, so a row can hold either; L_Find_One
// ignores its second argument.
typedef CMessage* (*L_FIND_FN)(const CField* a, const CField* b);

// A key part from a field: its bytes, zero-padded to the widest key, so a
// field narrower than its key part never reads past itself.
struct L_PART {
  // One byte longer than the longest copy, so the last byte stays zero even when the field fills
  // the whole key width.
  char bytes[MAX_KEY_LEN + 1];
  explicit L_PART(CField* f) {
    std::memset(bytes, 0, sizeof bytes);
    // A null field or one without length leaves the part all zeros instead of failing.
    if (f == nullptr || f->m_len <= 0) return;
    int n = f->m_len < MAX_KEY_LEN ? f->m_len : MAX_KEY_LEN;
    std::memcpy(bytes, f->Get_Ptr(), static_cast<size_t>(n));
  }
};

// T is the address of the global table pointer, not its value. The rows can therefore be set up
// before the tables exist; the pointer is read only when the find is called.
template <class TBL, TBL** T, class KEY>
CMessage* L_Find_One(const CField* a, const CField*) {
  thread_local KEY key;
  L_PART part(const_cast<CField*>(a));
  key.Init(part.bytes);
  // The key is cast to CBaseKey first, so that the untyped pointer carries the address of the base
  // part rather than that of the derived object.
  return (*T)->Find_NKey_Record(static_cast<void*>(static_cast<CBaseKey*>(&key)), 1);
}

template <class TBL, TBL** T, class KEY>
CMessage* L_Find_Two(const CField* a, const CField* b) {
  thread_local KEY key;
  L_PART first(const_cast<CField*>(a));
  L_PART second(const_cast<CField*>(b));
  // The order of the parts matters: a is the first key part and b the second, as the row's field_a
  // and field_b are laid out.
  key.Init(first.bytes, second.bytes);
  return (*T)->Find_NKey_Record(static_cast<void*>(static_cast<CBaseKey*>(&key)), 1);
}

// The empty record of a class: own zeroed buffer, never written.
template <class REC>
CMessage* L_Empty() {
  // Each record class gets one such record, created on first use and shared by all threads and by
  // every id of that class. Ids 13, 18, 20, 21 and 22, for instance, return the same
  // CGTComitentes, so a write through one result would show in all the others.
  static REC* empty = new REC(nullptr);
  return empty;
}

struct L_LOOKUP_ROW {
  int id;
  int kind;  // kind that must be subscribed; -1: no test
  L_KEY_FROM from;
  int field_a;  // owner fields of the key (L_OWNER_TWO: both; L_OWNER_AND_OWN: a)
  int field_b;
  L_FIND_FN find;
  // Held as a function rather than a record, so the empty record is built only when a lookup first
  // needs it.
  CMessage* (*empty)();
};

#define L_ONE(TBL, table, KEY) L_Find_One<TBL, &table, KEY>
#define L_TWO(TBL, table, KEY) L_Find_Two<TBL, &table, KEY>

// Reference ids 1 to 22 but 17 (the scheme); the chat recipients (23) and
// the scheme have routines of their own.
const L_LOOKUP_ROW L_rows[] = {
    {1, CITIES_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTCity, Glb_City_Table, CCityKey), L_Empty<CGTCity>},
    {2, EMISORES_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTEmisores, Glb_Emisores_Table, CEmisoresKey),
     L_Empty<CGTEmisores>},
    {3, INSTIT_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTInstit, Glb_Instit_Table, CInstitKey), L_Empty<CGTInstit>},
    {4, MARKETS_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTMarkets, Glb_Markets_Table, CMarketsKey),
     L_Empty<CGTMarkets>},
    {5, MONEYS_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTMoney, Glb_Money_Table, CMoneyKey), L_Empty<CGTMoney>},
    {6, COUNTRIES_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTCountry, Glb_Country_Table, CCountryKey),
     L_Empty<CGTCountry>},
    {7, PRIMARY_USERS_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTPu, Glb_Primaryuser_Table, CPuKey), L_Empty<CGTPu>},
    {8, BRANCHES_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTBranches, Glb_Branches_Table, CBranchesKey),
     L_Empty<CGTBranches>},
    {9, USER_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTUser, Glb_User_Table, CUserKey), L_Empty<CGTUser>},
    {10, -1, L_OWN, 0, 0, L_ONE(CTableGTVoiceGroup, Glb_IntVoiceGroup_Table, CVoiceGroupKey),
     L_Empty<CGTVoiceGroup>},
    {11, SUPERGROUP_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTSuperGroup, Glb_IntSuperGroup_Table, CSuperGroupKey),
     L_Empty<CGTSuperGroup>},
    {12, INSTPERM_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTInsPerm, Glb_InsPerm_Table, CPInsPermKey),
     L_Empty<CGTInsPerm>},
    {13, COMITENTES_CODE_ID, L_OWNER_TWO, TIPO_IDENTIFICACION_COMPRADOR_TMONEDA,
     IDENTIFICACION_COMPRADOR_TMONEDA, L_TWO(CTableGTComitentes, Glb_Comitentes_Table, CComitentesKey),
     L_Empty<CGTComitentes>},
    {14, FIDUCIARIOS_CODE_ID, L_OWNER_AND_OWN, CODIGO_INSTITUCION_COMPRADOR_TMONEDA, 0,
     L_TWO(CTableGTFiduciarios, Glb_Fiduciarios_Table, CFiduciariosKey), L_Empty<CGTFiduciarios>},
    {15, FIDUCIARIOS_CODE_ID, L_OWNER_AND_OWN, CODIGO_INSTITUCION_VENDEDOR_TMONEDA, 0,
     L_TWO(CTableGTFiduciarios, Glb_Fiduciarios_Table, CFiduciariosKey), L_Empty<CGTFiduciarios>},
    {16, EMPLOYEE_CODE_ID, L_OWN, 0, 0, L_ONE(CTableGTEmployee, Glb_Employee_Table, CEmployeeKey),
     L_Empty<CGTEmployee>},
    {18, COMITENTES_CODE_ID, L_OWNER_TWO, TIPO_IDENTIFICACION_VENDEDOR_TMONEDA,
     IDENTIFICACION_VENDEDOR_TMONEDA, L_TWO(CTableGTComitentes, Glb_Comitentes_Table, CComitentesKey),
     L_Empty<CGTComitentes>},
    {19, SUBCOMITENTE_CODE_ID, L_OWNER_TWO, CLASE_CODIGO_COMITENTES, CODIGO_COMITENTE_COMITENTES,
     L_TWO(CTableGTSubComitente, Glb_SubComitente_Table, CSubComitenteSubKey), L_Empty<CGTSubComitente>},
    {20, COMITENTES_CODE_ID, L_OWNER_TWO, TIPO_ID_COMITENTE_PROPIO, ID_COMITENTE_PROPIO,
     L_TWO(CTableGTComitentes, Glb_Comitentes_Table, CComitentesKey), L_Empty<CGTComitentes>},
    {21, COMITENTES_CODE_ID, L_OWNER_TWO, TIPO_IDENTIFICACION_CONTRAPARTE, IDENTIFICACION_CONTRAPARTE,
     L_TWO(CTableGTComitentes, Glb_Comitentes_Table, CComitentesKey), L_Empty<CGTComitentes>},
    {22, COMITENTES_CODE_ID, L_OWNER_TWO, TIPO_ID_COMITENTE_CONTRAPARTE, ID_COMITENTE_CONTRAPARTE,
     L_TWO(CTableGTComitentes, Glb_Comitentes_Table, CComitentesKey), L_Empty<CGTComitentes>},
};

const L_LOOKUP_ROW& L_Lookup_Row(int id) {
  // The id is searched for, not used as an index, because 17 has no row: id 16 sits at index 15,
  // but id 18 at index 16.
  for (const L_LOOKUP_ROW& r : L_rows)
    if (r.id == id) return r;
  return L_rows[0];  // never: every caller names a row of the table
}

CMessage* L_Owner(CField* field) {
  // Gives null for a null field, for a field without a parent and for a parent that is not a
  // CMessage, so callers need a single test.
  return field != nullptr ? dynamic_cast<CMessage*>(field->m_parent) : nullptr;
}

// The test for a negative kind comes first, which keeps the -1 of row 10 from being used as an
// array index.
int L_Subscribed(int kind) { return kind < 0 || Glb_subscribed_code_table_id[kind] != 0; }

// The one routine of the table-driven lookups.
void* L_Lookup(int id, CField* field, int* status, int report) {
  const L_LOOKUP_ROW& r = L_Lookup_Row(id);
  // An unsubscribed table or a null field answers with the empty record at once: nothing is logged
  // and status is left as it was.
  if (!L_Subscribed(r.kind) || field == nullptr) return r.empty();
  CField* a = field;
  CField* b = nullptr;
  if (r.from != L_OWN) {
    CMessage* owner = L_Owner(field);
    if (owner == nullptr) return r.empty();
    // For id 14 the key is the owner's buyer institution code followed by the field itself. For id
    // 13 both parts come from the owner, and the field serves only to reach that owner and to
    // report a miss.
    a = &(*owner)[r.field_a];
    b = r.from == L_OWNER_TWO ? &(*owner)[r.field_b] : field;
  }
  // Must precede the find, which dereferences the table pointer.
  SESSION_Tables_Init();
  CMessage* found = r.find(a, b);
  if (found != nullptr) {
    // Status is written only on success. A miss leaves the caller's value in place, so a caller
    // that wants to tell the two apart must set it to something other than 0 beforehand.
    if (status != nullptr) *status = 0;
    return found;
  }
  PREFIX_Check_Referenced_Field(field, status, report);
  return r.empty();
}

// A chat recipient looked up by the recipient type.
CMessage* L_Chat_Find(char type, CField* recipient) {
  // The letter selects the table: U for users, S for branches, M for markets. These cases must
  // stay the same as those of L_Chat_Empty.
  switch (type) {
    case 'U':
      return L_Find_One<CTableGTUser, &Glb_User_Table, CUserKey>(recipient, nullptr);
    case 'S':
      return L_Find_One<CTableGTBranches, &Glb_Branches_Table, CBranchesKey>(recipient, nullptr);
    case 'M':
      return L_Find_One<CTableGTMarkets, &Glb_Markets_Table, CMarketsKey>(recipient, nullptr);
  }
  return nullptr;
}

CMessage* L_Chat_Empty(char type) {
  // Also decides which types are valid: null for another letter makes the chat lookup stop before
  // it turns the field into a view.
  switch (type) {
    case 'U':
      return L_Empty<CGTUser>();
    case 'S':
      return L_Empty<CGTBranches>();
    case 'M':
      return L_Empty<CGTMarkets>();
  }
  return nullptr;
}

const int kChatRecipientLen = 8;
// Upper bound on the index, whatever count the message states: with a count of 250, index 200 is
// looked up and index 201 is refused.
const int kChatMaxRecipients = 200;

}  // namespace

void PREFIX_Check_Referenced_Field(CField* field, int*, int report) {
  // An empty field refers to nothing, so its miss is normal and is not logged. Status is not
  // touched here.
  if (field == nullptr || report == 0 || field->IsEmptyField()) return;
  LOG_Text(PREFIX_NOT_FOUND_TEXT, field->m_field_id,
           field->m_field_name != nullptr ? field->m_field_name : "");
}

// The generated function drops the index, which only the chat lookup uses.
#define L_LOOKUP(name, id) \
  void* name(CField* field, int, int* status, int report) { return L_Lookup(id, field, status, report); }

// Each number must be the id of a row in L_rows, and the same id under which
// PREFIX_Register_Lookups registers the function. 17 and 23 are absent because their functions are
// written out.
L_LOOKUP(PREFIX_City_from_codigo_3c, 1)
L_LOOKUP(PREFIX_Emisores_from_codigo, 2)
L_LOOKUP(PREFIX_Institucion_from_codigo_institucion, 3)
L_LOOKUP(PREFIX_Market_from_codigo, 4)
L_LOOKUP(PREFIX_Money_from_codigo, 5)
L_LOOKUP(PREFIX_Country_from_codigo, 6)
L_LOOKUP(PREFIX_Primaryuser_from_codigo, 7)
L_LOOKUP(PREFIX_Sucursal_from_codigo_sucursal, 8)
L_LOOKUP(PREFIX_User_from_codigo_usuario, 9)
L_LOOKUP(PREFIX_VoiceGroup_from_codigo_grupo, 10)
L_LOOKUP(PREFIX_SuperGroup_from_codigo, 11)
L_LOOKUP(PREFIX_InsPerm_from_codigo, 12)
L_LOOKUP(PREFIX_Comitentes_from_identificacion_comprador, 13)
L_LOOKUP(PREFIX_Fiduciarios_from_codigo_comprador, 14)
L_LOOKUP(PREFIX_Fiduciarios_from_codigo_vendedor, 15)
L_LOOKUP(PREFIX_Employee_from_codigo, 16)
L_LOOKUP(PREFIX_Comitentes_from_identificacion_vendedor, 18)
L_LOOKUP(PREFIX_SubComitente_from_codigo_comitente, 19)
L_LOOKUP(PREFIX_Comitente_from_id_comitente_propio, 20)
L_LOOKUP(PREFIX_Comitente_from_identificacion_contraparte, 21)
L_LOOKUP(PREFIX_Comitente_from_id_comitente_contraparte, 22)

// The scheme of the configured scheme code and the owner's colour; only a
// trade by term or a voice summary carries one.
void* PREFIX_Esquema_from_codigo(CField* field, int, int* status, int report) {
  CMessage* empty = L_Empty<CGTEsquema>();
  // Without a configured scheme code there is no key to build, so the lookup ends here without
  // logging.
  if (Glb_subscribed_code_table_id[ESQUEMA_CODE_ID] == 0 || field == nullptr ||
      Glb_Esquema_Code[0] == 0)
    return empty;
  CMessage* owner = L_Owner(field);
  if (owner == nullptr) return empty;
  unsigned int colour;
  // The two record classes keep the colour under different field numbers, so the owner's class
  // decides which one is read; another class ends the lookup.
  if (dynamic_cast<CGTHistoryTransDayTerm*>(owner) != nullptr)
    colour = static_cast<unsigned int>((*owner)[COLOR_ULTIMA_TRANS_PRECIO_HISTORYTRANSDAYTERM]);
  else if (dynamic_cast<CGTVoiceSummary*>(owner) != nullptr)
    colour = static_cast<unsigned int>((*owner)[COLOR_VOICESUMMARY]);
  else
    return empty;
  SESSION_Tables_Init();
  thread_local CEsquemaKey key;
  // The scheme code is the same for every call; only the colour varies with the owner.
  key.Init(Glb_Esquema_Code, colour);
  CMessage* found = Glb_Esquema_Table->Find_NKey_Record(static_cast<void*>(static_cast<CBaseKey*>(&key)), 1);
  if (found != nullptr) {
    if (status != nullptr) *status = 0;
    return found;
  }
  PREFIX_Check_Referenced_Field(field, status, report);
  return empty;
}

// The index-th recipient of the owning chat message (from 1); the field
// becomes a view of that recipient's 8 bytes.
void* PREFIX_Chat_from_tipo_receptores(CField* field, int index, int* status, int) {
  CMessage* owner = L_Owner(field);
  if (field == nullptr || owner == nullptr || index < 1) return nullptr;
  // Clears the index left by an earlier call, so a refused index does not leave the field pointing
  // at a previous recipient.
  field->m_index = 0;
  char type = (*owner)[TIPO_RECEPTORES_CHAT].Get_Ptr()[0];
  int count = static_cast<int>((*owner)[NUMERO_RECEPTORES_CHAT]);
  // Recipients count from 1, so with a count of 3 the indexes 1 to 3 pass and 4 gives null, which
  // lets a caller walk the list until null.
  if (index > count || index > kChatMaxRecipients) return nullptr;
  CMessage* empty = L_Chat_Empty(type);
  if (empty == nullptr) return nullptr;
  // The view must be set before the find, since L_PART takes its bytes and length from the field.
  // It stays in place after the return.
  field->m_index = index;
  field->m_len = kChatRecipientLen;
  field->m_elem_len = kChatRecipientLen;
  SESSION_Tables_Init();
  CMessage* found = L_Chat_Find(type, field);
  // Set alike for a found and a missing recipient, so status does not tell them apart here; a miss
  // is not logged either.
  if (status != nullptr) *status = PREFIX_CHAT_STATUS;
  return found != nullptr ? found : empty;
}

void PREFIX_Register_Lookups() {
  // Position fixes the id: entry 0 is id 1, entry 16 the scheme (17) and entry 22 the chat lookup
  // (23). A new lookup goes at the end together with a larger PREFIX_NUM_LOOKUPS; an entry left
  // out would be registered as null.
  static void* (*const lookups[PREFIX_NUM_LOOKUPS])(CField*, int, int*, int) = {
      PREFIX_City_from_codigo_3c,
      PREFIX_Emisores_from_codigo,
      PREFIX_Institucion_from_codigo_institucion,
      PREFIX_Market_from_codigo,
      PREFIX_Money_from_codigo,
      PREFIX_Country_from_codigo,
      PREFIX_Primaryuser_from_codigo,
      PREFIX_Sucursal_from_codigo_sucursal,
      PREFIX_User_from_codigo_usuario,
      PREFIX_VoiceGroup_from_codigo_grupo,
      PREFIX_SuperGroup_from_codigo,
      PREFIX_InsPerm_from_codigo,
      PREFIX_Comitentes_from_identificacion_comprador,
      PREFIX_Fiduciarios_from_codigo_comprador,
      PREFIX_Fiduciarios_from_codigo_vendedor,
      PREFIX_Employee_from_codigo,
      PREFIX_Esquema_from_codigo,
      PREFIX_Comitentes_from_identificacion_vendedor,
      PREFIX_SubComitente_from_codigo_comitente,
      PREFIX_Comitente_from_id_comitente_propio,
      PREFIX_Comitente_from_identificacion_contraparte,
      PREFIX_Comitente_from_id_comitente_contraparte,
      PREFIX_Chat_from_tipo_receptores,
  };
  for (int id = 1; id <= PREFIX_NUM_LOOKUPS; id++) CField::Set_Reference_Call(id, lookups[id - 1]);
}
