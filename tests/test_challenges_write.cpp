/* Several challenges at once: one per algorithm, one nonce, one context;
 * exactly the single challenge for configurations without SHA; refusals
 * before a nonce is issued; allocation failures. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "zelauth.h"

namespace {

int g_calls;
int32_t fixed_nonce_cb(void *, char **field) {
  ++g_calls;
  *field = slab_dstrdup("NONCE", "test", __LINE__);
  return *field != nullptr;
}

std::vector<std::string> texts(char **list, size_t count) {
  std::vector<std::string> v;
  for (size_t i = 0; i < count; ++i) v.push_back(list[i]);
  EXPECT_EQ(list[count], nullptr) << "the array ends with a null";
  return v;
}

class Challenges : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "api@example.org");
    ASSERT_NE(config, nullptr);
    config->nonce_cb = fixed_nonce_cb;
  }
  void TearDown() override { auth_free_config(config); }
  void set_algorithms(const std::vector<const char *> &names) {
    stringlist_free(&config->algorithms);
    for (const char *n : names) ASSERT_EQ(stringlist_append_string(&config->algorithms, n), 0);
  }
  /* A fresh configuration offering names, for the next row of a table. */
  void restart_with(const std::vector<const char *> &names) {
    TearDown();
    SetUp();
    if (!HasFatalFailure()) set_algorithms(names);
  }
  std::vector<std::string> write(auth_error want = AUTH_OK) {
    char **list = reinterpret_cast<char **>(1);
    size_t count = 99;
    EXPECT_EQ(auth_create_challenges(config, 5, nullptr, &list, &count), want);
    if (want != AUTH_OK) {
      EXPECT_EQ(list, nullptr);
      EXPECT_EQ(count, 0u);
      return {};
    }
    std::vector<std::string> v = texts(list, count);
    auth_free_challenges(list);
    return v;
  }
  auth_config *config = nullptr;
};

TEST_F(Challenges, OnePerAlgorithmInOrderSharingOneNonce) {
  set_algorithms({"SHA-512-256", "SHA-256", "MD5"});
  ASSERT_EQ(stringlist_append_string(&config->qops, "auth-int"), 0);
  const std::string tail = ",qop=\"auth,auth-int\"";
  EXPECT_EQ(write(), (std::vector<std::string>{
                         "Digest realm=\"api@example.org\",nonce=\"NONCE\",algorithm=SHA-512-256" + tail,
                         "Digest realm=\"api@example.org\",nonce=\"NONCE\",algorithm=SHA-256" + tail,
                         "Digest realm=\"api@example.org\",nonce=\"NONCE\",algorithm=MD5" + tail,
                     }));
  EXPECT_EQ(g_calls, 1) << "one nonce for all";
  EXPECT_EQ(config->nonce_table->entry_count, 1u) << "one slot of the nonce table";
}

/* Each challenge of one response names another algorithm (RFC 7616
 * section 3.7): a name listed again, in any letter case, is written once,
 * where it first stands. */
TEST_F(Challenges, EachAlgorithmOnce) {
  set_algorithms({"SHA-256", "sha-256", "MD5", "SHA-256", "md5", "SHA-256-sess"});
  const std::string head = "Digest realm=\"api@example.org\",nonce=\"NONCE\",algorithm=";
  EXPECT_EQ(write(), (std::vector<std::string>{head + "SHA-256,qop=\"auth\"", head + "MD5,qop=\"auth\"",
                                               head + "SHA-256-sess,qop=\"auth\""}));
}

TEST_F(Challenges, OffersFollowEachChallenge) {
  set_algorithms({"SHA-256"});
  config->digest_offers = AUTH_OFFER_CHARSET_UTF8 | AUTH_OFFER_USERHASH;
  EXPECT_EQ(write(), std::vector<std::string>{"Digest realm=\"api@example.org\",nonce=\"NONCE\",algorithm=SHA-256,"
                                              "qop=\"auth\",charset=UTF-8,userhash=true"});
}

/* RFC 2617 configurations keep their one challenge, the one
 * auth_create_challenge writes, whatever else is set. */
TEST_F(Challenges, WithoutShaExactlyTheSingleChallenge) {
  struct row {
    const char *reason;
    std::vector<const char *> algorithms;
    int32_t schemes;
  } const rows[] = {
      {"MD5 only", {"MD5"}, AUTH_SCHEME_DIGEST},
      {"MD5 and MD5-sess: the first", {"MD5", "MD5-sess"}, AUTH_SCHEME_DIGEST},
      {"Basic only, with SHA listed", {"SHA-256"}, AUTH_SCHEME_BASIC},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    restart_with(r.algorithms);
    config->schemes = r.schemes;
    config->digest_offers = AUTH_OFFER_CHARSET_UTF8 | AUTH_OFFER_USERHASH;
    char *single = auth_create_challenge(config, 5);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(write(), std::vector<std::string>{single});
    free(single);
  }
}

TEST_F(Challenges, RefusalsIssueNoNonce) {
  struct row {
    const char *reason;
    std::vector<const char *> algorithms;
    bool no_qop;
    auth_protocol protocol;
    auth_error want;
  } const rows[] = {
      {"an algorithm the library does not compute", {"SHA-256", "SHA-1"}, false, AUTH_PROTOCOL_HTTP,
       AUTH_ERR_WRONG_ALGORITHM},
      {"no qop to offer", {"SHA-256"}, true, AUTH_PROTOCOL_HTTP, AUTH_ERR_WRONG_QOP},
      // The single challenge's refusals keep their reasons: no nonce was
      // tried, so the table is not full.
      {"MD5 alone, no qop to offer", {"MD5"}, true, AUTH_PROTOCOL_HTTP, AUTH_ERR_WRONG_QOP},
      {"no algorithm listed", {}, false, AUTH_PROTOCOL_HTTP, AUTH_ERR_NO_ALGORITHM},
      {"an algorithm that is no token, without SHA", {"MD5 x", "MD5"}, false, AUTH_PROTOCOL_HTTP,
       AUTH_ERR_BAD_VALUE},
      {"SOAP has no challenges", {"SHA-256"}, false, AUTH_PROTOCOL_SOAP, AUTH_ERR_PROTOCOL},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    restart_with(r.algorithms);
    if (r.no_qop) stringlist_free(&config->qops);
    config->protocol = r.protocol;
    write(r.want);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(config->nonce_table->entry_count, 0u);
  }
  config->protocol = AUTH_PROTOCOL_HTTP;
  config->schemes = AUTH_SCHEME_NONE;
  write(AUTH_ERR_WRONG_SCHEME);
  char **list;
  size_t count;
  EXPECT_EQ(auth_create_challenges(nullptr, 1, nullptr, &list, &count), AUTH_ERR_NULL_POINTER);
  /* Whichever of the two out arguments is given reads "none" on failure,
   * so that a caller's loop over it or a release of it stays safe. */
  char *stale[] = {nullptr};
  list = stale;
  count = 7;
  EXPECT_EQ(auth_create_challenges(config, 1, nullptr, nullptr, &count), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(auth_create_challenges(config, 1, nullptr, &list, nullptr), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(list, nullptr);
  auth_free_challenges(nullptr);
}

TEST_F(Challenges, FullTableIsNoContext) {
  set_algorithms({"SHA-256", "MD5"});
  config->max_contexts = 1;
  write();
  write();  // the unanswered nonce gives way to the new one
  config->max_contexts = 0;
  write(AUTH_ERR_NO_CONTEXT);
}

}  // namespace
