/* Field map. Entries are kept in insertion order (for cmm_debug and
 * cmm_free) and found through 64 buckets by a keyed hash of the whole key,
 * case folded. Each key has one entry: a later add releases the entry it
 * overrides, so a map that is set again and again keeps its size. An entry
 * of cmm_add_item is one allocation with its key inline; the entries of
 * one cmm_add_copies call share one allocation with their keys and values,
 * released (wiped: the map cannot tell a secret from any other value) when
 * the last of them goes. */
#include "zelcsock.h"

#include <stdio.h>
#include <string.h>

#include "ascii.h"
#include "fieldmap_hash.h"
#include "short_copy.h"
#include "unit_tag.h"
#include "wipe.h"

#define CMM_BUCKET_BITS 6
#define CMM_BUCKETS (1u << CMM_BUCKET_BITS)

typedef struct cmm_node {
  struct cmm_node *newer; /* insertion order, both ways */
  struct cmm_node *older;
  struct cmm_node *bucket_next;
  void *value;
  uint32_t hash;
  uint32_t key_len;
  uint32_t value_len; /* of a copied value */
  uint32_t block;     /* a copied value's node: its offset in its block; 0 for cmm_add_item's */
  char key[];         /* terminated; a copied value follows */
} cmm_node;

/* The start of a block of cmm_add_copies: its size and how many of its
 * nodes are still in the map. */
typedef struct cmm_block {
  size_t size;
  size_t live;
} cmm_block;
#define CMM_BLOCK_HEAD ((sizeof(cmm_block) + _Alignof(cmm_node) - 1) & ~(_Alignof(cmm_node) - 1))

/* A memo of nodes, outside the size-optimised (device) build: a caller
 * asks for the keys it has just stored and the same keys again and again
 * (the library's field names), so the node a key was stored in or found is
 * kept in a slot chosen by the key's length and first and last bytes
 * (ignoring case). A hit costs a comparison of the key instead of its hash
 * and chain. Any key may take a slot, also one a header brings: a lookup
 * checks the key of the slot's node, so a slot another key took costs only
 * the usual lookup, never a wrong answer. */
#if defined(__OPTIMIZE_SIZE__)
#define CMM_MEMO 0
#else
#define CMM_MEMO 1
#define CMM_MEMO_SLOTS 16
#endif

struct cmm_map {
  cmm_hash_key hash_key; /* a copy of the process's; first, so the hash takes the map's address */
  cmm_node *oldest;
  cmm_node *newest;
  cmm_value_free_fn value_free;
  uint64_t lengths; /* bit min(length, 63) of every key added */
  cmm_node *buckets[CMM_BUCKETS];
#if CMM_MEMO
  const cmm_node *memo[CMM_MEMO_SLOTS]; /* the node each slot's key found */
#endif
};

/* slab.c: an uninitialised tagged block, for nodes written in full. */
void *slab___dmalloc(size_t size, const char *unit, int line);

/* For the tests, not exported: the hash of a key in a map, and plain
 * SipHash-2-4, to check the hash's parts against the paper's example. */
uint32_t cmm___key_hash(const cmm_map *map, const char *key, size_t n);
uint32_t cmm___key_hash(const cmm_map *map, const char *key, size_t n) { return key_hash(&map->hash_key, key, n); }

uint64_t cmm___siphash24(const uint64_t key[2], const void *data, size_t n);
uint64_t cmm___siphash24(const uint64_t key[2], const void *data, size_t n) { return siphash24(key, data, n); }

/* The process's key, drawn from the kernel on first use. Each map keeps a
 * copy, so that its hashes never change: a map made while two threads
 * draw at once may keep a key of its own; every map made after the first
 * draw is published shares the published one. */
static uint64_t process_key[CMM_KEY_WORDS];
static unsigned process_key_state; /* 0 none, 1 being published, 2 published */

