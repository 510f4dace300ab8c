/* OpenSSL as the benchmarks' reference: the fixed random input of the
 * throughput runs, a whole low-level computation (init, update, final) per
 * iteration, and an MD5 hex digest for expected answers, independent of
 * ours. The low-level calls go straight to OpenSSL's assembly; EVP_Digest
 * would add a context allocation and a provider lookup per call and
 * flatter us. */
#ifndef ZELAUTH_BENCH_OPENSSL_REFERENCE_H
#define ZELAUTH_BENCH_OPENSSL_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

namespace openssl_reference {

/* n bytes from a fixed seed: every run hashes the same input. */
inline std::vector<unsigned char> random_bytes(size_t n) {
  std::mt19937 rng(12345);
  std::vector<unsigned char> v(n);
  for (auto &b : v) b = static_cast<unsigned char>(rng());
  return v;
}

// OpenSSL 3 marks its low-level calls deprecated; they are what we measure against.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
/* The timed loop over data with one OpenSSL context type and its calls
 * (template arguments, so that they are called directly, as a caller of
 * OpenSSL would); sets the bytes processed. */
template <typename Ctx, size_t DigestLength, int (*init)(Ctx *), int (*update)(Ctx *, const void *, size_t),
          int (*final)(unsigned char *, Ctx *)>
void run(benchmark::State &state, const std::vector<unsigned char> &data) {
  unsigned char digest[DigestLength];
  for (auto _ : state) {
    Ctx ctx;
    init(&ctx);
    update(&ctx, data.data(), data.size());
    final(digest, &ctx);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

inline std::string md5_hex(const std::string &s) {
  unsigned char d[MD5_DIGEST_LENGTH];
  MD5(reinterpret_cast<const unsigned char *>(s.data()), s.size(), d);
  char hex[2 * MD5_DIGEST_LENGTH + 1];
  for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}
#pragma GCC diagnostic pop

}  // namespace openssl_reference

#endif
