/* RFC 7616 in both directions: the section 3.9.1 example (SHA-256 and MD5)
 * and the section 3.9.2 example (SHA-512-256 with a UTF-8 user name and
 * userhash), computed, written, read and verified. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "rfc7616.h"
#include "zelauth.h"

namespace {

using namespace rfc7616;

const char *g_next;    // what the server's nonce callback issues
const char *g_cnonce;  // what the client's nonce callback issues
int32_t fixed_cb(void *, char **field) {
  *field = slab_dstrdup(g_next, "test", __LINE__);
  return *field != nullptr;
}
int32_t fixed_cnonce_cb(void *, char **field) {
  *field = slab_dstrdup(g_cnonce, "test", __LINE__);
  return *field != nullptr;
}

void set_opaque(auth_config *config, const char *opaque) {
  slab_cbcontext_free(config->opaque);
  config->opaque = slab_dstrdup(opaque, "test", __LINE__);
}

/* The two ends of an example: a server in realm whose challenges carry
 * nonce (and opaque, when given), and a client whose answers carry cnonce,
 * each accepting only the algorithms listed. */
class Ends : public ::testing::Test {
 protected:
  void open(const char *realm, const char *nonce, const char *opaque, const char *cnonce,
            const std::vector<const char *> &server_algorithms, const std::vector<const char *> &client_algorithms) {
    close();
    g_next = nonce;
    g_cnonce = cnonce;
    server = auth_create_server_config(AUTH_PROTOCOL_HTTP, realm);
    client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
    ASSERT_TRUE(server && client);
    server->nonce_cb = fixed_cb;
    if (opaque) set_opaque(server, opaque);
    set_list(&server->algorithms, server_algorithms);
    client->nonce_cb = fixed_cnonce_cb;
    set_list(&client->algorithms, client_algorithms);
  }
  void close() {
    auth_free_config(server);
    auth_free_config(client);
    server = client = nullptr;
  }
  void TearDown() override { close(); }
  auth_config *server = nullptr, *client = nullptr;
};

