/* The client quota table: attempts, doubling lock-outs, the table limit,
 * forgetting and expiring clients, and allocation failures. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "brute_force.h"
#include "fault.h"

namespace {

/* "192.0.2.1" gives family 2, anything with a colon family 10. */
csock_inaddr addr(const char *text, uint32_t family = 0) {
  csock_inaddr a;
  memset(&a, 0, sizeof a);
  bool v6 = strchr(text, ':') != nullptr;
  a.family = family ? family : v6 ? 10 : 2;
  EXPECT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, text, a.addr), 1) << text;
  return a;
}

/* The nth distinct IPv4 client, 10.x.y.z. */
csock_inaddr nth(uint32_t n) {
  csock_inaddr a;
  memset(&a, 0, sizeof a);
  a.family = 2;
  a.addr[0] = 10;
  a.addr[1] = (uint8_t)(n >> 16);
  a.addr[2] = (uint8_t)(n >> 8);
  a.addr[3] = (uint8_t)n;
  return a;
}

class BfQuota : public ::testing::Test {
 protected:
  void SetUp() override { make(); }
  void TearDown() override {
    bf_free_brute_force_ctx(ctx);
    EXPECT_TRUE(fault::leak_free());
  }
  /* Replaces the context by one for cfg after change. */
  void make(void (*change)(bf_config &) = nullptr) {
    bf_free_brute_force_ctx(ctx);
    bf_default_configuration(&cfg);
    if (change) change(cfg);
    ctx = bf_create_brute_force_ctx(&cfg);
    ASSERT_NE(ctx, nullptr);
  }
  bf_quota check(const csock_inaddr &a, uint32_t now) { return bf_check_client_quota(ctx, &a, now); }
  void fail(const csock_inaddr &a, uint32_t now) { bf_reduce_client_quota(ctx, &a, now); }
  bf_client_entry *entry(const csock_inaddr &a) { return bf___find_client_entry(ctx, &a); }
  uint32_t count() const { return ctx->clients->entry_count; }

  bf_config cfg;
  bf_brute_force_ctx *ctx = nullptr;
};

