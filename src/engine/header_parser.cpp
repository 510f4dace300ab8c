/* The parser of Authorization and WWW-Authenticate header values:
 * "Scheme name=value, name="value", ...": the scheme word, the bounds and
 * refusals of a directive list, and the map's entries. Each token is read
 * by engine/token_scan.h. */
#include <initializer_list>

#include "engine/memory.h"
#include "engine/fields.h"
#include "engine/list_element.h"
#include "engine/directives.h"
#include "engine/token_scan.h"
#include "ascii.h"

namespace {

/* auth_str2scheme of the n bytes at word (no NUL among them): the texts
 * of auth_scheme2str compared ignoring ASCII case, without a copy. */
auth_scheme scheme_of_word(const char *word, size_t n) {
  for (const auth_scheme scheme : {AUTH_SCHEME_NONE, AUTH_SCHEME_BASIC, AUTH_SCHEME_DIGEST}) {
    const char *text = auth_scheme2str(scheme);
    if (ascii_is_word(word, n, text)) return scheme;
  }
  return AUTH_SCHEME_UNKNOWN;
}

bool is_token68_char(unsigned char c) {
  return ascii_is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

/* The most directives one header value may carry: several times what any
 * real peer sends, and few enough that a header value built from colliding
 * names stays cheap to take in. */
constexpr size_t kMaxDirectives = 64;

/* The token68 form of RFC 7235 (Base64 credentials with optional '='
 * padding), white space around it allowed. */
bool is_token68(const char *text) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  while (ascii_is_space(*s)) ++s;
  if (!is_token68_char(*s)) return false;
  while (is_token68_char(*s)) ++s;
  while (*s == '=') ++s;
  while (ascii_is_space(*s)) ++s;
  return *s == '\0';
}

/* Whether every token of the directive list has a '=': the one grammar
 * test of the directive parse. Allocates nothing. */
bool is_directive_list(const char *text) {
  for (;;) {
    const char *end = token_end(text);
    if (!memchr(text, '=', static_cast<size_t>(end - text))) return false;
    if (*end == '\0') return true;
    text = end + 1;
  }
}

/* Entries gathered for a map and handed to it in batches, each batch one
 * allocation. add is false when a full batch could not be handed over. */
struct entry_batch {
  static constexpr size_t kSize = 24;
  cmm_map *map;
  size_t n = 0;
  cmm_pair pairs[kSize];

  explicit entry_batch(cmm_map *target) : map(target) {}

  bool add(const cmm_pair &pair) {
    pairs[n++] = pair;
    return n < kSize || flush();
  }
  bool add(auth_hdrfield field, const char *value) {
    const zelauth_internal::field_key key = zelauth_internal::key_of(field);
    return add(cmm_pair{key.text, key.length, value, strlen(value)});
  }
  bool flush() {
    const size_t count = n;
    n = 0;
    return zelauth_internal::add_copies(map, pairs, count) != 0;
  }
};

/* What a map filled by the same tokens would hold for one name: the
 * value of the last token so named, names compared ignoring ASCII case. */
struct one_value {
  const char *name;
  size_t name_len;
  const char *value = nullptr;
  size_t value_len = 0;

