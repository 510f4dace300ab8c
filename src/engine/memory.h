/* Allocation through the tagged allocator, wiping of secrets, and guards
 * that release scratch texts and requests on every return path. */
#ifndef ZELAUTH_ENGINE_MEMORY_H
#define ZELAUTH_ENGINE_MEMORY_H

#include <stddef.h>
#include <string.h>

#include "zelauth.h"
#include "zelcsock.h"
#include "unit_tag.h"
#include "wipe.h"

/* Allocations tagged with the source unit and the line (unit_tag.h). */
#define ZA_CALLOC(n, size) slab_dcalloc((n), (size), ZEL_TAG)
#define ZA_STRDUP(text) slab_dstrdup((text), ZEL_TAG)
#define ZA_STRNDUP(text, n) slab_dstrndup((text), (n), ZEL_TAG)

namespace zelauth_internal {

/* zel_wipe (platform/wipe.h), accepting null. */
inline void wipe(void *p, size_t n) noexcept {
  if (p) zel_wipe(p, n);
}

/* Wipes a secret text and releases it; accepts null. */
inline void free_secret(char *text) noexcept {
  if (!text) return;
  wipe(text, strlen(text));
  slab_cbcontext_free(text);
}

/* Releases a scratch text on every return path. */
struct text_guard {
  char *p;
  ~text_guard() { slab_cbcontext_free(p); }
  text_guard(const text_guard &) = delete;
  text_guard &operator=(const text_guard &) = delete;
};

/* The same for a secret scratch text, wiped first. */
struct secret_guard {
  char *p;
  ~secret_guard() { free_secret(p); }
  secret_guard(const secret_guard &) = delete;
  secret_guard &operator=(const secret_guard &) = delete;
};

/* Releases a request on every return path unless released from it. */
struct request_guard {
  auth_request *p;
  ~request_guard() { auth_free_request(p); }
  auth_request *release() noexcept {
    auth_request *r = p;
    p = nullptr;
    return r;
  }
  request_guard(const request_guard &) = delete;
  request_guard &operator=(const request_guard &) = delete;
};

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_MEMORY_H */
