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

struct Response {
  long status = 0;
  std::vector<std::string> challenges;
  std::string retry_after, body;
};

// The request target of url as the uri directive names it: path and query.
bool request_target(const std::string &url, std::string &target);

// The reason phrase of the statuses the example server sends; "" for others.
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
