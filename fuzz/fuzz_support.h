/* What every fuzz target shares: require(), an invariant that is a crash
 * for the fuzzer and a test failure when the corpus is replayed as a unit
 * test (which defines ZELFUZZ_EXPECT); and ZELFUZZ_ENTRY, the libFuzzer
 * entry point into a target's one_input, left out where the replay defines
 * ZELFUZZ_NO_MAIN. */
#ifndef ZELFUZZ_SUPPORT_H
#define ZELFUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace zelfuzz {

inline void require(bool holds) {
#ifdef ZELFUZZ_EXPECT
  ZELFUZZ_EXPECT(holds);
#else
  if (!holds) abort();
#endif
}

}  // namespace zelfuzz

#ifdef ZELFUZZ_NO_MAIN
#define ZELFUZZ_ENTRY(target)
#else
#define ZELFUZZ_ENTRY(target)                                                  \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { \
    return target::one_input(data, size);                                   \
  }
#endif

#endif
