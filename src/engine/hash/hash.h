/* The hashes of Digest behind one context interface, shaped like the
 * platform's HASH_* calls: a constant environment record per algorithm and
 * a caller-owned context. MD5 is the platform's; SHA-256 and SHA-512/256
 * (FIPS 180-4) are the library's own, so that a device whose hash library
 * has MD5 only still runs everything else. */
#ifndef ZELAUTH_ENGINE_HASH_HASH_H
#define ZELAUTH_ENGINE_HASH_HASH_H

#include <stddef.h>
#include <stdint.h>

#include "zelhmac.h"

namespace zelauth_internal {

struct sha256_state {
  uint32_t h[8];
  uint64_t length; /* bytes hashed so far */
  uint32_t used;   /* bytes waiting in buffer */
  unsigned char buffer[64];
};

struct sha512_state {
  uint64_t h[8];
  uint64_t length; /* bytes; 2^64 is far beyond any header or body */
  uint32_t used;
  unsigned char buffer[128];
};

struct hash_environ;

/* Storage for one computation, owned by the caller (on its stack). The
 * platform's context is promised 8-byte alignment; HASH_CONTEXT's own (a
 * union with a uint64_t) is only 4 on 32-bit x86. */
struct hash_context {
  const hash_environ *env;
  union {
    alignas(8) HASH_CONTEXT md5;
    sha256_state sha256;
    sha512_state sha512;
  } u;
};
static_assert(alignof(hash_context) % 8 == 0 && offsetof(hash_context, u) % 8 == 0,
              "the platform's hash context lies on 8 bytes");

/* One algorithm: its name as Digest writes it, its digest length in bytes
 * and its three steps. Constant, never released. */
struct hash_environ {
  const char *name;
  size_t digest_size;
  void (*init)(hash_context *ctx);
  void (*update)(hash_context *ctx, const void *data, size_t length);
  void (*final)(hash_context *ctx, unsigned char *digest);
};

/* Largest digest of any algorithm here, in bytes. */
constexpr size_t kMaxDigest = 32;
static_assert(kMaxDigest <= HASH_MAX_DIGEST, "every digest fits the platform's digest buffer");

const hash_environ *md5_environ() noexcept;
const hash_environ *sha256_environ() noexcept;
const hash_environ *sha512_256_environ() noexcept;

/* Prepares ctx for a new computation with env. */
inline void hash_init(hash_context *ctx, const hash_environ *env) noexcept {
  ctx->env = env;
  env->init(ctx);
}
/* Adds length bytes at data (data may be null when length is 0). */
inline void hash_update(hash_context *ctx, const void *data, size_t length) noexcept {
  if (length) ctx->env->update(ctx, data, length);
}
/* Writes the digest (kMaxDigest bytes of room) and adds its length to
 * *length, as HASH_Final does. The context is finished and wiped. */
inline void hash_final(hash_context *ctx, unsigned char *digest, size_t *length) noexcept {
  const size_t n = ctx->env->digest_size;
  ctx->env->final(ctx, digest);
  if (length) *length += n;
}

/* Which block functions run. Tests and benchmarks force the portable code
 * to check and measure it on a machine that has the instructions. */
enum class hash_code { automatic, portable };
void hash_select_code(hash_code code) noexcept;
/* Whether SHA-256 / SHA-512 blocks currently run on CPU instructions. */
bool sha256_accelerated() noexcept;
bool sha512_accelerated() noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_HASH_HASH_H */
