/* The nonce table's private structure under churn: the map by nonce, the
 * list by age, the unanswered list and the rings by client id agree after
 * every challenge, answer, removal, sweep and failed allocation; chains
 * stay short as the table grows. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/nonce_table.h"
#include "fault.h"
#include "zelauth.h"

namespace {

using zelauth_internal::nonce_table;
using zelauth_internal::ring;
using zelauth_internal::server_ctx;

server_ctx *by_age_entry(ring *l) {
  return reinterpret_cast<server_ctx *>(reinterpret_cast<char *>(l) - offsetof(server_ctx, by_age));
}
server_ctx *unanswered_entry(ring *l) {
  return reinterpret_cast<server_ctx *>(reinterpret_cast<char *>(l) - offsetof(server_ctx, unanswered));
}

bool in_chain(zel_chmap *map, const void *key, const zel_chmap_link *link) {
  for (zel_chmap_link *l = zel_chmap_bucket(map, key)->next; l; l = l->next)
    if (l == link) return true;
  return false;
}

uint32_t longest_chain(const zel_chmap *map) {
  uint32_t longest = 0;
  for (uint32_t i = 0; i < map->bucket_count; ++i) {
    uint32_t n = 0;
    for (zel_chmap_link *l = map->buckets[i].next; l; l = l->next) ++n;
    if (n > longest) longest = n;
  }
  return longest;
}

uint32_t longest_ring(const zelauth_internal::ring_map &m) {
  uint32_t longest = 0;
  for (uint32_t i = 0; i < m.bucket_count; ++i) {
    uint32_t n = 0;
    for (ring *l = m.heads[i].next; l != &m.heads[i]; l = l->next) ++n;
    if (n > longest) longest = n;
  }
  return longest;
}

/* Every part of the table tells the same story. */
void expect_sound(auth_config *config) {
  auto *t = reinterpret_cast<nonce_table *>(config->nonce_table);
  std::map<const server_ctx *, size_t> position;
  size_t n = 0;
  uint32_t last_created = 0;
  for (ring *l = t->by_age.next; l != &t->by_age; l = l->next) {
    ASSERT_EQ(l->next->prev, l) << "by-age ring broken";
    server_ctx *sc = by_age_entry(l);
    position[sc] = n++;
    ASSERT_LT(n, 10000000u);
    EXPECT_EQ(sc->pub.config, config);
    EXPECT_TRUE(in_chain(&t->by_nonce, sc->pub.nonce, &sc->pub.link)) << "not in its nonce's chain";
    EXPECT_GE(sc->pub.tstamp_created, last_created) << "by-age list out of order";
    last_created = sc->pub.tstamp_created;
  }
  EXPECT_EQ(n, t->by_nonce.entry_count);

  std::map<int32_t, uint32_t> unanswered_of;
  size_t u = 0;
  size_t last_position = 0;
  for (ring *l = t->unanswered.next; l != &t->unanswered; l = l->next) {
    ASSERT_EQ(l->next->prev, l) << "unanswered ring broken";
    server_ctx *sc = unanswered_entry(l);
    ASSERT_TRUE(position.count(sc)) << "unanswered but not in the table";
    if (u > 0) {
      EXPECT_GT(position[sc], last_position) << "unanswered list out of age order";
    }
    last_position = position[sc];
    ++u;
    EXPECT_LE(++unanswered_of[sc->pub.client_id], zelauth_internal::kMaxUnansweredPerClient);
  }
  /* Spare sessions are sessions of the table, and each id keeps at most
   * its share of sessions that are not spare. */
  size_t spares = 0;
  std::map<int32_t, uint32_t> kept_of;
  for (ring *l = t->spare.next; l != &t->spare; l = l->next) {
    ASSERT_EQ(l->next->prev, l) << "spare ring broken";
    auto *sc = reinterpret_cast<server_ctx *>(reinterpret_cast<char *>(l) - offsetof(server_ctx, spare));
    ASSERT_TRUE(position.count(sc)) << "spare but not in the table";
    EXPECT_EQ(sc->unanswered.next, nullptr) << "spare but never answered";
    ASSERT_LT(++spares, 10000000u);
  }
  for (const auto &p : position)
    if (!p.first->unanswered.next && !p.first->spare.next) ++kept_of[p.first->pub.client_id];
  const uint32_t kept_share = std::max(1u, std::min(zelauth_internal::kMaxContextsPerClient,
                                                   config->max_contexts / zelauth_internal::kShareOfTable));
  for (const auto &k : kept_of) EXPECT_LE(k.second, kept_share) << "client id " << k.first << " keeps too many";
  /* Linked into the unanswered list is what unanswered means: every other
   * context is fully unlinked from it. */
  size_t linked = 0;
  for (const auto &p : position) {
    if (p.first->unanswered.next == nullptr) {
      EXPECT_EQ(p.first->unanswered.prev, nullptr) << "half-unlinked";
    } else {
      ++linked;
    }
  }
  EXPECT_EQ(linked, u);
  /* The rings by client id hold every context once, each in its id's bucket
   * under its keyed id, and each id's unanswered contexts in the order they
   * were made (the bound per id gives up the first one it meets). */
  size_t in_rings = 0;
  std::map<int32_t, size_t> last_unanswered_of;
  for (uint32_t b = 0; b < t->all_by_client.bucket_count; ++b) {
    ring *head = &t->all_by_client.heads[b];
    for (ring *l = head->next; l != head; l = l->next) {
      ASSERT_EQ(l->next->prev, l) << "client ring broken";
      auto *sc = reinterpret_cast<server_ctx *>(reinterpret_cast<char *>(l) - offsetof(server_ctx, same_client));
      EXPECT_TRUE(position.count(sc)) << "in a client ring but not in the table";
      EXPECT_EQ(sc->client_hash & (t->all_by_client.bucket_count - 1), b) << "in another id's ring";
      if (position.count(sc) && sc->unanswered.next) {
        const auto last = last_unanswered_of.find(sc->pub.client_id);
        if (last != last_unanswered_of.end()) {
          EXPECT_GT(position[sc], last->second) << "an id's unanswered out of age order in its ring";
        }
        last_unanswered_of[sc->pub.client_id] = position[sc];
      }
      ASSERT_LT(++in_rings, 10000000u);
    }
  }
  EXPECT_EQ(in_rings, n);
  /* No id holds more than its share of the table. */
  std::map<int32_t, uint32_t> held;
  for (const auto &p : position) ++held[p.first->pub.client_id];
  const uint32_t floor = std::min(zelauth_internal::kMinPerClient, config->max_contexts / 2);
  const uint32_t share = std::max(config->max_contexts / zelauth_internal::kShareOfTable, floor);
  const uint32_t bound = std::min(zelauth_internal::kMaxContextsPerClient, share ? share : 1u);
  for (const auto &h : held) EXPECT_LE(h.second, bound) << "client id " << h.first;
  EXPECT_EQ(t->all_by_client.entry_count, n);
  uint32_t reachable = 0;
  zel_chmap_for_each(&t->by_nonce, [&](zel_chmap_link *) { ++reachable; });
  EXPECT_EQ(reachable, t->by_nonce.entry_count);
  EXPECT_LE(t->by_nonce.entry_count, config->max_contexts);
}

