/* The client's intake of WWW-Authenticate values: defaults, the qop choice,
 * refusals, challenges as real servers write them, Basic and None, and the
 * qop helpers. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "challenge_intake_fixture.h"
#include "fault.h"
#include "zelauth.h"

namespace {

// Tells a directive stored with an empty value from one that is missing. The tests need the
// difference: a Digest request gets an empty opaque, a Basic one gets none.
bool has_key(const auth_request *r, const char *key) { return cmm_contains(r->map, key) != 0; }

// Reads the map by the directive's own name. A missing key gives "(absent)", since a std::string
// must not be built from a null pointer and the word reads well in a failure message.
std::string raw(const auth_request *r, const char *key) {
  const char *v = static_cast<const char *>(cmm_find_first_value(r->map, key));
  return v ? v : "(absent)";
}

/* ---------------------------- Digest defaults ---------------------------- */

TEST_F(ChallengeIntake, DigestChallengeIsCompletedForTheAnswer) {
  // Without this the client would settle for "auth", as the rows of the next test show.
  support("auth-int");
  ASSERT_EQ(
      take("Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=\"auth,auth-int\"", "/index.html", "POST"),
      AUTH_OK);
  const auth_request *r = last_;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->scheme, AUTH_SCHEME_DIGEST);
  EXPECT_EQ(r->protocol, AUTH_PROTOCOL_HTTP);
  ASSERT_NE(client_->client_ctx, nullptr);
  EXPECT_EQ(r->ctx, client_->client_ctx);
  EXPECT_EQ(field(r, AUTH_HDRFIELD_ALGORITHM), "MD5");
  // The challenge names no opaque, yet the key must be there with an empty value; comparing the
  // value alone would not prove that it was stored.
  EXPECT_TRUE(has_key(r, "opaque"));
  EXPECT_EQ(field(r, AUTH_HDRFIELD_OPAQUE), "");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_QOP), "auth-int");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_CNONCE), "c0ffee01");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_CNONCE), client_->client_ctx->cnonce);
  EXPECT_EQ(field(r, AUTH_HDRFIELD_URI), "/index.html");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_METHOD), "POST");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_REALM), "Home");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_NONCE), "a1b2c3d4");
  EXPECT_EQ(auth_credentials_needed(r), 1);
  // Taking a challenge in does not count as using its nonce: the count is still 0 until an answer
  // is made.
  EXPECT_EQ(client_->client_ctx->nc, 0u);
}

