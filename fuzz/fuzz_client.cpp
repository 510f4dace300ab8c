/* Client road under arbitrary WWW-Authenticate values: challenge intake,
 * credentials and two Authorization values. The first input byte picks the
 * configuration; the rest is the header value.
 *
 * Flag bits: 1 support auth-int, 2 accept MD5-sess, 4 no nonce callback,
 * 8 protocol SOAP, 16 no password, 32 take the challenge twice with one
 * configuration, 64 method POST, 128 accept the RFC 7616 algorithms too
 * (so that a list of challenges is ranked and tried in turn).
 *
 * Beyond crashes it checks: out request null on failure; a Digest value
 * ends with the context's nonce count, one more for each value, or, for a
 * challenge without qop, carries no qop, cnonce or nc and uses no count; a
 * Digest value holds no control character and, parsed back, gives the
 * values it was written from (the user name hashed where the challenge
 * asked for userhash); a Basic value decodes to the user name, a
 * colon and the password. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "rfc2617.h"
#include "zelauth.h"

namespace zelfuzz_client {

using rfc2617::kPassword;
using rfc2617::kUser;

using zelfuzz::require;

bool ends_with(const char *text, const char *tail) {
  const size_t n = strlen(text), m = strlen(tail);
  return n >= m && memcmp(text + n - m, tail, m) == 0;
}

/* The quoting of the writer against the unquoting of the parser: every
 * value written comes back as the request holds it. */
void check_parsed_back(const auth_request *req, const char *value) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p; ++p)
    require(*p >= 0x20 && *p != 0x7f);
  auth_request *back = nullptr;
  require(auth___parse_from_http_header("GET", value, &back) == AUTH_OK);
  for (const auth_hdrfield f : {AUTH_HDRFIELD_REALM, AUTH_HDRFIELD_NONCE, AUTH_HDRFIELD_URI, AUTH_HDRFIELD_OPAQUE,
                                AUTH_HDRFIELD_ALGORITHM, AUTH_HDRFIELD_QOP})
    require(strcmp(auth___request_get(back, f), auth___request_get(req, f)) == 0);
  // The user name as written: hashed where the answer says userhash=true.
  char *hashed = auth_request_user_is_hashed(back)
                     ? auth_calc_user_hash(auth_request_get_algorithm(req), auth_request_get_realm(req),
                                           auth_request_get_user(req))
                     : nullptr;
  require(strcmp(auth___request_get(back, AUTH_HDRFIELD_USERNAME), hashed ? hashed : auth_request_get_user(req)) == 0);
  free(hashed);
  // The RFC 2069 form has no qop, cnonce or nc directive at all.
  const bool rfc2069 = auth___request_get(req, AUTH_HDRFIELD_QOP)[0] == '\0';
  for (const char *key : {"qop", "cnonce", "nc"}) require(cmm_contains(back->map, key) == !rfc2069);
  auth_free_request(back);
}

void check_value(const auth_request *req, const char *value) {
  if (req->scheme == AUTH_SCHEME_DIGEST) {
    check_parsed_back(req, value);
    if (auth___request_get(req, AUTH_HDRFIELD_QOP)[0] == '\0') return;
    char tail[16];
    snprintf(tail, sizeof tail, ",nc=%08x", static_cast<unsigned>(req->ctx->nc));
    require(ends_with(value, tail));
    return;
  }
  require(strncmp(value, "Basic ", 6) == 0);
  const char *b64 = value + 6;
  const size_t size = cbase64_decode_size(0, b64, strlen(b64));
  std::string decoded(size, '\0');
  require(cbase64_decode(0, &decoded[0], size, b64, strlen(b64)) == static_cast<int>(size));
  require(decoded == std::string(kUser) + ":" + kPassword);
}

void answer(auth_request *req, bool with_password) {
  if (!auth_credentials_needed(req)) {
    require(auth_request_set_credentials(req, kUser, kPassword) == AUTH_ERR_WRONG_SCHEME);
    return;
  }
  const auth_error rc = auth_request_set_credentials(req, kUser, with_password ? kPassword : nullptr);
  if (rc != AUTH_OK) return;
  if (auth_body_hash_needed(req)) require(auth_set_body_hash(req, "body", 4) == AUTH_OK);
  for (int i = 0; i < 2; ++i) {
    char *value = nullptr;
    const uint32_t nc = req->ctx->nc;
    if (auth_create_response(req, &value) != AUTH_OK) {
      require(value == nullptr);
      continue;
    }
    require(value != nullptr);
    const bool counts = auth___request_get(req, AUTH_HDRFIELD_QOP)[0] != '\0';
    if (req->scheme == AUTH_SCHEME_DIGEST) require(req->ctx->nc == nc + (counts ? 1 : 0));
    check_value(req, value);
    free(value);
  }
}

int one_input(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string header(reinterpret_cast<const char *>(data + 1),
                           strnlen(reinterpret_cast<const char *>(data + 1), size - 1));

  auth_config *config = auth_create_client_config((flags & 8) ? AUTH_PROTOCOL_SOAP : AUTH_PROTOCOL_HTTP);
  require(config != nullptr);
  if (flags & 1) require(stringlist_append_string(&config->qops, "auth-int") == 0);
  if (flags & 2) require(stringlist_append_string(&config->algorithms, "MD5-sess") == 0);
  if (flags & 4) config->nonce_cb = nullptr;
  if (flags & 128)
    for (const char *name : {"SHA-256", "SHA-256-sess", "SHA-512-256", "SHA-512-256-sess"})
      require(stringlist_append_string(&config->algorithms, name) == 0);
  const char *method = (flags & 64) ? "POST" : "GET";

  for (int round = (flags & 32) ? 2 : 1; round > 0; --round) {
    auth_request *req = reinterpret_cast<auth_request *>(&config);  // must be overwritten
    const auth_error rc = auth_parse_from_challenge(config, method, "/dir/index.html", header.c_str(), nullptr, &req);
    if (rc != AUTH_OK) {
      require(req == nullptr);
      continue;
    }
    require(req != nullptr && req->ctx == config->client_ctx);
    answer(req, !(flags & 16));
    auth_free_request(req);
  }
  auth_free_config(config);
  return 0;
}

}  // namespace zelfuzz_client

ZELFUZZ_ENTRY(zelfuzz_client)
