#include "request_path.h"

#include <string_view>
#include <vector>

namespace examples {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where the authority of an absolute-form target (RFC 7230 section 5.3.2)
// begins, after "scheme://"; npos when url has no scheme.
size_t authority_of(std::string_view url) {
  size_t i = 0;
  if (url.empty() || !is_alpha(url[0])) return std::string_view::npos;
  while (i < url.size() && (is_alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.'))
    ++i;
  return url.substr(i, 3) == "://" ? i + 3 : std::string_view::npos;
}

// After "scheme://authority" of an absolute-form target, or url itself
// when it has none.
std::string_view path_part(std::string_view url) {
  const size_t authority = authority_of(url);
  if (authority == std::string_view::npos) return url;
  const size_t slash = url.find('/', authority);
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

std::string origin_form(const std::string &target) {
  const size_t authority = authority_of(target);
  if (authority == std::string::npos) return target;
  const size_t end = target.find_first_of("/?", authority);
  if (end == std::string::npos) return "/";
  return target[end] == '/' ? target.substr(end) : "/" + target.substr(end);
}

bool under_prefix(const char *url, const std::string &prefix) {
  return std::string_view(url).substr(0, prefix.size()) == prefix ||
         resolved_path(url).compare(0, prefix.size(), prefix) == 0;
}

}  // namespace examples
