/* The nonce table with many live contexts: intake plus verification of an
 * answer, a forged nonce, the expiry sweep and one id at its bound
 * logging in again, at 10, 1e5 and 1e6
 * contexts. The answers go to contexts spread over the whole table, as
 * answers from many clients would, so a large table is felt in the cache
 * as well as in its chains. */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "openssl_reference.h"
#include "rfc2617.h"
#include "zelauth.h"

namespace {

/* The RFC 2617 example's client values, in a realm of the benchmark's own. */
using rfc2617::kCnonce;
using rfc2617::kPassword;
using rfc2617::kUri;
using rfc2617::kUser;
constexpr char kRealm[] = "bench@host";
constexpr char kMethod[] = "GET";
/* Answers prepared per table, whatever its size, so that the headers weigh
 * the same in the cache at every size. */
constexpr size_t kAnswers = 16384;
constexpr size_t kMaxSampled = 1024;

using openssl_reference::md5_hex;

const std::string &ha1() {
  static const std::string h = md5_hex(std::string(kUser) + ":" + kRealm + ":" + kPassword);
  return h;
}

uint64_t splitmix(uint64_t &x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

/* 32 hexadecimal digits that look like the default callback's, made
 * without a system call per nonce so that a million are quick to issue. */
int32_t bench_nonce_cb(void *arg, char **field) {
  uint64_t &state = *static_cast<uint64_t *>(arg);
  char text[33];
  snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(splitmix(state)),
           static_cast<unsigned long long>(splitmix(state)));
  *field = slab_dstrdup(text, "bench", __LINE__);
  return *field != nullptr;
}

std::string answer(const std::string &nonce, uint32_t nc) {
  char count[9];
  snprintf(count, sizeof count, "%08x", nc);
  const std::string ha2 = md5_hex(std::string(kMethod) + ":" + kUri);
  const std::string response = md5_hex(ha1() + ":" + nonce + ":" + count + ":" + kCnonce + ":auth:" + ha2);
  return std::string("Digest username=\"") + kUser + "\", realm=\"" + kRealm + "\", nonce=\"" + nonce +
         "\", uri=\"" + kUri + "\", qop=auth, nc=" + count + ", cnonce=\"" + kCnonce + "\", response=\"" +
         response + "\"";
}

/* A server with `size` live contexts, one per client id, and answers to a
 * sample of them spread over the table. Built once per size and kept for
 * the process: a million contexts take a while to issue. */
struct table_world {
  auth_config *config = nullptr;
  uint64_t nonce_state = 1;
  std::vector<int32_t> sampled_ids;
  std::vector<auth_connection_ctx *> sampled;
  std::vector<std::string> answers;  // answers[i] goes to sampled[i % sampled.size()]
  std::string forged;

  explicit table_world(size_t size) {
    config = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
    config->nonce_cb = bench_nonce_cb;
    config->max_contexts = static_cast<uint32_t>(size);
    config->nonce_lifetime = 0;
    const size_t samples = size < kMaxSampled ? size : kMaxSampled;
    std::vector<std::string> nonces;
    for (size_t i = 0; i < size; ++i) {
      const int32_t id = static_cast<int32_t>(i + 1);
      char *challenge = auth_create_challenge_ex(config, id, &nonce_state);
      if (!challenge) return;
      /* Every (size / samples)-th context, so the sample spans old and new. */
      if (i % (size / samples) == 0 && nonces.size() < samples) {
        const char *n = strstr(challenge, "nonce=\"") + 7;
        nonces.emplace_back(n, 32);
        sampled_ids.push_back(id);
      }
      free(challenge);
    }
    for (size_t i = 0; i < samples; ++i)
      sampled.push_back(auth___get_server_connection_ctx(config, nonces[i].c_str(), sampled_ids[i]));
    for (size_t i = 0; i < kAnswers; ++i)
      answers.push_back(answer(nonces[i % samples], static_cast<uint32_t>(i / samples + 1)));
    /* A nonce of the right form that the table does not hold. */
    forged = answer(std::string(32, 'f'), 1);
  }

  bool ready() const { return config && config->nonce_table->entry_count == count_wanted() && !sampled.empty(); }
  size_t count_wanted() const { return config ? config->max_contexts : 0; }

  static table_world &of(size_t size) {
    static std::map<size_t, table_world *> worlds;  // kept to the end of the process
    table_world *&w = worlds[size];
    if (!w) w = new table_world(size);
    return *w;
  }

  /* The counts start again from the beginning. */
  void rewind() {
    for (auth_connection_ctx *ctx : sampled) ctx->nc = 0;
  }
};

void BM_nonce_verify(benchmark::State &state) {
  table_world &w = table_world::of(static_cast<size_t>(state.range(0)));
  if (!w.ready()) {
    state.SkipWithError("the table could not be filled");
    return;
  }
  w.rewind();
  const size_t samples = w.sampled.size();
  size_t i = 0;
  int failures = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    auth_request *r = nullptr;
    failures += auth_parse_from_response(w.config, kMethod, w.answers[i].c_str(),
                                         w.sampled_ids[i % samples], &r) != AUTH_OK;
    failures += auth_verify_request(r, ha1().c_str()) != AUTH_OK;
    auth_free_request(r);
    if (++i == kAnswers) {
      i = 0;
      w.rewind();
    }
  }
  if (failures) state.SkipWithError("an answer was refused");
}

