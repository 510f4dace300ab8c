/* Verification: the nonce-count discipline, the order of the Digest tests,
 * Basic passwords, the SOAP form, constant-time comparisons with the
 * verdicts of plain ones, and allocation failures. Responses are RFC 2617
 * section 3.5 values (Mufasa, "Circle Of Life", GET /dir/index.html,
 * cnonce 0a4f113b, qop auth) for several nonce counts. */
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>
#include <strings.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "rfc2617.h"
#include "request_build.h"
#include "server_fixture.h"
#include "zelauth.h"

namespace {

using namespace rfc2617;

const char kWrongHa1[] = "00000000000000000000000000000000";
const int32_t kClient = 11;

const char *const kResponse1 = kResponse;                            /* nc 00000001, the RFC's */
const char kResponse2[] = "15b6bb427e3fecd23a43cb702ce447d5";        /* nc 00000002 */
const char kResponse3[] = "6221f5f4c31ac4a801213d66f36f654a";        /* nc 00000003 */
const char kResponseMax[] = "9865a6a66d9a82740221f584e8ccd473";      /* nc ffffffff */
const char kSoapTwoPart[] = "7e4e556d0c8448dba57ef8251d81dd76";      /* H(HA1:nonce) */
const char kSoapThreePart[] = "5edb191b66dce1584c16cb7e7346fcee";    /* H(HA1:nonce:cnonce) */


std::string answer(const char *nc, const char *response, const std::string &extra = "") {
  return std::string("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"") + kNonce +
         "\", uri=\"/dir/index.html\", qop=auth, nc=" + nc + ", cnonce=\"0a4f113b\", response=\"" + response +
         "\"" + extra;
}

class Verify : public IssuedNonce {
 protected:
  Verify() : IssuedNonce(kClient) {}
  /* Takes in an answer, which must pass the intake. */
  auth_error take_in(const std::string &header) {
    const auth_error rc = IssuedNonce::take_in(header);
    EXPECT_EQ(rc, AUTH_OK) << header;
    return rc;
  }
  auth_error verify(const std::string &header, const char *ha1 = kHa1) {
    const auth_error rc = take_in(header);
    return rc != AUTH_OK ? rc : auth_verify_request(request, ha1);
  }
};

TEST_F(Verify, NonceCountsMayJumpButNeverRepeat) {
  EXPECT_EQ(verify(answer("00000001", kResponse1)), AUTH_OK);
  EXPECT_EQ(ctx->nc, 1u);
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_NC_REPLAY) << "the same request again";
  EXPECT_EQ(verify(answer("00000003", kResponse3)), AUTH_OK) << "a gap is allowed";
  EXPECT_EQ(ctx->nc, 3u);
  EXPECT_EQ(verify(answer("00000002", kResponse2)), AUTH_ERR_NC_REPLAY) << "going back is not";
  EXPECT_EQ(ctx->nc, 3u);
}

TEST_F(Verify, CountOfWrongLengthChangesNothing) {
  ASSERT_EQ(verify(answer("00000001", kResponse1)), AUTH_OK);
  for (const char *nc : {"0000002", "000000002", ""}) {
    SCOPED_TRACE(nc);
    EXPECT_EQ(verify(answer(nc, kResponse2)), AUTH_ERR_NC_LENGTH);
    EXPECT_EQ(ctx->nc, 1u);
  }
  EXPECT_EQ(verify(answer("00000002", kResponse2)), AUTH_OK);
}

TEST_F(Verify, WrongResponseUsesUpItsCount) {
  EXPECT_EQ(verify(answer("00000001", kResponse2)), AUTH_ERR_WRONG_RESPONSE);
  EXPECT_EQ(ctx->nc, 1u);
  EXPECT_EQ(verify(answer("00000001", kResponse1)), AUTH_ERR_NC_REPLAY);
  EXPECT_EQ(verify(answer("00000001", kResponse1), kWrongHa1), AUTH_ERR_NC_REPLAY);
}

TEST_F(Verify, LargestCountEndsTheNonce) {
  EXPECT_EQ(verify(answer("ffffffff", kResponseMax)), AUTH_OK);
  EXPECT_EQ(ctx->nc, 0x7FFFFFFFu);
  for (const char *nc : {"7fffffff", "80000000", "ffffffff"}) {
    SCOPED_TRACE(nc);
    EXPECT_EQ(verify(answer(nc, kResponseMax)), AUTH_ERR_NC_REPLAY);
  }
}

TEST(VerifyCount, ReadsLikeStrtolBase16IntoSigned32Bits) {
  struct row {
    const char *reason;
    uint32_t before;
    const char *nc;
    auth_error expected;
    uint32_t after;
  };
  const row rows[] = {
      {"first count", 0, "00000001", AUTH_OK, 1},
      {"hex digits in either case", 9, "0000000A", AUTH_OK, 10},
      {"a repeat", 10, "0000000a", AUTH_ERR_NC_REPLAY, 10},
      {"a step back", 10, "00000009", AUTH_ERR_NC_REPLAY, 10},
      {"a jump", 10, "000000ff", AUTH_OK, 0xff},
      {"above 7fffffff clamps", 5, "80000000", AUTH_OK, 0x7FFFFFFF},
      {"ffffffff clamps too", 0, "ffffffff", AUTH_OK, 0x7FFFFFFF},
      {"nothing passes the clamped maximum", 0x7FFFFFFF, "ffffffff", AUTH_ERR_NC_REPLAY, 0x7FFFFFFF},
      {"leading white space is skipped", 0, "     0ff", AUTH_OK, 0xff},
      {"a plus sign is read", 0, "+00000ff", AUTH_OK, 0xff},
      {"a 0x prefix is read", 0, "0x0000ff", AUTH_OK, 0xff},
      {"reading stops at a non-digit", 0, "0000001g", AUTH_OK, 1},
      {"no digit reads as 0, never above a count", 0, "zzzzzzzz", AUTH_ERR_NC_REPLAY, 0},
      {"a minus sign: -1 taken as unsigned is the largest count", 0, "-0000001", AUTH_OK, 0xFFFFFFFF},
      {"seven characters", 0, "0000001", AUTH_ERR_NC_LENGTH, 0},
      {"nine characters", 0, "000000001", AUTH_ERR_NC_LENGTH, 0},
      {"empty", 0, "", AUTH_ERR_NC_LENGTH, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    auth_connection_ctx ctx{};
    ctx.nc = r.before;
    /* At the end of a buffer, so a read past the text shows under ASan. */
    const size_t len = strlen(r.nc) + 1;
    char *nc = static_cast<char *>(malloc(len));
    memcpy(nc, r.nc, len);
    EXPECT_EQ(auth___verify_cnonce_count(&ctx, nc), r.expected);
    EXPECT_EQ(ctx.nc, r.after);
    free(nc);
  }
  EXPECT_EQ(auth___verify_cnonce_count(nullptr, "00000001"), AUTH_ERR_NO_CONTEXT);
}

TEST_F(Verify, AlgorithmIgnoresCaseButMustBeListed) {
  EXPECT_EQ(verify(answer("00000001", kResponse1, ", algorithm=md5")), AUTH_OK);
  EXPECT_EQ(verify(answer("00000002", kResponse2, ", algorithm=SHA-256")), AUTH_ERR_NO_ALGORITHM);
  EXPECT_EQ(verify(answer("00000002", kResponse2, ", algorithm=MD5-sess")), AUTH_ERR_NO_ALGORITHM);
  EXPECT_EQ(ctx->nc, 1u) << "the algorithm is tested before the count";
  EXPECT_EQ(auth___verify_algorithm(config, "Md5"), AUTH_OK);
  EXPECT_EQ(auth___verify_algorithm(config, ""), AUTH_ERR_NO_ALGORITHM);
}

TEST_F(Verify, UpperCaseHexResponseMatches) {
  EXPECT_EQ(verify(answer("00000001", "6629FAE49393A05397450978507C4EF1")), AUTH_OK);
}

TEST_F(Verify, NullPasswordHashStoresNothingAndUsesNothingUp) {
  EXPECT_EQ(verify(answer("00000001", kResponse1), nullptr), AUTH_ERR_NOMEM);
  EXPECT_EQ(field(AUTH_HDRFIELD_PASSWORD_HASH), "");
  EXPECT_EQ(ctx->nc, 0u);
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_OK);
  EXPECT_EQ(field(AUTH_HDRFIELD_PASSWORD_HASH), kHa1);
}

TEST_F(Verify, OpaqueMustEqualTheConfigurations) {
  slab_cbcontext_free(config->opaque);
  config->opaque = slab_dstrdup("abc", "test", __LINE__);
  EXPECT_EQ(verify(answer("00000001", kResponse1)), AUTH_ERR_WRONG_OPAQUE) << "none sent";
  EXPECT_EQ(verify(answer("00000001", kResponse1, ", opaque=\"ABC\"")), AUTH_ERR_WRONG_OPAQUE) << "case counts";
  EXPECT_EQ(verify(answer("00000001", kResponse1, ", opaque=\"abcd\"")), AUTH_ERR_WRONG_OPAQUE);
  EXPECT_EQ(ctx->nc, 0u) << "the opaque is tested before the count";
  EXPECT_EQ(verify(answer("00000001", kResponse1, ", opaque=\"abc\"")), AUTH_OK);
}

TEST_F(Verify, NullOpaqueInTheConfigurationIsTheEmptyOne) {
  /* Challenges write no opaque for null, and clients then send none. */
  slab_cbcontext_free(config->opaque);
  config->opaque = nullptr;
  EXPECT_EQ(verify(answer("00000001", kResponse1)), AUTH_OK);
  EXPECT_EQ(verify(answer("00000002", kResponse2, ", opaque=\"x\"")), AUTH_ERR_WRONG_OPAQUE);
}

/* The response a client would compute for qop, nc 00000001: RFC 2617's
 * form for auth and auth-int, RFC 2069's (no nc, no cnonce) for anything
 * else, which a verifier that falls back would accept. */
std::string response_for(const char *qop) {
  auth_request *r = build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_HTTP,
                          {{AUTH_HDRFIELD_QOP, qop}, {AUTH_HDRFIELD_ALGORITHM, "MD5"}, {AUTH_HDRFIELD_NC, "00000001"},
                           {AUTH_HDRFIELD_CNONCE, "0a4f113b"}, {AUTH_HDRFIELD_NONCE, kNonce},
                           {AUTH_HDRFIELD_PASSWORD_HASH, kHa1}, {AUTH_HDRFIELD_METHOD, "GET"},
                           {AUTH_HDRFIELD_URI, "/dir/index.html"}});
  char *text = auth___calc_http_digest_response(r);
  std::string out = text ? text : "";
  free(text);
  auth_free_request(r);
  return out;
}

