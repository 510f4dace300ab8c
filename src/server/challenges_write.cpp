/* Several challenges at once (RFC 7616 §3.7): one Digest challenge per
 * algorithm of the configuration, in its order, all with one nonce. */
#include "engine/algorithm.h"
#include "engine/memory.h"
#include "engine/text_join.h"
#include "server/challenge_values.h"

namespace {

/* Whether the list names an RFC 7616 algorithm; configurations without
 * one keep the single challenge of RFC 2617. */
bool has_rfc7616_algorithm(const stringlist *algorithms) noexcept {
  for (const stringlist *e = algorithms; e; e = e->next) {
    const zelauth_internal::digest_algorithm *a = zelauth_internal::find_algorithm(e->str);
    if (a && a->hash() != zelauth_internal::md5_environ()) return true;
  }
  return false;
}

/* A new array of count texts and a null, each text released with it. */
struct challenge_list {
  char **texts;
  size_t count;
  ~challenge_list() { auth_free_challenges(texts); }
  char **release() noexcept {
    char **t = texts;
    texts = nullptr;
    return t;
  }
  challenge_list(const challenge_list &) = delete;
  challenge_list &operator=(const challenge_list &) = delete;
};

/* The one challenge auth_create_challenge_ex writes, as a list of one.
 * What it refuses before issuing a nonce is told here by its reason: its
 * null would read as a nonce that could not be had (a full table). */
auth_error single(auth_config *config, bool digest, int32_t client_id, void *arg, char ***out, size_t *count) noexcept {
  if (digest) {
    const auth_error refusal = zelauth_internal::digest_offer_refusal(config);
    if (refusal != AUTH_OK) return refusal;
  }
  challenge_list list{static_cast<char **>(ZA_CALLOC(2, sizeof(char *))), 1};
  if (!list.texts) return AUTH_ERR_NOMEM;
  list.texts[0] = auth_create_challenge_ex(config, client_id, arg);
  if (!list.texts[0]) return AUTH_ERR_NO_CONTEXT;
  *count = 1;
  *out = list.release();
  return AUTH_OK;
}

/* Whether an entry before e names the same algorithm: each challenge of
 * one response names a different one (RFC 7616 §3.7), so a repeat in the
 * list writes nothing. */
bool repeated(const stringlist *algorithms, const stringlist *e) noexcept {
  for (const stringlist *p = algorithms; p != e; p = p->next)
    if (strcasecmp_safe(p->str, e->str) == 0) return true;
  return false;
}

}  // namespace

auth_error auth_create_challenges(auth_config *config, int32_t client_id, void *arg, char ***out, size_t *count) {
  if (out) *out = nullptr;
  if (count) *count = 0;
  if (!out || !count || !config) return AUTH_ERR_NULL_POINTER;
  if (config->protocol != AUTH_PROTOCOL_HTTP) return AUTH_ERR_PROTOCOL;
  const auth_scheme scheme = auth___find_best_scheme(config->schemes);
  if (scheme != AUTH_SCHEME_BASIC && scheme != AUTH_SCHEME_DIGEST) return AUTH_ERR_WRONG_SCHEME;
  zelauth_internal::challenge_values v;
  if (!zelauth_internal::read_challenge_values(config, scheme == AUTH_SCHEME_DIGEST, &v)) return AUTH_ERR_BAD_VALUE;
  if (scheme == AUTH_SCHEME_BASIC || !has_rfc7616_algorithm(config->algorithms))
    return single(config, scheme == AUTH_SCHEME_DIGEST, client_id, arg, out, count);

  /* Every algorithm must be one the library computes, and there must be a
   * qop offer: refused before a nonce is issued. */
  size_t n = 0;
  for (const stringlist *e = config->algorithms; e; e = e->next) {
    if (!zelauth_internal::find_algorithm(e->str)) return AUTH_ERR_WRONG_ALGORITHM;
    n += !repeated(config->algorithms, e);
  }
  if (!config->qops) return AUTH_ERR_WRONG_QOP;

  challenge_list list{static_cast<char **>(ZA_CALLOC(n + 1, sizeof(char *))), n};
  if (!list.texts) return AUTH_ERR_NOMEM;
  zelauth_internal::text_guard qops{stringlist_join(config->qops, ",")};
  if (!qops.p) return AUTH_ERR_NOMEM;

  auth_connection_ctx *ctx = auth___create_server_ctx(config, client_id, arg);
  if (!ctx) return AUTH_ERR_NO_CONTEXT;
  /* From here on the context stays in the table whatever happens, as with
   * auth_create_challenge. */
  const bool charset = (config->digest_offers & AUTH_OFFER_CHARSET_UTF8) != 0;
  const bool userhash = (config->digest_offers & AUTH_OFFER_USERHASH) != 0;
  size_t i = 0;
  for (const stringlist *e = config->algorithms; e; e = e->next) {
    if (repeated(config->algorithms, e)) continue;
    const zelauth_internal::digest_challenge challenge(auth_scheme2str(ctx->scheme), v, ctx->nonce, e->str,
                                                       qops.p, charset, userhash);
    list.texts[i] = ZA_JOIN_N(challenge.pieces, challenge.count);
    if (!list.texts[i++]) return AUTH_ERR_NOMEM;
  }
  *count = n;
  *out = list.release();
  return AUTH_OK;
}

void auth_free_challenges(char **challenges) {
  if (!challenges) return;
  for (char **p = challenges; *p; ++p) slab_cbcontext_free(*p);
  slab_cbcontext_free(challenges);
}
