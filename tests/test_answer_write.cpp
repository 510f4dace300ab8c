/* Authorization values written by the client: exact texts, escaping, the
 * nonce count and refusals (allocation failures are the sweep's). */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fault.h"
#include "zelauth.h"

namespace {

// The nonce text fixed_cnonce_cb hands out. Each Client constructor replaces it, so with two
// Clients alive the one built last decides the nonce for both.
const char *g_cnonce = "c0ffee01";

// Gives the client a known nonce. The qop form of the response hash covers the nonce, so no exact
// value could be expected without this. Each call returns a fresh heap copy, and the result is 0
// when strdup fails.
int32_t fixed_cnonce_cb(void *, char **field) {
  *field = strdup(g_cnonce);
  return *field != nullptr;
}

// A marker that is neither null nor a real address and is never dereferenced. Comparing against it
// tells an out parameter that was left alone from one that was set to null.
char *const kUntouched = reinterpret_cast<char *>(0x1);

// Building a std::string from a null pointer is undefined, so this needs the getter to return text
// even for a field without a value. The empty qop check in the RFC 2069 test rests on that.
std::string field(const auth_request *r, auth_hdrfield f) { return auth___request_get(r, f); }

// The size test has to come first: with s shorter than tail, the unsigned subtraction would wrap
// to a huge position and compare would throw std::out_of_range.
bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

/* One client configuration and the requests taken in with it. */
class Client {
 public:
  // Keeps only the pointer to cnonce, so the text must outlive the Client. When the configuration
  // cannot be created, config stays null and the constructor still completes; a test has to check
  // config itself.
  explicit Client(auth_protocol protocol = AUTH_PROTOCOL_HTTP, const char *cnonce = "c0ffee01") {
    g_cnonce = cnonce;
    config = auth_create_client_config(protocol);
    if (config) config->nonce_cb = fixed_cnonce_cb;
  }
  // Frees the requests before the configuration they were taken in with. Tests therefore never
  // free what answer() returned.
  ~Client() {
    for (auth_request *r : requests_) auth_free_request(r);
    auth_free_config(config);
  }
  // The destructor frees raw pointers, so a copy would free the same configuration and requests a
  // second time.
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  /* A request answering header, with credentials stored; null on failure. */
  auth_request *answer(const char *header, const char *user, const char *password,
                       const char *uri = "/index.html") {
    auth_request *r = nullptr;
    if (auth_parse_from_challenge(config, "GET", uri, header, nullptr, &r) != AUTH_OK)
      return nullptr;
    // Stored before the credentials are set, so that the destructor also frees a request whose
    // credentials were refused and which the caller never gets to see.
    requests_.push_back(r);
    if (auth_credentials_needed(r) && auth_request_set_credentials(r, user, password) != AUTH_OK)
      return nullptr;
    return r;
  }

  /* The Authorization value as a string; "" with rc set on failure. */
  std::string value(auth_request *r, auth_error *rc = nullptr) {
    char *out = nullptr;
    // On success the text in out belongs to the caller: it is copied into s and then released with
    // free. On failure out is neither read nor freed.
    auth_error e = auth_create_response(r, &out);
    if (rc) *rc = e;
    std::string s = e == AUTH_OK && out ? out : "";
    if (e == AUTH_OK) free(out);
    return s;
  }

  // The count last used, kept in the configuration's client context and not in a request. A
  // missing context reads as 0, so an expected 0 also holds when no context was ever created.
  uint32_t count() const { return config->client_ctx ? config->client_ctx->nc : 0; }

  auth_config *config = nullptr;

