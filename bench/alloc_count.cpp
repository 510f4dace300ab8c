#include "alloc_count.h"

#include <dlfcn.h>
#include <malloc.h>
#include <stdarg.h>
#include <stdio.h>

#include "zelcsock.h"

namespace alloc_count {
namespace {

uint64_t counter;

int counting_hook(void *, const char *, int) {
  ++counter;
  return 0;  // never fail
}

/* The hook is our platform's own test entry: a device's platform has none,
 * and the benchmarks still run there. */
extern "C" __attribute__((weak)) void slab_set_fault_hook(slab_fault_fn, void *);

/* Installed before main, so the setup of every benchmark is counted too
 * (only the timed loops are reported). */
struct installer {
  installer() {
    if (slab_set_fault_hook) slab_set_fault_hook(counting_hook, nullptr);
  }
} install_hook;

}  // namespace

uint64_t total() { return counter; }

uint64_t heap_in_use() { return mallinfo2().uordblks; }

meter::~meter() {
  const double made = static_cast<double>(total() - start_);
  state_.counters["allocs"] = benchmark::Counter(made, benchmark::Counter::kAvgIterations);
}

}  // namespace alloc_count

/* The executable's definitions take precedence over libc's for calls made
 * from the shared libraries too. Each counts and then hands over to libc's
 * own vasprintf, so the timing is that of the real function. */
namespace {

using vasprintf_fn = int (*)(char **, const char *, va_list);

vasprintf_fn real_vasprintf() {
  static vasprintf_fn fn = reinterpret_cast<vasprintf_fn>(dlsym(RTLD_NEXT, "vasprintf"));
  return fn;
}

}  // namespace

extern "C" int vasprintf(char **strp, const char *format, va_list args) noexcept {
  ++alloc_count::counter;
  return real_vasprintf()(strp, format, args);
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
