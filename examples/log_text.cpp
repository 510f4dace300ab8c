#include "log_text.h"

#include <stdint.h>

namespace examples {

namespace {

// The length of the UTF-8 sequence at text[i] when it is well formed and
// may be shown as it is, else 0. Not shown: C1 controls (U+0080 to
// U+009F, NEL among them), the line and paragraph separators and the
// bidirectional controls, which log readers take as line breaks or use
// to show a line in another order.
size_t shown_sequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length == 0 || lead > 0xf4 || i + length > text.size()) return 0;
  uint32_t cp = lead & (0x7f >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (byte(i + k) & 0x3f);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;  // overlong, surrogate
  if (cp <= 0x9f || cp == 0x2028 || cp == 0x2029 || (cp >= 0x200e && cp <= 0x200f) ||
      (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069))
    return 0;
  return length;
}

// range escaped onto out. A UTF-8 sequence that the range cuts is shown
// byte by byte.
void append_escaped(std::string &out, std::string_view range) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < range.size(); ++i) {
    const auto ch = static_cast<unsigned char>(range[i]);
    switch (ch) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (ch >= 0x80) {
          if (size_t length = shown_sequence(range, i)) {
            out.append(range.substr(i, length));
            i += length - 1;
            break;
          }
        }
        if (ch < 0x20 || ch >= 0x7f) {
          out += "\\x";
          out += digits[ch >> 4];
          out += digits[ch & 15];
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
}

}  // namespace

std::string log_text(std::string_view text) {
  std::string out;
  if (text.size() <= kLogTextShown) {
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
  }
  // The start and the end, where a log reader looks (a reason comes last).
  const size_t half = kLogTextShown / 2;
  append_escaped(out, text.substr(0, half));
  out += "...[" + std::to_string(text.size() - 2 * half) + " bytes left out]...";
  append_escaped(out, text.substr(text.size() - half));
  return out;
}

}  // namespace examples
