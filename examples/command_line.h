// Command-line messages shared by the example programs: the program's
// short name, the option by its name, and a one-line hint instead of the
// whole usage.
#ifndef ZELAUTH_EXAMPLES_COMMAND_LINE_H
#define ZELAUTH_EXAMPLES_COMMAND_LINE_H

#include <getopt.h>
#include <stdint.h>

namespace examples {

// Reports what getopt_long returned '?' or ':' for (optstring must begin
// with ':'): an unknown option or one without its value.
void report_option_error(const char *program, int c, char *const argv[]);

// Reads optarg as a number from min to max for the option that returned c;
// false after a message that names the option and the range.
bool option_number(const char *program, const struct option *longopts, int c, const char *text,
                   unsigned long min, unsigned long max, uint32_t &out);

}  // namespace examples

#endif
