// Table lists: the short list of table numbers that travels with a record,
// and CVector<T>, the growable array of individually allocated elements in
// which a record table keeps one list per record slot. Neither takes a lock;
// the owner serialises its use.
#ifndef VELTA_TABLE_TABLELIST_H
#define VELTA_TABLE_TABLELIST_H

#include <cstdlib>
#include <cstring>

#include "common/cvarray.h"

class CTableList {
 public:
  CTableList();
  explicit CTableList(int unic_table);
  ~CTableList() = default;
  CTableList(const CTableList&) = delete;

  // Appends without checking for duplicates; the room doubles as soon as the
  // list is full, so one more number always fits.
  void Add_Table(int new_table);
  void Clean_Tables();
  // The walk: First_Table, then Next_Table until it returns 0.
  int First_Table();
  int Next_Table();
  CTableList& operator=(const CTableList& X);
  // The numbers as 32-bit little-endian ints, at most max_length bytes.
  int Copy_Tables(void* ptr, int max_length) const;

  int m_max_tables;
  // -1 stands before the first entry, so a walk started with Next_Table
  // begins at the first number.
  int m_cur_table;
  CvArray<int> m_tables;
  int m_num_tables;
  int m_restricted_dest;
};

template <class T>
class CVector {
 public:
  explicit CVector(int n) : max_number(0), T_ptr(nullptr) { Set_New_Limit(n); }
  ~CVector() {
    for (int i = 0; i < max_number; i++) delete T_ptr[i];
    std::free(T_ptr);
  }
  CVector(const CVector&) = delete;
  CVector& operator=(const CVector&) = delete;

  // Callers pass only slots the vector already has.
  T* operator[](int i) { return T_ptr[i]; }

  // Grows to twice the slot asked for when it lies beyond the end (to 1 for
  // slot 0 of an empty vector, which doubling could not reach).
  T* operator()(int i) {
    if (i >= max_number) Set_New_Limit(i == 0 ? 1 : 2 * i);
    return T_ptr[i];
  }

  // Never shrinks; existing elements keep their addresses.
  void Set_New_Limit(int n) {
    if (n <= max_number) return;
    void* grown = std::realloc(static_cast<void*>(T_ptr), static_cast<size_t>(n) * sizeof(T*));
    if (grown == nullptr) std::abort();
    T_ptr = static_cast<T**>(grown);
    for (int i = max_number; i < n; i++) T_ptr[i] = new T();
    max_number = n;
  }

  int max_number;
  T** T_ptr;
};

#endif
