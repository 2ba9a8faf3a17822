// Scripts of the scripted data server and the message layouts they are
// written in. A script is plain text, one step per line:
//
//   # comment                     (also blank lines)
//   accept                        wait for a client to connect
//   close                         close the connection
//   mode N                        frame what follows in send mode N (0 to 3; 1 plain)
//   priority N                    routed-header priority of what follows
//   timeout MS                    bound of every later wait (default 5000)
//   send CODE [FIELD=VALUE]...    a message of that code, zero but for the fields
//   send 888 L [CLASS] [FIELD=VALUE]...
//                                 a global-table message with operation letter L,
//                                 laid out as CLASS (default: the header alone)
//   send raw BYTES                a message given byte by byte
//   send wire BYTES               bytes written to the stream as they stand
//   expect CODE [FIELD=VALUE]...  the next message has that code, length and fields
//   expect 888 L [CLASS] [FIELD=VALUE]...
//   expect raw BYTES              the next message is exactly these bytes
//   expect close                  the client closes the connection
//   silence MS                    no message arrives for MS milliseconds
//
// FIELD is a field's name or its upper-case enumerator (head and global-table
// header fields included); length=N sets the message length. VALUE is a word
// or a "quoted text"; \xNN, \" and \\ stand for one byte. Text fields are
// padded with zero bytes, ASCII integers right-aligned with blanks, binary
// integers little-endian. BYTES are hex digits (spaces allowed) and quoted
// texts, in any mix. Raw comparisons skip the head's time and date and the
// login's local address, which a client fills from its clock and host.
#ifndef VELTA_TESTS_PEER_SCRIPT_PARSE_H
#define VELTA_TESTS_PEER_SCRIPT_PARSE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace peer {

struct FieldLayout {
  std::string owner;       // class name, "head" or "gtheader"
  int id = 0;
  std::string enumerator;
  std::string name;        // empty when the field has none
  int kind = 0;            // 1 short, 2 unsigned short, 3 unsigned int, 4 ASCII int,
                           // 5 ASCII decimal, 6 text, 7 integer, 8 date
  int length = 0;
  int decimals = 0;
  int pos = 0;             // byte position in the message
};

struct ClassLayout {
  std::string name;
  int code = 0;
  bool global_table = false;
  int length = 0;          // message length
};

class Layouts {
 public:
  // Reads the layout file; false with *error set when it does not parse.
  bool Load(const std::string& path, std::string* error);

  const ClassLayout* ClassByName(const std::string& name) const;
  // The class of a message-form code; 888 gives the global-table header.
  const ClassLayout* ClassByCode(int code) const;
  // A field of the class, found by name or enumerator in the class's own
  // rows, then in the head or the global-table header.
  const FieldLayout* Field(const ClassLayout& c, const std::string& name) const;
  // Byte ranges (position, length) that raw comparisons skip for a message
  // of this class.
  std::vector<std::pair<int, int>> Masked(const ClassLayout& c) const;

 private:
  std::vector<ClassLayout> classes_;
  std::map<std::string, std::vector<FieldLayout>> fields_;  // by owner
};

// The layouts of the committed data file, loaded once; null (with *error)
// when the file cannot be read.
const Layouts* DefaultLayouts(std::string* error);

// Encodes a value for a field as the field's bytes; false with *error when
// the value does not fit. The global-table data (id 9) takes the value's own
// length.
bool EncodeValue(const FieldLayout& f, const std::string& value, std::string* bytes,
                 std::string* error);

enum class StepKind {
  kAccept, kClose, kMode, kPriority, kTimeout, kSend, kSendWire, kExpect, kExpectClose, kSilence
};

struct FieldValue {
  const FieldLayout* field;
  std::string bytes;
};

struct Step {
  StepKind kind = StepKind::kAccept;
  int line = 0;
  int number = 0;          // mode, priority, milliseconds
  bool raw = false;        // send/expect raw
  const ClassLayout* cls = nullptr;
  char letter = 0;         // the 888 operation letter
  int length = 0;          // message length (0: the class's)
  std::vector<FieldValue> fields;
  std::string bytes;       // raw message or wire bytes
  std::string text;        // the line as written, for reports
};

struct Script {
  std::vector<Step> steps;
};

// Parses a script; false with *error naming the line and the fault.
bool ParseScript(const std::string& text, const Layouts& layouts, Script* script,
                 std::string* error);
// Parses one step (without comments); false with *error naming the fault.
bool ParseStep(const std::string& line, const Layouts& layouts, Step* step, std::string* error);

// Builds the message a send step describes.
std::string BuildMessage(const Step& s);
// Whether a received message meets an expect step; *why says where not.
bool MatchMessage(const Step& s, const Layouts& layouts, const std::string& msg, std::string* why);

// Hex and ASCII side by side, 16 bytes a row.
std::string HexDump(const std::string& bytes);

}  // namespace peer

#endif
