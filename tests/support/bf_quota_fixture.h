/* The client quota table's test fixture: a guard context made from the
 * default configuration (or a changed one), and client addresses. */
#ifndef ZELTEST_BF_QUOTA_FIXTURE_H
#define ZELTEST_BF_QUOTA_FIXTURE_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include "brute_force.h"
#include "fault.h"

/* "192.0.2.1" gives family 2, anything with a colon family 10. */
inline csock_inaddr addr(const char *text, uint32_t family = 0) {
  csock_inaddr a;
  memset(&a, 0, sizeof a);
  bool v6 = strchr(text, ':') != nullptr;
  a.family = family ? family : v6 ? 10 : 2;
  EXPECT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, text, a.addr), 1) << text;
  return a;
}

/* The nth distinct IPv4 client, 10.x.y.z. */
inline csock_inaddr nth(uint32_t n) {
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

#endif
