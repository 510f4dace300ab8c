/* The client's choice among several challenges (RFC 7235 §4.1 allows
 * several in one WWW-Authenticate value and several values): the Digest
 * challenge with the strongest algorithm the configuration accepts. */
#include "engine/algorithm.h"
#include "engine/directives.h"
#include "engine/memory.h"
#include "ascii.h"
#include "client/challenge_select.h"

#if !defined(__OPTIMIZE_SIZE__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelauth_internal {

namespace {

bool is_ows(unsigned char c) { return c == ' ' || c == '\t'; }

const char *skip_ows(const char *p) {
  while (is_ows(static_cast<unsigned char>(*p))) ++p;
  return p;
}

/* Whether the element at s (past its white space) begins a challenge: a
 * token not followed by '=' ("Scheme", "Scheme token68" or "Scheme
 * name=value"). */
bool begins_challenge(const char *s) {
  const char *e = s;
  while (ascii_is_tchar(static_cast<unsigned char>(*e))) ++e;
  return e > s && *skip_ows(e) != '=';
}

/* The end of the element at p: the next comma outside a quoted string
 * (backslash escapes inside one), or the end of the text; the header
 * parser's token_end reads the same (engine/list_element.h). */
const char *element_end(const char *p) {
  /* The C library's span scans, many bytes a step, between the bytes that
   * matter: a comma or quote outside, a quote or backslash inside. */
  for (;;) {
    p += strcspn(p, ",\"");
    if (*p != '"') return p;
    for (++p;;) {
      p += strcspn(p, "\"\\");
      if (*p == '\0') return p;
      if (*p == '"') break;
      if (p[1] == '\0') return p + 1;  // a backslash at the end escapes nothing
      p += 2;
    }
    ++p;
  }
}

}  // namespace

size_t split_challenges(const char *value, challenge_span *out, size_t max) noexcept {
  size_t n = 0;
  const char *p = value;
  while (*p) {
    const char *s = skip_ows(p);
    const bool starts = begins_challenge(s);
    const char *end = element_end(s);
    if (starts || n == 0) {
      if (n == max) return max + 1;
      out[n++] = challenge_span{s, end};
    } else {
      out[n - 1].end = end;
    }
    p = *end ? end + 1 : end;
  }
  /* Trailing white space and commas belong to no challenge. */
  for (size_t i = 0; i < n; ++i) {
    const char *&end = out[i].end;
    while (end > out[i].begin && (is_ows(static_cast<unsigned char>(end[-1])) || end[-1] == ',')) --end;
  }
  return n;
}

auth_scheme challenge_scheme(const challenge_span &c) noexcept {
  const char *e = c.begin;
  while (e < c.end && ascii_is_tchar(static_cast<unsigned char>(*e))) ++e;
  const size_t n = static_cast<size_t>(e - c.begin);
  if (ascii_is_word(c.begin, n, "Digest")) return AUTH_SCHEME_DIGEST;
  if (ascii_is_word(c.begin, n, "Basic")) return AUTH_SCHEME_BASIC;
  return AUTH_SCHEME_UNKNOWN;
}

size_t challenge_param(const challenge_span &c, const char *name, char *value, size_t size) noexcept {
  /* The challenge alone, as auth_parse_from_challenges hands it to the
   * intake, read by the intake's own parser. */
  if (size) value[0] = '\0';
  text_guard alone{ZA_STRNDUP(c.begin, static_cast<size_t>(c.end - c.begin))};
  if (!alone.p) return kNoRoom;
  auth_scheme scheme;
  size_t length;
  switch (read_directive(alone.p, name, &scheme, value, size, &length)) {
    case directive_read::found: return scheme == AUTH_SCHEME_UNKNOWN ? kUnreadable : length;
    case directive_read::absent: return scheme == AUTH_SCHEME_UNKNOWN ? kUnreadable : kNoParam;
    case directive_read::refused: return kUnreadable;
    case directive_read::no_memory: break;
  }
  return kNoRoom;
}

bool client_accepts(const auth_config *config, const char *algorithm) noexcept {
  /* Algorithm names are case-insensitive, as the challenge intake reads them. */
  return stringlist_casein(config ? config->algorithms : nullptr, algorithm) != 0;
}

