// Fixed-point decimal arithmetic on base-10000 digit groups.
#include "field/calclib.h"

#include <cstring>

#include "common/common.h"

SINT GMNtInt = 18;
SINT GMNtDec = 4;
SINT GMNtDig = 22;
SINT GMMxLen = 23;
SINT GMNumIntD4 = 5;
SINT GMNumDecD4 = 2;
SINT GMNtDigD4 = 7;
SINT GMMxLenIntD4 = 8;
char GMDecPoint = '.';
char GMCommaSepar = ',';

namespace {

const int kBase = 10000;
// kKeepDiv[k] = 10^(4 - k): the divisor that leaves the first k digits of a group.
const int kKeepDiv[5] = {10000, 1000, 100, 10, 1};
const int kMaxGroups = CALC_MXELEMD4 - 1;

inline int digit_value(char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; }

inline bool groups_zero(const CALC_MNUM* v, int n) {
  for (int i = 1; i <= n; ++i)
    if (v[i] != 0) return false;
  return true;
}

// Counting pass of calc_chkstr, with counts that cannot wrap on long texts.
const char* scan_text(const char* text, int* n_int, int* n_dec, int* sign) {
  const char* p = text;
  *sign = CALC_SGNPOS;
  while (*p == ' ') ++p;
  if (*p == '-' || *p == '+') {
    *sign = (*p == '-') ? CALC_SGNNEG : CALC_SGNPOS;
    ++p;
    while (*p == ' ') ++p;
  }
  const char* start = p;
  const char point = GMDecPoint;
  int ni = 0, nd = 0, extra_points = 0, invalid = 0;
  bool in_decimals = false;
  for (; *p != '\0'; ++p) {
    char c = *p;
    if (c == point) {
      if (!in_decimals) {
        in_decimals = true;
        continue;
      }
      ++extra_points;
      ++nd;
      continue;
    }
    if (c < '0' || c > '9') ++invalid;
    if (in_decimals)
      ++nd;
    else
      ++ni;
  }
  if (extra_points)
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "Error!: Number string with more than one decimal point. \"%s\"\n",
                              text);
  if (invalid)
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "Error!: Number string with invalid character(s). \"%s\"\n", text);
  *n_int = ni;
  *n_dec = nd;
  return start;
}

inline SINT clamp_sint(int v) { return static_cast<SINT>(v > 32767 ? 32767 : v); }

// Rounds half away from zero at n_dec decimals (the first dropped digit only);
// with zero_after the dropped digits go too. A carry out of group 1 marks the
// number as overflowed instead of wrapping it to zero.
void round_at(CALC_MNUM* v, int n_dec, bool zero_after) {
  if (n_dec < 0) n_dec = 0;
  const int n = GMNtDigD4;
  const int g = GMNumIntD4 + n_dec / 4 + 1;
  if (g > n) return;  // every stored decimal is kept
  const int kept_digits = n_dec % 4;
  const int div = kKeepDiv[kept_digits];
  int value = v[g];
  int kept = value / div;
  int first_dropped = (value / kKeepDiv[kept_digits + 1]) % 10;
  if (first_dropped >= 5) {
    value = (kept + 1) * div;
    int i = g;
    while (value >= kBase) {
      v[i] = 0;
      if (--i < 1) {
        v[0] = CALC_SGNOVF;
        value = -1;
        break;
      }
      value = v[i] + 1;
    }
    if (value >= 0) v[i] = static_cast<CALC_MNUM>(value);
  } else if (zero_after) {
    v[g] = static_cast<CALC_MNUM>(kept * div);
  }
  if (zero_after) {
    for (int i = g + 1; i <= n; ++i) v[i] = 0;
  }
}

