/* The server's nonce table.
 *
 * The table keeps every server context in these places: the map by nonce
 * that answers look it up in; a list in the order the contexts were made,
 * which the sweep reads from its old end and leaves at the first young one;
 * rings by client id, so that a client's contexts are counted and go
 * without a walk of the table; while the context was never answered, a
 * list of such contexts in the same order; and, while it is a spare
 * session (one beyond the sessions its id keeps, kShareOfTable, which
 * verifications mark), a list of those. The map's buckets and the rings
 * grow with the table, so a chain holds about one context at any size.
 * When the table is full the first spare session, else the oldest
 * unanswered context, gives way to a new challenge. A client id that
 * holds kMaxUnansweredPerClient unanswered contexts, or
 * kMaxContextsPerClient in all (or an eighth of a small table, at least
 * kMinPerClient), gives up one of its own instead, a session while its
 * sessions leave handshakes fewer places than half of that bound (at least
 * kHandshakeRoom): a flood of challenges displaces only unanswered ones,
 * spare sessions and the sessions of its own id beyond that room, never
 * holds the table, and one id's logins never displace a session another id
 * keeps. Each client id's ring keeps its contexts in the order they were
 * made or last verified, so its head is the id's least recently used. */
#include <string.h>

#include "engine/memory.h"
#include "engine/nonce_table.h"
#include "engine/stamp_age.h"
#include "engine/wall_clock.h"

