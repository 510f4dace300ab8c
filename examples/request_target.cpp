#include "request_target.h"

namespace examples {

namespace {

// Percent-decodes a request target the way libmicrohttpd decodes the path.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto hex = [](char ch) {
      return ch >= '0' && ch <= '9' ? ch - '0'
             : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
             : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    };
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

bool uri_names_path(std::string_view uri, const char *path) {
  return percent_decode(uri.substr(0, uri.find('?'))) == path;
}

}  // namespace examples