TEST_F(Verify, QopMustHaveBeenOffered) {
  struct row {
    const char *reason;
    const char *qop;
    auth_error expected;
  };
  const row rows[] = {
      {"auth-int when only auth was offered", "auth-int", AUTH_ERR_WRONG_QOP},
      {"a qop nobody knows, answered in the RFC 2069 form", "bogus", AUTH_ERR_WRONG_QOP},
      {"a prefix of auth-int", "auth-i", AUTH_ERR_WRONG_QOP},
      {"the offered qop in other letter case", "AUTH", AUTH_OK},
  };
  uint32_t nc = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    std::string header = answer("00000001", response_for(r.qop).c_str());
    header.replace(header.find("qop=auth"), 8, std::string("qop=") + r.qop);
    ASSERT_EQ(take_in(header), AUTH_OK);
    EXPECT_EQ(auth_verify_request(request, kHa1), r.expected);
    if (r.expected == AUTH_OK) nc = 1;
    EXPECT_EQ(ctx->nc, nc) << "the qop is tested before the count";
  }

  /* No qop at all (RFC 2069): the intake reads it as auth, so a response in
   * the old form is refused as before. */
  std::string no_qop = answer("00000002", response_for("").c_str());
  no_qop.erase(no_qop.find(", qop=auth"), 10);
  ASSERT_EQ(take_in(no_qop), AUTH_OK);
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_WRONG_RESPONSE);

  /* A qop the caller listed but whose response form has no count is still
   * refused: it would be verified without nc and cnonce. */
  ASSERT_EQ(stringlist_append_string(&config->qops, "bogus"), 0);
  std::string bogus = answer("00000002", response_for("bogus").c_str());
  bogus.replace(bogus.find("qop=auth"), 8, "qop=bogus");
  ASSERT_EQ(take_in(bogus), AUTH_OK);
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_WRONG_QOP);
}