/* Challenges, answers, removals and sweeps in a random mix, with now and
 * then a failing allocation: after each, the table is sound. */
TEST(NonceTableStructure, StaysSoundUnderChurn) {
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
  ASSERT_NE(config, nullptr);
  config->max_contexts = 48;
  std::mt19937 rng(20261224);
  std::vector<auth_connection_ctx *> issued;
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  for (int step = 0; step < 10000 && !HasFatalFailure(); ++step) {
    const unsigned pick = rng() % 100;
    const int32_t id = static_cast<int32_t>(rng() % 24);
    if (pick < 60) {
      if (rng() % 8 == 0) fault::arm(1 + rng() % 3, fault::mode::persistent);
      auth_connection_ctx *ctx = auth___create_server_ctx(config, id, nullptr);
      fault::disarm();
      if (ctx) issued.push_back(ctx);
    } else if (pick < 85 && !issued.empty()) {
      /* A context still in the table (looked up, not trusted from the list). */
      auth_connection_ctx *ctx = issued[rng() % issued.size()];
      issued.clear();
      zel_chmap_for_each(config->nonce_table, [&](zel_chmap_link *l) {
        issued.push_back(ZEL_CHMAP_ENTRY(auth_connection_ctx, link, l));
      });
      if (!issued.empty()) zelauth_internal::context_answered(issued[rng() % issued.size()]);
      (void)ctx;
    } else if (pick < 92) {
      auth_remove_client(config, id);
    } else if (pick < 97) {
      config->nonce_lifetime = 1 + rng() % 5;
      auth_remove_old_clients(config, now + rng() % 8);
      config->nonce_lifetime = 900;
    } else {
      auth_remove_old_clients(config, now);
    }
    issued.clear();
    zel_chmap_for_each(config->nonce_table, [&](zel_chmap_link *l) {
      issued.push_back(ZEL_CHMAP_ENTRY(auth_connection_ctx, link, l));
    });
    expect_sound(config);
  }
  auth_free_config(config);
  EXPECT_TRUE(fault::leak_free());
}

