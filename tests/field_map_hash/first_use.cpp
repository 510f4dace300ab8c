/* Several threads make their first field maps at the same moment, while the
 * process's hash key is drawn: built with ThreadSanitizer, which fails the
 * run on a data race over the key. Each map finds what it holds, whatever
 * key it got; maps made afterwards all share one key. */
#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "zelcsock.h"

extern "C" uint32_t cmm___key_hash(const cmm_map *map, const char *key, size_t n);

int main() {
  constexpr int kThreads = 8, kMaps = 200;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kMaps; ++i) {
        cmm_map *m = cmm_create(16, 0, 0, nullptr);
        if (!m) {
          ++failures[t];
          continue;
        }
        char value[] = "v";
        const std::string key = "k" + std::to_string(i);
        failures[t] += !cmm_add_item(m, key.c_str(), value) || cmm_find_first_value(m, key.c_str()) != value;
        cmm_free(m);
      }
    });
  for (std::thread &t : threads) t.join();
  int failed = 0;
  for (int f : failures) failed += f;
  cmm_map *a = cmm_create(16, 0, 0, nullptr), *b = cmm_create(16, 0, 0, nullptr);
  const bool agree = a && b && cmm___key_hash(a, "nonce", 5) == cmm___key_hash(b, "nonce", 5);
  cmm_free(a);
  cmm_free(b);
  if (failed || !agree) {
    fprintf(stderr, "%d failed lookups; later maps %s\n", failed, agree ? "agree" : "disagree");
    return 1;
  }
  return 0;
}
