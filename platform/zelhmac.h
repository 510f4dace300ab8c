/* zelhmac: the hash service of the platform layer (libzelhmac.so.2).
 * MD5 (RFC 1321) behind an algorithm descriptor and a caller-owned context. */
#ifndef ZELHMAC_H
#define ZELHMAC_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ZELHMAC_API __attribute__((visibility("default")))
#else
#define ZELHMAC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Storage for one computation: 220 bytes, 8-aligned, owned by the caller. */
#define HASH_CONTEXT_SIZE 220
typedef union HASH_CONTEXT {
  uint64_t align_;
  unsigned char space[HASH_CONTEXT_SIZE];
} HASH_CONTEXT;

/* Largest digest a HASH_Final buffer must hold. */
#define HASH_MAX_DIGEST 64

typedef struct HASH_ENVIRON HASH_ENVIRON;

/* Descriptor of MD5; constant, never released. */
ZELHMAC_API const HASH_ENVIRON *MD5_Environ(void);
/* Prepares ctx for a new computation with env. Returns 0. */
ZELHMAC_API int HASH_Init(HASH_CONTEXT *ctx, const HASH_ENVIRON *env);
/* Adds length bytes at data. Returns 0. */
ZELHMAC_API int HASH_Update(HASH_CONTEXT *ctx, const void *data, size_t length);
/* Writes the digest into digest (HASH_MAX_DIGEST bytes) and adds its length
 * to *length (callers set it to 0). The context is finished. Returns 0. */
ZELHMAC_API int HASH_Final(HASH_CONTEXT *ctx, unsigned char *digest, size_t *length);
/* Two lower-case hex digits per byte into text (2 * length + 1 bytes,
 * terminated). Returns 0. */
ZELHMAC_API int HASH_Hash2Hex(const unsigned char *digest, char *text, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* ZELHMAC_H */