  bool add(const cmm_pair &pair) {
    if (pair.key_len == name_len && ascii_equal_n(pair.key, name, name_len)) value = pair.value, value_len = pair.value_len;
    return true;
  }
};

enum class gather_result { ok, malformed, too_many, refused_name, no_memory };

/* The first steps of every parse of a header value: the scheme word (the
 * bytes before the first space), its scheme, the rest, and whether the
 * rest is read as a directive list. Basic credentials are one token68 and
 * no directive list; a Basic remainder that is not a directive list simply
 * has no directives. Every other scheme keeps the strict grammar. False
 * when there is no space. */
struct header_front {
  size_t word_len;
  auth_scheme scheme;
  const char *rest;
  size_t rest_len;
  bool directives;
};
bool read_front(const char *header, header_front *front) {
  const char *space = header ? strchr(header, ' ') : nullptr;
  if (!space) return false;
  front->word_len = static_cast<size_t>(space - header);
  front->scheme = scheme_of_word(header, front->word_len);
  front->rest = space + 1;
  front->rest_len = strlen(front->rest);
  front->directives =
      front->scheme != AUTH_SCHEME_BASIC || (!is_token68(front->rest) && is_directive_list(front->rest));
  return true;
}

/* Gathers every token of the directive list text into batch (an
 * entry_batch, or a one_value that keeps what the map would hold for one
 * name), as auth___parse_fields adds them, and stops at the first token without '=' or past
 * kMaxDirectives (the tokens before are gathered), or when a batch cannot
 * be handed over. The caller flushes the batch while room lives. With
 * refuse_repeats, a read directive given twice or a name of the request's
 * own fields is refused, and what was read goes into summary (not null). */
template <class Sink>
gather_result gather_fields(Sink &batch, const char *text, unescape_room &room, bool refuse_repeats = false,
                            zelauth_internal::directive_summary *summary = nullptr) {
  uint32_t seen = 0;    // read_directive_bit of the names gathered
  uint32_t filled = 0;  // of those, the ones with a value that is not empty
  for (size_t count = 1;; ++count) {
    if (count > kMaxDirectives) return gather_result::too_many;
    const char *end;
    cmm_pair pair;
    switch (next_token(text, &end, &pair, room)) {
      case token_result::ok: break;
      case token_result::malformed: return gather_result::malformed;
      case token_result::no_memory: return gather_result::no_memory;
    }
    if (refuse_repeats) {
      const uint32_t bit = zelauth_internal::read_directive_bit(pair.key, pair.key_len);
      if (bit == zelauth_internal::kInternalName || (seen & bit)) return gather_result::refused_name;
      seen |= bit;
      filled |= pair.value_len ? bit : 0;
    }
    if (!batch.add(pair)) return gather_result::no_memory;
    if (*end == '\0') {
      if (summary) *summary = zelauth_internal::directive_summary{seen, filled};
      return gather_result::ok;
    }
    text = end + 1;
  }
}

/* auth___parse_http_header with the reason of a failure: AUTH_ERR_BAD_HEADER
 * for too many directives and, when strict (a server's intake of an
 * answer), for a read one given twice (the map would keep the last, where
 * another reader of the header, a proxy or a log, may take the first) or
 * one named like the request's own fields; AUTH_ERR_NOMEM for everything
 * else. summary is filled only when strict. */
auth_error parse_header(auth_request *request, const char *header, const char *method, bool strict = false,
                        zelauth_internal::directive_summary *summary = nullptr) {
  if (!request) return AUTH_ERR_NOMEM;
  request->scheme = AUTH_SCHEME_UNKNOWN;  // stays so when there is no scheme word
  header_front front;
  if (!read_front(header, &front)) return AUTH_ERR_NOMEM;
  request->scheme = front.scheme;
  const char *const rest = front.rest;
  const size_t rest_len = front.rest_len, word_len = front.word_len;
  const bool directives = front.directives;

  /* The scheme word and the directives take one allocation, the rest and
   * the method another (together they would outgrow the allocator's fast
   * sizes); the entries keep the order of the steps. */
  unescape_room room(rest, rest_len);
  entry_batch batch(request->map);
  const zelauth_internal::field_key scheme_key = zelauth_internal::key_of(AUTH_HDRFIELD_SCHEME);
  if (!batch.add(cmm_pair{scheme_key.text, scheme_key.length, header, word_len})) return AUTH_ERR_NOMEM;
#ifndef __OPTIMIZE_SIZE__
  zelauth_internal::directive_summary seen;
  zelauth_internal::directive_summary *const read = strict ? &seen : nullptr;
#else
  zelauth_internal::directive_summary *const read = nullptr;  // the device build's intake reads the fields
  (void)summary;
#endif
  if (directives) {
    const gather_result gathered = gather_fields(batch, rest, room, strict, read);
    if (gathered != gather_result::ok) {
      batch.flush();
      return gathered == gather_result::too_many || gathered == gather_result::refused_name ? AUTH_ERR_BAD_HEADER
                                                                                       : AUTH_ERR_NOMEM;
    }
  }
  if (!batch.flush()) return AUTH_ERR_NOMEM;
  if (!batch.add(cmm_pair{zelauth_internal::key_of(AUTH_HDRFIELD_BASIC_HDR).text,
                          zelauth_internal::key_of(AUTH_HDRFIELD_BASIC_HDR).length, rest, rest_len}))
    return AUTH_ERR_NOMEM;
  if (!method) {
    batch.flush();
    return AUTH_ERR_NOMEM;
  }
  if (!batch.add(AUTH_HDRFIELD_METHOD, method)) return AUTH_ERR_NOMEM;
  if (!batch.flush()) return AUTH_ERR_NOMEM;
#ifndef __OPTIMIZE_SIZE__
  if (summary) *summary = seen;
#endif
  return AUTH_OK;
}

}  // namespace

