/* The allocation-failure sweep: every public operation that allocates, and
 * the whole roads (a server exchange from challenge to verdict, a client
 * exchange from challenge to its second Authorization value, a round trip
 * of both with the brute-force guard, a brute-force sequence), run with the
 * Nth allocation failing for N = 1, 2, ... until nothing was injected, once
 * with a single failure and once with every allocation failing from the Nth
 * on. Each run must give the documented failure result, leave out pointers
 * null, leak nothing and keep the nonce table and the brute-force table
 * consistent. The number of failure points is printed per operation and in
 * total. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brute_force.h"
#include "fault.h"
#include "rfc2617.h"
#include "request_build.h"
#include "zelauth.h"

namespace {

/* RFC 2617 section 3.5. */
using namespace rfc2617;
constexpr int32_t kClient = 1;

constexpr char kDigestAnswer[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
    "response=\"6629fae49393a05397450978507c4ef1\"";
/* Without qop, algorithm and opaque: the intake stores all three defaults. */
constexpr char kDigestAnswerBare[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", nc=00000001, cnonce=\"0a4f113b\", "
    "response=\"6629fae49393a05397450978507c4ef1\"";
constexpr char kDigestAnswerOtherCnonce[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"feedbeef\", response=\"0\"";
constexpr char kBasicAnswer[] = "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==";  // Aladdin:open sesame
constexpr char kBasicChallenge[] = "Basic realm=\"WallyWorld\"";
constexpr char kDigestChallengeWithoutOpaque[] = "Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=\"auth\"";

/* Directive values longer than the parser's stack scratch take the heap. */
const std::string &long_header() {
  static const std::string h = "Digest username=\"" + std::string(300, 'u') + "\", realm=\"r\", nonce=\"n\"";
  return h;
}

void discard_line(void *, const char *) {}
void discard_print(void *, const char *, ...) {}

csock_inaddr ipv4(uint8_t last) {
  csock_inaddr a{};
  a.family = 2;
  a.addr[0] = 192, a.addr[1] = 0, a.addr[2] = 2, a.addr[3] = last;
  return a;
}

/* The state an operation works on; everything in it is released when the
 * run is over, outside the armed window. */
auth_request *const kUnset = reinterpret_cast<auth_request *>(uintptr_t{0x5e7});
/* The same for an out text that a failure must leave as it was. */
char *const kUntouched = reinterpret_cast<char *>(uintptr_t{0x5e8});

struct World {
  auth_config *server = nullptr;
  auth_config *client = nullptr;
  auth_request *request = nullptr;  // the operation's input
  auth_request *out = nullptr;      // an operation's out request
  auth_request *held = nullptr;     // a road's request on the server
  char *text = nullptr;             // an operation's result text
  char *text2 = nullptr;
  const char *rest = nullptr;
  cmm_map *map = nullptr;
  stringlist *list = nullptr;
  stringlist *list_out = nullptr;
  auth_connection_ctx *ctx = nullptr;   // a context of interest, owned elsewhere
  auth_connection_ctx *bare = nullptr;  // a context in no table, owned here
  HASH_CONTEXT hash;
  uint32_t before = 0;  // a count remembered by the set-up
  std::string note;     // where a road stopped
  bool hit = false;     // an allocation failure was injected in this run
  bf_config bf_cfg{};
  bf_config bf_cfg2{};
  bf_brute_force_ctx *bf = nullptr;

  World() = default;
  World(const World &) = delete;
  World &operator=(const World &) = delete;
  ~World() {
    if (out == kUnset) out = nullptr;
    if (text == kUntouched) text = nullptr;
    auth_free_request(out);
    auth_free_request(held);
    auth_free_request(request);
    cmm_free(map);
    stringlist_free(&list);
    stringlist_free(&list_out);
    free(text);
    free(text2);
    auth___free_connection_ctx(bare);
    auth_free_config(server);
    auth_free_config(client);
    bf_free_brute_force_ctx(bf);
  }
};

/* ---- invariants ---- */

/* Walks every chain of table, stopping at a removed link still in one or
 * at a chain that does not end; check(link, bucket) sees each link. Sets
 * reachable to the links reached. */
template <class Check>
void walk_chains(zel_chmap *table, uint32_t &reachable, Check check) {
  reachable = 0;
  for (uint32_t i = 0; i < table->bucket_count; ++i) {
    for (zel_chmap_link *l = table->buckets[i].next; l; l = l->next) {
      ASSERT_NE(reinterpret_cast<uintptr_t>(l), ZEL_CHMAP_POISON) << "removed element still linked";
      ASSERT_LT(++reachable, 100000u) << "chain does not end";
      check(l, &table->buckets[i]);
    }
  }
}

/* entry_count equals the reachable elements; each lies in its key's bucket
 * and is found by its nonce and client id; the limit holds. */
void expect_nonce_table_consistent(const auth_config *config) {
  if (!config || !config->nonce_table) return;
  zel_chmap *table = config->nonce_table;
  uint32_t reachable = 0;
  walk_chains(table, reachable, [&](zel_chmap_link *l, zel_chmap_link *bucket) {
    auth_connection_ctx *ctx = ZEL_CHMAP_ENTRY(auth_connection_ctx, link, l);
    ASSERT_NE(ctx->nonce, nullptr);
    EXPECT_EQ(ctx->config, config);
    EXPECT_EQ(zel_chmap_bucket(table, ctx->nonce), bucket) << "context in the wrong chain";
    auth_connection_ctx *found =
        auth___get_server_connection_ctx(const_cast<auth_config *>(config), ctx->nonce, ctx->client_id);
    ASSERT_NE(found, nullptr) << "context not found by its nonce";
    EXPECT_STREQ(found->nonce, ctx->nonce);
    EXPECT_EQ(found->client_id, ctx->client_id);
  });
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(reachable, table->entry_count);
  EXPECT_LE(table->entry_count, config->max_contexts);
}

/* The same for the client table; addresses are unique there, so each
 * entry is found as itself. limit: the largest max_clients in force. */
void expect_bf_table_consistent(bf_brute_force_ctx *bf, uint32_t limit) {
  if (!bf) return;
  zel_chmap *table = bf->clients;
  uint32_t reachable = 0;
  walk_chains(table, reachable, [&](zel_chmap_link *l, zel_chmap_link *bucket) {
    bf_client_entry *e = ZEL_CHMAP_ENTRY(bf_client_entry, link, l);
    EXPECT_EQ(zel_chmap_bucket(table, &e->address), bucket) << "entry in the wrong chain";
    EXPECT_EQ(bf___find_client_entry(bf, &e->address), e) << "entry not found by its address";
  });
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(reachable, table->entry_count);
  EXPECT_LE(table->entry_count, limit);
}

/* A client context, once made, holds the client nonce of the default callback. */
void expect_client_consistent(const auth_config *config) {
  if (!config || !config->client_ctx) return;
  EXPECT_EQ(config->client_ctx->config, config);
  ASSERT_NE(config->client_ctx->cnonce, nullptr);
  EXPECT_EQ(strlen(config->client_ctx->cnonce), 32u);
}

void expect_consistent(const World &w) {
  expect_nonce_table_consistent(w.server);
  expect_client_consistent(w.client);
  uint32_t limit = w.bf_cfg.max_clients > w.bf_cfg2.max_clients ? w.bf_cfg.max_clients : w.bf_cfg2.max_clients;
  expect_bf_table_consistent(w.bf, limit);
}

/* ---- set-up helpers (run unarmed) ---- */

auth_request *rfc_digest_request() {
  return build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_HTTP,
               {{AUTH_HDRFIELD_USERNAME, kUser}, {AUTH_HDRFIELD_REALM, kRealm}, {AUTH_HDRFIELD_NONCE, kNonce},
                {AUTH_HDRFIELD_URI, "/dir/index.html"}, {AUTH_HDRFIELD_QOP, "auth"},
                {AUTH_HDRFIELD_NC, "00000001"}, {AUTH_HDRFIELD_CNONCE, "0a4f113b"},
                {AUTH_HDRFIELD_METHOD, "GET"}, {AUTH_HDRFIELD_ALGORITHM, "MD5"},
                {AUTH_HDRFIELD_PASSWORD_HASH, kHa1}, {AUTH_HDRFIELD_RESPONSE, kResponse}});
}

/* A server whose nonce table holds the RFC nonce for kClient. */
void server_with_nonce(World &w) {
  w.server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  ASSERT_NE(w.server, nullptr);
  w.server->nonce_cb = fixed_nonce_cb;
  free(auth_create_challenge(w.server, kClient));
  w.ctx = auth___get_server_connection_ctx(w.server, kNonce, kClient);
  ASSERT_NE(w.ctx, nullptr);
  w.before = w.server->nonce_table->entry_count;
}

/* ... and the RFC answer taken in. */
void server_with_answer(World &w) {
  server_with_nonce(w);
  ASSERT_EQ(auth_parse_from_response(w.server, "GET", kDigestAnswer, kClient, &w.request), AUTH_OK);
}

void client_config(World &w, bool auth_int) {
  w.client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_NE(w.client, nullptr);
  if (auth_int) { ASSERT_EQ(stringlist_append_string(&w.client->qops, "auth-int"), 0); }
}

/* A client request taken from a challenge, credentials not yet set. */
void client_request(World &w, const char *challenge) {
  client_config(w, true);
  ASSERT_EQ(auth_parse_from_challenge(w.client, "GET", "/dir/index.html", challenge, nullptr, &w.request), AUTH_OK);
  w.ctx = w.client->client_ctx;
}

void client_request_with_credentials(World &w, const char *challenge) {
  client_request(w, challenge);
  ASSERT_EQ(auth_request_set_credentials(w.request, "Aladdin", "open sesame"), AUTH_OK);
  w.before = w.ctx->nc;
}

void bf_with_clients(World &w) {
  ASSERT_EQ(bf_default_configuration(&w.bf_cfg), 0);
  w.bf = bf_create_brute_force_ctx(&w.bf_cfg);
  ASSERT_NE(w.bf, nullptr);
  for (uint8_t i = 1; i <= 3; ++i) {
    csock_inaddr a = ipv4(i);
    ASSERT_EQ(bf_check_client_quota(w.bf, &a, 100), BF_ALLOWED);
  }
  w.before = w.bf->clients->entry_count;
}

/* Five clients, each with one failure counted. */
void bf_with_failed_clients(World &w) {
  bf_with_clients(w);
  for (uint8_t i = 4; i <= 5; ++i) {
    csock_inaddr a = ipv4(i);
    ASSERT_EQ(bf_check_client_quota(w.bf, &a, 100 + i), BF_ALLOWED);
  }
  for (uint8_t i = 1; i <= 5; ++i) {
    csock_inaddr a = ipv4(i);
    bf_reduce_client_quota(w.bf, &a, 200 + i);
  }
  w.before = w.bf->clients->entry_count;
}

/* ---- the roads ---- */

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

/* ---- the table ---- */

/* One run of a case, as its exact checks see it. */
struct Run {
  size_t n;      // the allocation made to fail
  size_t total;  // the allocations of an undisturbed run
  bool hit;      // a failure was injected
  long result;
};

struct Case {
  const char *name;
  void (*setup)(World &);
  long (*op)(World &);
  long ok;                          // the result of an undisturbed run
  std::vector<long> failures;       // the documented results when an allocation fails
  void (*extra)(World &, bool failed);  // further checks of the outcome, or null
  bool absorbs;                     // a documented fallback may absorb a failure
  /* The operation's own checks, or null: which failure gives which result
   * where the documented ones are several, what a failure at a given point
   * leaves, and how many allocations an undisturbed run must make. */
  void (*exact)(World &, const Run &) = nullptr;
};

void none(World &) {}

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

/* Exact checks: an undisturbed run makes at least / exactly N allocations. */
template <size_t N>
void at_least(World &, const Run &run) {
  EXPECT_GE(run.total, N);
}
template <size_t N>
void exactly(World &, const Run &run) {
  EXPECT_EQ(run.total, N);
}

/* What setting credentials leaves: on success the user name and the stored
 * secret (the password for Basic, HA1 for Digest) under key; after a
 * failure no secret at all. */
void expect_credentials(World &w, bool failed, const char *user, const char *key, const char *secret) {
  const char *value = static_cast<const char *>(cmm_find_first_value(w.request->map, key));
  if (failed) {
    EXPECT_EQ(value, nullptr) << key;
    return;
  }
  EXPECT_STREQ(auth_request_get_user(w.request), user);
  ASSERT_NE(value, nullptr) << key;
  EXPECT_STREQ(value, secret);
}

/* Writes an Authorization value into a text the failure must leave alone. */
long write_value(World &w) {
  w.text = kUntouched;
  return long{auth_create_response(w.request, &w.text)};
}

/* Only the value's own text is made last: a failure there leaves it null,
 * any earlier one leaves it untouched. A Digest value carries the count it
 * used up, and after a failure the next value carries the next count. */
void expect_value_written(World &w, const Run &run) {
  const bool digest = w.request->scheme == AUTH_SCHEME_DIGEST;
  char want[16];
  if (!run.hit) {
    ASSERT_NE(w.text, nullptr);
    ASSERT_NE(w.text, kUntouched);
    snprintf(want, sizeof want, ",nc=%08x", w.ctx ? w.ctx->nc : 0);
    if (digest) { EXPECT_STREQ(w.text + strlen(w.text) - strlen(want), want) << w.text; }
    return;
  }
  EXPECT_EQ(w.text, run.n == run.total ? nullptr : kUntouched);
  if (!digest) return;
  char *next = nullptr;
  ASSERT_EQ(auth_create_response(w.request, &next), AUTH_OK);
  snprintf(want, sizeof want, ",nc=%08x", w.before + 2);
  EXPECT_STREQ(next + strlen(next) - strlen(want), want) << next;
  free(next);
}

long ptr(const void *p) { return p != nullptr; }

const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      // ---- the request record ----
      {"create_map_for_request", none, [](World &w) { return ptr(w.map = auth_create_map_for_request()); }, 1, {0},
       nullptr, false},
      {"create_request", [](World &w) { w.map = auth_create_map_for_request(); },
       [](World &w) {
         // The request owns the map from here on, also when the call fails.
         w.request = auth_create_request(w.map);
         w.map = nullptr;
         return ptr(w.request);
       },
       1, {0}, nullptr, false},
      {"request_set",
       [](World &w) { w.request = build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_HTTP, {{AUTH_HDRFIELD_USERNAME, "old"}}); },
       [](World &w) { return long{auth___request_set(w.request, AUTH_HDRFIELD_USERNAME, "new")}; }, 1, {0},
       [](World &w, bool failed) { EXPECT_STREQ(auth_request_get_user(w.request), failed ? "old" : "new"); }, false},
      {"request_set_if_not_present",
       [](World &w) { w.request = build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_HTTP, {{AUTH_HDRFIELD_QOP, ""}}); },
       [](World &w) { return long{auth___request_set_if_not_present(w.request, AUTH_HDRFIELD_QOP, "auth")}; }, 1,
       {0},
       [](World &w, bool failed) {
         EXPECT_STREQ(auth___request_get(w.request, AUTH_HDRFIELD_QOP), failed ? "" : "auth");
       },
       false},
      {"debug_request", [](World &w) { w.request = rfc_digest_request(); },
       [](World &w) {
         debug_handle sink{discard_line, nullptr};
         auth_debug_request(&sink, w.request, "req");
         return 1L;
       },
       1, {}, nullptr, false},

      // ---- the header parser ----
      {"parse_digest_header", none,
       [](World &w) { return long{auth___parse_from_http_header("GET", kDigestAnswer, &(w.out = kUnset))}; }, AUTH_OK,
       {AUTH_ERR_NOMEM}, nullptr, false, at_least<4>},
      {"parse_long_values", none,
       [](World &w) { return long{auth___parse_from_http_header("GET", long_header().c_str(), &(w.out = kUnset))}; },
       AUTH_OK, {AUTH_ERR_NOMEM}, nullptr, false, at_least<4>},
      {"parse_basic_header", none,
       [](World &w) { return long{auth___parse_from_http_header("GET", kBasicAnswer, &(w.out = kUnset))}; }, AUTH_OK,
       {AUTH_ERR_NOMEM}, nullptr, false, at_least<4>},
      // The unescaped values need room of their own.
      {"parse_escaped_values", none,
       [](World &w) {
         return long{auth___parse_from_http_header("GET", "Digest username=\"a\\\"b\", realm=\"r\\\\\"",
                                                   &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM}, nullptr, false, at_least<4>},
      // An allocation failure in a Basic list is no grammar failure.
      {"parse_basic_list", none,
       [](World &w) { return long{auth___parse_from_http_header("GET", kBasicChallenge, &(w.out = kUnset))}; },
       AUTH_OK, {AUTH_ERR_NOMEM}, nullptr, false, at_least<4>},
      {"parse_unknown_scheme", none,
       [](World &w) { return long{auth___parse_from_http_header("GET", "Foo realm=\"x\"", &(w.out = kUnset))}; },
       AUTH_ERR_WRONG_REQUEST, {AUTH_ERR_NOMEM}, nullptr, false},
      {"parse_http_header", [](World &w) { w.request = auth_create_request(auth_create_map_for_request()); },
       [](World &w) { return long{auth___parse_http_header(w.request, kDigestAnswer, "GET")}; }, 0, {1}, nullptr,
       false},
      {"header_extract_scheme", none,
       [](World &w) { return ptr(w.text = auth___header_extract_scheme("Digest realm=x", &w.rest)); }, 1, {0},
       nullptr, false},
      {"parse_fields", [](World &w) { w.map = auth_create_map_for_request(); },
       [](World &w) { return long{auth___parse_fields(w.map, "a=1, b=\"2,3\", c = \" 4 \"")}; }, 1, {0}, nullptr,
       false},
      {"header_add_token_to_map", [](World &w) { w.map = auth_create_map_for_request(); },
       [](World &w) {
         const std::string token = "name = \"" + std::string(400, 'v') + "\"";
         return long{auth___header_add_token_to_map(w.map, token.c_str(), token.size())};
       },
       1, {0}, nullptr, false},

      // ---- computations ----
      {"calc_password_hash", none,
       [](World &w) { return ptr(w.text = auth_calc_password_hash("MD5", kRealm, kUser, kPassword)); }, 1, {0},
       [](World &w, bool failed) {
         if (!failed) { EXPECT_STREQ(w.text, kHa1); }
       },
       false},
      {"request_calc_password_hash", [](World &w) { w.request = rfc_digest_request(); },
       [](World &w) { return ptr(w.text = auth_request_calc_password_hash(w.request, kPassword)); }, 1, {0}, nullptr,
       false},
      {"set_body_hash",
       [](World &w) { w.request = build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_HTTP, {{AUTH_HDRFIELD_QOP, "auth-int"}}); },
       [](World &w) { return long{auth_set_body_hash(w.request, "body", 4)}; }, AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool failed) {
         EXPECT_EQ(strlen(auth___request_get(w.request, AUTH_HDRFIELD_ENTITY_BODY_HASH)), failed ? 0u : 32u);
         EXPECT_EQ(cmm_contains(w.request->map, "zel_entity_body_hash"), !failed) << "nothing stored on failure";
       },
       false},
      {"calc_a1", none, [](World &w) { return ptr(w.text = auth___calc_a1("MD5", "0a4f113b", kNonce, kHa1)); }, 1,
       {0}, nullptr, false},
      {"calc_a1_sess", none,
       [](World &w) { return ptr(w.text = auth___calc_a1("MD5-sess", "0a4f113b", kNonce, kHa1)); }, 1, {0}, nullptr,
       false},
      {"calc_a2", [](World &w) { w.request = rfc_digest_request(); },
       [](World &w) { return ptr(w.text = auth___calc_a2(w.request, "MD5", "GET", "/dir/index.html", "")); }, 1, {0},
       nullptr, false},
      {"calc_http_digest_response", [](World &w) { w.request = rfc_digest_request(); },
       [](World &w) { return ptr(w.text = auth___calc_http_digest_response(w.request)); }, 1, {0},
       [](World &w, bool failed) {
         if (!failed) { EXPECT_STREQ(w.text, kResponse); }
       },
       false},
      {"calc_http_digest_response_sess",
       [](World &w) {
         w.request = rfc_digest_request();
         ASSERT_EQ(auth___request_set(w.request, AUTH_HDRFIELD_ALGORITHM, "MD5-sess"), 1);
       },
       [](World &w) { return ptr(w.text = auth___calc_http_digest_response(w.request)); }, 1, {0}, nullptr, false},
      {"calc_soap_response", [](World &w) { w.request = rfc_digest_request(); },
       [](World &w) { return ptr(w.text = auth___calc_soap_response(w.request)); }, 1, {0}, nullptr, false},
      {"calc_http_basic_response",
       [](World &w) {
         w.request = build(AUTH_SCHEME_BASIC, AUTH_PROTOCOL_HTTP,
                           {{AUTH_HDRFIELD_USERNAME, "Aladdin"}, {AUTH_HDRFIELD_PASSWORD, "open sesame"}});
       },
       [](World &w) { return ptr(w.text = auth___calc_http_basic_response(w.request)); }, 1, {0},
       [](World &w, bool failed) {
         if (!failed) { EXPECT_STREQ(w.text, "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="); }
       },
       false},
      {"calc_http_response", [](World &w) { w.request = rfc_digest_request(); },
       [](World &w) { return ptr(w.text = auth___calc_http_response(w.request)); }, 1, {0}, nullptr, false},
      {"hash2strhash", [](World &w) { auth___init_hash_ctx("MD5", &w.hash); },
       [](World &w) { return ptr(w.text = auth___hash2strhash(&w.hash)); }, 1, {0}, nullptr, false},

      // ---- configurations and contexts ----
      // Record, two lists, table record and buckets, opaque, realm.
      {"create_server_config", none,
       [](World &w) { return ptr(w.server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm)); }, 1, {0},
       nullptr, false, at_least<6>},
      {"create_client_config", none,
       [](World &w) { return ptr(w.client = auth_create_client_config(AUTH_PROTOCOL_HTTP)); }, 1, {0}, nullptr,
       false, at_least<3>},
      {"create_config", none, [](World &w) { return ptr(w.client = auth___create_config(AUTH_PROTOCOL_SOAP)); }, 1,
       {0}, nullptr, false},
      {"default_nonce_cb", none, [](World &w) { return long{auth_default_nonce_cb(nullptr, &w.text)}; }, 1, {0},
       [](World &w, bool failed) {
         if (failed) {
           EXPECT_EQ(w.text, nullptr);
         } else {
           EXPECT_EQ(strlen(w.text), 32u);
         }
       },
       false},
      {"create_connection_ctx", server_with_nonce,
       [](World &w) { return ptr(w.bare = auth___create_connection_ctx(w.server)); }, 1, {0}, nullptr, false},
      // The record and the nonce text.
      {"create_server_ctx", server_with_nonce,
       [](World &w) { return ptr(auth___create_server_ctx(w.server, 2, nullptr)); }, 1, {0},
       [](World &w, bool failed) { EXPECT_EQ(w.server->nonce_table->entry_count, w.before + (failed ? 0 : 1)); },
       false, exactly<2>},
      /* The 33rd context doubles both bucket arrays of the table; a growth
       * that fails leaves the table as it was, working, and the challenge
       * made. */
      {"create_server_ctx_growing",
       [](World &w) {
         w.server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
         ASSERT_NE(w.server, nullptr);
         w.server->max_contexts = 64;
         for (int32_t id = 1; id <= 32; ++id) ASSERT_NE(auth___create_server_ctx(w.server, id, nullptr), nullptr);
         w.before = w.server->nonce_table->entry_count;
       },
       [](World &w) { return ptr(auth___create_server_ctx(w.server, 99, nullptr)); }, 1, {0},
       [](World &w, bool failed) {
         EXPECT_EQ(w.server->nonce_table->entry_count, w.before + (failed ? 0 : 1));
         if (!w.hit) { EXPECT_EQ(w.server->nonce_table->bucket_count, 64u); }
       },
       true},
      /* In a full table the oldest unanswered context gives way, but only
       * once the new one is made. */
      {"create_server_ctx_giving_way",
       [](World &w) {
         w.server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
         ASSERT_NE(w.server, nullptr);
         for (int32_t id = 1; id <= 32; ++id) {
           auth_connection_ctx *ctx = auth___create_server_ctx(w.server, id, nullptr);
           ASSERT_NE(ctx, nullptr);
           if (id == 1) w.text = strdup(ctx->nonce);
         }
       },
       [](World &w) { return ptr(auth___create_server_ctx(w.server, 99, nullptr)); }, 1, {0},
       [](World &w, bool failed) {
         EXPECT_EQ(w.server->nonce_table->entry_count, 32u);
         EXPECT_EQ(auth___get_server_connection_ctx(w.server, w.text, 1) != nullptr, failed)
             << "the oldest stays when the new one could not be made";
       },
       false},
      {"create_client_ctx", [](World &w) { client_config(w, false); },
       [](World &w) { return ptr(auth___create_client_ctx(w.client, nullptr)); }, 1, {0},
       [](World &w, bool failed) { EXPECT_EQ(w.client->client_ctx == nullptr, failed); }, false},
      {"create_client_ctx_replacing",
       [](World &w) {
         client_config(w, false);
         w.ctx = auth___create_client_ctx(w.client, nullptr);
       },
       [](World &w) { return ptr(auth___create_client_ctx(w.client, nullptr)); }, 1, {0},
       [](World &w, bool failed) { EXPECT_EQ(w.client->client_ctx == w.ctx, failed) << "old context kept on failure"; },
       false},

      // ---- challenges ----
      {"create_challenge_digest", server_with_nonce,
       [](World &w) { return ptr(w.text = auth_create_challenge(w.server, 2)); }, 1, {0},
       [](World &w, bool failed) {
         // A context made before the failure stays in the table.
         const uint32_t n = w.server->nonce_table->entry_count;
         if (failed) {
           EXPECT_TRUE(n == w.before || n == w.before + 1) << n;
         } else {
           EXPECT_EQ(n, w.before + 1);
         }
       },
       false},
      {"create_challenge_ex_opaque",
       [](World &w) {
         server_with_nonce(w);
         free(w.server->opaque);
         w.server->opaque = strdup(kOpaque);
         ASSERT_EQ(stringlist_append_string(&w.server->qops, "auth-int"), 0);
       },
       [](World &w) { return ptr(w.text = auth_create_challenge_ex(w.server, 3, &w)); }, 1, {0}, nullptr, false,
       [](World &w, const Run &run) {
         // A context made before the failure stays in the table, whole; the
         // text itself is made last, after the context.
         const uint32_t n = w.server->nonce_table->entry_count;
         ASSERT_LE(n, w.before + 1);
         if (run.n == run.total) { EXPECT_EQ(n, w.before + 1) << "the last failure strikes after the context"; }
         if (n == w.before) return;
         const auth_connection_ctx *made = nullptr;
         zel_chmap_for_each(w.server->nonce_table, [&](zel_chmap_link *l) {
           const auth_connection_ctx *c = ZEL_CHMAP_ENTRY(auth_connection_ctx, link, l);
           if (c->client_id == 3) made = c;
         });
         ASSERT_NE(made, nullptr);
         EXPECT_NE(made->nonce, nullptr);
         EXPECT_EQ(made->config, w.server);
       }},
      {"create_challenge_basic",
       [](World &w) {
         server_with_nonce(w);
         w.server->schemes = AUTH_SCHEME_BASIC;
       },
       [](World &w) { return ptr(w.text = auth_create_challenge(w.server, 2)); }, 1, {0},
       [](World &w, bool) { EXPECT_EQ(w.server->nonce_table->entry_count, w.before); }, false},
      // Several algorithms: the whole list or none, never half of one.
      {"create_challenges",
       [](World &w) {
         server_with_nonce(w);
         stringlist_free(&w.server->algorithms);
         for (const char *name : {"SHA-512-256", "SHA-256", "MD5"})
           ASSERT_EQ(stringlist_append_string(&w.server->algorithms, name), 0);
       },
       [](World &w) {
         char **list = reinterpret_cast<char **>(uintptr_t{1});
         size_t count = 99;
         const auth_error rc = auth_create_challenges(w.server, 5, nullptr, &list, &count);
         const bool whole = rc == AUTH_OK && count == 3 && list && list[0] && list[1] && list[2] && !list[3];
         const bool none = rc != AUTH_OK && list == nullptr && count == 0;
         if (rc == AUTH_OK) auth_free_challenges(list);
         return long{whole || none ? rc : -1};
       },
       // No context where the nonce could not be made (the callback failed).
       AUTH_OK, {AUTH_ERR_NOMEM, AUTH_ERR_NO_CONTEXT}, nullptr, false},
      {"authenticate_header_basic_ex", server_with_nonce,
       [](World &w) { return ptr(w.text = auth___create_authenticate_header_basic_ex(w.server)); }, 1, {0}, nullptr,
       false},
      {"authenticate_header_digest_ex", server_with_nonce,
       [](World &w) { return ptr(w.text = auth___create_authenticate_header_digest_ex(w.server, 4, nullptr)); }, 1,
       {0}, nullptr, false},

      // ---- response intake ----
      {"parse_from_response_digest", server_with_nonce,
       [](World &w) {
         return long{auth_parse_from_response(w.server, "GET", kDigestAnswer, kClient, &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool failed) {
         if (failed) return;
         EXPECT_EQ(w.out->ctx, w.ctx);
         EXPECT_STREQ(w.ctx->cnonce, "0a4f113b");
       },
       false,
       [](World &w, const Run &) {
         // Parser, defaults and the client nonce record fail alike; the table keeps its one context.
         EXPECT_EQ(w.server->nonce_table->entry_count, w.before);
         EXPECT_EQ(auth___get_server_connection_ctx(w.server, kNonce, kClient), w.ctx);
       }},
      {"parse_from_response_defaults", server_with_nonce,
       [](World &w) {
         return long{auth_parse_from_response(w.server, "GET", kDigestAnswerBare, kClient, &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool failed) {
         if (!failed) { EXPECT_STREQ(auth___request_get(w.out, AUTH_HDRFIELD_QOP), "auth"); }
       },
       false},
      {"parse_from_response_second_answer",
       [](World &w) {
         server_with_nonce(w);
         ASSERT_EQ(auth_parse_from_response(w.server, "GET", kDigestAnswerOtherCnonce, kClient, &w.request), AUTH_OK);
       },
       [](World &w) {
         return long{auth_parse_from_response(w.server, "GET", kDigestAnswer, kClient, &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool failed) {
         // A failed record may leave the earlier client nonce, or none.
         if (!failed) {
           EXPECT_STREQ(w.ctx->cnonce, "0a4f113b");
         } else if (w.ctx->cnonce) {
           EXPECT_TRUE(!strcmp(w.ctx->cnonce, "feedbeef") || !strcmp(w.ctx->cnonce, "0a4f113b")) << w.ctx->cnonce;
         }
       },
       false},
      {"parse_from_response_basic",
       [](World &w) {
         server_with_nonce(w);
         w.server->schemes |= AUTH_SCHEME_BASIC;  // a Basic answer only where Basic is offered
       },
       [](World &w) {
         return long{auth_parse_from_response(w.server, "GET", kBasicAnswer, kClient, &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM, AUTH_ERR_BAD_HEADER},
       [](World &w, bool failed) {
         if (failed) return;
         EXPECT_STREQ(auth_request_get_user(w.out), "Aladdin");
         EXPECT_STREQ(auth___request_get(w.out, AUTH_HDRFIELD_PASSWORD), "open sesame");
       },
       false,
       [](World &w, const Run &run) {
         // The parser's allocations come first and the decode buffer next,
         // each failing with 1; storing the user name or password fails with 14.
         auth_request *parsed = nullptr;
         fault::reset();
         ASSERT_EQ(auth___parse_from_http_header("GET", kBasicAnswer, &parsed), AUTH_OK);
         const size_t parser = fault::count();
         fault::disarm();
         auth_free_request(parsed);
         ASSERT_GT(run.total, parser + 1) << "the stores come after the parser and the decode buffer";
         if (run.hit) { EXPECT_EQ(run.result, run.n <= parser + 1 ? AUTH_ERR_NOMEM : AUTH_ERR_BAD_HEADER); }
         EXPECT_EQ(auth___get_server_connection_ctx(w.server, kNonce, kClient), w.ctx);
       }},
      {"parse_from_response_none", server_with_nonce,
       [](World &w) {
         return long{auth_parse_from_response(w.server, "GET", "None realm=\"x\"", kClient, &(w.out = kUnset))};
       },
       AUTH_ERR_WRONG_SCHEME, {AUTH_ERR_NOMEM}, nullptr, false},
      {"fill_basic_authorize",
       [](World &w) { ASSERT_EQ(auth___parse_from_http_header("GET", kBasicAnswer, &w.request), AUTH_OK); },
       [](World &w) { return long{auth___request_fill_basic_authorize(w.request)}; }, AUTH_OK,
       {AUTH_ERR_NOMEM, AUTH_ERR_BAD_HEADER}, nullptr, false},
      {"fill_digest_authorize",
       [](World &w) {
         server_with_nonce(w);
         ASSERT_EQ(auth___parse_from_http_header("GET", kDigestAnswerBare, &w.request), AUTH_OK);
       },
       [](World &w) { return long{auth___request_fill_digest_authorize(w.server, w.request, kClient)}; }, AUTH_OK,
       {AUTH_ERR_NOMEM}, nullptr, false},

      // ---- verification ----
      {"verify_request_digest", server_with_answer, [](World &w) { return long{auth_verify_request(w.request, kHa1)}; },
       AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool failed) {
         // The count is used up before the response is computed.
         if (!failed) { EXPECT_EQ(w.ctx->nc, 1u); }
         EXPECT_LE(w.ctx->nc, 1u);
       },
       false},
      {"verify_request_soap",
       [](World &w) {
         w.request = build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_SOAP,
                           {{AUTH_HDRFIELD_NONCE, kNonce},
                            {AUTH_HDRFIELD_RESPONSE, "7e4e556d0c8448dba57ef8251d81dd76"}});
       },
       [](World &w) { return long{auth_verify_request(w.request, kHa1)}; }, AUTH_OK, {AUTH_ERR_NOMEM}, nullptr, false},
      {"verify_request_soap_cnonce",
       [](World &w) {
         w.request = build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_SOAP,
                           {{AUTH_HDRFIELD_NONCE, kNonce},
                            {AUTH_HDRFIELD_CNONCE, kCnonce},
                            {AUTH_HDRFIELD_RESPONSE, "5edb191b66dce1584c16cb7e7346fcee"}});
       },
       [](World &w) { return long{auth_verify_request(w.request, kHa1)}; }, AUTH_OK, {AUTH_ERR_NOMEM}, nullptr, false},
      {"verify_request_basic",
       [](World &w) {
         server_with_nonce(w);
         w.server->schemes |= AUTH_SCHEME_BASIC;
         ASSERT_EQ(auth_parse_from_response(w.server, "GET", kBasicAnswer, kClient, &w.request), AUTH_OK);
       },
       [](World &w) { return long{auth_verify_request(w.request, "open sesame")}; }, AUTH_OK, {}, nullptr, false},
      {"verify_digest", server_with_answer, [](World &w) { return long{auth___verify_digest(w.request, kHa1)}; },
       AUTH_OK, {AUTH_ERR_NOMEM}, nullptr, false},
      {"verify_soap",
       [](World &w) {
         w.request = build(AUTH_SCHEME_DIGEST, AUTH_PROTOCOL_SOAP,
                           {{AUTH_HDRFIELD_NONCE, kNonce},
                            {AUTH_HDRFIELD_CNONCE, "0a4f113b"},
                            {AUTH_HDRFIELD_RESPONSE, "5edb191b66dce1584c16cb7e7346fcee"}});
       },
       [](World &w) { return long{auth___verify_soap(w.request, kHa1)}; }, AUTH_OK, {AUTH_ERR_NOMEM}, nullptr, false},
      {"verify_digest_response", [](World &w) { w.request = rfc_digest_request(); },
       [](World &w) { return long{auth___verify_digest_response(w.request)}; }, AUTH_OK, {AUTH_ERR_NOMEM}, nullptr,
       false},

      // ---- challenge intake ----
      {"parse_from_challenge_digest", [](World &w) { client_config(w, true); },
       [](World &w) {
         return long{auth_parse_from_challenge(w.client, "GET", "/dir/index.html", kChallenge, nullptr,
                                               &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool) {
         if (w.out == kUnset || !w.out) return;
         EXPECT_EQ(w.out->ctx, w.client->client_ctx);
         EXPECT_STREQ(auth___request_get(w.out, AUTH_HDRFIELD_CNONCE), w.client->client_ctx->cnonce);
         // An intersection that could not be made falls back to "auth".
         const char *qop = auth___request_get(w.out, AUTH_HDRFIELD_QOP);
         if (w.hit) {
           EXPECT_TRUE(!strcmp(qop, "auth") || !strcmp(qop, "auth-int")) << qop;
         } else {
           EXPECT_STREQ(qop, "auth-int");
         }
       },
       true, at_least<4>},
      {"parse_from_challenge_spaced_list", [](World &w) { client_config(w, true); },
       [](World &w) {
         return long{auth_parse_from_challenge(
             w.client, "GET", "/index.html",
             "Digest realm=\"r\", nonce=\"3Z+6/2f1BQA=\", qop=\"auth, auth-int\", opaque=\"o\"", nullptr,
             &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool) {
         if (w.out == kUnset || !w.out) return;
         EXPECT_EQ(w.out->ctx, w.client->client_ctx);
         // A failed intersection falls back to "auth", the documented choice
         // for an offer with nothing in common.
         if (!w.hit) { EXPECT_STREQ(auth___request_get(w.out, AUTH_HDRFIELD_QOP), "auth-int"); }
       },
       true, at_least<4>},
      {"parse_from_challenge_digest_again",
       [](World &w) {
         client_request(w, kChallenge);
         auth_free_request(w.request);
         w.request = nullptr;
       },
       [](World &w) {
         return long{auth_parse_from_challenge(w.client, "GET", "/", kChallenge, nullptr, &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool) { EXPECT_EQ(w.client->client_ctx, w.ctx) << "the client context is reused"; }, true},
      {"parse_from_challenge_basic", [](World &w) { client_config(w, false); },
       [](World &w) {
         return long{auth_parse_from_challenge(w.client, "GET", "/", kBasicChallenge, nullptr, &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool failed) {
         if (!failed) { EXPECT_STREQ(auth___request_get(w.out, AUTH_HDRFIELD_QOP), "") << "Basic has no qop"; }
       },
       false, at_least<4>},
      {"parse_from_challenge_none", [](World &w) { client_config(w, false); },
       [](World &w) {
         return long{auth_parse_from_challenge(w.client, "GET", "/", "None realm=\"x\"", nullptr, &(w.out = kUnset))};
       },
       AUTH_OK, {AUTH_ERR_NOMEM}, nullptr, false},
      {"fill_digest_authenticate",
       [](World &w) {
         client_config(w, true);
         w.ctx = auth___create_client_ctx(w.client, nullptr);
         ASSERT_NE(w.ctx, nullptr);
         ASSERT_EQ(auth___parse_from_http_header("GET", kChallenge, &w.request), AUTH_OK);
         auth___request_set_ctx(w.request, w.ctx);
         ASSERT_EQ(auth___request_set(w.request, AUTH_HDRFIELD_URI, "/"), 1);
       },
       [](World &w) { return long{auth___request_fill_digest_authenticate(w.request)}; }, AUTH_OK, {AUTH_ERR_NOMEM},
       nullptr, true},
      {"find_best_qop",
       [](World &w) {
         client_config(w, true);
         w.ctx = auth___create_client_ctx(w.client, nullptr);
       },
       // 1 for "auth-int"; the documented fallback on no memory is "auth".
       [](World &w) { return long{strcmp(auth___find_best_qop(w.ctx, "\"auth,auth-int\""), "auth-int") == 0}; }, 1,
       {0}, nullptr, false},
      {"intersect_stringlist_with_comma_list",
       [](World &w) {
         ASSERT_EQ(stringlist_append_string(&w.list, "auth"), 0);
         ASSERT_EQ(stringlist_append_string(&w.list, "auth-int"), 0);
       },
       [](World &w) {
         return ptr(w.list_out = auth___intersect_stringlist_with_comma_list(w.list, "\"auth-int,auth\""));
       },
       1, {0}, nullptr, false},

      // ---- credentials and Authorization values ----
      {"set_credentials_basic", [](World &w) { client_request(w, kBasicChallenge); },
       [](World &w) { return long{auth_request_set_credentials(w.request, "Aladdin", "open sesame")}; }, AUTH_OK,
       {AUTH_ERR_NOMEM},
       [](World &w, bool failed) { expect_credentials(w, failed, "Aladdin", "zel_password", "open sesame"); }, false,
       at_least<2>},
      {"set_credentials_digest", [](World &w) { client_request(w, kChallenge); },
       [](World &w) { return long{auth_request_set_credentials(w.request, kUser, kPassword)}; }, AUTH_OK,
       {AUTH_ERR_NOMEM},
       [](World &w, bool failed) {
         if (!failed) { EXPECT_STREQ(auth___request_get(w.request, AUTH_HDRFIELD_PASSWORD_HASH), kHa1); }
         EXPECT_STREQ(auth___request_get(w.request, AUTH_HDRFIELD_PASSWORD), "") << "Digest keeps no password";
         expect_credentials(w, failed, kUser, "zel_password_hash", kHa1);
         // User name and HA1 are stored together: a failure stores neither.
         if (failed) { EXPECT_STREQ(auth_request_get_user(w.request), ""); }
       },
       false, at_least<1>},
      {"set_basic_password", [](World &w) { client_request(w, kBasicChallenge); },
       [](World &w) { return long{auth___request_set_basic_password(w.request, "open sesame")}; }, AUTH_OK,
       {AUTH_ERR_NOMEM}, nullptr, false},
      {"set_digest_password", [](World &w) { client_request(w, kChallenge); },
       [](World &w) { return long{auth___request_set_digest_password(w.request, kPassword)}; }, AUTH_OK,
       {AUTH_ERR_NOMEM}, nullptr, false},
      {"create_response_digest", [](World &w) { client_request_with_credentials(w, kChallenge); }, write_value,
       AUTH_OK, {AUTH_ERR_NOMEM}, [](World &w, bool) { EXPECT_EQ(w.ctx->nc, w.before + 1) << "the count advances"; },
       false, expect_value_written},
      // Written once before, so that the nc field is already there.
      {"create_response_digest_again",
       [](World &w) {
         client_request_with_credentials(w, kDigestChallengeWithoutOpaque);
         free(w.text);
         ASSERT_EQ(auth_create_response(w.request, &w.text), AUTH_OK);
         free(w.text);
         w.text = nullptr;
         w.before = w.ctx->nc;
       },
       write_value, AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool) { EXPECT_EQ(w.ctx->nc, w.before + 1) << "the count advances"; }, false,
       expect_value_written},
      {"create_response_basic", [](World &w) { client_request_with_credentials(w, kBasicChallenge); }, write_value,
       AUTH_OK, {AUTH_ERR_NOMEM},
       [](World &w, bool failed) {
         if (!failed) { EXPECT_STREQ(w.text, kBasicAnswer); }
       },
       false, expect_value_written},
      {"create_http_digest_authorization_header", [](World &w) { client_request_with_credentials(w, kChallenge); },
       [](World &w) { return long{auth___create_http_digest_authorization_header(w.request, &w.text)}; }, AUTH_OK,
       {AUTH_ERR_NOMEM}, [](World &w, bool failed) { EXPECT_EQ(w.text == nullptr, failed); }, false},
      {"create_http_basic_authorization_header", [](World &w) { client_request_with_credentials(w, kBasicChallenge); },
       [](World &w) { return long{auth___create_http_basic_authorization_header(w.request, &w.text)}; }, AUTH_OK,
       {AUTH_ERR_NOMEM}, [](World &w, bool failed) { EXPECT_EQ(w.text == nullptr, failed); }, false},
      {"nc2str", none, [](World &w) { return ptr(w.text = auth___nc2str(0xabcU)); }, 1, {0}, nullptr, false},

      // ---- the brute-force guard ----
      // The context, the table and its buckets.
      {"bf_create_brute_force_ctx", [](World &w) { bf_default_configuration(&w.bf_cfg); },
       [](World &w) { return ptr(w.bf = bf_create_brute_force_ctx(&w.bf_cfg)); }, 1, {0},
       [](World &w, bool failed) {
         if (!failed) { EXPECT_EQ(w.bf->clients->entry_count, 0u); }
       },
       false, exactly<3>},
      {"bf_check_client_quota_new", bf_with_clients,
       [](World &w) {
         const csock_inaddr a = ipv4(99);
         return long{bf_check_client_quota(w.bf, &a, 100)};
       },
       BF_ALLOWED, {BF_NOMEM},
       [](World &w, bool failed) {
         const csock_inaddr a = ipv4(99);
         EXPECT_EQ(w.bf->clients->entry_count, w.before + (failed ? 0 : 1));
         EXPECT_EQ(bf___find_client_entry(w.bf, &a) == nullptr, failed);
       },
       false},
      // A new client costs one entry; without it the others stay as they were.
      {"bf_check_client_quota_new_among_failures", bf_with_failed_clients,
       [](World &w) {
         csock_inaddr a{};
         a.family = 10;
         a.addr[0] = 0x20, a.addr[1] = 0x01, a.addr[2] = 0x0d, a.addr[3] = 0xb8, a.addr[15] = 1;
         return long{bf_check_client_quota(w.bf, &a, 300)};
       },
       BF_ALLOWED, {BF_NOMEM},
       [](World &w, bool failed) {
         EXPECT_EQ(w.bf->clients->entry_count, w.before + (failed ? 0 : 1));
         for (uint8_t i = 1; i <= 5; ++i) {
           const csock_inaddr a = ipv4(i);
           const bf_client_entry *e = bf___find_client_entry(w.bf, &a);
           ASSERT_NE(e, nullptr) << int{i};
           EXPECT_EQ(e->attempts_left, w.bf_cfg.num_first_attempts - 1) << int{i};
           EXPECT_EQ(e->timeout, w.bf_cfg.first_timeout) << int{i};
           EXPECT_EQ(e->tstamp_last_attempt, 200u + i) << int{i};
         }
       },
       false, exactly<1>},
      {"bf_check_client_quota_known", bf_with_clients,
       [](World &w) {
         const csock_inaddr a = ipv4(2);
         return long{bf_check_client_quota(w.bf, &a, 100)};
       },
       BF_ALLOWED, {}, nullptr, false},
      {"bf_add_client_entry", bf_with_clients,
       [](World &w) {
         const csock_inaddr a = ipv4(98);
         return ptr(bf___add_client_entry(w.bf, &a, 100));
       },
       1, {0}, [](World &w, bool failed) { EXPECT_EQ(w.bf->clients->entry_count, w.before + (failed ? 0 : 1)); },
       false},
      {"bf_debug_and_dump", bf_with_clients,
       [](World &w) {
         debug_handle sink{discard_line, nullptr};
         bf_debug_ctx(&sink, w.bf, nullptr);
         bf_ctx_dump_clients(w.bf, discard_print, &sink);
         return 1L;
       },
       1, {}, nullptr, false},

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
  return table;
}

/* Failure points per mode, summed over the cases run in this process. */
struct Totals {
  size_t single = 0, persistent = 0, cases = 0;
};
Totals totals;

class TotalsPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    if (totals.cases == 0) return;
    printf("alloc sweep total: %zu failure points over %zu operations (single %zu, persistent %zu)\n",
           totals.single + totals.persistent, totals.cases, totals.single, totals.persistent);
  }
};
[[maybe_unused]] const auto *const totals_printer = ::testing::AddGlobalTestEnvironment(new TotalsPrinter);

/* One run's outcome against the case's documented results. */
void check_run(const Case &c, World &w, size_t n, size_t total, bool hit, long result) {
  SCOPED_TRACE(std::string(c.name) + ", failing allocation " + std::to_string(n) +
               (hit ? " (" + fault::failed_at() + ")" : "") + (w.note.empty() ? "" : ": " + w.note));
  bool documented_failure = false;
  for (long f : c.failures)
    if (result == f) documented_failure = true;
  if (!hit) {
    EXPECT_EQ(result, c.ok) << "undisturbed run";
  } else if (c.absorbs) {
    EXPECT_TRUE(result == c.ok || documented_failure) << "result " << result;
  } else {
    EXPECT_TRUE(documented_failure) << "result " << result << " is not a documented failure";
  }

  // An out request is null after every failure.
  if (w.out == kUnset) {
    ADD_FAILURE() << "out request left unset";
    w.out = nullptr;
  } else if (result != c.ok && result != AUTH_ERR_WRONG_SCHEME && result != AUTH_ERR_WRONG_REQUEST) {
    EXPECT_EQ(w.out, nullptr) << "out request after a failure";
  }
  w.hit = hit;
  if (c.extra) c.extra(w, hit && result != c.ok);
  if (c.exact) c.exact(w, Run{n, total, hit, result});
  expect_consistent(w);
}

/* The allocations of one undisturbed run of a case. */
size_t allocations_of(const Case &c) {
  World w;
  c.setup(w);
  fault::reset();
  c.op(w);
  const size_t n = fault::count();
  fault::disarm();
  return n;
}

size_t sweep_case(const Case &c, fault::mode m) {
  const size_t total = allocations_of(c);
  auto world = std::make_unique<World>();
  c.setup(*world);
  const size_t points = fault::sweep(m, [&] { return c.op(*world); },
                                     [&](size_t n, bool hit, long result) {
                                       check_run(c, *world, n, total, hit, result);
                                       world.reset();  // released outside the armed window
                                       EXPECT_TRUE(fault::leak_free())
                                           << c.name << ", failing allocation " << n << " (" << fault::failed_at() << ")";
                                       world = std::make_unique<World>();
                                       c.setup(*world);
                                     });
  return points;
}

class AllocSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(AllocSweep, DocumentedFailureNoLeakTablesConsistent) {
  const Case &c = cases()[GetParam()];
  const size_t single = sweep_case(c, fault::mode::single);
  const size_t persistent = sweep_case(c, fault::mode::persistent);
  EXPECT_EQ(single, persistent) << "both modes reach the same allocations";
  totals.single += single;
  totals.persistent += persistent;
  ++totals.cases;
  RecordProperty("failure_points_single", static_cast<int>(single));
  RecordProperty("failure_points_persistent", static_cast<int>(persistent));
  printf("alloc sweep: %-40s single %3zu, persistent %3zu\n", c.name, single, persistent);
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocSweep, ::testing::Range(size_t{0}, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           return std::string(cases()[info.param].name);
                         });

/* The roads must really run through many allocations, or the sweep
 * would prove little. */
TEST(AllocSweepCoverage, RoadsAllocate) {
  for (const Case &c : cases()) {
    if (strncmp(c.name, "road_", 5) != 0) continue;
    World w;
    fault::reset();
    EXPECT_EQ(c.op(w), 0) << c.name;
    const size_t n = fault::count();
    fault::disarm();
    EXPECT_GE(n, 5u) << c.name;
  }
}

}  // namespace