TEST_F(BfQuota, WorkedExampleWithTheDefaults) {
  enum op { CHECK, FAIL, EXPIRE };
  struct step {
    op what;
    uint32_t now;
    int result; /* CHECK: the verdict; EXPIRE: 1 when the entry stays */
    uint32_t attempts, timeout, tstamp;
    const char *why;
  };
  const step steps[] = {
      {CHECK, 100, BF_ALLOWED, 3, 4, 100, "unknown client: new entry"},
      {FAIL, 101, 0, 2, 4, 101, "first failure"},
      {FAIL, 102, 0, 1, 4, 102, "second failure"},
      {FAIL, 103, 0, 0, 4, 103, "third failure locks out"},
      {CHECK, 105, BF_BLOCKED, 0, 4, 103, "locked"},
      {FAIL, 106, 0, 0, 4, 103, "a locked-out failure neither counts nor moves the stamp"},
      {CHECK, 107, BF_BLOCKED, 0, 4, 103, "103 + 4 = 107 is still locked"},
      {CHECK, 108, BF_ALLOWED, 1, 8, 103, "lock-out over: refilled, timeout doubled, stamp kept"},
      {CHECK, 108, BF_ALLOWED, 1, 8, 103, "a check is not an attempt"},
      {FAIL, 108, 0, 0, 8, 108, "locked again"},
      {CHECK, 109, BF_BLOCKED, 0, 8, 108, "locked"},
      {CHECK, 116, BF_BLOCKED, 0, 8, 108, "108 + 8 = 116 is still locked"},
      {CHECK, 117, BF_ALLOWED, 1, 16, 108, "the next lock-out lasts 16"},
      {EXPIRE, 558, 1, 1, 16, 108, "108 + 450 = 558 is not older than 558"},
      {EXPIRE, 559, 0, 0, 0, 0, "older than the lifetime"},
  };
  const csock_inaddr a = addr("192.0.2.1");
  for (const step &s : steps) {
    SCOPED_TRACE(s.why);
    switch (s.what) {
      case CHECK: EXPECT_EQ(check(a, s.now), s.result) << "at " << s.now; break;
      case FAIL: fail(a, s.now); break;
      case EXPIRE: bf_remove_old_client_quotas(ctx, s.now); break;
    }
    bf_client_entry *e = entry(a);
    if (s.what == EXPIRE && !s.result) {
      EXPECT_EQ(e, nullptr);
      EXPECT_EQ(count(), 0u);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(e->attempts_left, s.attempts);
    EXPECT_EQ(e->timeout, s.timeout);
    EXPECT_EQ(e->tstamp_last_attempt, s.tstamp);
  }
}

TEST_F(BfQuota, CalendarTimeMovesOnlyWithCountedFailures) {
  const csock_inaddr a = addr("192.0.2.1");
  time_t before = time(nullptr);
  ASSERT_EQ(check(a, 100), BF_ALLOWED);
  bf_client_entry *e = entry(a);
  ASSERT_NE(e, nullptr);
  EXPECT_GE(e->walltime_last_attempt, before);
  EXPECT_LE(e->walltime_last_attempt, time(nullptr));

  e->walltime_last_attempt = 1;
  for (uint32_t now : {100u, 101u, 102u}) fail(a, now);
  EXPECT_GE(e->walltime_last_attempt, before) << "a counted failure sets it";
  e->walltime_last_attempt = 1;
  fail(a, 103);
  EXPECT_EQ(check(a, 104), BF_BLOCKED);
  EXPECT_EQ(check(a, 200), BF_ALLOWED) << "refill";
  EXPECT_EQ(e->walltime_last_attempt, 1) << "neither checks, refills nor locked-out failures set it";
  EXPECT_EQ(e->tstamp_last_attempt, 102u);
}

TEST_F(BfQuota, RefillDoublesUpToTheCeiling) {
  struct row {
    uint32_t timeout, max_timeout, consecutive, want_timeout, want_attempts;
    const char *why;
  };
  const row rows[] = {
      {4, 128, 1, 8, 1, "doubles"},
      {64, 128, 1, 128, 1, "reaches the ceiling"},
      {128, 128, 1, 128, 1, "stays at the ceiling"},
      {100, 128, 1, 128, 1, "capped, not 200"},
      {4, 128, 5, 8, 5, "refilled to num_consecutive_attempts"},
      {0x80000001u, 0xffffffffu, 1, 0xffffffffu, 1, "a set record need not be valid: the doubling saturates"},
      {0x80000000u, 0xffffffffu, 1, 0xffffffffu, 1, "2^31 does not double to 0"},
  };
  const csock_inaddr a = addr("192.0.2.1");
  ASSERT_EQ(check(a, 100), BF_ALLOWED);
  bf_client_entry *e = entry(a);
  ASSERT_NE(e, nullptr);
  for (const row &r : rows) {
    cfg.max_timeout = r.max_timeout;
    cfg.num_consecutive_attempts = r.consecutive;
    e->timeout = r.timeout;
    e->attempts_left = 0;
    bf___update_client_quota(ctx, e);
    EXPECT_EQ(e->timeout, r.want_timeout) << r.why;
    EXPECT_EQ(e->attempts_left, r.want_attempts) << r.why;
  }
}

TEST_F(BfQuota, ReplacedConfigurationGovernsTheNextCalls) {
  const csock_inaddr a = addr("192.0.2.1"), b = addr("192.0.2.2"), c = addr("192.0.2.3");
  ASSERT_EQ(check(a, 100), BF_ALLOWED);
  for (int i = 0; i < 3; ++i) fail(a, 100);

  bf_config other;
  bf_default_configuration(&other);
  other.num_consecutive_attempts = 0;
  other.max_clients = 2;
  bf_set_cfg(ctx, &other);
  EXPECT_EQ(check(a, 105), BF_BLOCKED) << "refilled to no attempts";
  EXPECT_EQ(entry(a)->timeout, 8u) << "the refill still doubled";
  EXPECT_EQ(check(b, 105), BF_ALLOWED);
  for (int i = 0; i < 3; ++i) fail(b, 105);
  EXPECT_EQ(check(c, 105), BF_TABLE_FULL) << "the new limit, though the table has 32 buckets";

  bf_set_cfg(ctx, &cfg);
  cfg.max_clients = 3;
  EXPECT_EQ(check(c, 105), BF_ALLOWED) << "the record is read through the pointer";
  EXPECT_EQ(count(), 3u);
}

TEST_F(BfQuota, ClientsThatNeverFailedCannotLockOutANewcomer) {
  // 32 addresses that only ever asked (junk logins) fill the table.
  for (uint32_t i = 1; i <= 32; ++i) ASSERT_EQ(check(nth(i), 100), BF_ALLOWED) << i;
  const csock_inaddr newcomer = addr("192.0.2.1");
  fault::reset();
  EXPECT_EQ(check(newcomer, 101), BF_ALLOWED);
  EXPECT_EQ(fault::count(), 0u) << "the entry that gave way serves the newcomer";
  fault::disarm();
  bf_client_entry *e = entry(newcomer);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->attempts_left, 3u) << "a fresh quota: what gave way held no failure";
  EXPECT_EQ(e->timeout, 4u);
  EXPECT_EQ(e->tstamp_last_attempt, 101u);
  EXPECT_EQ(count(), 32u) << "the table stays bounded";
  uint32_t left = 0;
  for (uint32_t i = 1; i <= 32; ++i) left += entry(nth(i)) != nullptr;
  EXPECT_EQ(left, 31u) << "exactly one gave way";
  EXPECT_EQ(entry(nth(1)), nullptr) << "the oldest arrival";
}

