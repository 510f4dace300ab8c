/* The header parser on hostile and ordinary values: thousands of names
 * built to share one bucket of the field map against the same number of
 * names that spread, each about 22 KB, and the RFC 2617 answer for scale.
 * Bytes per second shows whether the cost grows with the size alone. */
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "zelauth.h"

namespace {

constexpr char kAlnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kAlnumCount = sizeof kAlnum - 1;

/* "Digest " and n directives "name=" joined by commas, each name four
 * bytes. colliding: every name has the same length, first and last byte
 * (only the two middle bytes differ); otherwise the first and last bytes
 * differ from name to name. */
std::string many_names(size_t n, bool colliding) {
  std::string header = "Digest ";
  for (size_t i = 0; i < n; ++i) {
    const char a = kAlnum[i % kAlnumCount], b = kAlnum[(i / kAlnumCount) % kAlnumCount];
    if (i) header += ',';
    if (colliding) {
      header += 'x';
      header += a;
      header += b;
      header += 'x';
    } else {
      header += a;
      header += "mm";
      header += b;
    }
    header += '=';
  }
  return header;
}

/* A few directives with values so long that the header is about 22 KB. */
std::string long_values() {
  std::string header = "Digest username=\"";
  header += std::string(7000, 'u') + "\", realm=\"" + std::string(7000, 'r') + "\", nonce=\"" +
            std::string(7000, 'n') + "\", uri=\"/\"";
  return header;
}

constexpr char kAnswer[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
    "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

void parse(benchmark::State &state, const std::string &header) {
  int parsed = 0;
  alloc_count::meter meter(state);
  for (auto _ : state) {
    auth_request *r = nullptr;
    parsed += auth___parse_from_http_header("GET", header.c_str(), &r) == AUTH_OK;
    benchmark::DoNotOptimize(r);
    auth_free_request(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * header.size()));
  state.counters["parsed"] = benchmark::Counter(parsed, benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = static_cast<double>(header.size());
}

/* Names per header: 3,800 (about 22 KB) and 64, the most a header may hold. */
void BM_parse_names_colliding(benchmark::State &state) {
  parse(state, many_names(static_cast<size_t>(state.range(0)), true));
}
void BM_parse_names_spread(benchmark::State &state) {
  parse(state, many_names(static_cast<size_t>(state.range(0)), false));
}
void BM_parse_long_values(benchmark::State &state) { parse(state, long_values()); }
void BM_parse_rfc2617_answer(benchmark::State &state) { parse(state, kAnswer); }

}  // namespace

BENCHMARK(BM_parse_names_colliding)->Arg(3800)->Arg(64);
BENCHMARK(BM_parse_names_spread)->Arg(3800)->Arg(64);
BENCHMARK(BM_parse_long_values);
BENCHMARK(BM_parse_rfc2617_answer);
