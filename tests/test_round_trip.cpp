/* In-process round trips: a client configuration answers the challenges of
 * a server configuration, and the server verifies the answers. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fault.h"
#include "zelauth.h"

namespace {

constexpr int32_t kClientId = 42;
constexpr char kRealm[] = "Home";
constexpr char kUser[] = "user";
constexpr char kPassword[] = "secret";
constexpr char kBody[] = "<soap:Envelope>\0binary tail";  // NUL inside: hashed by length
constexpr size_t kBodyLength = sizeof kBody - 1;

std::string field(const auth_request *r, auth_hdrfield f) { return auth___request_get(r, f); }

/* The server's challenge names only the first algorithm; a client that is
 * to answer with MD5-sess sees it named so. */
std::string as_md5_sess(std::string challenge) {
  const std::string from = "algorithm=MD5,";
  size_t at = challenge.find(from);
  if (at != std::string::npos) challenge.replace(at, from.size(), "algorithm=MD5-sess,");
  return challenge;
}

struct both_sides {
  auth_config *server = nullptr;
  auth_config *client = nullptr;
  ~both_sides() {
    auth_free_config(client);
    auth_free_config(server);
  }
};

/* The server's secret for the user: the password for Basic, HA1 for Digest. */
std::string server_secret(int32_t schemes) {
  if (schemes == AUTH_SCHEME_BASIC) return kPassword;
  char *ha1 = auth_calc_password_hash("MD5", kRealm, kUser, kPassword);
  std::string s = ha1 ? ha1 : "";
  free(ha1);
  return s;
}

