/* Connection contexts outside the nonce table: the bare one, the client's
 * with its cnonce, their release, and a request's binding to one. */
#include "engine/memory.h"
#include "engine/wall_clock.h"

auth_connection_ctx *auth___create_connection_ctx(auth_config *config) {
  auto *ctx = static_cast<auth_connection_ctx *>(ZA_CALLOC(1, sizeof(auth_connection_ctx)));
  if (!ctx) return nullptr;
  ctx->config = config;
  ctx->tstamp_created = zelauth_internal::wall_seconds();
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

void auth___free_connection_ctx(auth_connection_ctx *ctx) {
  if (!ctx) return;
  slab_cbcontext_free(ctx->cnonce);
  slab_cbcontext_free(ctx->nonce);
  slab_cbcontext_free(ctx);
}

void auth___request_set_ctx(auth_request *request, auth_connection_ctx *ctx) {
  if (!request) return;
  request->ctx = ctx;
  if (ctx && ctx->config) request->protocol = ctx->config->protocol;
}
