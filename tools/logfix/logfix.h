// Fixture writer for recorded activity logs: builds text and message records
// byte by byte, independently of the library's own writer, in either byte
// order, and cuts or damages them, for the tests and fuzz corpora of the
// replay and the translation.
#ifndef VELTA_TOOLS_LOGFIX_H
#define VELTA_TOOLS_LOGFIX_H

#include <cstdint>
#include <string>
#include <vector>

namespace logfix {

// One record. Bytes() lays it out as the log does: date and time (14 bytes),
// priority byte, source byte, then pkt_length (33 + content unless
// pkt_length is set), data_length, compressed_length (the content's length
// unless set), status, the content and "\n".
struct Record {
  std::string date_time = "20260301120000";
  char priority = 0;
  char source = 0;
  uint32_t data_length = 0;
  uint32_t status = 0;
  std::string content;
  bool swapped = false;            // the four 32-bit fields most significant byte first
  int64_t pkt_length = -1;         // set to lie about the record's length
  int64_t compressed_length = -1;  // set to lie about the content's length

  std::string Bytes() const;
};

// A text record: content "ER-" + text, or the text alone when it begins with
// "-" (that "-" dropped), as the log writes it.
Record Text(const std::string& date_time, const std::string& text);
// A message record as the log writes it: the label cut at 72 bytes and
// NUL-padded, 16 zero bytes, the message, the whole content cut at 3267 bytes;
// data_length the message's full length, status 1.
Record Message(const std::string& date_time, const std::string& label, const std::string& msg,
               char priority, char source);

// The records' bytes one after the other.
std::string Join(const std::vector<Record>& records);
// Writes bytes to a file; true when all were written.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace logfix

#endif
