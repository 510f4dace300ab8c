#include "log_text.h"

namespace examples {

std::string log_text(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char ch : text) {
    switch (ch) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (ch < 0x20 || ch == 0x7f) {
          out += "\\x";
          out += digits[ch >> 4];
          out += digits[ch & 15];
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out;
}

}  // namespace examples
