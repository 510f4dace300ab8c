/* Client and server configurations with their defaults. */
#include "engine/memory.h"
#include "engine/nonce_table.h"

auth_config *auth___create_config(auth_protocol protocol) {
  auto *config = static_cast<auth_config *>(ZA_CALLOC(1, sizeof(auth_config)));
  if (!config) return nullptr;
  if (stringlist_append_string(&config->algorithms, "MD5") < 0 ||
      stringlist_append_string(&config->qops, "auth") < 0) {
    auth_free_config(config);
    return nullptr;
  }
  config->protocol = protocol;  // stored untested: a C caller may pass any number
  config->schemes = AUTH_SCHEME_DIGEST;
  return config;
}

auth_config *auth_create_client_config(auth_protocol protocol) {
  auth_config *config = auth___create_config(protocol);
  if (config) config->nonce_cb = auth_default_nonce_cb;
  return config;
}

auth_config *auth_create_server_config(auth_protocol protocol, const char *realm) {
  auth_config *config = auth___create_config(protocol);
  if (!config) return nullptr;
  config->nonce_table = zelauth_internal::nonce_table_create();
  if (!config->nonce_table) {
    auth_free_config(config);
    return nullptr;
  }
  config->nonce_lifetime = 900;
  config->max_contexts = 32;
  config->nonce_cb = auth_default_nonce_cb;
  config->opaque = ZA_STRDUP("");
  if (config->opaque) config->realm = ZA_STRDUP(realm ? realm : "");
  if (!config->realm) {
    auth_free_config(config);
    return nullptr;
  }
  return config;
}

void auth_free_config(auth_config *config) {
  if (!config) return;
  str___clear_text(&config->opaque);
  str___clear_text(&config->realm);
  zelauth_internal::nonce_table_destroy(config->nonce_table);
  auth___free_connection_ctx(config->client_ctx);
  stringlist_free(&config->qops);
  stringlist_free(&config->algorithms);
  slab_cbcontext_free(config);
}

auth_scheme auth___find_best_scheme(int32_t schemes) {
  if (schemes & AUTH_SCHEME_DIGEST) return AUTH_SCHEME_DIGEST;
  if (schemes & AUTH_SCHEME_BASIC) return AUTH_SCHEME_BASIC;
  if (schemes & AUTH_SCHEME_NONE) return AUTH_SCHEME_NONE;
  return AUTH_SCHEME_UNKNOWN;
}
