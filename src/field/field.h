// Typed views of the fixed-width fields of a message buffer. A field never owns
// bytes: it knows its message, its position and length there and the flag byte
// in the message that says whether its decoded value is cached. Operations a
// kind does not support report and return a neutral result.
#ifndef VELTA_FIELD_FIELD_H
#define VELTA_FIELD_FIELD_H

#include <cstdint>
#include <ctime>

#include "field/calclib.h"
#include "field/field_owner.h"
#include "field/fldequiv.h"

#define MAX_REF_CALL 30
#define REF_NOT_FOUND 1
#define REF_INDEXED 2

#define SHORT_MAX_LEN 2
#define UNSIGNED_SHORT_MAX_LEN 2
#define UNSIGNED_LONG_MAX_LEN 4
#define INTEGER_MAX_LEN 4
#define NUMASCIIINT_MAX_LEN 8
#define CALC_NUM_WORDS CALC_MXELEMD4

class CField;

typedef void* CField_Ref_Fun(CField* field, int index, int* status, int report);
// Chooses the bytes a field shows: its own, or a shared empty text.
typedef char* policy_f(CField* field);

class CField {
 public:
  CField(CFieldOwner* parent, int field_id, int slot);
  virtual ~CField();
  CField(const CField&) = delete;

  virtual char* operator>>(void* dest);
  virtual char* GetStr(void* dest, int offset, int maxlen);
  virtual void SetStr(const char* text);
  virtual operator int() = 0;
  virtual operator unsigned int() = 0;
  virtual operator CALC_MNUM*() = 0;
  virtual bool operator==(CField& other) = 0;
  virtual bool operator!=(CField& other) = 0;
  virtual bool operator<(CField& other) = 0;
  virtual bool operator>(CField& other) = 0;
  virtual int operator=(CField& other) = 0;
  virtual int operator+(CField& other) = 0;
  virtual int operator-(CField& other) = 0;
  virtual CField& operator+=(int value);
  virtual bool operator==(int value) = 0;
  virtual bool operator!=(int value) = 0;
  virtual int operator=(int value) = 0;
  virtual bool operator==(const char* text) = 0;
  virtual bool operator!=(const char* text) = 0;
  virtual int operator=(const char* text) = 0;
  virtual bool operator==(short value) = 0;
  virtual bool operator!=(short value) = 0;
  virtual int operator=(short value) = 0;
  virtual bool operator==(unsigned short value) = 0;
  virtual bool operator!=(unsigned short value) = 0;
  virtual int operator=(unsigned short value) = 0;
  virtual bool operator==(unsigned int value) = 0;
  virtual bool operator!=(unsigned int value) = 0;
  virtual int operator=(unsigned int value) = 0;
  virtual bool operator==(CALC_MNUM* n) = 0;
  virtual bool operator!=(CALC_MNUM* n) = 0;
  virtual bool operator<(CALC_MNUM* n) = 0;
  virtual bool operator>(CALC_MNUM* n) = 0;
  virtual int operator=(CALC_MNUM* n) = 0;
  virtual CALC_MNUM* operator+(CALC_MNUM* n) = 0;
  virtual CALC_MNUM* operator-(CALC_MNUM* n) = 0;

  // The bytes to read: the policy's choice, else the field's own (m_data).
  char* Get_Data_Ptr();
  // The same for callers outside the field layer, element views included.
  char* Get_Ptr();
  operator char*() { return Get_Ptr(); }
  operator void const*() { return Get_Ptr(); }
  // First byte of the field in the buffer.
  operator char() { return m_parent->m_data[m_displacement]; }

  int IsEmptyField();
  int IsOnlyChar(int c, int n);
  void Clean();
  int MemCmp(void* p);

  void Set_Name(const char* name, int code) {
    m_field_name = name;
    m_field_name_code = code;
  }
  int Is_Named() { return m_field_name != nullptr && m_field_name_code != 0; }
  char* Do_Matching_Name(char* path, int code);

  static void Set_Reference_Call(int ref_id, void* (*fn)(CField*, int, int*, int));
  void* Do_Reference_Call(int index, int report, int* status);

  void Set_Bits(S_Bits* b) { Set_Bits(b->grp_bits, b->position, b->set_value); }
  void Set_Bits(unsigned int grp_bits, unsigned int position, unsigned int value);
  unsigned int Get_Bits(S_Bits* b) { return Get_Bits(b->grp_bits, b->position); }
  unsigned int Get_Bits(unsigned int grp_bits, unsigned int position);
  void Init_Bits(S_Bits* b) { Init_Bits(b->grp_bits, b->set_value); }
  void Init_Bits(unsigned int grp_bits, unsigned int value);

  void Set_Policy(policy_f* f) { m_policy_f = f; }

