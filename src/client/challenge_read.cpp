/* The client's intake of a server's WWW-Authenticate value. */
#include "engine/memory.h"
#include "engine/fields.h"
#include "engine/ct_compare.h"
#include "ascii.h"

namespace {

constexpr char kQopAuth[] = "auth";
constexpr char kQopAuthInt[] = "auth-int";

/* Read as a plain number: a C caller may have stored any value. */
int32_t scheme_of(const auth_request *request) {
  int32_t n;
  memcpy(&n, &request->scheme, sizeof n);
  return n;
}

/* Whether offered, unquoted as str_unquote does and split at commas into
 * entries trimmed as stringlist_split trims them, has an entry equal to
 * entry (exactly, as stringlist_intersect compares). */
bool offer_holds(const char *offered, const char *entry) {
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
    if (static_cast<size_t>(e - b) == entry_len && memcmp(b, entry, entry_len) == 0) return true;
    if (!comma) return false;
    p = comma;
  }
}

}  // namespace

auth_error auth_parse_from_challenge(auth_config *config, const char *method, const char *uri,
                                     const char *header, void *arg, auth_request **out) {
  if (!out) return AUTH_ERR_NULL_POINTER;
  *out = nullptr;
  if (!config) return AUTH_ERR_NULL_POINTER;

  auth_request *parsed = nullptr;
  auth_error rc = auth___parse_from_http_header(method, header, &parsed);
  if (rc != AUTH_OK) return rc;
  zelauth_internal::request_guard request{parsed};

  // The client context outlives this call even when a later step fails.
  if (!config->client_ctx && !auth___create_client_ctx(config, arg)) return AUTH_ERR_NOMEM;
  auth___request_set_ctx(request.p, config->client_ctx);

  if (!zelauth_internal::store(request.p, AUTH_HDRFIELD_URI, uri)) return AUTH_ERR_NOMEM;

  switch (scheme_of(request.p)) {
    case AUTH_SCHEME_BASIC: rc = auth___request_fill_basic_authenticate(request.p); break;
    case AUTH_SCHEME_DIGEST: rc = auth___request_fill_digest_authenticate(request.p); break;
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
  if (!request) return AUTH_ERR_NULL_POINTER;
  const auth_connection_ctx *ctx = request->ctx;
  /* The fields read here, then those of the required list
   * (auth_digest_authenticate_fields) that the stores below do not add:
   * the client nonce is stored always, algorithm and opaque where empty,
   * so only these four need to be present already. */
  static constexpr auth_hdrfield kRead[] = {AUTH_HDRFIELD_ALGORITHM, AUTH_HDRFIELD_OPAQUE, AUTH_HDRFIELD_QOP,
                                            AUTH_HDRFIELD_SCHEME,    AUTH_HDRFIELD_REALM,  AUTH_HDRFIELD_NONCE,
                                            AUTH_HDRFIELD_URI};
  constexpr size_t kCount = sizeof kRead / sizeof *kRead;
  zelauth_internal::field_key keys[kCount];
  void *found[kCount];
  for (size_t i = 0; i < kCount; ++i) keys[i] = zelauth_internal::key_of(kRead[i]);
  zelauth_internal::find_all(request->map, keys, kCount, found);
  const bool complete = found[3] && found[4] && found[5] && found[6];
  const char *v[3];
  for (size_t i = 0; i < 3; ++i) v[i] = found[i] ? static_cast<const char *>(found[i]) : "";

  // Our client nonce replaces any cnonce the server sent, "MD5" and "" fill
  // an empty algorithm and opaque (as auth___request_set_if_not_present
  // decides), and the chosen qop replaces the server's offer: stored in
  // this order, in one allocation. An unbound request or a context without
  // client nonce fails here like a failed store.
  const char *cnonce = ctx ? ctx->cnonce : nullptr;
  if (!cnonce) return AUTH_ERR_NOMEM;
  auth_hdrfield fields[4];
  const char *values[4];
  size_t n = 0;
  fields[n] = AUTH_HDRFIELD_CNONCE, values[n++] = cnonce;
  if (v[0][0] == '\0') fields[n] = AUTH_HDRFIELD_ALGORITHM, values[n++] = "MD5";
  if (v[1][0] == '\0') fields[n] = AUTH_HDRFIELD_OPAQUE, values[n++] = "";
  fields[n] = AUTH_HDRFIELD_QOP, values[n++] = auth___find_best_qop(ctx, v[2]);
  if (!zelauth_internal::store_all(request, fields, values, n)) return AUTH_ERR_NOMEM;

  if (!complete) return AUTH_ERR_BAD_HEADER;

  const stringlist *accepted = ctx->config ? ctx->config->algorithms : nullptr;
  if (!stringlist_in(accepted, v[0][0] != '\0' ? v[0] : "MD5")) return AUTH_ERR_WRONG_SCHEME;
  return AUTH_OK;
}

const char *auth___find_best_qop(const auth_connection_ctx *ctx, const char *offered) {
  if (!offered || !ctx || !ctx->config) return kQopAuth;
  /* "auth-int" when the intersection of the supported list with the offer
   * would hold it (ignoring case), found without building that list. */
  for (const stringlist *e = ctx->config->qops; e; e = e->next)
    if (e->str && strcasecmp_safe(e->str, kQopAuthInt) == 0 && offer_holds(offered, e->str)) return kQopAuthInt;
  return kQopAuth;
}

stringlist *auth___intersect_stringlist_with_comma_list(const stringlist *list, const char *text) {
  zelauth_internal::text_guard copy{ZA_STRDUP(text)};
  if (!copy.p) return nullptr;
  str_unquote(copy.p);
  stringlist *offered = stringlist_split(copy.p, ",");
  if (!offered) return nullptr;
  stringlist *common = nullptr;
  if (stringlist_intersect(list, offered, &common) < 0) common = nullptr;
  stringlist_free(&offered);
  return common;
}
