/* The reading of one token of a header's list, name=value or
 * name="value": where it ends, its name and its value, with quoted-pairs
 * unescaped. Included only by the header parser (header_parser.cpp): an
 * unnamed namespace, so that these stay that file's own functions, which
 * the compiler inlines and specialises as it sees fit. */
#ifndef ZELAUTH_ENGINE_TOKEN_SCAN_H
#define ZELAUTH_ENGINE_TOKEN_SCAN_H

#include <string.h>

#include "engine/memory.h"
#include "ascii.h"

namespace {

/* The sets of bytes where scans stop; the terminator ends every scan.
 * Outside the device build each set is a table: a byte tested in one load. */
constexpr char kTokenStops[] = ",\"";   // outside a quoted string
constexpr char kQuotedStops[] = "\"\\";  // inside one
constexpr char kNameStops[] = "=,\"";   // where a name cannot go on
#ifdef __OPTIMIZE_SIZE__
/* The device build: each set tested by comparisons (a table of 256 bytes
 * costs more than the few scans that read it; each test takes a compare
 * or three instead of a load). */
enum : unsigned char { kTokenBit = 1, kQuotedBit = 2, kNameBit = 4 };
struct byte_set {
  unsigned char bit;
  constexpr bool operator[](unsigned char c) const {
    if (c == '\0' || c == '"') return true;  // in every set
    if (bit == kQuotedBit) return c == '\\';
    return c == ',' || (bit == kNameBit && c == '=');
  }
};
constexpr byte_set kTokenStop{kTokenBit};
constexpr byte_set kQuotedStop{kQuotedBit};
constexpr byte_set kNameStop{kNameBit};
/* The comparisons hold exactly the terminator and the members. */
constexpr bool holds_exactly(byte_set set, const char *members) {
  for (unsigned c = 0; c < 256; ++c) {
    bool in = c == 0;
    for (const char *m = members; *m; ++m) in = in || static_cast<unsigned char>(*m) == c;
    if (set[static_cast<unsigned char>(c)] != in) return false;
  }
  return true;
}
static_assert(holds_exactly(kTokenStop, kTokenStops) && holds_exactly(kQuotedStop, kQuotedStops) &&
                  holds_exactly(kNameStop, kNameStops),
              "each set as listed");
#else
struct byte_set {
  bool in[256];
  constexpr byte_set(const char *members) : in() {
    in[0] = true;
    for (; *members; ++members) in[static_cast<unsigned char>(*members)] = true;
  }
  constexpr bool operator[](unsigned char c) const { return in[c]; }
};
constexpr byte_set kTokenStop(kTokenStops);
constexpr byte_set kQuotedStop(kQuotedStops);
constexpr byte_set kNameStop(kNameStops);
#endif

/* The end of the token at text: its first comma outside a quoted string,
 * or the terminator. A quote opens or closes a quoted string, and an
 * unclosed one runs to the end. Inside one, a backslash takes the byte
 * after it (the quoted-pair of RFC 7230), so an escaped quote neither
 * closes nor opens. Without backslashes the comma is the one that
 * str_find_unquoted_char (text, ',') finds; the client's split of a
 * challenge list reads the same (engine/list_element.h). */
const char *token_end(const char *text) {
  for (;;) {
    while (!kTokenStop[static_cast<unsigned char>(*text)]) ++text;
    if (*text != '"') return text;
    for (++text;;) {
      while (!kQuotedStop[static_cast<unsigned char>(*text)]) ++text;
      if (*text == '\0') return text;
      if (*text == '"') break;
      if (text[1] == '\0') return text + 1;
      text += 2;
    }
    ++text;
  }
}

/* Narrows [begin, end) to exclude surrounding white space. */
void trim(const char *&begin, const char *&end) {
  while (begin < end && ascii_is_space(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && ascii_is_space(static_cast<unsigned char>(end[-1]))) --end;
}

/* Room for the values that held quoted-pairs, unescaped: allocated at the
 * first such value, big enough for all of them (a value never grows), and
 * wiped when released since a header may carry anything. */
struct unescape_room {
  size_t size;
  bool any;  // whether the text holds a backslash at all
  char *block = nullptr;
  size_t used = 0;
  unescape_room(const char *text, size_t text_length)
      : size(text_length), any(memchr(text, '\\', text_length) != nullptr) {}
  ~unescape_room() {
    if (!block) return;
    zelauth_internal::wipe(block, used);
    slab_cbcontext_free(block);
  }
  unescape_room(const unescape_room &) = delete;
  unescape_room &operator=(const unescape_room &) = delete;

  /* The n bytes at text with each backslash and the byte after it turned
   * into that byte (a backslash at the end stays); null when no room. */
  const char *unescape(const char *text, size_t &n) {
    if (!block && !(block = static_cast<char *>(ZA_CALLOC(size + 1, 1)))) return nullptr;
    char *const out = block + used;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
      if (text[i] == '\\' && i + 1 < n) ++i;
      out[k++] = text[i];
    }
    used += k;
    n = k;
    return out;
  }
};

enum class token_result { ok, malformed, no_memory };

/* The value [value, end) of a token, trimmed: one that begins and ends
 * with a quote loses the two, and its quoted-pairs are unescaped into
 * room. */
token_result value_of(const char *value, const char *end, cmm_pair *pair, unescape_room &room) {
  trim(value, end);
  size_t n = static_cast<size_t>(end - value);
  if (n >= 2 && *value == '"' && end[-1] == '"') {
    ++value;
    n -= 2;
    if (room.any && memchr(value, '\\', n) && !(value = room.unescape(value, n))) return token_result::no_memory;
  }
  pair->value = value;
  pair->value_len = n;
  return token_result::ok;
}

/* The name and value of the token [text, end) (no NUL inside): the name
 * before the first '=', trimmed, and value_of the rest. */
token_result token_pair(const char *text, const char *end, cmm_pair *pair, unescape_room &room) {
  const char *eq = static_cast<const char *>(memchr(text, '=', static_cast<size_t>(end - text)));
  if (!eq) return token_result::malformed;
  const char *name = text, *name_end = eq;
  trim(name, name_end);
  pair->key = name;
  pair->key_len = static_cast<size_t>(name_end - name);
  return value_of(eq + 1, end, pair, room);
}

/* The token at text, as token_end and token_pair take it apart, in one
 * pass over the forms that peers send (name=value and name="value", white
 * space around either): *end is the comma that ends it or the terminator.
 * Where the form is another, the scan goes on from where it stands with
 * token_end and value_of, so every text gets the one reading. */
token_result next_token(const char *text, const char **end, cmm_pair *pair, unescape_room &room) {
  while (ascii_is_space(static_cast<unsigned char>(*text))) ++text;
  const char *s = text;
  while (!kNameStop[static_cast<unsigned char>(*s)]) ++s;
  if (*s != '=') {
    /* A quote before any '=': the '=' may stand inside it. Otherwise the
     * token ends here without one. */
    *end = token_end(s);
    return *s == '"' ? token_pair(text, *end, pair, room) : token_result::malformed;
  }
  const char *name_end = s;
  while (name_end > text && ascii_is_space(static_cast<unsigned char>(name_end[-1]))) --name_end;
  pair->key = text;
  pair->key_len = static_cast<size_t>(name_end - text);

  const char *value = s + 1;
  while (ascii_is_space(static_cast<unsigned char>(*value))) ++value;
  if (*value == '"') {
    /* The closing quote, past any quoted-pairs; each byte is looked at a
     * bounded number of times, however many backslashes there are. */
    bool escaped = false;
    const char *close = strchr(value + 1, '"');
    for (const char *from = value + 1; room.any;) {
      const char *backslash = static_cast<const char *>(
          close ? memchr(from, '\\', static_cast<size_t>(close - from)) : strchr(from, '\\'));
      if (!backslash) break;
      escaped = true;
      if (backslash[1] == '\0') {
        close = nullptr;
        break;
      }
      from = backslash + 2;
      if (close && close < from) close = strchr(from, '"');  // that quote was escaped
    }
    if (close) {
      const char *after = close + 1;
      while (ascii_is_space(static_cast<unsigned char>(*after))) ++after;
      if (*after == ',' || *after == '\0') {
        *end = after;
        pair->value = value + 1;
        size_t n = static_cast<size_t>(close - value - 1);
        if (escaped && !(pair->value = room.unescape(pair->value, n))) return token_result::no_memory;
        pair->value_len = n;
        return token_result::ok;
      }
      *end = token_end(after);
    } else {
      *end = value + strlen(value);  // an unclosed quote runs to the end
    }
    return value_of(value, *end, pair, room);
  }
  const char *stop = value;
  while (!kTokenStop[static_cast<unsigned char>(*stop)]) ++stop;
  if (*stop == '"') {  // a quote inside an unquoted value
    *end = token_end(stop);
    return value_of(value, *end, pair, room);
  }
  *end = stop;
  while (stop > value && ascii_is_space(static_cast<unsigned char>(stop[-1]))) --stop;
  pair->value = value;
  pair->value_len = static_cast<size_t>(stop - value);
  return token_result::ok;
}

}  // namespace

#endif /* ZELAUTH_ENGINE_TOKEN_SCAN_H */
