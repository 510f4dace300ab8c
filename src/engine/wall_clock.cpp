/* The wall clock's seconds: time(), or the kernel's 64-bit clock where a
 * 32-bit time() has failed. */
#include "engine/wall_clock.h"

#include <time.h>
#include <unistd.h>
#include <sys/syscall.h>

namespace zelauth_internal {

uint32_t wall_seconds() noexcept {
  const time_t t = time(nullptr);
#if defined(SYS_clock_gettime64)
  /* The kernel's own record (struct __kernel_timespec); kernels before
   * 5.1 lack the call, and time() is all there is. */
  if (sizeof(time_t) < 8 && t == static_cast<time_t>(-1)) {
    struct {
      int64_t sec, nsec;
    } ts;
    if (syscall(SYS_clock_gettime64, CLOCK_REALTIME, &ts) == 0) return static_cast<uint32_t>(ts.sec);
  }
#endif
  return static_cast<uint32_t>(t);
}

}  // namespace zelauth_internal