/* A full table of four: which entry gives way to a newcomer, in order. */
TEST_F(BfQuota, EntriesGiveWayInOrder) {
  make([](bf_config &c) { c.max_clients = 4; });
  const csock_inaddr a = nth(1), b = nth(2), c = nth(3), d = nth(4);
  for (const csock_inaddr *x : {&a, &b, &c, &d}) ASSERT_EQ(check(*x, 100), BF_ALLOWED);
  fail(a, 100);                             // one failure, the oldest
  for (int i = 0; i < 3; ++i) fail(b, 99);  // locked out through 103 (a now read before a's)
  fail(c, 102);                             // one failure, more recent
  for (int i = 0; i < 2; ++i) fail(d, 101);
  fail(d, 103);  // locked out through 107
  struct step {
    uint32_t newcomer, now;
    bf_quota want;
    int gone; /* the index in nth() of the entry that gave way, 0: none */
    uint32_t attempts, timeout;
    const char *why;
  };
  const step steps[] = {
      {5, 103, BF_ALLOWED, 1, 2, 4, "the oldest unlocked entry gives way, and the newcomer takes over its quota"},
      {6, 104, BF_ALLOWED, 2, 1, 8, "a lock-out that is over frees its entry, refilled and doubled"},
      {7, 105, BF_ALLOWED, 3, 2, 4, "then the next oldest"},
      {8, 106, BF_ALLOWED, 5, 2, 4, "newcomers count as used from their arrival; locked-out entries stay"},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.why);
    const csock_inaddr n = nth(s.newcomer);
    EXPECT_EQ(check(n, s.now), s.want);
    EXPECT_EQ(count(), 4u);
    if (s.gone) {
      EXPECT_EQ(entry(nth(s.gone)), nullptr);
    }
    bf_client_entry *e = entry(n);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->attempts_left, s.attempts);
    EXPECT_EQ(e->timeout, s.timeout);
    EXPECT_EQ(e->tstamp_last_attempt, s.now);
  }
  EXPECT_NE(entry(d), nullptr);
}

TEST_F(BfQuota, OnlyAFullTableOfLockedOutClientsRefuses) {
  make([](bf_config &c) { c.max_clients = 4; });
  // Four clients locked out; the lock-out of the third ends first, after 103.
  const uint32_t last_failure[] = {100, 101, 99, 102};
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(check(nth(i), 90), BF_ALLOWED);
    for (int k = 0; k < 3; ++k) fail(nth(i), last_failure[i]);
  }
  const csock_inaddr newcomer = addr("192.0.2.1");
  for (uint32_t now : {100u, 103u}) {
    EXPECT_EQ(check(newcomer, now), BF_TABLE_FULL) << now;
    EXPECT_EQ(entry(newcomer), nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
      ASSERT_NE(entry(nth(i)), nullptr) << "locked-out entries are kept";
      EXPECT_EQ(entry(nth(i))->attempts_left, 0u);
      EXPECT_EQ(entry(nth(i))->tstamp_last_attempt, last_failure[i]);
    }
  }
  // The first lock-out is over: its entry gives way, refilled.
  EXPECT_EQ(check(newcomer, 104), BF_ALLOWED);
  EXPECT_EQ(entry(nth(2)), nullptr);
  ASSERT_NE(entry(newcomer), nullptr);
  EXPECT_EQ(entry(newcomer)->attempts_left, 1u);
  EXPECT_EQ(entry(newcomer)->timeout, 8u) << "the doubling is not forgotten";
  EXPECT_EQ(check(nth(0), 104), BF_BLOCKED) << "known clients are judged as before";
}

