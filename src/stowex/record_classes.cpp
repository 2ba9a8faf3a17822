// The record classes: one per file code, each fixing the record version it
// writes, and the factory that picks the class of a file code.
#include "stowex/record_classes.h"

#include "stowex/file_codes.h"
#include "stowex/file_handle.h"
#include "stowex/format.h"

// Supplies the object through which CPersFile reads and writes the records of one kind of file.
// CPersFile::Setup_Opened passes the header's file code to STOWEX_New_Record, by way of
// Get_Stowex_Record, and then loads, saves and deletes through the CRecord_Data pointer it gets
// back. The classes share the file's handle and differ in their base and in the version their
// constructor sets. Only CGTIndicatives_Record also changes loaded data: it converts an old value
// of one byte after the base has done its part of the load.
#define STOWEX_DEFINE_RECORD(cls, base, ver) \
  cls::cls(CFile_d* handle) : base(handle) { Set_Current_Version(ver); }
// The classes of the first version set the version alone.
#define STOWEX_DEFINE_RECORD_FIRST(cls, base) \
  cls::cls(CFile_d* handle) : base(handle) { version = STOWEX_FIRST_VERSION; }

// The base named here must be the one in the header's declaration, since a constructor can
// initialise only a direct base and a mismatch does not compile. The version has no such check: a
// wrong constant builds without complaint and changes what the class sets for its records.
STOWEX_DEFINE_RECORD(CGTBridge_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTSpot_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTOvernight_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTCashRate_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTIndicatives_Record, CRecord_Data, STOWEX_VERSION_INDICATIVES)
STOWEX_DEFINE_RECORD(CGTCounterBridge_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CInstNum_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CBranchNum_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CCrConf_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CCrPoli_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGtCuposG_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGtNmchkPlz_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGtCreditAdm_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTCuposL_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTPendCobranzas_Record, CRecord_Crc32_Data, STOWEX_VERSION_PENDCOBRANZA)
STOWEX_DEFINE_RECORD(CGTLimInstit_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTFactRiesgo_Record, CRecord_Crc32_Data, STOWEX_VERSION_FACTRIESGO)
STOWEX_DEFINE_RECORD(CGTConfirmPend_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTConfCupos_Record, CRecord_Crc32_Data, STOWEX_VERSION_CONFCUPOS)
STOWEX_DEFINE_RECORD_FIRST(CGTIndicativesMark_Zel_Record, CRecord_Data)
STOWEX_DEFINE_RECORD_FIRST(CGTGenData_Record, CRecord_Data)
STOWEX_DEFINE_RECORD(CGTCuposXPL_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTCuposXDIA_Record, CRecord_Crc32_Data, STOWEX_VERSION_CUPOSXDIA)
STOWEX_DEFINE_RECORD(CGTCity_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTCountry_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTPUser_Record, CRecord_Crc32_Data, STOWEX_VERSION_PRIMARYUSER)
STOWEX_DEFINE_RECORD(CGTMoney_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTInsperm_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTSuperGrp_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTVoiceGrp_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTEmisores_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTComitent_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTFiduciar_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTComparCupos_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTEmployee_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTEsquema_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CGTSubComitent_Record, CRecord_Crc32_Data, STOWEX_VERSION_ENV_CRC32)
STOWEX_DEFINE_RECORD(CCredit_Record, CRecord_Data, STOWEX_VERSION_ENV_CRC32)

int CGTIndicatives_Record::Unserialize_Content(unsigned code) {
  // The base runs first, because the conversion below depends on the damage flag, the file's
  // version, the loaded length and the buffer as they stand after it. Calls with another code than
  // STOWEX_RECORDDATA_COMPLETE_BUFFER get the base's behaviour alone, and so does a damaged
  // record, whose bytes are left as they are.
  int r = CRecord_Data::Unserialize_Content(code);
  // Records before the indicatives version knew only "L"; anything else in
  // byte 80 means "E" now.
  if (code == STOWEX_RECORDDATA_COMPLETE_BUFFER && !m_damaged &&
      m_version_in_file <= STOWEX_VERSION_PENDCOBRANZA && rec_data_ptr != nullptr &&
      m_rec_data_cap > 80) {
    // The larger of the two lengths decides, so a record stored shorter than the defined size is
    // converted too: with 60 bytes loaded and 100 defined, covered is 100 and byte 80 is set. With
    // 80 and 80, index 80 lies just past the record and stays untouched. The capacity test above
    // is separate and keeps the write inside the buffer, as a capacity of 80 ends at index 79.
    uint32_t covered = m_loaded_len > rec_size_defined ? m_loaded_len : rec_size_defined;
    // Converting twice does no harm, since 'L' stays 'L' and 'E' stays 'E'. Only the buffer in
    // memory changes here; the record in the file keeps its old byte until it is saved again.
    if (covered > 80 && rec_data_ptr[80] != 'L') rec_data_ptr[80] = 'E';
  }
  // The base's result goes back unchanged, so the conversion neither hides a failure nor adds one.
  return r;
}

