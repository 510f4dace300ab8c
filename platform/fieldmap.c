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

/* The size-optimised build's form of the hash (and a test program's). */
#if defined(__OPTIMIZE_SIZE__) || defined(ZELCSOCK_BYTEWISE_HASH)
#define CMM_BYTEWISE_HASH 1
#else
#define CMM_BYTEWISE_HASH 0
#endif

struct cmm_map {
  cmm_node *oldest;
  cmm_node *newest;
  cmm_value_free_fn value_free;
  uint64_t sip[4];  /* the hash's start state, from the key */
#if !CMM_BYTEWISE_HASH
  uint64_t mul[6];  /* the short keys' multipliers, from the key */
#endif
  uint64_t lengths; /* bit min(length, 63) of every key added */
  cmm_node *buckets[CMM_BUCKETS];
#if CMM_MEMO
  const cmm_node *memo[CMM_MEMO_SLOTS]; /* the node each slot's key found */
#endif
};

/* slab.c: an uninitialised tagged block, for nodes written in full. */
void *slab___dmalloc(size_t size, const char *unit, int line);

/* The hash: keyed, of the key with its ASCII letters in lower case, so
 * that keys equal ignoring case hash alike. Keys of up to 16 bytes take
 * multiply-add-shift hashing, longer ones SipHash-1-3 (Aumasson and
 * Bernstein's keyed hash, with one compression and three finalisation
 * rounds). The key is random per process: without it nobody can choose
 * names that share a bucket, which would make each new name compare with
 * all the others. The size-optimised build (MinSizeRel) hashes every key
 * with SipHash-1-3, the short ones too, from the same words read a byte at
 * a time: 400 bytes less code on 32-bit ARM.
 * Bytes are read one by one, little-endian, whatever the host. */
static inline uint64_t rotl64(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

static inline uint64_t le64(const unsigned char *p) {
  return (uint64_t)p[0] | (uint64_t)p[1] << 8 | (uint64_t)p[2] << 16 | (uint64_t)p[3] << 24 |
         (uint64_t)p[4] << 32 | (uint64_t)p[5] << 40 | (uint64_t)p[6] << 48 | (uint64_t)p[7] << 56;
}

static inline uint64_t le32(const unsigned char *p) {
  return (uint64_t)p[0] | (uint64_t)p[1] << 8 | (uint64_t)p[2] << 16 | (uint64_t)p[3] << 24;
}

/* The bytes of SipHash's last word: the n % 8 bytes after the whole words
 * of the n at p, in its low bytes (the caller puts n in its top byte).
 * Read in loads that may overlap bytes already hashed, which are shifted
 * off or ORed onto themselves. */
static inline uint64_t last_word(const unsigned char *p, size_t n) {
  const unsigned r = (unsigned)(n & 7);
  uint64_t w;
  if (n >= 8)
    w = r ? le64(p + n - 8) >> (64 - 8 * r) : 0;
  else if (n >= 4)
    w = le32(p) | le32(p + n - 4) << (8 * (n - 4));
  else if (n)
    w = (uint64_t)p[0] | (uint64_t)p[n / 2] << (8 * (n / 2)) | (uint64_t)p[n - 1] << (8 * (n - 1));
  else
    w = 0;
  return w;
}

#if !CMM_BYTEWISE_HASH
/* Each byte 'A'..'Z' of w gets bit 5 (its lower case); no other byte
 * changes. Per byte, on its low seven bits: adding 0x3f sets the top bit
 * from 'A' up, adding 0x25 from past 'Z'; neither carries into the next. */
static inline uint64_t lower_letters(uint64_t w) {
  const uint64_t low7 = w & 0x7f7f7f7f7f7f7f7full;
  const uint64_t upper = (low7 + 0x3f3f3f3f3f3f3f3full) & ~(low7 + 0x2525252525252525ull) & ~w & 0x8080808080808080ull;
  return w | upper >> 2;
}
#endif

typedef struct sip_state {
  uint64_t v0, v1, v2, v3;
} sip_state;

/* The start state for a key: the key with the paper's constants. */
static inline void sip_start(uint64_t v[4], const uint64_t k[2]) {
  v[0] = k[0] ^ 0x736f6d6570736575ull;
  v[1] = k[1] ^ 0x646f72616e646f6dull;
  v[2] = k[0] ^ 0x6c7967656e657261ull;
  v[3] = k[1] ^ 0x7465646279746573ull;
}

static inline void sip_init(sip_state *s, const uint64_t v[4]) {
  s->v0 = v[0];
  s->v1 = v[1];
  s->v2 = v[2];
  s->v3 = v[3];
}

static inline void sip_round(sip_state *s) {
  s->v0 += s->v1;
  s->v1 = rotl64(s->v1, 13);
  s->v1 ^= s->v0;
  s->v0 = rotl64(s->v0, 32);
  s->v2 += s->v3;
  s->v3 = rotl64(s->v3, 16);
  s->v3 ^= s->v2;
  s->v0 += s->v3;
  s->v3 = rotl64(s->v3, 21);
  s->v3 ^= s->v0;
  s->v2 += s->v1;
  s->v1 = rotl64(s->v1, 17);
  s->v1 ^= s->v2;
  s->v2 = rotl64(s->v2, 32);
}

static inline uint64_t sip_result(const sip_state *s) { return s->v0 ^ s->v1 ^ s->v2 ^ s->v3; }

/* The last word through one compression round and the finalisation: the
 * result's low 32 bits. */
static inline uint32_t sip13_last(sip_state s, uint64_t m) {
  s.v3 ^= m;
  sip_round(&s);
  s.v0 ^= m;
  s.v2 ^= 0xff;
  sip_round(&s);
  sip_round(&s);
  sip_round(&s);
  return (uint32_t)sip_result(&s);
}

#if CMM_BYTEWISE_HASH
/* The size-optimised build (and a test program of its own): every key
 * through SipHash-1-3, its words gathered a byte at a time; on a 32-bit
 * target the word loads and the letter folding of the other form take
 * twice the code. */
static uint32_t key_hash(const cmm_map *map, const char *key, size_t n) {
  const unsigned char *p = (const unsigned char *)key;
  sip_state s;
  sip_init(&s, map->sip);
  uint64_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    m |= (uint64_t)ascii_lower(p[i]) << (8 * (i & 7));
    if ((i & 7) == 7) {
      s.v3 ^= m;
      sip_round(&s);
      s.v0 ^= m;
      m = 0;
    }
  }
  return sip13_last(s, m | (uint64_t)n << 56);
}
#else
/* Keys of at most 16 bytes, every key a request holds, take multiply-add-
 * shift hashing (Dietzfelbinger): the key's four 32-bit chunks and its
 * length, each times a random 64-bit multiplier, summed; the top half of the
 * sum is the hash. For any two different keys the chance that they collide
 * under a random key is about 2^-31, so no set of names colliding can be
 * built offline either, at a tenth of SipHash's cost. Longer keys take
 * SipHash-1-3. Both see the key with its letters in lower case. */
