/* 32 random bits from the kernel. */
#define _GNU_SOURCE
#include "zelcsock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

/* Gets a 32-bit value from getrandom, else from /dev/urandom, else by mixing the clock with the
   process id. */
static int read_urandom(void *out, size_t n) {
  int fd;
  do fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  size_t got = 0;
  while (got < n) {
    /* A read may deliver less than asked for, so the next one continues at got. */
    ssize_t r = read(fd, (char *)out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(fd);
  return got == n ? 0 : -1;
}

uint32_t utillib_random(void) {
  uint32_t value;
  ssize_t r;
  do r = getrandom(&value, sizeof value, 0);
  while (r < 0 && errno == EINTR);
  if (r == (ssize_t)sizeof value) return value;
  if (read_urandom(&value, sizeof value) == 0) return value;
  /* Last resort: no kernel source at all. */
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t x = (uint64_t)ts.tv_sec * 1000000007u ^ (uint64_t)ts.tv_nsec ^ (uint64_t)getpid() << 32;
  /* The process id sits in the upper half; without this mixing the cut to 32 bits would drop it. */
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return (uint32_t)x;
}
