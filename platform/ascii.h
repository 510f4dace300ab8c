/* ASCII character classes and case folding, shared by the platform layer
 * (C) and the library (C++). Private: never installed. Whatever the locale,
 * the same bytes give the same answers, as the protocol texts need. */
#ifndef ZEL_ASCII_H
#define ZEL_ASCII_H

#include <stddef.h>
#include <string.h>

/* White space: space, and tab through carriage return. */
static inline int ascii_is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* The control characters of ASCII: C0 and DEL. */
static inline int ascii_is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

/* Letters and digits. */
static inline int ascii_is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

/* A tchar of RFC 7230 §3.2.6: a letter, a digit or one of !#$%&'*+-.^_`|~. */
static inline int ascii_is_tchar(unsigned char c) {
  return ascii_is_alnum(c) || (c && strchr("!#$%&'*+-.^_`|~", c) != NULL);
}

/* The lower case of an ASCII letter; any other byte as it is. */
static inline unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

/* The value of a hexadecimal digit in either case; -1 for any other byte. */
static inline int ascii_hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/* Whether the n bytes at a and at b are equal ignoring ASCII case; a NUL
 * in one matches only a NUL in the other. */
static inline int ascii_equal_n(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower((unsigned char)a[i]) != ascii_lower((unsigned char)b[i])) return 0;
  return 1;
}

/* Whether the terminated text is word, ignoring ASCII case. */
static inline int ascii_equal(const char *text, const char *word) {
  const size_t n = strlen(word);
  return ascii_equal_n(text, word, n) && text[n] == '\0';
}

/* Whether the n bytes at text are word, ignoring ASCII case. */
static inline int ascii_is_word(const char *text, size_t n, const char *word) {
  return strlen(word) == n && ascii_equal_n(text, word, n);
}

#endif /* ZEL_ASCII_H */
