/* MD5 throughput: the platform layer's HASH_* against OpenSSL's MD5_*
 * calls, one whole computation (init, update, final) per iteration. */
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include "alloc_count.h"
#include "openssl_reference.h"
#include "zelhmac.h"

namespace {

using openssl_reference::random_bytes;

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

// OpenSSL 3 marks its low-level calls deprecated; they are what we measure against.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_md5_openssl(benchmark::State &state) {
  const auto data = random_bytes(static_cast<size_t>(state.range(0)));
  alloc_count::meter meter(state);
  openssl_reference::run<MD5_CTX, MD5_DIGEST_LENGTH, MD5_Init, MD5_Update, MD5_Final>(state, data);
}
#pragma GCC diagnostic pop

}  // namespace

BENCHMARK(BM_md5_ours)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_md5_openssl)->Arg(64)->Arg(1024)->Arg(65536);