  int m_field_id;
  CFieldOwner* m_parent;
  char* m_data = nullptr;
  char* m_msg_field_init_pointer;
  int m_type;
  int m_len;
  int m_decimal_len;
  int m_displacement;
  int m_no_change_message_flag;
  int m_index = 0;
  int m_elem_len = 0;
  policy_f* m_policy_f = nullptr;
  static CField_Ref_Fun* m_ref_func[MAX_REF_CALL];
  int m_ref_value;
  const char* m_field_name = nullptr;
  int m_field_name_code = 0;

 protected:
  // The field's own bytes. Every write goes here: a policy only decides what
  // a read shows, and the shared empty text it may show is never written.
  char* Own_Ptr() { return m_parent->m_data + m_displacement; }
  bool Cached() const { return *m_msg_field_init_pointer != 0; }
  void Mark_Cached() { *m_msg_field_init_pointer = 1; }
  // The report for an operation this kind does not support.
  void Report(const char* type_text, const char* op, const char* arg);
};

// The standard text-to-integer conversion (leading white space, an optional
// sign touching the digits, digits up to the first other character), with the
// out-of-range results of a 32-bit long: saturated, the same on every build.
int FIELD_Atoi(const char* text);

// Access policies for the overlaid user and employee codes of an order: the
// first byte of the flag field, "E" or not, picks the reading that shows the
// bytes; the other shows a shared empty text.
char* usuario_data(CField* field);
char* empleado_data(CField* field);
char* usuario_data_1(CField* field);
char* empleado_data_1(CField* field);

// ---- binary integers, little-endian ----------------------------------------

#define CFIELD_TYPED_OPS                                  \
  operator int() override;                                \
  operator unsigned int() override;                       \
  operator CALC_MNUM*() override;                         \
  bool operator==(CField& other) override;                \
  bool operator!=(CField& other) override;                \
  bool operator<(CField& other) override;                 \
  bool operator>(CField& other) override;                 \
  int operator=(CField& other) override;                  \
  int operator+(CField& other) override;                  \
  int operator-(CField& other) override;                  \
  bool operator==(int value) override;                    \
  bool operator!=(int value) override;                    \
  int operator=(int value) override;                      \
  bool operator==(const char* text) override;             \
  bool operator!=(const char* text) override;             \
  int operator=(const char* text) override;               \
  bool operator==(short value) override;                  \
  bool operator!=(short value) override;                  \
  int operator=(short value) override;                    \
  bool operator==(unsigned short value) override;         \
  bool operator!=(unsigned short value) override;         \
  int operator=(unsigned short value) override;           \
  bool operator==(unsigned int value) override;           \
  bool operator!=(unsigned int value) override;           \
  int operator=(unsigned int value) override;             \
  bool operator==(CALC_MNUM* n) override;                 \
  bool operator!=(CALC_MNUM* n) override;                 \
  bool operator<(CALC_MNUM* n) override;                  \
  bool operator>(CALC_MNUM* n) override;                  \
  int operator=(CALC_MNUM* n) override;                   \
  CALC_MNUM* operator+(CALC_MNUM* n) override;            \
  CALC_MNUM* operator-(CALC_MNUM* n) override;

class CShort : public CField {
 public:
  CShort(CFieldOwner* parent, int field_id, int slot);
  ~CShort() override;
  CFIELD_TYPED_OPS
  void Set_Value();
  bool operator==(CShort& other);
  bool operator!=(CShort& other);
  bool operator<(CShort& other);
  bool operator>(CShort& other);
  int operator=(CShort& other);
  int16_t operator+(CShort& other);
  int16_t operator-(CShort& other);

  int16_t m_value = 0;
  CALC_MNUM m_svalue[CALC_NUM_WORDS] = {};
  char m_str_value[8] = {};

 private:
  void Store(int16_t v);
};

class CUnsignedShort : public CField {
 public:
  CUnsignedShort(CFieldOwner* parent, int field_id, int slot);
  ~CUnsignedShort() override;
  CFIELD_TYPED_OPS
  void Set_Value();
  bool operator==(CUnsignedShort& other);
  bool operator!=(CUnsignedShort& other);
  bool operator<(CUnsignedShort& other);
  bool operator>(CUnsignedShort& other);
  int operator=(CUnsignedShort& other);
  uint16_t operator+(CUnsignedShort& other);
  int16_t operator-(CUnsignedShort& other);

  uint16_t m_value = 0;
  CALC_MNUM m_svalue[CALC_NUM_WORDS] = {};
  char m_str_value[8] = {};

 private:
  void Store(uint16_t v);
};

class CUnsignedInt : public CField {
 public:
  CUnsignedInt(CFieldOwner* parent, int field_id, int slot);
  ~CUnsignedInt() override;
  CFIELD_TYPED_OPS
  void Set_Value();
  bool operator==(CUnsignedInt& other);
  bool operator!=(CUnsignedInt& other);
  bool operator<(CUnsignedInt& other);
  bool operator>(CUnsignedInt& other);
  int operator=(CUnsignedInt& other);
  uint32_t operator+(CUnsignedInt& other);
  int32_t operator-(CUnsignedInt& other);

