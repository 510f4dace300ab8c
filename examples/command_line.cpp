#include "command_line.h"

#include <stdio.h>
#include <stdlib.h>

#include <cerrno>

namespace examples {

void report_option_error(const char *program, int c, char *const argv[]) {
  // A long option is named by the word passed; a short one by its letter
  // (it may sit in a cluster such as -qx).
  const char *word = argv[optind - 1];
  char letter[3] = {'-', static_cast<char>(optopt), 0};
  bool long_option = word[0] == '-' && word[1] == '-';
  if (!long_option && c == '?' && optopt > 0 && optopt < 128) word = letter;
  if (c == ':') fprintf(stderr, "%s: option '%s' needs a value (see %s --help)\n", program, word, program);
  else fprintf(stderr, "%s: unknown option '%s' (see %s --help)\n", program, word, program);
}

bool option_number(const char *program, const struct option *longopts, int c, const char *text,
                   unsigned long min, unsigned long max, uint32_t &out) {
  char *end = nullptr;
  errno = 0;
  // Digits only: strtoul would also take a blank, a sign, and after a
  // minus wrap around (' -1' is ULONG_MAX, in range on a 32-bit host).
  unsigned long value = *text >= '0' && *text <= '9' ? strtoul(text, &end, 10) : 0;
  if (end && !*end && !errno && value >= min && value <= max) {
    out = static_cast<uint32_t>(value);
    return true;
  }
  const char *name = "?";
  for (const struct option *o = longopts; o->name; ++o)
    if (o->val == c) name = o->name;
  fprintf(stderr, "%s: --%s needs a number from %lu to %lu, not '%s'\n", program, name, min, max, text);
  return false;
}

}  // namespace examples
