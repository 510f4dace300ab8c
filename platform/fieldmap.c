/* Placeholder definitions; being written. */
#include "zelcsock.h"
#include <stddef.h>

cmm_map * cmm_create(uint32_t size_hint, int flags, int reserved, cmm_value_free_fn value_free) { (void)0; return NULL; }
int cmm_add_item(cmm_map *map, const char *key, void *value) { (void)0; return 0; }
void * cmm_find_first_value(const cmm_map *map, const char *key) { (void)0; return NULL; }
int cmm_contains(const cmm_map *map, const char *key) { (void)0; return 0; }
void cmm_free(cmm_map *map) { (void)0; }
void cmm_debug(debug_handle *handle, const cmm_map *map, const char *name, cmm_value2str_fn value2str) { (void)0; }
