/* The intake of a client's Authorization value: Digest answers bound to
 * their nonce context with defaults filled, Basic credentials split, the
 * refusals with their codes, the header forms real clients send, and
 * allocation failures. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "fault.h"
#include "rfc2617.h"
#include "server_fixture.h"
#include "zelauth.h"

namespace {

using namespace rfc2617;

const int32_t kClient = 7;

/* A Digest answer to the issued nonce without qop, algorithm and opaque;
 * extra directives are appended, a directive named in drop is left out. */
std::string digest_answer(const char *drop = "", const std::string &extra = "") {
  const std::string directives[][2] = {
      {"username", "\"Mufasa\""}, {"realm", std::string("\"") + kRealm + "\""},
      {"nonce", std::string("\"") + kNonce + "\""}, {"uri", "\"/dir/index.html\""},
      {"response", "\"6629fae49393a05397450978507c4ef1\""}, {"cnonce", "\"0a4f113b\""},
      {"nc", "00000001"},
  };
  std::string out = "Digest ";
  bool first = true;
  for (const auto &d : directives) {
    if (d[0] == drop) continue;
    if (!first) out += ", ";
    out += d[0] + "=" + d[1];
    first = false;
  }
  return out + extra;
}

class Intake : public IssuedNonce {
 protected:
  Intake() : IssuedNonce(kClient) {}
  using IssuedNonce::take_in;
  /* The table still holds exactly the one context, untouched. */
  void expect_table_intact() const {
    EXPECT_EQ(config->nonce_table->entry_count, 1u);
    EXPECT_EQ(reachable_contexts(config), 1u);
    EXPECT_EQ(auth___get_server_connection_ctx(config, kNonce, kClient), ctx);
  }
};

TEST_F(Intake, DigestAnswerIsBoundAndDefaultsFilled) {
  ASSERT_EQ(take_in(digest_answer()), AUTH_OK);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->ctx, ctx);
  EXPECT_EQ(request->scheme, AUTH_SCHEME_DIGEST);
  EXPECT_EQ(request->protocol, AUTH_PROTOCOL_HTTP);
  EXPECT_EQ(field(AUTH_HDRFIELD_QOP), "auth");
  EXPECT_EQ(field(AUTH_HDRFIELD_ALGORITHM), "MD5");
  EXPECT_EQ(field(AUTH_HDRFIELD_OPAQUE), "");
  EXPECT_EQ(field(AUTH_HDRFIELD_METHOD), "GET");
  EXPECT_EQ(field(AUTH_HDRFIELD_URI), "/dir/index.html");
  ASSERT_NE(ctx->cnonce, nullptr);
  EXPECT_STREQ(ctx->cnonce, "0a4f113b");
  EXPECT_EQ(ctx->nc, 0u);
}

TEST_F(Intake, EmptyDirectivesAreReplacedByDefaults) {
  ASSERT_EQ(take_in(digest_answer("", ", qop=\"\", algorithm=, opaque=\"\"")), AUTH_OK);
  EXPECT_EQ(field(AUTH_HDRFIELD_QOP), "auth");
  EXPECT_EQ(field(AUTH_HDRFIELD_ALGORITHM), "MD5");
  EXPECT_EQ(field(AUTH_HDRFIELD_OPAQUE), "");
}

/* Every field of the exported required list decides the intake: a directive
 * the client must send is refused when missing (the nonce with 15, since the
 * lookup comes first), the optional ones get their defaults, and the internal
 * ones come from the parser. */
TEST_F(Intake, TheRequiredListDecidesWhatAnAnswerMustCarry) {
  for (size_t i = 0; i < AUTH_DIGEST_AUTHORIZE_FIELDS_LEN; ++i) {
    const auth_hdrfield f = auth_digest_authorize_fields[i];
    const std::string name = auth_hdrfield2str(f);
    auth_error expected = AUTH_ERR_BAD_HEADER;
    if (f == AUTH_HDRFIELD_NONCE) expected = AUTH_ERR_NO_CONTEXT;
    if (f == AUTH_HDRFIELD_OPAQUE || f == AUTH_HDRFIELD_ALGORITHM || f == AUTH_HDRFIELD_QOP ||
        f == AUTH_HDRFIELD_SCHEME || f == AUTH_HDRFIELD_METHOD)
      expected = AUTH_OK;
    EXPECT_EQ(take_in(digest_answer(name.c_str())), expected) << "without " << name;
    if (expected == AUTH_OK) {
      EXPECT_TRUE(auth___request_has_all_fields(request, auth_digest_authorize_fields,
                                                AUTH_DIGEST_AUTHORIZE_FIELDS_LEN));
    }
  }
}

