/* brute_force: a guard against password guessing.
 *
 * A bounded table of client addresses, each with the failed attempts it has
 * left and a lock-out time that doubles at each new lock-out, up to a
 * ceiling. Ask bf_check_client_quota before each login attempt, report each
 * failure with bf_reduce_client_quota, and expire quiet entries with
 * bf_remove_old_client_quotas. A success forgets nothing: the failures of
 * an address count at every account, and one account's login must not
 * give back the guesses spent on others. Every `now` is the caller's clock in
 * seconds, the same clock for every call on one context. Times are
 * compared as seconds elapsed since a stamp, now - stamp modulo 2^32, so
 * the clock may wrap; an elapsed time of 2^31 or more reads as 0 (a stamp
 * set by a call whose now was read later). Nothing is thread-safe. A null
 * context or address makes a call do nothing and return null, except
 * bf_check_client_quota, which returns BF_BLOCKED: it never reads as
 * allowed. */
#ifndef BRUTE_FORCE_H
#define BRUTE_FORCE_H

#include <stdint.h>
#include <time.h>

#include "zel_chmap.h"
#include "zelcsock.h"
/* zelauth_time.h comes from the library's build and is installed beside
 * this header. A compiler pointed at the source tree's headers alone has
 * no such file and goes without the time_t check below. */
#if defined(__has_include)
#if __has_include("zelauth_time.h")
#include "zelauth_time.h"
#endif
#else
#include "zelauth_time.h"
#endif

#if defined(__GNUC__)
#define BF_API __attribute__((visibility("default")))
#define BF_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define BF_API
#define BF_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Tuning, owned by the caller; a context only points at it. */
typedef struct bf_config {
  uint32_t num_first_attempts;       /* failures before the first lock-out (3) */
  uint32_t num_consecutive_attempts; /* failures granted after a lock-out (1) */
  uint32_t first_timeout;            /* first lock-out, seconds (4) */
  uint32_t max_timeout;              /* ceiling of the doubling, seconds (128) */
  uint32_t max_clients;              /* table limit and bucket count (32) */
  uint32_t lifetime;                 /* expiry after the last failure, seconds (450) */
} bf_config;

/* One tracked client. Entries and contexts are allocated by the library,
 * with parts of its own after these members: never allocate or copy them. */
typedef struct bf_client_entry {
  zel_chmap_link link; /* first member */
  csock_inaddr address;
  uint32_t tstamp_last_attempt; /* caller's now at creation and each counted failure */
  uint32_t timeout;             /* current or next lock-out, seconds */
  time_t walltime_last_attempt; /* time() of the same moments; display only */
  uint32_t attempts_left;
} bf_client_entry;

/* The members after walltime_last_attempt lie where the library's time_t
 * puts them. On 32-bit glibc its width follows _TIME_BITS: a caller must
 * be built with the width the library was built with (ZELAUTH_TIME_T_SIZE
 * bytes, from zelauth_time.h), else it does not compile. */
#if !defined(ZELAUTH_TIME_T_SIZE)
/* no record of the library's build: nothing to check against */
#elif defined(__cplusplus) && __cplusplus >= 201103L
static_assert(sizeof(time_t) == ZELAUTH_TIME_T_SIZE,
              "time_t differs from the library's build: use the _TIME_BITS the library was built with");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(time_t) == ZELAUTH_TIME_T_SIZE,
               "time_t differs from the library's build: use the _TIME_BITS the library was built with");
#else
typedef char bf___time_t_differs_from_the_library_build[sizeof(time_t) == ZELAUTH_TIME_T_SIZE ? 1 : -1];
#endif

typedef struct bf_brute_force_ctx {
  bf_config *cfg;     /* the caller's, not owned */
  zel_chmap *clients; /* owned; max_clients buckets */
} bf_brute_force_ctx;

/* A signed 32-bit number, as the enumerations of zelauth.h are: the
 * underlying type in C++, the type itself in C. */
