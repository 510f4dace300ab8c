/* The Digest roads of RFC 2617's example exchange, each against the MD5
 * work that it cannot avoid (the "floor": the same bytes hashed with our
 * MD5 in one update per hash, with hex conversion), plus challenges. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "openssl_reference.h"
#include "rfc2617.h"
#include "zelauth.h"

namespace {

using namespace rfc2617;

constexpr char kMethod[] = "GET";
constexpr int32_t kClient = 1;

/* Answers in the table, each with its own count: few enough to stay in the
 * first-level cache, as a header just received would be. */
constexpr size_t kAnswers = 64;

/* Reference MD5 for the expected answers: OpenSSL's, independent of ours. */
using openssl_reference::md5_hex;

std::string nc_text(uint32_t nc) {
  char t[9];
  snprintf(t, sizeof t, "%08x", nc);
  return t;
}

std::string expected_response(uint32_t nc) {
  const std::string ha2 = md5_hex(std::string(kMethod) + ":" + kUri);
  return md5_hex(std::string(kHa1) + ":" + kNonce + ":" + nc_text(nc) + ":" + kCnonce + ":auth:" + ha2);
}

std::string answer(uint32_t nc) {
  return std::string("Digest username=\"") + kUser + "\", realm=\"" + kRealm + "\", nonce=\"" + kNonce +
         "\", uri=\"" + kUri + "\", qop=auth, nc=" + nc_text(nc) + ", cnonce=\"" + kCnonce +
         "\", response=\"" + expected_response(nc) + "\", opaque=\"" + kOpaque + "\"";
}

int32_t fixed_cnonce_cb(void *, char **field) {
  *field = slab_dstrdup(kCnonce, "bench", __LINE__);
  return *field != nullptr;
}

/* One MD5 computation of n bytes with its hex text, as the floor counts it. */
inline void md5_into_hex(const void *data, size_t n, char *hex) {
  HASH_CONTEXT ctx;
  unsigned char digest[HASH_MAX_DIGEST];
  size_t length = 0;
  HASH_Init(&ctx, MD5_Environ());
  HASH_Update(&ctx, data, n);
  HASH_Final(&ctx, digest, &length);
  HASH_Hash2Hex(digest, hex, length);
}

/* The bytes of the response hash, HA2 and the count filled in per answer:
 * HA1 ":" nonce ":" nc ":" cnonce ":auth:" HA2. */
struct response_input {
  std::string bytes;
  size_t nc_at, ha2_at;
  explicit response_input(const char *ha1) {
    bytes = std::string(ha1) + ":" + kNonce + ":";
    nc_at = bytes.size();
    bytes += std::string("00000000:") + kCnonce + ":auth:";
    ha2_at = bytes.size();
    bytes += std::string(32, '0');
  }
  /* H(A2) of a2 into its place, then the response hash over the whole. */
  void respond(const std::string &a2, char *response) {
    char ha2[2 * HASH_MAX_DIGEST + 1];
    md5_into_hex(a2.data(), a2.size(), ha2);
    memcpy(&bytes[ha2_at], ha2, 32);
    md5_into_hex(bytes.data(), bytes.size(), response);
  }
};

auth_config *server_config() {
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  config->nonce_cb = fixed_nonce_cb;
  free(config->opaque);
  config->opaque = strdup(kOpaque);
  return config;
}

/* ---- Server: intake and verification of an answer ---- */

void BM_server_verify(benchmark::State &state) {
  auth_config *config = server_config();
  free(auth_create_challenge(config, kClient));
  auth_connection_ctx *ctx = auth___get_server_connection_ctx(config, kNonce, kClient);

  /* The first answer (count 1) records the client nonce; the timed ones
   * carry counts 2 to kAnswers + 1, and the context's count goes back to 1
   * whenever the table starts again. */
  auth_request *request = nullptr;
  if (auth_parse_from_response(config, kMethod, answer(1).c_str(), kClient, &request) != AUTH_OK ||
      auth_verify_request(request, kHa1) != AUTH_OK) {
    state.SkipWithError("the RFC 2617 answer was refused");
    auth_free_request(request);
    auth_free_config(config);
    return;
  }
  auth_free_request(request);
  std::vector<std::string> answers;
  for (uint32_t i = 0; i < kAnswers; ++i) answers.push_back(answer(i + 2));

  size_t i = 0;
  int failures = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    auth_request *r = nullptr;
    failures += auth_parse_from_response(config, kMethod, answers[i].c_str(), kClient, &r) != AUTH_OK;
    failures += auth_verify_request(r, kHa1) != AUTH_OK;
    auth_free_request(r);
    if (++i == kAnswers) {
      i = 0;
      ctx->nc = 1;
    }
  }
  if (failures) state.SkipWithError("an answer was refused");
  auth_free_config(config);
}

