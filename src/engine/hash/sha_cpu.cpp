/* Run-time checks for the SHA instructions: CPUID on x86-64, the kernel's
 * hardware capabilities on ARM (64-bit and 32-bit). Elsewhere the portable
 * code runs. */
#include "engine/hash/sha_blocks.h"

#if defined(ZELAUTH_SHA_X86)
#include <cpuid.h>
#elif defined(ZELAUTH_SHA_ARM64)
#include <sys/auxv.h>
#ifndef HWCAP_SHA2
#define HWCAP_SHA2 (1 << 6)
#endif
#elif defined(ZELAUTH_SHA_ARM32)
#include <sys/auxv.h>
#ifndef HWCAP2_SHA2
#define HWCAP2_SHA2 (1 << 3)
#endif
#endif
#if defined(ZELAUTH_SHA_ARM64) || defined(ZELAUTH_SHA_ARM32)
/* A device's libc may lack getauxval (glibc before 2.16, other C
 * libraries): the library still loads, and the portable code runs. */
#pragma weak getauxval
#endif

namespace zelauth_internal {

#if defined(ZELAUTH_SHA_X86)
void sha256_blocks_shani(uint32_t h[8], const unsigned char *p, size_t nblocks) noexcept;

namespace {
/* The SHA extensions (leaf 7, EBX bit 29) and the SSSE3 and SSE4.1
 * shuffles the block code uses with them (leaf 1, ECX bits 9 and 19). */
bool has_sha_extensions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if (!(c & (1u << 9)) || !(c & (1u << 19))) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 29)) != 0;
}
}  // namespace

sha256_blocks_fn sha256_blocks_cpu() noexcept { return has_sha_extensions() ? sha256_blocks_shani : nullptr; }
sha512_blocks_fn sha512_blocks_cpu() noexcept { return nullptr; }

#elif defined(ZELAUTH_SHA_ARM64)
void sha256_blocks_armv8(uint32_t h[8], const unsigned char *p, size_t nblocks) noexcept;

sha256_blocks_fn sha256_blocks_cpu() noexcept {
  return (getauxval && (getauxval(AT_HWCAP) & HWCAP_SHA2)) ? sha256_blocks_armv8 : nullptr;
}
sha512_blocks_fn sha512_blocks_cpu() noexcept { return nullptr; }

#elif defined(ZELAUTH_SHA_ARM32)
void sha256_blocks_armv8(uint32_t h[8], const unsigned char *p, size_t nblocks) noexcept;

sha256_blocks_fn sha256_blocks_cpu() noexcept {
  return (getauxval && (getauxval(AT_HWCAP2) & HWCAP2_SHA2)) ? sha256_blocks_armv8 : nullptr;
}
sha512_blocks_fn sha512_blocks_cpu() noexcept { return nullptr; }

#else
sha256_blocks_fn sha256_blocks_cpu() noexcept { return nullptr; }
sha512_blocks_fn sha512_blocks_cpu() noexcept { return nullptr; }
#endif

}  // namespace zelauth_internal
