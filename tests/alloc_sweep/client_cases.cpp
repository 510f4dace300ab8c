/* The allocation sweep's rows for the client road: the intake of
 * challenges, credentials and Authorization values. */
#include "sweep.h"

namespace alloc_sweep {

namespace {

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

}  // namespace

std::vector<Case> client_cases() {
  return {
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
  };
}

}  // namespace alloc_sweep
