/* A full client table: which entry gives way to a newcomer, when a
 * newcomer is refused, and why addresses cycling through it gain no
 * guesses. */
#include <gtest/gtest.h>

#include "bf_quota_fixture.h"
#include "brute_force.h"
#include "fault.h"

namespace {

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

/* A refill by hand (bf___update_client_quota) ends a remembered refusal
 * at once: the refilled entry is no longer locked out, and it gives way to
 * the next newcomer although the lock-outs remembered have not ended. */
TEST_F(BfQuota, ARefillByHandEndsARememberedRefusal) {
  make([](bf_config &c) { c.max_clients = 2; });
  const csock_inaddr a = nth(1), b = nth(2), newcomer = nth(3);
  for (const csock_inaddr *x : {&a, &b}) {
    ASSERT_EQ(check(*x, 1000), BF_ALLOWED);
    for (int i = 0; i < 3; ++i) fail(*x, 1000);
  }
  ASSERT_EQ(check(newcomer, 1001), BF_TABLE_FULL);
  bf___update_client_quota(ctx, entry(a));
  EXPECT_EQ(check(newcomer, 1001), BF_ALLOWED);
  EXPECT_EQ(entry(a), nullptr) << "a gave way";
  EXPECT_NE(entry(b), nullptr);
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

}  // namespace
