/* The client's intake of a server's WWW-Authenticate value. */
#include "internal.h"

namespace {

constexpr char kQopAuth[] = "auth";
constexpr char kQopAuthInt[] = "auth-int";

/* Read as a plain number: a C caller may have stored any value. */
int32_t scheme_of(const auth_request *request) {
  int32_t n;
  memcpy(&n, &request->scheme, sizeof n);
  return n;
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
  zelauth::request_guard request{parsed};

  // The client context outlives this call even when a later step fails.
  if (!config->client_ctx && !auth___create_client_ctx(config, arg)) return AUTH_ERR_NOMEM;
  auth___request_set_ctx(request.p, config->client_ctx);

  if (!auth___request_set(request.p, AUTH_HDRFIELD_URI, uri)) return AUTH_ERR_NOMEM;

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
  const auth_connection_ctx *ctx = request->ctx;
  // Our client nonce replaces any cnonce the server sent; an unbound request
  // or a context without client nonce fails here like a failed store.
  if (!auth___request_set(request, AUTH_HDRFIELD_CNONCE, ctx ? ctx->cnonce : nullptr))
    return AUTH_ERR_NOMEM;
  if (!auth___request_set_if_not_present(request, AUTH_HDRFIELD_ALGORITHM, "MD5"))
    return AUTH_ERR_NOMEM;
  if (!auth___request_set_if_not_present(request, AUTH_HDRFIELD_OPAQUE, "")) return AUTH_ERR_NOMEM;

  const char *qop = auth___find_best_qop(ctx, auth___request_get(request, AUTH_HDRFIELD_QOP));
  if (!auth___request_set(request, AUTH_HDRFIELD_QOP, qop)) return AUTH_ERR_NOMEM;

  if (!auth___request_has_all_fields(request, auth_digest_authenticate_fields,
                                     AUTH_DIGEST_AUTHENTICATE_FIELDS_LEN))
    return AUTH_ERR_BAD_HEADER;

  const stringlist *accepted = ctx->config ? ctx->config->algorithms : nullptr;
  if (!stringlist_in(accepted, auth_request_get_algorithm(request))) return AUTH_ERR_WRONG_SCHEME;
  return AUTH_OK;
}

const char *auth___find_best_qop(const auth_connection_ctx *ctx, const char *offered) {
  if (!offered || !ctx || !ctx->config) return kQopAuth;
  stringlist *common = auth___intersect_stringlist_with_comma_list(ctx->config->qops, offered);
  const char *best = common && stringlist_casein(common, kQopAuthInt) ? kQopAuthInt : kQopAuth;
  stringlist_free(&common);
  return best;
}

stringlist *auth___intersect_stringlist_with_comma_list(const stringlist *list, const char *text) {
  zelauth::text_guard copy{ZA_STRDUP(text)};
  if (!copy.p) return nullptr;
  str_unquote(copy.p);
  stringlist *offered = stringlist_split(copy.p, ",");
  if (!offered) return nullptr;
  stringlist *common = nullptr;
  if (stringlist_intersect(list, offered, &common) < 0) common = nullptr;
  stringlist_free(&offered);
  return common;
}