TEST_F(Verify, ExpiredContextIsStaleWithoutASweep) {
  config->nonce_lifetime = 2;
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  ctx->tstamp_created = now - 1;
  ASSERT_EQ(take_in(answer("00000001", kResponse1)), AUTH_OK);
  ctx->tstamp_created = now - 4;  // its lifetime ran out between intake and verdict
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_NO_CONTEXT);
  EXPECT_EQ(ctx->nc, 0u) << "a stale answer uses up no count";
  auth_free_request(request);
  request = nullptr;
  EXPECT_EQ(auth_parse_from_response(config, "GET", answer("00000001", kResponse1).c_str(), kClient, &request),
            AUTH_ERR_NO_CONTEXT)
      << "the intake finds no context either";
  EXPECT_EQ(request, nullptr);
}

TEST_F(Verify, DigestTestsRunInOrder) {
  /* Each step's failure wins over every later one. */
  slab_cbcontext_free(config->opaque);
  config->opaque = slab_dstrdup("abc", "test", __LINE__);
  EXPECT_EQ(verify(answer("0000001", kResponse1, ", algorithm=SHA-256")), AUTH_ERR_WRONG_OPAQUE);
  EXPECT_EQ(verify(answer("0000001", kResponse1, ", algorithm=SHA-256, opaque=abc")), AUTH_ERR_NO_ALGORITHM);
  EXPECT_EQ(verify(answer("0000001", kResponse1, ", opaque=abc")), AUTH_ERR_NC_LENGTH);
  EXPECT_EQ(ctx->nc, 0u);

  ctx->scheme = AUTH_SCHEME_BASIC;
  EXPECT_EQ(verify(answer("00000001", kResponse1, ", opaque=abc")), AUTH_ERR_WRONG_SCHEME);
  EXPECT_EQ(field(AUTH_HDRFIELD_PASSWORD_HASH), kHa1) << "stored before the scheme tests";
  EXPECT_EQ(ctx->nc, 0u);
  ctx->scheme = AUTH_SCHEME_DIGEST;

  /* The count is used up before the nonce, protocol and response tests. */
  ASSERT_EQ(take_in(answer("00000001", kResponse1, ", opaque=abc")), AUTH_OK);
  ASSERT_EQ(auth___request_set(request, AUTH_HDRFIELD_NONCE, "another"), 1);
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_WRONG_NONCE);
  EXPECT_EQ(ctx->nc, 1u);

  EXPECT_EQ(verify(answer("00000002", kResponse2, ", opaque=abc")), AUTH_OK) << "sanity";
  ASSERT_EQ(take_in(answer("00000003", kResponse3, ", opaque=abc")), AUTH_OK);
  request->protocol = AUTH_PROTOCOL_SOAP;
  EXPECT_EQ(auth___verify_http(request, kHa1), AUTH_ERR_PROTOCOL) << "not the configuration's protocol";
  EXPECT_EQ(ctx->nc, 3u);
  request->protocol = AUTH_PROTOCOL_UNKNOWN;
  ASSERT_EQ(auth___request_set(request, AUTH_HDRFIELD_NC, "00000004"), 1);
  EXPECT_EQ(auth___verify_digest(request, kHa1), AUTH_ERR_PROTOCOL) << "protocol 0";
  EXPECT_EQ(ctx->nc, 4u);
  config->protocol = AUTH_PROTOCOL_UNKNOWN;
  ASSERT_EQ(auth___request_set(request, AUTH_HDRFIELD_NC, "00000005"), 1);
  EXPECT_EQ(auth___verify_digest(request, kHa1), AUTH_ERR_PROTOCOL) << "protocol 0 also on both sides";
  EXPECT_EQ(ctx->nc, 5u);
}

