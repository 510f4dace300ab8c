/* SHA-512/256 (FIPS 180-4 §5.3.6.2, §6.4): SHA-512's portable block
 * function and the environment record of the truncated form that Digest
 * uses; the buffering and the choice of block function are sha_frame.h's. */
#include <string.h>

#include "engine/hash/hash.h"
#include "engine/hash/sha_blocks.h"
#include "engine/hash/sha_frame.h"
#include "engine/memory.h"

namespace zelauth_internal {

const uint64_t kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

#define ROTR(x, n) (((x) >> (n)) | ((x) << (64 - (n))))
#define BSIG0(x) (ROTR((x), 28) ^ ROTR((x), 34) ^ ROTR((x), 39))
#define BSIG1(x) (ROTR((x), 14) ^ ROTR((x), 18) ^ ROTR((x), 41))
#define SSIG0(x) (ROTR((x), 1) ^ ROTR((x), 8) ^ ((x) >> 7))
#define SSIG1(x) (ROTR((x), 19) ^ ROTR((x), 61) ^ ((x) >> 6))
#define CH(e, f, g) ((((f) ^ (g)) & (e)) ^ (g))

/* The same round shape as SHA-256's: rotating names, Maj through ab/bc. */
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
void sha512_blocks_portable(uint64_t state[8], const unsigned char *p, size_t nblocks) noexcept {
  for (; nblocks; --nblocks, p += 128) {
    uint64_t w[16], v[8];
    for (int i = 0; i < 8; ++i) v[i] = state[i];
    for (int t = 0; t < 80; ++t) {
      uint64_t &wt = w[t & 15];
      if (t < 16)
        wt = load_be64(p + 8 * t);
      else
        wt += SSIG1(w[(t + 14) & 15]) + w[(t + 9) & 15] + SSIG0(w[(t + 1) & 15]);
      const uint64_t t1 = v[7] + BSIG1(v[4]) + CH(v[4], v[5], v[6]) + kSha512K[t] + wt;
      const uint64_t t2 = BSIG0(v[0]) + ((v[0] & v[1]) | (v[2] & (v[0] | v[1])));
      for (int i = 7; i > 0; --i) v[i] = v[i - 1];
      v[4] += t1;
      v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
}
#else
void sha512_blocks_portable(uint64_t state[8], const unsigned char *p, size_t nblocks) noexcept {
  for (; nblocks; --nblocks, p += 128) {
    uint64_t w[16];
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint64_t x, y = b ^ c;

#define KW_LOAD(i) (kSha512K[i] + (w[i] = load_be64(p + 8 * (i))))
    EIGHT(0, KW_LOAD);
    EIGHT(8, KW_LOAD);
#undef KW_LOAD
    for (int t = 16; t < 80; t += 16) {
#define W(i) w[(i)&15]
#define KW_NEXT(i) \
  (kSha512K[t + (i)] + (W(i) += SSIG1(W((i) + 14)) + W((i) + 9) + SSIG0(W((i) + 1))))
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

using frame = sha_frame<uint64_t, sha512_state, sha512_blocks_portable, sha512_blocks_cpu>;

/* SHA-512/256's own initial value (FIPS 180-4 §5.3.6.2). */
void init_512_256(hash_context *ctx) {
  static const uint64_t iv[8] = {0x22312194fc2bf72c, 0x9f555fa3c84c64c2, 0x2393b86b6f53b151,
                                 0x963877195940eabd, 0x96283ee2a88effe3, 0xbe5e1e2553863992,
                                 0x2b0199fc2c85b8aa, 0x0eb72ddc81c52ca2};
  frame::start(ctx->u.sha512, iv);
}

void update(hash_context *ctx, const void *data, size_t length) { frame::update(ctx->u.sha512, data, length); }

/* Writes the first 32 bytes of the chaining value. */
void final_256(hash_context *ctx, unsigned char *digest) {
  sha512_state &s = ctx->u.sha512;
  frame::pad(s);
  for (int i = 0; i < 4; ++i) store_be64(digest + 8 * i, s.h[i]);
  wipe(&s, sizeof s); /* finished: nothing of the input stays */
}

const hash_environ sha512_256_env = {"SHA-512-256", 32, init_512_256, update, final_256};

}  // namespace

const hash_environ *sha512_256_environ() noexcept { return &sha512_256_env; }

bool sha512_accelerated() noexcept { return frame::accelerated(); }

void sha512_select_code(hash_code code) noexcept { frame::select_code(code); }

}  // namespace zelauth_internal
