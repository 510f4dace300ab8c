/* MD5 throughput: the platform layer's HASH_* against OpenSSL's MD5, one
 * whole computation (init, update, final) per iteration. OpenSSL is reached
 * through its low-level MD5_* calls, which go straight to its assembly
 * block function; EVP_Digest would add a context allocation and a provider
 * lookup per call and flatter us. */
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include "alloc_count.h"
#include "zelhmac.h"

namespace {

std::vector<unsigned char> random_bytes(size_t n) {
  std::mt19937 rng(12345);
  std::vector<unsigned char> v(n);
  for (auto &b : v) b = static_cast<unsigned char>(rng());
  return v;
}

void BM_md5_ours(benchmark::State &state) {
  const auto data = random_bytes(static_cast<size_t>(state.range(0)));
  unsigned char digest[HASH_MAX_DIGEST];
  alloc_count::meter meter(state);
  for (auto _ : state) {
    HASH_CONTEXT ctx;
    size_t length = 0;
    HASH_Init(&ctx, MD5_Environ());
    HASH_Update(&ctx, data.data(), data.size());
    HASH_Final(&ctx, digest, &length);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_md5_openssl(benchmark::State &state) {
  const auto data = random_bytes(static_cast<size_t>(state.range(0)));
  unsigned char digest[MD5_DIGEST_LENGTH];
  alloc_count::meter meter(state);
  for (auto _ : state) {
    MD5_CTX ctx;
    MD5_Init(&ctx);
    MD5_Update(&ctx, data.data(), data.size());
    MD5_Final(digest, &ctx);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
#pragma GCC diagnostic pop

}  // namespace

BENCHMARK(BM_md5_ours)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_md5_openssl)->Arg(64)->Arg(1024)->Arg(65536);
