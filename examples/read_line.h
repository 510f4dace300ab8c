// One line of a text file or of standard input, for the examples.
#ifndef ZELAUTH_EXAMPLES_READ_LINE_H
#define ZELAUTH_EXAMPLES_READ_LINE_H

#include <stdio.h>

#include <string>

namespace examples {

// One line of in, without its line end (LF or CR LF); false at end of input.
inline bool read_line(FILE *in, std::string &line) {
  line.clear();
  int c;
  while ((c = fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (c == EOF && line.empty()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace examples

#endif
