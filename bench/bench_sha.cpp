/* SHA-256 and SHA-512/256 throughput: the library's own code, on the CPU's
 * instructions and forced onto the portable code, against OpenSSL's. One
 * whole computation (init, update, final) per iteration. OpenSSL is reached
 * through its low-level SHA256_* and SHA512_* calls (openssl_reference.h);
 * SHA-512/256 differs from SHA-512 only in its initial value and a
 * truncated output, so SHA512_* does the same work. Run the binary
 * once as it is and once with OpenSSL's SHA and vector code masked off
 * (scripts/bench does both). */
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include "engine/hash/hash.h"
#include "openssl_reference.h"

namespace {

using namespace zelauth_internal;

using openssl_reference::random_bytes;

void run_ours(benchmark::State &state, const hash_environ *env, hash_code code) {
  const auto data = random_bytes(static_cast<size_t>(state.range(0)));
  unsigned char digest[kMaxDigest];
  hash_select_code(code);
  for (auto _ : state) {
    hash_context ctx;
    hash_init(&ctx, env);
    hash_update(&ctx, data.data(), data.size());
    hash_final(&ctx, digest, nullptr);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  hash_select_code(hash_code::automatic);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_sha256_ours(benchmark::State &state) { run_ours(state, sha256_environ(), hash_code::automatic); }
void BM_sha256_portable(benchmark::State &state) { run_ours(state, sha256_environ(), hash_code::portable); }
void BM_sha512_256_ours(benchmark::State &state) { run_ours(state, sha512_256_environ(), hash_code::automatic); }
void BM_sha512_256_portable(benchmark::State &state) {
  run_ours(state, sha512_256_environ(), hash_code::portable);
}

// OpenSSL 3 marks its low-level calls deprecated; they are what we measure against.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_sha256_openssl(benchmark::State &state) {
  openssl_reference::run<SHA256_CTX, SHA256_DIGEST_LENGTH, SHA256_Init, SHA256_Update, SHA256_Final>(
      state, random_bytes(static_cast<size_t>(state.range(0))));
}

void BM_sha512_openssl(benchmark::State &state) {
  openssl_reference::run<SHA512_CTX, SHA512_DIGEST_LENGTH, SHA512_Init, SHA512_Update, SHA512_Final>(
      state, random_bytes(static_cast<size_t>(state.range(0))));
}
#pragma GCC diagnostic pop

}  // namespace

BENCHMARK(BM_sha256_ours)->Arg(64)->Arg(65536);
BENCHMARK(BM_sha256_portable)->Arg(64)->Arg(65536);
BENCHMARK(BM_sha256_openssl)->Arg(64)->Arg(65536);
BENCHMARK(BM_sha512_256_ours)->Arg(64)->Arg(65536);
BENCHMARK(BM_sha512_256_portable)->Arg(64)->Arg(65536);
BENCHMARK(BM_sha512_openssl)->Arg(64)->Arg(65536);
