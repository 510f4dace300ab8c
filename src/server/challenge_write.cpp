/* Challenges: the WWW-Authenticate values of a server. */
#include <stdio.h>

#include "engine/memory.h"

namespace {

const char *text_or_empty(const char *text) noexcept { return text ? text : ""; }


}  // namespace

char *auth_create_challenge(auth_config *config, int32_t client_id) {
  return auth_create_challenge_ex(config, client_id, nullptr);
}

char *auth_create_challenge_ex(auth_config *config, int32_t client_id, void *arg) {
  if (!config || config->protocol != AUTH_PROTOCOL_HTTP) return nullptr;
  switch (auth___find_best_scheme(config->schemes)) {
    case AUTH_SCHEME_BASIC:
      return auth___create_authenticate_header_basic_ex(config);
    case AUTH_SCHEME_DIGEST:
      return auth___create_authenticate_header_digest_ex(config, client_id, arg);
    default:
      return nullptr;
  }
}

char *auth___create_authenticate_header_basic_ex(auth_config *config) {
  if (!config) return nullptr;
  /* A client configuration has no realm: name the empty one. asprintf
   * leaves its pointer undefined on failure. */
  char *out = nullptr;
  if (asprintf(&out, "%s realm=\"%s\"", auth_scheme2str(AUTH_SCHEME_BASIC), text_or_empty(config->realm)) < 0)
    return nullptr;
  return out;
}

char *auth___create_authenticate_header_digest_ex(auth_config *config, int32_t client_id, void *arg) {
  if (!config) return nullptr;
  /* Without an algorithm there is no valid challenge, and without a qop
   * offer the answer would be an RFC 2069 one, which the intake refuses:
   * decline before a nonce is issued, so the misconfiguration leaves no
   * context behind. */
  if (!config->algorithms || !config->algorithms->str || !config->qops) return nullptr;

  auth_connection_ctx *ctx = auth___create_server_ctx(config, client_id, arg);
  if (!ctx) return nullptr;

  /* From here on the context stays in the table whatever happens. */
  zelauth_internal::text_guard qops{stringlist_join(config->qops, ",")};
  if (!qops.p) return nullptr;

  const bool with_opaque = config->opaque && config->opaque[0] != '\0';
  char *out = nullptr;
  if (asprintf(&out, "%s realm=\"%s\",nonce=\"%s\"%s%s%s,algorithm=%s,qop=\"%s\"",
                auth_scheme2str(ctx->scheme), text_or_empty(config->realm), ctx->nonce,
                with_opaque ? ",opaque=\"" : "", with_opaque ? config->opaque : "",
                with_opaque ? "\"" : "", config->algorithms->str, qops.p) < 0)
    return nullptr;
  return out;
}