/* A refusal is remembered until the first lock-out can have ended, and no
 * longer: also when the clock has moved on by more than half its range,
 * where the end read against now alone would seem to lie ahead. */
TEST_F(BfQuota, ARememberedRefusalEndsWithTheFirstLockOut) {
  struct probe {
    uint32_t now;
    bf_quota want;
  };
  struct row {
    uint32_t stamp_a, stamp_b;
    probe probes[3];
    const char *why;
  };
  const row rows[] = {
      {1000, 1002, {{1003, BF_TABLE_FULL}, {1004, BF_TABLE_FULL}, {1005, BF_ALLOWED}},
       "a is locked out through 1004, b through 1006"},
      {1000 + 0x7ffffff6u, 1000, {{1000, BF_TABLE_FULL}, {1000 + 0x80000064u, BF_ALLOWED}, {0, BF_ALLOWED}},
       "a's stamp lay ahead; 2^31 s later its lock-out is long over"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    make([](bf_config &c) { c.max_clients = 2; });
    const csock_inaddr a = nth(1), b = nth(2), newcomer = nth(3);
    ASSERT_EQ(check(a, r.stamp_a), BF_ALLOWED);
    for (int i = 0; i < 3; ++i) fail(a, r.stamp_a);
    ASSERT_EQ(check(b, r.stamp_b), BF_ALLOWED);
    for (int i = 0; i < 3; ++i) fail(b, r.stamp_b);
    for (const probe &p : r.probes) {
      if (entry(newcomer)) break;
      EXPECT_EQ(check(newcomer, p.now), p.want) << p.now;
    }
    EXPECT_EQ(entry(a), nullptr) << "a gave way";
    EXPECT_NE(entry(b), nullptr);
  }
}

/* An attacker with more addresses than the table holds, each guessing as
 * soon as it may, gains no more guesses than its addresses alone would. */
TEST_F(BfQuota, CyclingAddressesGainNoGuesses) {
  auto guesses = [](uint32_t addresses, uint32_t max_clients) {
    bf_config c;
    bf_default_configuration(&c);
    c.max_clients = max_clients;
    bf_brute_force_ctx *x = bf_create_brute_force_ctx(&c);
    uint32_t n = 0;
    for (uint32_t now = 1000; now < 1000 + 600; ++now) {
      for (uint32_t i = 0; i < addresses; ++i) {
        const csock_inaddr a = nth(i);
        if (bf_check_client_quota(x, &a, now) != BF_ALLOWED) continue;
        ++n;
        bf_reduce_client_quota(x, &a, now);
      }
    }
    bf_free_brute_force_ctx(x);
    return n;
  };
  const uint32_t one = guesses(1, 32);  // the quota of one address in 10 minutes
  ASSERT_GT(one, 3u);
  struct row {
    uint32_t addresses, max_clients;
  } const rows[] = {{8, 4}, {64, 32}, {33, 32}, {4, 1}};
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.addresses << " addresses, a table of " << r.max_clients);
    EXPECT_LE(guesses(r.addresses, r.max_clients), r.addresses * one);
  }
}

/* The contract for Retry-After: a locked-out client may try again after
 * tstamp_last_attempt + timeout + 1 - now seconds (modulo 2^32). */