#ifdef __cplusplus
enum bf_quota : int32_t {
#else
enum bf_quota {
#endif
  BF_ALLOWED = 0,    /* the client may make an attempt */
  BF_BLOCKED = 1,    /* the client is locked out */
  BF_TABLE_FULL = 2, /* unknown client, table full; nothing added */
  BF_NOMEM = 3       /* unknown client, no memory; nothing added */
};
#ifdef __cplusplus
typedef enum bf_quota bf_quota;
#else
typedef int32_t bf_quota;
#endif

/* Called with user first, then a printf format and its arguments. */
typedef void (*bf_print_fn)(void *user, const char *format, ...) BF_PRINTF(2, 3);

/* ---- Configuration ---- */

/* Copies the defaults (3, 1, 4, 128, 32, 450) into cfg: 0, or -1 for null. */
BF_API int bf_default_configuration(bf_config *cfg);
/* 1 when cfg is usable (not null, non-zero attempts and first timeout,
 * first <= max timeout <= lifetime <= 2^31 - 1, so that no time wraps),
 * else 0. max_clients is not tested. */
BF_API int bf___config_is_valid(const bf_config *cfg);
/* The configuration the context reads. */
BF_API bf_config *bf_get_cfg(const bf_brute_force_ctx *ctx);
/* Points the context at cfg from the next call on; no test, no copy. */
BF_API void bf_set_cfg(bf_brute_force_ctx *ctx, bf_config *cfg);

/* ---- Quota table ---- */

/* New context with an empty table of cfg->max_clients buckets; null for an
 * invalid cfg, max_clients 0 or not a power of two, or no memory. cfg must
 * outlive the context. */
BF_API bf_brute_force_ctx *bf_create_brute_force_ctx(bf_config *cfg);
/* Releases entries, table and context (never cfg). Null ok. */
BF_API void bf_free_brute_force_ctx(bf_brute_force_ctx *ctx);
/* May this client try now? BF_ALLOWED: it may make one attempt; count a
 * failure with bf_reduce_client_quota before checking other clients.
 * BF_BLOCKED: locked out. Its entry (bf___find_client_entry) gives the
 * true time left, for Retry-After: the client may try again after
 *     e->tstamp_last_attempt + e->timeout + 1 - now
 * seconds, computed in uint32_t (1 to max_timeout + 1 under a valid
 * configuration).
 * An unknown client gets an entry. When the table already holds
 * max_clients entries, one gives way and its memory serves the newcomer:
 * first the oldest entry that has had no failure counted (the newcomer
 * starts afresh); else the least recently used entry that is not locked
 * out (used: its arrival or its last counted failure), and the newcomer
 * takes over its quota, refilled if its lock-out is over, with
 * tstamp_last_attempt = now, so that addresses cycling through a full
 * table gain no guesses. BF_TABLE_FULL only when every entry is locked
 * out; a place frees after the least time left among the entries (the
 * formula above), at most max_timeout + 1 s. BF_NOMEM: no memory for an
 * entry. The table is unchanged on both. */
BF_API bf_quota bf_check_client_quota(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now);
/* Counts a failed attempt of a known, not locked-out client. */
BF_API void bf_reduce_client_quota(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now);
/* Forgets the client and its failures at once: an operator's reset, never
 * the answer to a successful login. */
BF_API void bf_remove_client_quota(bf_brute_force_ctx *ctx, const csock_inaddr *address);
/* Removes entries whose last counted failure is more than lifetime
 * seconds before now. */
BF_API void bf_remove_old_client_quotas(bf_brute_force_ctx *ctx, uint32_t now);
/* The entry of address (IPv4: first four bytes), or null. */
BF_API bf_client_entry *bf___find_client_entry(bf_brute_force_ctx *ctx, const csock_inaddr *address);
/* New entry linked into the table, or null; no lookup, no size test. */
BF_API bf_client_entry *bf___add_client_entry(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now);
/* Refill after a lock-out: attempts and doubled (capped) timeout. */
BF_API void bf___update_client_quota(bf_brute_force_ctx *ctx, bf_client_entry *entry);
/* Releases an unlinked entry. */
BF_API void bf___free_client_entry(bf_client_entry *entry);
/* Release function of the table: the entry of link. */
BF_API void bf___free_client_entry_cb(zel_chmap_link *link);

/* ---- Diagnostics ---- */

/* One debug line with the configuration; null name: "<no_name>". */
BF_API void bf_debug_cfg(debug_handle *handle, const bf_config *cfg, const char *name);
/* One debug line for an entry, numbered number. */
BF_API void bf___debug_client(debug_handle *handle, const bf_client_entry *entry, int number);
/* The configuration line, then one line per entry in table order. */
BF_API void bf_debug_ctx(debug_handle *handle, const bf_brute_force_ctx *ctx, const char *name);
/* Prints the table through print(user, ...); nothing when any argument is null. */
BF_API void bf_ctx_dump_clients(const bf_brute_force_ctx *ctx, bf_print_fn print, void *user);

#ifdef __cplusplus
}
#endif

#endif /* BRUTE_FORCE_H */