// Vn := Vn + (Vm with sign word sm). Vm may be Vn.
int add_signed(const CALC_MNUM* Vm, CALC_MNUM sm, CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  int i = 1;
  while (i <= n && Vm[i] == Vn[i]) ++i;
  const bool vm_larger = i <= n && Vm[i] > Vn[i];
  const CALC_MNUM sn = Vn[0];
  int any = 0;
  if (sm == sn) {
    int carry = 0;
    for (int k = n; k >= 1; --k) {
      int s = Vn[k] + Vm[k] + carry;
      carry = s >= kBase;
      if (carry) s -= kBase;
      Vn[k] = static_cast<CALC_MNUM>(s);
      any |= s;
    }
    if (carry) {
      Vn[0] = CALC_SGNOVF;
      return 1;
    }
    Vn[0] = any ? sn : CALC_SGNPOS;
    return 0;
  }
  const CALC_MNUM* big = vm_larger ? Vm : Vn;
  const CALC_MNUM* small = vm_larger ? Vn : Vm;
  int borrow = 0;
  for (int k = n; k >= 1; --k) {
    int d = big[k] - small[k] - borrow;
    borrow = d < 0;
    if (borrow) d += kBase;
    Vn[k] = static_cast<CALC_MNUM>(d);
    any |= d;
  }
  Vn[0] = any ? (vm_larger ? sm : sn) : CALC_SGNPOS;
  return 0;
}

// The sign word of a product or quotient: a zero result is a positive zero,
// as sums are, so that no "-0" reaches a text.
inline CALC_MNUM result_sign(CALC_MNUM a, CALC_MNUM b, const CALC_MNUM* v, int n) {
  return groups_zero(v, n) ? CALC_SGNPOS : static_cast<CALC_MNUM>(a ^ b);
}

// Long division in base 10000 of u[0..ul) by v[0..vl), most significant group
// first, v[0] != 0, vl <= ul; writes ul - vl + 1 quotient groups to q.
void divide_groups(const int* u, int ul, const int* v, int vl, int* q) {
  if (vl == 1) {
    int r = 0;
    const int d = v[0];
    for (int k = 0; k < ul; ++k) {
      int cur = r * kBase + u[k];
      q[k] = cur / d;
      r = cur % d;
    }
    return;
  }
  // Scale both so the divisor's top group is at least base / 2; then each
  // estimated quotient group is at most two too large (Knuth, algorithm D).
  int un[2 * kMaxGroups + 2];
  int vn[kMaxGroups + 1];
  const int scale = kBase / (v[0] + 1);
  int carry = 0;
  for (int k = vl - 1; k >= 0; --k) {
    int p = v[k] * scale + carry;
    vn[k] = p % kBase;
    carry = p / kBase;
  }
  carry = 0;
  for (int k = ul - 1; k >= 0; --k) {
    int p = u[k] * scale + carry;
    un[k + 1] = p % kBase;
    carry = p / kBase;
  }
  un[0] = carry;
  for (int j = 0; j <= ul - vl; ++j) {
    int num = un[j] * kBase + un[j + 1];
    int qhat = num / vn[0];
    int rhat = num % vn[0];
    while (qhat >= kBase || qhat * vn[1] > rhat * kBase + un[j + 2]) {
      --qhat;
      rhat += vn[0];
      if (rhat >= kBase) break;
    }
    int borrow = 0;
    carry = 0;
    for (int k = vl - 1; k >= 0; --k) {
      int p = qhat * vn[k] + carry;
      carry = p / kBase;
      int t = un[j + 1 + k] - p % kBase - borrow;
      borrow = t < 0;
      un[j + 1 + k] = borrow ? t + kBase : t;
    }
    int top = un[j] - carry - borrow;
    if (top < 0) {
      --qhat;
      carry = 0;
      for (int k = vl - 1; k >= 0; --k) {
        int t = un[j + 1 + k] + vn[k] + carry;
        carry = t >= kBase;
        un[j + 1 + k] = carry ? t - kBase : t;
      }
      top += carry;
    }
    un[j] = top;
    q[j] = qhat;
  }
}

}  // namespace

int calc_set_precision(SINT nint, SINT ndec) {
  if (nint < 1 || ndec < 0 || nint + ndec > CALC_MXDIGITS) return -1;
  const int int_groups = (nint + 3) / 4;
  const int dec_groups = (ndec + 4) / 4;
  if (int_groups + dec_groups > kMaxGroups) return -1;
  GMNtInt = nint;
  GMNtDec = ndec;
  GMNtDig = static_cast<SINT>(nint + ndec);
  GMMxLen = static_cast<SINT>(GMNtDig + 1);
  GMNumIntD4 = static_cast<SINT>(int_groups);
  GMNumDecD4 = static_cast<SINT>(dec_groups);
  GMNtDigD4 = static_cast<SINT>(int_groups + dec_groups);
  GMMxLenIntD4 = static_cast<SINT>(GMNtDigD4 + 1);
  return 0;
}