TEST(Rfc7616, Computations) {
  struct row {
    const char *algorithm, *realm, *user, *password, *nonce, *cnonce, *uri, *response, *why;
  } const rows[] = {
      {"SHA-256", kRealm, kUser, kPassword, kNonce, kCnonce, kUri,
       "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", "3.9.1, SHA-256"},
      {"MD5", kRealm, kUser, kPassword, kNonce, kCnonce, kUri, "8ca523f5e9506fed4657c9700eebdbec", "3.9.1, MD5"},
      {"sha-256", kRealm, kUser, kPassword, kNonce, kCnonce, kUri,
       "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", "names ignore case"},
      {"SHA-512-256", kRealm2, kUser2, kPassword2, kNonce2, kCnonce2, kUri2, kResponse2, "3.9.2, SHA-512-256"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    const std::string ha1 = take(auth_calc_password_hash(r.algorithm, r.realm, r.user, r.password));
    ASSERT_EQ(ha1.size(), auth_algorithm_hex_length(r.algorithm));
    auth_request *req = auth_create_request(auth_create_map_for_request());
    ASSERT_NE(req, nullptr);
    req->scheme = AUTH_SCHEME_DIGEST;
    const std::pair<auth_hdrfield, const char *> fields[] = {
        {AUTH_HDRFIELD_ALGORITHM, r.algorithm}, {AUTH_HDRFIELD_NONCE, r.nonce}, {AUTH_HDRFIELD_CNONCE, r.cnonce},
        {AUTH_HDRFIELD_QOP, "auth"},           {AUTH_HDRFIELD_NC, "00000001"},  {AUTH_HDRFIELD_METHOD, "GET"},
        {AUTH_HDRFIELD_URI, r.uri},            {AUTH_HDRFIELD_PASSWORD_HASH, ha1.c_str()},
    };
    for (auto &f : fields) ASSERT_EQ(auth___request_set(req, f.first, f.second), 1);
    EXPECT_EQ(take(auth___calc_http_digest_response(req)), r.response);
    auth_free_request(req);
  }
  EXPECT_EQ(take(auth_calc_user_hash("SHA-512-256", kRealm2, kUser2)), kUserhash2);
  EXPECT_EQ(auth_algorithm_hex_length("SHA-512-256-SESS"), 64u);
  EXPECT_EQ(auth_algorithm_hex_length("MD5-sess"), 32u);
  EXPECT_EQ(auth_algorithm_hex_length("SHA-1"), 0u);
  EXPECT_EQ(auth_algorithm_hex_length("SHA-256-sessx"), 0u) << "a name going on past -sess is none";
}

/* The section 3.9.1 exchange: the server offers SHA-256 and MD5 with one
 * nonce, the client picks SHA-256 and writes the RFC's answer, and the
 * server verifies it against the SHA-256 HA1. */
class Example391 : public Ends {
 protected:
  void SetUp() override {
    open(kRealm, kNonce, kOpaque, kCnonce, {"SHA-256", "MD5"}, {"MD5", "SHA-256"});
    set_list(&server->qops, {"auth", "auth-int"});
  }
  std::string answer(const std::vector<const char *> &challenges) {
    return client_answer(client, "GET", kUri, challenges.data(), challenges.size(), kUser, kPassword);
  }
  /* Fresh ends whose server has issued kNonce to client 1. */
  void issue_nonce() {
    TearDown();
    SetUp();
    char *challenge = auth_create_challenge(server, 1);
    ASSERT_NE(challenge, nullptr);
    free(challenge);
  }
  /* The RFC's answer to that nonce, with this algorithm and response. */
  static std::string rfc_answer(const char *algorithm, const char *response) {
    return std::string("Digest username=\"Mufasa\", realm=\"") + kRealm + "\", uri=\"" + kUri +
           "\", algorithm=" + algorithm + ", nonce=\"" + kNonce + "\", nc=00000001, cnonce=\"" + kCnonce +
           "\", qop=auth, response=\"" + response + "\", opaque=\"" + kOpaque + "\"";
  }
  auth_error verify(const std::string &authorization, const char *algorithm_of_ha1) {
    auth_request *r = nullptr;
    const auth_error rc = auth_parse_from_response(server, "GET", authorization.c_str(), 1, &r);
    if (rc != AUTH_OK) return rc;
    const std::string ha1 = take(auth_calc_password_hash(auth_request_get_algorithm(r), kRealm, kUser, kPassword));
    EXPECT_STREQ(auth_request_get_algorithm(r), algorithm_of_ha1) << "the caller picks its HA1 by this";
    const auth_error verdict = auth_verify_request(r, ha1.c_str());
    auth_free_request(r);
    return verdict;
  }
};

TEST_F(Example391, ServerWritesBothChallengesWithOneNonce) {
  char **list = nullptr;
  size_t count = 0;
  ASSERT_EQ(auth_create_challenges(server, 1, nullptr, &list, &count), AUTH_OK);
  ASSERT_EQ(count, 2u);
  const std::string tail = std::string("\",nonce=\"") + kNonce + "\",opaque=\"" + kOpaque + "\",algorithm=";
  EXPECT_EQ(std::string(list[0]), "Digest realm=\"" + std::string(kRealm) + tail + "SHA-256,qop=\"auth,auth-int\"");
  EXPECT_EQ(std::string(list[1]), "Digest realm=\"" + std::string(kRealm) + tail + "MD5,qop=\"auth,auth-int\"");
  auth_free_challenges(list);
}

TEST_F(Example391, ClientTakesSha256AndWritesTheRfcsAnswer) {
  // The RFC's two header fields, as the server of the example sends them.
  const std::string sha = std::string("Digest realm=\"") + kRealm + "\", qop=\"auth, auth-int\", algorithm=SHA-256, nonce=\"" +
                          kNonce + "\", opaque=\"" + kOpaque + "\"";
  const std::string md5 = std::string("Digest realm=\"") + kRealm + "\", qop=\"auth, auth-int\", algorithm=MD5, nonce=\"" +
                          kNonce + "\", opaque=\"" + kOpaque + "\"";
  const std::string joined = md5 + ", " + sha;
  const std::vector<const char *> offers[] = {{md5.c_str(), sha.c_str()}, {joined.c_str()}};
  for (const auto &headers : offers) {
    SCOPED_TRACE(headers.size() == 1 ? "one header value" : "two header values");
    TearDown();
    SetUp();  // a new client context: the answer carries nc=00000001
    const std::string value = answer(headers);
    EXPECT_EQ(directive(value, "algorithm"), "SHA-256") << value;
    EXPECT_EQ(directive(value, "response"), "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
    EXPECT_EQ(directive(value, "username"), kUser);
    EXPECT_EQ(directive(value, "cnonce"), kCnonce);
    EXPECT_EQ(directive(value, "opaque"), kOpaque);
  }
  // The MD5 challenge alone: the RFC's MD5 answer.
  TearDown();
  SetUp();
  const std::string value = answer({md5.c_str()});
  EXPECT_EQ(directive(value, "algorithm"), "MD5") << value;
  EXPECT_EQ(directive(value, "response"), "8ca523f5e9506fed4657c9700eebdbec");
}

TEST_F(Example391, ServerVerifiesEachOfferedAlgorithmAgainstItsHa1) {
  struct row {
    const char *algorithm, *response;
    auth_error want;
    const char *why;
  } const rows[] = {
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", AUTH_OK, "the RFC's answer"},
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec", AUTH_OK, "the RFC's MD5 answer"},
      {"sha-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", AUTH_OK,
       "the name ignores case"},
      {"SHA-512-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", AUTH_ERR_NO_ALGORITHM,
       "not offered"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.why);
    ASSERT_NO_FATAL_FAILURE(issue_nonce());
    const std::string value = rfc_answer(c.algorithm, c.response);
    EXPECT_EQ(verify(value, c.algorithm), c.want);
  }
}

/* The caller's HA1 must be the one of the answer's hash: one of another
 * length (an MD5 HA1 for a SHA-256 answer, or the reverse) is refused as
 * a wrong response and never read past its end (each HA1 sits at the end
 * of its heap block). */
TEST_F(Example391, AnHa1OfTheWrongLengthIsRefused) {
  const std::string md5 = take(auth_calc_password_hash("MD5", kRealm, kUser, kPassword));
  const std::string sha = take(auth_calc_password_hash("SHA-256", kRealm, kUser, kPassword));
  struct row {
    const char *algorithm, *response;
    std::string ha1;
    auth_error want;
    const char *why;
  } const rows[] = {
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", sha, AUTH_OK, "its own HA1"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", md5, AUTH_ERR_WRONG_RESPONSE,
       "32 digits for SHA-256"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", sha + sha,
       AUTH_ERR_WRONG_RESPONSE, "128 digits"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", "", AUTH_ERR_WRONG_RESPONSE,
       "none"},
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec", sha, AUTH_ERR_WRONG_RESPONSE, "64 digits for MD5"},
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec", sha.substr(0, 32), AUTH_ERR_WRONG_RESPONSE,
       "32 digits, but not MD5's"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.why);
    ASSERT_NO_FATAL_FAILURE(issue_nonce());
    const std::string value = rfc_answer(c.algorithm, c.response);
    auth_request *r = nullptr;
    ASSERT_EQ(auth_parse_from_response(server, "GET", value.c_str(), 1, &r), AUTH_OK);
    char *ha1 = static_cast<char *>(malloc(c.ha1.size() + 1));
    memcpy(ha1, c.ha1.c_str(), c.ha1.size() + 1);
    EXPECT_EQ(auth_verify_request(r, ha1), c.want);
    free(ha1);
    auth_free_request(r);
  }
}

