// Login conditions: per message kind, conditions on field values combined
// with "and" and "or" in postfix order; a received message that fails them
// never reaches the host. The list has a lock of its own, never held together
// with the API's mutex_lock.
#ifndef VELTA_VELTA_VELTA_CONDITIONS_H
#define VELTA_VELTA_VELTA_CONDITIONS_H

#include <mutex>

class CField;
class CMessage;

#define MAX_R_STACK 200

#define COND_OP_NONE 0
#define COND_OP_EQUAL 1
#define COND_OP_LIKE 2
#define COND_OP_NOT_LIKE 3

// One node: a leaf (a field, an operator and a value) or an operator node
// ("&" or "|", no field).
class CCondField {
 public:
  CCondField(CField* field, int message_code, const char* op, const char* value, int value_len);
  ~CCondField();
  CCondField(const CCondField&) = delete;
  CCondField& operator=(const CCondField&) = delete;

  CField* FitField;
  // The field's name or path, owned; found again in the message under
  // evaluation each time (null for an operator node).
  char* field_path;
  int message_t;
  char* eq_value;  // owned: eq_len bytes and a NUL
  int eq_len;
  int eq_op;       // COND_OP_*
  CCondField* next;
};

class CFitFields {
 public:
  CFitFields();
  ~CFitFields();
  CFitFields(const CFitFields&) = delete;
  CFitFields& operator=(const CFitFields&) = delete;

  // 1 when the nodes of the message code hold for the message, else 0.
  int FitConditions(int message_code, CMessage* message);
  void Add(CField* field, int message_code, char const* op, char const* value, int value_len);
  // A leaf named by a field name or path, resolved in the message at each
  // evaluation; a null path appends an operator node.
  void Add(char const* field_path, int message_code, char const* op, char const* value,
           int value_len);
  void EraseAll();

  // The evaluation stack's steps.
  int NextPos();
  int GetPos(int pos);
  int BackPos();

  CCondField* first;
  CCondField* last;
  int r_stack_pos;
  int result_stack[MAX_R_STACK];

  // Guards the list and the stack (taken alone, never with mutex_lock).
  std::mutex cond_lock;
};

#endif
