/* The block functions of SHA-256 and SHA-512 (FIPS 180-4): the portable
 * code for every target, CPU-instruction code where the target has it,
 * and the run-time checks that choose between them. */
#ifndef ZELAUTH_ENGINE_HASH_SHA_BLOCKS_H
#define ZELAUTH_ENGINE_HASH_SHA_BLOCKS_H

#include <stddef.h>
#include <stdint.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELAUTH_SHA_X86 1
#elif defined(__aarch64__) && defined(__linux__) && (!defined(__clang__) || defined(__ARM_FEATURE_SHA2))
/* gcc declares the SHA2 intrinsics for a function attribute; clang 14
 * only when the whole build targets them. */
#define ZELAUTH_SHA_ARM64 1
#elif defined(__arm__) && defined(__linux__) && defined(__ARM_PCS_VFP) && !defined(__clang__) && \
    !defined(__OPTIMIZE_SIZE__)
/* 32-bit ARM (an ARMv8 CPU running 32-bit code): the same instructions,
 * reached by gcc through an FPU attribute on a hard-float build. Not in
 * the size-optimised device build: there the check and the block code
 * cost 350 bytes, about a hundredth of the library, and an answer hashes
 * a few blocks only. */
#define ZELAUTH_SHA_ARM32 1
#endif

namespace zelauth_internal {

/* Hash nblocks consecutive blocks at p (64 bytes each for SHA-256, 128
 * for SHA-512) into the chaining value h. */
using sha256_blocks_fn = void (*)(uint32_t h[8], const unsigned char *p, size_t nblocks);
using sha512_blocks_fn = void (*)(uint64_t h[8], const unsigned char *p, size_t nblocks);

void sha256_blocks_portable(uint32_t h[8], const unsigned char *p, size_t nblocks) noexcept;
void sha512_blocks_portable(uint64_t h[8], const unsigned char *p, size_t nblocks) noexcept;

/* Null when the target has no such code or the CPU lacks the instructions. */
sha256_blocks_fn sha256_blocks_cpu() noexcept;
sha512_blocks_fn sha512_blocks_cpu() noexcept;

/* Sets the block function of each algorithm: the best the CPU runs, or
 * the portable one (hash_select_code). */
enum class hash_code;
void sha256_select_code(hash_code code) noexcept;
void sha512_select_code(hash_code code) noexcept;

/* The round constants, shared by all code for one algorithm. */
extern const uint32_t kSha256K[64];
extern const uint64_t kSha512K[80];

inline uint32_t load_be32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}
inline uint64_t load_be64(const unsigned char *p) {
  return static_cast<uint64_t>(load_be32(p)) << 32 | load_be32(p + 4);
}
inline void store_be32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline void store_be64(unsigned char *p, uint64_t v) {
  store_be32(p, static_cast<uint32_t>(v >> 32));
  store_be32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_HASH_SHA_BLOCKS_H */
