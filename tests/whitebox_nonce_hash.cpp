/* The private djb2 hash of the nonce table: reference values and the
 * bucket a context lands in. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "fault.h"
#include "engine/nonce_table.h"
#include "zelauth.h"

namespace {

TEST(NonceHash, ReferenceValues) {
  struct {
    const char *text;
    uint32_t hash;
    const char *why;
  } const cases[] = {
      {"", 5381u, "the start value"},
      {"abc", 193485963u, "5381*33^3 + 97*33^2 + 98*33 + 99"},
      {"\xe9", 177550u, "bytes are signed: 5381*33 + (0xe9 - 256), not 177806"},
      {"a", 177670u, "5381*33 + 97"},
  };
  for (const auto &c : cases) EXPECT_EQ(zelauth_internal::nonce_hash(c.text), c.hash) << c.why;
  EXPECT_EQ(zelauth_internal::nonce_hash("") & 31, 5u);
  EXPECT_EQ(zelauth_internal::nonce_hash("abc") & 31, 11u);
}

TEST(NonceHash, WrapsModulo2To32) {
  /* Reference: the same recurrence in 64 bits, reduced at the end. */
  const char text[] = "a long nonce that overflows 32 bits many times over \xff\x80";
  uint64_t h = 5381;
  for (const char *p = text; *p; ++p) h = (h * 33 + static_cast<int64_t>(static_cast<signed char>(*p))) & 0xffffffffu;
  EXPECT_EQ(zelauth_internal::nonce_hash(text), static_cast<uint32_t>(h));
}

TEST(NonceHash, ContextLandsInItsBucket) {
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "r");
  ASSERT_NE(config, nullptr);
  config->nonce_cb = [](void *, char **field) -> int32_t {
    *field = strdup("abc");
    return 1;
  };
  auth_connection_ctx *ctx = auth___create_server_ctx(config, 1, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(config->nonce_table->buckets[11].next, &ctx->link) << "head of bucket 11";
  EXPECT_EQ(ctx->link.next, nullptr);
  auth_free_config(config);
  EXPECT_TRUE(fault::leak_free());
}

}  // namespace