TEST_F(BfQuota, TheEntryTellsTheTimeLeft) {
  struct row {
    uint32_t stamp, after, left;
    const char *why;
  };
  const row rows[] = {
      {100, 0, 5, "the second of the failure"},
      {100, 4, 1, "the last second of the lock-out"},
      {0xfffffffeu, 1, 4, "1 s later, across the wrap"},
      {0xfffffffeu, 3, 2, "after the wrap"},
      {100, 0xffffffffu, 6, "a now before the stamp: the whole lock-out and the difference"},
  };
  const csock_inaddr a = addr("192.0.2.1");
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    make();
    ASSERT_EQ(check(a, r.stamp - 10), BF_ALLOWED);
    for (int i = 0; i < 3; ++i) fail(a, r.stamp);
    const uint32_t now = r.stamp + r.after;
    ASSERT_EQ(check(a, now), BF_BLOCKED);
    const bf_client_entry *e = entry(a);
    const uint32_t left = e->tstamp_last_attempt + e->timeout + 1 - now;
    EXPECT_EQ(left, r.left);
    EXPECT_EQ(check(a, now + left - 1), BF_BLOCKED);
    EXPECT_EQ(check(a, now + left), BF_ALLOWED);
  }
}

TEST_F(BfQuota, CreationNeedsAPowerOfTwoOfClients) {
  struct row {
    uint32_t max_clients;
    bool creates;
    const char *why;
  };
  const row rows[] = {
      {0, false, "no buckets"},       {24, false, "not a power of two"}, {1, true, "one chain for all"},
      {32, true, "the default"},      {1024, true, "a large table"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    bf_config c;
    bf_default_configuration(&c);
    c.max_clients = r.max_clients;
    bf_brute_force_ctx *x = bf_create_brute_force_ctx(&c);
    ASSERT_EQ(x != nullptr, r.creates);
    if (!x) continue;
    std::vector<csock_inaddr> clients;
    for (uint32_t i = 0; i <= r.max_clients; ++i) clients.push_back(nth(i));
    for (uint32_t i = 0; i < r.max_clients; ++i) {
      ASSERT_EQ(bf_check_client_quota(x, &clients[i], 1), BF_ALLOWED) << i;
      for (int k = 0; k < 3; ++k) bf_reduce_client_quota(x, &clients[i], 1);
    }
    EXPECT_EQ(bf_check_client_quota(x, &clients[r.max_clients], 1), BF_TABLE_FULL) << "all locked out";
    for (uint32_t i = 0; i < r.max_clients; ++i) ASSERT_NE(bf___find_client_entry(x, &clients[i]), nullptr) << i;
    EXPECT_EQ(x->clients->entry_count, r.max_clients);
    bf_free_brute_force_ctx(x);
  }
}

TEST_F(BfQuota, InvalidConfigurationAllocatesNothing) {
  bf_config c;
  bf_default_configuration(&c);
  c.lifetime = 127;
  fault::reset();
  EXPECT_EQ(bf_create_brute_force_ctx(&c), nullptr);
  EXPECT_EQ(bf_create_brute_force_ctx(nullptr), nullptr);
  EXPECT_EQ(fault::count(), 0u);
  fault::disarm();
}

TEST_F(BfQuota, UnknownClientsAreNotCreatedByFailuresOrRemoval) {
  const csock_inaddr known = addr("192.0.2.1"), stranger = addr("192.0.2.9");
  ASSERT_EQ(check(known, 100), BF_ALLOWED);
  fail(stranger, 101);
  bf_remove_client_quota(ctx, &stranger);
  EXPECT_EQ(entry(stranger), nullptr);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(entry(known)->attempts_left, 3u);
  EXPECT_EQ(entry(known)->tstamp_last_attempt, 100u);
}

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

TEST_F(BfQuota, TimesNearTheWrapCompareElapsedSeconds) {
  // A first request at `stamp`; then, `after` seconds later (modulo 2^32),
  // either a check after three failures at `stamp` (a lock-out of 4 s:
  // held means still blocked) or an expiry sweep without failures (a
  // lifetime of 450 s: held means the entry stays).
  enum class then { check, expire };
  struct row {
    then what;
    uint32_t stamp, after;
    bool held;
    const char *why;
  };
  const row rows[] = {
      {then::check, 0xfffffffeu, 1, true, "1 s later, at 0xffffffff"},
      {then::check, 0xfffffffeu, 2, true, "2 s later, at 0"},
      {then::check, 0xfffffffeu, 4, true, "the last second of the lock-out, at 2"},
      {then::check, 0xfffffffeu, 5, false, "over, at 3"},
      {then::check, 0xffffffffu, 1, true, "at 0"},
      {then::check, 0xfffffffcu, 4, true, "the lock-out ends exactly at the wrap"},
      {then::check, 0xfffffffcu, 5, false, "and is over at 1"},
      {then::check, 100, 0xffffffffu, true, "a now 1 s before the stamp counts as the stamp's own second"},
      {then::expire, 0xffffff00u, 16, true, "16 s later, the stamp plus the lifetime having wrapped"},
      {then::expire, 0xffffff00u, 450, true, "the last second of the lifetime"},
      {then::expire, 0xffffff00u, 451, false, "past the lifetime, at 195"},
      {then::expire, 0xfffffe3eu, 450, true, "the lifetime ends exactly at the wrap"},
      {then::expire, 0xfffffe3eu, 451, false, "and is over at 1"},
      {then::expire, 1000, 0xfffffff0u, true, "a now before the stamp is not past it"},
  };
  const csock_inaddr a = addr("192.0.2.1");
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    make();
    ASSERT_EQ(check(a, r.stamp), BF_ALLOWED);
    if (r.what == then::check) {
      for (int i = 0; i < 3; ++i) fail(a, r.stamp);
      EXPECT_EQ(check(a, r.stamp + r.after), r.held ? BF_BLOCKED : BF_ALLOWED);
    } else {
      bf_remove_old_client_quotas(ctx, r.stamp + r.after);
      EXPECT_EQ(count(), r.held ? 1u : 0u);
    }
  }
}

