// Reads a password for the examples: from the terminal without echo, or
// one line from standard input when that is not a terminal.
#ifndef ZELAUTH_EXAMPLES_READ_PASSWORD_H
#define ZELAUTH_EXAMPLES_READ_PASSWORD_H

#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "read_line.h"

namespace examples {

// Prompts on the terminal with echo off when standard input is one;
// otherwise takes the next line of standard input without a prompt.
inline bool read_password(const char *prompt, std::string &password) {
  if (!isatty(STDIN_FILENO)) return read_line(stdin, password);
  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return read_line(stdin, password);
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  fputs(prompt, stderr);
  fflush(stderr);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  bool ok = read_line(stdin, password);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return ok;
}

}  // namespace examples

#endif
