/* Heap held: by a client that answers on one request for a long time, by
 * each nonce context of a server and by each entry of the brute-force
 * guard. Counters, not times: heap_growth_B is what the heap in use grew
 * by over the run, the *_B per unit figures are that growth divided by the
 * units made. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "brute_force.h"
#include "rfc2617.h"
#include "zelauth.h"

namespace {

using namespace rfc2617;

/* The answers of one benchmark row: the challenge answered, and whether a
 * body's hash is set before each answer (qop auth-int). */
struct answers_row {
  const char *challenge;
  bool body;
};
const answers_row kAnswersRows[] = {
    {kChallenge, false},  // RFC 2617's example: MD5, qop auth chosen
    {"Digest realm=\"testrealm@host.com\", qop=\"auth\", algorithm=SHA-256, "
     "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
     false},
    {"Digest realm=\"testrealm@host.com\", qop=\"auth-int\", "
     "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
     true},
    {"Digest realm=\"testrealm@host.com\", qop=\"auth-int\", algorithm=SHA-256, "
     "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
     true},
};

/* One request answered again and again, as a management client keeps it
 * for days: the heap in use must not grow with the answers. Rows: MD5 and
 * SHA-256 with qop auth, then both with auth-int and a body of its own
 * for each answer. */
void BM_client_answers_on_one_request(benchmark::State &state) {
  const answers_row &row = kAnswersRows[state.range(0)];
  auth_config *config = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  auth_request *r = nullptr;
  if (config) {
    stringlist_free(&config->algorithms);
    stringlist_free(&config->qops);
  }
  if (!config || stringlist_append_string(&config->algorithms, "MD5") < 0 ||
      stringlist_append_string(&config->algorithms, "SHA-256") < 0 ||
      stringlist_append_string(&config->qops, row.body ? "auth-int" : "auth") < 0 ||
      auth_parse_from_challenge(config, "GET", kUri, row.challenge, nullptr, &r) != AUTH_OK ||
      auth_request_set_credentials(r, kUser, kPassword) != AUTH_OK) {
    state.SkipWithError("the challenge was refused");
    auth_free_request(r);
    auth_free_config(config);
    return;
  }
  state.SetLabel(std::string(auth_request_get_algorithm(r)) + (row.body ? " auth-int" : " auth"));
  uint32_t body = 0;  // the body of each answer: the count's four bytes
  const auto answer = [&]() {
    if (row.body && auth_set_body_hash(r, &++body, sizeof body) != AUTH_OK) return 1;
    char *header = nullptr;
    const int failed = auth_create_response(r, &header) != AUTH_OK;
    benchmark::DoNotOptimize(header);
    free(header);
    return failed;
  };
  /* The first answer makes every entry an answer has. */
  int failures = answer();
  const uint64_t before = alloc_count::heap_in_use();
  for (auto _ : state) failures += answer();
  const double growth = static_cast<double>(alloc_count::heap_in_use()) - static_cast<double>(before);
  if (failures) state.SkipWithError("a response failed");
  state.counters["heap_growth_B"] = growth;
  state.counters["per_answer_B"] = growth / static_cast<double>(state.iterations());
  auth_free_request(r);
  auth_free_config(config);
}
BENCHMARK(BM_client_answers_on_one_request)->DenseRange(0, 3)->Iterations(1000000)->Unit(benchmark::kMicrosecond);

int32_t counting_nonce_cb(void *arg, char **field) {
  /* 32 hex digits, as the default callback makes, distinct per call. */
  auto *n = static_cast<uint64_t *>(arg);
  char text[33];
  snprintf(text, sizeof text, "%016llx%016llx", 0x5ccc069c403ebaf9ull, static_cast<unsigned long long>((*n)++));
  *field = slab_dstrdup(text, "bench", __LINE__);
  return *field != nullptr;
}

constexpr uint32_t kUnits = 4096;

/* A nonce context of a server: issued by a Digest challenge, held in the
 * nonce table until it expires. */
void BM_heap_per_nonce_context(benchmark::State &state) {
  for (auto _ : state) {
    auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
    if (!config) {
      state.SkipWithError("no configuration");
      return;
    }
    uint64_t counter = 0;
    config->nonce_cb = counting_nonce_cb;
    config->max_contexts = kUnits;
    const uint64_t before = alloc_count::heap_in_use();
    for (uint32_t i = 0; i < kUnits; ++i) free(auth_create_challenge_ex(config, static_cast<int32_t>(i), &counter));
    const double growth = static_cast<double>(alloc_count::heap_in_use()) - static_cast<double>(before);
    if (config->nonce_table->entry_count != kUnits) state.SkipWithError("a challenge failed");
    state.counters["per_context_B"] = growth / kUnits;
    auth_free_config(config);
  }
}
BENCHMARK(BM_heap_per_nonce_context)->Iterations(1);

/* An entry of the brute-force guard: a client that failed once. */
void BM_heap_per_guard_entry(benchmark::State &state) {
  for (auto _ : state) {
    bf_config cfg;
    bf_default_configuration(&cfg);
    cfg.max_clients = kUnits;
    bf_brute_force_ctx *ctx = bf_create_brute_force_ctx(&cfg);
    if (!ctx) {
      state.SkipWithError("no context");
      return;
    }
    const uint64_t before = alloc_count::heap_in_use();
    int refused = 0;
    for (uint32_t i = 0; i < kUnits; ++i) {
      csock_inaddr a{};
      a.family = 2;
      const uint32_t ip = 0x0a000000u + i;
      memcpy(a.addr, &ip, 4);
      refused += bf_check_client_quota(ctx, &a, 1000) != BF_ALLOWED;
      bf_reduce_client_quota(ctx, &a, 1000);
    }
    const double growth = static_cast<double>(alloc_count::heap_in_use()) - static_cast<double>(before);
    if (refused) state.SkipWithError("a client was refused");
    state.counters["per_entry_B"] = growth / kUnits;
    bf_free_brute_force_ctx(ctx);
  }
}
BENCHMARK(BM_heap_per_guard_entry)->Iterations(1);

}  // namespace
