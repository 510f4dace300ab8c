/* The address hash of the client table against its reference values: the
 * hash itself, and the bucket in which a table of 32 buckets links the
 * client, each checked on its own. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include <memory>

#include "guard/guard.h"

namespace {

/* The index of the bucket whose chain holds the client's entry, or -1. */
int bucket_holding(bf_brute_force_ctx *ctx, const csock_inaddr &a) {
  const bf_client_entry *want = bf___find_client_entry(ctx, &a);
  for (uint32_t i = 0; i < ctx->clients->bucket_count; ++i)
    for (zel_chmap_link *l = ctx->clients->buckets[i].next; l; l = l->next)
      if (ZEL_CHMAP_ENTRY(bf_client_entry, link, l) == want) return static_cast<int>(i);
  return -1;
}

}  // namespace

TEST(BfAddressHash, ReferenceValues) {
  struct row {
    const char *text;
    uint32_t family;
    uint32_t hash;
    int bucket_of_32;
    const char *why;
  };
  const row rows[] = {
      {"192.0.2.1", 2, 3275107038u, 30, "IPv4: the four bytes in reverse order"},
      {"0.0.0.0", 2, 0, 0, "zero stays zero: no final mixing"},
      {"2001:db8::1", 10, 1808286920u, 8, "IPv6: four big-endian words, on every host"},
      {"::1", 10, 1041, 17, "IPv6 loopback: the last word is 1 on every host"},
      {"::1", 0, 1041, 17, "the family is no input for 16-byte addresses"},
  };
  bf_config cfg;
  bf_default_configuration(&cfg);
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    auto a = std::make_unique<csock_inaddr>();  // a block of its own: ASan sees reads past it
    memset(a.get(), 0, sizeof *a);
    a->family = r.family;
    ASSERT_EQ(inet_pton(r.family == 2 ? AF_INET : AF_INET6, r.text, a->addr), 1) << r.text;
    EXPECT_EQ(zelauth_internal::client_address_hash(a.get()), r.hash);

    bf_brute_force_ctx *ctx = bf_create_brute_force_ctx(&cfg);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->clients->bucket_count, 32u);
    ASSERT_EQ(bf_check_client_quota(ctx, a.get(), 1), BF_ALLOWED);
    EXPECT_EQ(bucket_holding(ctx, *a), r.bucket_of_32);
    bf_free_brute_force_ctx(ctx);
  }
}

TEST(BfAddressHash, IPv4IgnoresTheTwelveUnusedBytes) {
  csock_inaddr a, b;
  memset(&a, 0, sizeof a);
  memset(&b, 0xff, sizeof b);
  a.family = b.family = 2;
  const uint8_t bytes[4] = {192, 0, 2, 1};
  memcpy(a.addr, bytes, 4);
  memcpy(b.addr, bytes, 4);
  EXPECT_EQ(zelauth_internal::client_address_hash(&b), zelauth_internal::client_address_hash(&a));
}
