/* Overwrites n bytes so that the compiler cannot drop the stores: a copy
 * of a secret is wiped before its block is released. Shared by the field
 * map (C) and the library (C++). Private: never installed. */
#ifndef ZEL_WIPE_H
#define ZEL_WIPE_H

#include <stddef.h>
#include <string.h>

static inline void zel_wipe(void *p, size_t n) {
  memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

#endif /* ZEL_WIPE_H */