namespace {

using zelauth_internal::kHandshakeRoom;
using zelauth_internal::kMaxContextsPerClient;
using zelauth_internal::kMaxUnansweredPerClient;
using zelauth_internal::kMinPerClient;
using zelauth_internal::kShareOfTable;
using zelauth_internal::nonce_table;
using zelauth_internal::ring;
using zelauth_internal::ring_append;
using zelauth_internal::ring_empty;
using zelauth_internal::ring_init;
using zelauth_internal::ring_linked;
using zelauth_internal::ring_unlink;
using zelauth_internal::server_ctx;

auth_connection_ctx *ctx_of(zel_chmap_link *link) noexcept {
  return ZEL_CHMAP_ENTRY(auth_connection_ctx, link, link);
}
server_ctx *server_of(auth_connection_ctx *ctx) noexcept { return reinterpret_cast<server_ctx *>(ctx); }
nonce_table *table_of(zel_chmap *map) noexcept { return reinterpret_cast<nonce_table *>(map); }

/* The client id mixed with the table's key (murmur3's finaliser). */
uint32_t mix_client_id(const nonce_table *t, int32_t client_id) noexcept {
  uint32_t x = static_cast<uint32_t>(client_id) ^ t->client_key;
  x ^= x >> 16;
  x *= 0x85ebca6bu;
  x ^= x >> 13;
  x *= 0xc2b2ae35u;
  x ^= x >> 16;
  return x;
}

/* The cursor (link pointing at it) of the element at link in the chain of
 * key, or null when the element is not in that chain. */
zel_chmap_link *cursor_of(zel_chmap *map, const void *key, const zel_chmap_link *link) noexcept {
  for (zel_chmap_link *cursor = zel_chmap_bucket(map, key); cursor->next; cursor = cursor->next)
    if (cursor->next == link) return cursor;
  return nullptr;
}

/* True when ctx is a context of this table (not a bare or client context
 * that a caller bound a request to). */
bool in_table(zel_chmap *map, const auth_connection_ctx *ctx) noexcept {
  return ctx->nonce && cursor_of(map, ctx->nonce, &ctx->link) != nullptr;
}

/* No longer counted as unanswered: out of the list. */
void forget_unanswered(server_ctx *sc) noexcept {
  if (ring_linked(&sc->unanswered)) ring_unlink(&sc->unanswered);
}

/* A session kept again (verified anew, or leaving): out of the spare list. */
void forget_spare(server_ctx *sc) noexcept {
  if (ring_linked(&sc->spare)) ring_unlink(&sc->spare);
}

ring *client_ring(const zelauth_internal::ring_map *m, uint32_t client_hash) noexcept {
  return &m->heads[client_hash & (m->bucket_count - 1)];
}

/* Unlinks a context from everything and releases it. */
void remove_context(nonce_table *t, server_ctx *sc) noexcept {
  if (zel_chmap_link *cursor = cursor_of(&t->by_nonce, sc->pub.nonce, &sc->pub.link))
    zel_chmap_remove(&t->by_nonce, cursor);
  forget_unanswered(sc);
  forget_spare(sc);
  ring_unlink(&sc->same_client);
  --t->all_by_client.entry_count;
  ring_unlink(&sc->by_age);
  if (t->last_found == &sc->pub) t->last_found = nullptr;
  auth___free_connection_ctx(&sc->pub);
}

/* Keeps a map's chains at about one element: doubles its buckets once it
 * holds more elements than buckets. No memory leaves the map as it was,
 * still correct, and the next insertion tries again. */
template <class KeyOf>
void grow(zel_chmap *map, KeyOf key_of) noexcept {
  if (map->entry_count <= map->bucket_count || map->bucket_count >= (1u << 30)) return;
  (void)zel_chmap_rehash(map, map->bucket_count * 2, key_of);
}

/* The same for the rings by client id: each ring keeps its order. */
void grow(zelauth_internal::ring_map *m) noexcept {
  if (m->entry_count <= m->bucket_count || m->bucket_count >= (1u << 30)) return;
  const uint32_t count = m->bucket_count * 2;
  auto *heads = static_cast<ring *>(ZA_CALLOC(count, sizeof(ring)));
  if (!heads) return;
  for (uint32_t i = 0; i < count; ++i) ring_init(&heads[i]);
  const zelauth_internal::ring_map grown{heads, count, m->entry_count};
  for (uint32_t i = 0; i < m->bucket_count; ++i) {
    while (!ring_empty(&m->heads[i])) {
      ring *l = m->heads[i].next;
      ring_unlink(l);
      ring_append(client_ring(&grown, RING_ENTRY(server_ctx, same_client, l)->client_hash), l);
    }
  }
  slab_cbcontext_free(m->heads);
  *m = grown;
}

/* The bounds per client id in a table of max_contexts: the fixed ones, or
 * its share of a small table, which is at least kMinPerClient or half the
 * table (at least 1). */
uint32_t bound_in_table(uint32_t bound, uint32_t max_contexts) noexcept {
  uint32_t share = max_contexts / kShareOfTable;
  const uint32_t half = max_contexts / 2;
  const uint32_t floor = half < kMinPerClient ? half : kMinPerClient;
  if (share < floor) share = floor;
  if (share == 0) share = 1;
  return share < bound ? share : bound;
}

/* The places that an id's sessions leave to its handshakes at its bound:
 * half of it, at least kHandshakeRoom (or the whole of a smaller bound). */
uint32_t handshake_room(uint32_t held_bound) noexcept {
  const uint32_t half = held_bound - held_bound / 2;
  const uint32_t least = held_bound < kHandshakeRoom ? held_bound : kHandshakeRoom;
  return half > least ? half : least;
}

/* Sessions one id keeps in a table of max_contexts: its share, at least 1. */
uint32_t kept_in_table(uint32_t max_contexts) noexcept {
  const uint32_t share = max_contexts / kShareOfTable;
  return share == 0 ? 1 : share < kMaxContextsPerClient ? share : kMaxContextsPerClient;
}

/* What client_id holds, from one read of its ring: in all, unanswered and
 * spare, its oldest unanswered and least recently verified session, and
 * the least recently verified of the sessions it keeps. */
struct own_contexts {
  uint32_t held = 0;
  uint32_t unanswered = 0;
  uint32_t spare = 0;
  server_ctx *oldest_unanswered = nullptr;
  server_ctx *least_recent_session = nullptr;
  server_ctx *least_recent_kept = nullptr;
  /* The one of its own to give way: unanswered ones are worth less. */
  server_ctx *first() const noexcept { return oldest_unanswered ? oldest_unanswered : least_recent_session; }
};
own_contexts own_of(nonce_table *t, int32_t client_id, uint32_t client_hash) noexcept {
  own_contexts own;
  ring *head = client_ring(&t->all_by_client, client_hash);
  for (ring *l = head->next; l != head; l = l->next) {
    server_ctx *sc = RING_ENTRY(server_ctx, same_client, l);
    if (sc->pub.client_id != client_id) continue;
    ++own.held;
    /* An unanswered context keeps its place in the ring (only an answer
     * moves one to the end), so the first one met is the oldest. */
    const bool unanswered = ring_linked(&sc->unanswered);
    own.unanswered += unanswered;
    server_ctx *&first = unanswered ? own.oldest_unanswered : own.least_recent_session;
    if (!first) first = sc;
    const bool spare = ring_linked(&sc->spare);
    own.spare += spare;
    if (!unanswered && !spare && !own.least_recent_kept) own.least_recent_kept = sc;
  }
  return own;
}

/* The context that gives way in a full table: the oldest of all when it
 * has expired, else the first spare session (beyond its id's share), else
 * the oldest never answered; null when every context is a live session
 * that its id keeps. */
server_ctx *replaceable(nonce_table *t) noexcept {
  if (!ring_empty(&t->by_age)) {
    server_ctx *oldest = RING_ENTRY(server_ctx, by_age, t->by_age.next);
    if (zelauth_internal::context_expired(&oldest->pub, zelauth_internal::wall_seconds())) return oldest;
  }
  if (!ring_empty(&t->spare)) return RING_ENTRY(server_ctx, spare, t->spare.next);
  if (ring_empty(&t->unanswered)) return nullptr;
  return RING_ENTRY(server_ctx, unanswered, t->unanswered.next);
}

}  // namespace