static void draw_key(uint64_t key[CMM_KEY_WORDS]) {
  if (__atomic_load_n(&process_key_state, __ATOMIC_ACQUIRE) == 2) {
    memcpy(key, process_key, sizeof process_key);
    return;
  }
  for (int i = 0; i < CMM_KEY_WORDS; ++i) key[i] = (uint64_t)utillib_random() << 32 | utillib_random();
  unsigned none = 0;
  if (__atomic_compare_exchange_n(&process_key_state, &none, 1, 0, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    memcpy(process_key, key, sizeof process_key);
    __atomic_store_n(&process_key_state, 2, __ATOMIC_RELEASE);
  }
}

/* The bucket of a hash: its low bits, as uniform as any. */
static inline unsigned bucket_of(uint32_t h) { return h & (CMM_BUCKETS - 1); }

#if defined(__OPTIMIZE_SIZE__)
/* Built for size (MinSizeRel, the device build): the C library's call. */
static inline int bytes_equal(const char *a, const char *b, size_t n) { return memcmp(a, b, n) == 0; }
#else
static inline uint32_t load32(const char *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

static inline uint64_t load64(const char *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

/* memcmp(a, b, n) == 0 for the short keys of a request, without a call. */
__attribute__((always_inline)) static inline int bytes_equal(const char *a, const char *b, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (load64(a + i) != load64(b + i)) return 0;
    return load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}
#endif

/* The same ignoring ASCII case: the rare path, kept out of line. */
__attribute__((noinline)) static int caseless_equal(const char *a, const char *b, size_t n) {
  return ascii_equal_n(a, b, n);
}

static inline int node_is(const cmm_node *e, uint32_t hash, const char *key, size_t n) {
  return e->hash == hash && e->key_len == n && (bytes_equal(e->key, key, n) || caseless_equal(e->key, key, n));
}

/* A bit for a key length: a lookup of a length never added needs no hash. */
static inline uint64_t length_bit(size_t n) { return (uint64_t)1 << (n < 63 ? n : 63); }

#if CMM_MEMO
/* The slot of a key of n bytes, the same for keys equal ignoring case: it
 * sets the library's fourteen field names that the Digest roads read
 * apart. */
static inline unsigned memo_slot(const char *key, size_t n) {
  if (n == 0) return 0;
  const unsigned first = (unsigned char)key[0] | 0x20u, last = (unsigned char)key[n - 1] | 0x20u;
  return ((2 * first + 18 * (unsigned)n + 9 * last) >> 1) & (CMM_MEMO_SLOTS - 1);
}
#endif

#if CMM_MEMO
__attribute__((always_inline))
#endif
static inline const cmm_node *find_node(const cmm_map *map, const char *key, size_t n) {
  if (!(map->lengths & length_bit(n))) return NULL;
#if CMM_MEMO
  /* The slot's node is this key's entry when its key equals this one:
   * each key has one entry, and no released node stays in the memo (see
   * link_node). Lookups that share a map may write a slot at once: each is
   * written whole (relaxed atomics), and any node in a slot is one of this
   * map's. */
  cmm_map *memo = (cmm_map *)map;
  const unsigned slot = memo_slot(key, n);
  const cmm_node *seen = __atomic_load_n(&memo->memo[slot], __ATOMIC_RELAXED);
  if (seen && seen->key_len == n && (bytes_equal(seen->key, key, n) || caseless_equal(seen->key, key, n)))
    return seen;
#endif
  const uint32_t h = key_hash(&map->hash_key, key, n);
  for (const cmm_node *e = map->buckets[bucket_of(h)]; e; e = e->bucket_next) {
    if (!node_is(e, h, key, n)) continue;
#if CMM_MEMO
    __atomic_store_n(&memo->memo[slot], e, __ATOMIC_RELAXED);
#endif
    return e;
  }
  return NULL;
}

/* Releases a node that has left the map; keep_value is a value that must
 * survive it (an add of the very value the node holds). When the whole map
 * goes (all_go), every block is wiped whole as its last node goes, and its
 * values need no wipe of their own. */
static void release_node(const cmm_map *map, cmm_node *e, const void *keep_value, int all_go) {
  if (!e->block) {
    if (map->value_free && e->value && e->value != keep_value) map->value_free(e->value);
    slab_cbcontext_free(e);
    return;
  }
  cmm_block *b = (cmm_block *)((char *)e - e->block);
  if (!all_go) zel_wipe(e->value, e->value_len);
  if (--b->live == 0) {
    zel_wipe(b, b->size);
    slab_cbcontext_free(b);
  }
}

/* Links a filled-in node as the newest entry of its bucket and of the map.
 * The entry it overrides leaves the map and is released. */
static inline void link_node(cmm_map *map, cmm_node *e) {
  cmm_node **bucket = &map->buckets[bucket_of(e->hash)];
  map->lengths |= length_bit(e->key_len);
  cmm_node *old = NULL;
  for (cmm_node **p = bucket; *p; p = &(*p)->bucket_next) {
    if (node_is(*p, e->hash, e->key, e->key_len)) {
      old = *p;
      *p = old->bucket_next;
      break;
    }
  }
  e->bucket_next = *bucket;
  *bucket = e;
  e->newer = NULL;
  e->older = map->newest;
  if (map->newest)
    map->newest->newer = e;
  else
    map->oldest = e;
  map->newest = e;
  if (old) {
    *(old->older ? &old->older->newer : &map->oldest) = old->newer;
    old->newer->older = old->older; /* old is not the newest: e is */
    release_node(map, old, e->value, 0);
  }
#if CMM_MEMO
  /* The new node takes its key's slot, the only one where the node it
   * overrides (a key equal ignoring case) can be: no released node stays
   * in the memo. */
  map->memo[memo_slot(e->key, e->key_len)] = e;
#endif
}

/* Room for a node with its terminated key and extra bytes, aligned for the
 * node that may follow it; 0 when the size does not fit. */
static inline size_t node_bytes(size_t key_len, size_t extra) {
  return (sizeof(cmm_node) + key_len + 1 + extra + _Alignof(cmm_node) - 1) & ~(_Alignof(cmm_node) - 1);
}
static inline size_t node_size(size_t key_len, size_t extra) {
  if (key_len >= UINT32_MAX / 2 || extra >= UINT32_MAX / 2) return 0;
  return node_bytes(key_len, extra);
}

/* Fills in a node's key; the caller sets its value and links it. */
static inline void init_node(const cmm_map *map, cmm_node *e, const char *key, size_t key_len) {
  short_copy(e->key, key, key_len);
  e->key[key_len] = '\0';
  e->key_len = (uint32_t)key_len;
  e->hash = key_hash(&map->hash_key, key, key_len);
  e->value_len = 0;
  e->block = 0;
}

cmm_map *cmm_create(uint32_t size_hint, int flags, int reserved, cmm_value_free_fn value_free) {
  (void)size_hint;
  (void)flags;
  (void)reserved;
  cmm_map *map = slab_dcalloc(1, sizeof *map, ZEL_TAG);
  if (!map) return NULL;
  map->value_free = value_free;
  uint64_t key[CMM_KEY_WORDS];
  draw_key(key);
  hash_key_set(&map->hash_key, key);
  return map;
}

int cmm_add_item(cmm_map *map, const char *key, void *value) {
  if (!map || !key) return 0;
  const size_t key_len = strlen(key);
  const size_t size = node_size(key_len, 0);
  if (!size) return 0;
  cmm_node *e = slab_dcalloc(1, size, ZEL_TAG);
  if (!e) return 0;
  init_node(map, e, key, key_len);
  e->value = value;
  link_node(map, e);
  return 1;
}

int cmm_add_copies(cmm_map *map, const cmm_pair *pairs, size_t count) {
  if (!map || (!pairs && count)) return 0;
  if (!count) return 1;
  size_t total = CMM_BLOCK_HEAD;
  for (size_t i = 0; i < count; ++i) {
    if (!pairs[i].key || !pairs[i].value || pairs[i].value_len >= UINT32_MAX / 2) return 0;
    const size_t size = node_size(pairs[i].key_len, pairs[i].value_len + 1);
    if (!size || size > SIZE_MAX - total || total + size > UINT32_MAX) return 0;
    total += size;
  }
  char *block = slab___dmalloc(total, ZEL_TAG);
  if (!block) return 0;
  cmm_block *b = (cmm_block *)block;
  b->size = total;
  b->live = count;
  /* Every copy is made before any entry is linked: linking releases the
   * entries it overrides, and a value may be the text of one of them. */
  size_t offset = CMM_BLOCK_HEAD;
  for (size_t i = 0; i < count; ++i) {
    const size_t key_len = pairs[i].key_len, value_len = pairs[i].value_len;
    cmm_node *e = (cmm_node *)(block + offset);
    init_node(map, e, pairs[i].key, key_len);
    char *copy = e->key + key_len + 1;
    short_copy(copy, pairs[i].value, value_len);
    copy[value_len] = '\0';
    e->value = copy;
    e->value_len = (uint32_t)value_len;
    e->block = (uint32_t)offset;
    offset += node_bytes(key_len, value_len + 1); /* sizes checked above */
  }
  for (offset = CMM_BLOCK_HEAD; offset < total;) {
    cmm_node *e = (cmm_node *)(block + offset);
    offset += node_bytes(e->key_len, e->value_len + 1);
    link_node(map, e);
  }
  return 1;
}

size_t cmm_find_all(const cmm_map *map, const cmm_key *keys, size_t count, void **values) {
  size_t present = 0;
  for (size_t i = 0; i < count; ++i) {
    const cmm_node *e = map && keys[i].text ? find_node(map, keys[i].text, keys[i].length) : NULL;
    if (values) values[i] = e ? e->value : NULL;
    present += e != NULL;
  }
  return present;
}

void *cmm_find_first_value(const cmm_map *map, const char *key) {
  if (!map || !key) return NULL;
  const cmm_node *e = find_node(map, key, strlen(key));
  return e ? e->value : NULL;
}

int cmm_contains(const cmm_map *map, const char *key) {
  return map && key && find_node(map, key, strlen(key)) != NULL;
}

void cmm_free(cmm_map *map) {
  if (!map) return;
  for (cmm_node *e = map->oldest; e;) {
    cmm_node *newer = e->newer;
    release_node(map, e, NULL, 1);
    e = newer;
  }
  slab_cbcontext_free(map);
}

void cmm_debug(debug_handle *handle, const cmm_map *map, const char *name, cmm_value2str_fn value2str) {
  if (!handle || !handle->sink || !map) return;
  if (!name) name = "";
  for (const cmm_node *e = map->oldest; e; e = e->newer) {
    if (value2str) {
      const char *text = value2str(e->key, e->value);
      debugmsg(handle, "%s: %s=%s", name, e->key, text ? text : "(null)");
    } else {
      debugmsg(handle, "%s: %s=%p", name, e->key, e->value);
    }
  }
}
