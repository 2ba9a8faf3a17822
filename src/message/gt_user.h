// Users and markets: the user (with its branch), the connected user with which
// a client announces its session, the market, the earlier market record and
// the request-for-quote relation of two branches.
#ifndef VELTA_MESSAGE_GT_USER_H
#define VELTA_MESSAGE_GT_USER_H

#include "message/message.h"

class CGTUser : public CMessage {
 public:
  explicit CGTUser(char* buffer);
  ~CGTUser() override;
  CGTUser& operator=(CGTUser& other) {
    CMessage::operator=(other);
    return *this;
  }
  void Init_Key(CBranchesKey* key) override;
  void Init_Key(CUserKey* key) override;
  void Init_Key(CUserBv1Key* key) override;
  int Init() override;
  using CMessage::Init_Key;
  // Branch and user code; only users and connected users build this key.
  virtual void Init_Key(CBranchUserKey* key);
};

// Shares the class id, and so the slot map, of CGTUser; its record fields are
// reached by id only.
class CGTConnUser : public CMessage {
 public:
  explicit CGTConnUser(char* buffer);
  ~CGTConnUser() override;
  CGTConnUser& operator=(CGTConnUser& other) {
    CMessage::operator=(other);
    return *this;
  }
  using CMessage::Init_Key;
  virtual void Init_Key(CBranchUserKey* key);
};

class CGTMarkets : public CMessage {
 public:
  explicit CGTMarkets(char* buffer);
  ~CGTMarkets() override;
  CGTMarkets& operator=(CGTMarkets& other) {
    CMessage::operator=(other);
    return *this;
  }
  void Init_Key(CMarketsKey* key) override;
  // The "AAA/BBB" pair of its two currencies, then its code.
  void Init_Key(CSpotMarketsKey* key) override;
  int Init() override;
  using CMessage::Init_Key;
};

// Built by nothing in the system; part of the exported classes.
class CGTMarketsOld : public CMessage {
 public:
  explicit CGTMarketsOld(char* buffer);
  ~CGTMarketsOld() override;
  CGTMarketsOld& operator=(CGTMarketsOld& other) {
    CMessage::operator=(other);
    return *this;
  }
};

class CGTBranchesRfqs : public CMessage {
 public:
  explicit CGTBranchesRfqs(char* buffer);
  ~CGTBranchesRfqs() override;
  CGTBranchesRfqs& operator=(CGTBranchesRfqs& other) {
    CMessage::operator=(other);
    return *this;
  }
  void Init_Key(CBranchesRfqsKey* key) override;
  using CMessage::Init_Key;
};

#endif
