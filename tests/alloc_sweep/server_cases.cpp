/* The allocation sweep's rows for the server road: challenges, the intake
 * of answers and the verdict. */
#include "sweep.h"

namespace alloc_sweep {

std::vector<Case> server_cases() {
  return {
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
  };
}

}  // namespace alloc_sweep
