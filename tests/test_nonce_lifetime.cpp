/* The lifetime of the nonce table's contexts: a lifetime the age test
 * cannot tell is refused, where expiry begins, what a sweep leaves, and a
 * clock that went back. */
#include <gtest/gtest.h>

#include <time.h>

#include "fault.h"
#include "nonce_table_fixture.h"
#include "zelauth.h"

namespace {

TEST_F(NonceTable, LifetimePastHalfTheClockIsRefused) {
  /* Ages are differences of 32-bit times: a lifetime beyond 2^31 - 1 s
   * could not be told from a clock that went back. */
  config_->nonce_lifetime = 0x80000000u;
  EXPECT_EQ(issue(1), nullptr);
  config_->nonce_lifetime = 0xffffffffu;
  EXPECT_EQ(issue(1), nullptr);
  EXPECT_EQ(source_.calls, 0);
  config_->nonce_lifetime = 0x7fffffffu;
  EXPECT_NE(issue(1), nullptr);
}

TEST_F(NonceTable, ExpiryBoundaries) {
  struct {
    uint32_t lifetime, created, now;
    bool stays;
    const char *why;
  } const cases[] = {
      {900, 1000, 1900, true, "created + lifetime == now stays"},
      {900, 1000, 1901, false, "one second later it goes"},
      {900, 1000, 0, true, "now before creation"},
      {0, 0, 0xffffffffu, true, "lifetime 0 never expires"},
      {0x200, 0xffffff00u, 0x100, true, "the sum wraps to now: stays"},
      {0x200, 0xffffff00u, 0x101, false, "the sum wraps below now: goes"},
      {900, 0xffffff00u, 0xffffff10u, true, "16 s old just before the wrap: the sum wrapped, now did not"},
      {900, 0xfffffff0u, 0x100, true, "272 s old across the wrap"},
      {0x7fffffffu, 1000, 0x80000000u, true, "the longest lifetime taken"},
      {0x80000000u, 1000, 5000, false, "a lifetime past half the clock's range is refused: all expire"},
      {0xffffffffu, 1000, 1001, false, "the largest lifetime too"},
  };
  for (const auto &c : cases) {
    config_->nonce_lifetime = 900;
    auth_connection_ctx *ctx = issue(1);
    ASSERT_NE(ctx, nullptr);
    ctx->tstamp_created = c.created;
    config_->nonce_lifetime = c.lifetime;
    EXPECT_EQ(auth_remove_old_clients(config_, c.now), c.stays ? 1u : 0u) << c.why;
    auth_remove_client(config_, 1);
  }
}

TEST_F(NonceTable, ExpiryCountsWhatRemains) {
  config_->nonce_lifetime = 900;
  /* Ages in the order the contexts were made, oldest first, as time() gives them. */
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  const uint32_t age[] = {1000, 901, 900, 10, 0};
  for (int32_t i = 0; i < 5; ++i) {
    auth_connection_ctx *ctx = issue(i);
    ASSERT_NE(ctx, nullptr);
    ctx->tstamp_created = now - age[i];
  }
  EXPECT_EQ(auth_remove_old_clients(config_, now), 3u);
  EXPECT_EQ(count(), 3u);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "nonce-2", 1), nullptr);
  /* The lookup reads the clock again, which may have moved on a second:
   * the context of age 10, not the one at the edge, must still be found. */
  EXPECT_NE(auth___get_server_connection_ctx(config_, "nonce-4", 3), nullptr);

  config_->nonce_lifetime = 0;
  EXPECT_EQ(auth_remove_old_clients(config_, 0xffffffffu), 3u) << "lifetime 0: nothing removed, count returned";
  EXPECT_EQ(auth_remove_old_clients(nullptr, 1), 0u);
}

/* An expired session holds no place: in a table full of other ids'
 * sessions, a newcomer's challenge takes the place of the oldest once it
 * has expired, with no sweep run. */
TEST_F(NonceTable, ExpiredSessionGivesWayWithoutASweep) {
  config_->max_contexts = 8;  // one place per id
  config_->nonce_lifetime = 900;
  auth_connection_ctx *oldest = nullptr;
  for (int32_t id = 0; id < 8; ++id) {
    auth_connection_ctx *ctx = issue(id);
    ASSERT_EQ(log_in(ctx), AUTH_OK) << id;
    if (!oldest) oldest = ctx;
  }
  EXPECT_EQ(issue(100), nullptr) << "every place a live session of another id";
  oldest->tstamp_created = static_cast<uint32_t>(time(nullptr)) - 901;
  EXPECT_NE(issue(100), nullptr) << "the oldest session expired: it gives way";
  EXPECT_EQ(count(), 8u);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "nonce-1", 0), nullptr);
}

/* The sweep reads the contexts oldest first and stops at the first that
 * lives; contexts stamped after now, as a clock that went back leaves
 * them, do not stop it. */
TEST_F(NonceTable, SweepPassesContextsFromAClockThatWentBack) {
  config_->nonce_lifetime = 900;
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  const uint32_t created[] = {now + 3600, now - 1000, now - 950, now - 10, now - 2000};
  for (int32_t i = 0; i < 5; ++i) {
    auth_connection_ctx *ctx = issue(i);
    ASSERT_NE(ctx, nullptr);
    ctx->tstamp_created = created[i];
  }
  EXPECT_EQ(auth_remove_old_clients(config_, now), 3u) << "the two expired before the young one go";
  EXPECT_NE(auth___get_server_connection_ctx(config_, "nonce-1", 0), nullptr) << "made 'later': kept";
  EXPECT_NE(auth___get_server_connection_ctx(config_, "nonce-4", 3), nullptr);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "nonce-5", 4), nullptr)
      << "behind a young one it stays in memory, yet reads as stale";
  EXPECT_EQ(count(), 3u);
}

}  // namespace
