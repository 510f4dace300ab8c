/* zel_chmap: a chained hash map whose chains run through a link embedded
 * in each element. The bucket count is set at creation; a user whose table
 * grows moves it to a larger count with zel_chmap_rehash.
 *
 * The records below are plain C, so that C callers can read the records
 * that embed them (entry_count in particular). The operations are
 * header-only C++ and are never exported. The map never allocates, copies
 * or releases an element: elements are the user's. A bucket head and every
 * link point at the next element's link, not at the element; the user steps
 * back from a link to its element with ZEL_CHMAP_ENTRY. */
#ifndef ZEL_CHMAP_H
#define ZEL_CHMAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The link that every element carries: the next element's link, or null. */
typedef struct zel_chmap_link {
  struct zel_chmap_link *next;
} zel_chmap_link;

/* Written into the link of a removed element, so use after removal shows. */
#define ZEL_CHMAP_POISON ((uintptr_t)0xbadc0dedu)

typedef uint32_t (*zel_chmap_hash_fn)(const void *key);
typedef void (*zel_chmap_release_fn)(zel_chmap_link *link);

typedef struct zel_chmap {
  uint32_t entry_count;      /* elements linked into the map */
  zel_chmap_hash_fn hash_fn; /* fixed at creation */
  uint32_t bucket_count;     /* a power of two; changed only by zel_chmap_rehash */
  zel_chmap_link *buckets;   /* bucket_count chain heads */
} zel_chmap;

#ifdef __cplusplus
}

/* The operations are C++ templates: C++ linkage even when a caller wraps
 * this header in extern "C". */