const char *zelauth_internal::parser_element_end(const char *text) noexcept { return token_end(text); }

zelauth_internal::directive_read zelauth_internal::read_directive(const char *header, const char *name,
                                                                  auth_scheme *scheme, char *value, size_t size,
                                                                  size_t *length) noexcept {
  *scheme = AUTH_SCHEME_UNKNOWN;
  *length = 0;
  if (size) value[0] = '\0';
  header_front front;
  if (!read_front(header, &front)) return directive_read::refused;
  *scheme = front.scheme;
  one_value found{name, strlen(name)};
  if (front.directives) {
    unescape_room room(front.rest, front.rest_len);
    switch (gather_fields(found, front.rest, room)) {
      case gather_result::ok: break;
      case gather_result::no_memory: return directive_read::no_memory;
      default: return directive_read::refused;
    }
    if (!found.value) return directive_read::absent;
    /* Copied while room, which may hold the unescaped value, lives. */
    const size_t n = found.value_len;
    if (size) {
      const size_t k = n < size ? n : size - 1;
      memcpy(value, found.value, k);
      value[k] = '\0';
    }
    *length = n;
    return directive_read::found;
  }
  return directive_read::absent;
}

char *auth___header_extract_scheme(const char *header, const char **rest) {
  if (!header) return nullptr;
  const char *space = strchr(header, ' ');
  if (!space) return nullptr;
  if (rest) *rest = space + 1;
  return ZA_STRNDUP(header, static_cast<size_t>(space - header));
}

int auth___header_add_token_to_map(cmm_map *map, const char *text, size_t length) {
  if (!map || !text) return 0;
  const void *nul = memchr(text, '\0', length);  // strnlen's result, one import fewer
  const size_t n = nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : length;
  unescape_room room(text, n);
  cmm_pair pair;
  return token_pair(text, text + n, &pair, room) == token_result::ok && zelauth_internal::add_copies(map, &pair, 1);
}

int auth___parse_fields(cmm_map *map, const char *text) {
  if (!map || !text) return 0;
  unescape_room room(text, strlen(text));
  entry_batch batch(map);
  if (gather_fields(batch, text, room) != gather_result::ok) {
    batch.flush();  // the tokens before the one that failed stay
    return 0;
  }
  return batch.flush();
}

int auth___parse_http_header(auth_request *request, const char *header, const char *method) {
  return parse_header(request, header, method) == AUTH_OK ? 0 : 1;
}

auth_error auth___parse_from_http_header(const char *method, const char *header, auth_request **out) {
  return zelauth_internal::parse_from_http_header(method, header, out, false, nullptr);
}

auth_error zelauth_internal::parse_from_http_header(const char *method, const char *header, auth_request **out,
                                                    bool strict, directive_summary *summary) noexcept {
  if (!out) return AUTH_ERR_NOMEM;
  *out = nullptr;
  /* Refused before anything is allocated; these would fail the parse anyway. */
  if (!header || !method || !strchr(header, ' ')) return AUTH_ERR_NOMEM;

  zelauth_internal::request_guard request{auth_create_request(auth_create_map_for_request())};
  if (!request.p) return AUTH_ERR_NOMEM;
  request.p->protocol = AUTH_PROTOCOL_HTTP;
  const auth_error rc = parse_header(request.p, header, method, strict, summary);
  if (rc != AUTH_OK) return rc;
  if (request.p->scheme == AUTH_SCHEME_UNKNOWN) return AUTH_ERR_WRONG_REQUEST;
  *out = request.release();
  return AUTH_OK;
}
