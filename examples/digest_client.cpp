// digest_client: an HTTP client on libcurl that answers Digest and Basic
// challenges with zelauth. libcurl's own authentication stays off: the
// client reads the WWW-Authenticate values itself and sends the
// Authorization value that the library builds.
//
// The "guide:" comments mark the region that docs/interop.md shows.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <curl/curl.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_line.h"
#include "read_password.h"
#include "secret.h"
#include "zelauth.hpp"

namespace {

namespace za = zelauth;

const char kProgram[] = "digest_client";

struct Options {
  std::string url, user, password, method, data;
  bool have_password = false, have_data = false;
  unsigned long repeat = 1;
  bool auth_int = false, verbose = false, show_body = false;
};

void usage(FILE *out) {
  fprintf(out,
          "Usage: %s [options] URL\n"
          "Sends a request, answers a 401 challenge with Digest (or Basic, when the\n"
          "server offers no Digest) and prints one line per response.\n"
          "\n"
          "  -u, --user NAME       user name (required)\n"
          "  -p, --password TEXT   password; without it the password is read from the\n"
          "                        terminal without echo, or as one line of standard input\n"
          "  -n, --repeat N        send N requests under one nonce, each with the next\n"
          "                        nonce count; a refused one takes the new challenge\n"
          "                        (default 1)\n"
          "  -X, --request METHOD  request method (default GET, or POST with --data)\n"
          "  -d, --data TEXT       request body\n"
          "      --auth-int        answer with qop auth-int when the server offers it\n"
          "      --show-body       print each response body after its status line\n"
          "  -v, --verbose         show the WWW-Authenticate and Authorization values\n"
          "  -h, --help            this text\n"
          "\n"
          "Exit status: 0 when every request ended in a 2xx response, 1 when one did\n"
          "not, 2 for a usage error, 3 when the transfer itself failed.\n",
          kProgram);
}

// 0: run; 1: error; 2: help printed.
int parse_options(int argc, char **argv, Options &opt) {
  enum { OPT_AUTH_INT = 256, OPT_SHOW_BODY };
  static const struct option longopts[] = {
      {"user", required_argument, nullptr, 'u'},
      {"password", required_argument, nullptr, 'p'},
      {"repeat", required_argument, nullptr, 'n'},
      {"request", required_argument, nullptr, 'X'},
      {"data", required_argument, nullptr, 'd'},
      {"auth-int", no_argument, nullptr, OPT_AUTH_INT},
      {"show-body", no_argument, nullptr, OPT_SHOW_BODY},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  int c;
  opterr = 0;  // our messages name the program by its short name
  while ((c = getopt_long(argc, argv, ":u:p:n:X:d:vh", longopts, nullptr)) != -1) {
    switch (c) {
      case 'u': opt.user = optarg; break;
      case 'p': opt.password = optarg; opt.have_password = true; break;
      case 'n': {
        uint32_t repeat = 0;
        if (!examples::option_number(kProgram, longopts, c, optarg, 1, 1000000, repeat)) return 1;
        opt.repeat = repeat;
        break;
      }
      case 'X': opt.method = optarg; break;
      case 'd': opt.data = optarg; opt.have_data = true; break;
      case OPT_AUTH_INT: opt.auth_int = true; break;
      case OPT_SHOW_BODY: opt.show_body = true; break;
      case 'v': opt.verbose = true; break;
      case 'h': usage(stdout); return 2;
      default: examples::report_option_error(kProgram, c, argv); return 1;
    }
  }
  if (optind + 1 != argc) {
    fprintf(stderr, "%s: exactly one URL expected (see --help)\n", kProgram);
    return 1;
  }
  opt.url = argv[optind];
  if (opt.user.empty()) {
    fprintf(stderr, "%s: --user is required\n", kProgram);
    return 1;
  }
  if (opt.method.empty()) opt.method = opt.have_data ? "POST" : "GET";
  return 0;
}

// ------------------------------------------------------ challenge texts

// Whether a challenge says stale=true: the server refused an old nonce, not
// the password, so the answer may be sent again under the new one.
bool is_stale(const std::string &challenge) {
  size_t start = challenge.find(' ');
  while (start != std::string::npos && start < challenge.size()) {
    size_t end = start + 1;
    bool quoted = false;
    while (end < challenge.size() && (quoted || challenge[end] != ',')) {
      if (challenge[end] == '"') quoted = !quoted;
      ++end;
    }
    std::string token = challenge.substr(start + 1, end - start - 1);
    size_t eq = token.find('=');
    if (eq != std::string::npos) {
      auto trim = [](std::string text) {
        size_t a = text.find_first_not_of(" \t\"");
        size_t b = text.find_last_not_of(" \t\"");
        return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
      };
      if (strcasecmp(trim(token.substr(0, eq)).c_str(), "stale") == 0)
        return strcasecmp(trim(token.substr(eq + 1)).c_str(), "true") == 0;
    }
    start = end < challenge.size() ? end : std::string::npos;
  }
  return false;
}

// ------------------------------------------------- the library's calls

// The client's side of zelauth: its configuration (with the one client
// context that carries our client nonce and the nonce count) and the
// request made from the last challenge. Every auth_* call of the client
// is in this class.
// guide: client
class Authorizer {
 public:
  bool init(bool auth_int) {
    config_ = za::create_client_config(AUTH_PROTOCOL_HTTP);  // accepts MD5
    if (!config_) return false;
    for (const char *name : {"MD5-sess", "SHA-256", "SHA-256-sess", "SHA-512-256", "SHA-512-256-sess"})
      if (stringlist_append_string(&config_->algorithms, name) < 0) return false;
    return !auth_int || stringlist_append_string(&config_->qops, "auth-int") >= 0;
  }

  // Takes in the strongest of the challenges and stores the credentials;
  // empty on success, otherwise why no challenge can be answered.
  std::string take(const std::string &method, const std::string &uri, const std::vector<std::string> &challenges,
                   const std::string &user, const std::string &password) {
    request_.reset();
    std::vector<const char *> values;
    for (const auto &value : challenges) values.push_back(value.c_str());
    auto taken = za::parse_from_challenges(config_, method.c_str(), uri.c_str(), values.data(), values.size());
    request_ = std::move(taken.value);
    if (!taken) return std::string(za::error2str(taken.code));
    if (!za::credentials_needed(request_)) return "the challenge asks for no credentials";
    auth_error code = za::set_credentials(request_, user.c_str(), password.c_str());  // Digest keeps only HA1
    if (code != AUTH_OK) return std::string(za::error2str(code));
    return std::string();
  }

  bool ready() const { return static_cast<bool>(request_); }
  const char *scheme() const { return request_ ? auth_scheme2str(request_->scheme) : ""; }

  // The next Authorization value (Digest: with the next nonce count, which
  // goes to nc); false when it cannot be built.
  bool answer(const std::string &body, std::string &value, std::string &nc) {
    if (za::body_hash_needed(request_) && za::set_body_hash(request_, body) != AUTH_OK) return false;
    auto authorization = za::create_response(request_);
    if (!authorization || !authorization.value) return false;
    value = za::view(authorization.value);
    nc = request_->scheme == AUTH_SCHEME_DIGEST ? za::field(request_, AUTH_HDRFIELD_NC) : "";
    return true;
  }

 private:
  za::config config_;
  za::request request_;  // declared after config_: released before it
};
// guide: end

// ----------------------------------------------------------------- HTTP

struct Response {
  long status = 0;
  std::vector<std::string> challenges;
  std::string retry_after, body;
};

std::string header_value(const char *line, size_t length, const char *name) {
  size_t n = strlen(name);
  if (length <= n || strncasecmp(line, name, n) != 0 || line[n] != ':') return std::string();
  std::string value(line + n + 1, length - n - 1);
  size_t a = value.find_first_not_of(" \t");
  size_t b = value.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
}

size_t on_header(char *line, size_t size, size_t count, void *user) {
  auto *response = static_cast<Response *>(user);
  size_t length = size * count;
  if (length >= 5 && strncmp(line, "HTTP/", 5) == 0) {  // a new response (after 100 Continue)
    response->challenges.clear();
    response->retry_after.clear();
  }
  std::string value = header_value(line, length, "WWW-Authenticate");
  if (!value.empty()) response->challenges.push_back(value);
  value = header_value(line, length, "Retry-After");
  if (!value.empty()) response->retry_after = value;
  return length;
}

size_t on_body(char *data, size_t size, size_t count, void *user) {
  static_cast<Response *>(user)->body.append(data, size * count);
  return size * count;
}

// The request target of url as the uri directive names it: path and query.
bool request_target(const std::string &url, std::string &target) {
  CURLU *handle = curl_url();
  if (!handle) return false;
  char *path = nullptr, *query = nullptr;
  bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_PATH, &path, 0) == CURLUE_OK;
  if (ok) {
    target = path && *path ? path : "/";
    if (curl_url_get(handle, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query && *query)
      target += std::string("?") + query;
  }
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

class Http {
 public:
  ~Http() {
    curl_slist_free_all(headers_);
    if (handle_) curl_easy_cleanup(handle_);
  }

  bool init(const Options &opt) {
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

  // Sends the request (with authorization unless it is empty) on the same
  // handle, so that libcurl keeps the connection open between requests.
  CURLcode send(const std::string &authorization, Response &response) {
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

 private:
  CURL *handle_ = nullptr;
  struct curl_slist *headers_ = nullptr;
};

// Sends the requests; the exit status of the program.
int run(const Options &opt, Authorizer &auth, Http &http, const std::string &target) {
  int status = 0;
  for (unsigned long round = 1; round <= opt.repeat; ++round) {
    bool resent = false;
    for (;;) {
      std::string authorization, nc;
      if (auth.ready() && !auth.answer(opt.data, authorization, nc)) {
        fprintf(stderr, "%s: cannot build the Authorization value\n", kProgram);
        return 1;
      }
      if (opt.verbose && !authorization.empty()) fprintf(stderr, "> Authorization: %s\n", authorization.c_str());
      Response response;
      CURLcode code = http.send(authorization, response);
      if (code != CURLE_OK) {
        fprintf(stderr, "%s: %s: %s\n", kProgram, opt.url.c_str(), curl_easy_strerror(code));
        return 3;
      }
      if (opt.verbose)
        for (const auto &value : response.challenges) fprintf(stderr, "< WWW-Authenticate: %s\n", value.c_str());
      std::string line = std::to_string(response.status) + " " + reason(response.status);
      bool again = false;
      if (response.status == 401) {
        bool stale = false;
        for (const auto &value : response.challenges) stale = stale || is_stale(value);
        std::string refusal = authorization.empty() ? "no credentials sent"
                              : stale              ? "stale nonce"
                                                   : "credentials refused";
        // The library finds a Digest or Basic challenge among them, in any
        // header field and at any place in one; its "unknown scheme" means
        // there is none.
        const std::string no_scheme(za::error2str(AUTH_ERR_WRONG_REQUEST));
        std::string error = response.challenges.empty()
                                ? no_scheme
                                : auth.take(opt.method, target, response.challenges, opt.user, opt.password);
        if (error == no_scheme) {
          line += ": " + refusal + ", no Digest or Basic challenge";
        } else {
          if (!error.empty()) {
            line += ": " + refusal + ", challenge not taken: " + error;
            bool auth_int_offered = false;  // what the option would have answered
            for (const auto &value : response.challenges)
              auth_int_offered = auth_int_offered || value.find("auth-int") != std::string::npos;
            if (!opt.auth_int && auth_int_offered && error == za::error2str(AUTH_ERR_WRONG_QOP))
              line += " (qop auth-int is answered with --auth-int)";
          } else {
            line += ": " + refusal + ", " + auth.scheme() + " challenge taken";
            // A first challenge or a stale nonce is answered at once; a
            // refused password is not tried twice in one round.
            again = !resent && (authorization.empty() || stale);
          }
        }
      } else if (!nc.empty()) {
        line += std::string(": ") + auth.scheme() + " nc=" + nc;
      } else if (!authorization.empty()) {
        line += std::string(": ") + auth.scheme();
      }
      if (!response.retry_after.empty()) line += ", Retry-After " + response.retry_after;
      printf("%s\n", line.c_str());
      if (opt.show_body) fputs(response.body.c_str(), stdout);
      fflush(stdout);
      if (again) {
        resent = true;
        continue;
      }
      if (response.status < 200 || response.status > 299) status = 1;
      break;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  int parsed = parse_options(argc, argv, opt);
  if (parsed) return parsed == 2 ? 0 : 2;
  if (!opt.have_password && !examples::read_password("Password: ", opt.password)) {
    fprintf(stderr, "%s: no password given\n", kProgram);
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    fprintf(stderr, "%s: cannot initialise libcurl\n", kProgram);
    return 3;
  }
  int status;
  {
    std::string target;
    Authorizer auth;
    Http http;
    if (!request_target(opt.url, target)) {
      fprintf(stderr, "%s: cannot parse the URL '%s'\n", kProgram, opt.url.c_str());
      status = 2;
    } else if (!auth.init(opt.auth_int) || !http.init(opt)) {
      fprintf(stderr, "%s: out of memory\n", kProgram);
      status = 3;
    } else {
      status = run(opt, auth, http, target);
    }
  }
  examples::wipe(opt.password);
  curl_global_cleanup();
  return status;
}
