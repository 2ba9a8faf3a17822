// The record pool CVectorAt<T>. A slot's record object is made with the slot
// and kept until the pool goes, whoever uses the slot meanwhile, so indexes
// may keep slot numbers and record addresses for good. Freed slots are handed
// out again oldest first, and the pool never shrinks.
#ifndef VELTA_TABLE_VECTOR_H
#define VELTA_TABLE_VECTOR_H

#include <cstdint>
#include <cstdlib>

#include "common/common.h"

// Link word of a slot in use, and of the last free slot.
#define ARRAY_ELEM_IS_USED (-2)
#define ARRAY_ELEM_LAST_AVAILABLE (-1)

// Once a take leaves this many free slots or fewer, the pool doubles.
#define CVECTORAT_MIN_FREE 15

// The slot bookkeeping of every pool, whatever its record class: link words,
// free list, counters and the growth rule. It works through references on the
// members of the pool itself, so CVectorAt keeps its members under their own
// names and all instances share this one copy of the logic.
class CVectorAtLinks {
 public:
  CVectorAtLinks(int32_t& first_free, int32_t*& at_ptr, int32_t& cur_used, int32_t& max_used,
                 int32_t& max_number, int32_t& last_free)
      : first_free_(first_free),
        at_ptr_(at_ptr),
        cur_used_(cur_used),
        max_used_(max_used),
        max_number_(max_number),
        last_free_(last_free) {}

  // 1 when pos names a slot of the pool; otherwise reports for the operation
  // op and answers 0.
  int Check_Slot(int32_t pos, const char* op) const {
    if (pos >= 0 && pos < max_number_) return 1;
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "Error. %s- slot %d is out of the pool (%d slots)", op,
                              static_cast<int>(pos), static_cast<int>(max_number_));
    return 0;
  }

  int Is_Used(int32_t pos) const {
    return Check_Slot(pos, "Is_Used") && at_ptr_[pos] == ARRAY_ELEM_IS_USED;
  }

  // Links the slots old_max .. new_max - 1 behind the free slots already
  // listed, in ascending order, and makes new_max the number of slots. The
  // caller has already given those slots their record objects.
  void Grow(int32_t new_max) {
    int32_t old_max = max_number_;
    if (old_max < 0 || new_max <= old_max) return;
    if (static_cast<size_t>(new_max) > SIZE_MAX / sizeof(int32_t)) std::abort();
    void* grown = std::realloc(at_ptr_, static_cast<size_t>(new_max) * sizeof(int32_t));
    // No caller has a failure path: a pool that cannot grow ends the process
    // rather than hand out a slot without a record behind it.
    if (grown == nullptr) std::abort();
    at_ptr_ = static_cast<int32_t*>(grown);
    for (int32_t i = old_max; i < new_max - 1; i++) at_ptr_[i] = i + 1;
    if (first_free_ == ARRAY_ELEM_LAST_AVAILABLE)
      first_free_ = old_max;
    else
      at_ptr_[last_free_] = old_max;
    last_free_ = new_max - 1;
    at_ptr_[last_free_] = ARRAY_ELEM_LAST_AVAILABLE;
    max_number_ = new_max;
  }

  // The longest-free slot, now in use; -1 when none is free.
  int32_t Take() {
    int32_t slot = first_free_;
    if (slot == ARRAY_ELEM_LAST_AVAILABLE) return -1;
    cur_used_++;
    if (cur_used_ > max_used_) max_used_ = cur_used_;
    first_free_ = at_ptr_[slot];
    at_ptr_[slot] = ARRAY_ELEM_IS_USED;
    return slot;
  }

  // The growth rule after a take, as the number of slots to grow to (0: no
  // growth). Asked twice, in this order, so one take can double the pool
  // twice: first because no free slot is left, then, counted after that,
  // because too few are.
  int32_t Needed_When_None_Free() const {
    return first_free_ == ARRAY_ELEM_LAST_AVAILABLE ? Doubled() : 0;
  }
  int32_t Needed_When_Few_Free() const {
    return max_number_ - cur_used_ <= CVECTORAT_MIN_FREE ? Doubled() : 0;
  }

  // Twice the slots, or 1 for a pool built with none. The arrays of a doubled
  // pool must stay addressable: past that the process cannot go on.
  int32_t Doubled() const {
    if (max_number_ <= 0) return 1;
    if (max_number_ > INT32_MAX / 2 ||
        static_cast<size_t>(max_number_) > SIZE_MAX / 2 / sizeof(void*))
      std::abort();
    return 2 * max_number_;
  }

  // Appends a slot in use at the tail of the free list. A slot that is not in
  // use is refused: releasing it twice would link it to itself and make the
  // free list circular.
  void Release(int32_t pos) {
    if (!Check_Slot(pos, "Release")) return;
    if (at_ptr_[pos] != ARRAY_ELEM_IS_USED) {
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Error. Release- slot %d is not in use",
                                static_cast<int>(pos));
      return;
    }
    cur_used_--;
    if (first_free_ == ARRAY_ELEM_LAST_AVAILABLE)
      first_free_ = pos;
    else
      at_ptr_[last_free_] = pos;
    at_ptr_[pos] = ARRAY_ELEM_LAST_AVAILABLE;
    last_free_ = pos;
  }

 private:
  int32_t& first_free_;
  int32_t*& at_ptr_;
  int32_t& cur_used_;
  int32_t& max_used_;
  int32_t& max_number_;
  int32_t& last_free_;
};