/* auth_parse_from_response takes what it needs to know of the directives
 * from its parse; the exported intake step reads the request's fields. On
 * every answer the two give the same result and leave the same fields. */
TEST_F(Intake, ResponseIntakeAgreesWithTheStepOnTheParsedRequest) {
  const std::string ext = ", username*=UTF-8''J%C3%A4s%C3%B8n";
  struct row {
    std::string header;
    const char *why;
  } const rows[] = {
      {digest_answer(), "the defaults stored"},
      {digest_answer("", ", qop=\"\", algorithm=, opaque=\"\""), "empty ones replaced"},
      {digest_answer("", ", qop=auth, algorithm=MD5, opaque=\"x\""), "given ones kept"},
      {digest_answer("username"), "no user name"},
      {digest_answer("realm"), "no realm"},
      {digest_answer("nonce"), "no nonce"},
      {digest_answer("uri"), "no uri"},
      {digest_answer("response"), "no response"},
      {digest_answer("cnonce"), "no client nonce"},
      {digest_answer("nc"), "no count"},
      {digest_answer("username", ext), "username* in its place"},
      {digest_answer("", ext), "both forms"},
      {digest_answer("username", ", username*=UTF-8''%ZZ"), "a username* that does not decode"},
      {digest_answer("username", ", username*=\"\"") + ", username=\"\"", "both forms, empty"},
      {"Digest USERNAME=\"Mufasa\", Realm=\"testrealm@host.com\", NONCE=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
       "URI=\"/d\", Response=\"0\", CNonce=\"c\", NC=00000001, QOP=\"\", Algorithm=\"\", OPAQUE=o",
       "names in any case"},
      {"Digest nonce=\"unknown\", username=u", "an unknown nonce"},
  };
  const auth_hdrfield shown[] = {AUTH_HDRFIELD_OPAQUE, AUTH_HDRFIELD_ALGORITHM, AUTH_HDRFIELD_QOP,
                                 AUTH_HDRFIELD_USERNAME, AUTH_HDRFIELD_NONCE};
  for (const row &r : rows) {
    const auth_error direct = take_in(r.header);
    std::string fields_direct;
    for (auth_hdrfield f : shown) fields_direct += field(f) + "|";
    const std::string cnonce_direct = ctx->cnonce ? ctx->cnonce : "<none>";

    auth_free_request(request);
    request = nullptr;
    ASSERT_EQ(auth___parse_from_http_header("GET", r.header.c_str(), &request), AUTH_OK) << r.why;
    const auth_error stepwise = auth___request_fill_digest_authorize(config, request, kClient);
    std::string fields_stepwise;
    for (auth_hdrfield f : shown) fields_stepwise += field(f) + "|";
    EXPECT_EQ(direct, stepwise) << r.why;
    if (direct == AUTH_OK) {
      EXPECT_EQ(fields_direct, fields_stepwise) << r.why;
    }
    EXPECT_EQ(cnonce_direct, ctx->cnonce ? ctx->cnonce : "<none>") << r.why;
  }
}

TEST_F(Intake, RefusalsLeaveNoRequestAndTheContextAlone) {
  struct row {
    const char *reason;
    std::string header;
    int32_t client;
    auth_error expected;
  };
  const std::string other_nonce = digest_answer("nonce", ", nonce=\"0123456789abcdef\"");
  const std::string upper_nonce = digest_answer("nonce", ", nonce=\"DCD98B7102DD2F0E8B11D0F600BFB0C093\"");
  config->schemes |= AUTH_SCHEME_BASIC;
  const row rows[] = {
      {"another client id", digest_answer(), kClient + 1, AUTH_ERR_NO_CONTEXT},
      {"a nonce the server never issued", other_nonce, kClient, AUTH_ERR_NO_CONTEXT},
      {"the nonce in other letter case", upper_nonce, kClient, AUTH_ERR_NO_CONTEXT},
      {"no nonce: the lookup comes before the field test", digest_answer("nonce"), kClient, AUTH_ERR_NO_CONTEXT},
      {"no nonce and hardly anything else", "Digest username=\"Mufasa\"", kClient, AUTH_ERR_NO_CONTEXT},
      {"no cnonce, even without qop", digest_answer("cnonce"), kClient, AUTH_ERR_BAD_HEADER},
      {"no nc, even without qop", digest_answer("nc"), kClient, AUTH_ERR_BAD_HEADER},
      {"no username", digest_answer("username"), kClient, AUTH_ERR_BAD_HEADER},
      {"no realm", digest_answer("realm"), kClient, AUTH_ERR_BAD_HEADER},
      {"no response", digest_answer("response"), kClient, AUTH_ERR_BAD_HEADER},
      {"no uri", digest_answer("uri"), kClient, AUTH_ERR_BAD_HEADER},
      {"digest-uri does not stand in for uri", digest_answer("uri", ", digest-uri=\"/dir/index.html\""), kClient,
       AUTH_ERR_BAD_HEADER},
      {"scheme None", "None realm=\"x\"", kClient, AUTH_ERR_WRONG_SCHEME},
      {"unknown scheme word", "Bearer token=abc", kClient, AUTH_ERR_WRONG_REQUEST},
      {"no space after the scheme word", "Digest", kClient, AUTH_ERR_NOMEM},
      {"a trailing comma", digest_answer() + ",", kClient, AUTH_ERR_NOMEM},
      {"Basic credentials without a colon", "Basic dXNlcnBhc3M=", kClient, AUTH_ERR_BAD_HEADER},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    EXPECT_EQ(take_in(r.header, r.client), r.expected);
    EXPECT_EQ(request, nullptr);
    expect_table_intact();
    EXPECT_EQ(ctx->cnonce, nullptr);
    EXPECT_EQ(ctx->nc, 0u);
  }
}

