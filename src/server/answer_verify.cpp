/* Verification: the server's verdict on a client's answer. */
#include <stdlib.h>
#include <string.h>

#include "engine/memory.h"
#include "engine/fields.h"
#include "engine/digest.h"
#include "engine/ct_compare.h"
#include "engine/nonce_table.h"
#include "engine/wall_clock.h"
#include "ascii.h"

namespace {

/* The nonce count as strtol reads it in base 16 into a signed 32-bit
 * result (clamped at its ends), then taken as unsigned. */
uint32_t read_nonce_count(const char *text) noexcept {
  /* Eight hexadecimal digits, the form every client sends, read directly;
   * anything else the way strtol reads it. */
  uint32_t digits = 0;
  size_t i = 0;
  for (; i < 8; ++i) {
    const int d = ascii_hex_value(static_cast<unsigned char>(text[i]));
    if (d < 0) break;
    digits = digits << 4 | static_cast<uint32_t>(d);
  }
  if (i == 8 && text[8] == '\0') return digits > INT32_MAX ? uint32_t{INT32_MAX} : digits;
  long value = strtol(text, nullptr, 16);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

/* Stores the caller's HA1 where the computations take it from. */
bool store_password_hash(auth_request *request, const char *password_hash) noexcept {
  return password_hash && zelauth_internal::store(request, AUTH_HDRFIELD_PASSWORD_HASH, password_hash);
}

/* 0 when the computed digest matches the client's, ignoring case. */
auth_error compare_response(const char *expected, const char *response) noexcept {
  return zelauth_internal::ct_strcasecmp(expected, response) == 0 ? AUTH_OK : AUTH_ERR_WRONG_RESPONSE;
}

auth_error compare_response(const char *expected, const auth_request *request) noexcept {
  return compare_response(expected, auth___request_get(request, AUTH_HDRFIELD_RESPONSE));
}

/* The qop of an answer must be one the challenge offered, and one whose
 * response form carries nc and cnonce: anything else would be verified in
 * the RFC 2069 form, which lets a captured answer replay with any count. */
bool qop_offered(const auth_config *config, const char *qop) noexcept {
  return (strcasecmp_safe(qop, "auth") == 0 || strcasecmp_safe(qop, "auth-int") == 0) &&
         stringlist_casein(config->qops, qop);
}

}  // namespace

auth_error auth_verify_request(auth_request *request, const char *secret) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  switch (request->protocol) {
    case AUTH_PROTOCOL_HTTP:
      return auth___verify_http(request, secret);
    case AUTH_PROTOCOL_SOAP:
      return auth___verify_soap(request, secret);
    default:
      return AUTH_ERR_PROTOCOL;
  }
}

auth_error auth___verify_http(auth_request *request, const char *secret) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  switch (request->scheme) {
    case AUTH_SCHEME_BASIC:
      return auth___verify_basic(request, secret);
    case AUTH_SCHEME_DIGEST:
      return auth___verify_digest(request, secret);
    default:
      return AUTH_ERR_WRONG_SCHEME;
  }
}

auth_error auth___verify_basic(auth_request *request, const char *password) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  if (request->scheme != AUTH_SCHEME_BASIC) return AUTH_ERR_WRONG_SCHEME;
  if (!password) return AUTH_ERR_PASSWORD_MISMATCH;
  return zelauth_internal::ct_strcmp(auth___request_get(request, AUTH_HDRFIELD_PASSWORD), password) == 0
             ? AUTH_OK
             : AUTH_ERR_PASSWORD_MISMATCH;
}

auth_error auth___verify_digest(auth_request *request, const char *password_hash) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  if (!store_password_hash(request, password_hash)) return AUTH_ERR_NOMEM;
  if (request->scheme != AUTH_SCHEME_DIGEST) return AUTH_ERR_WRONG_SCHEME;

  /* Only a request built by hand lacks the context the intake binds. */
  auth_connection_ctx *ctx = request->ctx;
  if (!ctx || !ctx->config) return AUTH_ERR_NO_CONTEXT;
  const auth_config *config = ctx->config;
  if (ctx->scheme != request->scheme) return AUTH_ERR_WRONG_SCHEME;
  /* Expired between intake and verdict: stale, as the lookup would say. */
  if (zelauth_internal::context_expired(ctx, zelauth_internal::wall_seconds())) return AUTH_ERR_NO_CONTEXT;

  /* Every field the tests and the response computation read, in one
   * lookup: nothing below stores a field. The password hash is the one
   * just stored: the caller's text serves for it. */
  using zelauth_internal::bit;
  constexpr uint32_t kRead = (zelauth_internal::kDigestResponseFields & ~bit(AUTH_HDRFIELD_PASSWORD_HASH)) |
                             bit(AUTH_HDRFIELD_OPAQUE) | bit(AUTH_HDRFIELD_RESPONSE);
  zelauth_internal::digest_fields f = zelauth_internal::read_digest_fields<kRead>(request);
  f.password_hash = password_hash;

  /* A null opaque in the configuration is the empty one, as challenges write it. */
  if (strcmp(f.opaque, config->opaque ? config->opaque : "") != 0) return AUTH_ERR_WRONG_OPAQUE;
  if (auth___verify_algorithm(config, f.algorithm) != AUTH_OK) return AUTH_ERR_NO_ALGORITHM;
  if (!qop_offered(config, f.qop)) return AUTH_ERR_WRONG_QOP;
  /* The count is used up here, before the nonce and response tests. */
  const auth_error count = auth___verify_cnonce_count(ctx, f.nc);
  if (count != AUTH_OK) return count;
  if (strcasecmp_safe(ctx->nonce, f.nonce) != 0) return AUTH_ERR_WRONG_NONCE;
  if (request->protocol == AUTH_PROTOCOL_UNKNOWN || request->protocol != config->protocol)
    return AUTH_ERR_PROTOCOL;
  /* auth___verify_digest_response, on the values read above. */
  char expected[zelauth_internal::kHexSize];
  zelauth_internal::digest_response(f, expected);
  const auth_error verdict = compare_response(expected, f.response);
  /* A proven answer makes the context a session, which a full table keeps. */
  if (verdict == AUTH_OK) zelauth_internal::context_answered(ctx);
  return verdict;
}

auth_error auth___verify_soap(auth_request *request, const char *password_hash) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  if (!store_password_hash(request, password_hash)) return AUTH_ERR_NOMEM;
  zelauth_internal::text_guard expected{auth___calc_soap_response(request)};
  if (!expected.p) return AUTH_ERR_NOMEM;
  return compare_response(expected.p, request);
}

auth_error auth___verify_algorithm(const auth_config *config, const char *algorithm) {
  if (!config || !algorithm) return AUTH_ERR_NO_ALGORITHM;
  return stringlist_casein(config->algorithms, algorithm) ? AUTH_OK : AUTH_ERR_NO_ALGORITHM;
}

auth_error auth___verify_cnonce_count(auth_connection_ctx *ctx, const char *nc) {
  if (!ctx) return AUTH_ERR_NO_CONTEXT;
  if (!nc || strlen(nc) != 8) return AUTH_ERR_NC_LENGTH;
  const uint32_t count = read_nonce_count(nc);
  /* Gaps are allowed; a repeat or a step back is a replay. */
  if (count <= ctx->nc) return AUTH_ERR_NC_REPLAY;
  ctx->nc = count;
  return AUTH_OK;
}

auth_error auth___verify_digest_response(auth_request *request) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  /* Computed on the stack: the verdict needs no copy of it. */
  char expected[zelauth_internal::kHexSize];
  zelauth_internal::digest_response(request, expected);
  return compare_response(expected, request);
}