#ifdef ZELAUTH_WIDE_ELEMENT_END  // client/challenge_select.h: x86 outside the size build
#define ZELAUTH_CHALLENGE_PRECHECK 1
namespace {

/* element_end's scans, sixteen bytes a step: the first byte at or after
 * p, before end (the terminator), that is a or b. */
[[gnu::always_inline]] inline const char *first_of(const char *p, const char *end, char a, char b) noexcept {
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  for (; end - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
    if (hit) return p + __builtin_ctz(static_cast<unsigned>(hit));
  }
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

const char *element_end_in(const char *p, const char *end) noexcept {
  for (;;) {
    p = first_of(p, end, ',', '"');
    if (p == end || *p != '"') return p;
    for (++p;;) {
      p = first_of(p, end, '"', '\\');
      if (p == end) return p;
      if (*p == '"') break;
      if (p + 1 == end) return p + 1;  // a backslash at the end escapes nothing
      p += 2;
    }
    ++p;
  }
}

/* Whether split_challenges finds two challenges or more: whether an
 * element after the first begins with a token not followed by '='. */
bool several_challenges(const char *value) noexcept {
  const char *const end = value + strlen(value);
  bool first = true;
  for (const char *p = value; p < end;) {
    const char *s = skip_ows(p);
    if (!first && begins_challenge(s)) return true;
    first = false;
    const char *stop = element_end_in(s, end);
    p = stop < end ? stop + 1 : stop;
  }
  return false;
}

}  // namespace
#endif

bool needs_choice(const char *header) noexcept {
#ifdef ZELAUTH_CHALLENGE_PRECHECK
  /* One challenge, the usual value, told in a third of the split's work. */
  if (!several_challenges(header)) return false;
#endif
  challenge_span spans[kMaxChallenges];
  const size_t n = split_challenges(header, spans, kMaxChallenges);
  if (n < 2) return false;
  if (n > kMaxChallenges) return true;
  size_t known = 0;
  for (size_t i = 0; i < n; ++i) known += challenge_scheme(spans[i]) != AUTH_SCHEME_UNKNOWN;
  return known >= 2 || (known == 1 && challenge_scheme(spans[0]) == AUTH_SCHEME_UNKNOWN);
}

const char *challenge_list_element_end(const char *text) noexcept { return element_end(text); }
#ifdef ZELAUTH_CHALLENGE_PRECHECK
const char *challenge_element_end_wide(const char *text) noexcept { return element_end_in(text, text + strlen(text)); }
#endif

}  // namespace zelauth_internal

namespace {

using zelauth_internal::challenge_span;

/* A challenge with its rank: 0 for none the client takes, then Basic,
 * then Digest by strength, the "-sess" form above the plain one; -1 when
 * the challenge could not be read for want of memory. A Digest challenge
 * that the parser refuses is one the client cannot take. */
int rank_of(const auth_config *config, const challenge_span &c) {
  switch (zelauth_internal::challenge_scheme(c)) {
    case AUTH_SCHEME_BASIC:
      return 1;
    case AUTH_SCHEME_DIGEST: {
      char algorithm[32];
      const size_t n = zelauth_internal::challenge_param(c, "algorithm", algorithm, sizeof algorithm);
      if (n == zelauth_internal::kNoRoom) return -1;
      if (n == zelauth_internal::kUnreadable) return 0;
      const char *name = n == zelauth_internal::kNoParam ? "MD5" : algorithm;
      if (n != zelauth_internal::kNoParam && n >= sizeof algorithm) return 0;
      if (!zelauth_internal::client_accepts(config, name)) return 0;
      bool sess = false;
      const zelauth_internal::digest_algorithm *a = zelauth_internal::find_algorithm(name, &sess);
      /* An accepted text the library does not know hashes with MD5. */
      return 2 + 2 * (a ? a->strength : 1) + (sess ? 1 : 0);
    }
    default:
      return 0;
  }
}

}  // namespace

auth_error auth_parse_from_challenges(auth_config *config, const char *method, const char *uri,
                                      const char *const *headers, size_t count, void *arg, auth_request **out) {
  if (!out) return AUTH_ERR_NULL_POINTER;
  *out = nullptr;
  if (!config || !headers || count == 0) return AUTH_ERR_NULL_POINTER;

  constexpr size_t kMax = zelauth_internal::kMaxChallenges;
  challenge_span spans[kMax];
  size_t n = 0;
  for (size_t h = 0; h < count; ++h) {
    if (!headers[h]) return AUTH_ERR_NULL_POINTER;
    const size_t got = zelauth_internal::split_challenges(headers[h], spans + n, kMax - n);
    if (got > kMax - n) return AUTH_ERR_BAD_HEADER;
    n += got;
  }
  if (n == 0) return auth_parse_from_challenge(config, method, uri, headers[0], arg, out);

  /* The accepted challenges from the strongest down (the first of equals
   * first), until one can be answered: the strongest may offer only a qop
   * the client lacks. When all are refused, the strongest one's refusal;
   * with none accepted, the first challenge's. */
  int ranks[kMax];
  for (size_t i = 0; i < n; ++i)
    if ((ranks[i] = rank_of(config, spans[i])) < 0) return AUTH_ERR_NOMEM;
  auth_error strongest_refusal = AUTH_OK;
  for (;;) {
    size_t best = 0;
    for (size_t i = 1; i < n; ++i)
      if (ranks[i] > ranks[best]) best = i;
    if (ranks[best] <= 0 && strongest_refusal != AUTH_OK) return strongest_refusal;
    zelauth_internal::text_guard chosen{
        ZA_STRNDUP(spans[best].begin, static_cast<size_t>(spans[best].end - spans[best].begin))};
    if (!chosen.p) return AUTH_ERR_NOMEM;
    const auth_error rc = auth_parse_from_challenge(config, method, uri, chosen.p, arg, out);
    if (rc == AUTH_OK || rc == AUTH_ERR_NOMEM || ranks[best] <= 0) return rc;
    if (strongest_refusal == AUTH_OK) strongest_refusal = rc;
    ranks[best] = 0;
  }
}
