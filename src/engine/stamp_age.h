/* The age of a 32-bit time stamp, for the nonce table's contexts and the
 * guard's client entries. It depends on nothing of the library. */
#ifndef ZELAUTH_ENGINE_STAMP_AGE_H
#define ZELAUTH_ENGINE_STAMP_AGE_H

#include <stdint.h>

namespace zelauth_internal {

/* Seconds from stamp to now, modulo 2^32 so that the wrap of the clock does
 * no harm. A stamp up to half the range after now (a clock that went back,
 * or a caller's now read before another call stamped) counts as now: age
 * 0, never long past. */
constexpr uint32_t stamp_age(uint32_t stamp, uint32_t now) noexcept {
  const uint32_t d = now - stamp;
  return d > 0x7fffffffu ? 0 : d;
}

}  // namespace zelauth_internal

#endif
