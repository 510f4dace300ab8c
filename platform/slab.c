/* Placeholder definitions; being written. */
#include "zelcsock.h"
#include <stddef.h>

char * slab_dstrdup(const char *text, const char *unit, int line) { (void)0; return NULL; }
char * slab_dstrndup(const char *text, size_t n, const char *unit, int line) { (void)0; return NULL; }
void slab_cbcontext_free(void *block) { (void)0; }
void slab_set_fault_hook(slab_fault_fn hook, void *user) { (void)0; }
