/* The C++ layer: a Digest exchange through its handles, release on every
 * early return under allocation failures, and move semantics. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <type_traits>
#include <utility>

#include "fault.h"
#include "zelauth.hpp"

namespace {

namespace za = zelauth;

const char kRealm[] = "home";
const char kUser[] = "alice";
const char kPassword[] = "wonderland";
const int32_t kClient = 7;

static_assert(!std::is_copy_constructible_v<za::config>, "handles are move-only");
static_assert(!std::is_copy_assignable_v<za::request>, "handles are move-only");
static_assert(std::is_nothrow_move_constructible_v<za::text>, "moves cannot fail");
static_assert(std::is_nothrow_move_assignable_v<za::brute_force_ctx>, "moves cannot fail");
static_assert(sizeof(za::request) == sizeof(auth_request *), "a handle is one pointer");

/* One whole exchange; returns at the first failure, leaving the handles
 * to release everything. AUTH_OK when the server accepted two answers and
 * refused a replayed one. */
auth_error exchange() {
  za::config server = za::create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  za::config client = za::create_client_config(AUTH_PROTOCOL_HTTP);
  if (!server || !client) return AUTH_ERR_NOMEM;
  za::text ha1 = za::calc_password_hash("MD5", kRealm, kUser, kPassword);
  za::text challenge = za::create_challenge(server, kClient);
  if (!ha1 || !challenge) return AUTH_ERR_NOMEM;

  auto [code, answer] = za::parse_from_challenge(client, "GET", "/index.html", challenge.get());
  if (code != AUTH_OK) return code;
  if (!za::credentials_needed(answer)) return AUTH_ERR_WRONG_SCHEME;
  if (auth_error e = za::set_credentials(answer, kUser, kPassword)) return e;

  za::text replay;
  for (int round = 0; round < 2; ++round) {
    auto authorization = za::create_response(answer);
    if (!authorization) return authorization.code;
    auto received = za::parse_from_response(server, "GET", authorization.value.get(), kClient);
    if (!received) return received.code;
    if (auth_error e = za::verify_request(received.value, ha1.get())) return e;
    replay = std::move(authorization.value);
  }

  auto again = za::parse_from_response(server, "GET", replay.get(), kClient);
  if (!again) return again.code;
  return za::verify_request(again.value, ha1.get()) == AUTH_ERR_NC_REPLAY ? AUTH_OK : AUTH_ERR_WRONG_RESPONSE;
}

TEST(CxxLayer, DigestRoundTripThroughHandles) {
  za::config server = za::create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  za::config client = za::create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_TRUE(server && client);
  za::text challenge = za::create_challenge(server, kClient);
  ASSERT_TRUE(challenge);
  EXPECT_EQ(za::view(challenge).substr(0, 20), "Digest realm=\"home\",");

  auto [code, answer] = za::parse_from_challenge(client, "GET", "/index.html", challenge.get());
  ASSERT_EQ(code, AUTH_OK) << za::error2str(code);
  EXPECT_TRUE(za::credentials_needed(answer));
  EXPECT_EQ(za::realm(answer), kRealm);
  EXPECT_EQ(za::algorithm(answer), "MD5");
  ASSERT_EQ(za::set_credentials(answer, kUser, kPassword), AUTH_OK);
  EXPECT_EQ(za::user(answer), kUser);

  auto authorization = za::create_response(answer);
  ASSERT_TRUE(authorization) << za::error2str(authorization.code);
  EXPECT_EQ(za::field(answer, AUTH_HDRFIELD_NC), "00000001");

  auto received = za::parse_from_response(server, "GET", authorization.value.get(), kClient);
  ASSERT_TRUE(received) << za::error2str(received.code);
  EXPECT_EQ(za::user(received.value), kUser);
  EXPECT_EQ(za::field(received.value, AUTH_HDRFIELD_URI), "/index.html");
  EXPECT_FALSE(za::body_hash_needed(received.value));

  za::text ha1 = za::calc_password_hash("MD5", kRealm, kUser, kPassword);
  za::text wrong = za::calc_password_hash("MD5", kRealm, kUser, "guess");
  ASSERT_TRUE(ha1 && wrong);
  EXPECT_EQ(za::view(ha1).size(), 32u);
  EXPECT_EQ(za::verify_request(received.value, wrong.get()), AUTH_ERR_WRONG_RESPONSE);

  /* The wrong verdict used up count 1; the next answer carries count 2. */
  auto next = za::create_response(answer);
  ASSERT_TRUE(next);
  auto second = za::parse_from_response(server, "GET", next.value.get(), kClient);
  ASSERT_TRUE(second);
  EXPECT_EQ(za::verify_request(second.value, ha1.get()), AUTH_OK);

  EXPECT_EQ(za::remove_old_clients(server, 0), 1u);
  za::remove_client(server, kClient);
  EXPECT_EQ(za::remove_old_clients(server, 0), 0u);
}

