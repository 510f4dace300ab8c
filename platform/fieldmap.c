/* Field map. Entries are kept in insertion order (for cmm_debug and
 * cmm_free) and found through 64 buckets by a hash of the whole key, case
 * folded. Each key has one entry: a later add releases the entry it
 * overrides, so a map that is set again and again keeps its size. An entry
 * of cmm_add_item is one allocation with its key inline; the entries of
 * one cmm_add_copies call share one allocation with their keys and values,
 * released (wiped) when the last of them goes. */
#include "zelcsock.h"

#include <stdio.h>
#include <string.h>

#include "ascii.h"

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

struct cmm_map {
  cmm_node *oldest;
  cmm_node *newest;
  cmm_value_free_fn value_free;
  cmm_node *buckets[CMM_BUCKETS];
};

/* slab.c: an uninitialised tagged block, for nodes written in full. */
void *slab___dmalloc(size_t size, const char *unit, int line);

/* Every byte of the key, eight at a time, so that no set of names
 * chosen to share a bucket is easier to find than by chance. OR 0x20 folds
 * every ASCII letter onto its lower case, so keys equal ignoring case hash
 * alike (other bytes may collide too; the comparison settles that). */
static inline uint32_t key_hash(const char *key, size_t n) {
  const uint64_t fold = 0x2020202020202020u, mul = 0x9fb21c651e98df25u;
  uint64_t h = n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, key + i, 8);
    h = (h ^ (w | fold)) * mul;
  }
  if (i < n) { /* the tail, in loads that may overlap bytes already hashed */
    uint64_t w;
    if (n >= 8) {
      memcpy(&w, key + n - 8, 8);
    } else if (n >= 4) {
      uint32_t a, b;
      memcpy(&a, key, 4);
      memcpy(&b, key + n - 4, 4);
      w = (uint64_t)a << 32 | b;
    } else {
      w = (unsigned char)key[0] | (uint64_t)(unsigned char)key[n / 2] << 8 | (uint64_t)(unsigned char)key[n - 1] << 16;
    }
    h = (h ^ (w | fold)) * mul;
  }
  /* Multiplication carries every input bit upward only: the high half
   * depends on all of them. */
  return (uint32_t)(h >> 32);
}

/* The bucket of a hash: its top bits after a multiplication that mixes. */
static inline unsigned bucket_of(uint32_t h) { return (unsigned)((h * 0x9e3779b1u) >> (32 - CMM_BUCKET_BITS)); }

#if defined(__OPTIMIZE_SIZE__)
/* Built for size (MinSizeRel, the device build): the C library's calls. */
static inline void copy_bytes(char *d, const char *s, size_t n) { memcpy(d, s, n); }
static inline int bytes_equal(const char *a, const char *b, size_t n) { return memcmp(a, b, n) == 0; }
#else
/* memcpy for the short texts of a request without a call: overlapping
 * word copies that touch only the n bytes. */
__attribute__((always_inline)) static inline void copy_bytes(char *d, const char *s, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + n - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + n - 4, 4);
    memcpy(d, &a, 4);
    memcpy(d + n - 4, &b, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  } else {
    memcpy(d, s, n);
  }
}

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

static inline const cmm_node *find_node(const cmm_map *map, const char *key, size_t n) {
  const uint32_t h = key_hash(key, n);
  for (const cmm_node *e = map->buckets[bucket_of(h)]; e; e = e->bucket_next)
    if (node_is(e, h, key, n)) return e;
  return NULL;
}

/* The map cannot tell a secret from any other value: copies are wiped. */
static void wipe(void *p, size_t n) {
  memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

/* Releases a node that has left the map; keep_value is a value that must
 * survive it (an add of the very value the node holds). */
static void release_node(const cmm_map *map, cmm_node *e, const void *keep_value) {
  if (!e->block) {
    if (map->value_free && e->value && e->value != keep_value) map->value_free(e->value);
    slab_cbcontext_free(e);
    return;
  }
  cmm_block *b = (cmm_block *)((char *)e - e->block);
  wipe(e->value, e->value_len);
  if (--b->live == 0) {
    wipe(b, b->size);
    slab_cbcontext_free(b);
  }
}

/* Links a filled-in node as the newest entry of its bucket and of the map.
 * The entry it overrides leaves the map and is released. */
static inline void link_node(cmm_map *map, cmm_node *e) {
  cmm_node **bucket = &map->buckets[bucket_of(e->hash)];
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
    release_node(map, old, e->value);
  }
}

/* Room for a node with its terminated key and extra bytes, aligned for the
 * node that may follow it; 0 when the size does not fit. */
static inline size_t node_size(size_t key_len, size_t extra) {
  if (key_len >= UINT32_MAX / 2 || extra >= UINT32_MAX / 2) return 0;
  return (sizeof(cmm_node) + key_len + 1 + extra + _Alignof(cmm_node) - 1) & ~(_Alignof(cmm_node) - 1);
}

/* Fills in a node's key; the caller sets its value and links it. */
static inline void init_node(cmm_node *e, const char *key, size_t key_len) {
  copy_bytes(e->key, key, key_len);
  e->key[key_len] = '\0';
  e->key_len = (uint32_t)key_len;
  e->hash = key_hash(key, key_len);
  e->value_len = 0;
  e->block = 0;
}

cmm_map *cmm_create(uint32_t size_hint, int flags, int reserved, cmm_value_free_fn value_free) {
  (void)size_hint;
  (void)flags;
  (void)reserved;
  cmm_map *map = slab_dcalloc(1, sizeof *map, "zelcsock", __LINE__);
  if (!map) return NULL;
  map->value_free = value_free;
  return map;
}

int cmm_add_item(cmm_map *map, const char *key, void *value) {
  if (!map || !key) return 0;
  const size_t key_len = strlen(key);
  const size_t size = node_size(key_len, 0);
  if (!size) return 0;
  cmm_node *e = slab_dcalloc(1, size, "zelcsock", __LINE__);
  if (!e) return 0;
  init_node(e, key, key_len);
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
  char *block = slab___dmalloc(total, "zelcsock", __LINE__);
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
    init_node(e, pairs[i].key, key_len);
    char *copy = e->key + key_len + 1;
    copy_bytes(copy, pairs[i].value, value_len);
    copy[value_len] = '\0';
    e->value = copy;
    e->value_len = (uint32_t)value_len;
    e->block = (uint32_t)offset;
    offset += node_size(key_len, value_len + 1);
  }
  for (offset = CMM_BLOCK_HEAD; offset < total;) {
    cmm_node *e = (cmm_node *)(block + offset);
    offset += node_size(e->key_len, e->value_len + 1);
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
    release_node(map, e, NULL);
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
