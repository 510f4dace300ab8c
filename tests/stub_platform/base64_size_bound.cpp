// A platform whose cbase64_decode_size gives room for the text rather than
// its exact count (three bytes for every four characters, padding
// included), as many Base64 codes size their buffers: Basic credentials
// are still taken, and text that is no canonical Base64 still refused. The
// program's own cbase64_decode_size takes the place of the platform's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "zelauth.h"

extern "C" size_t cbase64_decode_size(int, const char *, size_t length) { return (length + 3) / 4 * 3; }

namespace {

struct row {
  const char *encoded;
  const char *password; /* null: refused as a bad header */
  const char *why;
};

const row kRows[] = {
    {"QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "open sesame", "two pad characters: room for two bytes more"},
    {"QWxhZGRpbjpvcGVuISE=", "open!!", "one pad character"},
    {"QWxhZGRpbjpvcGVu", "open", "no padding: the room is the count"},
    {"QWxhZGRpbjpvcGVu!!!!", nullptr, "a valid prefix and junk"},
    {"QWxhZGRpbjpvcGVuIQ==QQ==", nullptr, "data after the padding"},
    {"QWxhZGRpbjpvcGVuAG9wZW4=", nullptr, "a decoded NUL"},
};

TEST(Base64SizeBound, BasicCredentialsAreTaken) {
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
  ASSERT_NE(server, nullptr);
  server->schemes = AUTH_SCHEME_BASIC;
  for (const row &r : kRows) {
    SCOPED_TRACE(r.why);
    const std::string header = std::string("Basic ") + r.encoded;
    auth_request *request = nullptr;
    const auth_error rc = auth_parse_from_response(server, "GET", header.c_str(), 1, &request);
    if (!r.password) {
      EXPECT_EQ(rc, AUTH_ERR_BAD_HEADER);
    } else {
      ASSERT_EQ(rc, AUTH_OK);
      EXPECT_STREQ(auth_request_get_user(request), "Aladdin");
      EXPECT_EQ(auth_verify_request(request, r.password), AUTH_OK);
    }
    auth_free_request(request);
  }
  auth_free_config(server);
}

}  // namespace
