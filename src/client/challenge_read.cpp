/* The client's intake of a server's WWW-Authenticate value. */
#include "engine/memory.h"
#include "client/challenge_select.h"
#include "engine/fields.h"
#include "engine/ct_compare.h"
#include "engine/digest.h"
#include "ascii.h"

namespace {

constexpr char kQopAuth[] = "auth";
constexpr char kQopAuthInt[] = "auth-int";

/* Whether offered, unquoted as str_unquote does and split at commas into
 * entries trimmed as stringlist_split trims them, has an entry equal to
 * entry: exactly, as stringlist_intersect compares, or ignoring ASCII
 * case. The one reading of a qop offer, for the intersection and the
 * choice alike. */
bool offer_holds(const char *offered, const char *entry, bool ignore_case = false) {
  size_t n = strlen(offered);
  if (n >= 2 && offered[0] == '"' && offered[n - 1] == '"') {
    ++offered;
    n -= 2;
  }
  const size_t entry_len = strlen(entry);
  const char *const end = offered + n;
  for (const char *p = offered;; ++p) {
    const char *comma = static_cast<const char *>(memchr(p, ',', static_cast<size_t>(end - p)));
    const char *b = p, *e = comma ? comma : end;
    while (b < e && ascii_is_space(static_cast<unsigned char>(*b))) ++b;
    while (e > b && ascii_is_space(static_cast<unsigned char>(e[-1]))) --e;
    if (static_cast<size_t>(e - b) == entry_len &&
        (ignore_case ? ascii_equal_n(b, entry, entry_len) : memcmp(b, entry, entry_len) == 0))
      return true;
    if (!comma) return false;
    p = comma;
  }
}

/* The qop that answers an offer: "" when the challenge offered none (the
 * answer then takes the RFC 2069 form), "auth-int" or "auth" when the
 * offer and the configuration both hold it (auth-int first; the names are
 * RFC 2617 literals, compared ignoring case), null when they share
 * neither: the client then has no answer it may send. */
const char *answer_qop(const auth_connection_ctx *ctx, const char *offered) {
  if (!offered || offered[0] == '\0') return "";
  if (!ctx || !ctx->config) return nullptr;
  const char *choice = nullptr;
  for (const stringlist *e = ctx->config->qops; e; e = e->next) {
    if (!e->str || !offer_holds(offered, e->str, true)) continue;
    if (strcasecmp_safe(e->str, kQopAuthInt) == 0) return kQopAuthInt;
    if (strcasecmp_safe(e->str, kQopAuth) == 0) choice = kQopAuth;
  }
  return choice;
}

/* The Digest intake; a uri (not null) is stored with the fields it stores. */
auth_error fill_digest_authenticate(auth_request *request, const char *uri) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  const auth_connection_ctx *ctx = request->ctx;
  /* The fields read here, then those of the required list
   * (auth_digest_authenticate_fields) that the stores below do not add:
   * the client nonce is stored always, algorithm and opaque where empty,
   * so only these four need to be present already. */
  using zelauth_internal::bit;
  constexpr uint32_t kMustCome =
      bit(AUTH_HDRFIELD_SCHEME) | bit(AUTH_HDRFIELD_REALM) | bit(AUTH_HDRFIELD_NONCE) | bit(AUTH_HDRFIELD_URI);
  constexpr uint32_t kRead = bit(AUTH_HDRFIELD_ALGORITHM) | bit(AUTH_HDRFIELD_OPAQUE) | bit(AUTH_HDRFIELD_QOP) | kMustCome;
  const zelauth_internal::digest_fields f = zelauth_internal::read_digest_fields<kRead>(request);
  const bool complete = ((f.present | (uri ? bit(AUTH_HDRFIELD_URI) : 0)) & kMustCome) == kMustCome;

  // Our client nonce replaces any cnonce the server sent, "MD5" and "" fill
  // an empty algorithm and opaque (as auth___request_set_if_not_present
  // decides), and the chosen qop replaces the server's offer: stored in
  // this order, in one allocation. An unbound request or a context without
  // client nonce fails here like a failed store. A qop offer with nothing
  // in common stores nothing and is refused once the fields are known to
  // be there: answering with a qop the server did not offer is never sound.
  const char *cnonce = ctx ? ctx->cnonce : nullptr;
  if (!cnonce) return AUTH_ERR_NOMEM;
  const char *qop = answer_qop(ctx, f.qop);
  auth_hdrfield fields[5];
  const char *values[5];
  size_t n = 0;
  if (uri) fields[n] = AUTH_HDRFIELD_URI, values[n++] = uri;
  fields[n] = AUTH_HDRFIELD_CNONCE, values[n++] = cnonce;
  if (f.algorithm[0] == '\0') fields[n] = AUTH_HDRFIELD_ALGORITHM, values[n++] = "MD5";
  if (f.opaque[0] == '\0') fields[n] = AUTH_HDRFIELD_OPAQUE, values[n++] = "";
  if (qop) fields[n] = AUTH_HDRFIELD_QOP, values[n++] = qop;
  if (!zelauth_internal::store_all(request, fields, values, n)) return AUTH_ERR_NOMEM;

