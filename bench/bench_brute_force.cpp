/* The brute-force guard: the check of a known client in tables of several
 * sizes, each against std::unordered_map holding the same addresses and
 * walked in the same random order, a churn of new clients, and newcomers
 * to a full table, which take the place of an entry that gives way. */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "brute_force.h"

namespace {

constexpr uint32_t kNow = 1000;

csock_inaddr ipv4(uint32_t a) {
  csock_inaddr addr{};
  addr.family = 2;
  memcpy(addr.addr, &a, 4);
  return addr;
}

uint32_t key_of(const csock_inaddr &a) {
  uint32_t k;
  memcpy(&k, a.addr, 4);
  return k;
}

/* n distinct random IPv4 addresses, in insertion order. */
const std::vector<csock_inaddr> &known_addresses(size_t n) {
  static std::vector<csock_inaddr> cache[32];
  size_t slot = 0;
  while ((size_t{1} << slot) < n) ++slot;
  auto &v = cache[slot];
  if (v.empty()) {
    std::mt19937 rng(777);
    std::unordered_set<uint32_t> seen;
    seen.reserve(n);
    while (v.size() < n) {
      const uint32_t a = rng();
      if (seen.insert(a).second) v.push_back(ipv4(a));
    }
  }
  return v;
}

/* The order of the lookups: random over the known addresses, at least
 * 65,536 of them, a power of two; the same for both tables. */
std::vector<csock_inaddr> lookup_sequence(const std::vector<csock_inaddr> &known) {
  const size_t n = std::max<size_t>(known.size(), 65536);
  std::mt19937 rng(4242);
  std::vector<csock_inaddr> seq(n);
  for (auto &a : seq) a = known[rng() % known.size()];
  return seq;
}

/* What an application would keep per client in a standard map. */
struct peer_entry {
  uint32_t tstamp_last_attempt;
  uint32_t timeout;
  uint32_t attempts_left;
};

/* The same decision as bf_check_client_quota for a known client. */
inline int peer_check(std::unordered_map<uint32_t, peer_entry> &map, const csock_inaddr &a, uint32_t now) {
  auto it = map.find(key_of(a));
  if (it == map.end()) return 2;
  peer_entry &e = it->second;
  if (e.attempts_left) return 0;
  if (e.tstamp_last_attempt + e.timeout >= now) return 1;
  e.attempts_left = 1;
  e.timeout = std::min(e.timeout * 2, 128u);
  return 0;
}

void BM_bf_known(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto &known = known_addresses(n);
  const auto seq = lookup_sequence(known);
  bf_config cfg;
  bf_default_configuration(&cfg);
  cfg.max_clients = static_cast<uint32_t>(n);
  bf_brute_force_ctx *ctx = bf_create_brute_force_ctx(&cfg);
  for (const auto &a : known)
    if (bf_check_client_quota(ctx, &a, kNow) != BF_ALLOWED) {
      state.SkipWithError("table could not be filled");
      bf_free_brute_force_ctx(ctx);
      return;
    }
  const size_t mask = seq.size() - 1;
  size_t i = 0;
  int refused = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    refused += bf_check_client_quota(ctx, &seq[i], kNow) != BF_ALLOWED;
    i = (i + 1) & mask;
  }
  if (refused) state.SkipWithError("a known client was refused");
  bf_free_brute_force_ctx(ctx);
}

/* A like-for-like map: keyed by the whole address record, compared as the
 * guard compares (family, then 4 or 16 address bytes), hashed by the
 * table's own address hash, and holding the fields of the guard's entry.
 * The peer above has a 32-bit key, an identity hash and 12 bytes a client. */
struct same_hash {
  size_t operator()(const csock_inaddr &a) const noexcept {
    auto step = [](uint32_t h, uint32_t x) {
      h += x;
      h += h << 10;
      return h + (h >> 6);
    };
    const uint8_t *b = a.addr;
    if (a.family == 2) return step(step(step(step(0, b[3]), b[2]), b[1]), b[0]);
    uint32_t h = 0;
    for (int i = 0; i < 16; i += 4)
      h = step(h, (uint32_t)b[i] << 24 | (uint32_t)b[i + 1] << 16 | (uint32_t)b[i + 2] << 8 | b[i + 3]);
    return h;
  }
};
struct same_client {
  bool operator()(const csock_inaddr &a, const csock_inaddr &b) const noexcept {
    if (a.family != b.family) return false;
    return a.family == 2 ? memcmp(a.addr, b.addr, 4) == 0 : memcmp(a.addr, b.addr, 16) == 0;
  }
};
struct same_record {
  uint32_t tstamp_last_attempt;
  uint32_t timeout;
  time_t walltime_last_attempt;
  uint32_t attempts_left;
};
using same_map = std::unordered_map<csock_inaddr, same_record, same_hash, same_client>;

void BM_bf_known_same(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto &known = known_addresses(n);
  const auto seq = lookup_sequence(known);
  same_map map;
  map.reserve(n);
  for (const auto &a : known) map.emplace(a, same_record{kNow, 4, 0, 3});
  const size_t mask = seq.size() - 1;
  size_t i = 0;
  int refused = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    auto it = map.find(seq[i]);
    refused += it == map.end() || it->second.attempts_left == 0;
    i = (i + 1) & mask;
  }
  if (refused) state.SkipWithError("a known client was refused");
}

