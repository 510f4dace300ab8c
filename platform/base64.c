/* Base64 (RFC 4648 section 4): padded output, no line breaks. */
#include "zelcsock.h"

#include <limits.h>
#include <stdint.h>

static const char alphabet[64] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Value of a Base64 digit, or -1. */
static int digit_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

/* n / 3. Where size_t has 32 bits, as one widening multiply: a 32-bit ARM
 * without a divide instruction would otherwise call libgcc's division
 * (600 bytes of code in a size-optimised build). Exact for every n below
 * 2^32: 0xAAAAAAAB / 2^33 exceeds 1/3 by less than 1 / (3 * 2^33). */
static size_t third(size_t n) {
#if SIZE_MAX == UINT32_MAX
  return (size_t)(((uint64_t)n * 0xAAAAAAABu) >> 33);
#else
  return n / 3;
#endif
}

size_t cbase64_encode_size(int flags, size_t length, int line_len, int reserved) {
  (void)flags;
  (void)line_len;
  (void)reserved;
  size_t groups = third(length);
  groups += length - groups * 3 != 0;
  if (groups > (SIZE_MAX - 1) / 4) return 0; /* no buffer can hold it */
  return groups * 4 + 1;
}

int cbase64_encode(int flags, char *buffer, size_t size, const void *data, size_t length, int line_len,
                   int reserved) {
  size_t need = cbase64_encode_size(flags, length, line_len, reserved);
  if (!buffer || need == 0 || size < need || need - 1 > INT_MAX || (!data && length)) return -1;
  const unsigned char *in = data;
  char *out = buffer;
#if defined(__OPTIMIZE_SIZE__)
  /* The size-optimised build: one loop, the last group padded in it. */
  for (size_t i = 0; i < length; i += 3) {
    const size_t left = length - i;
    uint32_t v = (uint32_t)in[i] << 16;
    if (left > 1) v |= (uint32_t)in[i + 1] << 8;
    if (left > 2) v |= in[i + 2];
    *out++ = alphabet[v >> 18];
    *out++ = alphabet[(v >> 12) & 63];
    *out++ = left > 1 ? alphabet[(v >> 6) & 63] : '=';
    *out++ = left > 2 ? alphabet[v & 63] : '=';
  }
#else
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (uint32_t)in[i] << 16 | (uint32_t)in[i + 1] << 8 | in[i + 2];
    *out++ = alphabet[v >> 18];
    *out++ = alphabet[(v >> 12) & 63];
    *out++ = alphabet[(v >> 6) & 63];
    *out++ = alphabet[v & 63];
  }
  if (i < length) {
    uint32_t v = (uint32_t)in[i] << 16;
    if (i + 1 < length) v |= (uint32_t)in[i + 1] << 8;
    *out++ = alphabet[v >> 18];
    *out++ = alphabet[(v >> 12) & 63];
    *out++ = i + 1 < length ? alphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
#endif
  *out = '\0';
  return (int)(out - buffer);
}

/* Digits of text before the padding: decoding stops at the first '=', so
 * at most the characters before the trailing run of '=' yield bytes. */
size_t cbase64_decode_size(int flags, const char *text, size_t length) {
  (void)flags;
  if (!text) return 0;
  while (length && text[length - 1] == '=') --length;
  static const size_t tail[4] = {0, 0, 1, 2};
  return length / 4 * 3 + tail[length % 4];
}

/* Decoding ends at the first '=' or NUL (or after length characters).
 * Missing padding is accepted; a lone final digit yields nothing. Any
 * other character outside the alphabet gives -1, as does a buffer too
 * small for the bytes; the bytes decoded before stay in the buffer. */
int cbase64_decode(int flags, void *buffer, size_t size, const char *text, size_t length) {
  (void)flags;
  if (!text || (!buffer && size)) return -1;
  if (size > INT_MAX) size = INT_MAX;
  unsigned char *out = buffer;
  size_t written = 0;
  uint32_t bits = 0;
  int nbits = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c == '=' || c == '\0') break;
    int v = digit_value(c);
    if (v < 0) return -1;
    bits = (bits << 6 | (uint32_t)v) & 0xffffff;
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      if (written >= size) return -1;
      out[written++] = (unsigned char)(bits >> nbits);
    }
  }
  return (int)written;
}