extern "C++" {

#include <stddef.h>
#include <type_traits>

#include "zelcsock.h"

/* From a link to the element that holds it as member `member`. */
template <class T, size_t Offset>
inline T *zel_chmap_entry(zel_chmap_link *link) noexcept {
  static_assert(std::is_standard_layout<T>::value, "offsetof needs standard layout");
  return reinterpret_cast<T *>(reinterpret_cast<char *>(link) - Offset);
}
#define ZEL_CHMAP_ENTRY(T, member, link) zel_chmap_entry<T, offsetof(T, member)>(link)

inline zel_chmap_link *zel_chmap_bucket(zel_chmap *map, const void *key) noexcept {
  return &map->buckets[map->hash_fn(key) & (map->bucket_count - 1)];
}

/* New empty map, or null for a bucket count of 0, one that is not a power
 * of two, or no memory (nothing is left allocated). */
inline zel_chmap *zel_chmap_create(uint32_t bucket_count, zel_chmap_hash_fn hash_fn) noexcept {
  if (bucket_count == 0 || (bucket_count & (bucket_count - 1)) != 0) return nullptr;
  auto *map = static_cast<zel_chmap *>(slab_dcalloc(1, sizeof(zel_chmap), "h/zel_chmap", __LINE__));
  if (!map) return nullptr;
  map->buckets = static_cast<zel_chmap_link *>(
      slab_dcalloc(bucket_count, sizeof(zel_chmap_link), "h/zel_chmap", __LINE__));
  if (!map->buckets) {
    slab_cbcontext_free(map);
    return nullptr;
  }
  map->hash_fn = hash_fn;
  map->bucket_count = bucket_count;
  return map;
}

/* Links the element at the head of its key's chain; cannot fail. */
inline void zel_chmap_insert(zel_chmap *map, const void *key, zel_chmap_link *link) noexcept {
  zel_chmap_link *head = zel_chmap_bucket(map, key);
  link->next = head->next;
  head->next = link;
  ++map->entry_count;
}

/* Link of the first (newest) element of the key's chain that test(link)
 * accepts, or null. */
template <class Test>
inline zel_chmap_link *zel_chmap_find(zel_chmap *map, const void *key, Test test) noexcept {
  for (zel_chmap_link *l = zel_chmap_bucket(map, key)->next; l; l = l->next)
    if (test(l)) return l;
  return nullptr;
}

/* Unlinks the element that the cursor (the link pointing at it) points at
 * and poisons its link; the cursor then points at its successor. The user
 * releases the element afterwards. */
inline void zel_chmap_remove(zel_chmap *map, zel_chmap_link *cursor) noexcept {
  zel_chmap_link *victim = cursor->next;
  --map->entry_count;
  cursor->next = victim->next;
  victim->next = reinterpret_cast<zel_chmap_link *>(ZEL_CHMAP_POISON);
}

/* Walk with removal over one chain: body(cursor) sees cursor->next as the
 * current element and may call zel_chmap_remove(map, cursor). */
template <class Body>
inline void zel_chmap_walk_chain(zel_chmap_link *head, Body body) noexcept {
  zel_chmap_link *cursor = head;
  while (zel_chmap_link *current = cursor->next) {
    body(cursor);
    if (cursor->next == current) cursor = current;
  }
}

/* Walk with removal over the chain of one key's bucket. */
template <class Body>
inline void zel_chmap_walk_key(zel_chmap *map, const void *key, Body body) noexcept {
  zel_chmap_walk_chain(zel_chmap_bucket(map, key), body);
}

/* Walk with removal over the whole map, buckets in index order. */
template <class Body>
inline void zel_chmap_walk(zel_chmap *map, Body body) noexcept {
  for (uint32_t i = 0; i < map->bucket_count; ++i) zel_chmap_walk_chain(&map->buckets[i], body);
}

/* Plain walk: fn(link) for each element, bucket by bucket, newest first. */
template <class Fn>
inline void zel_chmap_for_each(const zel_chmap *map, Fn fn) noexcept {
  for (uint32_t i = 0; i < map->bucket_count; ++i)
    for (zel_chmap_link *l = map->buckets[i].next; l; l = l->next) fn(l);
}

/* Moves every element into a new array of bucket_count buckets, key_of(link)
 * giving each element's key; every chain keeps its order, newest first.
 * For a user whose table grows with its contents. False, with the map
 * unchanged, for a count of 0 or not a power of two, or no memory. */
template <class KeyOf>
inline bool zel_chmap_rehash(zel_chmap *map, uint32_t bucket_count, KeyOf key_of) noexcept {
  if (bucket_count == 0 || (bucket_count & (bucket_count - 1)) != 0) return false;
  auto *buckets = static_cast<zel_chmap_link *>(
      slab_dcalloc(bucket_count, sizeof(zel_chmap_link), "h/zel_chmap", __LINE__));
  if (!buckets) return false;
  zel_chmap_link *old = map->buckets;
  const uint32_t old_count = map->bucket_count;
  map->buckets = buckets;
  map->bucket_count = bucket_count;
  for (uint32_t i = 0; i < old_count; ++i) {
    /* Reversed first, so that insertion at the heads restores the order. */
    zel_chmap_link *oldest = nullptr;
    for (zel_chmap_link *l = old[i].next, *next; l; l = next) {
      next = l->next;
      l->next = oldest;
      oldest = l;
    }
    for (zel_chmap_link *l = oldest, *next; l; l = next) {
      next = l->next;
      zel_chmap_link *head = zel_chmap_bucket(map, key_of(l));
      l->next = head->next;
      head->next = l;
    }
  }
  slab_cbcontext_free(old);
  return true;
}

/* Removes every element (bucket order, newest first), hands each link to
 * release, then frees the map. Null is ignored. */
inline void zel_chmap_destroy(zel_chmap *map, zel_chmap_release_fn release) noexcept {
  if (!map) return;
  for (uint32_t i = 0; i < map->bucket_count; ++i) {
    zel_chmap_link *head = &map->buckets[i];
    while (zel_chmap_link *first = head->next) {
      zel_chmap_remove(map, head);
      release(first);
    }
  }
  slab_cbcontext_free(map->buckets);
  slab_cbcontext_free(map);
}

} /* extern "C++" */

#endif /* __cplusplus */

#endif /* ZEL_CHMAP_H */
