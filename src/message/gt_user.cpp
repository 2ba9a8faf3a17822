/*
 * Builds the user, connected-user, market and branch-relation records and fills the keys that
 * index them. Constructors adopt a recorded layout where they can and otherwise begin the header
 * and lay out their rows. Only CGTUser and CGTMarkets also set an identity source, which their
 * Init() uses after the base initialisation. The same record can be filed in several tables, so a
 * class may have several key hooks, each drawing on different fields of the same buffer.
 */
#include "message/gt_user.h"

#include "field/field.h"
#include "message/catalogue.h"
#include "message/class_rows.h"
#include "message/classid.h"
#include "message/msg_build.h"

// Covers the header only; each constructor lays out its rows itself, as only some of these classes
// go on to set an identity source.
#define RECS_GT_FRAME(class_id) MSG_Begin_Global_Table(this, class_id);

// ---- CGTUser ------------------------------------------------------------------

CGTUser::CGTUser(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE + GTABLE_USER_SIZE) {
  if (Adopt_Class_Layout()) return;
  RECS_GT_FRAME(CGTUSER_TYPE)
  RECS_Lay_Out(this, "CGTUser");
  // The field exists only once the rows are laid out, so this must stay behind RECS_Lay_Out.
  m_crc32_data_CField = &(*this)[DATOS_USER];
}

CGTUser::~CGTUser() {}

int CGTUser::Init() {
  CMessage::Init();
  return Init_Crc32();
}

// The whole eight-byte branch code, as the branch table files it.
void CGTUser::Init_Key(CBranchesKey* key) { key->Init((*this)[CODIGO_SUCURSAL_USUARIO].Get_Ptr()); }

void CGTUser::Init_Key(CUserKey* key) { key->Init((*this)[CODIGO_USUARIO].Get_Ptr()); }

// The user code comes second, so users who share the first code still get separate keys, ordered
// under it.
void CGTUser::Init_Key(CUserBv1Key* key) {
  key->Init((*this)[CODIGO_BV_1_USUARIOS].Get_Ptr(), (*this)[CODIGO_USUARIO].Get_Ptr());
}

// Takes the branch first and the user second, the same order as CGTConnUser, so both records give
// equal keys for the same branch and user.
void CGTUser::Init_Key(CBranchUserKey* key) {
  key->Init((*this)[CODIGO_SUCURSAL_USUARIO].Get_Ptr(), (*this)[CODIGO_USUARIO].Get_Ptr());
}

// ---- CGTConnUser ----------------------------------------------------------------

CGTConnUser::CGTConnUser(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE + GTABLE_CONNUSER_SIZE) {
  if (Adopt_Class_Layout()) return;
  // The id is the one CGTUser passes. Layouts are matched by id, length and form, so the two
  // records must differ in length or form, or one would find the other's layout.
  RECS_GT_FRAME(CGTUSER_TYPE)
  RECS_Lay_Out(this, "CGTConnUser");
}

CGTConnUser::~CGTConnUser() {}

void CGTConnUser::Init_Key(CBranchUserKey* key) {
  key->Init((*this)[SUCURSAL_CONNUSER].Get_Ptr(), (*this)[CODIGO_USUARIO_CONNUSER].Get_Ptr());
}

// ---- CGTMarkets -----------------------------------------------------------------

namespace {

// The two currencies are created right after the market code.
const RECS_MOVE k_market_moves[] = {
    {MONEDA_MARKETS, CODIGO_MARKETS},
    {MONEDA_CONTRAPARTE_MARKETS, MONEDA_MARKETS},
};

}  // namespace

CGTMarkets::CGTMarkets(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE + GTABLE_MARKETS_SIZE) {
  if (Adopt_Class_Layout()) return;
  // The second move is anchored on the first, which gives the order code, currency,
  // counter-currency. The 2 passed below is the length of that move array.
  RECS_GT_FRAME(CGTMARKET_TYPE)
  RECS_Lay_Out(this, "CGTMarkets", k_market_moves, 2);
  m_crc32_data_CField = &(*this)[DATOS_MARKETS];
}

CGTMarkets::~CGTMarkets() {}

int CGTMarkets::Init() {
  CMessage::Init();
  return Init_Crc32();
}

void CGTMarkets::Init_Key(CMarketsKey* key) { key->Init((*this)[CODIGO_MARKETS].Get_Ptr()); }

// The pair is put together in a local key, and its bytes become the first part of the final key.
// Currencies USD and EUR give "USD/EUR"; the market code then separates markets that trade the
// same pair.
void CGTMarkets::Init_Key(CSpotMarketsKey* key) {
  CSpotKey spot;
  spot.Init((*this)[MONEDA_MARKETS].Get_Ptr(), (*this)[MONEDA_CONTRAPARTE_MARKETS].Get_Ptr());
  key->Init(spot.Get_Key_Ptr(), (*this)[CODIGO_MARKETS].Get_Ptr());
}

// ---- CGTMarketsOld --------------------------------------------------------------

CGTMarketsOld::CGTMarketsOld(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE + GTABLE_MARKETS_SIZE_OLD) {
  if (Adopt_Class_Layout()) return;
  // No identity source follows, and Init() stays the base class's.
  RECS_GT_FRAME(CGTMARKET_OLD_TYPE)
  RECS_Lay_Out(this, "CGTMarketsOld");
}

CGTMarketsOld::~CGTMarketsOld() {}

// ---- CGTBranchesRfqs ------------------------------------------------------------

CGTBranchesRfqs::CGTBranchesRfqs(char* buffer) : CMessage(buffer, GTABLE_HEADER_SIZE + GTABLE_BRANCHESRFQS_SIZE) {
  if (Adopt_Class_Layout()) return;
  RECS_GT_FRAME(CGTBRANCHESRFQS_TYPE)
  RECS_Lay_Out(this, "CGTBranchesRfqs");
}

CGTBranchesRfqs::~CGTBranchesRfqs() {}

void CGTBranchesRfqs::Init_Key(CBranchesRfqsKey* key) {
  // The replying branch precedes the requesting one, so the relation has a direction: in one
  // market, A replying to B and B replying to A are two keys.
  key->Init((*this)[MERCADO_BRANCHESRFQS].Get_Ptr(), (*this)[COD_REPLY_BRANCH_BRANCHESRFQS].Get_Ptr(),
            (*this)[COD_REQUEST_BRANCH_BRANCHESRFQS].Get_Ptr());
}