/* Section 3.9.2: the server offers SHA-512-256 (with charset=UTF-8,
 * userhash=true, both or neither), the client answers its one challenge,
 * and the server reads the answer and verifies it against the user's HA1. */
class Example392 : public Ends {
 protected:
  void start(int32_t offers, const char *opaque) {
    open(kRealm2, kNonce2, opaque, kCnonce2, {"SHA-512-256"}, {"SHA-512-256"});
    server->digest_offers = offers;
  }
  /* The client's answer to the server's challenge, which goes to *challenge. */
  std::string answer(std::string *challenge) {
    char **list = nullptr;
    size_t count = 0;
    EXPECT_EQ(auth_create_challenges(server, 9, nullptr, &list, &count), AUTH_OK);
    if (!list) return "";
    EXPECT_EQ(count, 1u);
    *challenge = list[0];
    const std::string value = client_answer(client, "GET", kUri2, list, count, kUser2, kPassword2);
    auth_free_challenges(list);
    return value;
  }
  /* What the server reads from an answer, and its verdict. */
  struct reading {
    std::string user, algorithm;
    int hashed = -1;
    auth_error verdict = AUTH_ERR_NOMEM;
  };
  reading read(const std::string &value) {
    reading got;
    auth_request *r = nullptr;
    EXPECT_EQ(auth_parse_from_response(server, "GET", value.c_str(), 9, &r), AUTH_OK);
    if (!r) return got;
    got.user = auth_request_get_user(r);
    got.algorithm = auth_request_get_algorithm(r);
    got.hashed = auth_request_user_is_hashed(r);
    const std::string ha1 = take(auth_calc_password_hash("SHA-512-256", kRealm2, kUser2, kPassword2));
    got.verdict = auth_verify_request(r, ha1.c_str());
    auth_free_request(r);
    return got;
  }
};