void BM_bf_known_peer(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto &known = known_addresses(n);
  const auto seq = lookup_sequence(known);
  std::unordered_map<uint32_t, peer_entry> map;
  map.reserve(n);
  for (const auto &a : known) map.emplace(key_of(a), peer_entry{kNow, 4, 3});
  const size_t mask = seq.size() - 1;
  size_t i = 0;
  int refused = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    refused += peer_check(map, seq[i], kNow) != 0;
    i = (i + 1) & mask;
  }
  if (refused) state.SkipWithError("a known client was refused");
}

/* New clients one after another: check (adds the entry), a failed attempt,
 * and every 64 clients the expiry of entries older than the lifetime. */
constexpr uint32_t kChurnTable = 1024;
constexpr uint32_t kExpiryEvery = 64;

inline csock_inaddr churn_address(uint32_t i) { return ipv4(i * 2654435761u); }  // distinct for distinct i

void BM_bf_churn(benchmark::State &state) {
  bf_config cfg;
  bf_default_configuration(&cfg);  // lifetime 450: at most ~514 entries live
  cfg.max_clients = kChurnTable;
  bf_brute_force_ctx *ctx = bf_create_brute_force_ctx(&cfg);
  uint32_t now = kNow;
  int refused = 0;
  auto one = [&] {
    const csock_inaddr a = churn_address(now);
    refused += bf_check_client_quota(ctx, &a, now) != BF_ALLOWED;
    bf_reduce_client_quota(ctx, &a, now);
    if (now % kExpiryEvery == 0) bf_remove_old_client_quotas(ctx, now);
    ++now;
  };
  for (int k = 0; k < 1024; ++k) one();  // steady state first
  alloc_count::meter meter(state);
  for (auto _ : state) one();
  if (refused) state.SkipWithError("a new client was refused");
  bf_free_brute_force_ctx(ctx);
}

void BM_bf_churn_peer(benchmark::State &state) {
  std::unordered_map<uint32_t, peer_entry> map;
  map.reserve(kChurnTable);
  uint32_t now = kNow;
  int refused = 0;
  auto one = [&] {
    const csock_inaddr a = churn_address(now);
    if (map.size() >= kChurnTable) ++refused;
    auto it = map.emplace(key_of(a), peer_entry{now, 4, 3}).first;
    --it->second.attempts_left;
    it->second.tstamp_last_attempt = now;
    if (now % kExpiryEvery == 0)
      for (auto e = map.begin(); e != map.end();)
        e = e->second.tstamp_last_attempt + 450 < now ? map.erase(e) : std::next(e);
    ++now;
  };
  for (int k = 0; k < 1024; ++k) one();
  alloc_count::meter meter(state);
  for (auto _ : state) one();
  if (refused) state.SkipWithError("a new client was refused");
}

/* Newcomers, one after another, to a full table of n entries that never
 * failed (the oldest gives way), that all hold one failure and are not
 * locked out (the least recently used gives way, the newcomer takes over
 * its quota, so the table stays that way), or that are all locked out but
 * the last one (each newcomer passes all the others to reach it: the worst
 * case). */
enum class table_of { unfailed, failed, locked_but_one };

void newcomer_to_full(benchmark::State &state, table_of kind) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto &known = known_addresses(n);
  bf_config cfg;
  bf_default_configuration(&cfg);
  cfg.max_clients = static_cast<uint32_t>(n);
  bf_brute_force_ctx *ctx = bf_create_brute_force_ctx(&cfg);
  for (size_t k = 0; k < known.size(); ++k) {
    const csock_inaddr &a = known[k];
    bf_check_client_quota(ctx, &a, kNow);
    const bool lock = kind == table_of::locked_but_one && k + 1 < known.size();
    for (int f = kind == table_of::unfailed ? 0 : lock ? 3 : 1; f > 0; --f) bf_reduce_client_quota(ctx, &a, kNow);
  }
  uint32_t i = 0;
  int refused = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    const csock_inaddr a = churn_address(++i);
    refused += bf_check_client_quota(ctx, &a, kNow) != BF_ALLOWED;
  }
  state.counters["refused"] = refused;
  bf_free_brute_force_ctx(ctx);
}

void BM_bf_newcomer_full_unfailed(benchmark::State &state) { newcomer_to_full(state, table_of::unfailed); }
void BM_bf_newcomer_full_failed(benchmark::State &state) { newcomer_to_full(state, table_of::failed); }
void BM_bf_newcomer_full_locked_but_one(benchmark::State &state) {
  newcomer_to_full(state, table_of::locked_but_one);
}

}  // namespace

BENCHMARK(BM_bf_newcomer_full_unfailed)->Arg(32)->Arg(1024)->Arg(65536);
BENCHMARK(BM_bf_newcomer_full_failed)->Arg(32)->Arg(1024)->Arg(65536);
BENCHMARK(BM_bf_newcomer_full_locked_but_one)->Arg(32)->Arg(1024)->Arg(65536);
BENCHMARK(BM_bf_known)->Arg(32)->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_bf_known_peer)->Arg(32)->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_bf_known_same)->Arg(32)->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_bf_churn);
BENCHMARK(BM_bf_churn_peer);