TEST(RoundTrip, ClientAgainstServer) {
  struct row {
    const char *reason;
    int32_t schemes;          // what the server offers
    bool md5_sess;            // appended on both sides, answered with
    bool auth_int;            // appended on both sides
    const char *opaque;       // the server's; null keeps the empty default
    const char *password;     // the one the client gives
    const char *server_body;  // null: the body the client hashed
    int answers;              // successive values from one request
    bool replay;              // the last value sent once more
    auth_error want;          // verdict on every answer
    auth_error want_replay;
  };
  const row rows[] = {
      {"Basic", AUTH_SCHEME_BASIC, false, false, nullptr, kPassword, nullptr, 1, false, AUTH_OK,
       AUTH_OK},
      {"Basic, wrong password", AUTH_SCHEME_BASIC, false, false, nullptr, "guess", nullptr, 1,
       false, AUTH_ERR_PASSWORD_MISMATCH, AUTH_OK},
      {"Basic has no count: the same value passes again", AUTH_SCHEME_BASIC, false, false, nullptr,
       kPassword, nullptr, 1, true, AUTH_OK, AUTH_OK},
      {"Digest MD5, auth, empty opaque", AUTH_SCHEME_DIGEST, false, false, nullptr, kPassword,
       nullptr, 1, false, AUTH_OK, AUTH_OK},
      {"Digest with an opaque", AUTH_SCHEME_DIGEST, false, false, "7d1e", kPassword, nullptr, 1,
       false, AUTH_OK, AUTH_OK},
      {"Digest MD5-sess", AUTH_SCHEME_DIGEST, true, false, nullptr, kPassword, nullptr, 1, false,
       AUTH_OK, AUTH_OK},
      {"Digest auth-int", AUTH_SCHEME_DIGEST, false, true, nullptr, kPassword, nullptr, 1, false,
       AUTH_OK, AUTH_OK},
      {"Digest MD5-sess, auth-int, opaque", AUTH_SCHEME_DIGEST, true, true, "5ccc069c", kPassword,
       nullptr, 2, false, AUTH_OK, AUTH_OK},
      {"Basic and Digest offered: Digest is chosen", AUTH_SCHEME_BASIC | AUTH_SCHEME_DIGEST, false,
       false, nullptr, kPassword, nullptr, 1, false, AUTH_OK, AUTH_OK},
      {"three values from one request: nc 1, 2, 3", AUTH_SCHEME_DIGEST, false, false, nullptr,
       kPassword, nullptr, 3, false, AUTH_OK, AUTH_OK},
      {"a replayed value is refused", AUTH_SCHEME_DIGEST, false, false, nullptr, kPassword, nullptr,
       2, true, AUTH_OK, AUTH_ERR_NC_REPLAY},
      {"a replayed MD5-sess auth-int value is refused", AUTH_SCHEME_DIGEST, true, true, nullptr,
       kPassword, nullptr, 1, true, AUTH_OK, AUTH_ERR_NC_REPLAY},
      {"Digest, wrong password", AUTH_SCHEME_DIGEST, false, false, nullptr, "guess", nullptr, 1,
       false, AUTH_ERR_WRONG_RESPONSE, AUTH_OK},
      {"Digest MD5-sess, wrong password", AUTH_SCHEME_DIGEST, true, false, nullptr, "guess",
       nullptr, 1, false, AUTH_ERR_WRONG_RESPONSE, AUTH_OK},
      {"auth-int body changed on the way", AUTH_SCHEME_DIGEST, false, true, nullptr, kPassword,
       "<soap:Envelope/>", 1, false, AUTH_ERR_WRONG_RESPONSE, AUTH_OK},
  };

  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    const bool digest = (c.schemes & AUTH_SCHEME_DIGEST) != 0;
    const int32_t secret_scheme = digest ? AUTH_SCHEME_DIGEST : AUTH_SCHEME_BASIC;
    both_sides sides;
    sides.server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
    sides.client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
    ASSERT_NE(sides.server, nullptr);
    ASSERT_NE(sides.client, nullptr);
    sides.server->schemes = c.schemes;
    if (c.opaque) {
      free(sides.server->opaque);
      sides.server->opaque = strdup(c.opaque);
    }
    for (auth_config *side : {sides.server, sides.client}) {
      if (c.md5_sess) {
        ASSERT_EQ(stringlist_append_string(&side->algorithms, "MD5-sess"), 0);
      }
      if (c.auth_int) {
        ASSERT_EQ(stringlist_append_string(&side->qops, "auth-int"), 0);
      }
    }

    char *issued = auth_create_challenge(sides.server, kClientId);
    ASSERT_NE(issued, nullptr);
    std::string challenge = c.md5_sess ? as_md5_sess(issued) : issued;
    free(issued);

    auth_request *request = nullptr;
    ASSERT_EQ(auth_parse_from_challenge(sides.client, "POST", "/index.html", challenge.c_str(),
                                        nullptr, &request),
              AUTH_OK);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(auth_credentials_needed(request), 1);
    ASSERT_EQ(auth_request_set_credentials(request, kUser, c.password), AUTH_OK);
    if (digest) {
      EXPECT_EQ(field(request, AUTH_HDRFIELD_QOP), c.auth_int ? "auth-int" : "auth");
      EXPECT_EQ(field(request, AUTH_HDRFIELD_ALGORITHM), c.md5_sess ? "MD5-sess" : "MD5");
    }
    if (auth_body_hash_needed(request)) {
      ASSERT_EQ(auth_set_body_hash(request, kBody, kBodyLength), AUTH_OK);
    }

    // The server hashes what it received: the same bytes unless the row
    // changes them. strlen stops at the NUL, so hand over the whole body.
    std::string received = c.server_body ? c.server_body : std::string(kBody, kBodyLength);
    std::string last;
    // The server's intake of a value and its verdict, with the body hashed
    // where the answer's qop asks for it; the request is handed to check.
    auto verdict = [&](const std::string &value, auto check) {
      auth_request *r = nullptr;
      ASSERT_EQ(auth_parse_from_response(sides.server, "POST", value.c_str(), kClientId, &r), AUTH_OK);
      if (auth_body_hash_needed(r)) {
        ASSERT_EQ(auth_set_body_hash(r, received.data(), received.size()), AUTH_OK);
      }
      check(r, auth_verify_request(r, server_secret(secret_scheme).c_str()));
      auth_free_request(r);
    };
    for (int i = 1; i <= c.answers; ++i) {
      SCOPED_TRACE(testing::Message() << "answer " << i);
      char *value = nullptr;
      ASSERT_EQ(auth_create_response(request, &value), AUTH_OK);
      ASSERT_NE(value, nullptr);
      last = value;
      free(value);
      if (digest) {
        char nc[16];
        snprintf(nc, sizeof nc, ",nc=%08x", i);
        EXPECT_NE(last.find(nc), std::string::npos) << last;
      }
      verdict(last, [&](const auth_request *r, auth_error rc) {
        EXPECT_EQ(rc, c.want);
        if (!digest) return;
        ASSERT_NE(r->ctx, nullptr);
        EXPECT_EQ(r->ctx->nc, static_cast<uint32_t>(i));  // used up even when refused
        EXPECT_STREQ(r->ctx->cnonce, sides.client->client_ctx->cnonce);
      });
    }
    if (c.replay) verdict(last, [&](const auth_request *, auth_error rc) { EXPECT_EQ(rc, c.want_replay); });
    auth_free_request(request);
  }
  EXPECT_TRUE(fault::leak_free());
}

/* One Digest exchange: the server's challenge, edited by the row, taken
 * in by the client, the client's value, edited by the row, verified. */
struct exchange {
  const char *user = kUser;
  const char *uri = "/index.html";
  std::string (*edit_challenge)(std::string) = nullptr;
  std::string (*edit_value)(std::string) = nullptr;
};