zel_chmap *zelauth_internal::nonce_table_create() noexcept {
  auto *t = static_cast<nonce_table *>(ZA_CALLOC(1, sizeof(nonce_table)));
  if (!t) return nullptr;
  ring_init(&t->by_age);
  ring_init(&t->unanswered);
  ring_init(&t->spare);
  t->by_nonce.hash_fn = nonce_hash;
  t->by_nonce.bucket_count = kInitialBuckets;
  t->by_nonce.buckets = static_cast<zel_chmap_link *>(ZA_CALLOC(kInitialBuckets, sizeof(zel_chmap_link)));
  if (t->by_nonce.buckets) t->all_by_client.heads = static_cast<ring *>(ZA_CALLOC(kInitialBuckets, sizeof(ring)));
  if (!t->all_by_client.heads) {
    slab_cbcontext_free(t->by_nonce.buckets);
    slab_cbcontext_free(t);
    return nullptr;
  }
  t->all_by_client.bucket_count = kInitialBuckets;
  for (uint32_t i = 0; i < kInitialBuckets; ++i) ring_init(&t->all_by_client.heads[i]);
  t->client_key = utillib_random();
  return &t->by_nonce;
}

void zelauth_internal::nonce_table_destroy(zel_chmap *map) noexcept {
  if (!map) return;
  nonce_table *t = table_of(map);
  /* Oldest first; each context is unlinked (its link marked) before release. */
  while (!ring_empty(&t->by_age)) remove_context(t, RING_ENTRY(server_ctx, by_age, t->by_age.next));
  slab_cbcontext_free(t->all_by_client.heads);
  slab_cbcontext_free(t->by_nonce.buckets);
  slab_cbcontext_free(t);
}

