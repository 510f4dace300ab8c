/* Basic's verdict against stored passwords of different lengths, for one
 * wrong guess of 512 bytes: the comparison's time follows the guess, so
 * the rows should not climb with the secret's length. */
#include <string>

#include <benchmark/benchmark.h>

#include "zelauth.h"

namespace {

/* "user:" and 512 times 'a', in Base64. */
std::string basic_answer() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string plain = "user:" + std::string(512, 'a');
  std::string out = "Basic ";
  for (size_t i = 0; i < plain.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(plain[i]) << 16;
    if (i + 1 < plain.size()) v |= static_cast<unsigned char>(plain[i + 1]) << 8;
    if (i + 2 < plain.size()) v |= static_cast<unsigned char>(plain[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < plain.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < plain.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

void BM_basic_verify_secret_length(benchmark::State &state) {
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
  if (config) config->schemes = AUTH_SCHEME_BASIC;
  auth_request *request = nullptr;
  if (!config || auth_parse_from_response(config, "GET", basic_answer().c_str(), 1, &request) != AUTH_OK) {
    state.SkipWithError("the Basic answer was not taken in");
    auth_free_config(config);
    return;
  }
  const std::string secret(static_cast<size_t>(state.range(0)), 'a');  // equal up to its end
  for (auto _ : state) benchmark::DoNotOptimize(auth___verify_basic(request, secret.c_str()));
  auth_free_request(request);
  auth_free_config(config);
}
BENCHMARK(BM_basic_verify_secret_length)->Arg(8)->Arg(64)->Arg(511)->Arg(4096);

}  // namespace
