// Users and markets: the user (with its branch), the connected user with which
// a client announces its session, the market, the earlier market record and
// the request-for-quote relation of two branches.
#ifndef VELTA_MESSAGE_GT_USER_H
#define VELTA_MESSAGE_GT_USER_H

#include "message/class_decl.h"

class CGTUser : public CMessage {
  MSG_CLASS_COMMON(CGTUser)
  void Init_Key(CBranchesKey* key) override;
  void Init_Key(CUserKey* key) override;
  void Init_Key(CUserBv1Key* key) override;
  int Init() override;
  // Branch and user code; only users and connected users build this key.
  virtual void Init_Key(CBranchUserKey* key);
};

// Shares the class id, and so the slot map, of CGTUser; its record fields are
// reached by id only.
class CGTConnUser : public CMessage {
  MSG_CLASS_COMMON(CGTConnUser)
  virtual void Init_Key(CBranchUserKey* key);
};

class CGTMarkets : public CMessage {
  MSG_CLASS_COMMON(CGTMarkets)
  void Init_Key(CMarketsKey* key) override;
  // The "AAA/BBB" pair of its two currencies, then its code.
  void Init_Key(CSpotMarketsKey* key) override;
  int Init() override;
};

// Built by nothing in the system; part of the exported classes.
class CGTMarketsOld : public CMessage {
  MSG_CLASS_COMMON(CGTMarketsOld)
};

class CGTBranchesRfqs : public CMessage {
  MSG_CLASS_COMMON(CGTBranchesRfqs)
  void Init_Key(CBranchesRfqsKey* key) override;
};

#endif
