/* The client quota table: attempts, doubling lock-outs, the time left,
 * times near the wrap of the clock, creation and release, what allocates,
 * and null arguments. */
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <vector>

#include "bf_quota_fixture.h"
#include "brute_force.h"
#include "fault.h"

namespace {

// One client is carried through its whole life in a single context. Each step builds on the state
// left by the one before, so a row cannot be moved or dropped without working out the later ones
// again.
TEST_F(BfQuota, WorkedExampleWithTheDefaults) {
  enum op { CHECK, FAIL, EXPIRE };
  struct step {
    op what;
    uint32_t now;
    int result; /* CHECK: the verdict; EXPIRE: 1 when the entry stays */
    uint32_t attempts, timeout, tstamp;
    const char *why;
  };
  // The timeout doubles at the check that finds the lock-out over, not at the failure that starts
  // it. The third failure at 103 locks with 4 s, the check at 108 raises that to 8, and the
  // failure at 108 then locks through 116.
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
    // Looked up again after each step, because an expiry sweep may have released the entry that an
    // earlier pointer led to.
    bf_client_entry *e = entry(a);
    // Once the entry has gone there are no fields to compare, so the zeros in the last columns of
    // that row are not read.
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
  // Read before the entry exists, so the entry's calendar time must lie between this reading and
  // the one taken after the check.
  time_t before = time(nullptr);
  ASSERT_EQ(check(a, 100), BF_ALLOWED);
  bf_client_entry *e = entry(a);
  ASSERT_NE(e, nullptr);
  EXPECT_GE(e->walltime_last_attempt, before);
  EXPECT_LE(e->walltime_last_attempt, time(nullptr));

  // 1 serves as a marker: it is far below `before`, so a later write of the current time cannot be
  // mistaken for it.
  e->walltime_last_attempt = 1;
  for (uint32_t now : {100u, 101u, 102u}) fail(a, now);
  EXPECT_GE(e->walltime_last_attempt, before) << "a counted failure sets it";
  e->walltime_last_attempt = 1;
  // The failures at 100, 101 and 102 used up the three attempts, which locks the client through
  // 102 + 4 = 106. This fourth one falls inside the lock-out and must leave the marker alone.
  fail(a, 103);
  EXPECT_EQ(check(a, 104), BF_BLOCKED);
  EXPECT_EQ(check(a, 200), BF_ALLOWED) << "refill";
  // `e` is still good here: the refill works on the entry in place, and nothing has removed it.
  EXPECT_EQ(e->walltime_last_attempt, 1) << "neither checks, refills nor locked-out failures set it";
  EXPECT_EQ(e->tstamp_last_attempt, 102u);
}

TEST_F(BfQuota, RefillDoublesUpToTheCeiling) {
  struct row {
    uint32_t timeout, max_timeout, consecutive, want_timeout, want_attempts;
    const char *why;
  };
  // The last two rows guard the doubling against overflow: modulo 2^32, 0x80000001 doubles to 2
  // and 0x80000000 to 0. Both lie below the ceiling, so capping after the doubling would come too
  // late and leave a tiny timeout.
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
    // Writing to the fixture's record is enough, because the context reads its configuration
    // through the pointer.
    cfg.max_timeout = r.max_timeout;
    cfg.num_consecutive_attempts = r.consecutive;
    e->timeout = r.timeout;
    e->attempts_left = 0;
    // Called directly, the refill looks at no clock: it works on the entry as set above, whether
    // or not a lock-out has run its time.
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
  // The validity rule refuses 0 here, but bf_set_cfg does not apply the rule, so the check has to
  // cope with a refill that hands out nothing.
  other.num_consecutive_attempts = 0;
  other.max_clients = 2;
  bf_set_cfg(ctx, &other);
  // The failures at 100 locked `a` through 104, so at 105 the refill is due. It gives 0 attempts,
  // and the client stays blocked.
  EXPECT_EQ(check(a, 105), BF_BLOCKED) << "refilled to no attempts";
  EXPECT_EQ(entry(a)->timeout, 8u) << "the refill still doubled";
  EXPECT_EQ(check(b, 105), BF_ALLOWED);
  for (int i = 0; i < 3; ++i) fail(b, 105);
  // Neither entry can give way at 105: `a` now has a timeout of 8 and is locked through 108, and
  // `b` has just been locked through 109. With a limit of 2, `c` finds no place.
  EXPECT_EQ(check(c, 105), BF_TABLE_FULL) << "the new limit, though the table has 32 buckets";

  // `other` ends with this test body, so the context must not be left pointing at it.
  bf_set_cfg(ctx, &cfg);
  cfg.max_clients = 3;
  EXPECT_EQ(check(c, 105), BF_ALLOWED) << "the record is read through the pointer";
  EXPECT_EQ(count(), 3u);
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
    // The entry is created 10 s before the failures, so the stamp read below must come from the
    // failures and not from the client's arrival.
    ASSERT_EQ(check(a, r.stamp - 10), BF_ALLOWED);
    for (int i = 0; i < 3; ++i) fail(a, r.stamp);
    const uint32_t now = r.stamp + r.after;
    ASSERT_EQ(check(a, now), BF_BLOCKED);
    const bf_client_entry *e = entry(a);
    // Unsigned arithmetic carries the sum over the wrap: a stamp of 0xfffffffe plus 4 plus 1 is 3,
    // and 3 less a now of 0xffffffff is 4. With a now of 99 before a stamp of 100 it gives 105 -
    // 99 = 6.
    const uint32_t left = e->tstamp_last_attempt + e->timeout + 1 - now;
    EXPECT_EQ(left, r.left);
    // The order matters: a blocked check leaves the entry as it is, while the allowed one after it
    // refills the quota and ends the lock-out being measured.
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
    // One client more than the table holds; the last is the newcomer that must be refused.
    for (uint32_t i = 0; i <= r.max_clients; ++i) clients.push_back(nth(i));
    for (uint32_t i = 0; i < r.max_clients; ++i) {
      ASSERT_EQ(bf_check_client_quota(x, &clients[i], 1), BF_ALLOWED) << i;
      // Each client is locked out before the next arrives. An entry that is not locked out would
      // give way to the newcomer, and the refusal below would not happen.
      for (int k = 0; k < 3; ++k) bf_reduce_client_quota(x, &clients[i], 1);
    }
    EXPECT_EQ(bf_check_client_quota(x, &clients[r.max_clients], 1), BF_TABLE_FULL) << "all locked out";
    // The refusal must not have cost anyone a place, so each client is looked up again and the
    // number of entries compared.
    for (uint32_t i = 0; i < r.max_clients; ++i) ASSERT_NE(bf___find_client_entry(x, &clients[i]), nullptr) << i;
    EXPECT_EQ(x->clients->entry_count, r.max_clients);
    bf_free_brute_force_ctx(x);
  }
}

