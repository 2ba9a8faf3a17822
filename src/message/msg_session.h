// Session and control messages: login (201), machine log-off (202), log
// request and log phases (203, 204, 205, 252), table request (213), version
// information (253), data-manager list (865) and its global-table form, table
// subscription, end of a transaction (879), chat (575) and request-for-quote
// status update (308). Their bodies are the session protocol's wire format;
// most of their fields are reached by id only.
#ifndef VELTA_MESSAGE_MSG_SESSION_H
#define VELTA_MESSAGE_MSG_SESSION_H

#include "message/catalogue.h"
#include "message/message.h"

// Log request: 36 entries of 25 bytes from the body's start, one per data
// server and log class. Entry layout, by offset within the entry.
#define PED_LOG_ENTRY_SIZE 25
#define PED_LOG_NUM_ENTRIES 36
#define PED_LOG_ENTRY_CLASS 0        // "P", "A" or "B"
#define PED_LOG_ENTRY_DATASERVER 1   // 2 characters
#define PED_LOG_ENTRY_DATE 3         // 8 characters
#define PED_LOG_ENTRY_HOUR 11        // 6 characters
#define PED_LOG_ENTRY_LAST_DS 17     // unsigned 32-bit
#define PED_LOG_ENTRY_LAST_PU 21     // unsigned 32-bit

class CMsgLogin : public CMessage {
 public:
  explicit CMsgLogin(char* buffer);
  ~CMsgLogin() override;
};

class CMsgEqOffLine : public CMessage {
 public:
  explicit CMsgEqOffLine(char* buffer);
  ~CMsgEqOffLine() override;
};

class CMsgLogReq : public CMessage {
 public:
  explicit CMsgLogReq(char* buffer);
  ~CMsgLogReq() override;
};

class CMsgLogBegin : public CMessage {
 public:
  explicit CMsgLogBegin(char* buffer);
  ~CMsgLogBegin() override;
};

class CMsgLogEnd : public CMessage {
 public:
  explicit CMsgLogEnd(char* buffer);
  ~CMsgLogEnd() override;
};

class CMsgNextLogReq : public CMessage {
 public:
  explicit CMsgNextLogReq(char* buffer);
  ~CMsgNextLogReq() override;
};

class CMsgTablesReq : public CMessage {
 public:
  explicit CMsgTablesReq(char* buffer);
  ~CMsgTablesReq() override;
};

class CMsgVrsCtrl : public CMessage {
 public:
  explicit CMsgVrsCtrl(char* buffer);
  ~CMsgVrsCtrl() override;
};

class CMsgDMList : public CMessage {
 public:
  explicit CMsgDMList(char* buffer);
  ~CMsgDMList() override;
};

class CMsgDMTList : public CMessage {
 public:
  explicit CMsgDMTList(char* buffer);
  ~CMsgDMTList() override;
};

class CMsgSubcripReq : public CMessage {
 public:
  explicit CMsgSubcripReq(char* buffer);
  ~CMsgSubcripReq() override;
};

class CMsgEndTransaction : public CMessage {
 public:
  explicit CMsgEndTransaction(char* buffer);
  ~CMsgEndTransaction() override;

  using CMessage::Init_Key;
  void Init_Key(CIdxKey* key) override;
  void Init_Key(CSeqKey* key) override;
};

class CMsgChat : public CMessage {
 public:
  explicit CMsgChat(char* buffer);
  ~CMsgChat() override;

  using CMessage::Init_Key;
  void Init_Key(CIdxKey* key) override;
};

class CMsgRFQUpdate : public CMessage {
 public:
  explicit CMsgRFQUpdate(char* buffer);
  ~CMsgRFQUpdate() override;
};

#endif