TEST_F(Verify, DispatchByProtocolAndScheme) {
  ASSERT_EQ(take_in(answer("00000001", kResponse1)), AUTH_OK);
  request->protocol = AUTH_PROTOCOL_UNKNOWN;
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_PROTOCOL);
  request->protocol = static_cast<auth_protocol>(3);
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_PROTOCOL);
  request->protocol = AUTH_PROTOCOL_HTTP;
  request->scheme = AUTH_SCHEME_NONE;
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_WRONG_SCHEME);
  request->scheme = AUTH_SCHEME_UNKNOWN;
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_WRONG_SCHEME);
  EXPECT_EQ(field(AUTH_HDRFIELD_PASSWORD_HASH), "") << "refused before anything is stored";
  request->scheme = AUTH_SCHEME_BASIC;
  EXPECT_EQ(auth___verify_digest(request, kHa1), AUTH_ERR_WRONG_SCHEME);
  EXPECT_EQ(field(AUTH_HDRFIELD_PASSWORD_HASH), kHa1) << "the hash is stored before the scheme test";
  request->scheme = AUTH_SCHEME_DIGEST;
  EXPECT_EQ(auth___verify_basic(request, "x"), AUTH_ERR_WRONG_SCHEME);
  EXPECT_EQ(ctx->nc, 0u);
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_OK);
}

