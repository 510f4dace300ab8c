/* Connection contexts, the server's nonce table and the default nonce
 * callback. */
#include <string.h>
#include <time.h>

#include "engine/memory.h"
#include "engine/nonce_table.h"

namespace {

/* Shared by every configuration of the process, which threads may own one
 * each: advanced atomically. A plain zero-initialised object, so no
 * constructor runs at load time. */
uint32_t nonce_counter;

auth_connection_ctx *ctx_of(zel_chmap_link *link) {
  return ZEL_CHMAP_ENTRY(auth_connection_ctx, link, link);
}

/* Walks the whole nonce table and removes every context that doomed accepts. */
template <class Doomed>
void remove_contexts(zel_chmap *table, Doomed doomed) {
  zel_chmap_walk(table, [&](zel_chmap_link *cursor) {
    auth_connection_ctx *ctx = ctx_of(cursor->next);
    if (!doomed(ctx)) return;
    zel_chmap_remove(table, cursor);
    auth___free_connection_ctx(ctx);
  });
}

}  // namespace

bool zelauth_internal::context_expired(const auth_connection_ctx *ctx, uint32_t now) noexcept {
  const uint32_t lifetime = ctx->config ? ctx->config->nonce_lifetime : 0;
  if (lifetime == 0) return false;
  if (lifetime > kMaxNonceLifetime) return true;
  const uint32_t age = now - ctx->tstamp_created;
  return age <= kMaxNonceLifetime && age > lifetime;
}

uint32_t zelauth_internal::nonce_hash(const void *nonce) {
  uint32_t h = 5381;
  if (!nonce) return h;
  /* Bytes count as signed 8-bit values: 0x80 to 0xFF add b - 256. Four
   * steps at a time (h * 33^4 + ...), the same sum modulo 2^32 with a
   * shorter chain of dependent multiplications. */
  const signed char *s = static_cast<const signed char *>(nonce);
  const size_t n = strlen(static_cast<const char *>(nonce));
  auto b = [s](size_t i) { return static_cast<uint32_t>(static_cast<int32_t>(s[i])); };
  size_t i = 0;
  for (; i + 4 <= n; i += 4) h = h * 1185921u + b(i) * 35937u + b(i + 1) * 1089u + b(i + 2) * 33u + b(i + 3);
  for (; i < n; ++i) h = h * 33u + b(i);
  return h;
}

auth_connection_ctx *auth___create_connection_ctx(auth_config *config) {
  auto *ctx = static_cast<auth_connection_ctx *>(ZA_CALLOC(1, sizeof(auth_connection_ctx)));
  if (!ctx) return nullptr;
  ctx->config = config;
  ctx->tstamp_created = static_cast<uint32_t>(time(nullptr));
  return ctx;
}

auth_connection_ctx *auth___create_server_ctx(auth_config *config, int32_t client_id, void *arg) {
  if (!config) return nullptr;
  const auth_scheme best = auth___find_best_scheme(config->schemes);
  if (best == AUTH_SCHEME_UNKNOWN) return nullptr;
  zel_chmap *table = config->nonce_table;
  if (!table || table->entry_count >= config->max_contexts) return nullptr;
  /* A lifetime that the age test cannot tell is a setting to refuse. */
  if (config->nonce_lifetime > zelauth_internal::kMaxNonceLifetime) return nullptr;
  /* Without a callback no nonce can be made: refuse before allocating. */
  if (!config->nonce_cb) return nullptr;

  auth_connection_ctx *ctx = auth___create_connection_ctx(config);
  if (!ctx) return nullptr;
  if (!config->nonce_cb(arg, &ctx->nonce) || !ctx->nonce) {
    auth___free_connection_ctx(ctx);
    return nullptr;
  }
  zel_chmap_insert(table, ctx->nonce, &ctx->link);
  ctx->scheme = best;
  ctx->client_id = client_id;
  return ctx;
}

auth_connection_ctx *auth___create_client_ctx(auth_config *config, void *arg) {
  if (!config) return nullptr;
  auth_connection_ctx *ctx = auth___create_connection_ctx(config);
  if (!ctx) return nullptr;
  if (config->nonce_cb && !config->nonce_cb(arg, &ctx->cnonce)) {
    auth___free_connection_ctx(ctx);
    return nullptr;
  }
  auth___free_connection_ctx(config->client_ctx);
  config->client_ctx = ctx;
  return ctx;
}

auth_connection_ctx *auth___get_server_connection_ctx(auth_config *config, const char *nonce, int32_t client_id) {
  if (!config || !nonce || !config->nonce_table) return nullptr;
  zel_chmap_link *found = zel_chmap_find(config->nonce_table, nonce, [&](zel_chmap_link *link) {
    const auth_connection_ctx *ctx = ctx_of(link);
    return ctx->client_id == client_id && ctx->nonce && strcmp(ctx->nonce, nonce) == 0;
  });
  /* Past its lifetime a context is stale, whether or not a sweep has run. */
  if (!found || zelauth_internal::context_expired(ctx_of(found), static_cast<uint32_t>(time(nullptr))))
    return nullptr;
  return ctx_of(found);
}

void auth___free_connection_ctx(auth_connection_ctx *ctx) {
  if (!ctx) return;
  slab_cbcontext_free(ctx->cnonce);
  slab_cbcontext_free(ctx->nonce);
  slab_cbcontext_free(ctx);
}

void auth___free_server_cb(zel_chmap_link *link) {
  if (link) auth___free_connection_ctx(ctx_of(link));
}

void auth___request_set_ctx(auth_request *request, auth_connection_ctx *ctx) {
  if (!request) return;
  request->ctx = ctx;
  /* Copied as bytes: the configuration holds whatever number its creator passed. */
  if (ctx && ctx->config) memcpy(&request->protocol, &ctx->config->protocol, sizeof request->protocol);
}

void auth_remove_client(auth_config *config, int32_t client_id) {
  if (!config || !config->nonce_table) return;
  /* Every context of the id goes, several in one chain included. */
  remove_contexts(config->nonce_table, [&](const auth_connection_ctx *ctx) { return ctx->client_id == client_id; });
}

uint32_t auth_remove_old_clients(auth_config *config, uint32_t now) {
  if (!config || !config->nonce_table) return 0;
  const uint32_t lifetime = config->nonce_lifetime;
  if (lifetime != 0)
    remove_contexts(config->nonce_table,
                    [&](const auth_connection_ctx *ctx) { return zelauth_internal::context_expired(ctx, now); });
  return config->nonce_table->entry_count;
}

int32_t auth_default_nonce_cb(void * /*arg*/, char **field) {
  if (!field) return 0;
  const uint32_t t = static_cast<uint32_t>(time(nullptr));
  const uint32_t r = utillib_random();
  HASH_CONTEXT ctx;
  auth___init_hash_ctx("MD5", &ctx);
  HASH_Update(&ctx, &t, sizeof t);
  HASH_Update(&ctx, &r, sizeof r);
  const uint32_t count = __atomic_fetch_add(&nonce_counter, 1u, __ATOMIC_RELAXED);
  HASH_Update(&ctx, &count, sizeof count);
  *field = auth___hash2strhash(&ctx);
  return *field != nullptr;
}