/* charset=UTF-8 and userhash=true: the RFC's challenge and answer. */
TEST_F(Example392, HashedUtf8UserNameBothWays) {
  start(AUTH_OFFER_CHARSET_UTF8 | AUTH_OFFER_USERHASH, kOpaque2);
  std::string challenge;
  const std::string value = answer(&challenge);
  EXPECT_EQ(challenge, std::string("Digest realm=\"api@example.org\",nonce=\"") + kNonce2 + "\",opaque=\"" + kOpaque2 +
                           "\",algorithm=SHA-512-256,qop=\"auth\",charset=UTF-8,userhash=true");
  EXPECT_EQ(directive(value, "username"), kUserhash2) << value;
  EXPECT_EQ(directive(value, "userhash"), "true");
  EXPECT_EQ(directive(value, "response"), kResponse2);

  // The server reads the hashed name; its caller finds the user by hash.
  const reading got = read(value);
  EXPECT_EQ(got.hashed, 1);
  EXPECT_EQ(take(auth_calc_user_hash(got.algorithm.c_str(), kRealm2, kUser2)), got.user);
  EXPECT_EQ(got.verdict, AUTH_OK);
}

/* Without userhash, a UTF-8 user name travels as username* where the
 * server offers charset=UTF-8, and as it is where it does not. */
TEST_F(Example392, Utf8UserNameAsExtValue) {
  struct row {
    int32_t offers;
    const char *directive_name, *want, *why;
  } const rows[] = {
      {AUTH_OFFER_CHARSET_UTF8, "username*", "UTF-8''J%C3%A4s%C3%B8n%20Doe", "charset offered: username*"},
      {0, "username", kUser2, "no charset offered: the bytes as they are"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.why);
    start(c.offers, nullptr);
    std::string challenge;
    const std::string value = answer(&challenge);
    EXPECT_EQ(directive(value, c.directive_name), c.want) << value;

    const reading got = read(value);
    EXPECT_EQ(got.user, kUser2) << "the server reads the name back";
    EXPECT_EQ(got.hashed, 0);
    EXPECT_EQ(got.verdict, AUTH_OK);
  }
}

/* Section 3.9.2 as the RFC prints it: its challenge (unfolded) read by the
 * client, and its two forms of the answer (the hashed name, and username*
 * for a server that does not offer userhash) read and verified by the
 * server; the userhash and response are the values the inputs give. */
TEST_F(Example392, TheRfcsChallengeAndAnswersAsPrinted) {
  const std::string challenge = std::string("Digest realm=\"api@example.org\", qop=\"auth\", algorithm=SHA-512-256, nonce=\"") +
                                kNonce2 + "\", opaque=\"" + kOpaque2 + "\", charset=UTF-8";
  const std::string answer_tail = std::string(", realm=\"api@example.org\", uri=\"/doe.json\", algorithm=SHA-512-256, nonce=\"") +
                                  kNonce2 + "\", nc=00000001, cnonce=\"" + kCnonce2 + "\", qop=auth, response=\"" +
                                  kResponse2 + "\", opaque=\"" + kOpaque2 + "\"";
  struct row {
    bool userhash;
    const char *user_directive, *user_value;  // what the client writes
    std::string printed;                      // the RFC's answer
    const char *why;
  } const rows[] = {
      {true, "username", kUserhash2, std::string("Digest username=\"") + kUserhash2 + "\"" + answer_tail + ", userhash=true",
       "userhash=true: the hashed name"},
      {false, "username*", "UTF-8''J%C3%A4s%C3%B8n%20Doe", "Digest username*=UTF-8''J%C3%A4s%C3%B8n%20Doe" + answer_tail,
       "no userhash: the name as an ext-value"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.why);
    start(AUTH_OFFER_CHARSET_UTF8 | (c.userhash ? AUTH_OFFER_USERHASH : 0), kOpaque2);
    const std::string offered = challenge + (c.userhash ? ", userhash=true" : "");
    auth_request *r = nullptr;
    ASSERT_EQ(auth_parse_from_challenge(client, "GET", kUri2, offered.c_str(), nullptr, &r), AUTH_OK);
    ASSERT_EQ(auth_request_set_credentials(r, kUser2, kPassword2), AUTH_OK);
    char *out = nullptr;
    ASSERT_EQ(auth_create_response(r, &out), AUTH_OK);
    auth_free_request(r);
    const std::string written = take(out);
    EXPECT_EQ(directive(written, c.user_directive), c.user_value) << written;
    EXPECT_EQ(directive(written, "userhash"), c.userhash ? "true" : "(absent)");
    EXPECT_EQ(directive(written, "response"), kResponse2);
    EXPECT_EQ(directive(written, "opaque"), kOpaque2);

    char *issued = auth_create_challenge(server, 9);  // issues kNonce2
    ASSERT_NE(issued, nullptr);
    free(issued);
    const reading got = read(c.printed);
    EXPECT_EQ(got.hashed, c.userhash ? 1 : 0);
    EXPECT_EQ(got.user, c.userhash ? std::string(kUserhash2) : std::string(kUser2));
    EXPECT_EQ(got.algorithm, "SHA-512-256");
    EXPECT_EQ(got.verdict, AUTH_OK);
  }
}

