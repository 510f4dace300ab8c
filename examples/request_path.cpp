#include "request_path.h"

#include <string_view>
#include <vector>

namespace examples {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// After "scheme://authority" of an absolute-form target (RFC 7230 section
// 5.3.2), or url itself when it has none.
std::string_view path_part(std::string_view url) {
  size_t i = 0;
  if (url.empty() || !is_alpha(url[0])) return url;
  while (i < url.size() && (is_alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.'))
    ++i;
  if (url.substr(i, 3) != "://") return url;
  const size_t slash = url.find('/', i + 3);
  return slash == std::string_view::npos ? std::string_view() : url.substr(slash);  // "http://host" is "/"
}

}  // namespace

std::string resolved_path(const char *url) {
  const std::string_view path = path_part(url);
  std::vector<std::string_view> kept;
  std::string_view last;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(at, end - at);
    at = end + 1;
    if (segment.empty()) continue;
    last = segment;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
  }
  // "/a/", "/a/." and "/a/b/.." all name the directory "/a/".
  const bool directory = (!path.empty() && path.back() == '/') || last == "." || last == "..";
  std::string out = "/";
  for (size_t i = 0; i < kept.size(); ++i) {
    out.append(kept[i]);
    if (i + 1 < kept.size() || directory) out += '/';
  }
  return out;
}

bool under_prefix(const char *url, const std::string &prefix) {
  return std::string_view(url).substr(0, prefix.size()) == prefix ||
         resolved_path(url).compare(0, prefix.size(), prefix) == 0;
}

}  // namespace examples