  uint32_t m_value = 0;
  CALC_MNUM m_svalue[CALC_NUM_WORDS] = {};
  char m_str_value[12] = {};

 private:
  void Store(uint32_t v);
};

// Signed 32-bit; the few narrower rows are read and written at their own
// width (sign-extended), never touching the bytes after them.
class CInteger : public CField {
 public:
  CInteger(CFieldOwner* parent, int field_id, int slot);
  ~CInteger() override;
  CFIELD_TYPED_OPS
  void Set_Value();
  bool operator==(CInteger& other);
  bool operator!=(CInteger& other);
  bool operator<(CInteger& other);
  bool operator>(CInteger& other);
  int operator=(CInteger& other);
  int32_t operator+(CInteger& other);
  int32_t operator-(CInteger& other);

  int32_t m_value = 0;
  CALC_MNUM m_svalue[CALC_NUM_WORDS] = {};
  char m_str_value[12] = {};

 private:
  int Width() const;
  void Store(int32_t v);
};

// ---- ASCII numbers ------------------------------------------------------------

// A right-aligned integer of at most 8 characters.
class CNumAsciiInt : public CField {
 public:
  CNumAsciiInt(CFieldOwner* parent, int field_id, int slot);
  ~CNumAsciiInt() override;
  char* operator>>(void* dest) override;
  CFIELD_TYPED_OPS
  void Set_Value();
  bool operator==(CNumAsciiInt& other);
  bool operator!=(CNumAsciiInt& other);
  bool operator<(CNumAsciiInt& other);
  bool operator>(CNumAsciiInt& other);
  int operator=(CNumAsciiInt& other);
  int32_t operator+(CNumAsciiInt& other);
  int32_t operator-(CNumAsciiInt& other);

  int32_t m_value = 0;
  CALC_MNUM m_svalue[CALC_NUM_WORDS] = {};
  char m_str_value[16] = {};
};

// A fixed-point decimal number; width and decimals from the dictionary.
class CNumAsciiDouble : public CField {
 public:
  CNumAsciiDouble(CFieldOwner* parent, int field_id, int slot);
  ~CNumAsciiDouble() override;
  char* operator>>(void* dest) override;
  CFIELD_TYPED_OPS
  void Set_Value();
  bool operator==(CNumAsciiDouble& other);
  bool operator!=(CNumAsciiDouble& other);
  bool operator<(CNumAsciiDouble& other);
  bool operator>(CNumAsciiDouble& other);
  int operator=(CNumAsciiDouble& other);
  // The results of + and - live in storage shared by every field of this
  // kind, valid until the next call of the same operation.
  CALC_MNUM* operator+(CNumAsciiDouble& other);
  CALC_MNUM* operator-(CNumAsciiDouble& other);

  char m_str_value[28] = {};
  CALC_MNUM m_value[CALC_NUM_WORDS] = {};

 private:
  int Text_Len() const;
};

// ---- text and date -----------------------------------------------------------

class CAlpha : public CField {
 public:
  CAlpha(CFieldOwner* parent, int field_id, int slot);
  ~CAlpha() override;
  char* operator>>(void* dest) override;
  char* GetStr(void* dest, int offset, int maxlen) override;
  void SetStr(const char* text) override;
  CFIELD_TYPED_OPS
  void Set_Value();
  bool operator==(CAlpha& other);
  bool operator!=(CAlpha& other);
  bool operator<(CAlpha& other);
  bool operator>(CAlpha& other);
  int operator=(CAlpha& other);
  int operator+(CAlpha& other);
  int operator-(CAlpha& other);

  char* m_value = nullptr;
  int m_alpha_type;

 private:
  int Compare(const char* text);
};

class CDate : public CField {
 public:
  CDate(CFieldOwner* parent, int field_id, int slot);
  ~CDate() override;
  char* operator>>(void* dest) override;
  char* GetStr(void* dest, int offset, int maxlen) override;
  CField& operator+=(int days) override;
  CFIELD_TYPED_OPS
  void Set_Value();
  char* StrCpy(void* dest, int offset, int maxlen) { return GetStr(dest, offset, maxlen); }
  bool operator==(CDate& other);
  bool operator!=(CDate& other);
  bool operator<(CDate& other);
  bool operator>(CDate& other);
  int operator=(CDate& other);
  int operator+(CDate& other);
  int operator-(CDate& other);

  char* m_value = nullptr;
  struct tm m_tm = {};
  int m_tm_valid = 0;
  char m_str_value[16] = {};

 private:
  int Compare(const char* text);
};

#endif
