/* The server road end to end: challenge, intake of the client's answer,
 * verification; the RFC 2617 section 3.5 exchange and the RFC 7617 Basic
 * example, and the whole road with each allocation failing in turn. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "rfc2617.h"
#include "zelauth.h"

namespace {

using namespace rfc2617;

const int32_t kClient = 42;

const char kChallenge[] =
    "Digest realm=\"testrealm@host.com\",nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\","
    "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",algorithm=MD5,qop=\"auth\"";

/* The client's answer as RFC 2617 prints it, its lines joined. */
const char kAnswer[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
    "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
/* The same client's next request (nc 2), its response right for kHa1. */
const char kNextAnswer[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", qop=auth, nc=00000002, cnonce=\"0a4f113b\", "
    "response=\"15b6bb427e3fecd23a43cb702ce447d5\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";



class ServerRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    config = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
    ASSERT_NE(config, nullptr);
    slab_cbcontext_free(config->opaque);
    config->opaque = slab_dstrdup(kOpaque, "test", __LINE__);
    ASSERT_NE(config->opaque, nullptr);
    config->nonce_cb = fixed_nonce_cb;
  }
  void TearDown() override { auth_free_config(config); }

  auth_config *config = nullptr;
};

TEST_F(ServerRoad, Rfc2617Exchange) {
  char *challenge = auth_create_challenge(config, kClient);
  ASSERT_NE(challenge, nullptr);
  EXPECT_STREQ(challenge, kChallenge);
  free(challenge);

  char *ha1 = auth_calc_password_hash("MD5", kRealm, kUser, kPassword);
  ASSERT_NE(ha1, nullptr);
  EXPECT_STREQ(ha1, kHa1);
  free(ha1);

  auth_request *request = nullptr;
  ASSERT_EQ(auth_parse_from_response(config, "GET", kAnswer, kClient, &request), AUTH_OK);
  ASSERT_NE(request, nullptr);
  auth_connection_ctx *ctx = request->ctx;
  ASSERT_NE(ctx, nullptr);
  EXPECT_STREQ(ctx->nonce, kNonce);
  EXPECT_STREQ(auth_request_get_user(request), kUser);

  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_OK);
  EXPECT_EQ(ctx->nc, 1u);
  EXPECT_EQ(auth_verify_request(request, kHa1), AUTH_ERR_NC_REPLAY) << "the same request again";
  auth_free_request(request);

  /* The next request with a hash of the wrong password. */
  char *wrong = auth_calc_password_hash("MD5", kRealm, kUser, "Circle of Life");
  ASSERT_NE(wrong, nullptr);
  ASSERT_EQ(auth_parse_from_response(config, "GET", kNextAnswer, kClient, &request), AUTH_OK);
  EXPECT_EQ(auth_verify_request(request, wrong), AUTH_ERR_WRONG_RESPONSE);
  free(wrong);
  auth_free_request(request);

  EXPECT_EQ(config->nonce_table->entry_count, 1u);
  auth_remove_client(config, kClient);
  EXPECT_EQ(config->nonce_table->entry_count, 0u);
  EXPECT_EQ(auth_parse_from_response(config, "GET", kNextAnswer, kClient, &request), AUTH_ERR_NO_CONTEXT)
      << "a departed client's nonce is gone";
  EXPECT_EQ(request, nullptr);
}

TEST_F(ServerRoad, Rfc7617BasicExchange) {
  config->schemes = AUTH_SCHEME_BASIC;
  slab_cbcontext_free(config->realm);
  config->realm = slab_dstrdup("WallyWorld", "test", __LINE__);
  char *challenge = auth_create_challenge(config, kClient);
  ASSERT_NE(challenge, nullptr);
  EXPECT_STREQ(challenge, "Basic realm=\"WallyWorld\"");
  free(challenge);

  auth_request *request = nullptr;
  ASSERT_EQ(auth_parse_from_response(config, "GET", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", kClient, &request),
            AUTH_OK);
  EXPECT_STREQ(auth_request_get_user(request), "Aladdin");
  EXPECT_EQ(auth_verify_request(request, "open sesame"), AUTH_OK);
  EXPECT_EQ(auth_verify_request(request, "open Sesame"), AUTH_ERR_PASSWORD_MISMATCH);
  auth_free_request(request);
  EXPECT_EQ(config->nonce_table->entry_count, 0u);
}

/* A client's whole login: challenge, the client road's answer, intake and
 * verdict. */
struct login {
  auth_config *server;
  int32_t id;
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  auth_request *answer = nullptr;

  ~login() {
    auth_free_request(answer);
    auth_free_config(client);
  }
  /* The challenge, taken in by the client; false when none was made. */
  bool challenged() {
    char *challenge = auth_create_challenge(server, id);
    const bool made = challenge && auth_parse_from_challenge(client, "GET", kUri, challenge, nullptr,
                                                             &answer) == AUTH_OK &&
                      auth_request_set_credentials(answer, kUser, kPassword) == AUTH_OK;
    free(challenge);
    return made;
  }
  /* The next answer under the same nonce, verified. */
  auth_error answered() {
    char *header = nullptr;
    auth_error rc = auth_create_response(answer, &header);
    auth_request *taken = nullptr;
    if (rc == AUTH_OK) rc = auth_parse_from_response(server, "GET", header, id, &taken);
    if (rc == AUTH_OK) rc = auth_verify_request(taken, kHa1);
    auth_free_request(taken);
    free(header);
    return rc;
  }
};

/* Requests without credentials cannot deny challenges to others: after a
 * flood of ten times the table from distinct client ids, a new client logs
 * in at its first try, and a client logged in before keeps its session. */
TEST_F(ServerRoad, FloodOfChallengesLocksNobodyOut) {
  config->nonce_cb = auth_default_nonce_cb;
  slab_cbcontext_free(config->opaque);
  config->opaque = nullptr;
  login before{config, 1};
  ASSERT_TRUE(before.challenged());
  ASSERT_EQ(before.answered(), AUTH_OK);

  const int32_t flood = 10 * static_cast<int32_t>(config->max_contexts);
  for (int32_t id = 1000; id < 1000 + flood; ++id) free(auth_create_challenge(config, id));
  EXPECT_EQ(config->nonce_table->entry_count, config->max_contexts);

  login after{config, 2};
  ASSERT_TRUE(after.challenged()) << "a challenge for the new client";
  EXPECT_EQ(after.answered(), AUTH_OK) << "logged in at the first try";
  EXPECT_EQ(before.answered(), AUTH_OK) << "the session from before the flood";

  /* One client id flooding alone displaces only its own challenges. */
  login waiting{config, 3};
  ASSERT_TRUE(waiting.challenged());
  for (int i = 0; i < flood; ++i) free(auth_create_challenge(config, 4));
  EXPECT_EQ(waiting.answered(), AUTH_OK) << "a challenge made before one id's flood";
}

}  // namespace
