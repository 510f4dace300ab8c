/* The allocation sweep's checks of the tables and its set-up helpers. */
#include "sweep.h"

namespace alloc_sweep {

namespace {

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

}  // namespace

void expect_consistent(const World &w) {
  expect_nonce_table_consistent(w.server);
  expect_client_consistent(w.client);
  uint32_t limit = w.bf_cfg.max_clients > w.bf_cfg2.max_clients ? w.bf_cfg.max_clients : w.bf_cfg2.max_clients;
  expect_bf_table_consistent(w.bf, limit);
}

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

}  // namespace alloc_sweep