// The choice takes the strongest qop present in both lists, whatever the order of the offer. No
// offer at all and an offer with nothing in common are different cases: the first is taken with an
// empty qop, the second is refused with AUTH_ERR_WRONG_QOP.
TEST_F(ChallengeIntake, QopIsTheStrongestThatBothSidesHold) {
  struct row {
    const char *reason;
    bool supports_auth_int;
    const char *qop_directive;  // appended to the challenge; "" for none
    // An empty string here is not a refusal: the challenge is taken and the request's qop reads as
    // empty.
    const char *want;           // null: refused, no qop in common
  };
  const row rows[] = {
      {"offer auth,auth-int, both supported", true, ",qop=\"auth,auth-int\"", "auth-int"},
      {"offer auth, auth-int with a space (RFC 7616 style)", true, ", qop=\"auth, auth-int\"",
       "auth-int"},
      {"offer auth-int first", true, ",qop=\"auth-int,auth\"", "auth-int"},
      {"unquoted single offer", true, ",qop=auth-int", "auth-int"},
      {"auth-int offered but only auth supported", false, ",qop=\"auth,auth-int\"", "auth"},
      {"only auth-int offered to a client of auth: never an unoffered qop", false, ",qop=\"auth-int\"",
       nullptr},
      {"no qop directive: an RFC 2069 server, answered without qop", true, "", ""},
      {"an empty qop directive is no offer", true, ",qop=\"\"", ""},
      {"an unknown offer has nothing in common", true, ",qop=\"auth-conf\"", nullptr},
      {"qop names are literals that ignore case", false, ",qop=\"AUTH\"", "auth"},
      {"auth-int in capitals too", true, ",qop=\"Auth-Int\"", "auth-int"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    // support() adds to the list of client_, and one row's addition would change the result of the
    // next. So each row puts a new client in the place of the fixture's, which take() then uses,
    // and puts the old one back at the end.
    auth_config *saved = client_;
    client_ = auth_create_client_config(AUTH_PROTOCOL_HTTP);
    ASSERT_NE(client_, nullptr);
    client_->nonce_cb = fixed_cnonce_cb;
    if (c.supports_auth_int) support("auth-int");
    std::string header = std::string("Digest realm=\"r\",nonce=\"n\"") + c.qop_directive;
    if (c.want) {
      ASSERT_EQ(take(header.c_str()), AUTH_OK);
      EXPECT_EQ(field(last_, AUTH_HDRFIELD_QOP), c.want);
    } else {
      EXPECT_EQ(take(header.c_str()), AUTH_ERR_WRONG_QOP);
      EXPECT_EQ(last_, nullptr);
    }
    // The requests go before the configuration, because each one's ctx points to the client's
    // context. Clearing the list keeps freed pointers from being used or freed again.
    for (auth_request *r : requests_) auth_free_request(r);
    requests_.clear();
    auth_free_config(client_);
    client_ = saved;
  }
}

// The client nonce is the client's to choose. One that arrives in the challenge is overwritten, so
// the answer hashes "c0ffee01" and not "deadbeef".
TEST_F(ChallengeIntake, ServerSentCnonceIsReplacedByOurs) {
  ASSERT_EQ(take("Digest realm=\"r\",nonce=\"n\",cnonce=\"deadbeef\""), AUTH_OK);
  EXPECT_EQ(field(last_, AUTH_HDRFIELD_CNONCE), "c0ffee01");
}

// The defaults, MD5 and an empty opaque, fill gaps only. The opaque shows this best, as "7d1e"
// differs from what the default would give.
TEST_F(ChallengeIntake, ServerOpaqueAndAlgorithmAreKept) {
  ASSERT_EQ(take("Digest realm=\"r\",nonce=\"n\",opaque=\"7d1e\",algorithm=MD5"), AUTH_OK);
  EXPECT_EQ(field(last_, AUTH_HDRFIELD_OPAQUE), "7d1e");
  EXPECT_EQ(field(last_, AUTH_HDRFIELD_ALGORITHM), "MD5");
}

// The key is present here but its value is empty, so a test for presence alone would miss the
// default and leave the request without an algorithm.
TEST_F(ChallengeIntake, EmptyAlgorithmDirectiveCountsAsAbsent) {
  ASSERT_EQ(take("Digest realm=\"r\",nonce=\"n\",algorithm=\"\""), AUTH_OK);
  EXPECT_EQ(field(last_, AUTH_HDRFIELD_ALGORITHM), "MD5");
}

/* ------------------------ Challenges of real servers ------------------------ */

TEST_F(ChallengeIntake, TakesChallengesAsRealServersWriteThem) {
  struct row {
    const char *reason;
    const char *header;
    // What the request must hold after quotes are removed and defaults filled in: a missing
    // algorithm reads "MD5", a missing opaque or qop reads empty.
    const char *realm, *nonce, *algorithm, *opaque, *qop;
  };
  // The client here supports "auth" alone, so an offer of "auth,auth-int" ends as "auth". A comma
  // inside quotes does not split: realm="a, b" stays one value. Algorithm names match in any
  // letter case but are kept as spelled, so "md5" must not turn into "MD5".
  const row rows[] = {
      {"Apache mod_auth_digest: spaces, base64 nonce with + / =",
       "Digest realm=\"private area\", nonce=\"3Z+6/2f1BQA=4b1c0e9d7f3ad7b0e46d1e8a6bd1c0a5f9e3e1c2\", "
       "algorithm=MD5, qop=\"auth\"",
       "private area", "3Z+6/2f1BQA=4b1c0e9d7f3ad7b0e46d1e8a6bd1c0a5f9e3e1c2", "MD5", "", "auth"},
      {"IIS: MD5-sess, charset, realm last, nonce with leading +",
       "Digest qop=\"auth\",algorithm=MD5-sess,nonce=\"+Upgraded+v1d4e7b3e2f1a0c9b8a7f6e5d4c3b2a1f0e9d8c7b6a5f4e3d2c1b0a9f8e7d6c5==\","
       "charset=utf-8,realm=\"Digest\"",
       "Digest", "+Upgraded+v1d4e7b3e2f1a0c9b8a7f6e5d4c3b2a1f0e9d8c7b6a5f4e3d2c1b0a9f8e7d6c5==",
       "MD5-sess", "", "auth"},
      {"quoted algorithm, domain, stale, charset",
       "Digest realm=\"api\", domain=\"/api /admin\", nonce=\"abc\", opaque=\"xyz\", stale=FALSE, "
       "algorithm=\"MD5\", qop=\"auth\", charset=UTF-8",
       "api", "abc", "MD5", "xyz", "auth"},
      {"RFC 2617 3.5 on one line",
       "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
       "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "MD5",
       "5ccc069c403ebaf9f0171e9517f40e41", "auth"},
      {"RFC 7616 3.9.1 MD5 challenge",
       "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
       "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
       "http-auth@example.org", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "MD5",
       "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS", "auth"},
      {"unquoted algorithm and qop, no spaces",
       "Digest realm=\"r\",nonce=\"n\",algorithm=MD5,qop=auth", "r", "n", "MD5", "", "auth"},
      {"scheme word in lower case", "digest realm=\"r\", nonce=\"n\"", "r", "n", "MD5", "", ""},
      {"comma inside a quoted realm", "Digest realm=\"a, b\", nonce=\"n\"", "a, b", "n", "MD5", "", ""},
      {"libmicrohttpd: algorithm in lower case, echoed as sent",
       "Digest realm=\"r\",qop=\"auth\",nonce=\"n\",opaque=\"o\",algorithm=md5", "r", "n", "md5", "o", "auth"},
      {"MD5-SESS in capitals", "Digest realm=\"r\",qop=auth,nonce=\"n\",algorithm=MD5-SESS", "r", "n", "MD5-SESS",
       "", "auth"},
  };
  // The default list does not hold MD5-sess, and two of the rows would be refused without it.
  accept("MD5-sess");
  // All rows share one client and so one context, which is why the same client nonce is expected
  // each time.
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    ASSERT_EQ(take(c.header), AUTH_OK);
    EXPECT_EQ(field(last_, AUTH_HDRFIELD_REALM), c.realm);
    EXPECT_EQ(field(last_, AUTH_HDRFIELD_NONCE), c.nonce);
    EXPECT_EQ(field(last_, AUTH_HDRFIELD_ALGORITHM), c.algorithm);
    EXPECT_EQ(field(last_, AUTH_HDRFIELD_OPAQUE), c.opaque);
    EXPECT_EQ(field(last_, AUTH_HDRFIELD_QOP), c.qop);
    EXPECT_EQ(field(last_, AUTH_HDRFIELD_CNONCE), "c0ffee01");
  }
}

