/* The allocation sweep's whole roads: a server exchange from challenge to
 * verdict, a client exchange from challenge to its second Authorization
 * value, the client's RFC 7616 road, a round trip of both with the
 * brute-force guard, a brute-force sequence. */
#include "sweep.h"

namespace alloc_sweep {

namespace {

/* Runs the steps of a road in order and stops at the first step whose
 * result is not its success: verdict 1 when that result is the step's
 * documented failure, 2 when it is not. Tables are checked at each step. */
struct Road {
  World &w;
  int verdict = 0;

  bool step(const char *name, long result, long ok, std::initializer_list<long> failures) {
    expect_consistent(w);
    if (result == ok) return true;
    verdict = 2;
    for (long f : failures)
      if (result == f) verdict = 1;
    w.note = std::string(name) + " gave " + std::to_string(result);
    return false;
  }
  bool check(const char *name, bool holds) { return step(name, holds ? 1 : 0, 1, {}); }
};

/* The first two steps of a server road: the configuration, set up by
 * setup, and its challenge. */
bool open_server_road(World &w, Road &r, void (*setup)(auth_config *)) {
  w.server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  if (!r.step("create_server_config", w.server != nullptr, 1, {0})) return false;
  setup(w.server);
  w.text = auth_create_challenge(w.server, kClient);
  return r.step("create_challenge", w.text != nullptr, 1, {0});
}

/* Server: challenge, intake of the RFC answer, verdict, replay, clean-up. */
long road_server_digest(World &w) {
  Road r{w};
  if (!open_server_road(w, r, [](auth_config *c) { c->nonce_cb = fixed_nonce_cb; })) return r.verdict;
  if (!r.step("parse_from_response", auth_parse_from_response(w.server, "GET", kDigestAnswer, kClient, &w.held),
              AUTH_OK, {AUTH_ERR_NOMEM}))
    return r.verdict;
  if (!r.step("verify", auth_verify_request(w.held, kHa1), AUTH_OK, {AUTH_ERR_NOMEM})) return r.verdict;
  if (!r.step("verify replay", auth_verify_request(w.held, kHa1), AUTH_ERR_NC_REPLAY, {AUTH_ERR_NOMEM}))
    return r.verdict;
  auth_free_request(w.held);
  w.held = nullptr;
  if (!r.step("remove_old_clients", auth_remove_old_clients(w.server, 0), 1, {})) return r.verdict;
  auth_remove_client(w.server, kClient);
  if (!r.step("remove_client", w.server->nonce_table->entry_count, 0, {})) return r.verdict;
  return r.verdict;
}

/* Server with Basic: challenge, intake, right and wrong password. */
long road_server_basic(World &w) {
  Road r{w};
  if (!open_server_road(w, r, [](auth_config *c) { c->schemes = AUTH_SCHEME_BASIC; })) return r.verdict;
  if (!r.step("parse_from_response", auth_parse_from_response(w.server, "GET", kBasicAnswer, kClient, &w.held),
              AUTH_OK, {AUTH_ERR_NOMEM, AUTH_ERR_BAD_HEADER}))
    return r.verdict;
  if (!r.step("verify", auth_verify_request(w.held, "open sesame"), AUTH_OK, {})) return r.verdict;
  if (!r.step("verify wrong", auth_verify_request(w.held, "open sesam"), AUTH_ERR_PASSWORD_MISMATCH, {}))
    return r.verdict;
  return r.verdict;
}

/* Client: configuration, challenge, credentials, body hash, two values. */
long road_client_digest(World &w) {
  Road r{w};
  w.client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  if (!r.step("create_client_config", w.client != nullptr, 1, {0})) return r.verdict;
  if (!r.step("append qop", stringlist_append_string(&w.client->qops, "auth-int") < 0 ? -1 : 0, 0, {-1}))
    return r.verdict;
  if (!r.step("parse_from_challenge",
              auth_parse_from_challenge(w.client, "POST", "/dir/index.html", kChallenge, nullptr, &w.held), AUTH_OK,
              {AUTH_ERR_NOMEM}))
    return r.verdict;
  if (!r.step("set_credentials", auth_request_set_credentials(w.held, kUser, kPassword), AUTH_OK, {AUTH_ERR_NOMEM}))
    return r.verdict;
  if (auth_body_hash_needed(w.held) &&
      !r.step("set_body_hash", auth_set_body_hash(w.held, "body", 4), AUTH_OK, {AUTH_ERR_NOMEM}))
    return r.verdict;
  if (!r.step("create_response", auth_create_response(w.held, &w.text), AUTH_OK, {AUTH_ERR_NOMEM})) {
    r.check("failed value is null", w.text == nullptr);
    return r.verdict;
  }
  if (!r.step("create_response again", auth_create_response(w.held, &w.text2), AUTH_OK, {AUTH_ERR_NOMEM})) {
    r.check("failed value is null", w.text2 == nullptr);
    return r.verdict;
  }
  if (!r.check("first value has nc 1", strstr(w.text, ",nc=00000001") != nullptr)) return r.verdict;
  if (!r.check("second value has nc 2", strstr(w.text2, ",nc=00000002") != nullptr)) return r.verdict;
  if (!r.check("opaque sent back", strstr(w.text2, kOpaque) != nullptr)) return r.verdict;
  return r.verdict;
}

/* The client's RFC 7616 road: the choice among a Basic and two Digest
 * challenges by the one algorithm configured, credentials of a user name
 * outside ASCII, and the answer, which carries the name as username*
 * (SHA-256, charset=UTF-8) or hashed (SHA-512-256, userhash=true). */
template <bool Hashed>
long road_client_rfc7616(World &w) {
  static const char *const challenges[] = {
      "Basic realm=\"r\"",
      "Digest realm=\"r\",nonce=\"n\",qop=\"auth\",algorithm=SHA-256,charset=UTF-8",
      "Digest realm=\"r\",nonce=\"n\",qop=\"auth\",algorithm=SHA-512-256,userhash=true",
  };
  Road r{w};
  w.client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  if (!r.step("create_client_config", w.client != nullptr, 1, {0})) return r.verdict;
  const int appended = stringlist_append_string(&w.client->algorithms, Hashed ? "SHA-512-256" : "SHA-256");
  if (!r.step("append algorithm", appended < 0 ? -1 : 0, 0, {-1})) return r.verdict;
  if (!r.step("parse_from_challenges",
              auth_parse_from_challenges(w.client, "GET", "/", challenges, 3, nullptr, &w.held), AUTH_OK,
              {AUTH_ERR_NOMEM}))
    return r.verdict;
  if (!r.step("set_credentials", auth_request_set_credentials(w.held, "J\xC3\xA4s\xC3\xB8n Doe", "pw"), AUTH_OK,
              {AUTH_ERR_NOMEM}))
    return r.verdict;
  if (!r.step("create_response", auth_create_response(w.held, &w.text), AUTH_OK, {AUTH_ERR_NOMEM})) {
    r.check("failed value is null", w.text == nullptr);
    return r.verdict;
  }
  r.check(Hashed ? "the user name hashed" : "the user name as username*",
          strstr(w.text, Hashed ? ",userhash=true" : " username*=UTF-8''") != nullptr);
  return r.verdict;
}

/* Both ends and the guard: challenge, client answer, brute-force check,
 * intake, verdict, forgetting the client; then a second answer. */
long road_round_trip(World &w) {
  Road r{w};
  const csock_inaddr peer = ipv4(7);
  w.server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  if (!r.step("create_server_config", w.server != nullptr, 1, {0})) return r.verdict;
  w.client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  if (!r.step("create_client_config", w.client != nullptr, 1, {0})) return r.verdict;
  bf_default_configuration(&w.bf_cfg);
  w.bf = bf_create_brute_force_ctx(&w.bf_cfg);
  if (!r.step("bf_create", w.bf != nullptr, 1, {0})) return r.verdict;
  w.text = auth_calc_password_hash("MD5", kRealm, kUser, kPassword);  // the server's HA1
  if (!r.step("calc_password_hash", w.text != nullptr, 1, {0})) return r.verdict;
  w.text2 = auth_create_challenge(w.server, kClient);
  if (!r.step("create_challenge", w.text2 != nullptr, 1, {0})) return r.verdict;
  if (!r.step("parse_from_challenge",
              auth_parse_from_challenge(w.client, "GET", "/", w.text2, nullptr, &w.request), AUTH_OK,
              {AUTH_ERR_NOMEM}))
    return r.verdict;
  if (!r.step("set_credentials", auth_request_set_credentials(w.request, kUser, kPassword), AUTH_OK,
              {AUTH_ERR_NOMEM}))
    return r.verdict;
  for (int round = 1; round <= 2; ++round) {
    char *value = nullptr;
    if (!r.step("create_response", auth_create_response(w.request, &value), AUTH_OK, {AUTH_ERR_NOMEM})) {
      r.check("failed value is null", value == nullptr);
      return r.verdict;
    }
    const bf_quota q = bf_check_client_quota(w.bf, &peer, 100);
    if (!r.step("bf_check", q, BF_ALLOWED, {BF_NOMEM})) {
      free(value);
      return r.verdict;
    }
    auth_free_request(w.held);
    w.held = nullptr;
    const auth_error rc = auth_parse_from_response(w.server, "GET", value, kClient, &w.held);
    free(value);
    if (!r.step("parse_from_response", rc, AUTH_OK, {AUTH_ERR_NOMEM})) return r.verdict;
    if (!r.step("verify", auth_verify_request(w.held, w.text), AUTH_OK, {AUTH_ERR_NOMEM})) {
      bf_reduce_client_quota(w.bf, &peer, 101);
      return r.verdict;
    }
    bf_remove_client_quota(w.bf, &peer);
    if (!r.step("bf forgets the client", w.bf->clients->entry_count, 0, {})) return r.verdict;
  }
  return r.verdict;
}

/* The guard alone: first failures, lock-out, refill, a full table, a
 * smaller limit set in between, forgetting, listing and expiry. */
long road_brute_force(World &w) {
  Road r{w};
  bf_default_configuration(&w.bf_cfg);
  w.bf_cfg.max_clients = 4;
  w.bf_cfg2 = w.bf_cfg;
  w.bf_cfg2.max_clients = 2;
  w.bf = bf_create_brute_force_ctx(&w.bf_cfg);
  if (!r.step("bf_create", w.bf != nullptr, 1, {0})) return r.verdict;
  const csock_inaddr a = ipv4(1);
  if (!r.step("check new", bf_check_client_quota(w.bf, &a, 100), BF_ALLOWED, {BF_NOMEM})) return r.verdict;
  for (uint32_t t = 101; t <= 103; ++t) bf_reduce_client_quota(w.bf, &a, t);
  if (!r.step("check locked", bf_check_client_quota(w.bf, &a, 107), BF_BLOCKED, {})) return r.verdict;
  if (!r.step("check refilled", bf_check_client_quota(w.bf, &a, 108), BF_ALLOWED, {})) return r.verdict;
  bf_reduce_client_quota(w.bf, &a, 109);
  for (uint8_t i = 2; i <= 4; ++i) {
    const csock_inaddr b = ipv4(i);
    if (!r.step("check more", bf_check_client_quota(w.bf, &b, 110), BF_ALLOWED, {BF_NOMEM})) return r.verdict;
    for (int k = 0; k < 3; ++k) bf_reduce_client_quota(w.bf, &b, 110);
  }
  /* Only a table of locked-out clients is full. */
  const csock_inaddr e = ipv4(5);
  if (!r.step("check full", bf_check_client_quota(w.bf, &e, 110), BF_TABLE_FULL, {})) return r.verdict;
  bf_set_cfg(w.bf, &w.bf_cfg2);
  const csock_inaddr b2 = ipv4(2);
  bf_remove_client_quota(w.bf, &b2);
  if (!r.step("check under a lower limit", bf_check_client_quota(w.bf, &e, 111), BF_TABLE_FULL, {}))
    return r.verdict;
  bf_set_cfg(w.bf, &w.bf_cfg);
  if (!r.step("check after forgetting", bf_check_client_quota(w.bf, &e, 112), BF_ALLOWED, {BF_NOMEM}))
    return r.verdict;
  debug_handle sink{discard_line, nullptr};
  bf_debug_ctx(&sink, w.bf, "road");
  bf_ctx_dump_clients(w.bf, discard_print, &sink);
  bf_remove_old_client_quotas(w.bf, 112 + 450 + 1);
  if (!r.step("expiry", w.bf->clients->entry_count, 0, {})) return r.verdict;
  return r.verdict;
}

/* Whatever values the client road produced verify on a server that issued
 * the RFC nonce and opaque and offers auth-int, each using up its own count. */
void expect_values_verify(World &w, const Run &) {
  auth_connection_ctx *ctx = nullptr;
  auth_config *server = server_with_issued_nonce(kClient, &ctx);
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(stringlist_append_string(&server->qops, "auth-int"), 0);
  free(server->opaque);
  server->opaque = strdup(kOpaque);
  uint32_t count = 0;
  for (const char *value : {w.text, w.text2}) {
    if (!value) break;
    auth_request *r = nullptr;
    EXPECT_EQ(auth_parse_from_response(server, "POST", value, kClient, &r), AUTH_OK) << value;
    if (r && auth_body_hash_needed(r)) { EXPECT_EQ(auth_set_body_hash(r, "body", 4), AUTH_OK); }
    EXPECT_EQ(auth_verify_request(r, kHa1), AUTH_OK) << value;
    EXPECT_EQ(ctx->nc, ++count);
    auth_free_request(r);
  }
  auth_free_config(server);
}

}  // namespace

std::vector<Case> road_cases() {
  return {
      // ---- whole roads ----
      {"road_server_digest", none, road_server_digest, 0, {1}, nullptr, false,
       [](World &w, const Run &) {
         if (w.server && w.server->nonce_table) { EXPECT_LE(w.server->nonce_table->entry_count, 1u); }
       }},
      {"road_server_basic", none, road_server_basic, 0, {1}, nullptr, false},
      {"road_client_digest", none, road_client_digest, 0, {1}, nullptr, true, expect_values_verify},
      {"road_client_rfc7616_ext_user", none, road_client_rfc7616<false>, 0, {1}, nullptr, false},
      {"road_client_rfc7616_userhash", none, road_client_rfc7616<true>, 0, {1}, nullptr, false},
      {"road_round_trip", none, road_round_trip, 0, {1}, nullptr, true},
      {"road_brute_force", none, road_brute_force, 0, {1}, nullptr, false},
  };
}

}  // namespace alloc_sweep
