/* Connection contexts outside the nonce table (the bare one, the client's,
 * their release and a request's binding) and the default nonce callback. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "fault.h"
#include "nonce_source.h"
#include "zelauth.h"

namespace {

// Covers the default nonce callback, the single context a client configuration holds, and a bare
// context that its caller must free. A nonce callback returns nonzero and stores a heap text on
// success, and that text becomes the client context's cnonce. The client tests swap in a numbered
// nonce source, so each expected text shows which call produced it.
TEST(DefaultNonce, ThirtyTwoHexDigitsEachTimeNew) {
  char *a = nullptr;
  char *b = nullptr;
  ASSERT_EQ(auth_default_nonce_cb(nullptr, &a), 1);
  ASSERT_EQ(auth_default_nonce_cb(reinterpret_cast<void *>(1), &b), 1) << "the argument is not looked at";
  ASSERT_TRUE(a && b);
  // Length and hex span are both 32, so no other character can stand anywhere in the text.
  for (const char *n : {a, b}) {
    EXPECT_EQ(strlen(n), 32u) << n;
    EXPECT_EQ(strspn(n, "0123456789abcdef"), 32u) << "lower-case hex: " << n;
  }
  EXPECT_STRNE(a, b) << "the counter makes nonces of one second differ";
  free(a);
  free(b);

  fault::arm(1);
  // Starts as a non-null value, so that the null seen afterwards must have been stored by the
  // callback.
  char *c = reinterpret_cast<char *>(1);
  EXPECT_EQ(auth_default_nonce_cb(nullptr, &c), 0);
  EXPECT_EQ(c, nullptr) << "null stored when the text cannot be made";
  fault::disarm();
  EXPECT_EQ(auth_default_nonce_cb(nullptr, nullptr), 0);
}

class ClientContext : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = auth_create_client_config(AUTH_PROTOCOL_SOAP);
    ASSERT_NE(config_, nullptr);
    // Set before any context is made; the tests pass source_ as the callback's argument. TearDown
    // frees the configuration while source_ still exists.
    config_->nonce_cb = nonce_source::cb;
  }
  void TearDown() override {
    auth_free_config(config_);
    EXPECT_TRUE(fault::leak_free());
  }
  auth_config *config_ = nullptr;
  nonce_source source_;
};

TEST_F(ClientContext, FieldsAndReplacement) {
  auth_connection_ctx *first = auth___create_client_ctx(config_, &source_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(config_->client_ctx, first);
  EXPECT_EQ(first->config, config_);
  EXPECT_STREQ(first->cnonce, "nonce-1");
  EXPECT_EQ(first->nonce, nullptr);
  EXPECT_EQ(first->client_id, 0);
  EXPECT_EQ(first->nc, 0u);
  EXPECT_EQ(first->scheme, AUTH_SCHEME_UNKNOWN);

  // The failed call still uses up a number: first got nonce-1, this attempt takes the second, and
  // the next success gets nonce-3.
  source_.fail = true;
  source_.store_anyway = true;
  EXPECT_EQ(auth___create_client_ctx(config_, &source_), nullptr);
  EXPECT_EQ(config_->client_ctx, first) << "a failing callback keeps the old context";
  EXPECT_STREQ(first->cnonce, "nonce-1");

  source_.fail = false;
  // The new context replaces first in the configuration and first is released, so it must not be
  // read from here on.
  auth_connection_ctx *second = auth___create_client_ctx(config_, &source_);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(config_->client_ctx, second) << "the old one is released (ASan would see a leak or reuse)";
  EXPECT_STREQ(second->cnonce, "nonce-3");

  config_->nonce_cb = nullptr;
  auth_connection_ctx *third = auth___create_client_ctx(config_, &source_);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->cnonce, nullptr) << "without a callback no client nonce";
  EXPECT_EQ(auth___create_client_ctx(nullptr, nullptr), nullptr);
}

TEST(Contexts, BindAndRelease) {
  auth___free_connection_ctx(nullptr);
  auth_config *config = auth_create_client_config(AUTH_PROTOCOL_SOAP);
  ASSERT_NE(config, nullptr);
  // The bare context points to the configuration but is not owned by it, which is why the test
  // releases it separately below.
  auth_connection_ctx *bare = auth___create_connection_ctx(config);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->config, config);
  EXPECT_EQ(bare->nonce, nullptr);
  EXPECT_EQ(bare->cnonce, nullptr);
  EXPECT_EQ(bare->link.next, nullptr);

  auth_request *r = auth_create_request(auth_create_map_for_request());
  ASSERT_NE(r, nullptr);
  // Set to differ from the configuration's SOAP, so that binding visibly changes it.
  r->protocol = AUTH_PROTOCOL_HTTP;
  auth___request_set_ctx(r, bare);
  EXPECT_EQ(r->ctx, bare);
  EXPECT_EQ(r->protocol, AUTH_PROTOCOL_SOAP) << "the request takes the configuration's protocol";
  auth_free_request(r);  // leaves the context alone

  // The text is a heap copy because releasing the context also frees its cnonce; the leak check at
  // the end relies on that.
  bare->cnonce = strdup("client nonce");
  auth___free_connection_ctx(bare);
  auth_free_config(config);
  EXPECT_TRUE(fault::leak_free());
}

}  // namespace
