// digest_client: an HTTP client on libcurl that answers Digest and Basic
// challenges with zelauth. libcurl's own authentication stays off: the
// client reads the WWW-Authenticate values itself and sends the
// Authorization value that the library builds.
//
// The "guide:" comments mark the region that docs/interop.md shows.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <curl/curl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client_http.h"
#include "client_options.h"
#include "log_text.h"
#include "read_password.h"
#include "secret.h"
#include "zelauth.hpp"

namespace {

namespace za = zelauth;

using examples::ClientOptions;
using examples::Http;
using examples::Response;
using examples::kClientProgram;

// ------------------------------------------------------ challenge texts

const char kTchars[] = "!#$%&'*+-.^_`|~0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The elements of a comma list, each [first, second) past its leading white
// space: split at commas outside quoted strings, where a backslash escapes
// the byte after it, as the library splits them.
std::vector<std::pair<size_t, size_t>> elements(const std::string &value) {
  std::vector<std::pair<size_t, size_t>> found;
  for (size_t p = 0; p < value.size();) {
    const size_t s = value.find_first_not_of(" \t", p);
    if (s == std::string::npos) break;
    size_t e = s;
    for (bool quoted = false; e < value.size() && (quoted || value[e] != ','); ++e) {
      if (quoted && value[e] == '\\') ++e;
      else if (value[e] == '"') quoted = !quoted;
    }
    e = std::min(e, value.size());
    found.emplace_back(s, e);
    p = e + 1;
  }
  return found;
}

// The Digest challenges among the values, each as a text of its own: an
// element that begins with a token not followed by '=' begins a challenge.
std::vector<std::string> digest_challenges(const std::vector<std::string> &values) {
  std::vector<std::string> digest;
  for (const auto &value : values) {
    bool in_digest = false;
    for (const auto &[s, e] : elements(value)) {
      const size_t word = strspn(value.c_str() + s, kTchars);
      const size_t after = value.find_first_not_of(" \t", s + word);
      if (word > 0 && (after == std::string::npos || value[after] != '=')) {
        in_digest = word == 6 && strncasecmp(value.c_str() + s, "Digest", 6) == 0;
        if (in_digest) digest.emplace_back();
      }
      if (in_digest) digest.back() += (digest.back().empty() ? "" : ",") + value.substr(s, e - s);
    }
  }
  return digest;
}

// Whether a Digest challenge says stale=true: the server refused an old
// nonce, not the password, so the answer may be sent again under the new
// one. Only a directive counts, never text inside a quoted value.
bool is_stale(const std::string &challenge) {
  bool first = true;
  for (const auto &[s, e] : elements(challenge)) {
    std::string element = challenge.substr(s, e - s);
    if (first) element.erase(0, strspn(element.c_str(), kTchars));  // the scheme word
    first = false;
    const size_t eq = element.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](const std::string &text) {
      size_t a = text.find_first_not_of(" \t");
      size_t b = text.find_last_not_of(" \t");
      return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    };
    std::string value = trim(element.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (strcasecmp(trim(element.substr(0, eq)).c_str(), "stale") == 0) return strcasecmp(value.c_str(), "true") == 0;
  }
  return false;
}

// Why a challenge is not taken, in the words of the client's user.
const char kNoChallenge[] = "no Digest or Basic challenge";
const char kNoQop[] = "a qop this client answers is not offered";

// The library's result 1 also means a value that does not parse; when
// memory can be had, that is what it was.
bool memory_left() {
  void *probe = malloc(1 << 16);
  free(probe);
  return probe != nullptr;
}

std::string refusal_of(auth_error code) {
  switch (code) {
    case AUTH_ERR_WRONG_REQUEST: return kNoChallenge;  // only other schemes
    case AUTH_ERR_NOMEM: return memory_left() ? "no Digest or Basic challenge that parses" : "out of memory";
    case AUTH_ERR_BAD_HEADER: return "a malformed or incomplete challenge";
    case AUTH_ERR_NO_ALGORITHM:
    case AUTH_ERR_WRONG_ALGORITHM:
      return "no algorithm this client computes (MD5, SHA-256, SHA-512-256, each also -sess where a qop is offered)";
    case AUTH_ERR_WRONG_QOP: return kNoQop;
    case AUTH_ERR_BAD_VALUE:
      return "a value that no Authorization header can carry "
             "(a control character; in Basic, ':' in the user name)";
    default: return std::string(za::error2str(code));
  }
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
    // Basic only where no Digest is offered: a Digest challenge this client
    // cannot answer is refused, never answered with the password in clear.
    const std::vector<std::string> digest = digest_challenges(challenges);
    std::vector<const char *> values;
    for (const auto &value : digest.empty() ? challenges : digest) values.push_back(value.c_str());
    auto taken = za::parse_from_challenges(config_, method.c_str(), uri.c_str(), values.data(), values.size());
    request_ = std::move(taken.value);
    if (!taken) return refusal_of(taken.code);
    if (!za::credentials_needed(request_)) return "the challenge asks for no credentials";
    auth_error code = za::set_credentials(request_, user.c_str(), password.c_str());  // Digest keeps only HA1
    if (code != AUTH_OK) return refusal_of(code);
    return std::string();
  }

