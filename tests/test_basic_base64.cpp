/* The Basic intake takes only Base64 as RFC 4648 writes it, and only
 * credentials that decode whole: no junk after a valid prefix, no NUL
 * inside that would cut the password short, and no other control
 * character (RFC 7617 section 2). */
#include <gtest/gtest.h>

#include <string>

#include "zelauth.h"

namespace {

// Frees the configuration when the test ends, also when a failed ASSERT returns early from inside
// the loop.
struct config_guard {
  auth_config *p;
  ~config_guard() { auth_free_config(p); }
};

TEST(BasicBase64, OnlyCanonicalTextIsTaken) {
  struct row {
    const char *encoded;
    const char *password; /* null: refused as a bad header */
    const char *why;
  };
  // "IQ==" and "IR==" both decode to "!", but R leaves the last of its four unused bits set, so
  // only the first is canonical. "ISF=" fails the same way with two unused bits. The "\xc3\xb6"
  // literal is split before "ffnen" because f is a hex digit and would extend the escape.
  const row rows[] = {
      {"QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "open sesame", "RFC 7617 example, two pad characters"},
      {"QWxhZGRpbjpvcGVu", "open", "a whole last group, no padding needed"},
      {"QWxhZGRpbjpvcGVuIQ==", "open!", "two pad characters"},
      {"QWxhZGRpbjpvcGVuISE=", "open!!", "one pad character"},
      {"QWxhZGRpbjpvcGVu!!!!", nullptr, "a valid prefix and junk"},
      {"QWxhZGRpbjpvcGVu====", nullptr, "a whole group of padding"},
      {"QWxhZGRpbjpvcGVuIQ==QQ==", nullptr, "data after the padding"},
      {"QWxhZGRpbjpvcGVuIQ", nullptr, "padding missing"},
      {"QWxhZGRpbjpvcGVuI", nullptr, "a lone last digit"},
      {"QWxhZGRpbjpvcGVuIR==", nullptr, "bits set after the last byte"},
      {"QWxhZGRpbjpvcGVuISF=", nullptr, "bits set after the last byte, one pad character"},
      {"QWxhZGRpbjpv=GVu", nullptr, "padding inside"},
      {"QWxhZGRpbjpvcGVu-_-_", nullptr, "the URL alphabet"},
      {"QWlmGRMutwisvYUbYL0wBK1=", nullptr, "a decoded NUL would end the password at \"open\""},
      {"AEFsYWRkaW46b3Blbg==", nullptr, "a decoded NUL would leave the user name empty"},
      {"QWxhZGRpbjpvcAllbg==", nullptr, "a tab: RFC 7617 forbids every control character"},
      {"QWxhZGRpbjpvcGVuDQo=", nullptr, "CR LF after the password, which a log line would carry"},
      {"QWxhZH9kaW46b3Blbg==", nullptr, "DEL in the user name"},
      {"QWxhZGRpbjobWzJK", nullptr, "an escape sequence for a terminal"},
      {"QWxhZGRpbjrDtmZmbmVu", "\xc3\xb6" "ffnen", "UTF-8 is allowed"},
      {"QWxhZGRpbjpvcGVugA==", "open\x80", "so is any byte from 0x80 on"},
  };
  config_guard server{auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm")};
  ASSERT_NE(server.p, nullptr);
  // Names Basic explicitly, so that the rows do not depend on which schemes a new configuration
  // allows.
  server.p->schemes = AUTH_SCHEME_BASIC | AUTH_SCHEME_DIGEST;
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    const std::string header = std::string("Basic ") + r.encoded;
    auth_request *request = nullptr;
    const auth_error rc = auth_parse_from_response(server.p, "GET", header.c_str(), 1, &request);
    if (!r.password) {
      // A refusal must also leave request null, so there is nothing to free on this path.
      EXPECT_EQ(rc, AUTH_ERR_BAD_HEADER);
      EXPECT_EQ(request, nullptr);
      continue;
    }
    ASSERT_EQ(rc, AUTH_OK);
    ASSERT_NE(request, nullptr);
    // Every accepted row has the same user name, so the rows differ only in the password.
    // Comparing it as a whole shows that no byte was lost at its end.
    EXPECT_STREQ(auth_request_get_user(request), "Aladdin");
    EXPECT_STREQ(auth___request_get(request, AUTH_HDRFIELD_PASSWORD), r.password);
    // Freed in each round, since the next row starts with a new null pointer and this one would be
    // lost.
    auth_free_request(request);
  }
}

}  // namespace
