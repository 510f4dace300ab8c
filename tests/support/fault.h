/* Allocation-failure facility for tests.
 *
 * Counts every allocation the library makes through the tagged allocator
 * and through asprintf/vasprintf (which this support library interposes in
 * each test binary), and can make the Nth one fail, once or from then on.
 * leak_free() asks LeakSanitizer (in sanitizer builds) whether any block has
 * become unreachable. */
#ifndef ZELTEST_FAULT_H
#define ZELTEST_FAULT_H

#include <stddef.h>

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
/* true when no leak can be found (always true without LeakSanitizer). */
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

/* Anchor in the facility's object: the reference below makes every test
 * that includes this header link it, and with it the asprintf/vasprintf
 * interposition. */
extern const int linked;

}  // namespace fault

[[gnu::used]] static const int *const zeltest_fault_anchor_ = &fault::linked;

#endif
