/* Texts joined in one new block of exactly their size: no formatting, and
 * no growing buffers that would leave copies of a secret behind. */
#ifndef ZELAUTH_ENGINE_TEXT_JOIN_H
#define ZELAUTH_ENGINE_TEXT_JOIN_H

#include <stddef.h>
#include <string.h>

#include "engine/memory.h"

namespace zelauth_internal {

/* A text and its length. A quoted piece is the inside of a quoted
 * string: join writes a backslash before each quote and backslash of it
 * (the quoted-pair of RFC 7230). */
struct piece {
  const char *text;
  size_t length;
  bool quoted = false;
};
template <size_t N>
constexpr piece lit(const char (&text)[N]) {
  return {text, N - 1};
}
inline piece str(const char *text) { return {text, strlen(text)}; }

/* The bytes a piece takes in the joined text. */
inline size_t joined_length(const piece &p) {
  size_t n = p.length;
  if (p.quoted)
    for (size_t i = 0; i < p.length; ++i) n += p.text[i] == '"' || p.text[i] == '\\';
  return n;
}

/* The count pieces one after another in a new terminated block tagged with
 * unit and line, or null. */
inline char *join(const piece *pieces, size_t count, const char *unit, int line) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += joined_length(pieces[i]);
  auto *text = static_cast<char *>(slab_dcalloc(total + 1, 1, unit, line));
  if (!text) return nullptr;
  char *out = text;
  for (size_t i = 0; i < count; ++i) {
    const piece &p = pieces[i];
    if (!p.quoted) {
      memcpy(out, p.text, p.length);
      out += p.length;
      continue;
    }
    for (size_t k = 0; k < p.length; ++k) {
      if (p.text[k] == '"' || p.text[k] == '\\') *out++ = '\\';
      *out++ = p.text[k];
    }
  }
  return text;
}

}  // namespace zelauth_internal

/* Joins an array of pieces, tagged with the calling unit and line. */
#define ZA_JOIN(pieces) \
  zelauth_internal::join((pieces), sizeof(pieces) / sizeof((pieces)[0]), ZA_UNIT, __LINE__)

#endif /* ZELAUTH_ENGINE_TEXT_JOIN_H */
