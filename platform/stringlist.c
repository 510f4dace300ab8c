/* String lists: singly linked entries, each owning a copy of its text. */
#include "zelcsock.h"

#include <string.h>

#include "ascii.h"
#include "unit_tag.h"

/* New entry holding a copy of n bytes of text, or null. */
static stringlist *entry_new(const char *text, size_t n) {
  /* Zeroed memory leaves next null, so a new entry already ends its list. */
  stringlist *e = slab_dcalloc(1, sizeof *e, ZEL_TAG);
  if (!e) return NULL;
  e->str = slab_dstrndup(text, n, ZEL_TAG);
  if (!e->str) {
    slab_cbcontext_free(e);
    return NULL;
  }
  return e;
}

/* Returns the address of the null link at the end. For an empty list that is list itself, so
   appending needs no special case. */
static stringlist **list_tail(stringlist **list) {
  while (*list) list = &(*list)->next;
  return list;
}

int stringlist_append_string(stringlist **list, const char *text) {
  if (!list || !text) return -1;
  stringlist *e = entry_new(text, strlen(text));
  if (!e) return -1;
  *list_tail(list) = e;
  return 0;
}

/* Pieces are trimmed of white space but kept when empty: "a, ,b" split at "," gives "a", "" and
   "b". An empty or null sep yields a single entry. */
stringlist *stringlist_split(const char *text, const char *sep) {
  if (!text) return NULL;
  if (!sep) sep = "";
  stringlist *head = NULL, **tail = &head;
  const char *p = text;
  for (;;) {
    /* Each character of sep separates on its own; sep is not matched as a whole string. */
    size_t n = strcspn(p, sep);
    const char *b = p, *e = p + n;
    while (b < e && ascii_is_space((unsigned char)*b)) ++b;
    while (e > b && ascii_is_space((unsigned char)e[-1])) --e;
    stringlist *entry = entry_new(b, (size_t)(e - b));
    if (!entry) {
      stringlist_free(&head);
      return NULL;
    }
    *tail = entry;
    tail = &entry->next;
    /* p[n] is either a separator or the terminator. A separator at the very end therefore still
       produces one last empty entry. */
    if (!p[n]) break;
    p += n + 1;
  }
  return head;
}

/* The result follows the order of a and keeps its duplicates. Its entries are copies, so it is
   freed separately from both inputs; on failure it is left empty. */
int stringlist_intersect(const stringlist *a, const stringlist *b, stringlist **result) {
  if (!result) return -1;
  *result = NULL;
  stringlist **tail = result;
  for (; a; a = a->next) {
    if (!stringlist_in(b, a->str)) continue;
    stringlist *e = entry_new(a->str, strlen(a->str));
    if (!e) {
      stringlist_free(result);
      return -1;
    }
    *tail = e;
    tail = &e->next;
  }
  return 0;
}

int stringlist_in(const stringlist *list, const char *text) {
  if (!text) return 0;
  for (; list; list = list->next)
    if (list->str && strcmp(list->str, text) == 0) return 1;
  return 0;
}

int stringlist_casein(const stringlist *list, const char *text) {
  if (!text) return 0;
  for (; list; list = list->next)
    if (list->str && ascii_equal(text, list->str)) return 1;
  return 0;
}

/* An empty list gives an empty string, so null means that the allocation failed. The caller owns
   the text. */
char *stringlist_join(const stringlist *list, const char *sep) {
  if (!sep) sep = "";
  size_t seplen = strlen(sep), total = 0;
  for (const stringlist *e = list; e; e = e->next)
    total += (e->str ? strlen(e->str) : 0) + (e != list ? seplen : 0);
  char *text = slab_dcalloc(total + 1, 1, ZEL_TAG);
  if (!text) return NULL;
  char *w = text;
  for (const stringlist *e = list; e; e = e->next) {
    if (e != list) {
      memcpy(w, sep, seplen);
      w += seplen;
    }
    if (e->str) {
      size_t n = strlen(e->str);
      memcpy(w, e->str, n);
      w += n;
    }
  }
  *w = '\0';
  return text;
}

void stringlist_free(stringlist **list) {
  if (!list) return;
  stringlist *e = *list;
  while (e) {
    /* Read before the entry is freed, as e->next is gone afterwards. */
    stringlist *next = e->next;
    slab_cbcontext_free(e->str);
    slab_cbcontext_free(e);
    e = next;
  }
  *list = NULL;
}
