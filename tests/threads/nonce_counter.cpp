/* The default nonce callback from several threads at once, each with a
 * configuration of its own, as the header allows: built with
 * ThreadSanitizer, which fails the run on a data race over the
 * process-wide counter. The callback's source is built as it ships; the
 * two engine functions it calls come from the stand-ins below. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zelauth.h"

/* Stand-ins for the engine functions that default_nonce.cpp calls. */
void auth___init_hash_ctx(const char *, HASH_CONTEXT *ctx) { HASH_Init(ctx, MD5_Environ()); }
char *auth___hash2strhash(HASH_CONTEXT *ctx) {
  unsigned char digest[HASH_MAX_DIGEST];
  size_t length = 0;
  HASH_Final(ctx, digest, &length);
  char *hex = static_cast<char *>(slab_dcalloc(2 * length + 1, 1, "test", __LINE__));
  if (hex) HASH_Hash2Hex(digest, hex, length);
  return hex;
}

int main() {
  constexpr int kThreads = 4, kNonces = 5000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kNonces; ++i) {
        char *nonce = nullptr;
        if (auth_default_nonce_cb(nullptr, &nonce) && nonce) made[t].push_back(nonce);
        free(nonce);
      }
    });
  for (std::thread &t : threads) t.join();
  std::set<std::string> distinct;
  for (const auto &list : made) distinct.insert(list.begin(), list.end());
  if (distinct.size() != size_t{kThreads} * kNonces) {
    fprintf(stderr, "%zu distinct nonces of %d\n", distinct.size(), kThreads * kNonces);
    return 1;
  }
  puts("ok");
  return 0;
}
