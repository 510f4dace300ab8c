// The library on a platform that offers only the services it may import:
// loaded against the stub platform (the test runs with it first on the
// library path), Digest and Basic exchanges give the same verdicts as on
// ours.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "brute_force.h"
#include "rfc2617.h"
#include "zelauth.h"

namespace {

using rfc2617::kPassword;
using rfc2617::kRealm;
using rfc2617::kUser;

struct text {
  char *p = nullptr;
  ~text() { free(p); }
};

TEST(StubPlatform, IsTheOneLoaded) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&cmm_create), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find(ZELAUTH_STUB_DIR), std::string::npos) << info.dli_fname;
  // Our platform's extras are not there.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "cmm_find_all"), nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "cmm_add_copies"), nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "slab_set_fault_hook"), nullptr);
}

/* A server and a client configuration with the client's request taken
 * from the server's challenge, credentials set. */
struct Exchange : ::testing::Test {
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  auth_request *asking = nullptr;

  /* algorithm: the one the server offers and the client accepts. */
  void start(int32_t schemes, const char *algorithm = "MD5") {
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    server->schemes = schemes;
    for (stringlist **list : {&server->algorithms, &client->algorithms}) {
      stringlist_free(list);
      ASSERT_GE(stringlist_append_string(list, algorithm), 0);
    }
    text challenge{auth_create_challenge(server, 1)};
    ASSERT_NE(challenge.p, nullptr);
    ASSERT_EQ(auth_parse_from_challenge(client, "GET", "/dir/index.html", challenge.p, nullptr, &asking), AUTH_OK)
        << challenge.p;
    ASSERT_EQ(auth_request_set_credentials(asking, kUser, kPassword), AUTH_OK);
  }
  /* The server's verdict on answer with secret. */
  auth_error verdict(const char *answer, const char *secret) {
    auth_request *r = nullptr;
    auth_error e = auth_parse_from_response(server, "GET", answer, 1, &r);
    if (e == AUTH_OK) e = auth_verify_request(r, secret);
    auth_free_request(r);
    return e;
  }
  ~Exchange() override {
    auth_free_request(asking);
    auth_free_config(client);
    auth_free_config(server);
  }
};

/* MD5 comes from the platform's hash library, SHA-256 from the library's
 * own code: both roads run on the stub. */
struct DigestExchange : Exchange, ::testing::WithParamInterface<const char *> {};

TEST_P(DigestExchange, AnswersVerifyAndReplaysAreRefused) {
  const char *algorithm = GetParam();
  start(AUTH_SCHEME_DIGEST, algorithm);
  text ha1{auth_calc_password_hash(algorithm, kRealm, kUser, kPassword)};
  ASSERT_NE(ha1.p, nullptr);
  text first;
  ASSERT_EQ(auth_create_response(asking, &first.p), AUTH_OK);
  EXPECT_NE(strstr(first.p, algorithm), nullptr) << first.p;
  EXPECT_EQ(verdict(first.p, ha1.p), AUTH_OK) << first.p;
  // Later answers on the same request override the count.
  for (int i = 0; i < 3; ++i) {
    text again;
    ASSERT_EQ(auth_create_response(asking, &again.p), AUTH_OK);
    EXPECT_EQ(verdict(again.p, ha1.p), AUTH_OK) << again.p;
  }
  EXPECT_EQ(verdict(first.p, ha1.p), AUTH_ERR_NC_REPLAY);
  text wrong{auth_calc_password_hash(algorithm, kRealm, kUser, "guess")};
  text next;
  ASSERT_EQ(auth_create_response(asking, &next.p), AUTH_OK);
  EXPECT_EQ(verdict(next.p, wrong.p), AUTH_ERR_WRONG_RESPONSE);
}

INSTANTIATE_TEST_SUITE_P(StubPlatform, DigestExchange, ::testing::Values("MD5", "SHA-256"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param).substr(0, 3);
                         });

TEST_F(Exchange, Basic) {
  start(AUTH_SCHEME_BASIC);
  text answer;
  ASSERT_EQ(auth_create_response(asking, &answer.p), AUTH_OK);
  EXPECT_STREQ(answer.p, "Basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl");
  EXPECT_EQ(verdict(answer.p, kPassword), AUTH_OK);
  EXPECT_EQ(verdict(answer.p, "guess"), AUTH_ERR_PASSWORD_MISMATCH);
}

/* Collects what the guard prints and logs. */
void print_into(void *user, const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *static_cast<std::string *>(user) += line;
}

void log_into(void *user, const char *line) { *static_cast<std::string *>(user) += std::string(line) + "\n"; }

/* The guard on the stub: an address locked out after its failures, then
 * logged and printed through the platform's debug output and address
 * text. */
TEST(StubPlatform, GuardLocksOutAndPrints) {
  bf_config cfg;
  ASSERT_EQ(bf_default_configuration(&cfg), 0);
  bf_brute_force_ctx *ctx = bf_create_brute_force_ctx(&cfg);
  ASSERT_NE(ctx, nullptr);
  const csock_inaddr client = {2, {192, 0, 2, 7}};
  for (uint32_t i = 0; i < cfg.num_first_attempts; ++i) {
    ASSERT_EQ(bf_check_client_quota(ctx, &client, 100), BF_ALLOWED) << i;
    bf_reduce_client_quota(ctx, &client, 100);
  }
  EXPECT_EQ(bf_check_client_quota(ctx, &client, 101), BF_BLOCKED);
  std::string log;
  debug_handle handle = {log_into, &log};
  bf_debug_ctx(&handle, ctx, "guard");
  EXPECT_NE(log.find("client(192.0.2.7)"), std::string::npos) << log;
  std::string table;
  bf_ctx_dump_clients(ctx, print_into, &table);
  EXPECT_NE(table.find("192.0.2.7"), std::string::npos) << table;
  bf_free_brute_force_ctx(ctx);
}

}  // namespace
