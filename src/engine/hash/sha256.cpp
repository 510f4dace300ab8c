/* SHA-256 (FIPS 180-4 §6.2): the constants, the shape of the portable
 * block function and the environment record; the rounds are sha_rounds.h's,
 * the buffering and the choice of block function sha_frame.h's. */
#include <string.h>

#include "engine/hash/hash.h"
#include "engine/hash/sha_blocks.h"
#include "engine/hash/sha_frame.h"
#include "engine/hash/sha_rounds.h"
#include "engine/memory.h"

namespace zelauth_internal {

const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

/* FIPS 180-4 §4.1.2: Σ0, Σ1, σ0, σ1. */
constexpr int kSha256Sigma[4][3] = {{2, 13, 22}, {6, 11, 25}, {7, 18, 3}, {17, 19, 10}};

void sha256_blocks_portable(uint32_t state[8], const unsigned char *p, size_t nblocks) noexcept {
#if defined(__OPTIMIZE_SIZE__) && !defined(ZELAUTH_SHA_X86) && !defined(ZELAUTH_SHA_ARM64) && \
    !defined(ZELAUTH_SHA_ARM32)
  /* A size-optimised build without SHA instructions reads SHA-512's
   * constants, and the linker drops these 256 bytes. */
  sha_rounds<uint32_t, 64, kSha256K, kSha256Sigma, load_be32, kSha512K>::blocks(state, p, nblocks);
#else
  sha_rounds<uint32_t, 64, kSha256K, kSha256Sigma, load_be32>::blocks(state, p, nblocks);
#endif
}

namespace {

using frame = sha_frame<uint32_t, sha256_state, sha256_blocks_portable, sha256_blocks_cpu>;

void init(hash_context *ctx) {
  static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  frame::start(ctx->u.sha256, iv);
}

void update(hash_context *ctx, const void *data, size_t length) { frame::update(ctx->u.sha256, data, length); }

void final(hash_context *ctx, unsigned char *digest) { frame::finish(ctx->u.sha256, digest, 8); }

const hash_environ sha256_env = {"SHA-256", 32, init, update, final};

}  // namespace

const hash_environ *sha256_environ() noexcept { return &sha256_env; }

bool sha256_accelerated() noexcept { return frame::accelerated(); }

void sha256_select_code(hash_code code) noexcept { frame::select_code(code); }

}  // namespace zelauth_internal