TEST_F(BfQuota, DestructionReleasesEverythingButTheConfiguration) {
  for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(check(nth(i), 1), BF_ALLOWED);
  const bf_config before = cfg;
  bf_free_brute_force_ctx(ctx);
  ctx = nullptr;
  bf_free_brute_force_ctx(nullptr);
  EXPECT_TRUE(fault::leak_free());
  EXPECT_EQ(memcmp(&before, &cfg, sizeof cfg), 0);
}

TEST_F(BfQuota, KnownClientsAllocateNothing) {
  const csock_inaddr a = addr("192.0.2.1");
  ASSERT_EQ(check(a, 100), BF_ALLOWED);
  fault::reset();
  EXPECT_EQ(check(a, 100), BF_ALLOWED);
  for (int i = 0; i < 3; ++i) fail(a, 100);
  EXPECT_EQ(check(a, 101), BF_BLOCKED);
  EXPECT_EQ(check(a, 105), BF_ALLOWED);
  bf_remove_old_client_quotas(ctx, 101);
  EXPECT_EQ(fault::count(), 0u);
  fault::disarm();
}

TEST_F(BfQuota, NullArgumentsFailClosed) {
  const csock_inaddr a = addr("192.0.2.1");
  EXPECT_EQ(bf_check_client_quota(nullptr, &a, 1), BF_BLOCKED);
  EXPECT_EQ(bf_check_client_quota(ctx, nullptr, 1), BF_BLOCKED);
  bf_reduce_client_quota(nullptr, &a, 1);
  bf_reduce_client_quota(ctx, nullptr, 1);
  bf_remove_client_quota(nullptr, &a);
  bf_remove_client_quota(ctx, nullptr);
  bf_remove_old_client_quotas(nullptr, 1);
  EXPECT_EQ(bf___find_client_entry(nullptr, &a), nullptr);
  EXPECT_EQ(bf___find_client_entry(ctx, nullptr), nullptr);
  EXPECT_EQ(bf___add_client_entry(nullptr, &a, 1), nullptr);
  bf___update_client_quota(ctx, nullptr);
  bf___free_client_entry(nullptr);
  bf___free_client_entry_cb(nullptr);
  EXPECT_EQ(count(), 0u);

  bf_set_cfg(ctx, nullptr);  // outside the contract too: never read as allowed
  EXPECT_EQ(check(a, 1), BF_BLOCKED);
  EXPECT_EQ(count(), 0u);
  bf_set_cfg(ctx, &cfg);
}

}  // namespace
