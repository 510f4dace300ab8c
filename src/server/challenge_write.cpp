/* Challenges: the WWW-Authenticate values of a server. */
#include "engine/memory.h"
#include "engine/text_join.h"
#include "server/challenge_values.h"

namespace {

using zelauth_internal::challenge_values;
using zelauth_internal::lit;
using zelauth_internal::piece;
using zelauth_internal::str;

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
  /* A client configuration has no realm: name the empty one. */
  challenge_values v;
  if (!zelauth_internal::read_challenge_values(config, false, &v)) return nullptr;
  const piece pieces[] = {str(auth_scheme2str(AUTH_SCHEME_BASIC)), lit(" realm=\""), v.realm, lit("\"")};
  return ZA_JOIN(pieces);
}

char *auth___create_authenticate_header_digest_ex(auth_config *config, int32_t client_id, void *arg) {
  if (!config) return nullptr;
  /* Declined before a nonce is issued, so a misconfiguration leaves no
   * context behind. */
  if (zelauth_internal::digest_offer_refusal(config) != AUTH_OK) return nullptr;
  challenge_values v;
  if (!zelauth_internal::read_challenge_values(config, true, &v)) return nullptr;

  auth_connection_ctx *ctx = auth___create_server_ctx(config, client_id, arg);
  if (!ctx) return nullptr;

  /* From here on the context stays in the table whatever happens. */
  zelauth_internal::text_guard qops{stringlist_join(config->qops, ",")};
  if (!qops.p) return nullptr;

  const zelauth_internal::digest_challenge challenge(auth_scheme2str(ctx->scheme), v, ctx->nonce,
                                                     config->algorithms->str, qops.p, false, false);
  return ZA_JOIN_N(challenge.pieces, challenge.count);
}
