// A message class built from the committed per-class field lists, standing in
// for a catalogue class: the code, the head (all named) or the global-table
// header, the body blocks where the list places them, and the fields kept past
// the data.
#ifndef VELTA_TESTS_MESSAGE_GENERIC_CLASS_H
#define VELTA_TESTS_MESSAGE_GENERIC_CLASS_H

#include <cstring>

#include "field/class_fields.h"
#include "message/message.h"

// What the field lists leave to the message object, per class.
struct CatalogueClass {
  const char* name;
  // Not unique: CGTUser and CGTConnUser share CGTUSER_TYPE, which is why classes are looked up by
  // name.
  int class_id;
  int type;      // MSG_TYPE_*
  // 888 for the MSG_TYPE_GLOBALTABLE rows. GenericClass writes this value itself only for the
  // other forms.
  int code;      // message code
  // Excludes the three-character code: CMsgSubcripReq has 204 here and a whole message of 207.
  int body_len;
  int past_id;   // field kept at the message length (REC_IDX kept at +7), or -1
};

// The table ends with a row whose name is null, and loops rely on it, so new classes go above that
// row. As a local static of an inline function it is one table shared by all the sources that
// include this header.
inline const CatalogueClass* Catalogue() {
  static const CatalogueClass k[] = {
      {"CMsgOrder", CMSGORDER_TYPE, MSG_TYPE_GLOBALTABLE_MSG, 111, 1501, REC_IDX},
      {"CGTOrder", CGTORDER_TYPE, MSG_TYPE_GLOBALTABLE, 888, 1213, CODIGO_UNICO_REGISTRO},
      {"CMsgLogin", CMSGLOGIN_TYPE, MSG_TYPE_MSG, 201, 515, -1},
      {"CMsgEqOffLine", CMSGEQOFFLINE_TYPE, MSG_TYPE_MSG, 202, 96, -1},
      {"CMsgLogReq", CMSGLOGREQ_TYPE, MSG_TYPE_MSG, 203, 980, -1},
      {"CMsgTablesReq", CMSGTABLESREQ_TYPE, MSG_TYPE_MSG, 213, 175, -1},
      {"CMsgVrsCtrl", CMSVRSCTRL_TYPE, MSG_TYPE_MSG, 253, 191, -1},
      {"CMsgDMList", CMSGDMLIST_TYPE, MSG_TYPE_MSG, 865, 122, -1},
      {"CMsgDMTList", CMSGDMTLIST_TYPE, MSG_TYPE_GLOBALTABLE, 888, 83, -1},
      {"CMsgSubcripReq", CMSGSUBSCRIPTION_TYPE, MSG_TYPE_GLOBALTABLE, 888, 204, -1},
      {"CMsgEndTransaction", CMSGLOGTRANSACTION_TYPE, MSG_TYPE_MSG, 879, 120, REC_IDX},
      {"CMsgChat", CMSGCHAT_TYPE, MSG_TYPE_MSG, 575, 3820, REC_IDX},
      {"CMsgRFQUpdate", CMSGRFQUPDATE_TYPE, MSG_TYPE_MSG, 308, 1623, -1},
      {"CMsgTransMon", CMSTRANSMON_TYPE, MSG_TYPE_MSG, 112, 2365, REC_IDX},
      {"CMsgPrcMntTrans", CMSHTRAMHOY_TYPE, MSG_TYPE_MSG, 87, 999, REC_IDX},
      {"CMsgPrcMntHour", CMSHISTMHOY_TYPE, MSG_TYPE_MSG, 176, 404, REC_IDX},
      {"CMsgPrcMntHourTerm", CMSPRCHOURTERM_TYPE, MSG_TYPE_MSG, 177, 574, REC_IDX},
      {"CMsgPrcMntHourAmPm", CMSPRCMNTAMPMHOUR_TYPE, MSG_TYPE_MSG, 300, 433, REC_IDX},
      {"CMsgPrcMntTransRentaFija", CMSPRMNTTRANSRENTAFIJA_TYPE, MSG_TYPE_MSG, 132, 306, REC_IDX},
      {"CMsgAvgPurchasePrice", CMSAVGPURCHASEPRICE_TYPE, MSG_TYPE_MSG, 291, 130, REC_IDX},
      {"CMsgPayInstruc", CMSGPAYINST_TYPE, MSG_TYPE_MSG, 153, 116, REC_IDX},
      {"CTamvikMsg", CTAMVIKMSG_TYPE, MSG_TYPE_MSG, 133, 1612, REC_IDX},
      {"CTamvikWhMsg", CTAMVIKWHMSG_TYPE, MSG_TYPE_MSG, 134, 631, REC_IDX},
      {"CGTInstit", CGTINSTIT_TYPE, MSG_TYPE_GLOBALTABLE, 888, 127, -1},
      {"CGTInsPerm", CGTINSPERM_TYPE, MSG_TYPE_GLOBALTABLE, 888, 295, -1},
      {"CGTPu", CGTPU_TYPE, MSG_TYPE_GLOBALTABLE, 888, 52, -1},
      {"CGTCity", CGTCITY_TYPE, MSG_TYPE_GLOBALTABLE, 888, 154, -1},
      {"CGTCountry", CGTCOUNTRY_TYPE, MSG_TYPE_GLOBALTABLE, 888, 272, -1},
      {"CGTMoney", CGTMONEY_TYPE, MSG_TYPE_GLOBALTABLE, 888, 165, -1},
      {"CGTBranches", CGTBRANCHES_TYPE, MSG_TYPE_GLOBALTABLE, 888, 331, -1},
      {"CGTEmisores", CGTEMISORES_TYPE, MSG_TYPE_GLOBALTABLE, 888, 111, -1},
      {"CGTComitentes", CGTCOMITENTES_TYPE, MSG_TYPE_GLOBALTABLE, 888, 182, -1},
      {"CGTSubComitente", CGTSUBCOMITENTE_TYPE, MSG_TYPE_GLOBALTABLE, 888, 82, -1},
      {"CGTFiduciarios", CGTFIDUCIARIOS_TYPE, MSG_TYPE_GLOBALTABLE, 888, 106, -1},
      {"CGTEmployee", CGTEMPLOYEE_TYPE, MSG_TYPE_GLOBALTABLE, 888, 161, -1},
      {"CGTEsquema", CGTESQUEMA_TYPE, MSG_TYPE_GLOBALTABLE, 888, 115, -1},
      {"CGTSuperGroup", CGTSUPERGROUP_TYPE, MSG_TYPE_GLOBALTABLE, 888, 296, NUMERO_REGISTROS_SUPERGROUP},
      {"CGTVoiceGroup", CGTVOICEGROUP_TYPE, MSG_TYPE_GLOBALTABLE, 888, 322, CODIGO_UNICO_REGISTRO},
      {"CGTUser", CGTUSER_TYPE, MSG_TYPE_GLOBALTABLE, 888, 718, -1},
      {"CGTConnUser", CGTUSER_TYPE, MSG_TYPE_GLOBALTABLE, 888, 177, -1},
      {"CGTMarkets", CGTMARKET_TYPE, MSG_TYPE_GLOBALTABLE, 888, 1037, -1},
      {"CGTMarketsOld", CGTMARKET_OLD_TYPE, MSG_TYPE_GLOBALTABLE, 888, 600, -1},
      {"CGTBranchesRfqs", CGTBRANCHESRFQS_TYPE, MSG_TYPE_GLOBALTABLE, 888, 54, -1},
      {"CGTVoiceSummary", CGTVOICESUMMARY_TYPE, MSG_TYPE_GLOBALTABLE, 888, 712, CODIGO_UNICO_REGISTRO},
      {"CGTHistoryTransDayTerm", CGTHISTORYTRANSDAYTERM_TYPE, MSG_TYPE_GLOBALTABLE, 888, 387, CODIGO_UNICO_REGISTRO},
      {"CGTFixedIncomeMarkets", CGTFIXEDINCOMEMARKETS_TYPE, MSG_TYPE_GLOBALTABLE, 888, 303, CODIGO_UNICO_REGISTRO},
      {"CGTRates", CGTRATES_TYPE, MSG_TYPE_GLOBALTABLE, 888, 126, CODIGO_UNICO_REGISTRO},
      {nullptr, 0, 0, 0, 0, -1},
  };
  return k;
}