/* The server's intake of the forms a user name may take (RFC 7616 §3.4,
 * RFC 8187 ext-values), on the section 3.9.2 answer. */
TEST_F(Example392, ServerReadsEachFormOfTheUserName) {
  const std::string tail = std::string(", realm=\"api@example.org\", uri=\"/doe.json\", algorithm=SHA-512-256, nonce=\"") +
                           kNonce2 + "\", nc=00000001, cnonce=\"" + kCnonce2 + "\", qop=auth, response=\"" + kResponse2 +
                           "\", opaque=\"" + kOpaque2 + "\"";
  constexpr int32_t kCharset = AUTH_OFFER_CHARSET_UTF8, kBoth = AUTH_OFFER_CHARSET_UTF8 | AUTH_OFFER_USERHASH;
  const std::string ext = "username*=UTF-8''J%C3%A4s%C3%B8n%20Doe";
  struct row {
    int32_t offers;
    std::string user;  // the directives that name the user
    auth_error want;
    const char *read_as, *why;
  } const rows[] = {
      {kCharset, ext, AUTH_OK, kUser2, "the RFC's username*"},
      {0, ext, AUTH_OK, kUser2, "charset not offered: an ext-value names its own charset, so it is read"},
      {kCharset, "username*=utf-8''J%c3%a4s%c3%b8n%20Doe", AUTH_OK, kUser2, "charset and hex digits in lower case"},
      {kCharset, "username*=UTF-8'en'J%C3%A4s%C3%B8n%20Doe", AUTH_OK, kUser2, "a language tag"},
      {kCharset, "username*=ISO-8859-1''J%E4s%F8n%20Doe", AUTH_OK, kUser2, "Latin-1, read as UTF-8"},
      {kCharset, std::string("username=\"") + kUser2 + "\"", AUTH_OK, kUser2, "UTF-8 bytes in a quoted string"},
      {kBoth, std::string("username=\"") + kUserhash2 + "\", userhash=true", AUTH_OK, kUserhash2, "the hashed name"},
      {kCharset, std::string("username=\"") + kUser2 + "\", " + ext, AUTH_ERR_BAD_HEADER, "", "both forms: an error"},
      {kBoth, ext + ", userhash=true", AUTH_ERR_BAD_HEADER, "", "username* carries a name only with userhash=false"},
      {kBoth, ext + ", userhash=TRUE", AUTH_ERR_BAD_HEADER, "", "the same, true in capitals"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.why);
    start(c.offers, kOpaque2);
    char *issued = auth_create_challenge(server, 9);  // issues kNonce2
    ASSERT_NE(issued, nullptr);
    free(issued);
    const std::string value = "Digest " + c.user + tail;
    auth_request *r = nullptr;
    EXPECT_EQ(auth_parse_from_response(server, "GET", value.c_str(), 9, &r), c.want) << value;
    if (!r) continue;
    EXPECT_EQ(std::string(auth_request_get_user(r)), c.read_as);
    const std::string ha1 = take(auth_calc_password_hash("SHA-512-256", kRealm2, kUser2, kPassword2));
    EXPECT_EQ(auth_verify_request(r, ha1.c_str()), AUTH_OK);
    auth_free_request(r);
  }
}

}  // namespace
