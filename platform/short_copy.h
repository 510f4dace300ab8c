/* memcpy of n bytes for the short texts of a request (names, values,
 * header pieces), without a call: overlapping word copies that touch only
 * the n bytes; the C library's memcpy for longer texts and in the
 * size-optimised build (MinSizeRel, the device build). Shared by the field
 * map's copies (C) and the library's header writer (C++). Private: never
 * installed. */
#ifndef ZEL_SHORT_COPY_H
#define ZEL_SHORT_COPY_H

#include <stdint.h>
#include <string.h>

#if defined(__OPTIMIZE_SIZE__)
static inline void short_copy(char *d, const char *s, size_t n) { memcpy(d, s, n); }
#else
__attribute__((always_inline)) static inline void short_copy(char *d, const char *s, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + n - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + n - 4, 4);
    memcpy(d, &a, 4);
    memcpy(d + n - 4, &b, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  } else {
    memcpy(d, s, n);
  }
}
#endif

#endif /* ZEL_SHORT_COPY_H */
