// Records of the reference tables, one class per table (institutions, payment
// instructions, users, places, currencies, branches, parties, employees,
// schemes, voice groups). Init() derives the identity again from the bytes,
// so it cannot go stale after an update; each class fills its table's key.
#ifndef VELTA_MESSAGE_GT_REFERENCE_H
#define VELTA_MESSAGE_GT_REFERENCE_H

#include "message/class_decl.h"

// The common declarations and the identity-computing Init().
#define RECS_REFERENCE_COMMON(cls) \
  MSG_CLASS_COMMON(cls)            \
  int Init() override;

class CGTInstit : public CMessage {
  RECS_REFERENCE_COMMON(CGTInstit)
  void Init_Key(CInstitKey* key) override;
};

class CGTInsPerm : public CMessage {
  RECS_REFERENCE_COMMON(CGTInsPerm)
  void Init_Key(CPInsPermKey* key) override;
};

class CGTPu : public CMessage {
  RECS_REFERENCE_COMMON(CGTPu)
  void Init_Key(CPuKey* key) override;
};

class CGTCity : public CMessage {
  RECS_REFERENCE_COMMON(CGTCity)
  void Init_Key(CCityKey* key) override;
};

class CGTCountry : public CMessage {
  RECS_REFERENCE_COMMON(CGTCountry)
  void Init_Key(CCountryKey* key) override;
};

class CGTMoney : public CMessage {
  RECS_REFERENCE_COMMON(CGTMoney)
  void Init_Key(CMoneyKey* key) override;
};

class CGTBranches : public CMessage {
  RECS_REFERENCE_COMMON(CGTBranches)
  void Init_Key(CBranchesKey* key) override;
};

class CGTEmisores : public CMessage {
  RECS_REFERENCE_COMMON(CGTEmisores)
  void Init_Key(CEmisoresKey* key) override;
};

class CGTComitentes : public CMessage {
  RECS_REFERENCE_COMMON(CGTComitentes)
  void Init_Key(CComitentesKey* key) override;
};

class CGTSubComitente : public CMessage {
  RECS_REFERENCE_COMMON(CGTSubComitente)
  // Parent and own class and code.
  void Init_Key(CSubComitenteKey* key) override;
  // Own class and code only.
  void Init_Key(CSubComitenteSubKey* key) override;
};

class CGTFiduciarios : public CMessage {
  RECS_REFERENCE_COMMON(CGTFiduciarios)
  void Init_Key(CFiduciariosKey* key) override;
};

class CGTEmployee : public CMessage {
  RECS_REFERENCE_COMMON(CGTEmployee)
  void Init_Key(CEmployeeKey* key) override;
};

class CGTEsquema : public CMessage {
  RECS_REFERENCE_COMMON(CGTEsquema)
  // The element id enters as a number, not as its bytes.
  void Init_Key(CEsquemaKey* key) override;
};

class CGTSuperGroup : public CMessage {
  RECS_REFERENCE_COMMON(CGTSuperGroup)
  void Init_Key(CSuperGroupKey* key) override;
};

class CGTVoiceGroup : public CMessage {
  RECS_REFERENCE_COMMON(CGTVoiceGroup)
  void Init_Key(CIdxKey* key) override;
  void Init_Key(CVoiceGroupKey* key) override;
};

#undef RECS_REFERENCE_COMMON

#endif
