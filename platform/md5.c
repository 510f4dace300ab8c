/* MD5 (RFC 1321) behind the hash descriptor and a caller-owned context. */
#include "zelhmac.h"

#include <stdalign.h>
#include <stdint.h>
#include <string.h>

/* Computes MD5 digests over input that arrives in pieces, and writes digest bytes as hex text.
   HASH_Init sets the starting state, HASH_Update hashes whole 64-byte blocks and keeps the
   remainder in the context, and HASH_Final pads that remainder, writes the digest and clears the
   context. The caller's HASH_CONTEXT is used in place as an md5_ctx, so nothing is allocated here.
   After HASH_Final a context needs HASH_Init again before it can take new input. */
struct HASH_ENVIRON {
  const char *name;
  size_t digest_size;
};

static const HASH_ENVIRON md5_environ = {"MD5", 16};

typedef struct md5_ctx {
  /* The chaining value, carried from block to block; after the last block its words, stored
     little-endian, are the digest. */
  uint32_t state[4];
  uint64_t length; /* bytes hashed so far */
  const HASH_ENVIRON *env;
  /* Stays below 64 between calls, since HASH_Update hashes the buffer as soon as it fills;
     HASH_Final relies on this to have room for its marker byte. */
  uint32_t used; /* bytes waiting in buffer */
  unsigned char buffer[64];
} md5_ctx;

_Static_assert(sizeof(md5_ctx) <= HASH_CONTEXT_SIZE, "the MD5 context fits the caller's storage");
_Static_assert(alignof(md5_ctx) <= alignof(HASH_CONTEXT), "the caller's storage is aligned enough");

/* Copying the bytes lets p have any alignment, which matters because HASH_Update hashes directly
   from the caller's data. */
static uint32_t load_le32(const unsigned char *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
#else
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
#endif
}

static void store_le32(unsigned char *p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  memcpy(p, &v, 4);
#else
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
#endif
}

/* Keeps a + X[k] + T summed before the round function joins in: clang
 * otherwise reassociates the additions onto the critical path (gcc keeps
 * the written order on its own). */
#if defined(__clang__)
#define KEEP(x) __asm__("" : "+r"(x))
#else
#define KEEP(x) ((void)0)
#endif

/* The shift must lie in 1..31, as a shift by 32 is undefined; the amounts used here run from 4 to
   23. */
#define ROTL(x, s) (((x) << (s)) | ((x) >> (32 - (s))))

/* Each step's critical path runs through the newest word b; the forms
 * below keep the work after b is known short. F and I need two operations
 * on b, H one (c ^ d is ready early), and G is split into two terms that
 * are added separately, so only (b & d) waits for b. */
#define F(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define H(b, c, d) ((b) ^ ((c) ^ (d)))
#define I(b, c, d) ((c) ^ ((b) | ~(d)))

/* Needs X(k), the block's word k, defined where it is expanded. The result replaces a, which
   thereby becomes the newest word; the calls rotate their arguments (a b c d, then d a b c, and so
   on) instead of moving four values at each step. */
#define STEP(f, a, b, c, d, k, t, s) \
  do {                               \
    (a) += X(k) + (t);               \
    KEEP(a);                         \
    (a) += f((b), (c), (d));         \
    (a) = ROTL((a), (s));            \
    (a) += (b);                      \
  } while (0)

/* The round function here is (d & b) | (~d & c). Its two terms never have a set bit in common, so
   adding them one after the other gives the same sum as adding their OR. */
#define STEP_G(a, b, c, d, k, t, s) \
  do {                              \
    (a) += X(k) + (t);              \
    (a) += ~(d) & (c);              \
    KEEP(a);                        \
    (a) += (d) & (b);               \
    (a) = ROTL((a), (s));           \
    (a) += (b);                     \
  } while (0)

#if defined(__OPTIMIZE_SIZE__)
/* Built for size (MinSizeRel, the device build): the 64 steps as a loop
 * over their constants, a fraction of the unrolled code. */
static const uint32_t md5_t[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu,
    0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu,
    0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau,
    0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu,
    0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u,
    0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u,
    0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u,
    0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};
