/* The client's Authorization values. */
#include "internal.h"

#include <stdio.h>

namespace {

/* Read as a plain number: a C caller may have stored any value. */
template <class Enum>
int32_t number_of(const Enum &value) {
  static_assert(sizeof(Enum) == sizeof(int32_t), "enumerations travel as 32-bit numbers");
  int32_t n;
  memcpy(&n, &value, sizeof n);
  return n;
}

}  // namespace

auth_error auth_create_response(auth_request *request, char **out) {
  if (!out) return AUTH_ERR_NULL_POINTER;
  // An unbound request has no configuration whose protocol could allow it.
  if (!request || !request->ctx || !request->ctx->config) return AUTH_ERR_PROTOCOL;
  if (number_of(request->ctx->config->protocol) != AUTH_PROTOCOL_HTTP) return AUTH_ERR_PROTOCOL;
  switch (number_of(request->scheme)) {
    case AUTH_SCHEME_DIGEST: return auth___create_http_digest_authorization_header(request, out);
    case AUTH_SCHEME_BASIC: return auth___create_http_basic_authorization_header(request, out);
    default: return AUTH_ERR_PROTOCOL;
  }
}

auth_error auth___create_http_digest_authorization_header(auth_request *request, char **out) {
  if (!request || !request->ctx || !out) return AUTH_ERR_NOMEM;
  const bool has_opaque = auth___request_get(request, AUTH_HDRFIELD_OPAQUE)[0] != '\0';

  // Advanced before anything can fail, and never taken back: the next value
  // must carry a count the server has not seen.
  request->ctx->nc += 1;
  zelauth::text_guard nc{auth___nc2str(request->ctx->nc)};
  if (!nc.p) return AUTH_ERR_NOMEM;
  if (!auth___request_set(request, AUTH_HDRFIELD_NC, nc.p)) return AUTH_ERR_NOMEM;

  zelauth::text_guard response{auth___calc_http_digest_response(request)};
  if (!response.p) return AUTH_ERR_NOMEM;

  // asprintf leaves its pointer undefined on failure: make it null.
  char *text = nullptr;
  if (asprintf(
          &text,
          "%s username=\"%s\",realm=\"%s\",nonce=\"%s\",uri=\"%s\",response=\"%s\",algorithm=%s,"
          "cnonce=\"%s\"%s%s%s,qop=%s,nc=%s",
          auth_scheme2str(request->scheme), auth___request_get(request, AUTH_HDRFIELD_USERNAME),
          auth___request_get(request, AUTH_HDRFIELD_REALM),
          auth___request_get(request, AUTH_HDRFIELD_NONCE),
          auth___request_get(request, AUTH_HDRFIELD_URI), response.p,
          auth___request_get(request, AUTH_HDRFIELD_ALGORITHM),
          auth___request_get(request, AUTH_HDRFIELD_CNONCE), has_opaque ? ",opaque=\"" : "",
          has_opaque ? auth___request_get(request, AUTH_HDRFIELD_OPAQUE) : "",
          has_opaque ? "\"" : "", auth___request_get(request, AUTH_HDRFIELD_QOP), nc.p) < 0)
    text = nullptr;
  *out = text;
  return text ? AUTH_OK : AUTH_ERR_NOMEM;
}

auth_error auth___create_http_basic_authorization_header(auth_request *request, char **out) {
  if (!request || !out) return AUTH_ERR_NOMEM;
  // Base64 of user:password is the password in all but name.
  zelauth::secret_guard credentials{auth___calc_http_basic_response(request)};
  if (!credentials.p) return AUTH_ERR_NOMEM;
  char *text = nullptr;
  if (asprintf(&text, "%s %s", auth_scheme2str(request->scheme), credentials.p) < 0) text = nullptr;
  *out = text;
  return text ? AUTH_OK : AUTH_ERR_NOMEM;
}

char *auth___nc2str(uint32_t count) {
  char *text = static_cast<char *>(ZA_CALLOC(9, 1));
  if (!text) return nullptr;
  snprintf(text, 9, "%08x", static_cast<unsigned>(count));
  return text;
}
