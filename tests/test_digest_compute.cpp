/* HA1, A1, A2, the Digest, SOAP and Basic responses and the body hash,
 * against RFC 2617 and RFC 7616 vectors and an independent computation
 * (tests/data/gen_digest_vectors.py). */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "fault.h"
#include "rfc2617.h"
#include "rfc7616.h"
#include "zelauth.h"

namespace {

struct digest_vector {
  const char *algorithm, *qop, *nc;
  const char *body;  // null: no body hash set
  size_t body_length;
  const char *ha1, *response, *why;
};
struct soap_vector {
  const char *nonce, *cnonce, *response, *why;
};
struct ha1_vector {
  const char *user, *realm, *password, *ha1, *why;
};
#include "data/digest_vectors.inc"

/* A copy in a block of exactly its size: reads past the end are caught. */
struct exact_text {
  char *p;
  explicit exact_text(const char *text) : p(static_cast<char *>(malloc(strlen(text) + 1))) {
    memcpy(p, text, strlen(text) + 1);
  }
  ~exact_text() { free(p); }
};

/* A result text, released at the end of the scope. */
struct result {
  char *p;
  explicit result(char *text) : p(text) {}
  ~result() { free(p); }
  std::string str() const { return p ? p : "(null)"; }
};

class Compute : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = auth_create_request(auth_create_map_for_request());
    ASSERT_NE(r_, nullptr);
    r_->scheme = AUTH_SCHEME_DIGEST;
  }
  void TearDown() override {
    auth_free_request(r_);
    EXPECT_TRUE(fault::leak_free());
  }
  void set(auth_hdrfield f, const char *v) { ASSERT_EQ(auth___request_set(r_, f, v), 1) << v; }
  /* The fields of the RFC 2617 section 3.5 exchange. */
  void rfc2617(const char *ha1) {
    set(AUTH_HDRFIELD_USERNAME, rfc2617::kUser);
    set(AUTH_HDRFIELD_REALM, rfc2617::kRealm);
    set(AUTH_HDRFIELD_NONCE, rfc2617::kNonce);
    set(AUTH_HDRFIELD_CNONCE, rfc2617::kCnonce);
    set(AUTH_HDRFIELD_NC, "00000001");
    set(AUTH_HDRFIELD_QOP, "auth");
    set(AUTH_HDRFIELD_METHOD, "GET");
    set(AUTH_HDRFIELD_URI, rfc2617::kUri);
    set(AUTH_HDRFIELD_PASSWORD_HASH, ha1);
  }
  auth_request *r_ = nullptr;
};

constexpr auto &kMufasaHa1 = rfc2617::kHa1;

TEST_F(Compute, Rfc2617Example) {
  exact_text password(rfc2617::kPassword);
  result ha1(auth_calc_password_hash("MD5", rfc2617::kRealm, rfc2617::kUser, password.p));
  EXPECT_EQ(ha1.str(), kMufasaHa1);
  rfc2617(ha1.p);
  EXPECT_EQ(result(auth___calc_http_digest_response(r_)).str(), "6629fae49393a05397450978507c4ef1");
  EXPECT_EQ(result(auth___calc_http_response(r_)).str(), "6629fae49393a05397450978507c4ef1");
  EXPECT_EQ(result(auth_request_calc_password_hash(r_, password.p)).str(), kMufasaHa1);
}

TEST_F(Compute, Rfc7616Md5Example) {
  exact_text password(rfc7616::kPassword);
  result ha1(auth_calc_password_hash("MD5", rfc7616::kRealm, rfc7616::kUser, password.p));
  EXPECT_EQ(ha1.str(), "3d78807defe7de2157e2b0b6573a855f");
  set(AUTH_HDRFIELD_NONCE, rfc7616::kNonce);
  set(AUTH_HDRFIELD_CNONCE, rfc7616::kCnonce);
  set(AUTH_HDRFIELD_NC, "00000001");
  set(AUTH_HDRFIELD_QOP, "auth");
  set(AUTH_HDRFIELD_ALGORITHM, "MD5");
  set(AUTH_HDRFIELD_METHOD, "GET");
  set(AUTH_HDRFIELD_URI, rfc7616::kUri);
  set(AUTH_HDRFIELD_PASSWORD_HASH, ha1.p);
  EXPECT_EQ(result(auth___calc_http_digest_response(r_)).str(), "8ca523f5e9506fed4657c9700eebdbec");
}

