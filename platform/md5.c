/* Placeholder definitions; being written. */
#include "zelhmac.h"
#include <stddef.h>

const HASH_ENVIRON * MD5_Environ(void) { (void)0; return NULL; }
int HASH_Init(HASH_CONTEXT *ctx, const HASH_ENVIRON *env) { (void)0; return 0; }
int HASH_Update(HASH_CONTEXT *ctx, const void *data, size_t length) { (void)0; return 0; }
int HASH_Final(HASH_CONTEXT *ctx, unsigned char *digest, size_t *length) { (void)0; return 0; }
int HASH_Hash2Hex(const unsigned char *digest, char *text, size_t length) { (void)0; return 0; }