std::string replace_once(std::string text, const std::string &from, const std::string &to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in " << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

auth_error digest_exchange(const exchange &x, std::string *value_out = nullptr) {
  both_sides sides;
  sides.server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  sides.client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  if (!sides.server || !sides.client) return AUTH_ERR_NOMEM;
  for (auth_config *side : {sides.server, sides.client})
    if (stringlist_append_string(&side->algorithms, "MD5-sess") < 0) return AUTH_ERR_NOMEM;
  char *issued = auth_create_challenge(sides.server, kClientId);
  if (!issued) return AUTH_ERR_NOMEM;
  std::string challenge = x.edit_challenge ? x.edit_challenge(issued) : issued;
  free(issued);

  auth_request *request = nullptr;
  auth_error rc = auth_parse_from_challenge(sides.client, "GET", x.uri, challenge.c_str(), nullptr, &request);
  if (rc != AUTH_OK) return rc;
  char *value = nullptr;
  rc = auth_request_set_credentials(request, x.user, kPassword);
  if (rc == AUTH_OK) rc = auth_create_response(request, &value);
  auth_free_request(request);
  if (rc != AUTH_OK) return rc;
  std::string sent = x.edit_value ? x.edit_value(value) : value;
  free(value);
  if (value_out) *value_out = sent;

  auth_request *r = nullptr;
  rc = auth_parse_from_response(sides.server, "GET", sent.c_str(), kClientId, &r);
  if (rc != AUTH_OK) return rc;
  // The server finds the user under the name as the client meant it.
  EXPECT_STREQ(auth_request_get_user(r), x.user);
  EXPECT_STREQ(auth___request_get(r, AUTH_HDRFIELD_URI), x.uri);
  char *ha1 = auth_calc_password_hash("MD5", kRealm, x.user, kPassword);
  rc = auth_verify_request(r, ha1);
  free(ha1);
  auth_free_request(r);
  return rc;
}

/* Algorithm names are RFC 2617 literals, which compare ignoring case:
 * every spelling of MD5-sess takes the session form on both sides. */
TEST(RoundTrip, AlgorithmNamesIgnoreLetterCase) {
  struct row {
    const char *reason;
    exchange x;
    auth_error want;
  };
  const row rows[] = {
      {"md5 in lower case, as libmicrohttpd writes it",
       {kUser, "/index.html", [](std::string c) { return replace_once(c, "algorithm=MD5,", "algorithm=md5,"); },
        nullptr},
       AUTH_OK},
      {"MD5-SESS: a correct session-key answer passes",
       {kUser, "/index.html", [](std::string c) { return replace_once(c, "algorithm=MD5,", "algorithm=MD5-SESS,"); },
        nullptr},
       AUTH_OK},
      {"md5-Sess too",
       {kUser, "/index.html", [](std::string c) { return replace_once(c, "algorithm=MD5,", "algorithm=md5-Sess,"); },
        nullptr},
       AUTH_OK},
      {"a plain MD5 answer relabelled MD5-SESS is refused",
       {kUser, "/index.html", nullptr,
        [](std::string v) { return replace_once(v, ",algorithm=MD5,", ",algorithm=MD5-SESS,"); }},
       AUTH_ERR_WRONG_RESPONSE},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(digest_exchange(c.x), c.want);
  }
  EXPECT_TRUE(fault::leak_free());
}

/* Values holding quotes, backslashes and commas travel as quoted-pairs and
 * arrive as they were meant. */
TEST(RoundTrip, QuotedValuesArriveAsWritten) {
  struct row {
    const char *reason;
    const char *user, *uri;
    const char *on_the_wire;  // a part of the value as sent
  };
  const row rows[] = {
      {"a quote in the user name", "a\"b", "/index.html", "username=\"a\\\"b\""},
      {"a backslash in the user name", "a\\b", "/index.html", "username=\"a\\\\b\""},
      {"a comma in the user name", "a,b", "/index.html", "username=\"a,b\""},
      {"a user name that tries to add a directive", "bob\", realm=\"evil", "/index.html",
       "username=\"bob\\\", realm=\\\"evil\""},
      {"a backslash at the end", "trailing\\", "/index.html", "username=\"trailing\\\\\""},
      {"all of them in the uri", "u", "/a\"b\\c,d", "uri=\"/a\\\"b\\\\c,d\""},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    exchange x;
    x.user = c.user;
    x.uri = c.uri;
    std::string sent;
    EXPECT_EQ(digest_exchange(x, &sent), AUTH_OK);
    EXPECT_NE(sent.find(c.on_the_wire), std::string::npos) << sent;
  }
  EXPECT_TRUE(fault::leak_free());
}

}  // namespace
