// The example client's HTTP side, on libcurl: one handle that sends each
// request with the Authorization value given and collects the response's
// status, WWW-Authenticate values, Retry-After and body.
#ifndef ZELAUTH_EXAMPLES_CLIENT_HTTP_H
#define ZELAUTH_EXAMPLES_CLIENT_HTTP_H

#include <curl/curl.h>

#include <string>
#include <vector>

#include "client_options.h"

namespace examples {

// At most this much of a response body is kept: any server could send
// more than the client's memory holds.
constexpr size_t kBodyKept = 1 << 20;

struct Response {
  long status = 0;
  std::vector<std::string> challenges;
  std::string retry_after, body;  // the body's first kBodyKept bytes
  size_t body_left_out = 0;       // and the bytes after them, counted
  bool challenge_open = false;    // the last header line was WWW-Authenticate
};

// The request target of url as the uri directive names it: path and query;
// scheme gets the URL's scheme (libcurl writes it in lower case). False
// when url does not parse.
bool request_target(const std::string &url, std::string &target, std::string &scheme);

// The reason phrase of the statuses the example server sends and of the
// redirects (which the client does not follow); "" for others.
const char *reason(long status);

class Http {
 public:
  ~Http();
  bool init(const ClientOptions &opt);
  // Sends the request (with authorization unless it is empty) on the same
  // handle, so that libcurl keeps the connection open between requests.
  CURLcode send(const std::string &authorization, Response &response);

 private:
  CURL *handle_ = nullptr;
  struct curl_slist *headers_ = nullptr;
};

}  // namespace examples

#endif
