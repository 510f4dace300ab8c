/* Server road under arbitrary Authorization values: intake, verification
 * and debug output. The first input byte picks the configuration; the rest
 * is the header value, in which every "NONCE" is replaced by the nonce the
 * server really issued to client 1, so inputs get past the nonce lookup
 * into the field checks and the hashes.
 *
 * Flag bits: 1 also offer Basic, 2 an opaque text, 4 accept MD5-sess,
 * 8 offer auth-int, 16 verify as SOAP, 32 answer as client 2 (no context),
 * 64 take the answer in twice, 128 method POST.
 *
 * Beyond crashes it checks: out request null on failure; a wrong secret
 * and the right one never both pass; a passed Digest answer cannot be
 * replayed; the nonce table stays consistent and empties when the client
 * is removed; the parser's reading of the directive list is the one that
 * the platform's quote-aware comma search and the one-token reader give,
 * token by token, wherever no backslash could make them differ. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "rfc2617.h"
#include "zelauth.h"

namespace zelfuzz_server {

/* RFC 2617 section 3.5: Mufasa, "Circle Of Life". A fixed nonce keeps every
 * run reproducible and lets seeds carry valid responses. */
using rfc2617::fixed_nonce_cb;
using rfc2617::kHa1;
using rfc2617::kNonce;
using rfc2617::kOpaque;
using rfc2617::kRealm;
constexpr char kWrongHa1[] = "939e7578ed9e3c518a452acee763bce8";
constexpr char kPassword[] = "open sesame";  // Aladdin's, for Basic answers
constexpr char kWrongPassword[] = "open sesamE";

void sink(void *, const char *line) {
  volatile size_t n = strlen(line);
  (void)n;
}

using zelfuzz::require;

void check_table(auth_config *config) {
  zel_chmap *table = config->nonce_table;
  uint32_t reachable = 0;
  for (uint32_t i = 0; i < table->bucket_count; ++i) {
    for (zel_chmap_link *l = table->buckets[i].next; l; l = l->next) {
      ++reachable;
      auth_connection_ctx *ctx = ZEL_CHMAP_ENTRY(auth_connection_ctx, link, l);
      require(auth___get_server_connection_ctx(config, ctx->nonce, ctx->client_id) != nullptr);
    }
  }
  require(reachable == table->entry_count);
}

std::string with_nonce(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
  const std::string placeholder = "NONCE";
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
    text.replace(at, placeholder.size(), kNonce);
    at += sizeof kNonce - 1;
  }
  return text;
}

/* The verdicts with a wrong secret (the nonce count put back after it)
 * and with the right one: at most one of them passes. A passed Digest
 * answer cannot be replayed. */
void verify(auth_request *req) {
  const bool basic = req->scheme == AUTH_SCHEME_BASIC;
  const uint32_t nc = req->ctx ? req->ctx->nc : 0;
  const auth_error wrong = auth_verify_request(req, basic ? kWrongPassword : kWrongHa1);
  if (req->ctx) req->ctx->nc = nc;

  const char *secret = basic ? kPassword : kHa1;
  const auth_error right = auth_verify_request(req, secret);
  require(wrong != AUTH_OK || right != AUTH_OK);
  if (right != AUTH_OK || basic) return;
  require(strlen(auth___request_get(req, AUTH_HDRFIELD_RESPONSE)) == 32);
  if (req->protocol == AUTH_PROTOCOL_HTTP) require(auth_verify_request(req, secret) == AUTH_ERR_NC_REPLAY);
}

/* Every entry of a map, oldest first. */
std::vector<std::string> entries(const cmm_map *map) {
  std::vector<std::string> lines;
  debug_handle handle{[](void *user, const char *line) {
                        static_cast<std::vector<std::string> *>(user)->push_back(line);
                      },
                      &lines};
  cmm_debug(&handle, map, "m", [](const char *, const void *value) { return static_cast<const char *>(value); });
  return lines;
}

/* auth___parse_fields against str_find_unquoted_char and
 * auth___header_add_token_to_map on the directive list after the first
 * space: the same verdict and the same entries. */
void check_one_reading(const std::string &header) {
  const size_t space = header.find(' ');
  if (space == std::string::npos || header.find('\\') != std::string::npos) return;
  const char *list = header.c_str() + space + 1;
  cmm_map *whole = auth_create_map_for_request();
  cmm_map *pieces = auth_create_map_for_request();
  require(whole && pieces);
  const int whole_ok = auth___parse_fields(whole, list);
  int pieces_ok = 1;
  for (size_t count = 1;; ++count) {
    if (count > 64) {  // the parser's bound on directives
      pieces_ok = 0;
      break;
    }
    const char *comma = str_find_unquoted_char(list, ',');
    const size_t n = comma ? static_cast<size_t>(comma - list) : strlen(list);
    if (!auth___header_add_token_to_map(pieces, list, n)) {
      pieces_ok = 0;
      break;
    }
    if (!comma) break;
    list = comma + 1;
  }
  require(whole_ok == pieces_ok);
  require(entries(whole) == entries(pieces));
  cmm_free(whole);
  cmm_free(pieces);
}

int one_input(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string header = with_nonce(data + 1, size - 1);
  check_one_reading(header);

  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  require(config != nullptr);
  config->nonce_cb = fixed_nonce_cb;
  if (flags & 1) config->schemes |= AUTH_SCHEME_BASIC;
  if (flags & 2) {
    free(config->opaque);
    config->opaque = strdup(kOpaque);
  }
  if (flags & 4) require(stringlist_append_string(&config->algorithms, "MD5-sess") == 0);
  if (flags & 8) require(stringlist_append_string(&config->qops, "auth-int") == 0);
  char *challenge = auth_create_challenge(config, 1);
  require(challenge != nullptr);
  free(challenge);
  if (flags & 16) config->protocol = AUTH_PROTOCOL_SOAP;
  const int32_t client_id = (flags & 32) ? 2 : 1;
  const char *method = (flags & 128) ? "POST" : "GET";

  for (int round = (flags & 64) ? 2 : 1; round > 0; --round) {
    auth_request *req = reinterpret_cast<auth_request *>(&config);  // must be overwritten
    const auth_error rc = auth_parse_from_response(config, method, header.c_str(), client_id, &req);
    if (rc != AUTH_OK) {
      require(req == nullptr);
      continue;
    }
    require(req != nullptr);
    debug_handle handle{sink, nullptr};
    auth_debug_request(&handle, req, "req");
    if (auth_body_hash_needed(req)) require(auth_set_body_hash(req, "body", 4) == AUTH_OK);
    verify(req);
    auth_free_request(req);
    check_table(config);
  }

  check_table(config);
  require(auth_remove_old_clients(config, 0) == 1);
  auth_remove_client(config, 1);
  require(config->nonce_table->entry_count == 0);
  auth_free_config(config);
  return 0;
}

}  // namespace zelfuzz_server

ZELFUZZ_ENTRY(zelfuzz_server)