int calc_set_decimal_point(char ind) {
  if (ind == ',') {
    GMDecPoint = ',';
    GMCommaSepar = '.';
    return 0;
  }
  if (ind == '.') {
    GMDecPoint = '.';
    GMCommaSepar = ',';
    return 0;
  }
  return -1;
}

char* calc_chkstr(const char** s, SINT* pn_int, SINT* pn_dec, SINT* psigno) {
  int ni, nd, sign;
  *s = scan_text(*s, &ni, &nd, &sign);
  *pn_int = clamp_sint(ni);
  *pn_dec = clamp_sint(nd);
  *psigno = static_cast<SINT>(sign);
  return nullptr;
}

char* calc_stom(const char* s, CALC_MNUM* Vn) {
  int ni, nd, sign;
  const char* p = scan_text(s, &ni, &nd, &sign);
  if (nd > GMNtDec) nd = GMNtDec;
  if (ni > GMNtInt) return CALC_STOM_TOO_LONG;
  const int n = GMNtDigD4;
  const int int_groups = GMNumIntD4;
  for (int i = 1; i <= n; ++i) Vn[i] = 0;
  Vn[0] = static_cast<CALC_MNUM>(sign);

  int g = int_groups - (ni - 1) / 4;
  int acc = 0;
  for (int left = ni; left > 0; --left) {
    acc = acc * 10 + digit_value(*p++);
    if ((left - 1) % 4 == 0) {
      Vn[g++] = static_cast<CALC_MNUM>(acc);
      acc = 0;
    }
  }
  if (*p != '\0') ++p;  // the decimal point

  g = int_groups + 1;
  int in_group = 0;
  for (int k = 0; k < nd; ++k) {
    acc = acc * 10 + digit_value(*p++);
    if (++in_group == 4) {
      Vn[g++] = static_cast<CALC_MNUM>(acc);
      acc = 0;
      in_group = 0;
    }
  }
  if (in_group) Vn[g] = static_cast<CALC_MNUM>(acc * kKeepDiv[in_group]);
  return nullptr;
}

void calc_mtos(const CALC_MNUM* Vm, char* s, SINT ds, SINT ndec, int positive_sign,
               int no_blank_spaces_after_sign) {
  int width = ds;
  if (width > CALC_MXDIGITS) width = CALC_MXDIGITS;
  if (width < 0) width = 0;
  int nd = ndec;
  if (width < nd) nd = width - 10;
  if (nd < 0) nd = 0;
  // No room for the point and the decimals: keep what fits after the point.
  if (nd > 0 && nd >= width) nd = width - 1;

  const int int_groups = GMNumIntD4;
  const int n = GMNtDigD4;
  CALC_MNUM v[CALC_MXELEMD4];
  for (int i = 0; i <= n; ++i) v[i] = Vm[i];
  round_at(v, nd, false);

  const int int_pos = nd > 0 ? width - nd - 1 : width;
  const CALC_MNUM sign = v[0];
  const bool sign_shown = int_pos >= 1 && sign != CALC_SGNPOS;
  const int first_digit = sign_shown ? 1 : 0;

  int pos = int_pos - 1;
  for (int g = int_groups; g >= 1 && pos >= first_digit; --g) {
    int value = v[g];
    const bool bad = value < 0 || value >= kBase;
    for (int k = 0; k < 4 && pos >= first_digit; ++k) {
      s[pos--] = bad ? '#' : static_cast<char>('0' + value % 10);
      value /= 10;
    }
  }
  while (pos >= first_digit) s[pos--] = '0';

  int lead = first_digit;  // first position that may be trimmed or moved
  if (sign_shown) {
    s[0] = sign == CALC_SGNNEG ? '-' : '?';
  } else if (int_pos >= 1 && positive_sign && calc_not_zero(Vm)) {
    s[0] = '+';
    lead = 1;
  }
  for (int p = lead; p < int_pos - 1 && s[p] == '0'; ++p) s[p] = ' ';

  if (nd > 0) {
    s[int_pos] = GMDecPoint;
    char* d = s + int_pos + 1;
    int written = 0;
    for (int g = int_groups + 1; g <= n && written < nd; ++g) {
      int value = v[g];
      const bool bad = value < 0 || value >= kBase;
      for (int k = 0; k < 4 && written < nd; ++k, ++written)
        *d++ = bad ? '#' : static_cast<char>('0' + (value / kKeepDiv[k + 1]) % 10);
    }
    for (; written < nd; ++written) *d++ = '0';
  }
  s[width] = '\0';

  if (no_blank_spaces_after_sign) {
    int q = lead;
    while (q < width && s[q] == ' ') ++q;
    if (q > lead) std::memmove(s + lead, s + q, static_cast<size_t>(width - q + 1));
  }
}

