/* The configuration's values as a challenge writes them: realm and opaque
 * as quoted strings with their quotes and backslashes escaped, each qop a
 * token. Read before a nonce is issued, so that a configuration whose
 * values no header can carry leaves no context behind. */
#ifndef ZELAUTH_SERVER_CHALLENGE_VALUES_H
#define ZELAUTH_SERVER_CHALLENGE_VALUES_H

#include "engine/memory.h"
#include "engine/text_join.h"

namespace zelauth_internal {

struct challenge_values {
  piece realm;
  piece opaque;  // empty when the configuration has none (null or "")
};

/* The realm, and for Digest the opaque and qops, of config into *out;
 * false for a realm or opaque with a control character or a qop that is
 * not a token. */
inline bool read_challenge_values(const auth_config *config, bool digest, challenge_values *out) {
  out->opaque = piece{"", 0};
  if (!quoted_value(config->realm ? config->realm : "", &out->realm)) return false;
  if (!digest) return true;
  if (config->opaque && !quoted_value(config->opaque, &out->opaque)) return false;
  for (const stringlist *e = config->qops; e; e = e->next)
    if (!e->str || !is_token(e->str)) return false;
  return true;
}

/* Why a configuration can write no Digest challenge, told before a nonce
 * is issued (AUTH_OK when it can, as far as its first algorithm and its
 * qops go): no algorithm; no qop offer, for which the answer would be an
 * RFC 2069 one, which the intake refuses; or a first algorithm that is no
 * token. */
inline auth_error digest_offer_refusal(const auth_config *config) {
  if (!config->algorithms || !config->algorithms->str) return AUTH_ERR_NO_ALGORITHM;
  if (!config->qops) return AUTH_ERR_WRONG_QOP;
  if (!is_token(config->algorithms->str)) return AUTH_ERR_BAD_VALUE;
  return AUTH_OK;
}

/* The pieces of a Digest challenge, for ZA_JOIN_N: the scheme word,
 * realm, nonce, the opaque where the configuration has one, the algorithm,
 * the qop offer (the list joined with commas), then charset and userhash
 * where offered (RFC 7616 §3.3). */
struct digest_challenge {
  piece pieces[16];
  size_t count = 0;
  digest_challenge(const char *scheme, const challenge_values &v, const char *nonce, const char *algorithm,
                   const char *qops, bool charset, bool userhash) noexcept {
    add(str(scheme));
    add(lit(" realm=\""));
    add(v.realm);
    add(lit("\",nonce=\""));
    add(str(nonce));
    add(lit("\""));
    if (v.opaque.length) {
      add(lit(",opaque=\""));
      add(v.opaque);
      add(lit("\""));
    }
    add(lit(",algorithm="));
    add(str(algorithm));
    add(lit(",qop=\""));
    add(str(qops));
    add(lit("\""));
    if (charset) add(lit(",charset=UTF-8"));
    if (userhash) add(lit(",userhash=true"));
  }

 private:
  void add(const piece &p) noexcept { pieces[count++] = p; }
};

}  // namespace zelauth_internal

#endif /* ZELAUTH_SERVER_CHALLENGE_VALUES_H */
