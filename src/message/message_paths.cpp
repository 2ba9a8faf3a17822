// Fields by name: the name code, lookups by name and reference path, and the
// walk of all named fields.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "message/layout_registry.h"
#include "message/message.h"

namespace {

// Case folding of names: ASCII letters only, as the C locale folds them.
inline char Lower(char c) {
  return static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) ? 'a' - 'A' : 0));
}

void Lower_In_Place(char* s) {
  for (; *s; s++) *s = Lower(*s);
}

// Name matching of the field view, for a name and code not yet in a field.
char* Match_Name(const char* name, int name_code, char* path, int code) {
  if (code != name_code) return nullptr;
  const char* n = name;
  char* p = path;
  while (*n && *p) {
    if (*n != *p) return nullptr;
    n++;
    p++;
  }
  return *n ? nullptr : p;
}

// The element number between "[" and "]": digits only, at least one, at most
// nine. Sets *close to the "]". 0 when there is none.
unsigned int Element_Number(char* open, char** close) {
  unsigned int n = 0;
  int digits = 0;
  char* p = open + 1;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (++digits > 9) return 0;
    n = n * 10 + static_cast<unsigned int>(*p - '0');
  }
  if (*p != ']' || digits == 0) return 0;
  *close = p;
  return n;
}

}  // namespace

int CMessage::Get_Code(char const* name) {
  uint32_t code = 1000;
  for (const char* p = name; *p && *p != '.' && *p != '['; p++)
    code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p))) ^ (code * 2);
  return static_cast<int>(code);
}


CField* CMessage::Find_Field(char const* path) {
  if (path == nullptr) return nullptr;
  char buf[MESSAGE_MAX_PATH];
  // The name up to the first "." or "[" gives the code; the rest is copied.
  uint32_t code = 1000;
  size_t i = 0;
  for (char c; (c = path[i]) != 0; i++) {
    if (i + 1 >= MESSAGE_MAX_PATH) return nullptr;
    c = Lower(c);
    buf[i] = c;
    if (c == '.' || c == '[') break;
    code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) ^ (code * 2);
  }
  bool plain = path[i] == 0;  // a bare name: no reference path, no element
  for (; path[i]; i++) {
    if (i + 1 >= MESSAGE_MAX_PATH) return nullptr;
    buf[i] = Lower(path[i]);
  }
  buf[i] = 0;
  if (plain && !m_layout_private && m_layout != nullptr)
    return Find_Name(buf, static_cast<int>(code));
  return Find_Path(buf);
}

// A bare name on an object that follows its class layout: the first slot
// whose field has exactly that name, among the entries with its code.
CField* CMessage::Find_Name(const char* name, int code) {
  const auto& bc = m_layout->by_code;
  int best = 0;
  CField* best_field = nullptr;
  for (size_t i = m_layout->First_Of_Code(code); i < bc.size() && bc[i].first == code; ++i) {
    if (bc[i].second >= m_layout_used) continue;
    int slot = m_layout->entries[static_cast<size_t>(bc[i].second)].slot;
    if (best != 0 && slot >= best) continue;
    CField* built = m_field.Get(slot);
    const char* n;
    int n_code;
    if (built) {
      if (!built->Is_Named()) continue;
      n = built->m_field_name;
      n_code = built->m_field_name_code;
    } else if (!Slot_Name(slot, &n, &n_code)) {
      continue;
    }
    if (n_code == code && std::strcmp(n, name) == 0) {
      best = slot;
      best_field = built;
    }
  }
  if (best == 0) return nullptr;
  return best_field ? best_field : Field_At(best);
}

// The slots whose field may carry this name code, ascending: those of the
// class layout's entries with the code and those of the fields the object
// built itself, so that lookups compare names only there. Names are given at
// creation; a field renamed later is found only by the walk. -1 when more
// than room slots.
int CMessage::Code_Slots(int code, int* slots, int room) {
  int n = 0;
  auto add = [&](int slot) {
    int i = n;
    while (i > 0 && slots[i - 1] > slot) i--;
    if (i > 0 && slots[i - 1] == slot) return true;
    if (n == room) return false;
    std::memmove(slots + i + 1, slots + i, static_cast<size_t>(n - i) * sizeof(int));
    slots[i] = slot;
    n++;
    return true;
  };
  if (m_layout != nullptr) {
    const auto& bc = m_layout->by_code;
    for (size_t i = m_layout->First_Of_Code(code); i < bc.size() && bc[i].first == code; ++i)
      if (bc[i].second < m_layout_used &&
          !add(m_layout->entries[static_cast<size_t>(bc[i].second)].slot))
        return -1;
  }
  // Fields built from the class layout carry their entry's name; the others
  // are on demand (unnamed) unless the object built its own fields.
  for (int i = 0; m_layout_private && i < m_field.Count(); i++)
    if (m_field.At(i)->m_field_name_code == code && !add(m_field.Slot_At(i))) return -1;
  return n;
}

// The first slot whose name is the whole path ("nombre[2]" names an element
// field of its own), or 0. Such a name wins over the element path it looks
// like: otherwise the field named "nombre" would take it as element 2 of its
// reference and the field "nombre[2]" could never be found or walked past.
// few/num: the candidate slots of the code (Code_Slots); num -1 for all.
int CMessage::Exact_Slot(char* path, int code, const int* few, int num) {
  int last = num >= 0 ? num : Class_Slots();
  for (int k = 0; k < last; k++) {
    int slot = num >= 0 ? few[k] : k + 1;
    const char* name;
    int name_code;
    if (Slot_Name(slot, &name, &name_code) && name_code == code && std::strcmp(name, path) == 0)
      return slot;
  }
  return 0;
}

