/* The field map's keyed hash and the key it takes. Private to
 * fieldmap.c (and to the test programs that build it in): never
 * installed. */
#ifndef ZEL_FIELDMAP_HASH_H
#define ZEL_FIELDMAP_HASH_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ascii.h"

/* The size-optimised build's form of the hash (and a test program's). */
#if defined(__OPTIMIZE_SIZE__) || defined(ZELCSOCK_BYTEWISE_HASH)
#define CMM_BYTEWISE_HASH 1
#else
#define CMM_BYTEWISE_HASH 0
#endif

/* SipHash's key, then the multipliers of short keys (none in the
 * size-optimised build, which hashes every key with SipHash). */
#define CMM_KEY_WORDS (CMM_BYTEWISE_HASH ? 2 : 8)

/* A map's copy of the key: SipHash's start state, then the short keys'
 * multipliers, so that its hashes never change. */
typedef struct cmm_hash_key {
  uint64_t sip[4];
#if !CMM_BYTEWISE_HASH
  uint64_t mul[6];
#endif
} cmm_hash_key;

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
static uint32_t key_hash(const cmm_hash_key *k, const char *key, size_t n) {
  const unsigned char *p = (const unsigned char *)key;
  sip_state s;
  sip_init(&s, k->sip);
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
static inline uint32_t short_key_hash(const cmm_hash_key *k, const unsigned char *p, size_t n) {
  const uint64_t *m = k->mul;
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

static inline uint32_t key_hash(const cmm_hash_key *k, const char *key, size_t n) {
  const unsigned char *p = (const unsigned char *)key;
  if (n <= 16) return short_key_hash(k, p, n);
  sip_state s;
  sip_init(&s, k->sip);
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

/* A map's key from the CMM_KEY_WORDS words drawn for it. */
static inline void hash_key_set(cmm_hash_key *k, const uint64_t words[CMM_KEY_WORDS]) {
  sip_start(k->sip, words);
#if !CMM_BYTEWISE_HASH
  memcpy(k->mul, words + 2, sizeof k->mul);
#endif
}

/* Plain SipHash-2-4 (the same parts, the paper's round counts), to check
 * the parts against the paper's example. */
static inline uint64_t siphash24(const uint64_t key[2], const void *data, size_t n) {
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

#endif /* ZEL_FIELDMAP_HASH_H */
