/* The allocation sweep's rows for the engine: the request record, the header
 * parser, the computations, configurations and contexts. */
#include "sweep.h"

namespace alloc_sweep {

std::vector<Case> engine_cases() {
  return {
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
  };
}

}  // namespace alloc_sweep