void zelauth_internal::context_answered(auth_connection_ctx *ctx) noexcept {
  zel_chmap *map = ctx && ctx->config ? ctx->config->nonce_table : nullptr;
  if (!map || (ctx != table_of(map)->last_found && !in_table(map, ctx))) return;
  nonce_table *t = table_of(map);
  server_ctx *sc = server_of(ctx);
  const bool new_kept = ring_linked(&sc->unanswered) || ring_linked(&sc->spare);
  forget_unanswered(sc);
  forget_spare(sc);
  /* The most recently used of its client id now: to its ring's end. */
  ring_unlink(&sc->same_client);
  ring_append(client_ring(&t->all_by_client, sc->client_hash), &sc->same_client);
  if (!new_kept) return;
  /* One more session kept: above its share, the id's least recently
   * verified one becomes spare. It is not removed (a request may be bound
   * to it); it still verifies, and in a full table it gives way first. */
  const own_contexts own = own_of(t, ctx->client_id, sc->client_hash);
  const uint32_t kept = own.held - own.unanswered - own.spare;
  if (kept > kept_in_table(ctx->config->max_contexts) && own.least_recent_kept)
    ring_append(&t->spare, &own.least_recent_kept->spare);
}

bool zelauth_internal::context_expired(const auth_connection_ctx *ctx, uint32_t now) noexcept {
  const uint32_t lifetime = ctx->config ? ctx->config->nonce_lifetime : 0;
  if (lifetime == 0) return false;
  if (lifetime > kMaxNonceLifetime) return true;
  return stamp_age(ctx->tstamp_created, now) > lifetime;
}

uint32_t zelauth_internal::nonce_hash(const void *nonce) {
  uint32_t h = 5381;
  if (!nonce) return h;
  /* Bytes count as signed 8-bit values: 0x80 to 0xFF add b - 256. Four
   * steps at a time (h * 33^4 + ...), the same sum modulo 2^32 with a
   * shorter chain of dependent multiplications. */
  const signed char *s = static_cast<const signed char *>(nonce);
  const size_t n = strlen(static_cast<const char *>(nonce));
  auto b = [s](size_t i) { return static_cast<uint32_t>(static_cast<int32_t>(s[i])); };
  size_t i = 0;
  for (; i + 4 <= n; i += 4) h = h * 1185921u + b(i) * 35937u + b(i + 1) * 1089u + b(i + 2) * 33u + b(i + 3);
  for (; i < n; ++i) h = h * 33u + b(i);
  return h;
}

auth_connection_ctx *auth___create_server_ctx(auth_config *config, int32_t client_id, void *arg) {
  if (!config) return nullptr;
  const auth_scheme best = auth___find_best_scheme(config->schemes);
  if (best == AUTH_SCHEME_UNKNOWN) return nullptr;
  if (!config->nonce_table) return nullptr;
  nonce_table *t = table_of(config->nonce_table);
  /* A lifetime that the age test cannot tell is a setting to refuse. */
  if (config->nonce_lifetime > zelauth_internal::kMaxNonceLifetime) return nullptr;
  /* Without a callback no nonce can be made: refuse before allocating. */
  if (!config->nonce_cb || config->max_contexts == 0) return nullptr;

  /* The context to give way is chosen first and removed only once the new
   * one is made: a refusal or a failure leaves the table as it was. */
  const uint32_t client_hash = mix_client_id(t, client_id);
  const own_contexts own = own_of(t, client_id, client_hash);
  server_ctx *gives_way =
      own.unanswered >= bound_in_table(kMaxUnansweredPerClient, config->max_contexts) ? own.oldest_unanswered : nullptr;
  const uint32_t held_bound = bound_in_table(kMaxContextsPerClient, config->max_contexts);
  if (!gives_way && own.held >= held_bound) {
    /* Sessions above what they leave to handshakes give way first: a
     * browser takes each new nonce that a stale answer brings and leaves
     * its old session behind, and with too few places its parallel
     * retries would displace each other's nonce on and on. */
    const uint32_t sessions = own.held - own.unanswered;
    gives_way = sessions > held_bound - handshake_room(held_bound) ? own.least_recent_session : own.first();
  }
  if (!gives_way && t->by_nonce.entry_count >= config->max_contexts) {
    /* Else its own: a client that holds the last room keeps logging in. */
    gives_way = replaceable(t);
    if (!gives_way) gives_way = own.first();
    if (!gives_way) return nullptr;  // full of other ids' live sessions
  }

  auto *sc = static_cast<server_ctx *>(ZA_CALLOC(1, sizeof(server_ctx)));
  if (!sc) return nullptr;
  auth_connection_ctx *ctx = &sc->pub;
  ctx->config = config;
  ctx->tstamp_created = zelauth_internal::wall_seconds();
  if (!config->nonce_cb(arg, &ctx->nonce) || !ctx->nonce) {
    auth___free_connection_ctx(ctx);
    return nullptr;
  }
  if (gives_way) remove_context(t, gives_way);

  sc->client_hash = client_hash;
  zel_chmap_insert(&t->by_nonce, ctx->nonce, &ctx->link);
  grow(&t->by_nonce, [](zel_chmap_link *l) -> const void * { return ctx_of(l)->nonce; });
  ring_append(client_ring(&t->all_by_client, client_hash), &sc->same_client);
  ++t->all_by_client.entry_count;
  grow(&t->all_by_client);
  ring_append(&t->by_age, &sc->by_age);
  ring_append(&t->unanswered, &sc->unanswered);
  ctx->scheme = best;
  ctx->client_id = client_id;
  return ctx;
}

