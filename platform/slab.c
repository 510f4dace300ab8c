/* Tagged allocation on the C allocator, with a fault hook for tests. */
#define _POSIX_C_SOURCE 200809L
#include "zelcsock.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static slab_fault_fn fault_hook;
static void *fault_user;

void slab_set_fault_hook(slab_fault_fn hook, void *user) {
  fault_hook = hook;
  fault_user = hook ? user : NULL;
}

/* Non-zero when the test hook wants this allocation to fail. */
static int slab_should_fail(const char *unit, int line) {
  slab_fault_fn hook = fault_hook;
  return hook && hook(fault_user, unit, line);
}

void *slab_dcalloc(size_t count, size_t size, const char *unit, int line) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total)) return NULL;
  if (slab_should_fail(unit, line)) return NULL;
  /* calloc(0, n) may return null; hand out a real block for zero sizes. */
  if (!total) return calloc(1, 1);
  /* glibc's calloc skips the per-thread cache that malloc uses (blocks up
   * to about 1 KiB); for those, clearing them here is cheaper. Large ones
   * may come zeroed from the kernel, so calloc keeps them. */
  if (total <= 1024) {
    void *p = malloc(total);
    /* Hidden from the compiler, which would fold malloc and memset back
     * into calloc. */
    __asm__("" : "+r"(p));
    return p ? memset(p, 0, total) : NULL;
  }
  return calloc(count, size);
}

/* For the other units of this library only (not exported): like
 * slab_dcalloc for one block of size bytes, left uninitialised, for a
 * caller that writes all of it. */
void *slab___dmalloc(size_t size, const char *unit, int line) {
  if (slab_should_fail(unit, line)) return NULL;
  return malloc(size ? size : 1);
}

char *slab_dstrndup(const char *text, size_t n, const char *unit, int line) {
  if (!text) return NULL;
  n = strnlen(text, n); /* like strndup: a shorter text ends the copy */
  if (slab_should_fail(unit, line)) return NULL;
  char *copy = malloc(n + 1);
  if (!copy) return NULL;
  memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

char *slab_dstrdup(const char *text, const char *unit, int line) {
  if (!text) return NULL;
  return slab_dstrndup(text, strlen(text), unit, line);
}

void slab_cbcontext_free(void *block) { free(block); }
