// The example client's HTTP side, on libcurl.
#include "client_http.h"

#include <string.h>
#include <strings.h>

#include <algorithm>

namespace examples {

namespace {

std::string trimmed(const char *text, size_t length) {
  std::string value(text, length);
  size_t a = value.find_first_not_of(" \t");
  size_t b = value.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
}

std::string header_value(const char *line, size_t length, const char *name) {
  size_t n = strlen(name);
  if (length <= n || strncasecmp(line, name, n) != 0 || line[n] != ':') return std::string();
  return trimmed(line + n + 1, length - n - 1);
}

size_t on_header(char *line, size_t size, size_t count, void *user) {
  auto *response = static_cast<Response *>(user);
  size_t length = size * count;
  if (length >= 5 && strncmp(line, "HTTP/", 5) == 0) {  // a new response (after 100 Continue)
    response->challenges.clear();
    response->retry_after.clear();
  }
  // A line that begins with a space or a tab goes on with the field before
  // it (obs-fold, RFC 7230 section 3.2.4): one space in its place.
  const bool folded = length > 0 && (line[0] == ' ' || line[0] == '\t');
  if (folded && response->challenge_open) {
    std::string rest = trimmed(line, length);
    if (!rest.empty()) response->challenges.back() += " " + rest;
    return length;
  }
  std::string value = header_value(line, length, "WWW-Authenticate");
  response->challenge_open = !value.empty();
  if (!value.empty()) response->challenges.push_back(value);
  value = header_value(line, length, "Retry-After");
  if (!value.empty()) response->retry_after = value;
  return length;
}

size_t on_body(char *data, size_t size, size_t count, void *user) {
  auto *response = static_cast<Response *>(user);
  const size_t length = size * count;
  const size_t kept = std::min(length, kBodyKept - response->body.size());
  response->body.append(data, kept);
  response->body_left_out += length - kept;
  return length;
}

}  // namespace

bool request_target(const std::string &url, std::string &target, std::string &scheme) {
  CURLU *handle = curl_url();
  if (!handle) return false;
  char *path = nullptr, *query = nullptr, *name = nullptr;
  // As libcurl writes its request line: the path with bytes outside ASCII
  // percent-encoded, the query as it is, and a '?' before an empty query.
  bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_SCHEME, &name, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_PATH, &path, CURLU_URLENCODE) == CURLUE_OK;
  if (ok) {
    scheme = name ? name : "";
    target = path && *path ? path : "/";
    if (curl_url_get(handle, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query)
      target += std::string("?") + query;
  }
  curl_free(name);
  curl_free(path);
  curl_free(query);
  curl_url_cleanup(handle);
  return ok;
}

const char *reason(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

Http::~Http() {
  curl_slist_free_all(headers_);
  if (handle_) curl_easy_cleanup(handle_);
}

bool Http::init(const ClientOptions &opt) {
  handle_ = curl_easy_init();
  if (!handle_) return false;
  curl_easy_setopt(handle_, CURLOPT_URL, opt.url.c_str());
  curl_easy_setopt(handle_, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
  curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, on_body);
  if (opt.method == "HEAD") {
    curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L);
  } else {
    if (opt.have_data) {
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, opt.data.c_str());
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(opt.data.size()));
    }
    if (opt.method != (opt.have_data ? "POST" : "GET"))
      curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, opt.method.c_str());
  }
  return true;
}

CURLcode Http::send(const std::string &authorization, Response &response) {
  curl_slist_free_all(headers_);
  headers_ = curl_slist_append(nullptr, "Expect:");
  if (!authorization.empty())
    headers_ = curl_slist_append(headers_, ("Authorization: " + authorization).c_str());
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  response = Response();
  curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &response);
  CURLcode code = curl_easy_perform(handle_);
  if (code == CURLE_OK) curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &response.status);
  return code;
}

}  // namespace examples