// Exact, case-sensitive search. The name must not be null, since it goes straight to strcmp. The
// result points into the static table and need not be freed.
inline const CatalogueClass* Catalogue_Class(const char* name) {
  for (const CatalogueClass* c = Catalogue(); c->name; c++)
    if (std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

// Builds the fields of any catalogue row at run time, combining the row's type, code and lengths
// with the field layout found under the same name.
class GenericClass : public CMessage {
 public:
  // The row is read only during construction and no reference to it is kept. The buffer is handed
  // to CMessage unchanged.
  GenericClass(const CatalogueClass& c, char* buffer = nullptr)
      : CMessage(buffer, c.body_len) {
    m_message_id = c.class_id;
    m_type = c.type;
    // Only the pure record form takes the global-table header. CMsgOrder, of form
    // MSG_TYPE_GLOBALTABLE_MSG, goes the other way and gets its code 111 and a head.
    if (c.type == MSG_TYPE_GLOBALTABLE) {
      Construct_Global_Table_Header();
      // The position is moved past the header by hand here, while the other branch uses
      // Init_Field_Advancing for that.
      m_msg_displacement += GTABLE_HEADER_SIZE;
    } else {
      *Init_Field_Advancing(MSG_NUMBER_FIELD, nullptr) = c.code;
      // The code field has to be placed first, because advancing past it is what puts the head
      // behind the code.
      Init_Header_Msg();
      Init_Field_Advancing(CABEZA, nullptr);
    }
    const FIELD_CLASS_LAYOUT* l = FIELD_Find_Class_Layout(c.name);
    // A name without a layout gives a null pointer, and the object then has only its code and head
    // or header, plus any past field.
    for (int i = 0; l && i < l->num_rows; i++) {
      const FIELD_CLASS_ROW& r = l->rows[i];
      // Such rows describe fields that the constructor does not create.
      if (r.create == FLD_CREATE_NONE) continue;
      // Positions come from the list and not from the previous field, so blocks may leave gaps or
      // overlap, and the order of rows does not affect where they land.
      m_msg_displacement = r.block_pos;
      // The name is passed only for rows marked as named; the others are created by id alone.
      Init_Field(r.field_id, r.create == FLD_CREATE_NAMED ? r.name : nullptr);
    }
    if (c.past_id >= 0) {
      // The same start is set for each past field, REC_IDX included; the extra 7 of that one is
      // not added here.
      m_msg_displacement = m_data_len;
      Init_Field(c.past_id, nullptr);
    }
  }
};

#endif
