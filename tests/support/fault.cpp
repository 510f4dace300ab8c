/* Allocation-failure facility: a fault hook on the tagged allocator. */
#include "fault.h"

#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "zelcsock.h"

extern "C" int __lsan_do_recoverable_leak_check(void) __attribute__((weak));

namespace fault {
namespace {

struct state {
  bool counting;
  bool armed;
  mode m;
  size_t target;   // 1-based allocation number that fails first
  size_t seen;     // allocations since reset/arm
  size_t failures; // injected failures since reset/arm
  const char *unit; // tag of the first injected failure
  int line;
};
state g;  // zero-initialised: no constructor runs

/* One allocation, tagged unit and line, is about to happen: count it, and
 * say whether it fails. */
bool next_fails(const char *unit, int line) {
  if (!g.counting) return false;
  size_t n = ++g.seen;
  bool fail = g.armed && (n == g.target || (g.m == mode::persistent && n > g.target));
  if (fail && g.failures++ == 0) {
    g.unit = unit;
    g.line = line;
  }
  return fail;
}

int slab_hook(void *, const char *unit, int line) { return next_fails(unit, line) ? 1 : 0; }

void install() { slab_set_fault_hook(slab_hook, nullptr); }

}  // namespace

void reset() {
  install();
  g = state{};
  g.counting = true;
}

void arm(size_t n, mode m) {
  reset();
  g.armed = n > 0;
  g.m = m;
  g.target = n;
}

void disarm() {
  g.counting = false;
  g.armed = false;
}

size_t count() { return g.seen; }
size_t injected() { return g.failures; }

std::string failed_at() {
  if (!g.failures) return "";
  return std::string(g.unit ? g.unit : "(no tag)") + ":" + std::to_string(g.line);
}

bool leak_check_available() { return __lsan_do_recoverable_leak_check != nullptr; }

namespace {

/* leak_free calls that could check nothing, in this process. */
size_t unchecked;

/* Says at the end of the run that the leak checks were not made, so that a
 * build without LeakSanitizer does not pass for one that checked. */
class UncheckedLeaks : public ::testing::Environment {
 public:
  void TearDown() override {
    if (unchecked)
      printf("leak check: not made (no LeakSanitizer in this build); %zu checks skipped\n", unchecked);
  }
};
[[maybe_unused]] ::testing::Environment *const unchecked_note =
    ::testing::AddGlobalTestEnvironment(new UncheckedLeaks);

}  // namespace

bool leak_free() {
  if (leak_check_available()) return __lsan_do_recoverable_leak_check() == 0;
  ++unchecked;
  if (::testing::UnitTest::GetInstance()->current_test_info())
    ::testing::Test::RecordProperty("leak_check", "unavailable");
  return true;
}

}  // namespace fault