TEST(ComputeVectors, DigestResponses) {
  for (const digest_vector &v : kDigestVectors) {
    auth_request *r = auth_create_request(auth_create_map_for_request());
    ASSERT_NE(r, nullptr);
    result ha1(auth_calc_password_hash(v.algorithm, rfc2617::kRealm, rfc2617::kUser, rfc2617::kPassword));
    EXPECT_EQ(ha1.str(), v.ha1) << v.why;
    const std::pair<auth_hdrfield, const char *> fields[] = {
        {AUTH_HDRFIELD_ALGORITHM, v.algorithm}, {AUTH_HDRFIELD_QOP, v.qop},
        {AUTH_HDRFIELD_NC, v.nc},               {AUTH_HDRFIELD_NONCE, rfc2617::kNonce},
        {AUTH_HDRFIELD_CNONCE, rfc2617::kCnonce}, {AUTH_HDRFIELD_METHOD, "GET"},
        {AUTH_HDRFIELD_URI, rfc2617::kUri},       {AUTH_HDRFIELD_PASSWORD_HASH, v.ha1},
    };
    for (const auto &f : fields) ASSERT_EQ(auth___request_set(r, f.first, f.second), 1);
    if (v.body) {
      /* At the end of a block of exactly its size. */
      char *body = static_cast<char *>(malloc(v.body_length ? v.body_length : 1));
      memcpy(body, v.body, v.body_length);
      EXPECT_EQ(auth_set_body_hash(r, v.body_length ? body : nullptr, v.body_length), AUTH_OK) << v.why;
      free(body);
    }
    EXPECT_EQ(result(auth___calc_http_digest_response(r)).str(), v.response) << v.why;
    auth_free_request(r);
  }
  EXPECT_TRUE(fault::leak_free());
}

TEST(ComputeVectors, SoapResponses) {
  for (const soap_vector &v : kSoapVectors) {
    auth_request *r = auth_create_request(auth_create_map_for_request());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_PASSWORD_HASH, kMufasaHa1), 1);
    ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_NONCE, v.nonce), 1);
    ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_CNONCE, v.cnonce), 1);
    ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_ALGORITHM, "MD5-sess"), 1);  // plays no part
    EXPECT_EQ(result(auth___calc_soap_response(r)).str(), v.response) << v.why;
    auth_free_request(r);
  }
  EXPECT_TRUE(fault::leak_free());
}

TEST(ComputeHa1, AlgorithmDoesNotChangeIt) {
  for (const char *algorithm : {"MD5", "MD5-sess", "", "anything"})
    EXPECT_EQ(result(auth_calc_password_hash(algorithm, rfc2617::kRealm, rfc2617::kUser, rfc2617::kPassword)).str(),
              kMufasaHa1)
        << algorithm;
  EXPECT_EQ(result(auth_calc_password_hash("MD5", "", "", "")).str(), "4501c091b0366d76ea3218b6cfdd8097")
      << "H(\"::\")";
}

TEST(ComputeHa1, Vectors) {
  for (const ha1_vector &v : kHa1Vectors) {
    exact_text user(v.user), realm(v.realm), password(v.password);
    EXPECT_EQ(result(auth_calc_password_hash("MD5", realm.p, user.p, password.p)).str(), v.ha1) << v.why;
  }
}

TEST(ComputeHa1, NullTextsGiveNull) {
  EXPECT_EQ(auth_calc_password_hash(nullptr, "r", "u", "p"), nullptr);
  EXPECT_EQ(auth_calc_password_hash("MD5", nullptr, "u", "p"), nullptr);
  EXPECT_EQ(auth_calc_password_hash("MD5", "r", nullptr, "p"), nullptr);
  EXPECT_EQ(auth_calc_password_hash("MD5", "r", "u", nullptr), nullptr);
  EXPECT_EQ(auth_request_calc_password_hash(nullptr, "p"), nullptr) << "no request: no user or realm to hash";
}

