/* zelcsock: utility services of the platform layer (libzelcsock.so.2).
 *
 * Tagged allocation, the field map (cmm_*), string lists, text helpers,
 * Base64, a random number, debug output and address formatting. Every
 * allocating call takes a tag: the calling unit's name and source line.
 * Blocks from slab_* are plain C-allocator blocks: they may be released
 * with slab_cbcontext_free or the system's free, interchangeably, and so
 * may blocks made by asprintf. */
#ifndef ZELCSOCK_H
#define ZELCSOCK_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ZELCSOCK_API __attribute__((visibility("default")))
#define ZELCSOCK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ZELCSOCK_API
#define ZELCSOCK_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Tagged allocation ---- */

/* Zeroed block of count * size bytes, or null (also on overflow). */
ZELCSOCK_API void *slab_dcalloc(size_t count, size_t size, const char *unit, int line);
/* Copy of text, or null (also for a null text). */
ZELCSOCK_API char *slab_dstrdup(const char *text, const char *unit, int line);
/* Terminated copy of the first n bytes of text (fewer when text ends
 * before), or null. */
ZELCSOCK_API char *slab_dstrndup(const char *text, size_t n, const char *unit, int line);
/* Releases a block; accepts null. Same as the system's free. */
ZELCSOCK_API void slab_cbcontext_free(void *block);

/* Fault hook for tests: called before every slab allocation with its tag;
 * a non-zero answer makes that allocation fail. Null removes the hook. */
typedef int (*slab_fault_fn)(void *user, const char *unit, int line);
ZELCSOCK_API void slab_set_fault_hook(slab_fault_fn hook, void *user);

/* ---- Debug output ---- */

/* A caller's line sink: receives each finished line (no line break). */
typedef struct debug_handle {
  void (*sink)(void *user, const char *line);
  void *user;
} debug_handle;

/* Formats one line (cut at 1023 bytes) and hands it to the handle's sink;
 * a null handle (or sink) discards it. */
ZELCSOCK_API void debugmsg(debug_handle *handle, const char *format, ...) ZELCSOCK_PRINTF(2, 3);
/* Logs "name=<pointer>" ("name=(nil)" for null). Non-zero when output is
 * enabled (handle and sink set), telling the caller to log members too. */
ZELCSOCK_API int debug_handle_value(debug_handle *handle, const void *pointer, const char *name);

/* ---- Field map: text keys compared ignoring ASCII case ---- */

typedef struct cmm_map cmm_map;
typedef void (*cmm_value_free_fn)(void *value);
/* Turns a value into the text that cmm_debug logs for it; gets the key. */
typedef const char *(*cmm_value2str_fn)(const char *key, const void *value);

/* New map; size_hint, flags and reserved are accepted for compatibility
 * (pass 16, 0, 0). value_free releases values; null leaves them alone. */
ZELCSOCK_API cmm_map *cmm_create(uint32_t size_hint, int flags, int reserved, cmm_value_free_fn value_free);
/* 1 on success, 0 on failure. Copies key and owns value on success; on
 * failure the caller still owns value and the map is unchanged. A later
 * add under a key wins: it releases the entry it overrides (its value
 * through value_free, unless it is the value being added). */
ZELCSOCK_API int cmm_add_item(cmm_map *map, const char *key, void *value);
/* One entry for cmm_add_copies: key_len bytes of key, value_len bytes of
 * value, neither holding a NUL. */
typedef struct cmm_pair {
  const char *key;
  size_t key_len;
  const char *value;
  size_t value_len;
} cmm_pair;
/* Adds count entries in order, as cmm_add_item would with terminated
 * copies of the values, but all in one allocation that also holds the
 * copies; a copy is wiped when its entry is overridden or the map freed,
 * and value_free is not called for them. The values may be texts of the
 * map itself. 1 on success (also for count 0), 0 on failure (a null key
 * or value included), the map then unchanged. */
ZELCSOCK_API int cmm_add_copies(cmm_map *map, const cmm_pair *pairs, size_t count);
/* A key given by its bytes: length bytes at text, no NUL among them. */
typedef struct cmm_key {
  const char *text;
  size_t length;
} cmm_key;
/* Looks up count keys at once: values[i] (when values is not null) is the
 * value cmm_find_first_value gives for keys[i], null when absent. Returns
 * how many of the keys are present, as cmm_contains tells. */
