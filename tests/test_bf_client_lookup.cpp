/* Finding a client in the table: what makes two addresses one client,
 * every place in a chain, equal entries, and removal and expiry across the
 * chains. */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "bf_quota_fixture.h"
#include "brute_force.h"
#include "fault.h"

namespace {

TEST_F(BfQuota, ClientIdentity) {
  csock_inaddr tail = addr("192.0.2.1");
  memset(tail.addr + 4, 0xff, 12);
  struct row {
    csock_inaddr a, b;
    bool same;
    const char *why;
  };
  const row rows[] = {
      {addr("192.0.2.1"), tail, true, "IPv4 ignores the bytes after the first four"},
      {addr("192.0.2.1"), addr("192.0.2.2"), false, "IPv4 last byte differs"},
      {addr("192.0.2.1"), addr("::ffff:192.0.2.1"), false, "IPv4 and its IPv4-mapped IPv6 form"},
      {addr("2001:db8::1"), addr("2001:db8::2"), false, "IPv6 last byte differs"},
      {addr("2001:db8::1"), addr("2001:db8:0:1::1"), false, "IPv6 differs beyond the first word"},
      {addr("2001:db8::1"), addr("2001:db8::1", 0x0100000au), false, "the whole family value counts"},
      {addr("2001:db8::1"), addr("2001:db8::1"), true, "equal IPv6 records"},
  };
  // One bucket (room for two): only the comparison tells clients apart.
  // 32 buckets: equal clients must also hash alike.
  for (const row &r : rows) {
    for (uint32_t buckets : {1u, 32u}) {
      SCOPED_TRACE(testing::Message() << r.why << ", " << buckets << " buckets");
      make(buckets == 1 ? +[](bf_config &c) { c.max_clients = 1; } : nullptr);
      cfg.max_clients = 2;
      ASSERT_EQ(check(r.a, 100), BF_ALLOWED);
      EXPECT_EQ(check(r.b, 100), BF_ALLOWED);
      EXPECT_EQ(count(), r.same ? 1u : 2u);
      fail(r.b, 101);
      EXPECT_EQ(entry(r.a)->attempts_left, r.same ? 2u : 3u);
      bf_remove_client_quota(ctx, &r.b);
      EXPECT_EQ(entry(r.a) == nullptr, r.same);
    }
  }
}

TEST_F(BfQuota, RemovalTakesEveryMatchingEntryOfTheChain) {
  make([](bf_config &c) { c.max_clients = 1; });  // one chain holds everything
  const csock_inaddr a = addr("192.0.2.1"), b = addr("192.0.2.2"), c = addr("2001:db8::1");
  // Duplicates can only be made by adding without the lookup; chain: c a b a a
  for (const csock_inaddr *x : {&a, &a, &b, &a, &c}) ASSERT_NE(bf___add_client_entry(ctx, x, 100), nullptr);
  ASSERT_EQ(count(), 5u);
  bf_remove_client_quota(ctx, &a);
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(entry(a), nullptr);
  EXPECT_NE(entry(b), nullptr);
  EXPECT_NE(entry(c), nullptr);
}

/* The bucket of an IPv4 client in a table of `buckets` (a power of two):
 * the table's address hash, four steps over the bytes in reverse order. */
uint32_t ipv4_bucket(const csock_inaddr &a, uint32_t buckets) {
  uint32_t h = 0;
  for (int i = 3; i >= 0; --i) {
    h += a.addr[i];
    h += h << 10;
    h += h >> 6;
  }
  return h & (buckets - 1);
}

/* Up to `n` clients 10.x.y.z that share the bucket of the first one. */
std::vector<csock_inaddr> sharing_a_bucket(uint32_t buckets, size_t n) {
  std::vector<csock_inaddr> v{nth(0)};
  const uint32_t b = ipv4_bucket(v[0], buckets);
  for (uint32_t i = 1; v.size() < n && i < (1u << 24); ++i)
    if (ipv4_bucket(nth(i), buckets) == b) v.push_back(nth(i));
  return v;
}

TEST_F(BfQuota, EveryPlaceInAChainIsFound) {
  // Small and large tables take different ways through a chain: the first
  // two entries are chosen between without a branch in the small ones.
  struct row {
    uint32_t buckets;
    const char *why;
  };
  const row rows[] = {
      {1, "one chain for all, a small table"},
      {1u << 16, "the largest table of the small kind"},
      {1u << 17, "a large table"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    const auto same = sharing_a_bucket(r.buckets, 5);
    ASSERT_EQ(same.size(), 5u);
    const uint32_t buckets = r.buckets;
    bf_free_brute_force_ctx(ctx);
    bf_default_configuration(&cfg);
    cfg.max_clients = buckets;
    ctx = bf_create_brute_force_ctx(&cfg);
    ASSERT_NE(ctx, nullptr);
    cfg.max_clients = buckets + 4;  // room for the chain however small the table; its buckets stay
    // The fifth is never added: unknown, with a chain of one to four to pass.
    for (size_t known = 1; known <= 4; ++known) {
      ASSERT_EQ(check(same[known - 1], 100), BF_ALLOWED);
      EXPECT_EQ(entry(same[4]), nullptr) << known << " known";
      EXPECT_EQ(entry(nth(1u << 23)), nullptr) << known << " known, another chain";
    }
    // Chain, newest first: same[3] same[2] same[1] same[0]. Each place in
    // turn locked out: only its client is refused.
    for (size_t locked = 0; locked < 4; ++locked) {
      SCOPED_TRACE(testing::Message() << "locked: " << locked);
      for (int k = 0; k < 3; ++k) fail(same[locked], 100);
      for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(check(same[i], 101), i == locked ? BF_BLOCKED : BF_ALLOWED) << i;
      bf_remove_client_quota(ctx, &same[locked]);
      ASSERT_EQ(check(same[locked], 101), BF_ALLOWED);  // back, now first in the chain
    }
    EXPECT_EQ(count(), 4u);
  }
}

TEST_F(BfQuota, TheNewestOfEqualEntriesDecides) {
  // Equal entries come only from adding without the lookup. The chain's
  // first is the newest, in either of the first two places of a chain.
  make([](bf_config &c) { c.max_clients = 1; });
  const csock_inaddr a = addr("192.0.2.1"), b = addr("192.0.2.2");
  ASSERT_NE(bf___add_client_entry(ctx, &a, 100), nullptr);
  bf_client_entry *older = entry(a);
  older->attempts_left = 0;
  EXPECT_EQ(check(a, 101), BF_BLOCKED);
  ASSERT_NE(bf___add_client_entry(ctx, &a, 100), nullptr);  // chain: a a(locked)
  EXPECT_EQ(check(a, 101), BF_ALLOWED);
  EXPECT_NE(entry(a), older);
  ASSERT_NE(bf___add_client_entry(ctx, &b, 100), nullptr);  // chain: b a a(locked)
  EXPECT_EQ(check(a, 101), BF_ALLOWED);
  EXPECT_NE(entry(a), older);
}

TEST_F(BfQuota, ExpiryVisitsEveryBucket) {
  for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(check(nth(i), i * 10), BF_ALLOWED);
  for (int k = 0; k < 3; ++k) fail(nth(3), 30);  // locked entries expire like the others
  bf_remove_old_client_quotas(ctx, 90 + 450 + 1);
  EXPECT_EQ(count(), 22u);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(entry(nth(i)) != nullptr, i * 10 > 90) << i;
}

}  // namespace