 private:
  // Grows until the Client ends, so an earlier request stays usable after later ones are taken in.
  // CountRunsOnAcrossChallenges goes back to its first request this way.
  std::vector<auth_request *> requests_;
};

// Has neither opaque nor algorithm. The answer still names algorithm=MD5, and it writes no opaque
// directive at all.
constexpr char kHome[] = "Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=\"auth\"";
// The first answer to kHome for user "user" with password "secret". The response hashes user,
// realm, password, method, uri, nonce, count, cnonce and qop, so changing one of these inputs
// means computing a new response. The algorithm, qop and nc values stand without quotes.
constexpr char kHomeValue1[] =
    "Digest username=\"user\",realm=\"Home\",nonce=\"a1b2c3d4\",uri=\"/index.html\","
    "response=\"79cd2b1f8e06baa6aa3c7af3fc0a5de4\",algorithm=MD5,cnonce=\"c0ffee01\",qop=auth,"
    "nc=00000001";

/* ------------------------------ Exact values ------------------------------ */

TEST(AuthorizationHeader, DigestValuesAreExact) {
  struct row {
    const char *reason;
    const char *challenge;
    const char *cnonce;
    const char *user, *password, *uri;
    const char *force_qop;  // stored after the intake when not null
    const char *want;
  };
  // The first two rows expect the same response, because opaque is echoed but not hashed. The two
  // RFC rows offer both auth and auth-int and are answered with auth. Their passwords differ in
  // one letter, "Circle Of Life" against "Circle of Life", and the hash depends on it.
  const row rows[] = {
      {"empty opaque: cnonce runs straight into qop", kHome, "c0ffee01", "user", "secret",
       "/index.html", nullptr, kHomeValue1},
      {"opaque sits between cnonce and qop, quoted",
       "Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=\"auth\",opaque=\"7d1e\"", "c0ffee01", "user",
       "secret", "/index.html", nullptr,
       "Digest username=\"user\",realm=\"Home\",nonce=\"a1b2c3d4\",uri=\"/index.html\","
       "response=\"79cd2b1f8e06baa6aa3c7af3fc0a5de4\",algorithm=MD5,cnonce=\"c0ffee01\","
       "opaque=\"7d1e\",qop=auth,nc=00000001"},
      {"RFC 2617 3.5 known answer",
       "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
       "0a4f113b", "Mufasa", "Circle Of Life", "/dir/index.html", nullptr,
       "Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri=\"/dir/index.html\","
       "response=\"6629fae49393a05397450978507c4ef1\",algorithm=MD5,cnonce=\"0a4f113b\","
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",qop=auth,nc=00000001"},
      {"RFC 7616 3.9.1 MD5 known answer",
       "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
       "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
       "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "Mufasa", "Circle of Life",
       "/dir/index.html", nullptr,
       "Digest username=\"Mufasa\",realm=\"http-auth@example.org\","
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\",uri=\"/dir/index.html\","
       "response=\"8ca523f5e9506fed4657c9700eebdbec\",algorithm=MD5,"
       "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\","
       "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\",qop=auth,nc=00000001"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    // A new Client for each row starts the count afresh, which is why every expected text can end
    // in nc=00000001.
    Client client(AUTH_PROTOCOL_HTTP, c.cnonce);
    ASSERT_NE(client.config, nullptr);
    auth_request *r = client.answer(c.challenge, c.user, c.password, c.uri);
    ASSERT_NE(r, nullptr);
    if (c.force_qop) {
      ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_QOP, c.force_qop), 1);
    }
    auth_error rc;
    EXPECT_EQ(client.value(r, &rc), c.want);
    EXPECT_EQ(rc, AUTH_OK);
    // One written value uses exactly one count; taking in the challenge and storing the
    // credentials use none.
    EXPECT_EQ(client.count(), 1u);
  }
}

/* A challenge without qop comes from an RFC 2069 server, which hashes
 * H(HA1:nonce:HA2): the answer carries no qop, cnonce or nc (RFC 2617
 * 3.2.2 says they MUST NOT be sent then), and uses no count. The first two
 * rows are curl's test cases 64 and 1229, whose responses curl's answers
 * carry; the last is the same exchange as kHome without its qop. */
