// The script language of the scripted data server: reading a script and the
// message layouts its steps are written in (script_parse.h).
#include "script_parse.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/bytes.h"

namespace peer {

namespace {

// Keeps empty columns, so "a", two tabs and "b" give three entries. There is always at least one
// entry, which lets Load read c[0] unchecked.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t t = line.find('\t', start);
    out.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos) return out;
    start = t + 1;
  }
}

// A whole decimal number within [lo, hi].
bool ParseNumber(const std::string& s, long long lo, long long hi, long long* v) {
  // Twenty characters hold a sign and the 19 digits of the largest 64-bit number.
  if (s.empty() || s.size() > 20) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(s.c_str(), &end, 10);
  // The end pointer must stand at the terminator, which turns down "12x".
  if (errno != 0 || *end != '\0' || n < lo || n > hi) return false;
  *v = n;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One word of a step. The quoted flag is set when any part of the word was in quotes; it keeps a
// quoted "raw" from being read as a keyword and tells ParseBytes to take text instead of hex.
struct Token {
  std::string text;  // escapes undone
  bool quoted = false;
};

// Splits a line into words; a quoted part may hold blanks. In a word or a
// quote, \xNN, \" and \\ stand for one byte. A word may be key="quoted".
bool Tokenise(const std::string& line, std::vector<Token>* out, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      i++;
      continue;
    }
    Token t;
    bool in_quote = false;
    // A quote only switches the state and does not end the word, so data_info="a b" stays one
    // token with the text data_info=a b.
    while (i < line.size() && (in_quote || (line[i] != ' ' && line[i] != '\t'))) {
      char c = line[i];
      if (c == '"') {
        in_quote = !in_quote;
        t.quoted = true;
        i++;
      } else if (c == '\\') {
        if (i + 1 >= line.size()) {
          *error = "a lone \\ at the end";
          return false;
        }
        char n = line[i + 1];
        if (n == 'x') {
          // Both digits must lie inside the line before they are read.
          bool room = i + 3 < line.size();
          int h = room ? HexDigit(line[i + 2]) : -1;
          int l = room ? HexDigit(line[i + 3]) : -1;
          if (h < 0 || l < 0) {
            *error = "\\x needs two hex digits";
            return false;
          }
          // \x4d gives 4 * 16 + 13 = 77, the letter M. The byte is added as it is, so an escaped
          // quote or blank never acts as a separator.
          t.text += static_cast<char>(h * 16 + l);
          i += 4;
        } else if (n == '"' || n == '\\') {
          t.text += n;
          i += 2;
        } else {
          *error = std::string("unknown escape \\") + n;
          return false;
        }
      } else {
        t.text += c;
        i++;
      }
    }
    // Inside a quote the loop above stops only at the end of the line, so an open quote here was
    // never closed.
    if (in_quote) {
      *error = "unterminated quote";
      return false;
    }
    out->push_back(t);
  }
  return true;
}

// Hex digits and quoted texts, concatenated.
bool ParseBytes(const std::vector<Token>& toks, size_t from, std::string* bytes,
                std::string* error) {
  // Appends to *bytes, which must come in empty. A quoted token is copied as text and an unquoted
  // one is read as hex, so "204" 00 41 gives five bytes.
  for (size_t k = from; k < toks.size(); k++) {
    const Token& t = toks[k];
    if (t.quoted) {
      *bytes += t.text;
      continue;
    }
    // Digits pair up within one word only: 414 243 is turned down although it has six digits in
    // all.
    if (t.text.size() % 2 != 0) {
      *error = "odd number of hex digits in '" + t.text + "'";
      return false;
    }
    for (size_t i = 0; i < t.text.size(); i += 2) {
      int h = HexDigit(t.text[i]), l = HexDigit(t.text[i + 1]);
      if (h < 0 || l < 0) {
        *error = "bad hex '" + t.text + "'";
        return false;
      }
      *bytes += static_cast<char>(h * 16 + l);
    }
  }
  if (bytes->empty()) {
    *error = "no bytes given";
    return false;
  }
  return true;
}

// The casts matter because isdigit is undefined for negative values, which a plain char above 127
// can have.
bool IsCode(const std::string& s) {
  return s.size() == 3 && std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::isdigit(static_cast<unsigned char>(s[1])) &&
         std::isdigit(static_cast<unsigned char>(s[2]));
}

