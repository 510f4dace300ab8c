/* A server that has issued the RFC 2617 nonce to one client, and the
 * request its tests take in: the fixture of the intake and the verifier
 * tests. */
#ifndef ZELTEST_SERVER_FIXTURE_H
#define ZELTEST_SERVER_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "rfc2617.h"
#include "zelauth.h"

namespace rfc2617 {

class IssuedNonce : public ::testing::Test {
 protected:
  explicit IssuedNonce(int32_t client) : client_id(client) {}
  void SetUp() override {
    config = server_with_issued_nonce(client_id, &ctx);
    ASSERT_NE(config, nullptr);
  }
  void TearDown() override {
    auth_free_request(request);
    auth_free_config(config);
  }
  /* Takes in an answer from client with method; the header lies in a block
   * of its exact size, so a read past the end shows under ASan. */
  auth_error take_in(const std::string &header, int32_t client, const char *method = "GET") {
    auth_free_request(request);
    request = unset();
    char *exact = static_cast<char *>(malloc(header.size() + 1));
    memcpy(exact, header.c_str(), header.size() + 1);
    const auth_error rc = auth_parse_from_response(config, method, exact, client, &request);
    free(exact);
    expect_out_set();
    return rc;
  }
  auth_error take_in(const std::string &header) { return take_in(header, client_id); }
  /* Stands in the out pointer before a call, so a call that leaves it unset shows. */
  static auth_request *unset() {
    static auth_request marker;
    return &marker;
  }
  void expect_out_set() {
    if (request != unset()) return;
    ADD_FAILURE() << "the out request was left unset";
    request = nullptr;
  }
  std::string field(auth_hdrfield f) const { return auth___request_get(request, f); }

  const int32_t client_id;
  auth_config *config = nullptr;
  auth_connection_ctx *ctx = nullptr;
  auth_request *request = nullptr;
};

}  // namespace rfc2617

#endif
