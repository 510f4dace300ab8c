/* MD5 from the platform's hash library behind the library's hash
 * interface, and the choice of block code for tests and benchmarks. */
#include <string.h>

#include "engine/hash/hash.h"
#include "engine/hash/sha_blocks.h"
#include "engine/memory.h"

namespace zelauth_internal {

namespace {

void md5_init(hash_context *ctx) { HASH_Init(&ctx->u.md5, MD5_Environ()); }

void md5_update(hash_context *ctx, const void *data, size_t length) { HASH_Update(&ctx->u.md5, data, length); }

void md5_final(hash_context *ctx, unsigned char *digest) {
  /* The platform writes into a buffer of HASH_MAX_DIGEST bytes. */
  unsigned char full[HASH_MAX_DIGEST];
  size_t length = 0;
  HASH_Final(&ctx->u.md5, full, &length);
  memcpy(digest, full, 16);
  wipe(full, sizeof full);
}

const hash_environ md5_env = {"MD5", 16, md5_init, md5_update, md5_final};

}  // namespace

const hash_environ *md5_environ() noexcept { return &md5_env; }

void hash_select_code(hash_code code) noexcept {
  sha256_select_code(code);
  sha512_select_code(code);
}

}  // namespace zelauth_internal
