/* The client's credentials: the clear password for Basic, only HA1 for
 * Digest, and what stays in the request when a step fails. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fault.h"
#include "rfc2617.h"
#include "zelauth.h"

namespace {

constexpr auto &kDigest2617 = rfc2617::kChallenge;
constexpr auto &kMufasaHa1 = rfc2617::kHa1;  // Mufasa:testrealm@host.com:Circle Of Life

std::string field(const auth_request *r, auth_hdrfield f) { return auth___request_get(r, f); }
bool has(const auth_request *r, auth_hdrfield f) {
  return cmm_contains(r->map, auth_hdrfield2str(f)) != 0;
}

/* Every key=value of a request's map, through the map's own debug walk. */
std::vector<std::string> all_entries(const auth_request *r) {
  std::vector<std::string> lines;
  debug_handle handle{[](void *user, const char *line) {
                        static_cast<std::vector<std::string> *>(user)->push_back(line);
                      },
                      &lines};
  cmm_debug(&handle, r->map, "map",
            [](const char *, const void *value) { return static_cast<const char *>(value); });
  return lines;
}

class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = auth_create_client_config(AUTH_PROTOCOL_HTTP);
    ASSERT_NE(client_, nullptr);
    ASSERT_EQ(stringlist_append_string(&client_->algorithms, "MD5-sess"), 0);
  }
  void TearDown() override {
    for (auth_request *r : requests_) auth_free_request(r);
    auth_free_config(client_);
    EXPECT_TRUE(fault::leak_free());
  }
  auth_request *challenge(const char *header) {
    auth_request *r = nullptr;
    EXPECT_EQ(auth_parse_from_challenge(client_, "GET", "/dir/index.html", header, nullptr, &r),
              AUTH_OK);
    if (r) requests_.push_back(r);
    return r;
  }

  auth_config *client_ = nullptr;
  std::vector<auth_request *> requests_;
};

TEST_F(Credentials, BasicStoresUserAndPasswordAsGiven) {
  auth_request *r = challenge("Basic realm=\"WallyWorld\"");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(auth_request_set_credentials(r, "Aladdin", "open sesame"), AUTH_OK);
  EXPECT_EQ(field(r, AUTH_HDRFIELD_USERNAME), "Aladdin");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_PASSWORD), "open sesame");
  EXPECT_FALSE(has(r, AUTH_HDRFIELD_PASSWORD_HASH));
}

/* A null password is refused for both schemes; the user name stays and no
 * secret field is stored. */
TEST_F(Credentials, NullPasswordKeepsTheUserAndStoresNoSecret) {
  const struct {
    const char *header;
    const char *user;
  } rows[] = {
      {"Basic realm=\"WallyWorld\"", "Aladdin"},
      {kDigest2617, "Mufasa"},
  };
  for (const auto &c : rows) {
    SCOPED_TRACE(c.header);
    auth_request *r = challenge(c.header);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(auth_request_set_credentials(r, c.user, nullptr), AUTH_ERR_NULL_POINTER);
    EXPECT_EQ(field(r, AUTH_HDRFIELD_USERNAME), c.user);
    EXPECT_FALSE(has(r, AUTH_HDRFIELD_PASSWORD));
    EXPECT_FALSE(has(r, AUTH_HDRFIELD_PASSWORD_HASH));
  }
}

TEST_F(Credentials, DigestStoresOnlyTheHashOfUserRealmPassword) {
  auth_request *r = challenge(kDigest2617);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(auth_request_set_credentials(r, "Mufasa", "Circle Of Life"), AUTH_OK);
  EXPECT_EQ(field(r, AUTH_HDRFIELD_USERNAME), "Mufasa");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_PASSWORD_HASH), kMufasaHa1);
  EXPECT_FALSE(has(r, AUTH_HDRFIELD_PASSWORD));
  std::vector<std::string> entries = all_entries(r);
  EXPECT_FALSE(entries.empty());
  for (const std::string &line : entries) EXPECT_EQ(line.find("Circle"), std::string::npos) << line;
}