  bool ready() const { return static_cast<bool>(request_); }
  const char *scheme() const { return request_ ? auth_scheme2str(request_->scheme) : ""; }

  // The next Authorization value (Digest: with the next nonce count, which
  // goes to nc), or the library's code for why it cannot be built
  // (AUTH_ERR_BAD_VALUE: a value that no header can carry, such as a user
  // name holding CR or LF).
  auth_error answer(const std::string &body, std::string &value, std::string &nc) {
    if (za::body_hash_needed(request_)) {
      auth_error code = za::set_body_hash(request_, body);
      if (code != AUTH_OK) return code;
    }
    auto authorization = za::create_response(request_);
    if (!authorization) return authorization.code;
    value = za::view(authorization.value);
    nc = request_->scheme == AUTH_SCHEME_DIGEST ? za::field(request_, AUTH_HDRFIELD_NC) : "";
    return AUTH_OK;
  }

 private:
  za::config config_;
  za::request request_;  // declared after config_: released before it
};
// guide: end

// Sends the requests; the exit status of the program.
int run(const ClientOptions &opt, Authorizer &auth, Http &http, const std::string &target) {
  int status = 0;
  for (unsigned long round = 1; round <= opt.repeat; ++round) {
    bool resent = false;
    for (;;) {
      std::string authorization, nc;
      if (auth_error why = auth.ready() ? auth.answer(opt.data, authorization, nc) : AUTH_OK) {
        fprintf(stderr, "%s: cannot build the Authorization value: %s\n", kClientProgram, auth_error2str(why));
        return 1;
      }
      if (opt.verbose && !authorization.empty()) fprintf(stderr, "> Authorization: %s\n", authorization.c_str());
      Response response;
      CURLcode code = http.send(authorization, response);
      if (code != CURLE_OK) {
        fprintf(stderr, "%s: %s: %s\n", kClientProgram, opt.url.c_str(), curl_easy_strerror(code));
        return 3;
      }
      if (opt.verbose)  // escaped, as the Retry-After below
        for (const auto &value : response.challenges)
          fprintf(stderr, "< WWW-Authenticate: %s\n", examples::log_text(value).c_str());
      const std::string phrase = examples::reason(response.status);
      std::string line = std::to_string(response.status) + (phrase.empty() ? "" : " " + phrase);
      bool again = false;
      if (response.status == 401) {
        bool stale = false;
        for (const auto &challenge : digest_challenges(response.challenges)) stale = stale || is_stale(challenge);
        std::string refusal = authorization.empty() ? "no credentials sent"
                              : stale              ? "stale nonce"
                                                   : "credentials refused";
        // The library finds a Digest or Basic challenge among them, in any
        // header field and at any place in one; its "unknown scheme" means
        // there is none.
        std::string error = response.challenges.empty()
                                ? kNoChallenge
                                : auth.take(opt.method, target, response.challenges, opt.user, opt.password);
        if (error == kNoChallenge) {
          line += ": " + refusal + ", " + kNoChallenge;
        } else {
          if (!error.empty()) {
            line += ": " + refusal + ", challenge not taken: " + error;
            bool auth_int_offered = false;  // what the option would have answered
            for (const auto &value : response.challenges)
              auth_int_offered = auth_int_offered || value.find("auth-int") != std::string::npos;
            if (!opt.auth_int && auth_int_offered && error == kNoQop)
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
      // What the server sent is shown escaped, so that it cannot drive the
      // user's terminal.
      if (!response.retry_after.empty()) line += ", Retry-After " + examples::log_text(response.retry_after);
      printf("%s\n", line.c_str());
      if (opt.show_body) {
        fwrite(response.body.data(), 1, response.body.size(), stdout);
        if (response.body_left_out) printf("\n[%zu more bytes not kept]\n", response.body_left_out);
      }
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
  ClientOptions opt;
  int parsed = examples::parse_client_options(argc, argv, opt);
  if (parsed) return parsed == 2 ? 0 : 2;
  if (!opt.have_password && !examples::read_password("Password: ", opt.password)) {
    fprintf(stderr, "%s: no password given (--password, or one line on standard input)\n", kClientProgram);
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    fprintf(stderr, "%s: cannot initialise libcurl\n", kClientProgram);
    return 3;
  }
  int status;
  {
    std::string target, scheme;
    Authorizer auth;
    Http http;
    if (!examples::request_target(opt.url, target, scheme)) {
      fprintf(stderr, "%s: cannot parse the URL '%s'\n", kClientProgram, opt.url.c_str());
      status = 2;
    } else if (scheme != "http" && scheme != "https") {  // libcurl would read a file or speak FTP
      fprintf(stderr, "%s: '%s' is not an http:// or https:// URL\n", kClientProgram, opt.url.c_str());
      status = 2;
    } else if (!auth.init(opt.auth_int) || !http.init(opt)) {
      fprintf(stderr, "%s: out of memory\n", kClientProgram);
      status = 3;
    } else {
      status = run(opt, auth, http, target);
    }
  }
  examples::wipe(opt.password);
  curl_global_cleanup();
  return status;
}