/* Four shift amounts for each round, used in turn. Step 21 is in round 1 with i & 3 equal to 1, so
   it takes entry 5, a shift of 9. */
static const unsigned char md5_s[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

static void md5_blocks(uint32_t state[4], const unsigned char *p, size_t nblocks) {
  for (; nblocks; --nblocks, p += 64) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (unsigned i = 0; i < 64; ++i) {
      const unsigned round = i >> 4;
      uint32_t f;
      unsigned k;
      if (round == 0) {
        f = F(b, c, d), k = i;
      } else if (round == 1) {
        /* k may exceed 15 here and is reduced when the word is loaded: step 19 gives 5 * 19 + 1 =
           96, and 96 & 15 selects word 0. */
        f = (b & d) | (c & ~d), k = 5 * i + 1;
      } else if (round == 2) {
        f = H(b, c, d), k = 3 * i + 5;
      } else {
        f = I(b, c, d), k = 7 * i;
      }
      const uint32_t sum = a + f + md5_t[i] + load_le32(p + 4 * (k & 15));
      const unsigned shift = md5_s[round * 4 + (i & 3)];
      /* The old a is already part of sum, so it can be overwritten. The moves must run in this
         order, and before b changes, for each word to receive its neighbour's old value. */
      a = d;
      d = c;
      c = b;
      b += (sum << shift) | (sum >> (32 - shift));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
}
#else
/* Hashes nblocks consecutive 64-byte blocks at p. */
static void md5_blocks(uint32_t state[4], const unsigned char *p, size_t nblocks) {
  /* The state lives in locals across all the blocks and is written back once after the loop. */
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; nblocks; --nblocks, p += 64) {
#define X(k) load_le32(p + 4 * (k))
    /* The values before this block, added back in after its 64 steps. */
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

    STEP(F, a, b, c, d, 0, 0xd76aa478u, 7);
    STEP(F, d, a, b, c, 1, 0xe8c7b756u, 12);
    STEP(F, c, d, a, b, 2, 0x242070dbu, 17);
    STEP(F, b, c, d, a, 3, 0xc1bdceeeu, 22);
    STEP(F, a, b, c, d, 4, 0xf57c0fafu, 7);
    STEP(F, d, a, b, c, 5, 0x4787c62au, 12);
    STEP(F, c, d, a, b, 6, 0xa8304613u, 17);
    STEP(F, b, c, d, a, 7, 0xfd469501u, 22);
    STEP(F, a, b, c, d, 8, 0x698098d8u, 7);
    STEP(F, d, a, b, c, 9, 0x8b44f7afu, 12);
    STEP(F, c, d, a, b, 10, 0xffff5bb1u, 17);
    STEP(F, b, c, d, a, 11, 0x895cd7beu, 22);
    STEP(F, a, b, c, d, 12, 0x6b901122u, 7);
    STEP(F, d, a, b, c, 13, 0xfd987193u, 12);
    STEP(F, c, d, a, b, 14, 0xa679438eu, 17);
    STEP(F, b, c, d, a, 15, 0x49b40821u, 22);

    /* The second round takes the message words from 1 in strides of 5, modulo 16: 1, 6, 11, 0 and
       so on. */
    STEP_G(a, b, c, d, 1, 0xf61e2562u, 5);
    STEP_G(d, a, b, c, 6, 0xc040b340u, 9);
    STEP_G(c, d, a, b, 11, 0x265e5a51u, 14);
    STEP_G(b, c, d, a, 0, 0xe9b6c7aau, 20);
    STEP_G(a, b, c, d, 5, 0xd62f105du, 5);
    STEP_G(d, a, b, c, 10, 0x02441453u, 9);
    STEP_G(c, d, a, b, 15, 0xd8a1e681u, 14);
    STEP_G(b, c, d, a, 4, 0xe7d3fbc8u, 20);
    STEP_G(a, b, c, d, 9, 0x21e1cde6u, 5);
    STEP_G(d, a, b, c, 14, 0xc33707d6u, 9);
    STEP_G(c, d, a, b, 3, 0xf4d50d87u, 14);
    STEP_G(b, c, d, a, 8, 0x455a14edu, 20);
    STEP_G(a, b, c, d, 13, 0xa9e3e905u, 5);
    STEP_G(d, a, b, c, 2, 0xfcefa3f8u, 9);
    STEP_G(c, d, a, b, 7, 0x676f02d9u, 14);
    STEP_G(b, c, d, a, 12, 0x8d2a4c8au, 20);

    /* The third round starts at word 5 and strides by 3, modulo 16. */
    STEP(H, a, b, c, d, 5, 0xfffa3942u, 4);
    STEP(H, d, a, b, c, 8, 0x8771f681u, 11);
    STEP(H, c, d, a, b, 11, 0x6d9d6122u, 16);
    STEP(H, b, c, d, a, 14, 0xfde5380cu, 23);
    STEP(H, a, b, c, d, 1, 0xa4beea44u, 4);
    STEP(H, d, a, b, c, 4, 0x4bdecfa9u, 11);
    STEP(H, c, d, a, b, 7, 0xf6bb4b60u, 16);
    STEP(H, b, c, d, a, 10, 0xbebfbc70u, 23);
    STEP(H, a, b, c, d, 13, 0x289b7ec6u, 4);
    STEP(H, d, a, b, c, 0, 0xeaa127fau, 11);
    STEP(H, c, d, a, b, 3, 0xd4ef3085u, 16);
    STEP(H, b, c, d, a, 6, 0x04881d05u, 23);
    STEP(H, a, b, c, d, 9, 0xd9d4d039u, 4);
    STEP(H, d, a, b, c, 12, 0xe6db99e5u, 11);
    STEP(H, c, d, a, b, 15, 0x1fa27cf8u, 16);
    STEP(H, b, c, d, a, 2, 0xc4ac5665u, 23);

    /* The fourth round starts at word 0 and strides by 7, modulo 16. */
    STEP(I, a, b, c, d, 0, 0xf4292244u, 6);
    STEP(I, d, a, b, c, 7, 0x432aff97u, 10);
    STEP(I, c, d, a, b, 14, 0xab9423a7u, 15);
    STEP(I, b, c, d, a, 5, 0xfc93a039u, 21);
    STEP(I, a, b, c, d, 12, 0x655b59c3u, 6);
    STEP(I, d, a, b, c, 3, 0x8f0ccc92u, 10);
    STEP(I, c, d, a, b, 10, 0xffeff47du, 15);
    STEP(I, b, c, d, a, 1, 0x85845dd1u, 21);
    STEP(I, a, b, c, d, 8, 0x6fa87e4fu, 6);
    STEP(I, d, a, b, c, 15, 0xfe2ce6e0u, 10);
    STEP(I, c, d, a, b, 6, 0xa3014314u, 15);
    STEP(I, b, c, d, a, 13, 0x4e0811a1u, 21);
    STEP(I, a, b, c, d, 4, 0xf7537e82u, 6);
    STEP(I, d, a, b, c, 11, 0xbd3af235u, 10);
    STEP(I, c, d, a, b, 2, 0x2ad7d2bbu, 15);
    STEP(I, b, c, d, a, 9, 0xeb86d391u, 21);

    /* Without this addition the steps could be run backwards from the result, as each one is
       invertible when the block is known. */
    a += a0;
    b += b0;
    c += c0;
    d += d0;
#undef X
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}
#endif

const HASH_ENVIRON *MD5_Environ(void) { return &md5_environ; }

/* Must come before the first HASH_Update, because it sets every field the other calls read except
   the buffer, whose content counts only up to used. A null env selects the MD5 descriptor. */
int HASH_Init(HASH_CONTEXT *context, const HASH_ENVIRON *env) {
  md5_ctx *ctx = (md5_ctx *)context;
  ctx->state[0] = 0x67452301u;
  ctx->state[1] = 0xefcdab89u;
  ctx->state[2] = 0x98badcfeu;
  ctx->state[3] = 0x10325476u;
  ctx->length = 0;
  ctx->env = env ? env : &md5_environ;
  ctx->used = 0;
  return 0;
}

/* Input may be cut up in any way without changing the digest. With 60 bytes waiting and 200
   arriving, 4 complete the buffer, 192 are hashed as three blocks in place and the last 4 are
   kept. */
int HASH_Update(HASH_CONTEXT *context, const void *data, size_t length) {
  md5_ctx *ctx = (md5_ctx *)context;
  const unsigned char *p = data;
  /* Leaving here keeps a null data pointer with zero length away from memcpy. */
  if (!length) return 0;
  ctx->length += length;
  if (ctx->used) {
    size_t take = 64 - ctx->used;
    if (take > length) take = length;
    memcpy(ctx->buffer + ctx->used, p, take);
    ctx->used += (uint32_t)take;
    p += take;
    length -= take;
    /* The input ran out before the buffer was full, so there is nothing to hash yet. */
    if (ctx->used < 64) return 0;
    md5_blocks(ctx->state, ctx->buffer, 1);
    ctx->used = 0;
  }
  /* The buffer is empty at this point, so hashing from the caller's data keeps the bytes in order. */
  if (length >= 64) {
    size_t n = length / 64;
    md5_blocks(ctx->state, p, n); /* straight from the caller's data */
    p += n * 64;
    length -= n * 64;
  }
  if (length) {
    memcpy(ctx->buffer, p, length);
    ctx->used = (uint32_t)length;
  }
  return 0;
}

int HASH_Final(HASH_CONTEXT *context, unsigned char *digest, size_t *length) {
  md5_ctx *ctx = (md5_ctx *)context;
  /* MD5 records the message length in bits, modulo 2^64. It is taken from length, which the
     padding below does not touch. */
  const uint64_t bits = ctx->length << 3;
  size_t used = ctx->used;
  ctx->buffer[used++] = 0x80;
  /* The length field needs the last 8 bytes of a block. With 55 bytes waiting the marker makes 56
     and one block is enough; with 56 it makes 57, so this block is filled with zeros and the
     length goes into a second one. */
  if (used > 56) {
    memset(ctx->buffer + used, 0, 64 - used);
    md5_blocks(ctx->state, ctx->buffer, 1);
    used = 0;
  }
  memset(ctx->buffer + used, 0, 56 - used);
  /* The low half of the bit count comes first, as MD5 is little-endian throughout. */
  store_le32(ctx->buffer + 56, (uint32_t)bits);
  store_le32(ctx->buffer + 60, (uint32_t)(bits >> 32));
  md5_blocks(ctx->state, ctx->buffer, 1);
  for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, ctx->state[i]);
  /* The size is added to *length, not assigned, so the caller must have given it a value
     beforehand. */
  if (length) *length += 16;
  memset(ctx, 0, sizeof *ctx); /* finished: nothing of the input stays */
  return 0;
}

#if defined(__OPTIMIZE_SIZE__)
/* text must hold 2 * length + 1 characters, the last for the terminator. */
int HASH_Hash2Hex(const unsigned char *digest, char *text, size_t length) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 15];
  }
  text[2 * length] = '\0';
  return 0;
}
#else
/* The two digits of every byte value, so that each byte costs one copy. */
#define HEX_ROW(h) h "0" h "1" h "2" h "3" h "4" h "5" h "6" h "7" h "8" h "9" h "a" h "b" h "c" h "d" h "e" h "f"
/* The pair for byte value v starts at offset 2 * v: 0xa7 is 167, and its digits are at 334. */
static const char hex_pairs[] = HEX_ROW("0") HEX_ROW("1") HEX_ROW("2") HEX_ROW("3") HEX_ROW("4") HEX_ROW("5")
    HEX_ROW("6") HEX_ROW("7") HEX_ROW("8") HEX_ROW("9") HEX_ROW("a") HEX_ROW("b") HEX_ROW("c") HEX_ROW("d")
        HEX_ROW("e") HEX_ROW("f");
_Static_assert(sizeof hex_pairs == 2 * 256 + 1, "two digits for each byte value");

/* Needs room for 2 * length + 1 characters in text, the terminator included. */
int HASH_Hash2Hex(const unsigned char *digest, char *text, size_t length) {
  for (size_t i = 0; i < length; ++i) memcpy(text + 2 * i, hex_pairs + 2 * digest[i], 2);
  text[2 * length] = '\0';
  return 0;
}
#endif
