/* RFC 5987 ext-values for user names outside ASCII. */
#include <string.h>

#include "engine/ext_value.h"
#include "engine/memory.h"
#include "ascii.h"

namespace zelauth_internal {

namespace {

/* attr-char of RFC 5987: ALPHA / DIGIT and "!#$&+-.^_`|~". */
bool is_attr_char(unsigned char c) {
  if (ascii_is_alnum(c)) return true;
  return c && strchr("!#$&+-.^_`|~", c) != nullptr;
}

/* Well-formed UTF-8 (RFC 3629): no overlong forms, surrogates or values
 * past U+10FFFF; no control characters (C0, DEL, C1). */
bool is_clean_utf8(const unsigned char *s, size_t n) {
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (ascii_is_control(c)) return false;
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xc2 && c <= 0xdf) len = 2, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) len = 3, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) len = 4, cp = c & 0x07;
    else return false;
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3f);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp < 0xa0))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

bool is_clean_utf8(const char *text) noexcept {
  return is_clean_utf8(reinterpret_cast<const unsigned char *>(text), strlen(text));
}

bool needs_ext_value(const char *text) noexcept {
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s; ++s)
    if (*s < 0x20 || *s >= 0x7f) return true;
  return false;
}

char *ext_value_encode(const char *text) noexcept {
  static constexpr char kPrefix[] = "UTF-8''";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  size_t n = sizeof kPrefix - 1;
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s; ++s)
    n += is_attr_char(*s) ? 1 : 3;
  auto *out = static_cast<char *>(ZA_CALLOC(n + 1, 1));
  if (!out) return nullptr;
  char *o = out;
  memcpy(o, kPrefix, sizeof kPrefix - 1);
  o += sizeof kPrefix - 1;
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s; ++s) {
    if (is_attr_char(*s)) {
      *o++ = static_cast<char>(*s);
    } else {
      *o++ = '%';
      *o++ = kDigits[*s >> 4];
      *o++ = kDigits[*s & 15];
    }
  }
  return out;
}

char *ext_value_decode(const char *value, bool *refused) noexcept {
  *refused = true;
  if (!value) return nullptr;
  const char *q1 = strchr(value, '\'');
  if (!q1) return nullptr;
  const char *q2 = strchr(q1 + 1, '\'');
  if (!q2) return nullptr;
  const bool utf8 = ascii_is_word(value, static_cast<size_t>(q1 - value), "UTF-8");
  const bool latin1 = ascii_is_word(value, static_cast<size_t>(q1 - value), "ISO-8859-1");
  if (!utf8 && !latin1) return nullptr;
  /* The language tag (RFC 5646) is letters, digits and hyphens, or empty. */
  for (const char *l = q1 + 1; l < q2; ++l)
    if (!ascii_is_alnum(static_cast<unsigned char>(*l)) && *l != '-') return nullptr;

  /* Decoded bytes first; a Latin-1 byte may become two bytes of UTF-8. */
  const char *p = q2 + 1;
  const size_t length = strlen(p);
  auto *out = static_cast<unsigned char *>(ZA_CALLOC(2 * length + 1, 1));
  if (!out) {
    *refused = false;
    return nullptr;
  }
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    unsigned byte;
    if (c == '%') {
      /* The text is terminated: a NUL stops the reading of digits. */
      const int hi = ascii_hex_value(static_cast<unsigned char>(p[i + 1]));
      const int lo = hi >= 0 ? ascii_hex_value(static_cast<unsigned char>(p[i + 2])) : -1;
      if (lo < 0) {
        slab_cbcontext_free(out);
        return nullptr;
      }
      byte = static_cast<unsigned>(hi << 4 | lo);
      i += 3;
    } else if (is_attr_char(c)) {
      byte = c;
      ++i;
    } else {
      slab_cbcontext_free(out);
      return nullptr;
    }
    if (latin1 && byte >= 0x80) {
      out[n++] = static_cast<unsigned char>(0xc0 | byte >> 6);
      out[n++] = static_cast<unsigned char>(0x80 | (byte & 0x3f));
    } else {
      out[n++] = static_cast<unsigned char>(byte);
    }
  }
  if (!is_clean_utf8(out, n)) {
    slab_cbcontext_free(out);
    return nullptr;
  }
  *refused = false;
  return reinterpret_cast<char *>(out);
}

}  // namespace zelauth_internal
