// Texts from the network as the example server logs them.
#ifndef ZELAUTH_EXAMPLES_LOG_TEXT_H
#define ZELAUTH_EXAMPLES_LOG_TEXT_H

#include <string>
#include <string_view>

namespace examples {

// text with its control characters and backslashes escaped (\n, \r, \t,
// \\, \xNN), so that a user name or a path cannot start a log line of its
// own. Bytes above 0x7f are shown as they are only where they are UTF-8
// of a character that is neither a C1 control, a line or paragraph
// separator nor a bidirectional control; any other is \xNN.
std::string log_text(std::string_view text);

}  // namespace examples

#endif