auth_connection_ctx *auth___get_server_connection_ctx(auth_config *config, const char *nonce, int32_t client_id) {
  if (!config || !nonce || !config->nonce_table) return nullptr;
  zel_chmap_link *found = zel_chmap_find(config->nonce_table, nonce, [&](zel_chmap_link *link) {
    const auth_connection_ctx *ctx = ctx_of(link);
    return ctx->client_id == client_id && ctx->nonce && strcmp(ctx->nonce, nonce) == 0;
  });
  /* Past its lifetime a context is stale, whether or not a sweep has run. */
  if (!found || zelauth_internal::context_expired(ctx_of(found), zelauth_internal::wall_seconds()))
    return nullptr;
  table_of(config->nonce_table)->last_found = ctx_of(found);
  return ctx_of(found);
}

void auth___free_server_cb(zel_chmap_link *link) {
  /* A server context is one block with its public record at its start. */
  if (link) auth___free_connection_ctx(ctx_of(link));
}

void auth_remove_client(auth_config *config, int32_t client_id) {
  if (!config || !config->nonce_table) return;
  nonce_table *t = table_of(config->nonce_table);
  /* Every context of the id goes, answered ones included; only the id's
   * bucket is read. */
  ring *head = client_ring(&t->all_by_client, mix_client_id(t, client_id));
  for (ring *l = head->next, *next; l != head; l = next) {
    next = l->next;
    server_ctx *sc = RING_ENTRY(server_ctx, same_client, l);
    if (sc->pub.client_id == client_id) remove_context(t, sc);
  }
}

uint32_t auth_remove_old_clients(auth_config *config, uint32_t now) {
  if (!config || !config->nonce_table) return 0;
  nonce_table *t = table_of(config->nonce_table);
  if (config->nonce_lifetime == 0) return t->by_nonce.entry_count;
  /* A caller's time() that failed (32-bit, past 2038): the stamps' clock. */
  if (now == UINT32_MAX) now = zelauth_internal::wall_seconds();
  /* Oldest first, up to the first that still lives: the cost is what goes.
   * A context made after now (a clock that went back) tells nothing about
   * the ones made after it, so the walk passes it by. */
  for (ring *l = t->by_age.next, *next; l != &t->by_age; l = next) {
    next = l->next;
    server_ctx *sc = RING_ENTRY(server_ctx, by_age, l);
    if (zelauth_internal::context_expired(&sc->pub, now))
      remove_context(t, sc);
    else if (now - sc->pub.tstamp_created <= zelauth_internal::kMaxNonceLifetime)
      break;
  }
  return t->by_nonce.entry_count;
}
