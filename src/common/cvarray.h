// CvArray<T>: growable array of plain values (pointers, integers) that is
// zero-filled as it grows and never shrinks.
#ifndef VELTA_COMMON_CVARRAY_H
#define VELTA_COMMON_CVARRAY_H

#include <climits>
#include <cstdint>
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
    const size_t old_n = static_cast<size_t>(max_number);
    const size_t new_n = static_cast<size_t>(limit);
    // No failure path is possible for callers; running out of heap (or a
    // size past the address space on i386) ends the process rather than
    // letting a caller write through a null or short block.
    if (new_n > SIZE_MAX / sizeof(T)) std::abort();
    void* grown;
    if (T_ptr == nullptr) {
      grown = std::calloc(new_n, sizeof(T));
    } else {
      grown = std::realloc(T_ptr, new_n * sizeof(T));
      if (grown != nullptr)
        std::memset(static_cast<char*>(grown) + old_n * sizeof(T), 0, (new_n - old_n) * sizeof(T));
    }
    if (grown == nullptr) std::abort();
    T_ptr = static_cast<T*>(grown);
    max_number = limit;
  }

  T& operator()(int i) {
    if (i >= max_number) Set_New_Limit(i == 0 ? 1 : (i > INT_MAX / 2 ? INT_MAX : 2 * i));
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