// Reads CODE, for a global-table message the letter and an optional class, and then the
// FIELD=VALUE words. Each value is encoded here, so a value that does not fit fails when the
// script is parsed and not when the step runs.
bool ParseMessageStep(const std::vector<Token>& toks, const Layouts& layouts, Step* s,
                      std::string* error) {
  if (toks.size() < 2) {
    *error = "missing message code";
    return false;
  }
  const std::string& code = toks[1].text;
  size_t k = 2;
  if (!IsCode(code)) {
    *error = "bad message code '" + code + "'";
    return false;
  }
  s->cls = layouts.ClassByCode(std::atoi(code.c_str()));
  if (s->cls == nullptr) {
    *error = "unknown message code " + code;
    return false;
  }
  if (s->cls->global_table) {
    if (k >= toks.size() || toks[k].text.size() != 1 || toks[k].quoted) {
      *error = "888 needs an operation letter";
      return false;
    }
    s->letter = toks[k].text[0];
    k++;
    // A word without '=' right after the letter can only be a class name. It replaces the class
    // before any field is read, because the fields are looked up in it.
    if (k < toks.size() && toks[k].text.find('=') == std::string::npos) {
      const ClassLayout* c = layouts.ClassByName(toks[k].text);
      if (c == nullptr || !c->global_table) {
        *error = "unknown global-table class '" + toks[k].text + "'";
        return false;
      }
      s->cls = c;
      k++;
    }
  }
  for (; k < toks.size(); k++) {
    const std::string& t = toks[k].text;
    // Splits at the first '=', so the value may hold further ones.
    size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) {
      *error = "expected FIELD=VALUE, got '" + t + "'";
      return false;
    }
    std::string key = t.substr(0, eq), value = t.substr(eq + 1);
    // The word length is taken before the field lookup, so it always sets the message length,
    // wherever it stands among the fields.
    if (key == "length") {
      long long n = 0;
      // At least 3 leaves room for the code that BuildMessage writes, and keeps a set length apart
      // from 0, which stands for unset.
      if (!ParseNumber(value, 3, 60000, &n)) {
        *error = "bad length '" + value + "'";
        return false;
      }
      s->length = static_cast<int>(n);
      continue;
    }
    // The step keeps this pointer into the layouts, so they must outlive the script and must not
    // be loaded again meanwhile.
    const FieldLayout* f = layouts.Field(*s->cls, key);
    if (f == nullptr) {
      *error = "unknown field '" + key + "' in " + s->cls->name;
      return false;
    }
    FieldValue fv{f, std::string()};
    if (!EncodeValue(*f, value, &fv.bytes, error)) return false;
    s->fields.push_back(fv);
  }
  return true;
}

// The message length a step stands for: set, the class's, or (the header
// alone) as far as its data reaches.
int StepLength(const Step& s) {
  // A set length wins even when it is shorter than the fields need; BuildMessage then cuts them.
  // Without one, six data bytes at position 22 under the bare header give 28.
  if (s.length != 0) return s.length;
  int len = s.cls->length;
  if (s.cls->name == "CGTHeader")
    for (const FieldValue& v : s.fields)
      len = std::max(len, v.field->pos + static_cast<int>(v.bytes.size()));
  return len;
}

}  // namespace

// Reads tab-separated rows: five columns for a class, nine for a field, in any order. Rows are
// added as they are read, so after a failure the object is partly filled and should not be used.
bool Layouts::Load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> c = SplitTabs(line);
    bool ok = true;
    if (c[0] == "class" && c.size() == 5) {
      ClassLayout k;
      k.name = c[1];
      k.code = std::atoi(c[2].c_str());
      k.global_table = c[3] == "gt";
      k.length = std::atoi(c[4].c_str());
      // atoi gives 0 for text that is not a number, so the test for more than 0 also catches such
      // columns.
      ok = k.code > 0 && k.length > 0;
      classes_.push_back(k);
    } else if (c[0] == "field" && c.size() == 9) {
      FieldLayout f;
      f.owner = c[1];
      f.id = std::atoi(c[2].c_str());
      f.enumerator = c[3];
      f.name = c[4] == "-" ? std::string() : c[4];
      f.kind = std::atoi(c[5].c_str());
      f.length = std::atoi(c[6].c_str());
      f.decimals = std::atoi(c[7].c_str());
      f.pos = std::atoi(c[8].c_str());
      // Positions from 3 on keep a field from overwriting the code at the start of the message.
      ok = f.kind >= 1 && f.kind <= 8 && f.length > 0 && f.pos >= 3;
      fields_[f.owner].push_back(f);
    } else {
      ok = false;
    }
    if (!ok) {
      *error = path + ":" + std::to_string(n) + ": bad row";
      return false;
    }
  }
  // The code 888 resolves through the class named CGTHeader, and Field falls back on the two
  // header owners, so a file without them is refused here.
  if (ClassByCode(888) == nullptr || fields_["head"].empty() || fields_["gtheader"].empty()) {
    *error = path + ": no head or global-table header";
    return false;
  }
  return true;
}