  if (!complete) return AUTH_ERR_BAD_HEADER;
  if (!qop) return AUTH_ERR_WRONG_QOP;

  /* Algorithm names are case-insensitive (RFC 2617 literals). */
  const char *algorithm = f.algorithm[0] != '\0' ? f.algorithm : "MD5";
  const stringlist *accepted = ctx->config ? ctx->config->algorithms : nullptr;
  if (!stringlist_casein(accepted, algorithm)) return AUTH_ERR_WRONG_ALGORITHM;
  /* The session key hashes the client nonce, which an answer without qop
   * must not carry. */
  if (qop[0] == '\0' && zelauth_internal::is_session_algorithm(algorithm)) return AUTH_ERR_WRONG_ALGORITHM;
  return AUTH_OK;
}

}  // namespace

auth_error auth_parse_from_challenge(auth_config *config, const char *method, const char *uri,
                                     const char *header, void *arg, auth_request **out) {
  if (!out) return AUTH_ERR_NULL_POINTER;
  *out = nullptr;
  if (!config) return AUTH_ERR_NULL_POINTER;
  // Several challenges in one value: the strongest, which comes back here alone.
  if (header && zelauth_internal::needs_choice(header))
    return auth_parse_from_challenges(config, method, uri, &header, 1, arg, out);

  auth_request *parsed = nullptr;
  auth_error rc = auth___parse_from_http_header(method, header, &parsed);
  if (rc != AUTH_OK) return rc;
  zelauth_internal::request_guard request{parsed};
  // A directive named like the request's own fields for the secret or the
  // body's hash would stand in for them: whoever wrote the challenge would
  // choose the HA1 or the body hash that the answer covers.
  static constexpr uint8_t kOwn[] = {AUTH_HDRFIELD_PASSWORD_HASH, AUTH_HDRFIELD_ENTITY_BODY_HASH,
                                     AUTH_HDRFIELD_PASSWORD};
  const char *own[3];
  if (zelauth_internal::get_all(request.p, kOwn, 3, own) != 0) return AUTH_ERR_BAD_HEADER;

  // The client context outlives this call even when a later step fails.
  if (!config->client_ctx && !auth___create_client_ctx(config, arg)) return AUTH_ERR_NOMEM;
  auth___request_set_ctx(request.p, config->client_ctx);

  if (!uri) return AUTH_ERR_NOMEM;
  // A Digest intake stores the URI with its own fields, in one allocation.
  if (request.p->scheme != AUTH_SCHEME_DIGEST && !zelauth_internal::store(request.p, AUTH_HDRFIELD_URI, uri))
    return AUTH_ERR_NOMEM;

  switch (request.p->scheme) {
    case AUTH_SCHEME_BASIC: rc = auth___request_fill_basic_authenticate(request.p); break;
    case AUTH_SCHEME_DIGEST: rc = fill_digest_authenticate(request.p, uri); break;
    case AUTH_SCHEME_NONE: rc = AUTH_OK; break;
    default: rc = AUTH_ERR_WRONG_SCHEME; break;
  }
  if (rc != AUTH_OK) return rc;
  *out = request.release();
  return AUTH_OK;
}

auth_error auth___request_fill_basic_authenticate(auth_request *request) {
  return auth___request_has_all_fields(request, auth_basic_authenticate_fields,
                                       AUTH_BASIC_AUTHENTICATE_FIELDS_LEN)
             ? AUTH_OK
             : AUTH_ERR_BAD_HEADER;
}

auth_error auth___request_fill_digest_authenticate(auth_request *request) {
  return fill_digest_authenticate(request, nullptr);
}

const char *auth___find_best_qop(const auth_connection_ctx *ctx, const char *offered) {
  /* "auth-int" when the intersection of the supported list with the offer
   * would hold it (ignoring case); "auth" for everything else. */
  const char *choice = answer_qop(ctx, offered);
  return choice == kQopAuthInt ? kQopAuthInt : kQopAuth;
}

stringlist *auth___intersect_stringlist_with_comma_list(const stringlist *list, const char *text) {
  if (!text) return nullptr;
  stringlist *common = nullptr;
  for (const stringlist *e = list; e; e = e->next) {
    if (!e->str || !offer_holds(text, e->str)) continue;
    if (stringlist_append_string(&common, e->str) < 0) {
      stringlist_free(&common);
      return nullptr;
    }
  }
  return common;
}
