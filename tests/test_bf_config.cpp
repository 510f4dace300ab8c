/* The brute-force configuration: defaults, the validity rule and the
 * context's configuration pointer. */
#include <gtest/gtest.h>

#include <string.h>

#include "brute_force.h"

namespace {

// Returned by value, so a test may spoil one field without the change reaching another test or the
// next row of a table.
bf_config defaults() {
  bf_config c;
  bf_default_configuration(&c);
  return c;
}

}  // namespace

TEST(BfConfig, DefaultsFillEveryFieldInOrder) {
  bf_config c;
  // With every byte set to 0xa5 first, a field that the defaults skipped would read 0xa5a5a5a5 and
  // fail here, instead of passing by luck on what the stack held.
  memset(&c, 0xa5, sizeof c);
  ASSERT_EQ(bf_default_configuration(&c), 0);
  EXPECT_EQ(c.num_first_attempts, 3u);
  EXPECT_EQ(c.num_consecutive_attempts, 1u);
  EXPECT_EQ(c.first_timeout, 4u);
  EXPECT_EQ(c.max_timeout, 128u);
  EXPECT_EQ(c.max_clients, 32u);
  EXPECT_EQ(c.lifetime, 450u);
  EXPECT_EQ(bf_default_configuration(nullptr), -1);
}

TEST(BfConfig, ValidityRule) {
  struct row {
    void (*change)(bf_config &);
    int valid;
    const char *reason;
  };
  const row rows[] = {
      {[](bf_config &) {}, 1, "the defaults are usable"},
      {[](bf_config &c) { c.first_timeout = 4; c.max_timeout = 4; }, 1, "max_timeout may equal first_timeout"},
      {[](bf_config &c) { c.max_timeout = 128; c.lifetime = 128; }, 1, "lifetime may equal max_timeout"},
      {[](bf_config &c) { c.num_first_attempts = 0; }, 0, "no first attempts"},
      {[](bf_config &c) { c.num_consecutive_attempts = 0; }, 0, "no attempts after a lock-out"},
      {[](bf_config &c) { c.first_timeout = 0; }, 0, "no first lock-out"},
      {[](bf_config &c) { c.first_timeout = 4; c.max_timeout = 3; }, 0, "ceiling below the first lock-out"},
      {[](bf_config &c) { c.max_timeout = 128; c.lifetime = 127; }, 0, "entries would expire while locked out"},
      {[](bf_config &c) { c.first_timeout = 1; c.max_timeout = 0x7fffffffu; c.lifetime = 0x7fffffffu; }, 1,
       "the longest times whose elapsed seconds still read as past"},
      {[](bf_config &c) { c.first_timeout = 1; c.max_timeout = 0x80000000u; c.lifetime = 0x80000000u; }, 0,
       "a ceiling of 2^31 doubles to 0 modulo 2^32"},
      {[](bf_config &c) { c.lifetime = 0xffffffffu; }, 0, "a lifetime that wraps (--bf-lifetime 4294967295)"},
      {[](bf_config &c) { c.lifetime = 0x80000000u; }, 0, "a lifetime past half the clock's range"},
      {[](bf_config &c) { c.max_timeout = 0xffffffffu; c.lifetime = 4; }, 0, "unsigned: a huge ceiling is above lifetime"},
      {[](bf_config &c) { c.max_clients = 0; }, 1, "max_clients is left to creation"},
      {[](bf_config &c) { c.max_clients = 24; }, 1, "max_clients is left to creation"},
  };
  for (const row &r : rows) {
    // Each row starts again from the defaults, so the verdict hangs on the fields the row names. A
    // lifetime of 0x80000000, for example, meets a max_timeout still at 128 and is refused for the
    // lifetime alone.
    bf_config c = defaults();
    r.change(c);
    EXPECT_EQ(bf___config_is_valid(&c), r.valid) << r.reason;
  }
  EXPECT_EQ(bf___config_is_valid(nullptr), 0);
}

TEST(BfConfig, CreationAlsoRequiresAPowerOfTwoOfClients) {
  for (uint32_t n : {0u, 24u}) {
    bf_config c = defaults();
    c.max_clients = n;
    // Asserted first to pin the refusal on the number of clients: 0 and 24 (16 + 8, two bits set)
    // both pass the validity rule, and creation still returns null.
    ASSERT_EQ(bf___config_is_valid(&c), 1);
    EXPECT_EQ(bf_create_brute_force_ctx(&c), nullptr) << "max_clients " << n;
  }
}

TEST(BfConfig, ContextHoldsThePointerNotACopy) {
  bf_config c = defaults();
  bf_brute_force_ctx *ctx = bf_create_brute_force_ctx(&c);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(bf_get_cfg(ctx), &c);

  bf_config invalid = defaults();
  invalid.num_first_attempts = 0;
  // Taken before the pointer is switched, so the comparisons below cover both the switch and the
  // release of the context.
  const bf_config before = c;
  bf_set_cfg(ctx, &invalid);
  EXPECT_EQ(bf_get_cfg(ctx), &invalid) << "set neither tests nor copies";
  EXPECT_EQ(memcmp(&c, &before, sizeof c), 0) << "the old record is left alone";
  EXPECT_EQ(invalid.num_first_attempts, 0u);

  // The context points at `invalid` by now, an object on the stack: a release that also freed its
  // configuration would free memory that never came from the heap.
  bf_free_brute_force_ctx(ctx);
  EXPECT_EQ(memcmp(&c, &before, sizeof c), 0);

  EXPECT_EQ(bf_get_cfg(nullptr), nullptr);
  // Nothing to compare here: with a null context the call passes by returning.
  bf_set_cfg(nullptr, &c);
}