// The pointer leads into classes_ and stays good only until another row is added. With two classes
// of one name the first is found.
const ClassLayout* Layouts::ClassByName(const std::string& name) const {
  for (const ClassLayout& c : classes_)
    if (c.name == name) return &c;
  return nullptr;
}

// Classes marked as global-table are passed over in the search by number; a script reaches them by
// name after the 888 letter.
const ClassLayout* Layouts::ClassByCode(int code) const {
  if (code == 888) return ClassByName("CGTHeader");
  for (const ClassLayout& c : classes_)
    if (c.code == code && !c.global_table) return &c;
  return nullptr;
}

const FieldLayout* Layouts::Field(const ClassLayout& c, const std::string& name) const {
  // The class's own rows come first, so a field there hides one of the same name in the header.
  const char* owners[] = {c.name.c_str(), c.global_table ? "gtheader" : "head"};
  for (const char* o : owners) {
    auto it = fields_.find(o);
    if (it == fields_.end()) continue;
    for (const FieldLayout& f : it->second)
      if (f.enumerator == name || (!f.name.empty() && f.name == name)) return &f;
  }
  return nullptr;
}

// Looks the three fields up by name in the class, so a class without the address field just gives
// fewer ranges. Global-table messages are compared in full.
std::vector<std::pair<int, int>> Layouts::Masked(const ClassLayout& c) const {
  std::vector<std::pair<int, int>> out;
  if (c.global_table) return out;
  for (const char* n : {"HORA", "FECHA", "DIRECCION_IP_REAL_PU"}) {
    const FieldLayout* f = Field(c, n);
    if (f != nullptr) out.emplace_back(f->pos, f->length);
  }
  return out;
}

const Layouts* DefaultLayouts(std::string* error) {
  struct Loaded {
    Layouts layouts;
    std::string error;
    bool ok;
    // The directory macro is a string literal that the compiler joins with the file name, so the
    // path is fixed when the tests are built.
    Loaded() { ok = layouts.Load(VELTA_PEER_DATA_DIR "/layouts.tsv", &error); }
  };
  // A failed load is kept as well: later calls return the same error and do not read the file
  // again. The pointers handed out stay good until the program exits.
  static const Loaded loaded;  // thread-safe first use
  if (!loaded.ok) {
    *error = loaded.error;
    return nullptr;
  }
  return &loaded.layouts;
}

bool EncodeValue(const FieldLayout& f, const std::string& value, std::string* bytes,
                 std::string* error) {
  // Shared ending of the error texts, naming the field and its size.
  const std::string where = " for " + f.enumerator + " (" + std::to_string(f.length) + " bytes)";
  switch (f.kind) {
    case 1:
    case 2:
    case 3:
    case 7: {
      // Kinds 1 and 7 are signed, 2 and 3 unsigned: two bytes take -32768 to 32767 or 0 to 65535.
      long long lo = (f.kind == 1 || f.kind == 7) ? -(1LL << (8 * f.length - 1)) : 0;
      long long hi = (f.kind == 1 || f.kind == 7) ? (1LL << (8 * f.length - 1)) - 1
                                                  : (1LL << (8 * f.length)) - 1;
      long long n = 0;
      if (f.length > 4 || !ParseNumber(value, lo, hi, &n)) {
        *error = "bad number '" + value + "'" + where;
        return false;
      }
      unsigned char b[4];
      put_le32(b, static_cast<uint32_t>(n));
      // The low byte comes first, so the leading f.length bytes hold the whole number: -2 in two
      // bytes is fe ff.
      bytes->assign(reinterpret_cast<char*>(b), static_cast<size_t>(f.length));
      return true;
    }
    case 4: {
      long long n = 0;
      if (!ParseNumber(value, -99999999, 99999999, &n)) {
        *error = "bad number '" + value + "'" + where;
        return false;
      }
      // Zero is written as blanks alone, without a digit. In four bytes, 80 becomes two blanks and
      // "80", and 0 becomes four blanks.
      std::string digits = n == 0 ? std::string() : std::to_string(n);
      if (digits.size() > static_cast<size_t>(f.length)) {
        *error = "value too long" + where;
        return false;
      }
      *bytes = std::string(static_cast<size_t>(f.length) - digits.size(), ' ') + digits;
      return true;
    }
    case 5:
      // Written as given, right-aligned, since the script states the decimals.
      if (value.size() > static_cast<size_t>(f.length)) {
        *error = "value too long" + where;
        return false;
      }
      *bytes = std::string(static_cast<size_t>(f.length) - value.size(), ' ') + value;
      return true;
    // Text and dates, kinds 6 and 8, are left-aligned and filled up with zero bytes. A value of
    // exactly the field's length has no zero after it.
    default:
      // The data is neither checked against a length nor padded. Under the bare header StepLength
      // stretches the message to hold it; under a named class BuildMessage cuts it at the
      // message's end.
      if (f.owner == "gtheader" && f.id == 9) {
        *bytes = value;
        return true;
      }
      if (value.size() > static_cast<size_t>(f.length)) {
        *error = "value too long" + where;
        return false;
      }
      *bytes = value + std::string(static_cast<size_t>(f.length) - value.size(), '\0');
      return true;
  }
}