/* An answer under a nonce the table never issued: the lookup's worst case
 * is a walk of the chain the forged nonce selects. */
void BM_nonce_forged(benchmark::State &state) {
  table_world &w = table_world::of(static_cast<size_t>(state.range(0)));
  if (!w.ready()) {
    state.SkipWithError("the table could not be filled");
    return;
  }
  int accepted = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    auth_request *r = nullptr;
    accepted += auth_parse_from_response(w.config, kMethod, w.forged.c_str(), 1, &r) != AUTH_ERR_NO_CONTEXT;
    auth_free_request(r);
  }
  if (accepted) state.SkipWithError("a forged nonce was taken");
}

/* The sweep when nothing has expired, as a server calls it from time to
 * time: it should cost what it removes, not what the table holds. */
void BM_nonce_sweep_idle(benchmark::State &state) {
  table_world &w = table_world::of(static_cast<size_t>(state.range(0)));
  if (!w.ready()) {
    state.SkipWithError("the table could not be filled");
    return;
  }
  w.config->nonce_lifetime = 900;
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  uint32_t left = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    left = auth_remove_old_clients(w.config, now);
    benchmark::DoNotOptimize(left);
  }
  w.config->nonce_lifetime = 0;
  if (left != w.count_wanted()) state.SkipWithError("the sweep removed live contexts");
}

/* A client id dropped with auth_remove_client, its one nonce made again:
 * what an application pays when a client goes away, at any table size. */
void BM_nonce_remove_client(benchmark::State &state) {
  table_world &w = table_world::of(static_cast<size_t>(state.range(0)));
  if (!w.ready()) {
    state.SkipWithError("the table could not be filled");
    return;
  }
  const uint32_t size = w.config->max_contexts;
  w.config->max_contexts = size + 1;  // room for the one, so nothing else gives way
  int failures = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    char *c = auth_create_challenge_ex(w.config, 0, &w.nonce_state);
    failures += c == nullptr;
    free(c);
    auth_remove_client(w.config, 0);
  }
  failures += w.config->nonce_table->entry_count != size;
  w.config->max_contexts = size;
  if (failures) state.SkipWithError("a challenge failed or a context was left");
}

/* One client id at its bound logging in again and again (a cron job
 * running curl): each challenge takes the place of that id's own oldest
 * context, so its cost is that of a challenge at any table size. */
void BM_nonce_own_gives_way(benchmark::State &state) {
  table_world &w = table_world::of(static_cast<size_t>(state.range(0)));
  if (!w.ready()) {
    state.SkipWithError("the table could not be filled");
    return;
  }
  const uint32_t size = w.config->max_contexts;
  w.config->max_contexts = size + 16;  // room for the id's share; nobody else gives way
  int failures = 0;
  for (int i = 0; i < 16; ++i) {
    char *c = auth_create_challenge_ex(w.config, 0, &w.nonce_state);
    failures += c == nullptr;
    free(c);
  }
  const uint32_t held = w.config->nonce_table->entry_count;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    char *c = auth_create_challenge_ex(w.config, 0, &w.nonce_state);
    failures += c == nullptr;
    free(c);
  }
  failures += w.config->nonce_table->entry_count != held;
  auth_remove_client(w.config, 0);
  w.config->max_contexts = size;
  if (failures) state.SkipWithError("a challenge failed or the id held more than its bound");
}

/* A sweep in which every context has expired, timed per context removed:
 * the cost of each removal, whatever the table's size. */
void BM_nonce_sweep_expired(benchmark::State &state) {
  const size_t size = static_cast<size_t>(state.range(0));
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  uint64_t nonce_state = 7;
  config->nonce_cb = bench_nonce_cb;
  config->max_contexts = static_cast<uint32_t>(size);
  config->nonce_lifetime = 60;
  const uint32_t later = static_cast<uint32_t>(time(nullptr)) + 3600;
  int failures = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    for (size_t i = 0; i < size; ++i) {
      char *c = auth_create_challenge_ex(config, static_cast<int32_t>(i + 1), &nonce_state);
      failures += c == nullptr;
      free(c);
    }
    const auto start = std::chrono::steady_clock::now();
    failures += auth_remove_old_clients(config, later) != 0;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / static_cast<double>(size));
  }
  if (failures) state.SkipWithError("a challenge or the sweep failed");
  auth_free_config(config);
}

}  // namespace

BENCHMARK(BM_nonce_verify)->Arg(10)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_nonce_forged)->Arg(10)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_nonce_sweep_idle)->Arg(10)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_nonce_remove_client)->Arg(10)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_nonce_own_gives_way)->Arg(10)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_nonce_sweep_expired)->Arg(100000)->UseManualTime()->Iterations(5);
