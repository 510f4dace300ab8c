/* Text helpers: in-place trimming and unquoting, quote-aware search,
 * owned-text setters and null-safe comparisons. */
#include "zelcsock.h"

#include <string.h>

#include "ascii.h"
#include "unit_tag.h"

char *str_trim(char *text) {
  if (!text) return NULL;
  size_t start = 0, end = strlen(text);
  while (start < end && ascii_is_space((unsigned char)text[start])) ++start;
  while (end > start && ascii_is_space((unsigned char)text[end - 1])) --end;
  if (start) memmove(text, text + start, end - start);
  text[end - start] = '\0';
  return text;
}

char *str_unquote(char *text) {
  if (!text) return NULL;
  size_t len = strlen(text);
  if (len >= 2 && text[0] == '"' && text[len - 1] == '"') {
    memmove(text, text + 1, len - 2);
    text[len - 2] = '\0';
  }
  return text;
}

char *str_find_unquoted_char(const char *text, int c) {
  if (!text) return NULL;
  int quoted = 0;
  for (const char *p = text; *p; ++p) {
    if (!quoted && *p == (char)c) return (char *)p;
    if (*p == '"') quoted = !quoted;
  }
  return NULL;
}

void str___clear_text(char **text) {
  if (!text) return;
  slab_cbcontext_free(*text);
  *text = NULL;
}

char *str___set_text_not_null(char **field, const char *value) {
  if (!field || !value) return NULL;
  char *copy = slab_dstrdup(value, ZEL_TAG);
  if (!copy) return NULL;
  slab_cbcontext_free(*field);
  *field = copy;
  return copy;
}

int strcmp_safe(const char *a, const char *b) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  return strcmp(a, b);
}

int strcasecmp_safe(const char *a, const char *b) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  if (strcmp(a, b) == 0) return 0; /* the usual case, and fast */
  const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
  for (;; ++x, ++y) {
    if (*x == *y) { /* the usual case: no folding needed */
      if (!*x) return 0;
      continue;
    }
    unsigned char cx = ascii_lower(*x), cy = ascii_lower(*y);
    if (cx != cy) return (int)cx - (int)cy;
  }
}
