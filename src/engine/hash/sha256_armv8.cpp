/* SHA-256 blocks on the ARMv8 SHA2 instructions, in 64-bit and in 32-bit
 * code. Compiled for them through a function attribute, so the build needs
 * no flags; called only when the kernel reports them (HWCAP_SHA2 on
 * AArch64, HWCAP2_SHA2 on 32-bit ARM; sha_cpu.cpp). */
#include "engine/hash/sha_blocks.h"

#if defined(ZELAUTH_SHA_ARM64) || defined(ZELAUTH_SHA_ARM32)
#include <arm_neon.h>

#if defined(ZELAUTH_SHA_ARM32)
#define ZELAUTH_TARGET_SHA2 __attribute__((target("fpu=crypto-neon-fp-armv8")))
#elif defined(__clang__)
#define ZELAUTH_TARGET_SHA2  // the build targets SHA2 (sha_blocks.h)
#else
#define ZELAUTH_TARGET_SHA2 __attribute__((target("+crypto")))
#endif

namespace zelauth_internal {

ZELAUTH_TARGET_SHA2 void sha256_blocks_armv8(uint32_t h[8], const unsigned char *p, size_t nblocks) noexcept {
  uint32x4_t abcd = vld1q_u32(h);
  uint32x4_t efgh = vld1q_u32(h + 4);

  for (; nblocks; --nblocks, p += 64) {
    const uint32x4_t abcd_in = abcd, efgh_in = efgh;
    uint32x4_t m[4];
    for (int q = 0; q < 16; ++q) {
      uint32x4_t &cur = m[q & 3];
      if (q < 4)
        cur = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p + 16 * q)));
      else
        cur = vsha256su1q_u32(vsha256su0q_u32(cur, m[(q + 1) & 3]), m[(q + 2) & 3], m[(q + 3) & 3]);
      const uint32x4_t wk = vaddq_u32(cur, vld1q_u32(kSha256K + 4 * q));
      const uint32x4_t abcd_before = abcd;
      abcd = vsha256hq_u32(abcd, efgh, wk);
      efgh = vsha256h2q_u32(efgh, abcd_before, wk);
    }
    abcd = vaddq_u32(abcd, abcd_in);
    efgh = vaddq_u32(efgh, efgh_in);
  }
  vst1q_u32(h, abcd);
  vst1q_u32(h + 4, efgh);
}

}  // namespace zelauth_internal

#endif
