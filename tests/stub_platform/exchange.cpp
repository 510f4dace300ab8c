// The library on a platform that offers only the services it may import:
// loaded against the stub platform (the test runs with it first on the
// library path), Digest and Basic exchanges give the same verdicts as on
// ours.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zelauth.h"

namespace {

constexpr char kRealm[] = "testrealm@host.com";
constexpr char kUser[] = "Mufasa";
constexpr char kPassword[] = "Circle Of Life";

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

  void start(int32_t schemes) {
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    server->schemes = schemes;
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

TEST_F(Exchange, Digest) {
  start(AUTH_SCHEME_DIGEST);
  text ha1{auth_calc_password_hash("MD5", kRealm, kUser, kPassword)};
  ASSERT_NE(ha1.p, nullptr);
  text first;
  ASSERT_EQ(auth_create_response(asking, &first.p), AUTH_OK);
  EXPECT_EQ(verdict(first.p, ha1.p), AUTH_OK) << first.p;
  // Later answers on the same request override the count.
  for (int i = 0; i < 3; ++i) {
    text again;
    ASSERT_EQ(auth_create_response(asking, &again.p), AUTH_OK);
    EXPECT_EQ(verdict(again.p, ha1.p), AUTH_OK) << again.p;
  }
  EXPECT_EQ(verdict(first.p, ha1.p), AUTH_ERR_NC_REPLAY);
  text wrong{auth_calc_password_hash("MD5", kRealm, kUser, "guess")};
  text next;
  ASSERT_EQ(auth_create_response(asking, &next.p), AUTH_OK);
  EXPECT_EQ(verdict(next.p, wrong.p), AUTH_ERR_WRONG_RESPONSE);
}

TEST_F(Exchange, Basic) {
  start(AUTH_SCHEME_BASIC);
  text answer;
  ASSERT_EQ(auth_create_response(asking, &answer.p), AUTH_OK);
  EXPECT_STREQ(answer.p, "Basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl");
  EXPECT_EQ(verdict(answer.p, kPassword), AUTH_OK);
  EXPECT_EQ(verdict(answer.p, "guess"), AUTH_ERR_PASSWORD_MISMATCH);
}

}  // namespace
