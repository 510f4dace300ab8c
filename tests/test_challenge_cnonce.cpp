/* The client's context as challenges are taken in: one context and one
 * client nonce for every challenge, made even when the rest fails and
 * never for a value that does not parse, and the nonce callback with its
 * argument, its failure, its absence and the default one. */
#include <gtest/gtest.h>

#include <string>

#include "challenge_intake_fixture.h"
#include "fault.h"
#include "zelauth.h"

namespace {

// The uri is looked at only after the context is in place, so a challenge refused with
// AUTH_ERR_NOMEM still costs one callback call and leaves a client nonce for the next one.
TEST_F(ChallengeIntake, NullUriStillCreatesTheClientContext) {
  ASSERT_EQ(client_->client_ctx, nullptr);
  EXPECT_EQ(take("Digest realm=\"r\",nonce=\"n\"", nullptr), AUTH_ERR_NOMEM);
  EXPECT_EQ(last_, nullptr);
  ASSERT_NE(client_->client_ctx, nullptr);
  EXPECT_STREQ(client_->client_ctx->cnonce, "c0ffee01");
  EXPECT_EQ(source_.calls, 1);
}

TEST_F(ChallengeIntake, ParseFailureMakesNoClientContext) {
  EXPECT_EQ(take("Bearer realm=\"r\""), AUTH_ERR_WRONG_REQUEST);
  EXPECT_EQ(client_->client_ctx, nullptr);
  EXPECT_EQ(source_.calls, 0);
}

// A failed callback must leave no half-made context, or the retry would find one without a nonce.
// The second take asks again, hence two calls in all.
TEST_F(ChallengeIntake, FailingNonceCallbackGivesNoMemoryAndNoContext) {
  source_.fail = true;
  EXPECT_EQ(take("Digest realm=\"r\",nonce=\"n\""), AUTH_ERR_NOMEM);
  EXPECT_EQ(last_, nullptr);
  EXPECT_EQ(client_->client_ctx, nullptr);
  source_.fail = false;
  EXPECT_EQ(take("Digest realm=\"r\",nonce=\"n\""), AUTH_OK);
  EXPECT_EQ(source_.calls, 2);
}

// The Basic challenge makes a context whose cnonce is null. The Digest one then finds that context
// but no nonce in it, and is refused.
TEST_F(ChallengeIntake, WithoutNonceCallbackOnlyBasicIsTaken) {
  client_->nonce_cb = nullptr;
  EXPECT_EQ(take("Basic realm=\"r\""), AUTH_OK);
  ASSERT_NE(client_->client_ctx, nullptr);
  EXPECT_EQ(client_->client_ctx->cnonce, nullptr);
  EXPECT_EQ(take("Digest realm=\"r\",nonce=\"n\""), AUTH_ERR_NOMEM);
  EXPECT_EQ(last_, nullptr);
}

TEST_F(ChallengeIntake, ChallengesShareOneContextAndClientNonce) {
  ASSERT_EQ(take("Digest realm=\"r\",nonce=\"first\""), AUTH_OK);
  auth_request *first = last_;
  auth_connection_ctx *ctx = client_->client_ctx;
  // A second call would show twice: in the call count and in a cnonce other than "c0ffee01".
  source_.text = "another";  // must not be asked for again
  ASSERT_EQ(take("Digest realm=\"r\",nonce=\"second\"", "/other"), AUTH_OK);
  ASSERT_EQ(take("Basic realm=\"r\""), AUTH_OK);
  EXPECT_EQ(source_.calls, 1);
  EXPECT_EQ(client_->client_ctx, ctx);
  EXPECT_EQ(first->ctx, ctx);
  // requests_ keeps the order of intake: [1] is the second Digest request, [2] the Basic one.
  EXPECT_EQ(requests_[1]->ctx, ctx);
  EXPECT_EQ(requests_[2]->ctx, ctx);
  EXPECT_EQ(field(first, AUTH_HDRFIELD_CNONCE), field(requests_[1], AUTH_HDRFIELD_CNONCE));
  EXPECT_EQ(field(requests_[1], AUTH_HDRFIELD_CNONCE), "c0ffee01");
}

// Calls the library directly, because the argument has to be other than the fixture's own source_.
TEST_F(ChallengeIntake, CallbackArgumentReachesTheNonceCallback) {
  cnonce_source other;
  other.text = "from-arg";
  auth_request *r = kUntouched;
  ASSERT_EQ(
      auth_parse_from_challenge(client_, "GET", "/", "Digest realm=\"r\",nonce=\"n\"", &other, &r),
      AUTH_OK);
  requests_.push_back(r);
  EXPECT_EQ(other.calls, 1);
  EXPECT_EQ(field(r, AUTH_HDRFIELD_CNONCE), "from-arg");
}

TEST_F(ChallengeIntake, DefaultNonceCallbackGivesAHexClientNonce) {
  client_->nonce_cb = auth_default_nonce_cb;
  ASSERT_EQ(take("Digest realm=\"r\",nonce=\"n\""), AUTH_OK);
  std::string cnonce = field(last_, AUTH_HDRFIELD_CNONCE);
  // 32 lower-case hex digits, that is 16 bytes written out.
  EXPECT_EQ(cnonce.size(), 32u);
  EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos) << cnonce;
}

}  // namespace
