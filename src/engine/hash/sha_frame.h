/* What SHA-256 and SHA-512 share around their block functions (FIPS
 * 180-4 §5): the choice of block function, the buffering of input into
 * whole blocks, the padding with the bit length and the writing of the
 * digest. Each algorithm gives its chaining-value word, its state record
 * (h, length, used, buffer) and its two block functions. */
#ifndef ZELAUTH_ENGINE_HASH_SHA_FRAME_H
#define ZELAUTH_ENGINE_HASH_SHA_FRAME_H

#include <string.h>

#include <atomic>

#include "engine/hash/hash.h"
#include "engine/hash/sha_blocks.h"
#include "engine/memory.h"

namespace zelauth_internal {

template <class Word, class State, void (*Portable)(Word h[8], const unsigned char *p, size_t nblocks) noexcept,
          void (*(*Cpu)() noexcept)(Word h[8], const unsigned char *p, size_t nblocks)>
struct sha_frame {
  using blocks_fn = void (*)(Word h[8], const unsigned char *p, size_t nblocks);
  static constexpr size_t kBlock = sizeof(State::buffer);
  /* The length field: 64 bits for SHA-256, 128 for SHA-512. */
  static constexpr size_t kLengthField = 2 * sizeof(Word);

  /* Chosen on first use: a relaxed atomic is enough, because every thread
   * that races to choose stores the same function. */
  static inline std::atomic<blocks_fn> chosen{nullptr};

  static blocks_fn best() noexcept {
    blocks_fn cpu = Cpu();
    return cpu ? cpu : Portable;
  }

  static void blocks(Word h[8], const unsigned char *p, size_t nblocks) noexcept {
    blocks_fn f = chosen.load(std::memory_order_relaxed);
    if (!f) {
      f = best();
      chosen.store(f, std::memory_order_relaxed);
    }
    f(h, p, nblocks);
  }

  static bool accelerated() noexcept {
    blocks_fn f = chosen.load(std::memory_order_relaxed);
    return (f ? f : best()) != Portable;
  }

  static void select_code(hash_code code) noexcept {
    chosen.store(code == hash_code::portable ? Portable : best(), std::memory_order_relaxed);
  }

  static void start(State &s, const Word (&iv)[8]) noexcept {
    memcpy(s.h, iv, sizeof iv);
    s.length = 0;
    s.used = 0;
  }

  static void update(State &s, const void *data, size_t length) noexcept {
    const auto *p = static_cast<const unsigned char *>(data);
    s.length += length;
    if (s.used) {
      size_t take = kBlock - s.used;
      if (take > length) take = length;
      memcpy(s.buffer + s.used, p, take);
      s.used += static_cast<uint32_t>(take);
      p += take;
      length -= take;
      if (s.used < kBlock) return;
      blocks(s.h, s.buffer, 1);
      s.used = 0;
    }
    if (length >= kBlock) {
      const size_t n = length / kBlock;
      blocks(s.h, p, n); /* straight from the caller's data */
      p += n * kBlock;
      length -= n * kBlock;
    }
    if (length) {
      memcpy(s.buffer, p, length);
      s.used = static_cast<uint32_t>(length);
    }
  }

  /* Pads, appends the bit length, hashes the last block or two, writes
   * the first `words` words of the chaining value (all eight, or SHA-512/256's
   * four) and wipes s: nothing of the input stays. */
  static void finish(State &s, unsigned char *digest, int words) noexcept {
    pad(s);
    for (int i = 0; i < words; ++i) {
      if constexpr (sizeof(Word) == 4)
        store_be32(digest + 4 * i, s.h[i]);
      else
        store_be64(digest + 8 * i, s.h[i]);
    }
    wipe(&s, sizeof s);
  }

 private:
  static void pad(State &s) noexcept {
    constexpr size_t at = kBlock - kLengthField;
    size_t used = s.used;
    s.buffer[used++] = 0x80;
    if (used > at) {
      memset(s.buffer + used, 0, kBlock - used);
      blocks(s.h, s.buffer, 1);
      used = 0;
    }
    memset(s.buffer + used, 0, at - used);
    if (kLengthField == 16) store_be64(s.buffer + kBlock - 16, s.length >> 61);
    store_be64(s.buffer + kBlock - 8, s.length << 3);
    blocks(s.h, s.buffer, 1);
  }
};

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_HASH_SHA_FRAME_H */
