// CvArray<T>: growable array of plain values (pointers, integers) that is
// zero-filled as it grows and never shrinks.
#ifndef VELTA_COMMON_CVARRAY_H
#define VELTA_COMMON_CVARRAY_H

#include <cstdlib>
#include <cstring>

template <class T>
class CvArray {
 public:
  int max_used;
  int m_for_number;
  int m_pstack;
  int m_lstack[10];
  int max_number;
  T* T_ptr;

  explicit CvArray(int initial)
      : max_used(0), m_for_number(-1), m_pstack(-1), max_number(0), T_ptr(nullptr) {
    for (int& s : m_lstack) s = -1;
    Set_New_Limit(initial);
  }
  ~CvArray() { std::free(T_ptr); }
  CvArray(const CvArray&) = delete;

  void Set_New_Limit(int limit) {
    if (limit <= max_number) return;
    // No failure path is possible for callers; running out of heap ends the
    // process rather than letting a caller write through a null block.
    void* grown = std::realloc(T_ptr, static_cast<size_t>(limit) * sizeof(T));
    if (grown == nullptr) std::abort();
    T_ptr = static_cast<T*>(grown);
    std::memset(static_cast<void*>(T_ptr + max_number), 0,
                static_cast<size_t>(limit - max_number) * sizeof(T));
    max_number = limit;
  }

  T& operator()(int i) {
    if (i >= max_number) Set_New_Limit(i == 0 ? 1 : 2 * i);
    return T_ptr[i];
  }

  T& operator[](int i) { return T_ptr[i]; }
  const T& operator[](int i) const { return T_ptr[i]; }

  void operator=(const CvArray<T>& other) {
    if (this == &other) return;
    Set_New_Limit(other.max_number);
    if (other.max_number > 0)
      std::memcpy(static_cast<void*>(T_ptr), other.T_ptr,
                  static_cast<size_t>(other.max_number) * sizeof(T));
  }

  void Clean() {
    Changed();
    max_used = 0;
  }

  void Changed() {
    m_for_number = -1;
    for (int i = 0; i < m_pstack && i < 10; i++) m_lstack[i] = -1;
  }
};

#endif