// Picks the step's kind from its first word and hands the rest to the matching reader. *s must be
// fresh, because fields and raw bytes are appended to it.
bool ParseStep(const std::string& line, const Layouts& layouts, Step* s, std::string* error) {
  std::vector<Token> toks;
  if (!Tokenise(line, &toks, error)) return false;
  if (toks.empty()) {
    *error = "empty step";
    return false;
  }
  s->text = line;
  const std::string& w = toks[0].text;
  // Wants exactly one argument within the bounds. They all fit an int, so the narrowing below
  // loses nothing.
  auto one_number = [&](long long lo, long long hi) {
    long long n = 0;
    if (toks.size() != 2 || !ParseNumber(toks[1].text, lo, hi, &n)) {
      *error = w + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi);
      return false;
    }
    s->number = static_cast<int>(n);
    return true;
  };
  auto no_args = [&]() {
    if (toks.size() != 1) *error = w + " takes nothing more";
    return toks.size() == 1;
  };
  if (w == "accept") {
    s->kind = StepKind::kAccept;
    return no_args();
  }
  if (w == "close") {
    s->kind = StepKind::kClose;
    return no_args();
  }
  // The steps that take one number, with its bounds.
  static const struct {
    const char* word;
    StepKind kind;
    long long lo, hi;
  } kNumbered[] = {{"mode", StepKind::kMode, 0, 3},
                   {"priority", StepKind::kPriority, 0, 65535},
                   {"timeout", StepKind::kTimeout, 1, 600000},
                   {"silence", StepKind::kSilence, 1, 600000}};
  for (const auto& n : kNumbered) {
    if (w != n.word) continue;
    s->kind = n.kind;
    return one_number(n.lo, n.hi);
  }
  if (w == "send" || w == "expect") {
    s->kind = w == "send" ? StepKind::kSend : StepKind::kExpect;
    // Only an unquoted second word can be raw, wire or close; anything else is read as a message
    // code.
    if (toks.size() >= 2 && !toks[1].quoted) {
      const std::string& a = toks[1].text;
      if (a == "raw") {
        s->raw = true;
        return ParseBytes(toks, 2, &s->bytes, error);
      }
      // After expect, wire is no keyword, so it goes on to ParseMessageStep and fails there as a
      // bad code.
      if (a == "wire" && w == "send") {
        s->kind = StepKind::kSendWire;
        return ParseBytes(toks, 2, &s->bytes, error);
      }
      if (a == "close" && w == "expect") {
        s->kind = StepKind::kExpectClose;
        if (toks.size() != 2) *error = "expect close takes nothing more";
        return toks.size() == 2;
      }
    }
    return ParseMessageStep(toks, layouts, s, error);
  }
  *error = "unknown step '" + w + "'";
  return false;
}

// Stops at the first bad line. The steps before it are already in *script by then, so a caller
// must not use the script after a false return.
bool ParseScript(const std::string& text, const Layouts& layouts, Script* script,
                 std::string* error) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    // getline removes only the newline, so a file with CRLF ends would leave a carriage return in
    // the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    // A '#' opens a comment only as the first character after blanks; further on it belongs to the
    // step.
    if (first == std::string::npos || line[first] == '#') continue;
    Step s;
    std::string why;
    if (!ParseStep(line.substr(first), layouts, &s, &why)) {
      *error = "line " + std::to_string(n) + ": " + why;
      return false;
    }
    // Counts blank and comment lines too, so the number is the one an editor shows.
    s.line = n;
    script->steps.push_back(s);
  }
  return true;
}