TEST_F(Intake, NullArguments) {
  EXPECT_EQ(take_in(digest_answer(), kClient, nullptr), AUTH_ERR_NOMEM) << "no method";
  EXPECT_EQ(request, nullptr);
  EXPECT_EQ(auth_parse_from_response(config, "GET", digest_answer().c_str(), kClient, nullptr),
            AUTH_ERR_NULL_POINTER);
  request = unset();
  EXPECT_EQ(auth_parse_from_response(nullptr, "GET", digest_answer().c_str(), kClient, &request),
            AUTH_ERR_NO_CONTEXT)
      << "no configuration, no nonce table";
  EXPECT_EQ(request, nullptr);
  expect_out_set();
  EXPECT_EQ(auth_parse_from_response(nullptr, "GET", "Basic dXNlcjpwYXNz", kClient, &request), AUTH_OK)
      << "Basic needs no configuration";
  expect_table_intact();
}

/* An answer in a scheme the server does not offer is refused, whatever it
 * carries: a Digest-only server must not check Basic credentials against
 * what its caller keeps as HA1. */
TEST_F(Intake, UnofferedSchemesAreRefused) {
  struct row {
    const char *reason;
    int32_t schemes;
    std::string header;
    auth_error expected;
  };
  const row rows[] = {
      {"Basic to a Digest-only server", AUTH_SCHEME_DIGEST, "Basic dXNlcjpwYXNz", AUTH_ERR_WRONG_SCHEME},
      {"Basic to a server offering both", AUTH_SCHEME_DIGEST | AUTH_SCHEME_BASIC, "Basic dXNlcjpwYXNz", AUTH_OK},
      {"Digest to a server that stopped offering it", AUTH_SCHEME_BASIC, digest_answer(), AUTH_ERR_WRONG_SCHEME},
      {"Digest to a server offering both", AUTH_SCHEME_DIGEST | AUTH_SCHEME_BASIC, digest_answer(), AUTH_OK},
      {"nothing offered", 0, "Basic dXNlcjpwYXNz", AUTH_ERR_WRONG_SCHEME},
      {"only None offered", AUTH_SCHEME_NONE, digest_answer(), AUTH_ERR_WRONG_SCHEME},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    config->schemes = r.schemes;
    EXPECT_EQ(take_in(r.header), r.expected);
    EXPECT_EQ(request == nullptr, r.expected != AUTH_OK);
  }
}

TEST_F(Intake, ClientNonceIsRecordedUntilACountIsAccepted) {
  ASSERT_EQ(take_in(digest_answer("cnonce", ", cnonce=\"first\"")), AUTH_OK);
  EXPECT_STREQ(ctx->cnonce, "first");
  ASSERT_EQ(take_in(digest_answer("cnonce", ", cnonce=\"second\"")), AUTH_OK);
  EXPECT_STREQ(ctx->cnonce, "second") << "before verification each answer records its own";

  ASSERT_EQ(auth___verify_cnonce_count(ctx, "00000001"), AUTH_OK);
  ASSERT_EQ(take_in(digest_answer("cnonce", ", cnonce=\"third\"")), AUTH_OK);
  EXPECT_STREQ(ctx->cnonce, "second") << "after an accepted count it stays";
  EXPECT_EQ(field(AUTH_HDRFIELD_CNONCE), "third");
}

