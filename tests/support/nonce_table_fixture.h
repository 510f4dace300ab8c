/* The nonce table's test fixture: a server configuration whose contexts
 * the test issues from a nonce_source, and the library's client answering
 * one of them. */
#ifndef ZELTEST_NONCE_TABLE_FIXTURE_H
#define ZELTEST_NONCE_TABLE_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "fault.h"
#include "nonce_source.h"
#include "zelauth.h"

/* A client answers the challenge for nonce with the password; the server
 * takes it in and verifies it against the right one, "secret". */
inline auth_error answer_nonce(auth_config *server, const char *nonce, int32_t client_id, const char *password) {
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  const std::string challenge = std::string("Digest realm=\"realm\",nonce=\"") + nonce + "\",qop=\"auth\"";
  auth_request *answer = nullptr;
  auth_request *taken = nullptr;
  char *header = nullptr;
  auth_error rc = auth_parse_from_challenge(client, "GET", "/", challenge.c_str(), nullptr, &answer);
  if (rc == AUTH_OK) rc = auth_request_set_credentials(answer, "user", password);
  if (rc == AUTH_OK) rc = auth_create_response(answer, &header);
  if (rc == AUTH_OK) rc = auth_parse_from_response(server, "GET", header, client_id, &taken);
  char *ha1 = auth_calc_password_hash("MD5", "realm", "user", "secret");
  if (rc == AUTH_OK) rc = auth_verify_request(taken, ha1);
  free(ha1);
  free(header);
  auth_free_request(taken);
  auth_free_request(answer);
  auth_free_config(client);
  return rc;
}

class NonceTable : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
    ASSERT_NE(config_, nullptr);
    config_->nonce_cb = nonce_source::cb;
  }
  void TearDown() override {
    auth_free_config(config_);
    EXPECT_TRUE(fault::leak_free());
  }
  auth_connection_ctx *issue(int32_t client_id) { return auth___create_server_ctx(config_, client_id, &source_); }
  /* The client road's answer to ctx's nonce, taken in and verified. */
  auth_error log_in(auth_connection_ctx *ctx, const char *password = "secret") {
    if (!ctx) return AUTH_ERR_NO_CONTEXT;
    return answer_nonce(config_, ctx->nonce, ctx->client_id, password);
  }
  /* A new configuration of max_contexts places (the nonce source goes on
   * counting) holding one session, of client id 1: its nonce, or "" with
   * the failure recorded. */
  std::string fresh_table_with_a_session(uint32_t max_contexts) {
    auth_free_config(config_);
    SetUp();
    if (!config_) return "";
    config_->max_contexts = max_contexts;
    auth_connection_ctx *session = issue(1);
    EXPECT_NE(session, nullptr) << "a challenge for client id 1";
    if (!session) return "";
    const std::string nonce = session->nonce;
    const auth_error rc = log_in(session);
    EXPECT_EQ(rc, AUTH_OK) << "client id 1 logs in";
    return rc == AUTH_OK ? nonce : "";
  }
  uint32_t count() const { return config_->nonce_table->entry_count; }
  uint32_t reachable_contexts() const {
    uint32_t n = 0;
    zel_chmap_for_each(config_->nonce_table, [&](zel_chmap_link *) { ++n; });
    return n;
  }

  auth_config *config_ = nullptr;
  nonce_source source_;
};

#endif
