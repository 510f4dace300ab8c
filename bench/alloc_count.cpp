#include "alloc_count.h"

#include <malloc.h>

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