TEST(ComputeA1A2, FormsAndNulls) {
  EXPECT_EQ(result(auth___calc_a1("MD5", "c", "n", kMufasaHa1)).str(), kMufasaHa1) << "a copy of HA1";
  EXPECT_EQ(result(auth___calc_a1("MD5", "c", "n", "")).str(), "") << "an empty HA1 is copied too";
  EXPECT_EQ(result(auth___calc_a1("MD5-sess", rfc2617::kCnonce, rfc2617::kNonce, kMufasaHa1)).str(),
            "5edb191b66dce1584c16cb7e7346fcee")
      << "H(HA1:nonce:cnonce)";
  EXPECT_EQ(auth___calc_a1(nullptr, "c", "n", kMufasaHa1), nullptr);
  EXPECT_EQ(auth___calc_a1("MD5", nullptr, "n", kMufasaHa1), nullptr);
  EXPECT_EQ(auth___calc_a1("MD5", "c", nullptr, kMufasaHa1), nullptr);
  EXPECT_EQ(auth___calc_a1("MD5", "c", "n", nullptr), nullptr);

  auth_request *r = auth_create_request(auth_create_map_for_request());
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_QOP, "auth-int"), 1);
  EXPECT_EQ(result(auth___calc_a2(r, "MD5", "GET", rfc2617::kUri, nullptr)).str(),
            "39aff3a2bab6126f332b942af96d3366")
      << "a null body hash: no third part";
  EXPECT_EQ(result(auth___calc_a2(r, nullptr, "GET", rfc2617::kUri, "")).str(),
            "9fd723346376737ed050233fe954f27a")
      << "an empty body hash: a trailing colon; the algorithm is not looked at";
  ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_QOP, "auth"), 1);
  EXPECT_EQ(result(auth___calc_a2(r, "MD5", "GET", rfc2617::kUri, "d41d8cd98f00b204e9800998ecf8427e")).str(),
            "39aff3a2bab6126f332b942af96d3366")
      << "qop auth ignores the body hash";
  EXPECT_EQ(auth___calc_a2(r, "MD5", nullptr, "/", nullptr), nullptr);
  EXPECT_EQ(auth___calc_a2(r, "MD5", "GET", nullptr, nullptr), nullptr);
  auth_free_request(r);
  EXPECT_TRUE(fault::leak_free());
}

TEST_F(Compute, BodyHashNeeded) {
  struct {
    const char *qop;
    int needed;
  } const cases[] = {
      {"auth-int", 1}, {"AUTH-INT", 1}, {"auth-int,auth", 1}, {"auth-integrity", 1},
      {"auth", 0},     {"", 0},         {"auth-in", 0},       {" auth-int", 0},
  };
  EXPECT_EQ(auth_body_hash_needed(r_), 0) << "absent qop";
  for (const auto &c : cases) {
    set(AUTH_HDRFIELD_QOP, c.qop);
    EXPECT_EQ(auth_body_hash_needed(r_), c.needed) << c.qop;
  }
}

TEST_F(Compute, SetBodyHash) {
  EXPECT_EQ(auth_set_body_hash(r_, nullptr, 0), AUTH_OK) << "length 0";
  EXPECT_STREQ(auth___request_get(r_, AUTH_HDRFIELD_ENTITY_BODY_HASH), "d41d8cd98f00b204e9800998ecf8427e");
  exact_text body("abc");
  EXPECT_EQ(auth_set_body_hash(r_, body.p, 3), AUTH_OK);
  EXPECT_STREQ(auth___request_get(r_, AUTH_HDRFIELD_ENTITY_BODY_HASH), "900150983cd24fb0d6963f7d28e17f72")
      << "RFC 1321 \"abc\", stored again";
  EXPECT_EQ(auth_set_body_hash(r_, nullptr, 1), AUTH_ERR_NOMEM) << "no body for a length";
  EXPECT_EQ(auth_set_body_hash(nullptr, body.p, 3), AUTH_ERR_NOMEM);
}

TEST_F(Compute, BasicCredentials) {
  r_->scheme = AUTH_SCHEME_BASIC;
  EXPECT_EQ(result(auth___calc_http_basic_response(r_)).str(), "Og==") << "empty user and password: \":\"";
  set(AUTH_HDRFIELD_USERNAME, "Aladdin");
  set(AUTH_HDRFIELD_PASSWORD, "open sesame");
  EXPECT_EQ(result(auth___calc_http_basic_response(r_)).str(), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(result(auth___calc_http_response(r_)).str(), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST_F(Compute, ResponseOnlyForBasicAndDigest) {
  rfc2617(kMufasaHa1);
  // Numbers without a name (3, 6, 8, -1) are C callers' rows in
  // tests/c_callers/enum_values.c.
  for (auth_scheme scheme : {AUTH_SCHEME_UNKNOWN, AUTH_SCHEME_NONE}) {
    r_->scheme = scheme;
    EXPECT_EQ(auth___calc_http_response(r_), nullptr) << scheme;
  }
}

TEST_F(Compute, AbsentFieldsAreEmptyTexts) {
  /* Nothing set: H("" ":" "" ":" H(":")), the short form with an empty HA1. */
  EXPECT_EQ(result(auth___calc_http_digest_response(r_)).str(), "ce0432ebc9ac038cbe7086ba4e69b8fa");
}

}  // namespace