TEST(VerifyNull, NullArgumentsAreRefused) {
  EXPECT_EQ(auth_verify_request(nullptr, kHa1), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(auth___verify_http(nullptr, kHa1), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(auth___verify_basic(nullptr, "x"), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(auth___verify_digest(nullptr, kHa1), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(auth___verify_soap(nullptr, kHa1), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(auth___verify_digest_response(nullptr), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(auth___verify_algorithm(nullptr, "MD5"), AUTH_ERR_NO_ALGORITHM);
}

TEST(VerifyNoContext, DigestRequestBuiltByHandIsRefused) {
  auth_request *request =
      build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_HTTP,
            {{AUTH_HDRFIELD_USERNAME, "Mufasa"}, {AUTH_HDRFIELD_REALM, kRealm}, {AUTH_HDRFIELD_NONCE, kNonce},
             {AUTH_HDRFIELD_URI, "/dir/index.html"}, {AUTH_HDRFIELD_QOP, "auth"}, {AUTH_HDRFIELD_NC, "00000001"},
             {AUTH_HDRFIELD_CNONCE, "0a4f113b"}, {AUTH_HDRFIELD_RESPONSE, kResponse1},
             {AUTH_HDRFIELD_METHOD, "GET"}, {AUTH_HDRFIELD_OPAQUE, ""}, {AUTH_HDRFIELD_ALGORITHM, "MD5"}});
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_NO_CONTEXT);
  EXPECT_STREQ(auth___request_get(request, AUTH_HDRFIELD_PASSWORD_HASH), kHa1);
  EXPECT_EQ(auth_verify_request(request, nullptr), AUTH_ERR_NOMEM) << "the earlier steps keep their order";
  auth_free_request(request);
}

TEST_F(Verify, BasicPasswords) {
  struct row {
    const char *reason;
    const char *header;
    const char *password;
    auth_error expected;
  };
  const row rows[] = {
      {"the password after the first colon", "Basic dXNlcjpwYTpzcw==", "pa:ss", AUTH_OK},
      {"no password given", "Basic dXNlcjpwYTpzcw==", nullptr, AUTH_ERR_PASSWORD_MISMATCH},
      {"letter case counts", "Basic dXNlcjpwYTpzcw==", "PA:SS", AUTH_ERR_PASSWORD_MISMATCH},
      {"a prefix is not enough", "Basic dXNlcjpwYTpzcw==", "pa", AUTH_ERR_PASSWORD_MISMATCH},
      {"an empty password matches credentials ending in the colon", "Basic dXNlcjo=", "", AUTH_OK},
      {"but not a non-empty one", "Basic dXNlcjo=", "x", AUTH_ERR_PASSWORD_MISMATCH},
  };
  config->schemes |= AUTH_SCHEME_BASIC;
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    ASSERT_EQ(take_in(r.header), AUTH_OK);
    EXPECT_EQ(auth_verify_request(request, r.password), r.expected);
  }
  EXPECT_EQ(ctx->nc, 0u);
}

TEST(VerifySoap, TwoOrThreePartsByTheClientNonce) {
  struct row {
    const char *reason;
    const char *cnonce;
    const char *response;
    const char *ha1;
    auth_error expected;
  };
  const row rows[] = {
      {"no client nonce: H(HA1:nonce)", "", kSoapTwoPart, kHa1, AUTH_OK},
      {"a client nonce: H(HA1:nonce:cnonce)", "0a4f113b", kSoapThreePart, kHa1, AUTH_OK},
      {"a client nonce wants three parts", "0a4f113b", kSoapTwoPart, kHa1, AUTH_ERR_WRONG_RESPONSE},
      {"no client nonce wants two parts", "", kSoapThreePart, kHa1, AUTH_ERR_WRONG_RESPONSE},
      {"upper-case hex matches", "", "7E4E556D0C8448DBA57EF8251D81DD76", kHa1, AUTH_OK},
      {"another HA1", "", kSoapTwoPart, kWrongHa1, AUTH_ERR_WRONG_RESPONSE},
      {"no HA1", "", kSoapTwoPart, nullptr, AUTH_ERR_NOMEM},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    auth_request *request = build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_SOAP,
                                  {{AUTH_HDRFIELD_NONCE, kNonce}, {AUTH_HDRFIELD_CNONCE, r.cnonce},
                                   {AUTH_HDRFIELD_RESPONSE, r.response}});
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(auth_verify_request(request, r.ha1), r.expected);
    auth_free_request(request);
  }
}

/* The constant-time comparisons must give the verdicts of strcmp (Basic
 * passwords) and strcasecmp (hex digests). */
TEST(VerifyComparisons, SameVerdictsAsThePlainComparisons) {
  const std::pair<const char *, const char *> passwords[] = {
      {"secret", "secret"}, {"secret", "Secret"}, {"secret", "secre"}, {"secre", "secret"},
      {"secret", "secrets"}, {"", ""},            {"", "x"},           {"x", ""},
      {"abc", "abd"},       {"pa:ss", "pa"},      {"\xe9t\xe9", "\xe9t\xe9"}, {"\xe9", "\xc9"},
  };
  for (const auto &p : passwords) {
    SCOPED_TRACE(std::string(p.first) + " / " + p.second);
    auth_request *request = build(AUTH_SCHEME_BASIC, AUTH_PROTOCOL_HTTP, {{AUTH_HDRFIELD_PASSWORD, p.first}});
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(auth___verify_basic(request, p.second) == AUTH_OK, strcmp(p.first, p.second) == 0);
    auth_free_request(request);
  }

  const char *responses[] = {
      kResponse1,
      "6629FAE49393A05397450978507C4EF1",
      "6629fae49393a05397450978507C4EF1",
      "6629fae49393a05397450978507c4ef0",
      "7629fae49393a05397450978507c4ef1",
      "6629fae49393a05397450978507c4ef",
      "6629fae49393a05397450978507c4ef10",
      "",
      kResponse2,
  };
  for (const char *response : responses) {
    SCOPED_TRACE(response);
    auth_request *request =
        build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_HTTP,
              {{AUTH_HDRFIELD_USERNAME, "Mufasa"}, {AUTH_HDRFIELD_REALM, kRealm}, {AUTH_HDRFIELD_NONCE, kNonce},
               {AUTH_HDRFIELD_URI, "/dir/index.html"}, {AUTH_HDRFIELD_QOP, "auth"},
               {AUTH_HDRFIELD_NC, "00000001"}, {AUTH_HDRFIELD_CNONCE, "0a4f113b"},
               {AUTH_HDRFIELD_METHOD, "GET"}, {AUTH_HDRFIELD_PASSWORD_HASH, kHa1},
               {AUTH_HDRFIELD_RESPONSE, response}});
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(auth___verify_digest_response(request) == AUTH_OK, strcasecmp(kResponse1, response) == 0);
    auth_free_request(request);
  }
}

}  // namespace
