/* Allocation-failure facility for tests.
 *
 * Counts every allocation the libraries make through the tagged allocator,
 * and can make the Nth one fail, once or from then on.
 * leak_free() asks LeakSanitizer whether any block has become unreachable;
 * in a build without it nothing is checked, and the run says so. */
#ifndef ZELTEST_FAULT_H
#define ZELTEST_FAULT_H

#include <stddef.h>

#include <string>

namespace fault {

enum class mode { single, persistent };

/* Starts counting allocations from zero; nothing fails. */
void reset();
/* Makes allocation number n (1-based, counted since arm) fail: only that one
 * (single) or that one and all after it (persistent). */
void arm(size_t n, mode m = mode::single);
/* Stops failing and counting. */
void disarm();
/* Allocations seen since the last reset or arm. */
size_t count();
/* Failures injected since the last reset or arm. */
size_t injected();
/* The tag of the first failure injected since the last reset or arm, as
 * "unit:line"; empty when none was. */
std::string failed_at();
/* Whether LeakSanitizer runs in this process, so that leak_free checks. */
bool leak_check_available();
/* false when LeakSanitizer finds a block that has become unreachable.
 * Without LeakSanitizer it checks nothing and answers true; the test then
 * records the property leak_check=unavailable, and the run ends with a line
 * saying that no leak check was made. */
bool leak_free();

/* Runs op(n) with the nth allocation failing for n = 1, 2, ... until a run
 * in which nothing was injected; check(n, injected) validates each run.
 * Returns the number of failure points exercised. */
template <class Op, class Check>
size_t sweep(mode m, Op op, Check check) {
  size_t n = 1;
  for (;; ++n) {
    arm(n, m);
    auto result = op();
    bool hit = injected() > 0;
    disarm();
    check(n, hit, result);
    if (!hit) break;
  }
  return n - 1;
}

}  // namespace fault

#endif