// The caller owns the new object: CPersFile keeps it in m_record_p and deletes it on Close, on a
// failed open and in its destructor. A new class needs a case here as well as its declaration and
// constructor, or files with its code are refused at open. Two codes of equal value would not
// compile as case labels.
CRecord_Data* STOWEX_New_Record(uint32_t file_code, CFile_d* h) {
  switch (file_code) {
    case PERS_BRIDGE_CODE: return new CGTBridge_Record(h);
    case PERS_SPOT_CODE: return new CGTSpot_Record(h);
    case PERS_OVERNIGHT_CODE: return new CGTOvernight_Record(h);
    case PERS_CASHRATE_CODE: return new CGTCashRate_Record(h);
    // The one case whose class also overrides a method, so records of this file can reach the
    // caller with byte 80 changed.
    case PERS_INDICATIVES_CODE: return new CGTIndicatives_Record(h);
    case PERS_COUNTERBRIDGE_CODE: return new CGTCounterBridge_Record(h);
    case PERS_INSTITNUM_CODE: return new CInstNum_Record(h);
    case PERS_BRANCHNUM_CODE: return new CBranchNum_Record(h);
    case PERS_CRCONF_CODE: return new CCrConf_Record(h);
    case PERS_CRPOLICY_CODE: return new CCrPoli_Record(h);
    case PERS_GTCUPOSG_CODE: return new CGtCuposG_Record(h);
    case PERS_GTNMCHKPLZ_CODE: return new CGtNmchkPlz_Record(h);
    case PERS_GTCREDITADM_CODE: return new CGtCreditAdm_Record(h);
    case PERS_CUPOSL_CODE: return new CGTCuposL_Record(h);
    case PERS_PENDCOBRANZAS_CODE: return new CGTPendCobranzas_Record(h);
    case PERS_LIMINSTIT_CODE: return new CGTLimInstit_Record(h);
    case PERS_FACTRIESGO_CODE: return new CGTFactRiesgo_Record(h);
    case PERS_CONFIRMPEND_CODE: return new CGTConfirmPend_Record(h);
    case PERS_CONFCUPOS_CODE: return new CGTConfCupos_Record(h);
    case PERS_INDICATIVESZELMARK_CODE: return new CGTIndicativesMark_Zel_Record(h);
    case PERS_GENDATA_CODE: return new CGTGenData_Record(h);
    case PERS_CUPOSXPL_CODE: return new CGTCuposXPL_Record(h);
    case PERS_CUPOSXDIA_CODE: return new CGTCuposXDIA_Record(h);
    case PERS_CITY_CODE: return new CGTCity_Record(h);
    case PERS_COUNTRY_CODE: return new CGTCountry_Record(h);
    case PERS_PYUSER_CODE: return new CGTPUser_Record(h);
    case PERS_MONEY_CODE: return new CGTMoney_Record(h);
    case PERS_INSPERM_CODE: return new CGTInsperm_Record(h);
    case PERS_SUPERGROUP_CODE: return new CGTSuperGrp_Record(h);
    case PERS_VOICEGROUP_CODE: return new CGTVoiceGrp_Record(h);
    case PERS_EMISORES_CODE: return new CGTEmisores_Record(h);
    case PERS_COMITENT_CODE: return new CGTComitent_Record(h);
    case PERS_FIDUCIAR_CODE: return new CGTFiduciar_Record(h);
    case PERS_COMPART_CUPO_CODE: return new CGTComparCupos_Record(h);
    case PERS_EMPLOYEE_CODE: return new CGTEmployee_Record(h);
    case PERS_ESQUEMA_CODE: return new CGTEsquema_Record(h);
    case PERS_SUBCOMITENT_CODE: return new CGTSubComitent_Record(h);
    case PERS_TEST_CODE: return new CCredit_Record(h);
    // Plain new throws when memory runs out, so null means just an unknown code. Setup_Opened then
    // reports the code and fails the open before it checks the slot length or hands the header to
    // a record.
    default: return nullptr;
  }
}
