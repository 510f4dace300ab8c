/* The wall clock that stamps connection contexts and default nonces. */
#ifndef ZELAUTH_ENGINE_WALL_CLOCK_H
#define ZELAUTH_ENGINE_WALL_CLOCK_H

#include <stdint.h>

namespace zelauth_internal {

/* Seconds of time(), modulo 2^32 (ages are differences, so the wrap in
 * 2106 does no harm). Where time_t has 32 bits, glibc's time() fails from
 * January 2038 on and gives -1 for ever: every context would stay as old
 * as it was made and none would expire. Then the kernel's 64-bit clock is
 * read instead. */
uint32_t wall_seconds() noexcept;

}  // namespace zelauth_internal

#endif