TEST(CxxLayer, FailuresComeBackAsCodesWithEmptyHandles) {
  za::config server = za::create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  ASSERT_TRUE(server);
  auto unknown = za::parse_from_response(server, "GET", "Digest username=\"a\",nonce=\"n\"", kClient);
  EXPECT_EQ(unknown.code, AUTH_ERR_NO_CONTEXT);
  EXPECT_FALSE(unknown.value);
  EXPECT_EQ(za::error2str(unknown.code), "Failed: Can't find context to nonce.");

  /* Empty handles give the failure result instead of a crash. */
  za::config none;
  za::request no_request;
  EXPECT_FALSE(za::create_challenge(none, kClient));
  EXPECT_EQ(za::parse_from_response(none, "GET", "Basic eDp5", kClient).code, AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(za::parse_from_challenge(none, "GET", "/", "Basic realm=\"r\"").code, AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(za::verify_request(no_request, "x"), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(za::set_credentials(no_request, "u", "p"), AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(za::create_response(no_request).code, AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(za::user(no_request), "");
  EXPECT_EQ(za::view(za::text()), "");
  EXPECT_EQ(za::remove_old_clients(none, 0), 0u);
}

TEST(CxxLayer, ExchangeWorks) { EXPECT_EQ(exchange(), AUTH_OK); }

TEST(CxxLayer, SeveralChallengesAndTheStrongestAnswer) {
  za::config server = za::create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  za::config client = za::create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_TRUE(server && client);
  for (const char *name : {"SHA-256", "SHA-512-256"}) {
    ASSERT_EQ(stringlist_append_string(&server->algorithms, name), 0);
    ASSERT_EQ(stringlist_append_string(&client->algorithms, name), 0);
  }
  server->digest_offers = AUTH_OFFER_USERHASH;
  auto challenges = za::create_challenges(server, kClient);
  ASSERT_TRUE(challenges) << za::error2str(challenges.code);
  ASSERT_EQ(challenges.value.count, 3u);
  EXPECT_NE(challenges.value[0].find("algorithm=MD5,"), std::string_view::npos);

  auto answer = za::parse_from_challenges(client, "GET", "/", challenges.value.data(), challenges.value.count);
  ASSERT_TRUE(answer) << za::error2str(answer.code);
  EXPECT_EQ(za::algorithm(answer.value), "SHA-512-256");
  ASSERT_EQ(za::set_credentials(answer.value, kUser, kPassword), AUTH_OK);
  auto authorization = za::create_response(answer.value);
  ASSERT_TRUE(authorization);

  auto received = za::parse_from_response(server, "GET", authorization.value.get(), kClient);
  ASSERT_TRUE(received) << za::error2str(received.code);
  EXPECT_TRUE(za::user_is_hashed(received.value));
  za::text hashed = za::calc_user_hash("SHA-512-256", kRealm, kUser);
  EXPECT_EQ(za::user(received.value), za::view(hashed));
  za::text ha1 = za::calc_password_hash("SHA-512-256", kRealm, kUser, kPassword);
  EXPECT_EQ(za::view(ha1).size(), za::algorithm_hex_length("SHA-512-256"));
  EXPECT_EQ(za::verify_request(received.value, ha1.get()), AUTH_OK);

  za::config none;
  EXPECT_EQ(za::create_challenges(none, kClient).code, AUTH_ERR_NULL_POINTER);
  EXPECT_EQ(za::parse_from_challenges(none, "GET", "/", nullptr, 0).code, AUTH_ERR_NULL_POINTER);
}

/* Every allocation of the exchange failing in turn, once and from then on:
 * whatever step gives up, the handles leave nothing behind. */
TEST(CxxLayer, EarlyReturnsReleaseEverything) {
  for (fault::mode m : {fault::mode::single, fault::mode::persistent}) {
    size_t points = fault::sweep(m, exchange, [](size_t n, bool hit, auth_error code) {
      EXPECT_TRUE(fault::leak_free()) << "allocation " << n;
      if (!hit) {
        EXPECT_EQ(code, AUTH_OK);
      }
    });
    EXPECT_GT(points, 10u);
  }
}

TEST(CxxLayer, MovesTransferOwnership) {
  za::config a = za::create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_TRUE(a);
  auth_config *raw = a.get();

  za::config b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), raw);
  EXPECT_EQ(b->protocol, AUTH_PROTOCOL_HTTP);

  /* Assigning over a holding handle releases what it held. */
  za::config c = za::create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  c = std::move(b);
  EXPECT_EQ(c.get(), raw);
  EXPECT_FALSE(b);
  za::config &alias = c;
  c = std::move(alias); /* self-move keeps the configuration */
  EXPECT_EQ(c.get(), raw);

  /* release() hands the pointer back to C; reset() takes one. */
  auth_config *taken = c.release();
  EXPECT_FALSE(c);
  c.reset(taken);
  EXPECT_EQ(c.get(), raw);

  /* out() for a C out-parameter: releases the old request first. */
  za::config server = za::create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  za::text challenge = za::create_challenge(server, kClient);
  za::request req;
  ASSERT_EQ(auth_parse_from_challenge(c.get(), "GET", "/", challenge.get(), nullptr, req.out()), AUTH_OK);
  ASSERT_EQ(auth_parse_from_challenge(c.get(), "GET", "/", challenge.get(), nullptr, req.out()), AUTH_OK);
  EXPECT_EQ(za::field(req, AUTH_HDRFIELD_URI), "/");

  za::text t(strdup("abc"));
  za::text u;
  u = std::move(t);
  EXPECT_EQ(za::view(u), "abc");
  EXPECT_EQ(za::view(t), "");

  server.reset();
  c.reset();
  req.reset();
  u.reset();
  EXPECT_TRUE(fault::leak_free());
}

TEST(CxxLayer, BruteForceGuardLocksOutAndForgets) {
  bf_config cfg;
  ASSERT_EQ(bf_default_configuration(&cfg), 0);
  za::brute_force_ctx guard = za::create_brute_force_ctx(cfg);
  ASSERT_TRUE(guard);
  EXPECT_EQ(bf_get_cfg(guard.get()), &cfg);

  csock_inaddr peer{};
  peer.family = 2;
  const uint8_t ip[4] = {192, 0, 2, 1};
  memcpy(peer.addr, ip, sizeof ip);

  for (uint32_t now = 100; now < 103; ++now) {
    EXPECT_EQ(za::check_client_quota(guard, peer, now), BF_ALLOWED) << now;
    za::reduce_client_quota(guard, peer, now);
  }
  EXPECT_EQ(za::check_client_quota(guard, peer, 103), BF_BLOCKED);
  za::remove_client_quota(guard, peer);
  EXPECT_EQ(za::check_client_quota(guard, peer, 104), BF_ALLOWED);
  za::remove_old_client_quotas(guard, 104 + cfg.lifetime + 1);
  EXPECT_EQ(guard->clients->entry_count, 0u);

  bf_config invalid = cfg;
  invalid.max_clients = 24;
  za::brute_force_ctx refused = za::create_brute_force_ctx(invalid);
  EXPECT_FALSE(refused);
  EXPECT_EQ(za::check_client_quota(refused, peer, 1), BF_NOMEM);
}

}  // namespace
