/* The default nonce callback: the MD5 of the time, a random number and a
 * count of the process's nonces, as 32 hex digits. */
#include "engine/memory.h"
#include "engine/wall_clock.h"

namespace {

/* Shared by every configuration of the process, which threads may own one
 * each: advanced atomically. A plain zero-initialised object, so no
 * constructor runs at load time. */
uint32_t nonce_counter;

}  // namespace

int32_t auth_default_nonce_cb(void * /*arg*/, char **field) {
  if (!field) return 0;
  const uint32_t t = zelauth_internal::wall_seconds();
  const uint32_t r = utillib_random();
  alignas(8) HASH_CONTEXT ctx;  // the alignment the platform is promised (see hash.h)
  auth___init_hash_ctx("MD5", &ctx);
  HASH_Update(&ctx, &t, sizeof t);
  HASH_Update(&ctx, &r, sizeof r);
  const uint32_t count = __atomic_fetch_add(&nonce_counter, 1u, __ATOMIC_RELAXED);
  HASH_Update(&ctx, &count, sizeof count);
  *field = auth___hash2strhash(&ctx);
  return *field != nullptr;
}
