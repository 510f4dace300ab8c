/* Allocation counting for the benchmarks: every slab allocation (through
 * the allocator's hook) adds one to a process-wide counter. Nothing is ever
 * made to fail. On a platform without the allocator's hook the counter
 * stays 0. */
#ifndef ZELAUTH_BENCH_ALLOC_COUNT_H
#define ZELAUTH_BENCH_ALLOC_COUNT_H

#include <cstdint>

#include <benchmark/benchmark.h>

namespace alloc_count {

/* Allocations counted since the process started. */
uint64_t total();

/* Bytes of heap in use now, as the C allocator counts them (the blocks
 * handed out, with their headers). */
uint64_t heap_in_use();

/* Sets the counter "allocs" to the allocations per iteration made while
 * the meter lived. Construct it just before the timed loop. */
class meter {
 public:
  explicit meter(benchmark::State &state) : state_(state), start_(total()) {}
  ~meter();
  meter(const meter &) = delete;
  meter &operator=(const meter &) = delete;

 private:
  benchmark::State &state_;
  uint64_t start_;
};

}  // namespace alloc_count

#endif
