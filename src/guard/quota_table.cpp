/* The client quota table of the brute-force guard: one entry per client
 * address with its attempts left and its doubling lock-out, and the order
 * in which entries give way in a full table. Finding a client's entry is
 * guard/client_lookup.h. */
#include <stddef.h>
#include <string.h>
#include <time.h>

#include <type_traits>

#include "engine/ring.h"
#include "engine/stamp_age.h"
#include "guard/client_lookup.h"
#include "guard/guard.h"

static_assert(offsetof(bf_client_entry, link) == 0, "the chain link is the entry's first member");

namespace {

using zelauth_internal::stamp_age;

/* The check of an unknown client: add it when the table has room. */
[[gnu::noinline]] bf_quota check_new_client(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now) noexcept;
/* The check of a known client without attempts left. */
[[gnu::noinline]] bf_quota check_locked_client(bf_brute_force_ctx *ctx, bf_client_entry *e, uint32_t now) noexcept;
#if !defined(__OPTIMIZE_SIZE__)
/* The check of a client whose family is not IPv4. */
[[gnu::noinline]] bf_quota check_other_family(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now) noexcept;
#endif

/* Locked out: no attempts left, and no more than timeout seconds since the
 * failure that used the last one. */
inline bool is_locked(const bf_client_entry *e, uint32_t now) noexcept {
  return e->attempts_left == 0 && stamp_age(e->tstamp_last_attempt, now) <= e->timeout;
}

/* The quota of a client seen for the first time. */
inline void start_fresh(bf_client_entry *e, const bf_config *cfg, uint32_t now) noexcept {
  e->attempts_left = cfg->num_first_attempts;
  e->timeout = cfg->first_timeout;
  e->tstamp_last_attempt = now;
  e->walltime_last_attempt = time(nullptr);
}

using zelauth_internal::address_hash;
using zelauth_internal::entry_of;
using zelauth_internal::family_ipv4;
using zelauth_internal::find_entry;
using zelauth_internal::find_ipv4;
using zelauth_internal::ring;
using zelauth_internal::ring_append;
using zelauth_internal::ring_init;
using zelauth_internal::ring_insert_before;
using zelauth_internal::ring_linked;
using zelauth_internal::ring_unlink;
using zelauth_internal::same_client;

/* An entry as the table allocates it: the public record, then its place in
 * the order in which entries give way to newcomers. The ring it is in
 * tells whether a failure was counted since it started afresh. Nothing
 * more: at a million entries the check waits on memory, and 72 bytes take
 * an 80-byte block of the C allocator, 73 a 96-byte one. */
struct node {
  bf_client_entry entry; /* first: an entry's address is its node's */
  ring order;            /* in the guard's unfailed or failed ring */
};
static_assert(std::is_standard_layout<node>::value && offsetof(node, entry) == 0, "an entry is its node");

inline node *node_of(bf_client_entry *e) noexcept { return reinterpret_cast<node *>(e); }
inline node *node_of(ring *r) noexcept { return RING_ENTRY(node, order, r); }

/* A context as the library allocates it: the public record, then the two
 * orders. Entries without failures are worth nothing and give way first,
 * oldest arrival first; the others give way least recently used first
 * (moved last at every counted failure and when a newcomer takes one
 * over), locked-out ones never. */
struct guard {
  bf_brute_force_ctx ctx; /* first: a context's address is its guard's */
  ring unfailed, failed;
  /* A mark in the failed ring, no entry: when prefix_valid, the entries
   * before it were all locked out at prefix_since and stay so for
   * prefix_for seconds, so the search for an unlocked one resumes after
   * it. Entries that leave the prefix or join the ring's end keep that
   * true; a refill from outside clears prefix_valid. */
  ring mark;
  bool prefix_valid;
  uint32_t prefix_since, prefix_for;
};
static_assert(std::is_standard_layout<guard>::value && offsetof(guard, ctx) == 0, "a context is its guard");

inline guard *guard_of(bf_brute_force_ctx *ctx) noexcept { return reinterpret_cast<guard *>(ctx); }

/* The first failure of an entry moves it to the failed ring; each moves it
 * last there. */
inline void count_failure(guard *g, bf_client_entry *e) noexcept {
  ring_append(&g->failed, &node_of(e)->order);
}

/* The entry that gives way to a newcomer in a full table, or null when
 * every entry is locked out. *fresh: it held no failure. */
bf_client_entry *place_for(guard *g, uint32_t now, bool *fresh) noexcept {
  if (g->unfailed.next != &g->unfailed) {
    *fresh = true;
    return &node_of(g->unfailed.next)->entry;
  }
  *fresh = false;
  /* The least recently used entry that is not locked out: the first one
   * of the failed ring. Locked-out entries passed once are not walked
   * again until the first of their lock-outs can have ended. */
  ring *r = g->failed.next;
  uint32_t least_left = 0xffffffffu;
  if (g->prefix_valid && now - g->prefix_since <= g->prefix_for) {
    r = g->mark.next;
    least_left = g->prefix_for - (now - g->prefix_since);
  }
  for (; r != &g->failed; r = r->next) {
    if (r == &g->mark) continue;
    const bf_client_entry *e = &node_of(r)->entry;
    if (!is_locked(e, now)) break;
    const uint32_t left = e->tstamp_last_attempt + e->timeout - now;
    if (left < least_left) least_left = left;
  }
  ring_insert_before(r, &g->mark);
  g->prefix_valid = true;
  g->prefix_since = now;
  g->prefix_for = least_left;
  return r == &g->failed ? nullptr : &node_of(r)->entry;
}

/* The link before e in its chain. */
inline zel_chmap_link *cursor_of(zel_chmap *map, bf_client_entry *e) noexcept {
  zel_chmap_link *cursor = zel_chmap_bucket(map, &e->address);
  while (cursor->next != &e->link) cursor = cursor->next;
  return cursor;
}

/* Unlinks the entry at the cursor and releases it. */
inline void remove_at(zel_chmap *map, zel_chmap_link *cursor) noexcept {
  bf_client_entry *victim = entry_of(cursor->next);
  zel_chmap_remove(map, cursor);
  bf___free_client_entry(victim);
}

}  // namespace

