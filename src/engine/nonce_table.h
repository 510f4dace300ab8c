/* The nonce table's private parts. */
#ifndef ZELAUTH_ENGINE_NONCE_TABLE_H
#define ZELAUTH_ENGINE_NONCE_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "engine/ring.h"
#include "zelauth.h"

namespace zelauth_internal {

/* The djb2 hash of a nonce text, the table's hash function. */
uint32_t nonce_hash(const void *nonce);

/* Buckets of a new table; they double whenever the table holds more
 * contexts than buckets. */
constexpr uint32_t kInitialBuckets = 32;
/* Most unanswered contexts one client id holds: a further challenge for it
 * takes the place of its oldest. Above the handshakes one address starts
 * at once (a NAT, a browser's parallel connections): below that, each
 * retry after a stale answer displaces another pending handshake. */
constexpr uint32_t kMaxUnansweredPerClient = 16;
/* Most contexts, answered or not, one client id holds: a further challenge
 * takes the place of its oldest unanswered, else its least recently
 * verified session. The public header states both bounds. */
constexpr uint32_t kMaxContextsPerClient = 16;
static_assert(kMaxUnansweredPerClient <= kMaxContextsPerClient, "the unanswered are among all");
/* Sessions one id keeps: at most this fraction of max_contexts (at least
 * 1, at most kMaxContextsPerClient), so that one id cannot fill a table
 * with them. Its sessions beyond that are spare: they still verify, and
 * in a full table they give way first. */
constexpr uint32_t kShareOfTable = 8;
/* Both bounds are the same share of a large table, but at least this
 * many, or half a table smaller than twice that (at least 1): with less,
 * a browser's stale retries on its parallel connections displace each
 * other's handshakes at the default table. */
constexpr uint32_t kMinPerClient = 8;
/* The places of an id at its bound that its sessions leave to handshakes:
 * half the bound, but at least this many (the connections a browser opens
 * to one host, each of which may bring a stale retry at once). */
constexpr uint32_t kHandshakeRoom = 6;
static_assert(kHandshakeRoom <= kMinPerClient, "the room lies within the smallest bound");

/* A server nonce context as the table keeps it: the public record first,
 * so the two share an address and the context is released as one block. */
struct server_ctx {
  auth_connection_ctx pub;
  ring by_age;               // every context, oldest first
  ring unanswered;           // contexts never answered, oldest first; unlinked once answered
  ring spare;                // sessions beyond their id's share, first spared first; else unlinked
  ring same_client;          // in its client id's bucket of all_by_client, least recently used first
  uint32_t client_hash;      // the key of all_by_client
};

/* Buckets of two-way rings, so that a context leaves in constant time however
 * many its client id holds. */
struct ring_map {
  ring *heads;
  uint32_t bucket_count;  // a power of two
  uint32_t entry_count;
};
static_assert(offsetof(server_ctx, pub) == 0, "a server context starts with its public record");

/* The table as a configuration holds it: config->nonce_table points at
 * by_nonce, its first member. */
struct nonce_table {
  zel_chmap by_nonce;
  ring_map all_by_client;  // every context: the bounds per client id, removal of a client id
  ring by_age;
  ring unanswered;
  ring spare;
  uint32_t client_key;  // random, so that client ids cannot be aimed at one chain
  /* The context the last lookup by nonce found, while it stays in the
   * table: its verification then needs no second lookup to know that. */
  const auth_connection_ctx *last_found;
};
static_assert(offsetof(nonce_table, by_nonce) == 0, "the map by nonce comes first");

/* A new empty nonce table (the map by nonce, which config->nonce_table
 * points at, with the table's other parts around it), or null. */
zel_chmap *nonce_table_create() noexcept;
/* Releases a table made by nonce_table_create with every context in it.
 * Null ok. */
void nonce_table_destroy(zel_chmap *table) noexcept;
/* Marks a context of a server's table as answered (a verification passed
 * under it): a session, which a full table keeps. A context in no table (a
 * bare or a client one) is left alone. */
void context_answered(auth_connection_ctx *ctx) noexcept;

/* The longest nonce lifetime taken: ages are differences of 32-bit times,
 * and one above half the clock's range could not tell an old context from
 * one made after the clock went back. */
constexpr uint32_t kMaxNonceLifetime = INT32_MAX;

/* True when ctx is past its configuration's lifetime at now (seconds of
 * time()): its age, now - created in 32-bit arithmetic, is above the
 * lifetime. Ages are differences, so times near the wrap count right; an
 * age past half the clock's range is a now before the creation (a clock
 * that went back, or a caller's now taken just before a challenge) and
 * counts as 0. A lifetime of 0 never expires; one above
 * kMaxNonceLifetime expires everything. */
bool context_expired(const auth_connection_ctx *ctx, uint32_t now) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_NONCE_TABLE_H */