template <class T>
class CVectorAt {
  int32_t first_free;
  T** T_ptr;
  int32_t* At_ptr;
  char* T_type;

 public:
  int32_t cur_used;
  int32_t max_used;
  int32_t max_number;
  int32_t last_free;

  CVectorAt(int max, char* type)
      : first_free(ARRAY_ELEM_LAST_AVAILABLE),
        T_ptr(nullptr),
        At_ptr(nullptr),
        T_type(type),
        cur_used(0),
        max_used(0),
        max_number(0),
        last_free(ARRAY_ELEM_LAST_AVAILABLE) {
    Set_New_Limit(max);
  }

  ~CVectorAt() {
    for (int32_t i = 0; i < max_number; i++) delete T_ptr[i];
    std::free(At_ptr);
    std::free(T_ptr);
  }

  CVectorAt(const CVectorAt&) = delete;
  CVectorAt& operator=(const CVectorAt&) = delete;

  // The record object of a slot, in use or free. A slot outside the pool is
  // reported and answered with a scratch record that belongs to no slot, so a
  // stray write cannot land in another slot's record.
  T& operator[](int item_num) {
    if (Links().Check_Slot(item_num, "operator[]")) return *T_ptr[item_num];
    thread_local T stray(nullptr);
    return stray;
  }

  int Is_Used(int pos) { return Links().Is_Used(pos); }

  void Set_New_Limit(int new_max_number) {
    if (new_max_number <= max_number) return;
    if (static_cast<size_t>(new_max_number) > SIZE_MAX / sizeof(T*)) std::abort();
    void* grown = std::realloc(T_ptr, static_cast<size_t>(new_max_number) * sizeof(T*));
    if (grown == nullptr) std::abort();
    T_ptr = static_cast<T**>(grown);
    for (int32_t i = max_number; i < new_max_number; i++) T_ptr[i] = new T(T_type);
    Links().Grow(new_max_number);
  }

  int Use_One() {
    // Only a pool built with no slot reaches a take with nothing free.
    if (first_free == ARRAY_ELEM_LAST_AVAILABLE) Set_New_Limit(Links().Doubled());
    int32_t slot = Links().Take();
    Set_New_Limit(Links().Needed_When_None_Free());
    Set_New_Limit(Links().Needed_When_Few_Free());
    return slot;
  }

  void Release(int pos) { Links().Release(pos); }

 private:
  CVectorAtLinks Links() {
    return CVectorAtLinks(first_free, At_ptr, cur_used, max_used, max_number, last_free);
  }
};

#endif
