/* The nonce table's clock past January 2038. This program supplies time()
 * itself: where time_t has 32 bits, glibc's time() fails from then on
 * (-1, EOVERFLOW), while the kernel's 64-bit clock goes on. */
#include <gtest/gtest.h>

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zelauth.h"

namespace {
bool g_past_2038 = false;
}

extern "C" time_t time(time_t *t) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t v = ts.tv_sec;
  if (g_past_2038) {
    errno = EOVERFLOW;
    v = static_cast<time_t>(-1);
  }
  if (t) *t = v;
  return v;
}

namespace {

int32_t fixed_nonce(void *, char **field) {
  *field = strdup("abcdef");
  return *field != nullptr;
}

uint32_t real_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint32_t>(ts.tv_sec);
}

TEST(Clock2038, ContextsStillAgeWhenTimeFails) {
  if (sizeof(time_t) >= 8) GTEST_SKIP() << "a 64-bit time_t: time() goes on past 2038";
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
  ASSERT_NE(config, nullptr);
  config->nonce_cb = fixed_nonce;
  config->nonce_lifetime = 10;
  g_past_2038 = true;
  const uint32_t before = real_seconds();
  auth_connection_ctx *ctx = auth___create_server_ctx(config, 7, nullptr);
  const uint32_t after = real_seconds();
  ASSERT_NE(ctx, nullptr);
  EXPECT_GE(ctx->tstamp_created, before) << "stamped with the clock, not with time()'s -1";
  EXPECT_LE(ctx->tstamp_created, after);
  ctx->tstamp_created -= 5;
  EXPECT_EQ(auth___get_server_connection_ctx(config, "abcdef", 7), ctx) << "within its lifetime";
  ctx->tstamp_created -= 7;
  EXPECT_EQ(auth___get_server_connection_ctx(config, "abcdef", 7), nullptr) << "stale past its lifetime";
  g_past_2038 = false;
  auth_free_config(config);
}

TEST(Clock2038, VerdictStillSeesTheLifetimeWhenTimeFails) {
  if (sizeof(time_t) >= 8) GTEST_SKIP() << "a 64-bit time_t: time() goes on past 2038";
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_TRUE(server && client);
  server->nonce_cb = fixed_nonce;
  server->nonce_lifetime = 10;
  g_past_2038 = true;
  char *challenge = auth_create_challenge(server, 7);
  auth_request *answer = nullptr, *taken = nullptr;
  char *header = nullptr;
  char *ha1 = auth_calc_password_hash("MD5", "realm", "user", "secret");
  ASSERT_TRUE(challenge && ha1);
  ASSERT_EQ(auth_parse_from_challenge(client, "GET", "/", challenge, nullptr, &answer), AUTH_OK);
  ASSERT_EQ(auth_request_set_credentials(answer, "user", "secret"), AUTH_OK);
  ASSERT_EQ(auth_create_response(answer, &header), AUTH_OK);
  ASSERT_EQ(auth_parse_from_response(server, "GET", header, 7, &taken), AUTH_OK);
  /* The lifetime runs out between the intake and the verdict. */
  auth___get_server_connection_ctx(server, "abcdef", 7)->tstamp_created -= 11;
  EXPECT_EQ(auth_verify_request(taken, ha1), AUTH_ERR_NO_CONTEXT) << "stale, not accepted";
  g_past_2038 = false;
  free(ha1);
  free(header);
  free(challenge);
  auth_free_request(taken);
  auth_free_request(answer);
  auth_free_config(client);
  auth_free_config(server);
}

/* A caller's sweep with time()'s failure for its now, as a 32-bit build
 * past January 2038 gives it ((uint32_t)-1): ages are read on the table's
 * own clock. Taken at its word, that now made every context made since
 * 2038 look about 68 years old (all swept, live sessions too) and every
 * one made before look made in the future (none swept). Runs on every
 * build: the now is the failure's value whatever time_t is. */
TEST(Clock2038, SweepWithTimesFailureReadsTheTablesClock) {
  const struct {
    uint32_t age;
    uint32_t left;
    const char *why;
  } rows[] = {
      {20, 0, "past its lifetime of 10 s: swept"},
      {5, 1, "within its lifetime: kept"},
  };
  for (const auto &row : rows) {
    auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "realm");
    ASSERT_NE(config, nullptr);
    config->nonce_cb = fixed_nonce;
    config->nonce_lifetime = 10;
    g_past_2038 = sizeof(time_t) < 8;
    auth_connection_ctx *ctx = auth___create_server_ctx(config, 7, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->tstamp_created -= row.age;
    EXPECT_EQ(auth_remove_old_clients(config, static_cast<uint32_t>(-1)), row.left) << row.why;
    g_past_2038 = false;
    auth_free_config(config);
  }
}

}  // namespace
