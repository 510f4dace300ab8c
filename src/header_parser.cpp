/* The parser of Authorization and WWW-Authenticate header values:
 * "Scheme name=value, name="value", ...". */
#include "internal.h"

namespace {

/* Short tokens and scheme words are worked on in stack storage; only
 * longer ones cost an allocation of their own. */
constexpr size_t kStackToken = 256;

/* A terminated scratch copy of n bytes of text: in buf when it fits, else
 * on the heap. Wiped when it goes. */
struct scratch_text {
  char buf[kStackToken];
  char *heap = nullptr;
  char *p = nullptr;
  size_t size = 0;

  bool assign(const char *text, size_t n) {
    size = n + 1;
    if (n < sizeof buf) {
      memcpy(buf, text, n);
      buf[n] = '\0';
      p = buf;
    } else {
      heap = ZA_STRNDUP(text, n);
      p = heap;
    }
    return p != nullptr;
  }
  ~scratch_text() {
    if (p) zelauth::wipe(p, size);
    slab_cbcontext_free(heap);
  }
};

bool is_token68_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* The first comma outside double quotes, or null: str_find_unquoted_char
 * (text, ','), scanning with the C library's fast searches instead of byte
 * by byte. A quote opens or closes a quoted stretch; an unclosed one runs
 * to the end. */
const char *find_unquoted_comma(const char *text) {
  for (;;) {
    text += strcspn(text, ",\"");
    if (*text == ',') return text;
    if (*text == '\0') return nullptr;
    const char *close = strchr(text + 1, '"');
    if (!close) return nullptr;
    text = close + 1;
  }
}

/* Narrows [begin, end) to exclude surrounding white space. */
void trim(const char *&begin, const char *&end) {
  while (begin < end && is_space(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && is_space(static_cast<unsigned char>(end[-1]))) --end;
}

/* The token68 form of RFC 7235 (Base64 credentials with optional '='
 * padding), white space around it allowed. */
bool is_token68(const char *text) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  while (is_space(*s)) ++s;
  if (!is_token68_char(*s)) return false;
  while (is_token68_char(*s)) ++s;
  while (*s == '=') ++s;
  while (is_space(*s)) ++s;
  return *s == '\0';
}

/* Whether every token of the directive list has a '=': the one grammar
 * test of the directive parse. Allocates nothing. */
bool is_directive_list(const char *text) {
  for (;;) {
    const char *comma = find_unquoted_comma(text);
    const char *end = comma ? comma : text + strlen(text);
    if (!memchr(text, '=', static_cast<size_t>(end - text))) return false;
    if (!comma) return true;
    text = comma + 1;
  }
}

/* The name and value of the token made of the length bytes at text (no
 * NUL among them): slices trimmed and unquoted as str_trim and str_unquote
 * would trim and unquote copies. False when the token has no '='. */
bool token_pair(const char *text, size_t length, cmm_pair *pair) {
  const char *eq = static_cast<const char *>(memchr(text, '=', length));
  if (!eq) return false;
  const char *name = text, *name_end = eq;
  trim(name, name_end);
  const char *value = eq + 1, *value_end = text + length;
  trim(value, value_end);
  if (value_end - value >= 2 && *value == '"' && value_end[-1] == '"') {
    ++value;
    --value_end;
  }
  *pair = cmm_pair{name, static_cast<size_t>(name_end - name), value, static_cast<size_t>(value_end - value)};
  return true;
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
    const zelauth::field_key key = zelauth::key_of(field);
    return add(cmm_pair{key.text, key.length, value, strlen(value)});
  }
  bool flush() {
    const size_t count = n;
    n = 0;
    return cmm_add_copies(map, pairs, count) != 0;
  }
};

/* Gathers every token of the directive list text, as auth___parse_fields
 * adds them: false at the first token without '=' (the tokens before it are
 * gathered) or when a batch cannot be handed over. */
bool gather_fields(entry_batch &batch, const char *text) {
  for (;;) {
    const char *comma = find_unquoted_comma(text);
    const size_t length = comma ? static_cast<size_t>(comma - text) : strlen(text);
    cmm_pair pair;
    if (!token_pair(text, length, &pair) || !batch.add(pair)) return false;
    if (!comma) return true;
    text = comma + 1;
  }
}

}  // namespace

char *auth___header_extract_scheme(const char *header, const char **rest) {
  if (!header) return nullptr;
  const char *space = strchr(header, ' ');
  if (!space) return nullptr;
  if (rest) *rest = space + 1;
  return ZA_STRNDUP(header, static_cast<size_t>(space - header));
}

int auth___header_add_token_to_map(cmm_map *map, const char *text, size_t length) {
  if (!map || !text) return 0;
  cmm_pair pair;
  return token_pair(text, strnlen(text, length), &pair) && cmm_add_copies(map, &pair, 1);
}

int auth___parse_fields(cmm_map *map, const char *text) {
  if (!map || !text) return 0;
  entry_batch batch(map);
  if (!gather_fields(batch, text)) {
    batch.flush();  // the tokens before the one that failed stay
    return 0;
  }
  return batch.flush();
}

int auth___parse_http_header(auth_request *request, const char *header, const char *method) {
  if (!request) return 1;
  request->scheme = AUTH_SCHEME_UNKNOWN;  // stays so when there is no scheme word
  const char *space = header ? strchr(header, ' ') : nullptr;
  if (!space) return 1;
  const char *rest = space + 1;

  scratch_text word;
  if (!word.assign(header, static_cast<size_t>(space - header))) return 1;
  request->scheme = auth_str2scheme(word.p);
  if (!zelauth::store(request, AUTH_HDRFIELD_SCHEME, word.p, word.size - 1)) return 1;

  /* Basic credentials are one token68 and no directive list; a Basic
   * remainder that is not a directive list simply has no directives.
   * Every other scheme keeps the strict grammar. The directives take one
   * allocation, the rest and the method another (together they would
   * outgrow the allocator's fast sizes). */
  entry_batch batch(request->map);
  const bool directives =
      request->scheme != AUTH_SCHEME_BASIC || (!is_token68(rest) && is_directive_list(rest));
  if (directives && !gather_fields(batch, rest)) {
    batch.flush();
    return 1;
  }
  if (!batch.flush() || !batch.add(AUTH_HDRFIELD_BASIC_HDR, rest)) return 1;
  if (!method) {
    batch.flush();
    return 1;
  }
  if (!batch.add(AUTH_HDRFIELD_METHOD, method)) return 1;
  return batch.flush() ? 0 : 1;
}

auth_error auth___parse_from_http_header(const char *method, const char *header, auth_request **out) {
  if (!out) return AUTH_ERR_NOMEM;
  *out = nullptr;
  /* Refused before anything is allocated; these would fail the parse anyway. */
  if (!header || !method || !strchr(header, ' ')) return AUTH_ERR_NOMEM;

  zelauth::request_guard request{auth_create_request(auth_create_map_for_request())};
  if (!request.p) return AUTH_ERR_NOMEM;
  request.p->protocol = AUTH_PROTOCOL_HTTP;
  if (auth___parse_http_header(request.p, header, method) != 0) return AUTH_ERR_NOMEM;
  if (request.p->scheme == AUTH_SCHEME_UNKNOWN) return AUTH_ERR_WRONG_REQUEST;
  *out = request.release();
  return AUTH_OK;
}
