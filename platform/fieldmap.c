/* Field map: a newest-first singly linked list of entries, each one
 * allocation with its key inline. A request holds a dozen or so fields,
 * so a short list walk beats hashing; lookups start at the newest entry,
 * which is what makes a later add win. */
#include "zelcsock.h"

#include <stdio.h>
#include <string.h>

typedef struct cmm_node {
  struct cmm_node *older; /* lookup order */
  struct cmm_node *newer; /* cmm_debug order */
  void *value;
  size_t key_len;
  char key[]; /* terminated copy */
} cmm_node;

struct cmm_map {
  cmm_node *newest;
  cmm_node *oldest;
  cmm_value_free_fn value_free;
};

static unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

static int key_equal(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower((unsigned char)a[i]) != ascii_lower((unsigned char)b[i])) return 0;
  return 1;
}

static const cmm_node *find_node(const cmm_map *map, const char *key) {
  if (!map || !key) return NULL;
  size_t n = strlen(key);
  for (const cmm_node *e = map->newest; e; e = e->older)
    if (e->key_len == n && key_equal(e->key, key, n)) return e;
  return NULL;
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
  size_t n = strlen(key);
  cmm_node *e = slab_dcalloc(1, sizeof *e + n + 1, "zelcsock", __LINE__);
  if (!e) return 0;
  memcpy(e->key, key, n + 1);
  e->key_len = n;
  e->value = value;
  e->older = map->newest;
  if (map->newest)
    map->newest->newer = e;
  else
    map->oldest = e;
  map->newest = e;
  return 1;
}

void *cmm_find_first_value(const cmm_map *map, const char *key) {
  const cmm_node *e = find_node(map, key);
  return e ? e->value : NULL;
}

int cmm_contains(const cmm_map *map, const char *key) { return find_node(map, key) != NULL; }

void cmm_free(cmm_map *map) {
  if (!map) return;
  cmm_node *e = map->newest;
  while (e) {
    cmm_node *older = e->older;
    if (map->value_free && e->value) map->value_free(e->value);
    slab_cbcontext_free(e);
    e = older;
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
