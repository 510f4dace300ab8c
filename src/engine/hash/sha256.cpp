/* SHA-256 (FIPS 180-4 §6.2): the portable block function and the
 * environment record; the buffering and the choice of block function are
 * sha_frame.h's. */
#include <string.h>

#include "engine/hash/hash.h"
#include "engine/hash/sha_blocks.h"
#include "engine/hash/sha_frame.h"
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

#define ROTR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))
#define BSIG0(x) (ROTR((x), 2) ^ ROTR((x), 13) ^ ROTR((x), 22))
#define BSIG1(x) (ROTR((x), 6) ^ ROTR((x), 11) ^ ROTR((x), 25))
#define SSIG0(x) (ROTR((x), 7) ^ ROTR((x), 18) ^ ((x) >> 3))
#define SSIG1(x) (ROTR((x), 17) ^ ROTR((x), 19) ^ ((x) >> 10))
/* Ch with one operation fewer; Maj as b ^ ((a ^ b) & (b ^ c)), where the
 * a ^ b of one round is the b ^ c of the next (kept in ab and bc). */
#define CH(e, f, g) ((((f) ^ (g)) & (e)) ^ (g))

/* One round. The names rotate instead of the values: the caller passes
 * them shifted by one each round, and the two Maj helpers swap. */
#define ROUND(a, b, c, d, e, f, g, h, ab, bc, kw) \
  do {                                            \
    (h) += BSIG1(e) + CH((e), (f), (g)) + (kw);   \
    (d) += (h);                                   \
    (ab) = (a) ^ (b);                             \
    (h) += BSIG0(a) + ((b) ^ ((ab) & (bc)));      \
  } while (0)

#define EIGHT(i, KW)                                  \
  ROUND(a, b, c, d, e, f, g, h, x, y, KW((i) + 0));   \
  ROUND(h, a, b, c, d, e, f, g, y, x, KW((i) + 1));   \
  ROUND(g, h, a, b, c, d, e, f, x, y, KW((i) + 2));   \
  ROUND(f, g, h, a, b, c, d, e, y, x, KW((i) + 3));   \
  ROUND(e, f, g, h, a, b, c, d, x, y, KW((i) + 4));   \
  ROUND(d, e, f, g, h, a, b, c, y, x, KW((i) + 5));   \
  ROUND(c, d, e, f, g, h, a, b, x, y, KW((i) + 6));   \
  ROUND(b, c, d, e, f, g, h, a, y, x, KW((i) + 7))

#if defined(__OPTIMIZE_SIZE__)
/* Built for size (MinSizeRel, the device build): the rounds as a loop with
 * the working variables shifted through an array, a fraction of the
 * unrolled code on 32-bit targets. */
void sha256_blocks_portable(uint32_t state[8], const unsigned char *p, size_t nblocks) noexcept {
  for (; nblocks; --nblocks, p += 64) {
    uint32_t w[16], v[8];
    for (int i = 0; i < 8; ++i) v[i] = state[i];
    for (int t = 0; t < 64; ++t) {
      uint32_t &wt = w[t & 15];
      if (t < 16)
        wt = load_be32(p + 4 * t);
      else
        wt += SSIG1(w[(t + 14) & 15]) + w[(t + 9) & 15] + SSIG0(w[(t + 1) & 15]);
      const uint32_t t1 = v[7] + BSIG1(v[4]) + CH(v[4], v[5], v[6]) + kSha256K[t] + wt;
      const uint32_t t2 = BSIG0(v[0]) + ((v[0] & v[1]) | (v[2] & (v[0] | v[1])));
      for (int i = 7; i > 0; --i) v[i] = v[i - 1];
      v[4] += t1;
      v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
}
#else
void sha256_blocks_portable(uint32_t state[8], const unsigned char *p, size_t nblocks) noexcept {
  for (; nblocks; --nblocks, p += 64) {
    uint32_t w[16];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint32_t x, y = b ^ c;

    /* Rounds 0-15 read the block; each later round first extends the
     * schedule in place (w holds the last sixteen words). */
#define KW_LOAD(i) (kSha256K[i] + (w[i] = load_be32(p + 4 * (i))))
    EIGHT(0, KW_LOAD);
    EIGHT(8, KW_LOAD);
#undef KW_LOAD
    for (int t = 16; t < 64; t += 16) {
#define W(i) w[(i)&15]
#define KW_NEXT(i) \
  (kSha256K[t + (i)] + (W(i) += SSIG1(W((i) + 14)) + W((i) + 9) + SSIG0(W((i) + 1))))
      EIGHT(0, KW_NEXT);
      EIGHT(8, KW_NEXT);
#undef KW_NEXT
#undef W
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}
#endif

#undef EIGHT
#undef ROUND
#undef CH
#undef SSIG1
#undef SSIG0
#undef BSIG1
#undef BSIG0
#undef ROTR

namespace {

using frame = sha_frame<uint32_t, sha256_state, sha256_blocks_portable, sha256_blocks_cpu>;

void init(hash_context *ctx) {
  static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  frame::start(ctx->u.sha256, iv);
}

void update(hash_context *ctx, const void *data, size_t length) { frame::update(ctx->u.sha256, data, length); }

void final(hash_context *ctx, unsigned char *digest) {
  sha256_state &s = ctx->u.sha256;
  frame::pad(s);
  for (int i = 0; i < 8; ++i) store_be32(digest + 4 * i, s.h[i]);
  wipe(&s, sizeof s); /* finished: nothing of the input stays */
}

const hash_environ sha256_env = {"SHA-256", 32, init, update, final};

}  // namespace

const hash_environ *sha256_environ() noexcept { return &sha256_env; }

bool sha256_accelerated() noexcept { return frame::accelerated(); }

void sha256_select_code(hash_code code) noexcept { frame::select_code(code); }

}  // namespace zelauth_internal
