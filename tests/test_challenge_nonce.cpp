/* Challenges and the nonce table: the nonce each challenge issues and the
 * context it leaves, refusals that leave the table as it was, a full
 * table, and the callback's argument. */
#include <gtest/gtest.h>

#include <string.h>

#include <regex>
#include <string>

#include "challenge_fixture.h"
#include "zelauth.h"

namespace {

/* Says it succeeded but stores nothing. */
int32_t empty_nonce_cb(void *, char **) { return 1; }

// The nonce captured from the header text is looked up together with client id 3, which proves
// that the value sent is the one stored. The count of 0 and the null cnonce mark a context that no
// answer has used yet.
TEST_F(Challenge, DefaultNonceIsTheNewContextsNonce) {
  config->nonce_cb = auth_default_nonce_cb;
  text_ptr value = take(auth_create_challenge(config, 3));
  ASSERT_NE(value, nullptr);
  std::smatch m;
  const std::string s = value.get();
  ASSERT_TRUE(std::regex_match(s, m, std::regex("Digest realm=\"home\",nonce=\"([0-9a-f]{32})\",algorithm=MD5,qop=\"auth\"")))
      << s;
  auth_connection_ctx *ctx = auth___get_server_connection_ctx(config, m[1].str().c_str(), 3);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->client_id, 3);
  EXPECT_EQ(ctx->scheme, AUTH_SCHEME_DIGEST);
  EXPECT_EQ(ctx->nc, 0u);
  EXPECT_EQ(ctx->cnonce, nullptr);
}

TEST_F(Challenge, RefusesWithoutTouchingTheTable) {
  struct row {
    const char *reason;
    auth_protocol protocol;
    // A bit set: 1 is None, 2 Basic, 4 Digest. 8 matches no scheme.
    int32_t schemes;
  };
  const row rows[] = {
      {"SOAP makes no challenges", AUTH_PROTOCOL_SOAP, 4},
      {"SOAP makes no Basic challenges either", AUTH_PROTOCOL_SOAP, 2},
      {"unknown protocol", AUTH_PROTOCOL_UNKNOWN, 4},
      {"protocol out of range", static_cast<auth_protocol>(3), 4},
      {"scheme None only", AUTH_PROTOCOL_HTTP, 1},
      {"no scheme", AUTH_PROTOCOL_HTTP, 0},
      {"no known scheme bit", AUTH_PROTOCOL_HTTP, 8},
  };
  // Zero, negative and largest ids show that the refusal does not hang on the client id. Each row
  // makes eight attempts, four ids through two functions, before the table and the nonce count are
  // checked.
  const int32_t ids[] = {0, 1, -1, INT32_MAX};
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    config->protocol = r.protocol;
    config->schemes = r.schemes;
    for (int32_t id : ids) {
      EXPECT_EQ(take(auth_create_challenge(config, id)), nullptr);
      EXPECT_EQ(take(auth_create_challenge_ex(config, id, &g_nonces)), nullptr);
    }
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(g_nonces.calls, 0);
  }
}

/* A caller's configuration that cannot give a challenge the server could
 * verify an answer to leaves no context and costs no nonce. */
TEST_F(Challenge, EmptiedListsGiveNullAndLeaveNoContext) {
  stringlist_free(&config->algorithms);
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(contexts(), 0u);
  EXPECT_EQ(g_nonces.calls, 0);

  // A fresh configuration, so that the next refusal comes from the empty qop list and not from the
  // algorithms freed above.
  TearDown();
  SetUp();
  stringlist_free(&config->qops);
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(contexts(), 0u);
  EXPECT_EQ(g_nonces.calls, 0);
}

// Three ways to have no nonce: the callback reports failure, it reports success but leaves the
// pointer unset, or there is no callback. The return value alone is therefore not enough; the
// stored pointer has to be checked too.
TEST_F(Challenge, NoNonceNoChallenge) {
  g_nonces.fail = true;
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(g_nonces.calls, 1);
  config->nonce_cb = empty_nonce_cb;
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  config->nonce_cb = nullptr;
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(contexts(), 0u);
}

// Both challenges go to client 5, and the second must not replace the context of the first: a
// client may still answer either.
TEST_F(Challenge, EachChallengeIssuesItsOwnNonce) {
  config->nonce_cb = auth_default_nonce_cb;
  text_ptr first = take(auth_create_challenge(config, 5));
  text_ptr second = take(auth_create_challenge(config, 5));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STRNE(first.get(), second.get());
  EXPECT_EQ(contexts(), 2u);
  for (const char *value : {first.get(), second.get()}) {
    // The 7 skips the characters of nonce=" so that n stands on the first character of the value,
    // which runs up to the next quote.
    const char *n = strstr(value, "nonce=\"") + 7;
    const std::string nonce(n, strchr(n, '"'));
    auth_connection_ctx *ctx = auth___get_server_connection_ctx(config, nonce.c_str(), 5);
    ASSERT_NE(ctx, nullptr) << value;
    EXPECT_EQ(std::string(ctx->nonce), nonce);
  }
}

// Ids 0 to 31 fill the table to its default limit of 32. The next challenge is still granted, but
// the count stays at 32, so one context was given up for it.
TEST_F(Challenge, FullTableGivesWayAndNoRoomRefusesDigestButNotBasic) {
  for (int32_t id = 0; id < 32; ++id) ASSERT_NE(take(auth_create_challenge(config, id)), nullptr) << id;
  EXPECT_EQ(contexts(), 32u);
  EXPECT_NE(take(auth_create_challenge(config, 99)), nullptr) << "the oldest unanswered nonce gives way";
  EXPECT_EQ(contexts(), 32u);

  // Lowering the limit does not shrink a table that is already full: the 32 contexts stay, and the
  // new Digest challenge is refused before the nonce callback is asked.
  config->max_contexts = 0;
  const int calls = g_nonces.calls;
  EXPECT_EQ(take(auth_create_challenge(config, 100)), nullptr) << "no room at all";
  EXPECT_EQ(g_nonces.calls, calls) << "a refusal must not cost a nonce";
  EXPECT_EQ(contexts(), 32u);

  // Basic keeps no context, so a limit of 0 does not concern it.
  config->schemes = AUTH_SCHEME_BASIC;
  text_ptr basic = take(auth_create_challenge(config, 100));
  ASSERT_NE(basic, nullptr);
  EXPECT_STREQ(basic.get(), "Basic realm=\"home\"");
}

TEST_F(Challenge, HandsTheCallbackArgumentOn) {
  int marker = 0;
  // Set to something other than null first, so that the null seen below must have been written by
  // the callback and is not a leftover.
  g_nonces.last_arg = &g_nonces;
  ASSERT_NE(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(g_nonces.last_arg, nullptr);
  ASSERT_NE(take(auth_create_challenge_ex(config, 1, &marker)), nullptr);
  EXPECT_EQ(g_nonces.last_arg, &marker);
  // The inner function takes the argument as well, without the scheme choice in front of it.
  ASSERT_NE(take(auth___create_authenticate_header_digest_ex(config, 1, &g_nonces)), nullptr);
  EXPECT_EQ(g_nonces.last_arg, &g_nonces);
}

}  // namespace