TEST(AuthorizationHeader, ChallengeWithoutQopIsAnsweredInTheRfc2069Form) {
  struct row {
    const char *reason;
    const char *challenge, *user, *password, *uri;
    const char *want;
  };
  // The last row has a qop directive with nothing in it. It must give the same form as no
  // directive at all, and a different response from kHomeValue1, since count, cnonce and qop drop
  // out of the hash.
  const row rows[] = {
      {"curl test 64", "Digest realm=\"testrealm\", nonce=\"1053604145\"", "testuser", "testpass", "/64",
       "Digest username=\"testuser\",realm=\"testrealm\",nonce=\"1053604145\",uri=\"/64\","
       "response=\"c55f7f30d83d774a3d2dcacf725abaca\",algorithm=MD5"},
      {"curl test 1229: a user name that needs escaping", "Digest realm=\"testrealm\", nonce=\"1053604145\"",
       "\\user\"", "password", "/1229",
       "Digest username=\"\\\\user\\\"\",realm=\"testrealm\",nonce=\"1053604145\",uri=\"/1229\","
       "response=\"f2694d426040712584c156d3de72b8d6\",algorithm=MD5"},
      {"an empty qop directive is no offer", "Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=\"\"", "user", "secret",
       "/index.html",
       "Digest username=\"user\",realm=\"Home\",nonce=\"a1b2c3d4\",uri=\"/index.html\","
       "response=\"fee84176a2f44a2cddd984bb1cb9a5cb\",algorithm=MD5"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    Client client;
    ASSERT_NE(client.config, nullptr);
    auth_request *r = client.answer(c.challenge, c.user, c.password, c.uri);
    ASSERT_NE(r, nullptr);
    // Holds both for a qop that is missing and for one that is empty; the getter gives the same
    // text for the two.
    EXPECT_EQ(field(r, AUTH_HDRFIELD_QOP), "");
    EXPECT_EQ(client.value(r), c.want);
    EXPECT_EQ(client.count(), 0u);
    // Asks the map itself, because field() could not tell an absent nc from an empty one.
    EXPECT_FALSE(cmm_contains(r->map, "nc"));
  }
}

/* Values go into quoted strings with their quotes and backslashes escaped
 * (RFC 7230 quoted-pair), so that no value can end its string early and
 * add directives; control characters cannot be carried at all. */
TEST(AuthorizationHeader, QuotedValuesAreEscaped) {
  struct row {
    const char *reason;
    const char *user, *uri;
    const char *want_user, *want_uri;  // as they stand between the quotes
  };
  // In the third row an unescaped quote would close the user name after bob and leave realm="evil"
  // as a directive of its own. Escaped, the text reads bob\", realm=\"evil and stays one string.
  const row rows[] = {
      {"a quote", "a\"b", "/x", "a\\\"b", "/x"},
      {"a backslash", "a\\b", "/x", "a\\\\b", "/x"},
      {"an injected directive stays inside the user name", "bob\", realm=\"evil", "/x",
       "bob\\\", realm=\\\"evil", "/x"},
      {"commas need no escape", "a,b", "/p?a=1,2", "a,b", "/p?a=1,2"},
      {"a quote and a backslash in the uri", "u", "/a\"b\\c", "u", "/a\\\"b\\\\c"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    Client client;
    auth_request *r = client.answer(kHome, c.user, "secret", c.uri);
    ASSERT_NE(r, nullptr);
    const std::string v = client.value(r);
    // The searched text includes the opening quote, the closing quote and the comma, so a value
    // that was cut short or had something appended does not match.
    EXPECT_NE(v.find(std::string("username=\"") + c.want_user + "\","), std::string::npos) << v;
    EXPECT_NE(v.find(std::string("uri=\"") + c.want_uri + "\","), std::string::npos) << v;
    // The escaped form has a backslash between the equals sign and the quote, so this text can
    // appear only if a quote was written raw.
    EXPECT_EQ(v.find("realm=\"evil"), std::string::npos) << v;
  }
}

TEST(AuthorizationHeader, ControlCharactersAreRefusedInEveryValue) {
  struct row {
    const char *reason;
    const char *challenge, *user, *uri, *cnonce;
  };
  // Written raw, the CR LF would end the Authorization line, and the rest would be read as a
  // header of its own.
  const char *const lf_user = "bob\r\nX-Injected: 1";
  // Each row puts a control character into one value and leaves the others plain, so a refusal can
  // only come from that value. The range is tried near its ends, with 0x01, 0x1f and DEL. Realm,
  // opaque and nonce are covered too, although they come from the server.
  const row rows[] = {
      {"CR LF in the user name", kHome, lf_user, "/", "c0ffee01"},
      {"a lone LF", kHome, "bob\n", "/", "c0ffee01"},
      {"a tab", kHome, "b\tob", "/", "c0ffee01"},
      {"DEL", kHome, "bob\x7f", "/", "c0ffee01"},
      {"in the uri", kHome, "bob", "/a\rb", "c0ffee01"},
      {"in the realm the server sent", "Digest realm=\"Ho\x01me\",nonce=\"a1b2c3d4\",qop=auth", "bob", "/",
       "c0ffee01"},
      {"in the opaque the server sent", "Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=auth,opaque=\"o\x1f\"", "bob",
       "/", "c0ffee01"},
      {"in the client nonce", kHome, "bob", "/", "c0\nffee01"},
      {"in the RFC 2069 form too", "Digest realm=\"Home\",nonce=\"a\x0b\"", "bob", "/", "c0ffee01"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    Client client(AUTH_PROTOCOL_HTTP, c.cnonce);
    auth_request *r = client.answer(c.challenge, c.user, "secret", c.uri);
    // The intake accepts these values, the server's as well as the caller's. The refusal comes
    // only when the header is written.
    ASSERT_NE(r, nullptr);
    char *out = kUntouched;
    EXPECT_EQ(auth_create_response(r, &out), AUTH_ERR_BAD_VALUE);
    EXPECT_EQ(out, kUntouched);
  }
}

/* The writer looks at values eight bytes at a time: a byte that matters
 * is seen at every position of values of every length. */
TEST(AuthorizationHeader, EveryByteOfAValueIsSeen) {
  Client client;
  // Lengths 1 to 24 cover one, two and three whole groups of eight and every partial group between
  // them. At length 9 and position 8, for example, the byte is alone after a whole group. The
  // loops take in 600 requests, two for each of 300 positions, all held until the Client ends.
  for (size_t length = 1; length <= 24; ++length) {
    for (size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", at " << at);
      std::string user(length, 'u');
      // First a byte that must cause a refusal, then at the same position one that must be
      // escaped: the writer has to notice both kinds everywhere.
      user[at] = '\n';
      auth_request *r = client.answer(kHome, user.c_str(), "secret");
      ASSERT_NE(r, nullptr);
      auth_error rc = AUTH_OK;
      client.value(r, &rc);
      EXPECT_EQ(rc, AUTH_ERR_BAD_VALUE);
      user[at] = '"';
      r = client.answer(kHome, user.c_str(), "secret");
      ASSERT_NE(r, nullptr);
      std::string escaped = user;
      // One byte becomes two, so what follows moves along by one. For length 3 and position 1, u"u
      // is expected as u\"u.
      escaped.replace(at, 1, "\\\"");
      EXPECT_NE(client.value(r).find("username=\"" + escaped + "\","), std::string::npos);
    }
  }
}

TEST(AuthorizationHeader, BasicValueIsSchemeSpaceCredentials) {
  Client client;
  auth_request *r = client.answer("Basic realm=\"WallyWorld\"", "Aladdin", "open sesame");
  ASSERT_NE(r, nullptr);
  // The Base64 of "Aladdin:open sesame". Its 19 bytes are six groups of three and one byte over,
  // hence the two pad characters.
  EXPECT_EQ(client.value(r), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(client.count(), 0u);  // Basic has no nonce count
  EXPECT_FALSE(cmm_contains(r->map, "nc"));
}

/* RFC 7617 section 2: the user-id cannot hold a colon (the server splits
 * at the first one), and neither part may hold a control character. */
TEST(AuthorizationHeader, BasicRefusesWhatTheServerWouldMisread) {
  struct row {
    const char *reason;
    const char *user, *password;
    const char *value; /* null: refused with AUTH_ERR_BAD_VALUE */
  };
  // Only the user name is barred from holding a colon: "a:p:w" splits at the first one into "a"
  // and "p:w", so that row is accepted. Bytes from 0x80 on are not control characters, and the
  // UTF-8 row passes with its bytes unchanged.
  const row rows[] = {
      {"a colon in the user name: read as user \"a\", password \"b:pw\"", "a:b", "pw", nullptr},
      {"a colon at the end of the user name", "a:", "pw", nullptr},
      {"CR LF in the user name", "a\r\nX: 1", "pw", nullptr},
      {"a tab in the user name", "a\tb", "pw", nullptr},
      {"DEL in the password", "a", "p\x7fw", nullptr},
      {"LF in the password", "a", "p\nw", nullptr},
      {"a colon in the password is the password's", "a", "p:w", "Basic YTpwOnc="},
      {"UTF-8 in both", "\xc3\xa4", "\xc3\xb6", "Basic w6Q6w7Y="},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    Client client;
    auth_request *r = client.answer("Basic realm=\"WallyWorld\"", c.user, c.password);
    ASSERT_NE(r, nullptr);
    // Calls the writer directly instead of through value(), which would hide whether a refusal
    // left out alone.
    char *out = kUntouched;
    const auth_error rc = auth_create_response(r, &out);
    if (!c.value) {
      EXPECT_EQ(rc, AUTH_ERR_BAD_VALUE);
      EXPECT_EQ(out, kUntouched);
      continue;
    }
    ASSERT_EQ(rc, AUTH_OK);
    EXPECT_STREQ(out, c.value);
    free(out);
  }
}

/* ------------------------------ The nonce count ------------------------------ */

TEST(AuthorizationHeader, EachDigestValueCarriesTheNextCount) {
  Client client;
  auth_request *r = client.answer(kHome, "user", "secret");
  ASSERT_NE(r, nullptr);
  // Both values come from the same request. Only the count differs between them, and since it is
  // hashed, the response changes with it.
  EXPECT_EQ(client.value(r), kHomeValue1);
  EXPECT_EQ(field(r, AUTH_HDRFIELD_NC), "00000001");
  EXPECT_EQ(client.value(r),
            "Digest username=\"user\",realm=\"Home\",nonce=\"a1b2c3d4\",uri=\"/index.html\","
            "response=\"66a1de060fdb89b5773dbcfa23c1d87a\",algorithm=MD5,cnonce=\"c0ffee01\","
            "qop=auth,nc=00000002");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_NC), "00000002");
  EXPECT_EQ(client.count(), 2u);
}

/* The request keeps the count it sent, which its other computations read
 * (auth___calc_http_digest_response), whatever nc the challenge carried:
 * a value of the count's length is overwritten in place, any other gives
 * way whole. */
TEST(AuthorizationHeader, RequestHoldsTheCountSentWhateverNcTheChallengeHad) {
  struct row {
    const char *reason;
    const char *challenge;
  };
  // The nc a server sends is never a starting point: with "ffffffff" the first value still carries
  // 00000001 and not the wrapped 00000000. The lengths are eight, nine and one, so both ways of
  // replacing the stored text are taken.
  const row rows[] = {
      {"no nc", kHome},
      {"an nc of eight digits", "Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=\"auth\",nc=\"ffffffff\""},
      {"a longer nc", "Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=\"auth\",nc=\"123456789\""},
      {"a shorter nc", "Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=\"auth\",nc=\"1\""},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    Client client;
    auth_request *r = client.answer(c.challenge, "user", "secret");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(ends_with(client.value(r), ",nc=00000001"));
    EXPECT_EQ(field(r, AUTH_HDRFIELD_NC), "00000001");
    // By now each row holds an eight-digit count, whatever it began with, so this second value
    // replaces a text of equal length.
    EXPECT_TRUE(ends_with(client.value(r), ",nc=00000002"));
    EXPECT_EQ(field(r, AUTH_HDRFIELD_NC), "00000002");
  }
}

TEST(AuthorizationHeader, CountRunsOnAcrossChallenges) {
  Client client;
  auth_request *first = client.answer(kHome, "user", "secret");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(ends_with(client.value(first), ",nc=00000001"));
  // A different nonce does not restart the count, because the count belongs to the configuration.
  // The second request gets 2, and the first, used again, gets 3 and not 2.
  auth_request *second = client.answer("Digest realm=\"Home\",nonce=\"e5f6\",qop=auth", "user", "secret");
  ASSERT_NE(second, nullptr);
  std::string v = client.value(second);
  EXPECT_NE(v.find("nonce=\"e5f6\""), std::string::npos) << v;
  EXPECT_TRUE(ends_with(v, ",nc=00000002")) << v;
  EXPECT_TRUE(ends_with(client.value(first), ",nc=00000003"));
}

TEST(AuthorizationHeader, CountWrapsAfterTheLargest) {
  Client client;
  auth_request *r = client.answer(kHome, "user", "secret");
  ASSERT_NE(r, nullptr);
  // The context holds the count last used, and each value takes the next one. From 0xFFFFFFFE the
  // values are ffffffff, then 00000000 by unsigned wrap, then 00000001. Zero is sent like any
  // other count.
  client.config->client_ctx->nc = 0xFFFFFFFEu;
  EXPECT_TRUE(ends_with(client.value(r), ",nc=ffffffff"));
  EXPECT_TRUE(ends_with(client.value(r), ",nc=00000000"));
  EXPECT_EQ(client.count(), 0u);
  EXPECT_TRUE(ends_with(client.value(r), ",nc=00000001"));
}

TEST(AuthorizationHeader, CountText) {
  struct row {
    uint32_t count;
    const char *want;
  };
  // The text is eight lowercase hex digits, padded with zeros on the left: 0xabcdef has six digits
  // and gets two zeros. The last two rows have the top bit set and must not come out as negative
  // numbers.
  const row rows[] = {
      {0, "00000000"},           {1, "00000001"},           {0xabcdefu, "00abcdef"},
      {0x80000000u, "80000000"}, {0xFFFFFFFFu, "ffffffff"},
  };
  for (const row &c : rows) {
    char *text = auth___nc2str(c.count);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.want);
    // The caller owns the text and releases it with free.
    free(text);
  }
}

