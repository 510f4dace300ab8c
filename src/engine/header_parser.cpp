/* The parser of Authorization and WWW-Authenticate header values:
 * "Scheme name=value, name="value", ...". */
#include <initializer_list>

#include "engine/memory.h"
#include "engine/fields.h"

namespace {

/* auth_str2scheme of the n bytes at word (no NUL among them): the texts
 * of auth_scheme2str compared ignoring ASCII case, without a copy. */
auth_scheme scheme_of_word(const char *word, size_t n) {
  for (const auth_scheme scheme : {AUTH_SCHEME_NONE, AUTH_SCHEME_BASIC, AUTH_SCHEME_DIGEST}) {
    const char *text = auth_scheme2str(scheme);
    size_t i = 0;
    for (; i < n && text[i]; ++i) {
      const unsigned char a = static_cast<unsigned char>(word[i]), b = static_cast<unsigned char>(text[i]);
      if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != (b >= 'A' && b <= 'Z' ? b + 32 : b)) break;
    }
    if (i == n && text[i] == '\0') return scheme;
  }
  return AUTH_SCHEME_UNKNOWN;
}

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

/* The bytes that end a name in quick_token: NUL, '=', ',' and '"'. */
struct name_stops {
  bool stop[256];
  constexpr name_stops() : stop() {
    for (const unsigned char c : {'\0', '=', ',', '"'}) stop[c] = true;
  }
  constexpr bool operator[](unsigned char c) const { return stop[c]; }
};
constexpr name_stops kNameStop;

/* The token at text in the two forms nearly every peer sends, name=value
 * and name="value" (white space allowed around name and value), taken
 * apart in one pass: the same name, value and end as the comma search and
 * token_pair give. False for any other form (a quote before the '=',
 * anything but white space after a closing quote, a quote inside an
 * unquoted value, no '='), which the general path then takes. *comma is the
 * comma that ends the token, null at the end of the text. */
bool quick_token(const char *text, cmm_pair *pair, const char **comma) {
  const char *s = text;
  while (is_space(static_cast<unsigned char>(*s))) ++s;
  const char *const name = s;
  while (!kNameStop[static_cast<unsigned char>(*s)]) ++s;
  if (*s != '=') return false;
  const char *name_end = s;
  while (name_end > name && is_space(static_cast<unsigned char>(name_end[-1]))) --name_end;
  const char *value = s + 1;
  while (is_space(static_cast<unsigned char>(*value))) ++value;
  const char *value_end;
  const char *end;
  if (*value == '"') {
    value_end = strchr(value + 1, '"');
    if (!value_end) return false;
    end = value_end + 1;
    while (is_space(static_cast<unsigned char>(*end))) ++end;
    if (*end != ',' && *end != '\0') return false;
    ++value;
  } else {
    end = value + strcspn(value, ",\"");
    if (*end == '"') return false;
    value_end = end;
    while (value_end > value && is_space(static_cast<unsigned char>(value_end[-1]))) --value_end;
  }
  *pair = cmm_pair{name, static_cast<size_t>(name_end - name), value, static_cast<size_t>(value_end - value)};
  *comma = *end == ',' ? end : nullptr;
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
    const zelauth_internal::field_key key = zelauth_internal::key_of(field);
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
    const char *comma;
    cmm_pair pair;
    if (!quick_token(text, &pair, &comma)) {
      comma = find_unquoted_comma(text);
      const size_t length = comma ? static_cast<size_t>(comma - text) : strlen(text);
      if (!token_pair(text, length, &pair)) return false;
    }
    if (!batch.add(pair)) return false;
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

  const size_t word_len = static_cast<size_t>(space - header);
  request->scheme = scheme_of_word(header, word_len);

  /* The scheme word and the directives take one allocation, the rest and
   * the method another (together they would outgrow the allocator's fast
   * sizes); the entries keep the order of the steps. Basic credentials are
   * one token68 and no directive list; a Basic remainder that is not a
   * directive list simply has no directives. Every other scheme keeps the
   * strict grammar. */
  entry_batch batch(request->map);
  const zelauth_internal::field_key scheme_key = zelauth_internal::key_of(AUTH_HDRFIELD_SCHEME);
  if (!batch.add(cmm_pair{scheme_key.text, scheme_key.length, header, word_len})) return 1;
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

  zelauth_internal::request_guard request{auth_create_request(auth_create_map_for_request())};
  if (!request.p) return AUTH_ERR_NOMEM;
  request.p->protocol = AUTH_PROTOCOL_HTTP;
  if (auth___parse_http_header(request.p, header, method) != 0) return AUTH_ERR_NOMEM;
  if (request.p->scheme == AUTH_SCHEME_UNKNOWN) return AUTH_ERR_WRONG_REQUEST;
  *out = request.release();
  return AUTH_OK;
}
