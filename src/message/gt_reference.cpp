/*
 * Builds the records of the reference tables and fills the keys they are filed under. A
 * constructor first tries to adopt the layout recorded for its class; only if that fails does it
 * begin the table header, create the rows listed under the class name and point
 * m_crc32_data_CField at the field overlaying the record data. Init() then relies on that pointer
 * when it computes the identity after the base class has initialised. The key hooks read the
 * finished fields by id, so they need a constructed object whose buffer already holds the record.
 */
#include "message/gt_reference.h"

#include "field/field.h"
#include "message/catalogue.h"
#include "message/class_rows.h"
#include "message/classid.h"
#include "message/msg_build.h"

// Header, the record rows at 22 and the record-data overlay as the identity's
// source.
#define RECS_REFERENCE_FRAME(cls, class_id, data_field) \
  MSG_Begin_Global_Table(this, class_id);               \
  RECS_Lay_Out(this, #cls);                             \
  m_crc32_data_CField = &(*this)[data_field];

// Generates constructor, destructor and Init() for a class that needs nothing beyond the common
// frame. The class name is also turned into a string, so CGTCity looks up the rows listed as
// "CGTCity"; renaming a class without its list would leave it without rows. The data field is
// taken after the rows are laid out because it is one of them. Init() returns the result of
// Init_Crc32().
#define RECS_REFERENCE_DEFS(cls, body_len, class_id, data_field) \
  cls::cls(char* buffer) : CMessage(buffer, body_len) {          \
    if (Adopt_Class_Layout()) return;                            \
    RECS_REFERENCE_FRAME(cls, class_id, data_field)              \
  }                                                              \
  cls::~cls() {}                                                 \
  int cls::Init() {                                              \
    CMessage::Init();                                            \
    return Init_Crc32();                                         \
  }

// The length is the header plus the table's own record size, and the last argument must name the
// field that overlays the identity's data, since that choice decides which bytes the identity
// covers.
RECS_REFERENCE_DEFS(CGTInstit, GTABLE_HEADER_SIZE + GTABLE_INSTIT_SIZE, CGTINSTIT_TYPE, DATOS_INSTITUCION_INSTITUCION)
RECS_REFERENCE_DEFS(CGTInsPerm, GTABLE_HEADER_SIZE + INSPERM_AFTER_CABEZA_SIZE, CGTINSPERM_TYPE, DATOS_INSTRUCCION_PERMANENTE)
RECS_REFERENCE_DEFS(CGTPu, GTABLE_HEADER_SIZE + GTABLE_PU_SIZE, CGTPU_TYPE, DATOS_PU)
RECS_REFERENCE_DEFS(CGTCity, GTABLE_HEADER_SIZE + CITY_AFTER_CABEZA_SIZE, CGTCITY_TYPE, DATOS_CITY)
RECS_REFERENCE_DEFS(CGTCountry, GTABLE_HEADER_SIZE + COUNTRY_AFTER_CABEZA_SIZE, CGTCOUNTRY_TYPE, DATOS_COUNTRY)
RECS_REFERENCE_DEFS(CGTMoney, GTABLE_HEADER_SIZE + MONEY_AFTER_CABEZA_SIZE, CGTMONEY_TYPE, DATOS_MONEY)
RECS_REFERENCE_DEFS(CGTBranches, GTABLE_HEADER_SIZE + GTABLE_BRANCHES_SIZE, CGTBRANCHES_TYPE, DATOS_BRANCHES)
RECS_REFERENCE_DEFS(CGTEmisores, GTABLE_HEADER_SIZE + GTABLE_EMISORES_SIZE, CGTEMISORES_TYPE, DATOS_EMISOR)
RECS_REFERENCE_DEFS(CGTComitentes, GTABLE_HEADER_SIZE + GTABLE_COMITENTES_SIZE, CGTCOMITENTES_TYPE, DATOS_COMITENTE_COMITENTES)
RECS_REFERENCE_DEFS(CGTSubComitente, GTABLE_HEADER_SIZE + GTABLE_SUBCOMITENTE_SIZE, CGTSUBCOMITENTE_TYPE, DATOS_SUBCOMITENTE)
RECS_REFERENCE_DEFS(CGTFiduciarios, GTABLE_HEADER_SIZE + GTABLE_FIDUCIARIOS_SIZE, CGTFIDUCIARIOS_TYPE, DATOS_ESPECIAL_FIDUCIARIO_FIDUCIARIOS)
RECS_REFERENCE_DEFS(CGTEmployee, GTABLE_HEADER_SIZE + GTABLE_EMPLOYEE_SIZE, CGTEMPLOYEE_TYPE, DATOS_EMPLOYEE)
RECS_REFERENCE_DEFS(CGTEsquema, GTABLE_HEADER_SIZE + GTABLE_ESQUEMA_SIZE, CGTESQUEMA_TYPE, DATOS_ESQUEMA)

// The record count is kept past the data, outside the identity.
CGTSuperGroup::CGTSuperGroup(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE + GTABLE_SUPERGROUP_SIZE) {
  if (Adopt_Class_Layout()) return;
  // The layout leaves the cursor at the last block's position. Adding the record size from there
  // puts the next field behind the data: for a block at 22 and a record of N bytes, at 22 + N. The
  // rows must therefore come first.
  RECS_REFERENCE_FRAME(CGTSuperGroup, CGTSUPERGROUP_TYPE, DATOS_VOICESUPERGROUP)
  m_msg_displacement += GTABLE_SUPERGROUP_SIZE;
  Init_Field(NUMERO_REGISTROS_SUPERGROUP, "numero_registros");
}
CGTSuperGroup::~CGTSuperGroup() {}
int CGTSuperGroup::Init() {
  // The base initialisation runs before the identity is computed, so the checksum is taken from
  // the state it leaves.
  CMessage::Init();
  return Init_Crc32();
}

// The unique number for the host is kept past the data, outside the identity.
CGTVoiceGroup::CGTVoiceGroup(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE + GTABLE_VOICEGROUP_SIZE) {
  if (Adopt_Class_Layout()) return;
  // The rows and the identity's source are settled before the extra field is added, so the host's
  // number stays out of the data field.
  RECS_REFERENCE_FRAME(CGTVoiceGroup, CGTVOICEGROUP_TYPE, DATOS_VOICEGROUP)
  MSG_Field_Past_Data(this, CODIGO_UNICO_REGISTRO, "codigo_unico_registro");
}
CGTVoiceGroup::~CGTVoiceGroup() {}
int CGTVoiceGroup::Init() {
  CMessage::Init();
  return Init_Crc32();
}

// ---- key hooks ----------------------------------------------------------------

void CGTInstit::Init_Key(CInstitKey* key) {
  // The institution key takes LOW_SEQ_CHAR as a second argument beside the code.
  key->Init((*this)[CODIGO_UNICO_INSTITUCION].Get_Ptr(), LOW_SEQ_CHAR);
}

void CGTInsPerm::Init_Key(CPInsPermKey* key) { key->Init((*this)[CODIGO_IP].Get_Ptr()); }

void CGTPu::Init_Key(CPuKey* key) { key->Init((*this)[CODIGO_PU].Get_Ptr()); }

void CGTCity::Init_Key(CCityKey* key) { key->Init((*this)[CODIGO_3C_CITY].Get_Ptr()); }

void CGTCountry::Init_Key(CCountryKey* key) { key->Init((*this)[CODIGO_COUNTRY].Get_Ptr()); }

void CGTMoney::Init_Key(CMoneyKey* key) { key->Init((*this)[CODIGO_MONEY].Get_Ptr()); }

// The whole eight-byte branch code: the institution-only bound form would file
// every branch of an institution under one key.
void CGTBranches::Init_Key(CBranchesKey* key) {
  key->Init((*this)[CODIGO_SUCURSAL_BRANCHES].Get_Ptr());
}

void CGTEmisores::Init_Key(CEmisoresKey* key) { key->Init((*this)[DATOS_CODIGO_EMISOR].Get_Ptr()); }

void CGTComitentes::Init_Key(CComitentesKey* key) {
  // Class and code together make the key, so the same code under two classes gives two keys. Both
  // arguments have the same type, and swapping them would still compile.
  key->Init((*this)[CLASE_CODIGO_COMITENTES].Get_Ptr(),
            (*this)[CODIGO_COMITENTE_COMITENTES].Get_Ptr());
}

void CGTSubComitente::Init_Key(CSubComitenteKey* key) {
  // The parent's pair comes before the record's own pair. A subcomitente 7 under parents 1 and 2
  // thus gets two different keys.
  key->Init((*this)[CLASE_CODIGO_PADRE_SUBCOMITENTE].Get_Ptr(),
            (*this)[CODIGO_COMITENTE_PADRE_SUBCOMITENTE].Get_Ptr(),
            (*this)[CLASE_CODIGO_SUBCOMITENTE_SUBCOMITENTE].Get_Ptr(),
            (*this)[CODIGO_SUBCOMITENTE_SUBCOMITENTE].Get_Ptr());
}

void CGTSubComitente::Init_Key(CSubComitenteSubKey* key) {
  // Without the parent, the records in that example share one key if their own class is the same,
  // so this key alone cannot tell them apart.
  key->Init((*this)[CLASE_CODIGO_SUBCOMITENTE_SUBCOMITENTE].Get_Ptr(),
            (*this)[CODIGO_SUBCOMITENTE_SUBCOMITENTE].Get_Ptr());
}

void CGTFiduciarios::Init_Key(CFiduciariosKey* key) {
  key->Init((*this)[CODIGO_INSTITUCION_NUESTRA_FIDUCIARIOS].Get_Ptr(),
            (*this)[CODIGO_FIDUCIARIO_FIDUCIARIOS].Get_Ptr());
}

void CGTEmployee::Init_Key(CEmployeeKey* key) { key->Init((*this)[CODIGO_EMPLOYEE].Get_Ptr()); }

void CGTEsquema::Init_Key(CEsquemaKey* key) {
  // The element id separates the elements of one scheme, which share the scheme code.
  key->Init((*this)[CODIGO_ESQUEMA_ESQUEMA].Get_Ptr(),
            static_cast<unsigned int>((*this)[ID_ELEMENTO_ESQUEMA]));
}

void CGTSuperGroup::Init_Key(CSuperGroupKey* key) {
  key->Init((*this)[CODIGO_VOICESUPERGROUP].Get_Ptr());
}

// Declaring another Init_Key overload hides the base class's overloads by name, so this one is
// restated and forwarded to the base.
void CGTVoiceGroup::Init_Key(CIdxKey* key) { CMessage::Init_Key(key); }

void CGTVoiceGroup::Init_Key(CVoiceGroupKey* key) { key->Init((*this)[CODIGO_VOICEGROUP].Get_Ptr()); }