uint32_t zelauth_internal::client_address_hash(const void *address) {
  return address_hash(static_cast<const csock_inaddr *>(address));
}

bf_brute_force_ctx *bf_create_brute_force_ctx(bf_config *cfg) {
  if (!bf___config_is_valid(cfg)) return nullptr;
  auto *g = static_cast<guard *>(BF_CALLOC(1, sizeof(guard)));
  if (!g) return nullptr;
  g->ctx.clients = zel_chmap_create(cfg->max_clients, zelauth_internal::client_address_hash);
  if (!g->ctx.clients) {
    slab_cbcontext_free(g);
    return nullptr;
  }
  ring_init(&g->unfailed);
  ring_init(&g->failed);
  ring_append(&g->failed, &g->mark);
  bf_set_cfg(&g->ctx, cfg);
  return &g->ctx;
}

void bf_free_brute_force_ctx(bf_brute_force_ctx *ctx) {
  if (!ctx) return;
  zel_chmap_destroy(ctx->clients, bf___free_client_entry_cb);
  slab_cbcontext_free(ctx);
}

bf_quota bf_check_client_quota(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now) {
  /* Outside the contract; a login handler must never read this as allowed. */
  if (!ctx || !address) return BF_BLOCKED;
  /* The hot path, a known IPv4 client with attempts left, stays short and
   * needs no saved registers: the other families and the other cases are
   * out of line. */
#if defined(__OPTIMIZE_SIZE__)
  bf_client_entry *e = find_entry(ctx->clients, address);
#else
  if (__builtin_expect(address->family != family_ipv4, 0)) return check_other_family(ctx, address, now);
  bf_client_entry *e = find_ipv4(ctx->clients, address);
#endif
  if (__builtin_expect(e == nullptr, 0)) return check_new_client(ctx, address, now);
  if (__builtin_expect(e->attempts_left != 0, 1)) return BF_ALLOWED;
  return check_locked_client(ctx, e, now);
}