void calc_redondear(CALC_MNUM* Vm, short n_dec, int poner_ceros_despues) {
  round_at(Vm, n_dec, poner_ceros_despues != 0);
}

int calc_add(const CALC_MNUM* Vm, CALC_MNUM* Vn) { return add_signed(Vm, Vm[0], Vn); }

int calc_sub(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  // The negated sign is passed rather than written into Vm, so Vm is never
  // touched and calc_sub(x, x) gives zero.
  return add_signed(Vm, static_cast<CALC_MNUM>(~Vm[0]), Vn);
}

int calc_mul(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  const int int_groups = GMNumIntD4;
  // Column i + j collects group i of Vm times group j of Vn; at most 8
  // products of 9999 * 9999 each, so 32 bits hold a column.
  uint32_t col[2 * kMaxGroups + 1];
  for (int c = 0; c <= 2 * n; ++c) col[c] = 0;
  for (int i = 1; i <= n; ++i) {
    const uint32_t a = static_cast<uint32_t>(Vm[i]);
    if (a == 0) continue;
    for (int j = 1; j <= n; ++j) col[i + j] += a * static_cast<uint32_t>(Vn[j]);
  }
  for (int c = 2 * n; c > 1; --c) {
    col[c - 1] += col[c] / kBase;
    col[c] %= kBase;
  }
  // Every column above the first integer group must be empty, not only the
  // one next to it.
  bool overflow = false;
  for (int c = 1; c <= int_groups; ++c) overflow |= col[c] != 0;
  const CALC_MNUM sm = Vm[0];
  const CALC_MNUM sn = Vn[0];
  for (int r = 1; r <= n; ++r) Vn[r] = static_cast<CALC_MNUM>(col[int_groups + r] % kBase);
  if (overflow) {
    Vn[0] = CALC_SGNOVF;
    return 1;
  }
  Vn[0] = result_sign(sm, sn, Vn, n);
  return 0;
}

int calc_muli(int Vi, CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  const uint64_t m = Vi < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(Vi))
                            : static_cast<uint64_t>(Vi);
  uint64_t carry = 0;
  for (int k = n; k >= 1; --k) {
    uint64_t p = static_cast<uint64_t>(static_cast<uint16_t>(Vn[k])) * m + carry;
    Vn[k] = static_cast<CALC_MNUM>(p % kBase);
    carry = p / kBase;
  }
  if (carry) {
    Vn[0] = CALC_SGNOVF;
    return 1;
  }
  const CALC_MNUM neg = Vi < 0 ? CALC_SGNNEG : CALC_SGNPOS;
  Vn[0] = result_sign(Vn[0], neg, Vn, n);
  return 0;
}

