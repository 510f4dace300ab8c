/* Placeholder definitions; being written. */
#include "zelcsock.h"
#include <stddef.h>

size_t cbase64_encode_size(int flags, size_t length, int line_len, int reserved) { (void)0; return 0; }
int cbase64_encode(int flags, char *buffer, size_t size, const void *data, size_t length, int line_len, int reserved) { (void)0; return 0; }
size_t cbase64_decode_size(int flags, const char *text, size_t length) { (void)0; return 0; }
int cbase64_decode(int flags, void *buffer, size_t size, const char *text, size_t length) { (void)0; return 0; }
