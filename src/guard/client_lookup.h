/* The client table's lookup: the hash of a client's address that picks
 * its chain, and the search of a chain for the client's entry. Inlined
 * into the quota checks, since the check of a known client is the hot
 * path. Private to the guard. */
#ifndef ZELAUTH_GUARD_CLIENT_LOOKUP_H
#define ZELAUTH_GUARD_CLIENT_LOOKUP_H

#include <stdint.h>
#include <string.h>

#include "brute_force.h"
#include "zel_chmap.h"

namespace zelauth_internal {

constexpr uint32_t family_ipv4 = 2;

inline bf_client_entry *entry_of(zel_chmap_link *link) noexcept {
  return ZEL_CHMAP_ENTRY(bf_client_entry, link, link);
}

/* One step of the address hash: three additions, no exclusive-or. */
constexpr uint32_t hash_step(uint32_t h, uint32_t x) noexcept {
  h += x;
  h += h << 10;
  h += h >> 6;
  return h;
}

/* Same family (whole value), then 4 bytes for IPv4, all 16 otherwise. */
inline bool same_client(const csock_inaddr &a, const csock_inaddr &b) noexcept {
  if (a.family != b.family) return false;
  if (a.family == family_ipv4) return memcmp(a.addr, b.addr, 4) == 0;
  return memcmp(a.addr, b.addr, 16) == 0;
}

/* The word of four address bytes, the first one most significant, read
 * byte by byte so that the host's byte order plays no part. */
inline uint32_t big_endian_word(const uint8_t *p) noexcept {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

#if defined(__OPTIMIZE_SIZE__)
/* Built for size (MinSizeRel, the device build): computed, not looked up. */
inline uint32_t first_step(uint8_t b) noexcept { return hash_step(0, b); }
#else
/* The first step of an IPv4 hash, from 0 and one byte, for every byte. */
struct first_steps {
  uint32_t h[256];
  constexpr first_steps() : h() {
    for (uint32_t b = 0; b < 256; ++b) h[b] = hash_step(0, b);
  }
};
constexpr first_steps kFirstStep;
inline uint32_t first_step(uint8_t b) noexcept { return kFirstStep.h[b]; }
#endif

/* Unrolled and inlined: the check of a known client is the hot path. The
 * first IPv4 step is looked up, which shortens the chain of dependent
 * operations that every check waits on. */
[[gnu::always_inline]] inline uint32_t ipv4_hash(const uint8_t *b) noexcept {
  return hash_step(hash_step(hash_step(first_step(b[3]), b[2]), b[1]), b[0]);
}

/* The hash of a 16-byte address, of any family but IPv4. */
[[gnu::always_inline]] inline uint32_t wide_hash(const uint8_t *b) noexcept {
  return hash_step(hash_step(hash_step(hash_step(0, big_endian_word(b)), big_endian_word(b + 4)), big_endian_word(b + 8)),
                   big_endian_word(b + 12));
}

[[gnu::always_inline]] inline uint32_t address_hash(const csock_inaddr *a) noexcept {
  return a->family == family_ipv4 ? ipv4_hash(a->addr) : wide_hash(a->addr);
}

/* The family and the first four address bytes, as they lie in memory: for
 * IPv4 the whole identity of a client, compared in one step. */
inline uint64_t family_and_ipv4(const csock_inaddr &a) noexcept {
  static_assert(offsetof(csock_inaddr, addr) == sizeof(uint32_t), "the address bytes follow the family");
  uint64_t v;
  memcpy(&v, &a, sizeof v);
  return v;
}

#if !defined(__OPTIMIZE_SIZE__)
/* Up to this many buckets a table's entries mostly stay in the caches,
 * and the check reads the first two of a chain before it knows which one
 * it needs; beyond, that read of the second entry would mostly go to
 * memory and hold up every check of a chain of two or more. */
constexpr uint32_t kBranchFreeBuckets = 1u << 16;

/* b when x differs from y, else a, without a branch: compilers make a
 * branch of a choice between two pointers where the one chosen is used
 * further. On x86-64 (not x32) a conditional move, elsewhere a mask. */
inline uintptr_t pick_unless_equal(uintptr_t a, uintptr_t b, uint64_t x, uint64_t y) noexcept {
#if defined(__x86_64__) && !defined(__ILP32__)
  __asm__("cmpq %[y], %[x]\n\tcmovneq %[b], %[a]" : [a] "+r"(a) : [b] "r"(b), [x] "r"(x), [y] "re"(y) : "cc");
  return a;
#else
  const uintptr_t mask = uintptr_t{0} - (x != y);
  return (a & ~mask) | (b & mask);
#endif
}
#endif

/* The table's hash function is always client_address_hash, so the
 * inlined hash picks the same chain without the call through the map. Of
 * several matching entries, the first in the chain is the one. */
[[gnu::always_inline]] inline bf_client_entry *find_ipv4(const zel_chmap *map, const csock_inaddr *address) noexcept {
  const uint64_t key = family_and_ipv4(*address);
  zel_chmap_link *l = map->buckets[ipv4_hash(address->addr) & (map->bucket_count - 1)].next;
  if (!l) return nullptr;
#if !defined(__OPTIMIZE_SIZE__)
  if (map->bucket_count <= kBranchFreeBuckets) {
    /* Which of a chain's first two entries is the client's follows the
     * order in which clients come, which no branch predictor foresees, and
     * each missed prediction cost about as much as a whole check. So the
     * choice between them is made without a branch (a chain of one offers
     * its entry twice), and the test after it goes one way unless the
     * client is further down the chain or unknown. */
    const uintptr_t first = reinterpret_cast<uintptr_t>(entry_of(l));
    const uintptr_t next = reinterpret_cast<uintptr_t>(l->next);
    const uintptr_t second = pick_unless_equal(first, reinterpret_cast<uintptr_t>(entry_of(l->next)), next, 0);
    auto *e = reinterpret_cast<bf_client_entry *>(
        pick_unless_equal(first, second, family_and_ipv4(reinterpret_cast<bf_client_entry *>(first)->address), key));
    if (__builtin_expect(family_and_ipv4(e->address) == key, 1)) return e;
    if (second == first) return nullptr;
    l = reinterpret_cast<bf_client_entry *>(second)->link.next;
  }
#endif
  for (; l; l = l->next)
    if (family_and_ipv4(entry_of(l)->address) == key) return entry_of(l);
  return nullptr;
}

[[gnu::always_inline]] inline bf_client_entry *find_entry(zel_chmap *map, const csock_inaddr *address) noexcept {
  if (address->family == family_ipv4) return find_ipv4(map, address);
  zel_chmap_link *l = map->buckets[wide_hash(address->addr) & (map->bucket_count - 1)].next;
  for (; l; l = l->next)
    if (same_client(entry_of(l)->address, *address)) return entry_of(l);
  return nullptr;
}

}  // namespace zelauth_internal

#endif /* ZELAUTH_GUARD_CLIENT_LOOKUP_H */
