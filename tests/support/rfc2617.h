/* The RFC 2617 section 3.5 exchange, shared by the tests, the benchmarks and
 * the fuzz targets: a server whose nonce callback issues the RFC's nonce, and
 * the values of the client's answer (Mufasa, "Circle Of Life", GET
 * /dir/index.html, cnonce 0a4f113b, qop auth, nc 00000001). */
#ifndef ZELTEST_RFC2617_H
#define ZELTEST_RFC2617_H

#include <stddef.h>
#include <stdlib.h>
#include <stdint.h>

#include "zelauth.h"

namespace rfc2617 {

inline constexpr char kRealm[] = "testrealm@host.com";
inline constexpr char kNonce[] = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
inline constexpr char kOpaque[] = "5ccc069c403ebaf9f0171e9517f40e41";
inline constexpr char kUser[] = "Mufasa";
inline constexpr char kPassword[] = "Circle Of Life";
inline constexpr char kUri[] = "/dir/index.html";
inline constexpr char kCnonce[] = "0a4f113b";
inline constexpr char kHa1[] = "939e7578ed9e3c518a452acee763bce9";
/* The response for nc 00000001. */
inline constexpr char kResponse[] = "6629fae49393a05397450978507c4ef1";
/* The server's challenge of the example. */
inline constexpr char kChallenge[] =
    "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

/* A nonce callback that always issues kNonce. */
inline int32_t fixed_nonce_cb(void *, char **field) {
  *field = slab_dstrdup(kNonce, "test", __LINE__);
  return *field != nullptr;
}

/* A server configuration that has issued kNonce to client, with *ctx its
 * nonce context; null (and nothing left) when that fails. */
inline auth_config *server_with_issued_nonce(int32_t client, auth_connection_ctx **ctx) {
  *ctx = nullptr;
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  if (!config) return nullptr;
  config->nonce_cb = fixed_nonce_cb;
  char *challenge = auth_create_challenge(config, client);
  if (challenge) *ctx = auth___get_server_connection_ctx(config, kNonce, client);
  free(challenge);
  if (!*ctx) {
    auth_free_config(config);
    return nullptr;
  }
  return config;
}

/* Contexts reachable by walking the nonce table, to hold against entry_count. */
inline size_t reachable_contexts(const auth_config *config) {
  size_t n = 0;
  zel_chmap_for_each(config->nonce_table, [&](zel_chmap_link *) { ++n; });
  return n;
}

}  // namespace rfc2617

#endif
