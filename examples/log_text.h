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
// separator nor a bidirectional control; any other is \xNN. A text longer
// than kLogTextShown bytes is shown by its first and last halves of that,
// with "...[N bytes left out]..." between them: a byte shown as \xNN takes
// four, and no request should write more than a few kilobytes into a log.
constexpr size_t kLogTextShown = 1024;
std::string log_text(std::string_view text);

}  // namespace examples

#endif
