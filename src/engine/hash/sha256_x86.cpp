/* SHA-256 blocks on the x86 SHA extensions. Compiled for the target
 * through function attributes, so the build needs no flags; called only
 * when CPUID reports the extensions (sha_cpu.cpp). */
#include "engine/hash/sha_blocks.h"

#if defined(ZELAUTH_SHA_X86)
#include <immintrin.h>

namespace zelauth_internal {

/* The instructions keep the state as two vectors: ABEF and CDGH (highest
 * lane first). Each SHA256RNDS2 does two rounds on the low two words of
 * its message-plus-constant operand. */
__attribute__((target("sha,sse4.1,ssse3"))) void sha256_blocks_shani(uint32_t h[8], const unsigned char *p,
                                                                      size_t nblocks) noexcept {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

  for (; nblocks; --nblocks, p += 64) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    __m128i m[4];

    /* Quad q: rounds 4q..4q+3 with schedule words 4q..4q+3, kept in m[q % 4]. */
#define QUAD(q)                                                                                                   \
  do {                                                                                                            \
    __m128i &cur = m[(q)&3];                                                                                      \
    if ((q) < 4) {                                                                                                \
      cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * (q))), byte_swap);        \
    } else {                                                                                                      \
      const __m128i &w1 = m[((q) + 1) & 3], &w2 = m[((q) + 2) & 3], &w3 = m[((q) + 3) & 3];                       \
      cur = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(cur, w1), _mm_alignr_epi8(w3, w2, 4)), w3); \
    }                                                                                                             \
    __m128i wk = _mm_add_epi32(cur, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSha256K + 4 * (q))));      \
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);                                                                 \
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0e));                                        \
  } while (0)

    QUAD(0);
    QUAD(1);
    QUAD(2);
    QUAD(3);
    QUAD(4);
    QUAD(5);
    QUAD(6);
    QUAD(7);
    QUAD(8);
    QUAD(9);
    QUAD(10);
    QUAD(11);
    QUAD(12);
    QUAD(13);
    QUAD(14);
    QUAD(15);
#undef QUAD

    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  dcba = _mm_blend_epi16(feba, dchg, 0xf0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(h), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(h + 4), hgfe);
}

}  // namespace zelauth_internal

#endif