TEST_F(Intake, BasicCredentialsAreSplitAtTheFirstColon) {
  struct row {
    const char *reason;
    const char *header;
    const char *user;
    const char *password;
  };
  const row rows[] = {
      {"RFC 7617 example", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "Aladdin", "open sesame"},
      {"further colons belong to the password", "Basic dXNlcjpwYTpzcw==", "user", "pa:ss"},
      {"an empty user name", "Basic OnNlY3JldA==", "", "secret"},
      {"an empty password", "Basic dXNlcjo=", "user", ""},
      {"credentials without padding (curl -u user:pass)", "Basic dXNlcjpwYXNz", "user", "pass"},
      {"scheme word in lower case", "basic dXNlcjpwYXNz", "user", "pass"},
  };
  config->schemes |= AUTH_SCHEME_BASIC;
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    ASSERT_EQ(take_in(r.header), AUTH_OK);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->scheme, AUTH_SCHEME_BASIC);
    EXPECT_EQ(request->ctx, nullptr);
    EXPECT_EQ(request->protocol, AUTH_PROTOCOL_HTTP);
    EXPECT_EQ(field(AUTH_HDRFIELD_USERNAME), r.user);
    EXPECT_EQ(field(AUTH_HDRFIELD_PASSWORD), r.password);
    expect_table_intact();
  }
}

/* Header values as curl, Python requests and browsers write them, with
 * the RFC 2617 values (and other client nonces); each must verify. */
TEST_F(Intake, TakesTheFormsRealClientsSend) {
  struct row {
    const char *reason;
    const char *header_fmt; /* %s: the nonce */
    const char *cnonce;
  };
  const row rows[] = {
      {"curl: algorithm unquoted after the response",
       "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"%s\", uri=\"/dir/index.html\", "
       "cnonce=\"MTIzNDU2Nzg5MA==\", nc=00000001, qop=auth, response=\"84f481b3d8e7d68157efb41f230545b6\", "
       "algorithm=MD5, opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
       "MTIzNDU2Nzg5MA=="},
      {"Python requests: qop and algorithm quoted",
       "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"%s\", uri=\"/dir/index.html\", "
       "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", "
       "algorithm=\"MD5\", qop=\"auth\", nc=00000001, cnonce=\"0a4f113b\"",
       "0a4f113b"},
      {"browser: algorithm before the response, cnonce last",
       "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"%s\", uri=\"/dir/index.html\", "
       "algorithm=MD5, response=\"1c8a50ef5293a04417527e5733384936\", "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000001, cnonce=\"Zm9v+YmFy/YmF6==\"",
       "Zm9v+YmFy/YmF6=="},
      {"no space after the commas, cnonce unquoted",
       "Digest username=\"Mufasa\",realm=\"testrealm@host.com\",nonce=\"%s\",uri=\"/dir/index.html\","
       "qop=auth,nc=00000001,cnonce=0a4f113b,response=6629fae49393a05397450978507c4ef1,"
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
       "0a4f113b"},
      {"white space around '=' and tabs between directives",
       "Digest username = \"Mufasa\",\trealm= \"testrealm@host.com\" ,\tnonce =\"%s\", uri=\"/dir/index.html\", "
       "qop = auth, nc = 00000001, cnonce = \"0a4f113b\", response = \"6629fae49393a05397450978507c4ef1\", "
       "opaque = \"5ccc069c403ebaf9f0171e9517f40e41\"",
       "0a4f113b"},
      {"directive names in capitals",
       "Digest Username=\"Mufasa\", Realm=\"testrealm@host.com\", Nonce=\"%s\", URI=\"/dir/index.html\", "
       "QOP=auth, NC=00000001, CNonce=\"0a4f113b\", Response=\"6629fae49393a05397450978507c4ef1\", "
       "Opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", Algorithm=MD5",
       "0a4f113b"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    TearDown();
    request = nullptr;
    SetUp();
    slab_cbcontext_free(config->opaque);
    config->opaque = slab_dstrdup(kOpaque, "test", __LINE__);

    char header[1024];
    snprintf(header, sizeof header, r.header_fmt, kNonce);
    ASSERT_EQ(take_in(header), AUTH_OK) << header;
    EXPECT_EQ(request->ctx, ctx);
    EXPECT_EQ(field(AUTH_HDRFIELD_USERNAME), "Mufasa");
    EXPECT_EQ(field(AUTH_HDRFIELD_QOP), "auth");
    EXPECT_EQ(field(AUTH_HDRFIELD_ALGORITHM), "MD5");
    EXPECT_EQ(field(AUTH_HDRFIELD_CNONCE), r.cnonce);
    EXPECT_STREQ(ctx->cnonce, r.cnonce);
    EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_OK);
  }
}

}  // namespace