CField* CMessage::Find_Path(char* path) {
  int code = Get_Code(path);
  int few[16];
  int num = Code_Slots(code, few, 16);
  int exact = Exact_Slot(path, code, few, num);
  if (exact) return Field_At(exact);
  int last = num >= 0 ? num : Class_Slots();
  for (int k = 0; k < last; k++) {
    int slot = num >= 0 ? few[k] : k + 1;
    const char* name;
    int name_code;
    if (!Slot_Name(slot, &name, &name_code)) continue;
    char* after = Match_Name(name, name_code, path, code);
    if (after == nullptr) continue;
    CField* f = Field_At(slot);
    if (*after == '[') {
      char* close = nullptr;
      unsigned int n = Element_Number(after, &close);
      if (n == 0) continue;
      int status = 0;
      CMessage* rec = static_cast<CMessage*>(f->Do_Reference_Call(static_cast<int>(n), 1, &status));
      if (rec == nullptr) continue;
      if (status != REF_INDEXED) return nullptr;
      char* rest = close + 1;
      if (*rest == '.') return rec->Find_Field(rest + 1);
      if (*rest) return nullptr;
      return f;
    }
    if (*after == '.') {
      int status = 0;
      CMessage* rec = static_cast<CMessage*>(f->Do_Reference_Call(0, 1, &status));
      if (rec == nullptr) return nullptr;
      return rec->Find_Field(after + 1);
    }
    return f;
  }
  return nullptr;
}

CField* CMessage::Next_Field(char** path) {
  if (path == nullptr || *path == nullptr) return nullptr;
  return Walk(path, *path + MESSAGE_MAX_PATH);
}

// One level of the walk. *ppath is this level's part of the caller's buffer,
// which ends at end; nothing is written at or past end.
CField* CMessage::Walk(char** ppath, char* end) {
  char* path = *ppath;
  size_t room = static_cast<size_t>(end - path);
  if (std::strlen(path) >= room) return nullptr;
  Lower_In_Place(path);
  int code = Get_Code(path);
  bool take_next = *path == 0;
  int exact = 0;
  if (!take_next) {
    int few[16];
    int num = Code_Slots(code, few, 16);
    exact = Exact_Slot(path, code, few, num);
  }
  int last = Class_Slots();
  for (int slot = 1; slot <= last; slot++) {
    const char* name;
    int name_code;
    if (!Slot_Name(slot, &name, &name_code)) continue;
    if (take_next) {
      *ppath = path;
      return Field_At(slot);
    }
    if (exact && slot != exact) continue;
    char* after = Match_Name(name, name_code, path, code);
    if (after == nullptr) continue;
    CField* f = Field_At(slot);
    CMessage* rec = nullptr;
    int status = 0;
    if (*after == '[') {
      char* close = nullptr;
      unsigned int n = Element_Number(after, &close);
      if (n == 0) continue;
      char* rest = close + 1;
      if (*rest == 0 && n >= 2) n++;
      bool plain_first = false;
      for (;;) {
        rec = static_cast<CMessage*>(f->Do_Reference_Call(static_cast<int>(n), 1, &status));
        if (rec == nullptr || status == REF_NOT_FOUND) {
          take_next = true;
          break;
        }
        if (*rest == 0 && n >= 2) {
          // Rewrite the element number after the "[" as n followed by "]".
          char num[16];
          int w = std::snprintf(num, sizeof num, "%u]", n);
          if (w <= 0 || after + 1 + w >= end) {
            take_next = true;
            break;
          }
          std::memcpy(after + 1, num, static_cast<size_t>(w) + 1);
          rest = after + 1 + w;
        }
        if (*rest == '.') {
          char* inner = rest + 1;
          CField* g = rec->Walk(&inner, end);
          if (g) {
            *ppath = inner;
            return g;
          }
          if (status != REF_INDEXED) {
            take_next = true;
            break;
          }
          after[1] = 0;
          rest = after + 1;
          n++;
          continue;
        }
        if (*rest) return nullptr;
        if (n != 1) {
          *ppath = rest;
          return f;
        }
        plain_first = true;
        break;
      }
      if (!plain_first) continue;
      after = rest;  // the "." goes after "[1]"
    } else if (*after == '.') {
      rec = static_cast<CMessage*>(f->Do_Reference_Call(0, 1, &status));
      if (rec == nullptr) return nullptr;
      char* inner = after + 1;
      CField* g = rec->Walk(&inner, end);
      if (g) {
        *ppath = inner;
        return g;
      }
      take_next = true;
      continue;
    } else {
      rec = static_cast<CMessage*>(f->Do_Reference_Call(1, 0, &status));
      if (rec == nullptr || status == REF_NOT_FOUND) {
        take_next = true;
        continue;
      }
      if (status == REF_INDEXED) {
        if (after + 4 > end) {
          take_next = true;
          continue;
        }
        std::memcpy(after, "[1]", 4);
        *ppath = after + 3;
        return f;
      }
    }
    // A plain reference: descend into the record from its first field.
    if (after + 2 > end) {
      take_next = true;
      continue;
    }
    after[0] = '.';
    after[1] = 0;
    char* inner = after + 1;
    CField* g = rec->Walk(&inner, end);
    if (g) {
      *ppath = inner;
      return g;
    }
    take_next = true;
  }
  return nullptr;
}