TEST_F(Credentials, DigestHashFollowsRealmUserAndPasswordButNotAlgorithm) {
  struct row {
    const char *reason;
    const char *header;
    const char *user, *password;
    const char *want;
  };
  const row rows[] = {
      {"RFC 2617 3.5", kDigest2617, "Mufasa", "Circle Of Life", kMufasaHa1},
      {"another realm gives another hash", "Digest realm=\"other@host.com\",nonce=\"n\"", "Mufasa",
       "Circle Of Life", "3b4822a20df0e74b7496b98f3dc791f5"},
      {"MD5-sess keeps the inner hash; -sess applies later",
       "Digest realm=\"testrealm@host.com\",nonce=\"n\",algorithm=MD5-sess,qop=auth", "Mufasa",
       "Circle Of Life", kMufasaHa1},
      {"the algorithm's letter case does not count (RFC 2617 literals)",
       "Digest realm=\"testrealm@host.com\",nonce=\"n\",algorithm=MD5-SESS,qop=auth", "Mufasa",
       "Circle Of Life", kMufasaHa1},
      {"the Home example's user", "Digest realm=\"Home\",nonce=\"a1b2c3d4\"", "user", "secret",
       "308406eed3abf9f1cf042e868350a11e"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    auth_request *r = challenge(c.header);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(auth_request_set_credentials(r, c.user, c.password), AUTH_OK);
    EXPECT_EQ(field(r, AUTH_HDRFIELD_PASSWORD_HASH), c.want);
  }
}


TEST_F(Credentials, SecondCallReplacesUserAndHash) {
  auth_request *r = challenge(kDigest2617);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(auth_request_set_credentials(r, "someone", "Circle Of Life"), AUTH_OK);
  ASSERT_EQ(auth_request_set_credentials(r, "Mufasa", "Circle Of Life"), AUTH_OK);
  EXPECT_EQ(field(r, AUTH_HDRFIELD_USERNAME), "Mufasa");
  EXPECT_EQ(field(r, AUTH_HDRFIELD_PASSWORD_HASH), kMufasaHa1);
}

TEST_F(Credentials, SchemeDecidesAndNullUserComesFirst) {
  struct row {
    const char *reason;
    const char *header;
    const char *user, *password;
    auth_error want;
    const char *user_after;  // "" when no user may be stored
  };
  const row rows[] = {
      {"None needs no credentials", "None realm=\"open\"", "guest", "pw", AUTH_ERR_WRONG_SCHEME,
       "guest"},
      {"null user, Basic", "Basic realm=\"r\"", nullptr, "pw", AUTH_ERR_NOMEM, ""},
      {"null user, Digest", kDigest2617, nullptr, "pw", AUTH_ERR_NOMEM, ""},
      {"null user, None", "None realm=\"open\"", nullptr, "pw", AUTH_ERR_NOMEM, ""},
      {"null user before the null password", "Basic realm=\"r\"", nullptr, nullptr, AUTH_ERR_NOMEM,
       ""},
      {"empty user and password are texts like any", "Basic realm=\"r\"", "", "", AUTH_OK, ""},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    auth_request *r = challenge(c.header);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(auth_request_set_credentials(r, c.user, c.password), c.want);
    EXPECT_EQ(field(r, AUTH_HDRFIELD_USERNAME), c.user_after);
    EXPECT_FALSE(has(r, AUTH_HDRFIELD_PASSWORD_HASH));
  }
  EXPECT_EQ(auth_request_set_credentials(nullptr, "u", "p"), AUTH_ERR_NULL_POINTER);
}

TEST_F(Credentials, StepsOnTheirOwn) {
  auth_request *basic = challenge("Basic realm=\"r\"");
  auth_request *digest = challenge(kDigest2617);
  ASSERT_NE(basic, nullptr);
  ASSERT_NE(digest, nullptr);
  EXPECT_EQ(auth___request_set_basic_password(basic, nullptr), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(auth___request_set_basic_password(basic, "pw"), AUTH_OK);
  EXPECT_EQ(field(basic, AUTH_HDRFIELD_PASSWORD), "pw");
  // The Digest step hashes with the user already stored, here none.
  EXPECT_EQ(auth___request_set_digest_password(digest, nullptr), AUTH_ERR_NULL_POINTER);
  ASSERT_EQ(auth___request_set(digest, AUTH_HDRFIELD_USERNAME, "Mufasa"), 1);
  EXPECT_EQ(auth___request_set_digest_password(digest, "Circle Of Life"), AUTH_OK);
  EXPECT_EQ(field(digest, AUTH_HDRFIELD_PASSWORD_HASH), kMufasaHa1);
}

}  // namespace