TEST_F(BfQuota, InvalidConfigurationAllocatesNothing) {
  bf_config c;
  bf_default_configuration(&c);
  // One second below the default max_timeout of 128, which is enough to break the validity rule.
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
  // Only a check adds an entry. A failure from a client without one is dropped, and must not be
  // charged to the known client, whose 3 attempts and stamp of 100 stay.
  fail(stranger, 101);
  bf_remove_client_quota(ctx, &stranger);
  EXPECT_EQ(entry(stranger), nullptr);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(entry(known)->attempts_left, 3u);
  EXPECT_EQ(entry(known)->tstamp_last_attempt, 100u);
}

TEST_F(BfQuota, TimesNearTheWrapCompareElapsedSeconds) {
  // A first request at `stamp`; then, `after` seconds later (modulo 2^32),
  // either a check after three failures at `stamp` (a lock-out of 4 s:
  // held means still blocked) or an expiry sweep without failures (a
  // lifetime of 450 s: held means the entry stays).
  enum class then { check, expire };
  struct row {
    // The enumeration is scoped because a plain enumerator called `check` would hide the fixture's
    // check(), which the loop below calls.
    then what;
    uint32_t stamp, after;
    bool held;
    const char *why;
  };
  // Comparing the end of the lock-out with now would go wrong here: 0xfffffffe + 4 wraps to 2, so
  // at 0xffffffff, one second in, the end would seem long past. The elapsed seconds, now - stamp,
  // give 1 there and 5 at 3, when the lock-out is over.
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
      // In the last row now is 1000 - 16 = 984. Taken as a plain unsigned number the elapsed time
      // would be 0xfffffff0, far over 450, so the sweep must read differences that large as a now
      // before the stamp.
      bf_remove_old_client_quotas(ctx, r.stamp + r.after);
      EXPECT_EQ(count(), r.held ? 1u : 0u);
    }
  }
}

TEST_F(BfQuota, DestructionReleasesEverythingButTheConfiguration) {
  // A filled table gives the release entries to free as well as the table itself.
  for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(check(nth(i), 1), BF_ALLOWED);
  const bf_config before = cfg;
  bf_free_brute_force_ctx(ctx);
  // Cleared so that the released context cannot be used or freed a second time.
  ctx = nullptr;
  bf_free_brute_force_ctx(nullptr);
  EXPECT_TRUE(fault::leak_free());
  EXPECT_EQ(memcmp(&before, &cfg, sizeof cfg), 0);
}

TEST_F(BfQuota, KnownClientsAllocateNothing) {
  const csock_inaddr a = addr("192.0.2.1");
  ASSERT_EQ(check(a, 100), BF_ALLOWED);
  // The count starts after the first check, which had to create the entry.
  fault::reset();
  EXPECT_EQ(check(a, 100), BF_ALLOWED);
  // The calls below take a known client through a counted failure, a lock-out (100 + 4 = 104), a
  // refusal at 101 and a refill at 105. The sweep then finds nothing old enough to remove.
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
  // The calls without an expectation pass by returning; the count of 0 further down shows that
  // none of them left an entry behind.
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
  // Without a configuration there is no limit or quota to judge by: the client is refused and no
  // entry is made for it.
  EXPECT_EQ(check(a, 1), BF_BLOCKED);
  EXPECT_EQ(count(), 0u);
  // Puts a usable configuration back before the context is handed on to the end of the test.
  bf_set_cfg(ctx, &cfg);
}

}  // namespace
