/* Texts joined in one new block of exactly their size: no formatting, and
 * no growing buffers that would leave copies of a secret behind. */
#ifndef ZELAUTH_ENGINE_TEXT_JOIN_H
#define ZELAUTH_ENGINE_TEXT_JOIN_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "engine/memory.h"
#include "ascii.h"
#include "short_copy.h"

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

/* What a value holds, as a writer must know it: control characters,
 * which no header value may carry (CR and LF would end the header, and
 * quoted-pair cannot carry them), and quotes or backslashes, which a
 * quoted string carries as quoted-pairs. Eight bytes at a time: the value
 * is scanned once, and the common value that needs no escaping is then
 * copied whole. */
struct value_scan {
  size_t length;
  bool control;
  bool special;
};

#ifdef __OPTIMIZE_SIZE__
/* The device build: a byte at a time (the words are two registers each on
 * a 32-bit target, and the code below is six times the size). */
inline value_scan scan_value(const char *value) {
  value_scan scan{0, false, false};
  const char *p = value;
  for (; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    scan.control |= ascii_is_control(c);
    scan.special |= c == '"' || c == '\\';
  }
  scan.length = static_cast<size_t>(p - value);
  return scan;
}
#else
inline value_scan scan_value(const char *value) {
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  /* The high bit of each byte of x that is below n (n at most 0x80), or
   * equal to c; a word with none is 0. */
  auto below = [](uint64_t x, uint64_t n) { return (x - ones * n) & ~x & highs; };
  auto equal = [&](uint64_t x, unsigned char c) { return below(x ^ (ones * c), 1); };
  const size_t n = strlen(value);
  uint64_t control = 0, special = 0;
  auto look = [&](uint64_t x) {
    control |= below(x, 0x20) | equal(x, 0x7f);
    special |= equal(x, '"') | equal(x, '\\');
  };
  uint64_t x;
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      memcpy(&x, value + i, 8);
      look(x);
    }
    if (i < n) {  // the last eight bytes, overlapping some already seen
      memcpy(&x, value + n - 8, 8);
      look(x);
    }
  } else if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, value, 4);
    memcpy(&b, value + n - 4, 4);
    look(static_cast<uint64_t>(a) << 32 | b);
  } else {
    x = ones * 'a';  // padded with a byte that is neither
    for (size_t k = 0; k < n; ++k) x = x << 8 | static_cast<unsigned char>(value[k]);
    look(x);
  }
  return value_scan{n, control != 0, special != 0};
}
#endif

/* Whether a value may stand unquoted: a token of RFC 7230. */
inline bool is_token(const char *value) {
  if (!*value) return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p; ++p)
    if (!ascii_is_tchar(*p)) return false;
  return true;
}

/* value as the inside of a quoted string into *out; false, with *out
 * untouched, for a value with a control character. */
inline bool quoted_value(const char *value, piece *out) {
  const value_scan scan = scan_value(value);
  if (scan.control) return false;
  *out = piece{value, scan.length, scan.special};
  return true;
}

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
      short_copy(out, p.text, p.length);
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

/* Joins an array of pieces (or its first count), tagged with the calling
 * unit and line. */
#define ZA_JOIN(pieces) \
  zelauth_internal::join((pieces), sizeof(pieces) / sizeof((pieces)[0]), ZEL_TAG)
#define ZA_JOIN_N(pieces, count) zelauth_internal::join((pieces), (count), ZEL_TAG)

#endif /* ZELAUTH_ENGINE_TEXT_JOIN_H */
