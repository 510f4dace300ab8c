/* The portable compression of SHA-256 and SHA-512 (FIPS 180-4 §6.2.2,
 * §6.4.2), written once for both word sizes. The two algorithms have the
 * same round and the same message schedule; they differ in the word, the
 * number of rounds, the round constants K, the rotation amounts of the four
 * sigma functions (§4.1.2, §4.1.3) and the loading of a big-endian word,
 * which each passes as template arguments. Sigma holds, in this order, the
 * three rotations of Σ0, those of Σ1, and for σ0 and σ1 two rotations and
 * the shift. All of them are constants, so each instantiation compiles to
 * the code a hand-written block function would be. */
#ifndef ZELAUTH_ENGINE_HASH_SHA_ROUNDS_H
#define ZELAUTH_ENGINE_HASH_SHA_ROUNDS_H

#include <stddef.h>
#include <stdint.h>

namespace zelauth_internal {

/* With Wide set (SHA-256 only), the size-optimised rounds take each K as
 * the top half of Wide's, SHA-512's: FIPS 180-4 §4.2.2 and §4.2.3 take the
 * same cube roots, 32 bits of them for the one and 64 for the other. */
template <class Word, int Rounds, const Word (&K)[Rounds], const int (&Sigma)[4][3],
          Word (*Load)(const unsigned char *p), const uint64_t *Wide = nullptr>
struct sha_rounds {
  using word = Word;
  static constexpr int kBits = 8 * sizeof(word);
  static constexpr size_t kBlock = 16 * sizeof(word);

  static constexpr word rotr(word x, int n) { return (x >> n) | (x << (kBits - n)); }
  static constexpr word big0(word x) {
    return rotr(x, Sigma[0][0]) ^ rotr(x, Sigma[0][1]) ^ rotr(x, Sigma[0][2]);
  }
  static constexpr word big1(word x) {
    return rotr(x, Sigma[1][0]) ^ rotr(x, Sigma[1][1]) ^ rotr(x, Sigma[1][2]);
  }
  static constexpr word small0(word x) {
    return rotr(x, Sigma[2][0]) ^ rotr(x, Sigma[2][1]) ^ (x >> Sigma[2][2]);
  }
  static constexpr word small1(word x) {
    return rotr(x, Sigma[3][0]) ^ rotr(x, Sigma[3][1]) ^ (x >> Sigma[3][2]);
  }
  /* Ch with one operation fewer. */
  static constexpr word ch(word e, word f, word g) { return ((f ^ g) & e) ^ g; }

#if defined(__OPTIMIZE_SIZE__)
  /* Built for size (MinSizeRel, the device build): the rounds as a loop
   * with the working variables shifted through an array, a fraction of
   * the unrolled code on 32-bit targets. */
  static void blocks(word state[8], const unsigned char *p, size_t nblocks) noexcept {
    for (; nblocks; --nblocks, p += kBlock) {
      word w[16], v[8];
      for (int i = 0; i < 8; ++i) v[i] = state[i];
      for (int t = 0; t < Rounds; ++t) {
        word &wt = w[t & 15];
        if (t < 16)
          wt = Load(p + sizeof(word) * t);
        else
          wt += small1(w[(t + 14) & 15]) + w[(t + 9) & 15] + small0(w[(t + 1) & 15]);
        word k;
        if constexpr (Wide != nullptr)
          k = static_cast<word>(Wide[t] >> 32);
        else
          k = K[t];
        const word t1 = v[7] + big1(v[4]) + ch(v[4], v[5], v[6]) + k + wt;
        const word t2 = big0(v[0]) + ((v[0] & v[1]) | (v[2] & (v[0] | v[1])));
        for (int i = 7; i > 0; --i) v[i] = v[i - 1];
        v[4] += t1;
        v[0] = t1 + t2;
      }
      for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
  }
#else
/* One round. The names rotate instead of the values: the caller passes
 * them shifted by one each round. Maj is b ^ ((a ^ b) & (b ^ c)), where
 * the a ^ b of one round is the b ^ c of the next (kept in ab and bc, the
 * two swap each round). */
#define ZELAUTH_SHA_ROUND(a, b, c, d, e, f, g, h, ab, bc, kw) \
  do {                                                        \
    (h) += big1(e) + ch((e), (f), (g)) + (kw);                \
    (d) += (h);                                               \
    (ab) = (a) ^ (b);                                         \
    (h) += big0(a) + ((b) ^ ((ab) & (bc)));                   \
  } while (0)

#define ZELAUTH_SHA_EIGHT(i, KW)                                  \
  ZELAUTH_SHA_ROUND(a, b, c, d, e, f, g, h, x, y, KW((i) + 0));   \
  ZELAUTH_SHA_ROUND(h, a, b, c, d, e, f, g, y, x, KW((i) + 1));   \
  ZELAUTH_SHA_ROUND(g, h, a, b, c, d, e, f, x, y, KW((i) + 2));   \
  ZELAUTH_SHA_ROUND(f, g, h, a, b, c, d, e, y, x, KW((i) + 3));   \
  ZELAUTH_SHA_ROUND(e, f, g, h, a, b, c, d, x, y, KW((i) + 4));   \
  ZELAUTH_SHA_ROUND(d, e, f, g, h, a, b, c, y, x, KW((i) + 5));   \
  ZELAUTH_SHA_ROUND(c, d, e, f, g, h, a, b, x, y, KW((i) + 6));   \
  ZELAUTH_SHA_ROUND(b, c, d, e, f, g, h, a, y, x, KW((i) + 7))

  static void blocks(word state[8], const unsigned char *p, size_t nblocks) noexcept {
    for (; nblocks; --nblocks, p += kBlock) {
      word w[16];
      word a = state[0], b = state[1], c = state[2], d = state[3];
      word e = state[4], f = state[5], g = state[6], h = state[7];
      word x, y = b ^ c;

      /* Rounds 0-15 read the block; each later round first extends the
       * schedule in place (w holds the last sixteen words). */
#define ZELAUTH_SHA_KW_LOAD(i) (K[i] + (w[i] = Load(p + sizeof(word) * (i))))
      ZELAUTH_SHA_EIGHT(0, ZELAUTH_SHA_KW_LOAD);
      ZELAUTH_SHA_EIGHT(8, ZELAUTH_SHA_KW_LOAD);
#undef ZELAUTH_SHA_KW_LOAD
      for (int t = 16; t < Rounds; t += 16) {
#define ZELAUTH_SHA_W(i) w[(i)&15]
#define ZELAUTH_SHA_KW_NEXT(i)                                                            \
  (K[t + (i)] + (ZELAUTH_SHA_W(i) += small1(ZELAUTH_SHA_W((i) + 14)) +            \
                                             ZELAUTH_SHA_W((i) + 9) + small0(ZELAUTH_SHA_W((i) + 1))))
        ZELAUTH_SHA_EIGHT(0, ZELAUTH_SHA_KW_NEXT);
        ZELAUTH_SHA_EIGHT(8, ZELAUTH_SHA_KW_NEXT);
#undef ZELAUTH_SHA_KW_NEXT
#undef ZELAUTH_SHA_W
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
#undef ZELAUTH_SHA_EIGHT
#undef ZELAUTH_SHA_ROUND
#endif
};

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_HASH_SHA_ROUNDS_H */