/* An id at its bound gives up its least recently verified session: one
 * verified again lately stays. */
TEST(NonceTableStructure, LeastRecentlyVerifiedSessionGivesWay) {
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
  ASSERT_NE(config, nullptr);
  config->max_contexts = 256;
  std::vector<std::string> nonces;
  for (uint32_t i = 0; i < zelauth_internal::kMaxContextsPerClient; ++i) {
    auth_connection_ctx *ctx = auth___create_server_ctx(config, 9, nullptr);
    ASSERT_NE(ctx, nullptr);
    nonces.push_back(ctx->nonce);
    zelauth_internal::context_answered(ctx);
  }
  zelauth_internal::context_answered(auth___get_server_connection_ctx(config, nonces[0].c_str(), 9));
  ASSERT_NE(auth___create_server_ctx(config, 9, nullptr), nullptr);
  EXPECT_NE(auth___get_server_connection_ctx(config, nonces[0].c_str(), 9), nullptr) << "used lately: kept";
  EXPECT_EQ(auth___get_server_connection_ctx(config, nonces[1].c_str(), 9), nullptr) << "least recently used";
  EXPECT_EQ(config->nonce_table->entry_count, zelauth_internal::kMaxContextsPerClient);
  expect_sound(config);
  auth_free_config(config);
}

/* The buckets follow the table: at 100000 contexts of distinct nonces and
 * client ids, no chain of either map is long, so neither a lookup nor a
 * forged nonce walks more than a few contexts. */
TEST(NonceTableStructure, ChainsStayShortAsTheTableGrows) {
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
  ASSERT_NE(config, nullptr);
  const uint32_t size = 100000;
  config->max_contexts = size;
  for (uint32_t i = 0; i < size; ++i)
    ASSERT_NE(auth___create_server_ctx(config, static_cast<int32_t>(i * 4096), nullptr), nullptr) << i;
  auto *t = reinterpret_cast<nonce_table *>(config->nonce_table);
  EXPECT_GE(t->by_nonce.bucket_count, size);
  EXPECT_GE(t->all_by_client.bucket_count, size);
  EXPECT_LE(longest_chain(&t->by_nonce), 12u);
  EXPECT_LE(longest_ring(t->all_by_client), 12u) << "client ids that share their low bits still spread";
  expect_sound(config);

  /* The sweep removes everything, oldest first. */
  config->nonce_lifetime = 1;
  EXPECT_EQ(auth_remove_old_clients(config, static_cast<uint32_t>(time(nullptr)) + 5), 0u);
  EXPECT_EQ(t->all_by_client.entry_count, 0u);
  EXPECT_EQ(longest_ring(t->all_by_client), 0u);
  auth_free_config(config);
}

}  // namespace
