// Writes a recorded activity log from a plain description, one record a line:
//   T <date-time> <text>                          text record ("-" tag rule applies)
//   M <date-time> <priority> <source> <label> <message as hex>
// Options: -swap writes every record's integers in the other byte order;
// -cut N keeps only the first N bytes of the output.
//   logfix [-swap] [-cut N] OUT < description
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "logfix.h"

int main(int argc, char** argv) {
  bool swap = false;
  long cut = -1;
  std::string out;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-swap") {
      swap = true;
    } else if (a == "-cut" && i + 1 < argc) {
      cut = std::strtol(argv[++i], nullptr, 10);
    } else {
      out = a;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: logfix [-swap] [-cut N] OUT < description\n");
    return 2;
  }
  std::vector<logfix::Record> records;
  std::string line;
  int line_no = 0;
  while (std::getline(std::cin, line)) {
    line_no++;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string kind, date_time;
    in >> kind >> date_time;
    if (kind == "T") {
      std::string text;
      std::getline(in >> std::ws, text);
      records.push_back(logfix::Text(date_time, text));
    } else if (kind == "M") {
      int priority = 0;
      std::string source, label, hex;
      in >> priority >> source >> label >> hex;
      std::string msg;
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        msg.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
      records.push_back(logfix::Message(date_time, label, msg, static_cast<char>(priority),
                                        source.empty() || source == "-" ? 0 : source[0]));
    } else {
      std::fprintf(stderr, "line %d: unknown record kind\n", line_no);
      return 1;
    }
    records.back().swapped = swap;
  }
  std::string bytes = logfix::Join(records);
  if (cut >= 0 && static_cast<size_t>(cut) < bytes.size()) bytes.resize(static_cast<size_t>(cut));
  if (!logfix::WriteFile(out, bytes)) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
