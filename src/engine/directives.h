/* The directives of a header value that the library reads: how the
 * parser knows their names, and the marks it makes of them while it takes
 * the value apart, so that an intake can know which came (and which came
 * empty) without looking each one up. */
#ifndef ZELAUTH_ENGINE_DIRECTIVES_H
#define ZELAUTH_ENGINE_DIRECTIVES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ascii.h"
#include "zelauth.h"

namespace zelauth_internal {

/* A bit for each directive name read (ignoring case). */
enum : uint32_t {
  kDirectiveNc = 1u << 0,
  kDirectiveUri = 1u << 1,
  kDirectiveQop = 1u << 2,
  kDirectiveRealm = 1u << 3,
  kDirectiveNonce = 1u << 4,
  kDirectiveStale = 1u << 5,
  kDirectiveCnonce = 1u << 6,
  kDirectiveOpaque = 1u << 7,
  kDirectiveCharset = 1u << 8,
  kDirectiveResponse = 1u << 9,
  kDirectiveUsername = 1u << 10,
  kDirectiveUserhash = 1u << 11,
  kDirectiveAlgorithm = 1u << 12,
  kDirectiveUsernameExt = 1u << 13,  // username*
};

/* The request's own fields (zel_password_hash, zel_entity_body_hash, ...)
 * share the map with the directives: a name of theirs from a peer would
 * stand where the caller's value belongs until the caller stores one. */
inline constexpr uint32_t kInternalName = ~uint32_t{0};

/* Whether the n bytes at name (1 to 9, no NUL among them) equal word (as
 * long, in lower case) ignoring ASCII case. Outside the size-optimised
 * build a word at a time: the name's letters put in lower case eight at
 * once (adding 0x3f to a byte's low seven bits sets its top bit from 'A'
 * up, adding 0x25 from past 'Z'), both read with the same overlapping
 * loads. */
inline bool name_is(const char *name, const char *word, size_t n) noexcept {
#ifdef __OPTIMIZE_SIZE__
  return ascii_equal_n(name, word, n);
#else
  auto load = [](const char *p, size_t k) {  // k from 1 to 8 bytes
    uint32_t a = 0, b = 0;
    if (k >= 4) {
      memcpy(&a, p, 4);
      memcpy(&b, p + k - 4, 4);
    } else {
      a = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[k / 2]) << 8 |
          static_cast<uint32_t>(static_cast<unsigned char>(p[k - 1])) << 16;
    }
    return static_cast<uint64_t>(a) | static_cast<uint64_t>(b) << 32;
  };
  auto lower = [](uint64_t w) {
    const uint64_t low7 = w & 0x7f7f7f7f7f7f7f7full;
    const uint64_t upper = (low7 + 0x3f3f3f3f3f3f3f3full) & ~(low7 + 0x2525252525252525ull) & ~w & 0x8080808080808080ull;
    return w | upper >> 2;
  };
  const size_t head = n < 8 ? n : 8;
  if (lower(load(name, head)) != load(word, head)) return false;
  return n <= 8 || ascii_lower(static_cast<unsigned char>(name[n - 1])) == static_cast<unsigned char>(word[n - 1]);
#endif
}

/* A bit for each directive name that a server or client reads, found by
 * its length and first letter with at most one comparison; kInternalName
 * for a name of the request's own fields; 0 for other names. RFC 7235
 * section 2.1: each parameter name occurs only once. */
inline uint32_t read_directive_bit(const char *name, size_t length) noexcept {
  const char *known = nullptr;
  uint32_t bit = 0;
  switch (length) {
    case 2: known = "nc", bit = kDirectiveNc; break;
    case 3: (name[0] | 0x20) == 'u' ? (known = "uri", bit = kDirectiveUri) : (known = "qop", bit = kDirectiveQop); break;
    case 5:
      switch (name[0] | 0x20) {
        case 'r': known = "realm", bit = kDirectiveRealm; break;
        case 'n': known = "nonce", bit = kDirectiveNonce; break;
        default: known = "stale", bit = kDirectiveStale; break;
      }
      break;
    case 6:
      (name[0] | 0x20) == 'c' ? (known = "cnonce", bit = kDirectiveCnonce) : (known = "opaque", bit = kDirectiveOpaque);
      break;
    case 7: known = "charset", bit = kDirectiveCharset; break;
    case 8:
      if ((name[0] | 0x20) == 'r') known = "response", bit = kDirectiveResponse;
      else if ((name[4] | 0x20) == 'n') known = "username", bit = kDirectiveUsername;
      else known = "userhash", bit = kDirectiveUserhash;
      break;
    case 9:
      (name[0] | 0x20) == 'a' ? (known = "algorithm", bit = kDirectiveAlgorithm)
                              : (known = "username*", bit = kDirectiveUsernameExt);
      break;
    default: return length >= 10 && name_is(name, "zel_", 4) ? kInternalName : 0;  // all are longer
  }
  return name_is(name, known, length) ? bit : 0;
}

/* What a strict parse saw of those: each directive given (once: there a
 * repeat is a bad header), and each given with a value that is not empty. */
struct directive_summary {
  uint32_t given = 0;
  uint32_t filled = 0;
};

/* auth___parse_from_http_header; strict, as a server takes in an answer,
 * it also refuses a read directive given twice or one named like the
 * request's own fields (AUTH_ERR_BAD_HEADER), and then fills summary (when
 * not null, and only when it returns AUTH_OK). */
auth_error parse_from_http_header(const char *method, const char *header, auth_request **out, bool strict,
                                  directive_summary *summary) noexcept;

/* The header parser's reading of one header value without a request:
 * *scheme as auth___parse_from_http_header sets it (AUTH_SCHEME_UNKNOWN
 * without a scheme word), and the value of the directive name as the
 * parsed request's map would hold it (its last, names ignoring case,
 * quoted-pairs unescaped) into value (size bytes, truncated, terminated),
 * *length its full length. refused: the parse would fail on the text
 * (no scheme word, a token without '=', too many directives). */
enum class directive_read { found, absent, refused, no_memory };
directive_read read_directive(const char *header, const char *name, auth_scheme *scheme, char *value, size_t size,
                              size_t *length) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_DIRECTIVES_H */