int calc_div(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  const int dec_groups = GMNumDecD4;
  const CALC_MNUM sign = static_cast<CALC_MNUM>(Vm[0] ^ Vn[0]);
  if (groups_zero(Vn, n)) {
    Vn[0] = CALC_SGNPOS;
    return 1;
  }
  if (groups_zero(Vm, n)) {
    calc_zer(Vn);
    return 1;
  }
  // Dividend Vn scaled by 10000^dec_groups so the quotient comes out in units
  // of the last group; leading zero groups are dropped from both operands.
  int u[2 * kMaxGroups];
  int v[kMaxGroups] = {};
  int ul = 0, vl = 0;
  int i = 1;
  while (Vn[i] == 0) ++i;
  for (; i <= n; ++i) u[ul++] = Vn[i];
  for (int k = 0; k < dec_groups; ++k) u[ul++] = 0;
  i = 1;
  while (Vm[i] == 0) ++i;
  for (; i <= n; ++i) v[vl++] = Vm[i];
  // A trailing zero group of the divisor only shifts the quotient:
  // floor(U / (V * b)) = floor(floor(U / b) / V).
  while (v[vl - 1] == 0) {
    --vl;
    --ul;
  }

  int q[2 * kMaxGroups];
  int ql = 0;
  if (ul >= vl) {
    ql = ul - vl + 1;
    if (ql > n + 1) {
      calc_zer(Vn);
      return 1;
    }
    divide_groups(u, ul, v, vl, q);
  }
  if (ql == n + 1 && q[0] != 0) {
    calc_zer(Vn);
    return 1;
  }
  for (int r = n; r >= 1; --r) {
    int k = ql - 1 - (n - r);
    Vn[r] = static_cast<CALC_MNUM>(k >= 0 ? q[k] : 0);
  }
  Vn[0] = result_sign(sign, 0, Vn, n);
  return 0;
}

int calc_do(const CALC_MNUM* Vm, SINT op, CALC_MNUM* Vn) {
  switch (op) {
    case '+':
      return calc_add(Vm, Vn);
    case '-':
      return calc_sub(Vm, Vn);
    case '*':
      return calc_mul(Vm, Vn);
    case '/':
      return calc_div(Vm, Vn);
    default:
      return -1;
  }
}

int calc_cmp(const CALC_MNUM* Vm, const CALC_MNUM* Vn) {
  const int n = GMNtDigD4;
  if (Vm[0] == Vn[0]) {
    for (int i = 1; i <= n; ++i) {
      if (Vm[i] != Vn[i]) {
        int d = Vm[i] - Vn[i];
        return Vm[0] == CALC_SGNNEG ? -d : d;
      }
    }
    return 0;
  }
  if (groups_zero(Vm, n) && groups_zero(Vn, n)) return 0;
  return Vm[0] == CALC_SGNPOS ? 1 : -1;
}

int calc_not_zero(const CALC_MNUM* Vm) { return groups_zero(Vm, GMNtDigD4) ? 0 : 1; }

int calc_with_decimals(const CALC_MNUM* Vm, int n_dec) {
  if (n_dec <= 0) return 0;
  const int n = GMNtDigD4;
  int g = GMNumIntD4 + 1;
  for (; n_dec >= 4 && g <= n; n_dec -= 4, ++g)
    if (Vm[g] != 0) return 1;
  if (n_dec > 0 && g <= n && Vm[g] / kKeepDiv[n_dec] != 0) return 1;
  return 0;
}

int calc_truncate(CALC_MNUM* Vm, int n_dec) {
  if (n_dec < 0) n_dec = 0;
  const int n = GMNtDigD4;
  const int g = GMNumIntD4 + n_dec / 4 + 1;
  if (g > n) return 0;
  const int div = kKeepDiv[n_dec % 4];
  Vm[g] = static_cast<CALC_MNUM>(Vm[g] / div * div);
  for (int i = g + 1; i <= n; ++i) Vm[i] = 0;
  return 0;
}

void calc_mtom(const CALC_MNUM* Vm, CALC_MNUM* Vn) {
  std::memmove(Vn, Vm, sizeof(CALC_MNUM) * static_cast<size_t>(GMNtDigD4 + 1));
}

void calc_zer(CALC_MNUM* Vn) {
  std::memset(Vn, 0, sizeof(CALC_MNUM) * static_cast<size_t>(GMNtDigD4 + 1));
}

void calc_com(CALC_MNUM* Vm) {
  if (Vm[0] != 0) Vm[0] = CALC_SGNOVF;
  for (int i = 1; i <= GMNtDigD4; ++i) Vm[i] = static_cast<CALC_MNUM>(kBase - 1 - Vm[i]);
}