// Quotes are removed, but nothing else is changed: FALSE and UTF-8 keep their capitals, and the
// two paths in domain stay one string with the space between them.
TEST_F(ChallengeIntake, UnknownDirectivesAreStoredAsSent) {
  ASSERT_EQ(take("Digest realm=\"api\", domain=\"/api /admin\", nonce=\"abc\", stale=FALSE, "
                 "charset=UTF-8"),
            AUTH_OK);
  EXPECT_EQ(raw(last_, "domain"), "/api /admin");
  EXPECT_EQ(raw(last_, "stale"), "FALSE");
  EXPECT_EQ(raw(last_, "charset"), "UTF-8");
}

/* -------------------------------- Refusals -------------------------------- */

TEST_F(ChallengeIntake, RefusedChallengesLeaveNoRequest) {
  struct row {
    const char *reason;
    const char *header;
    // Null in this field or the next is passed on as it is, to test the missing argument.
    const char *uri;
    const char *method;
    auth_error want;
  };
  // The codes follow the stage that refuses. Null arguments and text that does not split into
  // directives give AUTH_ERR_NOMEM, so that code does not always mean a lack of memory. An unknown
  // scheme word gives AUTH_ERR_WRONG_REQUEST, a missing or forbidden directive
  // AUTH_ERR_BAD_HEADER, and a value the client does not accept AUTH_ERR_WRONG_ALGORITHM or
  // AUTH_ERR_WRONG_QOP.
  const row rows[] = {
      {"MD5-sess not in the accepted list", "Digest realm=\"r\",nonce=\"n\",qop=auth,algorithm=MD5-sess",
       "/", "GET", AUTH_ERR_WRONG_ALGORITHM},
      {"an unknown algorithm", "Digest realm=\"r\",nonce=\"n\",qop=auth,algorithm=MD5x", "/", "GET",
       AUTH_ERR_WRONG_ALGORITHM},
      {"RFC 7616 SHA-256 challenge",
       "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\"",
       "/", "GET", AUTH_ERR_WRONG_ALGORITHM},
      {"only auth-int offered, only auth supported", "Digest realm=\"r\",nonce=\"n\",qop=\"auth-int\"", "/",
       "GET", AUTH_ERR_WRONG_QOP},
      {"Digest without nonce", "Digest realm=\"r\",qop=\"auth\"", "/", "GET", AUTH_ERR_BAD_HEADER},
      {"Digest without realm", "Digest nonce=\"n\"", "/", "GET", AUTH_ERR_BAD_HEADER},
      {"a line break after the scheme word is not the separating space",
       "Digest\n realm=\"r\",\n nonce=\"n\"", "/", "GET", AUTH_ERR_WRONG_REQUEST},
      {"Basic without realm", "Basic charset=\"UTF-8\"", "/", "GET", AUTH_ERR_BAD_HEADER},
      {"unknown scheme word", "Bearer realm=\"r\"", "/", "GET", AUTH_ERR_WRONG_REQUEST},
      // Named like the request's own fields: the answer hashed the body hash
      // or the HA1 that the challenge carried.
      {"the body hash's field", "Digest realm=\"r\",nonce=\"n\",qop=\"auth\",zel_entity_body_hash=\"00\"", "/",
       "POST", AUTH_ERR_BAD_HEADER},
      {"the HA1's field, in other letters", "Digest realm=\"r\",nonce=\"n\",ZEL_Password_Hash=\"00\"", "/", "GET",
       AUTH_ERR_BAD_HEADER},
      {"the password's field, in Basic", "Basic realm=\"r\",zel_password=\"x\"", "/", "GET", AUTH_ERR_BAD_HEADER},
      {"no space after the scheme word", "Digest", "/", "GET", AUTH_ERR_NOMEM},
      {"trailing comma", "Digest realm=\"r\",nonce=\"n\",", "/", "GET", AUTH_ERR_NOMEM},
      {"token without =", "Digest realm=\"r\",nonce", "/", "GET", AUTH_ERR_NOMEM},
      {"null uri", "Digest realm=\"r\",nonce=\"n\"", nullptr, "GET", AUTH_ERR_NOMEM},
      {"null uri, Basic", "Basic realm=\"r\"", nullptr, "GET", AUTH_ERR_NOMEM},
      {"null method", "Digest realm=\"r\",nonce=\"n\"", "/", nullptr, AUTH_ERR_NOMEM},
      {"null header", nullptr, "/", "GET", AUTH_ERR_NOMEM},
  };
  // One client serves all the rows, so contexts made by earlier refusals stay in place and must
  // not change later results.
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(take(c.header, c.uri, c.method), c.want);
    EXPECT_EQ(last_, nullptr);
  }
  EXPECT_TRUE(requests_.empty());
}

