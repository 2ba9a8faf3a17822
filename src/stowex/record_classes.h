// The record classes: one per file code, each fixing the record version it
// writes, and the factory that picks the class of a file code.
#ifndef VELTA_STOWEX_RECORD_CLASSES_H
#define VELTA_STOWEX_RECORD_CLASSES_H

#include <cstdint>

#include "stowex/file_handle.h"
#include "stowex/record_data.h"

// Declares the types that STOWEX_New_Record chooses from, so that CPersFile can work through a
// CRecord_Data pointer without knowing the concrete class. The macro covers classes that add
// nothing but a constructor to their base; a class that overrides a method is written out in full.
// The constructor bodies, which set the version, are in record_classes.cpp.
#define STOWEX_DECLARE_RECORD(cls, base)        \
  class cls : public base {                     \
   public:                                      \
    explicit cls(CFile_d* handle);              \
  };

// The second argument settles which load and save code the class inherits, and the definition in
// record_classes.cpp must name the same base.
STOWEX_DECLARE_RECORD(CGTBridge_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTSpot_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTOvernight_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTCashRate_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTCounterBridge_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CInstNum_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CBranchNum_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CCrConf_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CCrPoli_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGtCuposG_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGtNmchkPlz_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGtCreditAdm_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTCuposL_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTPendCobranzas_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTLimInstit_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTFactRiesgo_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTConfirmPend_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTConfCupos_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTIndicativesMark_Zel_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTGenData_Record, CRecord_Data)
STOWEX_DECLARE_RECORD(CGTCuposXPL_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTCuposXDIA_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTCity_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTCountry_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTPUser_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTMoney_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTInsperm_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTSuperGrp_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTVoiceGrp_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTEmisores_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTComitent_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTFiduciar_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTComparCupos_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTEmployee_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTEsquema_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CGTSubComitent_Record, CRecord_Crc32_Data)
STOWEX_DECLARE_RECORD(CCredit_Record, CRecord_Data)

class CGTIndicatives_Record : public CRecord_Data {
 public:
  // The body still comes from STOWEX_DEFINE_RECORD. The handle is CPersFile's own member m_h,
  // which outlives the record because the destructor deletes the record before the members go.
  explicit CGTIndicatives_Record(CFile_d* handle);
  // Runs the base's version, then turns byte 80 of an older, undamaged record into 'E' unless it
  // holds 'L', so callers see just these two values there.
  int Unserialize_Content(unsigned code) override;
};

// The record class of a file code, over the handle; null for an undefined code.
CRecord_Data* STOWEX_New_Record(uint32_t file_code, CFile_d* handle);

#endif
