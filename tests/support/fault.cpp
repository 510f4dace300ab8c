/* Allocation-failure facility: a slab fault hook plus asprintf/vasprintf
 * interposed in the test binary, sharing one counter. */
#include "fault.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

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
};
state g;  // zero-initialised: no constructor runs

/* One allocation is about to happen: count it, and say whether it fails. */
bool next_fails() {
  if (!g.counting) return false;
  size_t n = ++g.seen;
  bool fail = g.armed && (n == g.target || (g.m == mode::persistent && n > g.target));
  if (fail) ++g.failures;
  return fail;
}

int slab_hook(void *, const char *, int) { return next_fails() ? 1 : 0; }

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

bool leak_free() {
  if (!__lsan_do_recoverable_leak_check) return true;
  return __lsan_do_recoverable_leak_check() == 0;
}

/* Referenced from each test's translation unit through fault.h, so this
 * object (and with it the asprintf interposition) is always linked. */
const int linked = 1;

}  // namespace fault

/* The executable's definitions take precedence over libc's for calls made
 * from the shared libraries too, so library asprintf calls are counted and
 * can be failed. Formatting uses vsnprintf into a malloc'd block, so the
 * result is released with free like libc's. */
extern "C" int vasprintf(char **strp, const char *format, va_list args) noexcept {
  if (fault::next_fails()) {
    *strp = nullptr;
    return -1;
  }
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    *strp = nullptr;
    return -1;
  }
  char *text = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
  if (!text) {
    *strp = nullptr;
    return -1;
  }
  vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
  *strp = text;
  return n;
}

extern "C" int asprintf(char **strp, const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  int n = vasprintf(strp, format, args);
  va_end(args);
  return n;
}

/* With _FORTIFY_SOURCE the callers reach these instead. */
extern "C" int __vasprintf_chk(char **strp, int, const char *format, va_list args) noexcept {
  return vasprintf(strp, format, args);
}

extern "C" int __asprintf_chk(char **strp, int, const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  int n = vasprintf(strp, format, args);
  va_end(args);
  return n;
}