TEST_F(ChallengeIntake, SessionAlgorithmNeedsAQop) {
  /* The session key hashes the client nonce, which an answer without qop
   * must not carry: no answer could be verified. */
  accept("MD5-sess");
  // The algorithm is in the accepted list by now, so this refusal comes from the missing qop. The
  // same challenge with qop=auth is taken.
  EXPECT_EQ(take("Digest realm=\"r\",nonce=\"n\",algorithm=md5-sess"), AUTH_ERR_WRONG_ALGORITHM);
  EXPECT_EQ(last_, nullptr);
  EXPECT_EQ(take("Digest realm=\"r\",nonce=\"n\",algorithm=md5-sess,qop=auth"), AUTH_OK);
}

TEST_F(ChallengeIntake, NullConfigurationOrOutIsRefused) {
  // Starts as a marker value, so that the null below shows the function cleared the out pointer
  // even though the configuration was null.
  auth_request *r = kUntouched;
  EXPECT_EQ(auth_parse_from_challenge(nullptr, "GET", "/", "Basic realm=\"r\"", nullptr, &r),
            AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(auth_parse_from_challenge(client_, "GET", "/", "Basic realm=\"r\"", nullptr, nullptr),
            AUTH_ERR_NULL_POINTER);
  // The call without an out pointer had a good configuration and a good header, and must still
  // stop before a context is made.
  EXPECT_EQ(client_->client_ctx, nullptr);
  EXPECT_EQ(auth___request_fill_digest_authenticate(nullptr), AUTH_ERR_NULL_POINTER) << "no crash";
}

/* ----------------------------- Basic and None ----------------------------- */

TEST_F(ChallengeIntake, BasicChallengeAddsNothing) {
  // The context is bound as for Digest, but none of the Digest values may be filled in, as Basic
  // has no use for them.
  ASSERT_EQ(take("Basic realm=\"WallyWorld\", charset=\"UTF-8\"", "/x"), AUTH_OK);
  EXPECT_EQ(last_->scheme, AUTH_SCHEME_BASIC);
  EXPECT_EQ(last_->ctx, client_->client_ctx);
  EXPECT_EQ(field(last_, AUTH_HDRFIELD_REALM), "WallyWorld");
  EXPECT_EQ(field(last_, AUTH_HDRFIELD_URI), "/x");
  for (const char *key : {"cnonce", "algorithm", "opaque", "qop"}) {
    SCOPED_TRACE(key);
    // Asks for the key and not the value, so that even an empty entry fails.
    EXPECT_FALSE(has_key(last_, key));
  }
  EXPECT_EQ(auth_credentials_needed(last_), 1);
}

// None goes the same way as the other schemes, with context, protocol and uri set, and differs in
// that the request is ready without a user name or password.
TEST_F(ChallengeIntake, NoneChallengeIsBoundAndNeedsNoCredentials) {
  ASSERT_EQ(take("None realm=\"open\"", "/public"), AUTH_OK);
  EXPECT_EQ(last_->scheme, AUTH_SCHEME_NONE);
  EXPECT_EQ(last_->ctx, client_->client_ctx);
  EXPECT_EQ(last_->protocol, AUTH_PROTOCOL_HTTP);
  EXPECT_EQ(field(last_, AUTH_HDRFIELD_URI), "/public");
  EXPECT_EQ(auth_credentials_needed(last_), 0);
  EXPECT_FALSE(has_key(last_, "cnonce"));
}

/* --------------------------- The qop helpers --------------------------- */

TEST_F(ChallengeIntake, QopHelpersOnTheirOwn) {
  support("auth-int");
  // Taken just to have a client context made, which the helper below needs as its first argument.
  ASSERT_EQ(take("Basic realm=\"r\""), AUTH_OK);
  const auth_connection_ctx *ctx = client_->client_ctx;
  struct row {
    const char *reason;
    const char *offered;
    const char *want;
  };
  // For a null or empty offer the helper itself answers "auth", while a whole challenge without
  // qop ends with an empty one. The rule of answering without qop therefore has to be applied
  // outside this helper, and a caller cannot learn from its result that nothing was offered.
  const row rows[] = {
      {"null offer", nullptr, "auth"},
      {"empty offer", "", "auth"},
      {"a quoted list is unquoted once", "\"auth,auth-int\"", "auth-int"},
      {"white space around entries", " auth ,\tauth-int ", "auth-int"},
      {"only auth", "auth", "auth"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    EXPECT_STREQ(auth___find_best_qop(ctx, c.offered), c.want);
  }
  // Without a context there is no list of supported qops to compare with, so the result falls back
  // to "auth" although just auth-int was offered.
  EXPECT_STREQ(auth___find_best_qop(nullptr, "auth-int"), "auth");

  stringlist *common =
      auth___intersect_stringlist_with_comma_list(client_->qops, "\"auth-int, x, auth\"");
  // The result is a new list that the caller frees, and the joined string is a separate allocation
  // released with free().
  ASSERT_NE(common, nullptr);
  char *joined = stringlist_join(common, ",");
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined, "auth,auth-int");  // in the order of our own list
  free(joined);
  stringlist_free(&common);
  // Nothing in common gives null and not an empty list, the same as for a null offer.
  EXPECT_EQ(auth___intersect_stringlist_with_comma_list(client_->qops, "x,y"), nullptr);
  EXPECT_EQ(auth___intersect_stringlist_with_comma_list(client_->qops, nullptr), nullptr);
}

}  // namespace
