/* The client's Digest answers against curl's: the MD5 cases of curl's own
 * test suite (its challenges, users, passwords, methods and uris, and the
 * Authorization values it expects from curl), answered by our client with
 * the same inputs. Each directive curl sends must come out alike; our
 * client also names algorithm=MD5 where curl leaves it out, which is the
 * same default. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "zelauth.h"

namespace {

struct curl_case {
  const char *reason;
  const char *challenge;
  const char *user, *password, *method, *uri;
  const char *cnonce, *nc;  // null when curl answered without qop
  const char *curl_value;   // the Authorization (or Proxy-Authorization) value curl sends
};

#include "data/curl_digest_cases.inc"

const char *g_cnonce;

int32_t row_cnonce(void *, char **field) {
  *field = strdup(g_cnonce);
  return *field != nullptr;
}

std::string get(const auth_request *r, auth_hdrfield f) {
  const char *v = auth___request_get(r, f);
  return v ? v : "";
}

TEST(CurlCases, AnswersEqualCurls) {
  for (const curl_case &c : kCurlCases) {
    SCOPED_TRACE(std::string(c.reason) + "; curl sends: " + c.curl_value);
    g_cnonce = c.cnonce ? c.cnonce : "unused0";
    auth_config *config = auth_create_client_config(AUTH_PROTOCOL_HTTP);
    ASSERT_NE(config, nullptr);
    config->nonce_cb = row_cnonce;
    auth_request *r = nullptr;
    const auth_error intake = auth_parse_from_challenge(config, c.method, c.uri, c.challenge, nullptr, &r);
    ASSERT_EQ(intake, AUTH_OK) << auth_error2str(intake);
    ASSERT_EQ(auth_request_set_credentials(r, c.user, c.password), AUTH_OK);
    // curl's nonce count: answers made on this request before.
    const unsigned long count = c.nc ? strtoul(c.nc, nullptr, 16) : 1;
    char *ours = nullptr;
    for (unsigned long i = 0; i < count; ++i) {
      free(ours);
      ours = nullptr;
      ASSERT_EQ(auth_create_response(r, &ours), AUTH_OK);
    }
    auth_request *mine = nullptr, *theirs = nullptr;
    ASSERT_EQ(auth___parse_from_http_header(c.method, ours, &mine), AUTH_OK) << ours;
    ASSERT_EQ(auth___parse_from_http_header(c.method, c.curl_value, &theirs), AUTH_OK);
    for (auth_hdrfield f : {AUTH_HDRFIELD_USERNAME, AUTH_HDRFIELD_REALM, AUTH_HDRFIELD_NONCE,
                            AUTH_HDRFIELD_DIGEST_URI, AUTH_HDRFIELD_RESPONSE, AUTH_HDRFIELD_OPAQUE,
                            AUTH_HDRFIELD_QOP, AUTH_HDRFIELD_NC, AUTH_HDRFIELD_CNONCE})
      EXPECT_EQ(get(mine, f), get(theirs, f)) << auth_hdrfield2str(f) << " in ours: " << ours;
    const std::string algorithm = get(theirs, AUTH_HDRFIELD_ALGORITHM);
    EXPECT_EQ(strcasecmp(get(mine, AUTH_HDRFIELD_ALGORITHM).c_str(), algorithm.empty() ? "MD5" : algorithm.c_str()), 0);
    auth_free_request(mine);
    auth_free_request(theirs);
    free(ours);
    auth_free_request(r);
    auth_free_config(config);
  }
}

}  // namespace
