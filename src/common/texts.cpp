// Text utilities: build-date and time conversions, lower-casing, LIKE
// matching and the local host's address.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/common.h"

namespace {

// Copies at most n characters of a text, stopping at its terminator, into a
// zero-filled buffer of n + 1 bytes, so fixed positions can be read safely.
void copy_fixed(const char* in, char* out, size_t n) {
  std::memset(out, 0, n + 1);
  for (size_t i = 0; i < n && in[i] != '\0'; i++) out[i] = in[i];
}

}  // namespace

void COMMON_Change_Format_Date(char* input_date, char* output_date) {
  static const struct {
    const char* name;
    const char* number;
  } months[] = {
      {"ene", "01"}, {"jan", "01"}, {"feb", "02"}, {"mar", "03"}, {"abr", "04"},
      {"apr", "04"}, {"may", "05"}, {"jun", "06"}, {"jul", "07"}, {"ago", "08"},
      {"aug", "08"}, {"sep", "09"}, {"oct", "10"}, {"nov", "11"}, {"dic", "12"},
      {"dec", "12"},
  };
  char in[12];
  copy_fixed(input_date, in, 11);
  char month_name[4] = {0};
  for (int i = 0; i < 3; i++)
    month_name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(in[i])));
  const char* month = "";
  for (const auto& m : months)
    if (std::strcmp(month_name, m.name) == 0) month = m.number;
  char day[3] = {in[4] == ' ' ? '0' : in[4], in[5], '\0'};
  const char* year = in + 7;
  std::sprintf(output_date, "%-.4s%-.2s%-.2s", year, month, day);
}

void COMMON_Change_Format_Hour(char* input_hour, char* output_hour) {
  char in[9];
  copy_fixed(input_hour, in, 8);
  const char picked[7] = {in[0], in[1], in[3], in[4], in[6], in[7], '\0'};
  std::memcpy(output_hour, picked, 7);
}

void tolowerstr(char* msg) {
  for (; *msg != '\0'; msg++) *msg = static_cast<char>(std::tolower(static_cast<unsigned char>(*msg)));
}

// LIKE matching. The rules, walking field and pattern from the left:
//  - pattern exhausted: match when the field is exhausted or at a NUL;
//  - field exhausted, or at a NUL while the pattern is not: match only when
//    the rest of the pattern is exactly one "%" (so "A" does not match "A%%");
//  - "%": the last pattern character matches; otherwise the rest of the
//    pattern is tried at every field position from here while field
//    characters remain (never at the empty rest);
//  - "_" and "*" take one character; "[set]" and "[^set]" one character in or
//    out of the set (no ranges; a set without "]" never matches);
//  - anything else, NUL included, must equal the field character.
// Written as the recursive walk this costs exponential time on patterns with
// many "%". Here the pattern is cut into tokens and the answer for every
// (token, field position) is computed once, last token first: each row
// depends only on the row of the next token, so two rows of field length + 1
// suffice and the cost is tokens x field length.
int Is_Like(char* f_cont, int f_len, char* pattern, int patt_len) {
  enum Kind { LIT, ONE, SET, PCT, BAD };
  struct Token {
    Kind kind;
    unsigned char c;  // LIT
    int set_begin, set_end;  // SET: members are pattern[set_begin, set_end)
    bool negated;
  };
  if (f_len < 0) f_len = 0;
  if (patt_len < 0) patt_len = 0;
  const unsigned char* f = reinterpret_cast<const unsigned char*>(f_cont);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);

  std::vector<Token> tokens;
  for (int j = 0; j < patt_len;) {
    unsigned char c = p[j];
    if (c == '%') {
      tokens.push_back(Token{PCT, 0, 0, 0, false});
      j++;
    } else if (c == '_' || c == '*') {
      tokens.push_back(Token{ONE, 0, 0, 0, false});
      j++;
    } else if (c == '[') {
      int k = j + 1;
      bool negated = k < patt_len && p[k] == '^';
      if (negated) k++;
      int close = k;
      while (close < patt_len && p[close] != ']') close++;
      if (close >= patt_len) {
        // The rest of the pattern cannot match anything.
        tokens.push_back(Token{BAD, 0, 0, 0, false});
        break;
      }
      tokens.push_back(Token{SET, 0, k, close, negated});
      j = close + 1;
    } else {
      tokens.push_back(Token{LIT, c, 0, 0, false});
      j++;
    }
  }
  const int T = static_cast<int>(tokens.size());

  // next[i]: answer of the token after the current one at field position i.
  std::vector<unsigned char> next(static_cast<size_t>(f_len) + 1), cur(next.size());
  std::vector<unsigned char> any_from(next.size());
  for (int i = 0; i <= f_len; i++) next[i] = (i >= f_len || f[i] == 0) ? 1 : 0;

  for (int t = T - 1; t >= 0; t--) {
    const Token& tk = tokens[t];
    const bool last = t == T - 1;
    if (tk.kind == PCT && !last) {
      // any_from[i]: some position from i on, before the field's end, matches.
      any_from[f_len] = 0;
      for (int i = f_len - 1; i >= 0; i--)
        any_from[i] = f[i] == 0 ? 0 : static_cast<unsigned char>(next[i] | any_from[i + 1]);
    }
    for (int i = 0; i <= f_len; i++) {
      const bool pattern_nul = tk.kind == LIT && tk.c == 0;
      if (i >= f_len || (f[i] == 0 && !pattern_nul)) {
        // Only a rest of exactly one "%" matches an exhausted field.
        cur[i] = (last && tk.kind == PCT) ? 1 : 0;
        continue;
      }
      unsigned char c = f[i];
      switch (tk.kind) {
        case PCT:
          cur[i] = last ? 1 : any_from[i];
          break;
        case ONE:
          cur[i] = next[i + 1];
          break;
        case SET: {
          bool member = std::memchr(p + tk.set_begin, c, tk.set_end - tk.set_begin) != nullptr;
          cur[i] = member != tk.negated ? next[i + 1] : 0;
          break;
        }
        case LIT:
          cur[i] = c == tk.c ? next[i + 1] : 0;
          break;
        case BAD:
          cur[i] = 0;
          break;
      }
    }
    next.swap(cur);
  }
  return next[0];
}

char* COMMON_Get_IP_LocalHost() {
  static char ipstr[256];
  static char loopback[] = "127.0.0.1";
  static char* szLocalIP = nullptr;

  char host[256];
  if (gethostname(host, 255) != 0) return szLocalIP = loopback;
  host[255] = '\0';
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* answer = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &answer) != 0 || answer == nullptr)
    return szLocalIP = loopback;
  szLocalIP = loopback;
  for (struct addrinfo* a = answer; a != nullptr; a = a->ai_next) {
    const void* addr = nullptr;
    if (a->ai_family == AF_INET)
      addr = &reinterpret_cast<struct sockaddr_in*>(a->ai_addr)->sin_addr;
    else if (a->ai_family == AF_INET6)
      addr = &reinterpret_cast<struct sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (addr != nullptr && inet_ntop(a->ai_family, addr, ipstr, sizeof ipstr) != nullptr)
      szLocalIP = ipstr;
  }
  freeaddrinfo(answer);
  return szLocalIP;
}