namespace {

bf_quota check_new_client(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now) noexcept {
  const bf_config *cfg = ctx->cfg;
  if (!cfg) return BF_BLOCKED;
  zel_chmap *map = ctx->clients;
  bf_client_entry *e;
  if (map->entry_count < cfg->max_clients) {
    e = bf___add_client_entry(ctx, address, now);
    if (!e) return BF_NOMEM;
  } else {
    /* A full table: an entry gives way, and its memory serves the newcomer. */
    guard *g = guard_of(ctx);
    bool fresh;
    e = place_for(g, now, &fresh);
    if (!e) return BF_TABLE_FULL;
    zel_chmap_remove(map, cursor_of(map, e));
    e->address = *address;
    node *n = node_of(e);
    if (fresh) {
      start_fresh(e, cfg, now);
      ring_append(&g->unfailed, &n->order);
    } else {
      /* An entry that held failures leaves its quota to the newcomer (refilled
       * if its lock-out is over), so that addresses cycling through a full
       * table gain no guesses from the failures forgotten. */
      if (e->attempts_left == 0) bf___update_client_quota(ctx, e);
      e->tstamp_last_attempt = now;
      e->walltime_last_attempt = time(nullptr);
      ring_append(&g->failed, &n->order);
    }
    zel_chmap_insert(map, &e->address, &e->link);
  }
  return e->attempts_left != 0 ? BF_ALLOWED : check_locked_client(ctx, e, now);
}

#if !defined(__OPTIMIZE_SIZE__)
bf_quota check_other_family(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now) noexcept {
  bf_client_entry *e = find_entry(ctx->clients, address);
  if (!e) return check_new_client(ctx, address, now);
  return e->attempts_left != 0 ? BF_ALLOWED : check_locked_client(ctx, e, now);
}
#endif

bf_quota check_locked_client(bf_brute_force_ctx *ctx, bf_client_entry *e, uint32_t now) noexcept {
  if (stamp_age(e->tstamp_last_attempt, now) <= e->timeout) return BF_BLOCKED;
  bf___update_client_quota(ctx, e);
  return e->attempts_left == 0 ? BF_BLOCKED : BF_ALLOWED;
}

}  // namespace

void bf_reduce_client_quota(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now) {
  if (!ctx || !address) return;
  bf_client_entry *e = find_entry(ctx->clients, address);
  if (!e || e->attempts_left == 0) return;
  --e->attempts_left;
  e->tstamp_last_attempt = now;
  e->walltime_last_attempt = time(nullptr);
  count_failure(guard_of(ctx), e);
}

void bf_remove_client_quota(bf_brute_force_ctx *ctx, const csock_inaddr *address) {
  if (!ctx || !address) return;
  zel_chmap *map = ctx->clients;
  zel_chmap_walk_key(map, address, [map, address](zel_chmap_link *cursor) {
    if (same_client(entry_of(cursor->next)->address, *address)) remove_at(map, cursor);
  });
}

void bf_remove_old_client_quotas(bf_brute_force_ctx *ctx, uint32_t now) {
  if (!ctx || !ctx->cfg) return;
  zel_chmap *map = ctx->clients;
  const uint32_t lifetime = ctx->cfg->lifetime;
  zel_chmap_walk(map, [map, lifetime, now](zel_chmap_link *cursor) {
    if (stamp_age(entry_of(cursor->next)->tstamp_last_attempt, now) > lifetime) remove_at(map, cursor);
  });
}

bf_client_entry *bf___find_client_entry(bf_brute_force_ctx *ctx, const csock_inaddr *address) {
  if (!ctx || !address) return nullptr;
  return find_entry(ctx->clients, address);
}

bf_client_entry *bf___add_client_entry(bf_brute_force_ctx *ctx, const csock_inaddr *address, uint32_t now) {
  if (!ctx || !address || !ctx->cfg) return nullptr;
  auto *n = static_cast<node *>(BF_CALLOC(1, sizeof(node)));
  if (!n) return nullptr;
  bf_client_entry *e = &n->entry;
  e->address = *address;
  start_fresh(e, ctx->cfg, now);
  guard *g = guard_of(ctx);
  ring_append(&g->unfailed, &n->order);
  zel_chmap_insert(ctx->clients, &e->address, &e->link);
  return e;
}

void bf___update_client_quota(bf_brute_force_ctx *ctx, bf_client_entry *entry) {
  if (!ctx || !ctx->cfg || !entry) return;
  guard_of(ctx)->prefix_valid = false;
  entry->attempts_left = ctx->cfg->num_consecutive_attempts;
  /* Saturates: a record set later need not be valid, and a doubling that
   * wrapped would shorten the lock-out. */
  const uint32_t doubled = entry->timeout > 0x7fffffffu ? 0xffffffffu : entry->timeout * 2u;
  entry->timeout = ctx->cfg->max_timeout < doubled ? ctx->cfg->max_timeout : doubled;
}

void bf___free_client_entry(bf_client_entry *entry) {
  if (!entry) return;
  node *n = node_of(entry);
  if (ring_linked(&n->order)) ring_unlink(&n->order);
  slab_cbcontext_free(n);
}

void bf___free_client_entry_cb(zel_chmap_link *link) {
  if (!link) return;
  bf___free_client_entry(entry_of(link));
}