/* -------------------------------- Refusals -------------------------------- */

TEST(AuthorizationHeader, RefusedWithoutTouchingCountOrOut) {
  struct row {
    const char *reason;
    auth_protocol protocol;
    const char *challenge;
    int change;  // 0 none, 1 configuration to soap afterwards, 2 scheme 0
  };
  // Each row is refused for one reason, while the request itself is taken in normally and has its
  // credentials where it needs them.
  const row rows[] = {
      {"soap configuration writes no headers", AUTH_PROTOCOL_SOAP, kHome, 0},
      {"protocol is read at the call, not at the intake", AUTH_PROTOCOL_HTTP, kHome, 1},
      {"unknown protocol", AUTH_PROTOCOL_UNKNOWN, kHome, 0},
      {"None challenge has no value to write", AUTH_PROTOCOL_HTTP, "None realm=\"r\"", 0},
      {"scheme not set", AUTH_PROTOCOL_HTTP, kHome, 2},
      // Numbers outside the vocabulary: tests/c_callers/enum_values.c.
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    Client client(c.protocol);
    ASSERT_NE(client.config, nullptr);
    auth_request *r = client.answer(c.challenge, "user", "secret");
    ASSERT_NE(r, nullptr);
    // Changed after the request was taken in under HTTP. The refusal shows that the writer
    // consults the configuration as it is now.
    if (c.change == 1) client.config->protocol = AUTH_PROTOCOL_SOAP;
    if (c.change == 2) r->scheme = AUTH_SCHEME_UNKNOWN;
    char *out = kUntouched;
    EXPECT_EQ(auth_create_response(r, &out), AUTH_ERR_PROTOCOL);
    EXPECT_EQ(out, kUntouched);
    // The checks come before the count is taken, so a refused call leaves no gap in the numbers
    // the server sees, and no nc in the request.
    EXPECT_EQ(client.count(), 0u);
    EXPECT_FALSE(cmm_contains(r->map, "nc"));
  }
}