ZELCSOCK_API size_t cmm_find_all(const cmm_map *map, const cmm_key *keys, size_t count, void **values);
/* Value added last under key, or null. */
ZELCSOCK_API void *cmm_find_first_value(const cmm_map *map, const char *key);
/* Non-zero when key is present. */
ZELCSOCK_API int cmm_contains(const cmm_map *map, const char *key);
/* Releases keys, values (through value_free) and the map; accepts null. */
ZELCSOCK_API void cmm_free(cmm_map *map);
/* Logs "name: key=text" for each entry, oldest first, through debugmsg. */
ZELCSOCK_API void cmm_debug(debug_handle *handle, const cmm_map *map, const char *name, cmm_value2str_fn value2str);

/* ---- String lists, held through a pointer that starts null ---- */

typedef struct stringlist {
  char *str; /* this entry's text */
  struct stringlist *next;
} stringlist;

/* Appends a copy of text; 0 on success, negative on failure (list unchanged). */
ZELCSOCK_API int stringlist_append_string(stringlist **list, const char *text);
/* Splits text at each character of sep; entries are trimmed of white
 * space, empty ones kept as "" (so "" gives one empty entry). New list,
 * or null (also for null text or an allocation failure). */
ZELCSOCK_API stringlist *stringlist_split(const char *text, const char *sep);
/* *result = copies of the entries of a that b also holds (exactly), in
 * a's order; null when there are none. 0 on success, negative on failure
 * (then *result is null). */
ZELCSOCK_API int stringlist_intersect(const stringlist *a, const stringlist *b, stringlist **result);
/* Non-zero when an entry equals text exactly / ignoring ASCII case. */
ZELCSOCK_API int stringlist_in(const stringlist *list, const char *text);
ZELCSOCK_API int stringlist_casein(const stringlist *list, const char *text);
/* New text of the entries joined by sep ("" for an empty list), or null. */
ZELCSOCK_API char *stringlist_join(const stringlist *list, const char *sep);
/* Releases the list and nulls the pointer; accepts null. */
ZELCSOCK_API void stringlist_free(stringlist **list);

/* ---- Texts ---- */

/* In place; start address kept; null for null. Strip surrounding white
 * space / one pair of enclosing double quotes. */
ZELCSOCK_API char *str_trim(char *text);
ZELCSOCK_API char *str_unquote(char *text);
/* First c outside double quotes (each quote toggles; no escapes), or null. */
ZELCSOCK_API char *str_find_unquoted_char(const char *text, int c);
/* Releases *text and nulls it; accepts null. */
ZELCSOCK_API void str___clear_text(char **text);
/* Replaces *field by a copy of value (the old text is released); returns
 * the new *field. Null only when copying failed or value is null, and then
 * *field keeps its old text. */
ZELCSOCK_API char *str___set_text_not_null(char **field, const char *value);
/* Accept null (null equals only null); zero when equal. */
ZELCSOCK_API int strcmp_safe(const char *a, const char *b);
ZELCSOCK_API int strcasecmp_safe(const char *a, const char *b);

/* ---- Base64 (RFC 4648, no line breaks) ---- */

/* Buffer size for the encoding of length bytes, terminator included. */
ZELCSOCK_API size_t cbase64_encode_size(int flags, size_t length, int line_len, int reserved);
/* Encodes into buffer (terminated); characters written without the
 * terminator, or -1 when size is too small. */
ZELCSOCK_API int cbase64_encode(int flags, char *buffer, size_t size, const void *data, size_t length, int line_len, int reserved);
/* Decoded bytes of text (length characters), terminator not counted: exact
 * for valid text, and never less than cbase64_decode writes for any text. */
ZELCSOCK_API size_t cbase64_decode_size(int flags, const char *text, size_t length);
/* Decodes into buffer (no terminator), never writing past size. Stops at
 * the first '=' or NUL; missing padding is accepted. Bytes written, or -1
 * for a character outside the alphabet or a buffer too small (what was
 * decoded before stays). */
ZELCSOCK_API int cbase64_decode(int flags, void *buffer, size_t size, const char *text, size_t length);

/* ---- Other ---- */

/* 32 random bits from the kernel's random source. */
ZELCSOCK_API uint32_t utillib_random(void);

/* A client address: family (2 = IPv4, anything else 16-byte IPv6) and
 * the address bytes in network order. 20 bytes. */
typedef struct csock_inaddr {
  uint32_t family;
  uint8_t addr[16];
} csock_inaddr;

/* Text of the address (IPv4 dotted, other families as IPv6 text). With a
 * null buffer the text lives in a per-thread buffer until the next call;
 * otherwise buffer must hold CSOCK_INADDR_STRLEN bytes. */
#define CSOCK_INADDR_STRLEN 46
ZELCSOCK_API const char *csock_inaddr2str(const csock_inaddr *address, char *buffer);

#ifdef __cplusplus
}
#endif

#endif /* ZELCSOCK_H */