std::string BuildMessage(const Step& s) {
  if (s.raw) return s.bytes;
  // Starts from zeros, so whatever no field sets is sent as zero bytes.
  std::string m(static_cast<size_t>(StepLength(s)), '\0');
  std::string code = std::to_string(s.cls->code);
  m.replace(0, 3, code);
  if (s.cls->global_table && m.size() > 3) m[3] = s.letter;
  for (const FieldValue& v : s.fields) {
    size_t pos = static_cast<size_t>(v.field->pos);
    // A set length can end before a field or inside it. A field wholly past the end is dropped and
    // one across it is cut: with length=100, four bytes at 98 write two. The message never grows,
    // and of overlapping fields the later wins.
    if (pos >= m.size()) continue;
    m.replace(pos, std::min(v.bytes.size(), m.size() - pos), v.bytes, 0,
              std::min(v.bytes.size(), m.size() - pos));
  }
  return m;
}

// Checks from coarse to fine and reports only the first difference: code, letter, length, then the
// fields in script order. Bytes that no field names are not compared, except in a raw step.
bool MatchMessage(const Step& s, const Layouts& layouts, const std::string& msg,
                  std::string* why) {
  char b[160];
  if (s.raw) {
    // The ranges to skip follow from the received message's own code, as a raw step has no class.
    // An unknown code skips nothing.
    const ClassLayout* c = msg.size() >= 3 && IsCode(msg.substr(0, 3))
                               ? layouts.ClassByCode(std::atoi(msg.substr(0, 3).c_str()))
                               : nullptr;
    std::vector<bool> skip(msg.size(), false);
    if (c != nullptr)
      for (auto r : layouts.Masked(*c))
        for (int i = r.first; i < r.first + r.second && i < static_cast<int>(msg.size()); i++)
          skip[static_cast<size_t>(i)] = true;
    // Equal lengths are settled first, because the loop below indexes both strings with one
    // counter.
    if (msg.size() != s.bytes.size()) {
      std::snprintf(b, sizeof b, "length %zu, expected %zu", msg.size(), s.bytes.size());
      *why = b;
      return false;
    }
    for (size_t i = 0; i < msg.size(); i++)
      if (!skip[i] && msg[i] != s.bytes[i]) {
        std::snprintf(b, sizeof b, "byte %zu is %02x, expected %02x", i,
                      static_cast<unsigned char>(msg[i]), static_cast<unsigned char>(s.bytes[i]));
        *why = b;
        return false;
      }
    return true;
  }
  std::string code = std::to_string(s.cls->code);
  // A message shorter than three bytes compares unequal here and does not throw, as position 0 is
  // always valid.
  if (msg.compare(0, 3, code) != 0) {
    *why = "code is not " + code;
    return false;
  }
  if (s.cls->global_table && (msg.size() < 4 || msg[3] != s.letter)) {
    *why = std::string("operation letter is not ") + s.letter;
    return false;
  }
  // Under the bare header with no length set, the data may have any size, so only the listed
  // fields are checked.
  if (s.length != 0 || s.cls->name != "CGTHeader") {
    size_t want = static_cast<size_t>(StepLength(s));
    if (msg.size() != want) {
      std::snprintf(b, sizeof b, "length %zu, expected %zu", msg.size(), want);
      *why = b;
      return false;
    }
  }
  for (const FieldValue& v : s.fields) {
    size_t pos = static_cast<size_t>(v.field->pos);
    // Must come before substr, which throws when the position lies past the end and otherwise
    // returns fewer bytes.
    if (pos + v.bytes.size() > msg.size()) {
      *why = v.field->enumerator + " lies past the message's end";
      return false;
    }
    std::string got = msg.substr(pos, v.bytes.size());
    if (got != v.bytes) {
      *why = v.field->enumerator + " at " + std::to_string(pos) + " is\n" + HexDump(got) +
             "expected\n" + HexDump(v.bytes);
      return false;
    }
  }
  return true;
}

std::string HexDump(const std::string& bytes) {
  std::string out;
  char b[32];
  for (size_t row = 0; row < bytes.size(); row += 16) {
    // The offset is in hex, so the second row starts with 0010.
    std::snprintf(b, sizeof b, "  %04zx ", row);
    out += b;
    for (size_t i = row; i < row + 16; i++) {
      if (i < bytes.size()) {
        std::snprintf(b, sizeof b, " %02x", static_cast<unsigned char>(bytes[i]));
        out += b;
      } else {
        // Three blanks stand for each missing byte of a short last row and keep its text column in
        // line with the rows above.
        out += "   ";
      }
    }
    out += "  |";
    for (size_t i = row; i < row + 16 && i < bytes.size(); i++) {
      // Unsigned, so that bytes from 128 up fail the range test as large values and print as a
      // dot.
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      out += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
    }
    out += "|\n";
  }
  return out;
}

}  // namespace peer