/* The floor of the server: H(A2) and the response hash. */
void BM_server_floor(benchmark::State &state) {
  std::vector<std::string> counts;
  for (uint32_t i = 0; i < kAnswers; ++i) counts.push_back(nc_text(i + 2));
  const std::string a2 = std::string(kMethod) + ":" + kUri;
  response_input in(kHa1);
  char response[2 * HASH_MAX_DIGEST + 1];
  size_t i = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    memcpy(&in.bytes[in.nc_at], counts[i].data(), 8);
    in.respond(a2, response);
    benchmark::DoNotOptimize(response);
    i = (i + 1) & (kAnswers - 1);
  }
  {
    /* Count 1 gives RFC 2617's response. */
    response_input check(kHa1);
    memcpy(&check.bytes[check.nc_at], "00000001", 8);
    check.respond(a2, response);
    if (strcmp(response, kResponse) != 0) state.SkipWithError("floor computes wrongly");
  }
}

/* ---- Client: challenge intake, credentials and the answer ---- */

auth_config *client_config() {
  auth_config *config = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  config->nonce_cb = fixed_cnonce_cb;
  return config;
}

void BM_client_answer(benchmark::State &state) {
  auth_config *config = client_config();
  {
    /* The first answer, count 1, is RFC 2617's. */
    auth_request *r = nullptr;
    char *header = nullptr;
    if (auth_parse_from_challenge(config, kMethod, kUri, kChallenge, nullptr, &r) != AUTH_OK ||
        auth_request_set_credentials(r, kUser, kPassword) != AUTH_OK || auth_create_response(r, &header) != AUTH_OK ||
        !strstr(header, (std::string("response=\"") + kResponse + "\"").c_str())) {
      state.SkipWithError("the RFC 2617 answer was not produced");
      free(header);
      auth_free_request(r);
      auth_free_config(config);
      return;
    }
    free(header);
    auth_free_request(r);
  }
  int failures = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    auth_request *r = nullptr;
    char *header = nullptr;
    failures += auth_parse_from_challenge(config, kMethod, kUri, kChallenge, nullptr, &r) != AUTH_OK;
    failures += auth_request_set_credentials(r, kUser, kPassword) != AUTH_OK;
    failures += auth_create_response(r, &header) != AUTH_OK;
    benchmark::DoNotOptimize(header);
    free(header);
    auth_free_request(r);
  }
  if (failures) state.SkipWithError("a step failed");
  auth_free_config(config);
}

/* The floor of the client: HA1, H(A2) and the response hash. */
void BM_client_floor(benchmark::State &state) {
  const std::string a1 = std::string(kUser) + ":" + kRealm + ":" + kPassword;
  const std::string a2 = std::string(kMethod) + ":" + kUri;
  response_input in(kHa1);
  char ha1[2 * HASH_MAX_DIGEST + 1];
  char response[2 * HASH_MAX_DIGEST + 1];
  uint32_t nc = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    md5_into_hex(a1.data(), a1.size(), ha1);
    memcpy(&in.bytes[0], ha1, 32);
    memcpy(&in.bytes[in.nc_at], &nc, sizeof nc);  // the count's bytes change each time
    ++nc;
    in.respond(a2, response);
    benchmark::DoNotOptimize(response);
  }
}

/* auth_create_response alone, again and again on one request. */
void BM_client_response_reused(benchmark::State &state) {
  auth_config *config = client_config();
  auth_request *r = nullptr;
  if (auth_parse_from_challenge(config, kMethod, kUri, kChallenge, nullptr, &r) != AUTH_OK ||
      auth_request_set_credentials(r, kUser, kPassword) != AUTH_OK) {
    state.SkipWithError("the challenge was refused");
    auth_free_request(r);
    auth_free_config(config);
    return;
  }
  int failures = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    char *header = nullptr;
    failures += auth_create_response(r, &header) != AUTH_OK;
    benchmark::DoNotOptimize(header);
    free(header);
  }
  if (failures) state.SkipWithError("a response failed");
  auth_free_request(r);
  auth_free_config(config);
}

/* ---- Challenges with the default nonce callback ---- */

void BM_server_challenge(benchmark::State &state) {
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  int failures = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    char *challenge = auth_create_challenge(config, kClient);
    failures += challenge == nullptr;
    benchmark::DoNotOptimize(challenge);
    free(challenge);
    auth_remove_client(config, kClient);  // keeps the table from filling up
  }
  if (failures) state.SkipWithError("a challenge failed");
  auth_free_config(config);
}

/* The floor of a nonce: one MD5 of 12 bytes with its hex text. */
void BM_nonce_floor(benchmark::State &state) {
  uint32_t words[3] = {1700000000u, 0x12345678u, 0};
  char hex[2 * HASH_MAX_DIGEST + 1];
  alloc_count::meter meter(state);
  for (auto _ : state) {
    md5_into_hex(words, sizeof words, hex);
    ++words[2];
    benchmark::DoNotOptimize(hex);
  }
}

}  // namespace

BENCHMARK(BM_server_verify);
BENCHMARK(BM_server_floor);
BENCHMARK(BM_client_answer);
BENCHMARK(BM_client_floor);
BENCHMARK(BM_client_response_reused);
BENCHMARK(BM_server_challenge);
BENCHMARK(BM_nonce_floor);