static inline uint32_t short_key_hash(const cmm_map *map, const unsigned char *p, size_t n) {
  const uint64_t *m = map->mul;
  uint64_t sum = m[0] + m[5] * (uint64_t)n;
  if (n < 8) {
    /* The second word is 0: its terms drop out. */
    const uint64_t w0 = lower_letters(last_word(p, n));
    sum += m[1] * (w0 & 0xffffffffu) + m[2] * (w0 >> 32);
  } else {
    const uint64_t w0 = lower_letters(le64(p));
    const uint64_t w1 = lower_letters(n == 16 ? le64(p + 8) : last_word(p, n));
    sum += m[1] * (w0 & 0xffffffffu) + m[2] * (w0 >> 32) + m[3] * (w1 & 0xffffffffu) + m[4] * (w1 >> 32);
  }
  return (uint32_t)(sum >> 32);
}

static inline uint32_t key_hash(const cmm_map *map, const char *key, size_t n) {
  const unsigned char *p = (const unsigned char *)key;
  if (n <= 16) return short_key_hash(map, p, n);
  sip_state s;
  sip_init(&s, map->sip);
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    const uint64_t m = lower_letters(le64(p + i));
    s.v3 ^= m;
    sip_round(&s);
    s.v0 ^= m;
  }
  return sip13_last(s, lower_letters(last_word(p, n)) | (uint64_t)n << 56);
}
#endif

/* For the tests, not exported: the hash of a key in a map, and plain
 * SipHash-2-4 (the same parts, the paper's round counts), to check the
 * parts against the paper's example. */
uint32_t cmm___key_hash(const cmm_map *map, const char *key, size_t n);
uint32_t cmm___key_hash(const cmm_map *map, const char *key, size_t n) { return key_hash(map, key, n); }

uint64_t cmm___siphash24(const uint64_t key[2], const void *data, size_t n);
uint64_t cmm___siphash24(const uint64_t key[2], const void *data, size_t n) {
  const unsigned char *p = (const unsigned char *)data;
  uint64_t start[4];
  sip_start(start, key);
  sip_state s;
  sip_init(&s, start);
  for (size_t i = 0; i <= n; i += 8) {
    const uint64_t m = n - i >= 8 ? le64(p + i) : last_word(p, n) | (uint64_t)n << 56;
    s.v3 ^= m;
    sip_round(&s);
    sip_round(&s);
    s.v0 ^= m;
  }
  s.v2 ^= 0xff;
  for (int r = 0; r < 4; ++r) sip_round(&s);
  return sip_result(&s);
}

/* The process's key, drawn from the kernel on first use. Each map keeps a
 * copy, so that its hashes never change: a map made while two threads
 * draw at once may keep a key of its own; every map made after the first
 * draw is published shares the published one. */
/* SipHash's key, then the multipliers of short keys (none in the
 * size-optimised build, which hashes every key with SipHash). */
#define CMM_KEY_WORDS (CMM_BYTEWISE_HASH ? 2 : 8)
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
  const uint32_t h = key_hash(map, key, n);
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
  e->hash = key_hash(map, key, key_len);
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
  sip_start(map->sip, key);
#if !CMM_BYTEWISE_HASH
  memcpy(map->mul, key + 2, sizeof map->mul);
#endif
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
