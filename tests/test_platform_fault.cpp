// The allocation-failure facility itself: counting, single and persistent
// failures, the sweep, the tags of failed allocations and the leak check.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "fault.h"
#include "zelauth.h"
#include "zelcsock.h"

namespace {

struct Fault : ::testing::Test {
  void TearDown() override { fault::disarm(); }
};

char *dup(const char *text) { return slab_dstrdup(text, "test", __LINE__); }

TEST_F(Fault, ResetCountsWithoutFailing) {
  fault::reset();
  char *a = dup("a");
  void *b = slab_dcalloc(2, 8, "test", __LINE__);
  char *c = slab_dstrndup("abc", 2, "test", __LINE__);
  EXPECT_TRUE(a && b && c);
  EXPECT_EQ(fault::count(), 3u);
  EXPECT_EQ(fault::injected(), 0u);
  free(a), free(b), free(c);

  fault::reset();
  EXPECT_EQ(fault::count(), 0u) << "reset starts from zero";
  fault::disarm();
  free(dup("not counted"));
  EXPECT_EQ(fault::count(), 0u) << "disarm stops counting";
}

TEST_F(Fault, SingleFailsOnlyTheNth) {
  fault::arm(2, fault::mode::single);
  char *p[4];
  for (char *&x : p) x = dup("x");
  EXPECT_NE(p[0], nullptr);
  EXPECT_EQ(p[1], nullptr);
  EXPECT_NE(p[2], nullptr);
  EXPECT_NE(p[3], nullptr);
  EXPECT_EQ(fault::count(), 4u);
  EXPECT_EQ(fault::injected(), 1u);
  for (char *x : p) free(x);
}

TEST_F(Fault, PersistentFailsTheNthAndAllLater) {
  fault::arm(2, fault::mode::persistent);
  char *p[4];
  for (char *&x : p) x = dup("x");
  EXPECT_NE(p[0], nullptr);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(p[i], nullptr) << i;
  EXPECT_EQ(fault::injected(), 3u);
  free(p[0]);

  fault::arm(1, fault::mode::persistent);
  EXPECT_EQ(fault::count(), 0u) << "arming restarts the count";
  EXPECT_EQ(fault::injected(), 0u);
  EXPECT_EQ(dup("x"), nullptr);
  fault::disarm();
  char *ok = dup("x");
  EXPECT_NE(ok, nullptr) << "disarm stops failing";
  free(ok);
}

TEST_F(Fault, SweepVisitsEveryAllocationOnce) {
  // Three allocations, the first two released again when a later one fails.
  auto op = [] {
    char *a = dup("a"), *b = a ? dup("b") : nullptr, *c = b ? dup("c") : nullptr;
    bool ok = c != nullptr;
    free(a), free(b), free(c);
    return ok;
  };
  for (fault::mode m : {fault::mode::single, fault::mode::persistent}) {
    size_t calls = 0;
    size_t points = fault::sweep(m, op, [&](size_t n, bool hit, bool ok) {
      ++calls;
      EXPECT_EQ(n, calls);
      EXPECT_EQ(hit, n <= 3) << n;
      EXPECT_EQ(ok, !hit) << n;
    });
    EXPECT_EQ(points, 3u);
    EXPECT_EQ(calls, 4u) << "one clean run ends the sweep";
  }
}

/* A failure names the unit and line of the allocation it struck: the Basic
 * challenge's one block, made in the challenge writer. */
TEST_F(Fault, FailureNamesTheAllocationsUnitAndLine) {
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
  ASSERT_NE(config, nullptr);
  fault::reset();
  char *challenge = auth___create_authenticate_header_basic_ex(config);
  EXPECT_NE(challenge, nullptr);
  EXPECT_EQ(fault::count(), 1u);
  EXPECT_EQ(fault::failed_at(), "") << "nothing failed";
  free(challenge);
  size_t points = fault::sweep(
      fault::mode::single, [&] { return auth___create_authenticate_header_basic_ex(config); },
      [](size_t, bool hit, char *result) {
        EXPECT_EQ(result == nullptr, hit);
        if (hit) { EXPECT_EQ(fault::failed_at().rfind("challenge_write.cpp:", 0), 0u) << fault::failed_at(); }
        free(result);
      });
  EXPECT_EQ(points, 1u);
  auth_free_config(config);
  EXPECT_TRUE(fault::leak_free());
}

/* The platform tags its own blocks the same way: a field map that could
 * not be made names fieldmap.c. */
TEST_F(Fault, PlatformFailuresNameTheirUnitToo) {
  std::string first;
  fault::sweep(
      fault::mode::single, [] { return auth_create_map_for_request(); },
      [&](size_t n, bool hit, cmm_map *map) {
        if (hit && n == 1) first = fault::failed_at();
        cmm_free(map);
      });
  EXPECT_EQ(first.rfind("fieldmap.c:", 0), 0u) << first;
  EXPECT_TRUE(fault::leak_free());
}

// Keeps a block out of LeakSanitizer's sight: only a disguised address
// stays, and the plain one lived only on a thread that has ended.
volatile uintptr_t hidden;
void hide_block() {
  std::thread([] { hidden = reinterpret_cast<uintptr_t>(dup("lost")) ^ UINTPTR_MAX; }).join();
}

TEST_F(Fault, LeakCheckSeesUnreachableBlocks) {
  if (!fault::leak_check_available()) GTEST_SKIP() << "built without LeakSanitizer";
  EXPECT_TRUE(fault::leak_free());
  hide_block();
  EXPECT_FALSE(fault::leak_free()) << "(the leak report above is expected)";
  free(reinterpret_cast<void *>(hidden ^ UINTPTR_MAX));
  EXPECT_TRUE(fault::leak_free());
}

}  // namespace
