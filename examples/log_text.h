// Texts from the network as the example server logs them.
#ifndef ZELAUTH_EXAMPLES_LOG_TEXT_H
#define ZELAUTH_EXAMPLES_LOG_TEXT_H

#include <string>
#include <string_view>

namespace examples {

// text with its control characters and backslashes escaped (\n, \r, \t,
// \\, \xNN), so that a user name or a path cannot start a log line of its
// own.
std::string log_text(std::string_view text);

}  // namespace examples

#endif
