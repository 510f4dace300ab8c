/* The header parser on hostile and ordinary values: thousands of names
 * built to share one bucket of the field map against the same number of
 * names that spread, each about 22 KB; 64 long names that shared one full
 * hash under the field map's former, unkeyed hash, against 64 of the same
 * size that spread; and the RFC 2617 answer for scale. Bytes per second
 * shows whether the cost grows with the size alone. */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

/* "Digest " and the names as "name=1" joined by commas. */
std::string header_of(const std::vector<std::string> &names) {
  std::string header = "Digest ";
  for (size_t i = 0; i < names.size(); ++i) header += (i ? "," : "") + names[i] + "=1";
  return header;
}

/* 64 names of 346 bytes: 340 'a's and six bytes each '^' or '~' (at the
 * end: the former hash set bit 5 of every byte, so they all hashed alike;
 * spread: the six bytes first instead). */
std::string caret_tilde_names(bool at_end) {
  std::vector<std::string> names;
  for (int i = 0; i < 64; ++i) {
    std::string six;
    for (int b = 0; b < 6; ++b) six += (i >> b & 1) ? '~' : '^';
    const std::string a(340, 'a');
    names.push_back(at_end ? a + six : six + a);
  }
  return header_of(names);
}

/* 64 names of 352 lower-case token bytes with one full hash under the
 * former hash, h = (h ^ (word | 0x20..20)) * odd per eight bytes, which
 * can be undone a word at a time: 336 'a's, eight bytes drawn at random,
 * and the eight that bring the state back to the first name's. Reversed
 * (spread), the same bytes in names that differ early. */
std::string former_hash_names(bool colliding) {
  const uint64_t fold = 0x2020202020202020u, mul = 0x9fb21c651e98df25u;
  const auto word = [](const char *p) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = w << 8 | static_cast<unsigned char>(p[i]);
    return w;
  };
  /* Token bytes that have bit 5 set, so the fold leaves them as they are. */
  static const char kBytes[] = "!#$%&'*+-.`|~0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string prefix(336, 'a');
  uint64_t h0 = prefix.size() + 16;  // the former hash started from the length
  for (size_t i = 0; i < prefix.size(); i += 8) h0 = (h0 ^ (word(&prefix[i]) | fold)) * mul;
  std::vector<std::string> names;
  uint64_t target = 0, x = 0x9e3779b97f4a7c15u;
  while (names.size() < 64) {
    char drawn[9] = {};
    for (int i = 0; i < 8; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      drawn[i] = kBytes[x % (sizeof kBytes - 1)];
    }
    const uint64_t h1 = (h0 ^ (word(drawn) | fold)) * mul;
    if (names.empty()) {
      target = h1 ^ (word("zzzzzzzz") | fold);
      names.push_back(prefix + drawn + "zzzzzzzz");
      continue;
    }
    const uint64_t need = target ^ h1;
    char last[9] = {};
    bool usable = true;
    for (int i = 0; i < 8 && usable; ++i) {
      last[i] = static_cast<char>(need >> (8 * i));
      usable = last[i] != 0 && strchr(kBytes, last[i]) != nullptr;
    }
    if (usable) names.push_back(prefix + drawn + last);
  }
  if (!colliding)
    for (std::string &name : names) name.assign(name.rbegin(), name.rend());
  return header_of(names);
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
void BM_parse_caret_tilde(benchmark::State &state) { parse(state, caret_tilde_names(state.range(0) != 0)); }
void BM_parse_former_hash(benchmark::State &state) {
  static const std::string colliding = former_hash_names(true), spread = former_hash_names(false);
  parse(state, state.range(0) ? colliding : spread);
}
void BM_parse_rfc2617_answer(benchmark::State &state) { parse(state, kAnswer); }

}  // namespace

BENCHMARK(BM_parse_names_colliding)->Arg(3800)->Arg(64);
BENCHMARK(BM_parse_names_spread)->Arg(3800)->Arg(64);
BENCHMARK(BM_parse_long_values);
/* Argument 1: the names that collided under the former hash; 0: the same
 * size, spread. */
BENCHMARK(BM_parse_caret_tilde)->Arg(1)->Arg(0);
BENCHMARK(BM_parse_former_hash)->Arg(1)->Arg(0);
BENCHMARK(BM_parse_rfc2617_answer);