// The request is built by hand and never taken in with a configuration, so there is no client
// context to count with.
TEST(AuthorizationHeader, UnboundRequestIsRefused) {
  auth_request *r = auth_create_request(auth_create_map_for_request());
  ASSERT_NE(r, nullptr);
  // Scheme and protocol are set to values the writer accepts, so that the missing configuration is
  // the one thing left to refuse.
  r->scheme = AUTH_SCHEME_DIGEST;
  r->protocol = AUTH_PROTOCOL_HTTP;
  char *out = kUntouched;
  EXPECT_EQ(auth_create_response(r, &out), AUTH_ERR_PROTOCOL);
  EXPECT_EQ(out, kUntouched);
  // A null request counts as a protocol error, not as a null pointer error.
  EXPECT_EQ(auth_create_response(nullptr, &out), AUTH_ERR_PROTOCOL);
  EXPECT_EQ(out, kUntouched);
  // The same request got AUTH_ERR_PROTOCOL above, so a null out is reported ahead of the missing
  // configuration.
  EXPECT_EQ(auth_create_response(r, nullptr), AUTH_ERR_NULL_POINTER);
  auth_free_request(r);
  // The map was handed over to the request, so freeing the request alone must leave nothing
  // allocated.
  EXPECT_TRUE(fault::leak_free());
}

}  // namespace
