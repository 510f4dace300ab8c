/* Challenges: the exact WWW-Authenticate values, when none is made, the
 * nonce contexts they leave, and allocation failures. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <regex>
#include <string>

#include "rfc2617.h"
#include "zelauth.h"

namespace {

using rfc2617::kNonce;

/* A nonce callback the tests control: a fixed nonce, or "nonce-<n>". */
struct nonce_source {
  const char *fixed;
  unsigned issued;
  int calls;
  void *last_arg;
  bool fail;
} g_nonces;

int32_t test_nonce_cb(void *arg, char **field) {
  ++g_nonces.calls;
  g_nonces.last_arg = arg;
  if (g_nonces.fail) return 0;
  char counted[32];
  const char *text = g_nonces.fixed;
  if (!text) {
    snprintf(counted, sizeof counted, "nonce-%u", ++g_nonces.issued);
    text = counted;
  }
  *field = slab_dstrdup(text, "test", __LINE__);
  return *field != nullptr;
}

/* Says it succeeded but stores nothing. */
int32_t empty_nonce_cb(void *, char **) { return 1; }

using text_ptr = std::unique_ptr<char, decltype(&free)>;
text_ptr take(char *text) { return text_ptr(text, &free); }

void set_opaque(auth_config *config, const char *opaque) {
  slab_cbcontext_free(config->opaque);
  config->opaque = opaque ? slab_dstrdup(opaque, "test", __LINE__) : nullptr;
}

void set_realm(auth_config *config, const char *realm) {
  slab_cbcontext_free(config->realm);
  config->realm = slab_dstrdup(realm, "test", __LINE__);
}

/* What the library's own client reads from a challenge: realm and opaque,
 * or the refusal. */
struct read_back {
  auth_error code;
  std::string realm, opaque;
};
read_back client_reads(const char *challenge, const char *algorithm = "MD5") {
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  EXPECT_NE(client, nullptr);
  if (!client) return {AUTH_ERR_NOMEM, "", ""};
  stringlist_free(&client->algorithms);
  EXPECT_EQ(stringlist_append_string(&client->algorithms, algorithm), 0);
  auth_request *request = nullptr;
  read_back r{auth_parse_from_challenge(client, "GET", "/", challenge, nullptr, &request), "", ""};
  if (request) {
    r.realm = auth___request_get(request, AUTH_HDRFIELD_REALM);
    r.opaque = auth___request_get(request, AUTH_HDRFIELD_OPAQUE);
  }
  auth_free_request(request);
  auth_free_config(client);
  return r;
}

/* The library's client answers the Digest challenge as user "u", password
 * "p", and the server's verdict on that answer. */
auth_error login(auth_config *server, const char *challenge) {
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  EXPECT_NE(client, nullptr);
  auth_request *request = nullptr;
  char *answer = nullptr;
  auth_error code = auth_parse_from_challenge(client, "GET", "/", challenge, nullptr, &request);
  if (code == AUTH_OK) code = auth_request_set_credentials(request, "u", "p");
  if (code == AUTH_OK) code = auth_create_response(request, &answer);
  auth_free_request(request);
  auth_free_config(client);
  if (code != AUTH_OK) return code;
  request = nullptr;
  code = auth_parse_from_response(server, "GET", answer, 7, &request);
  free(answer);
  if (code == AUTH_OK) {
    text_ptr ha1 = take(auth_calc_password_hash("MD5", server->realm, "u", "p"));
    code = auth_verify_request(request, ha1.get());
  }
  auth_free_request(request);
  return code;
}

size_t reachable_contexts(const auth_config *config) {
  size_t n = 0;
  zel_chmap_for_each(config->nonce_table, [&](zel_chmap_link *) { ++n; });
  return n;
}

class Challenge : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nonces = nonce_source{};
    config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "home");
    ASSERT_NE(config, nullptr);
    config->nonce_cb = test_nonce_cb;
  }
  void TearDown() override {
    if (config) {
      EXPECT_EQ(config->nonce_table->entry_count, reachable_contexts(config));
    }
    auth_free_config(config);
  }
  uint32_t contexts() const { return config->nonce_table->entry_count; }

  auth_config *config = nullptr;
};

TEST_F(Challenge, WritesTheDocumentedValues) {
  struct row {
    const char *reason;
    int32_t schemes;
    const char *opaque; /* null: keep the default "" */
    const char *more_algorithm;
    const char *more_qop;
    const char *expected; /* N stands for the issued nonce */
    uint32_t contexts_after;
  };
  const row rows[] = {
      {"Basic without Digest names the realm only", 2, nullptr, nullptr, nullptr, "Basic realm=\"home\"", 0},
      {"server defaults", 4, nullptr, nullptr, nullptr,
       "Digest realm=\"home\",nonce=\"N\",algorithm=MD5,qop=\"auth\"", 1},
      {"Basic and Digest offered: Digest is stronger", 6, nullptr, nullptr, nullptr,
       "Digest realm=\"home\",nonce=\"N\",algorithm=MD5,qop=\"auth\"", 1},
      {"an empty opaque sends no opaque directive", 4, "", nullptr, nullptr,
       "Digest realm=\"home\",nonce=\"N\",algorithm=MD5,qop=\"auth\"", 1},
      {"a non-empty opaque goes between nonce and algorithm", 4, "abc", nullptr, nullptr,
       "Digest realm=\"home\",nonce=\"N\",opaque=\"abc\",algorithm=MD5,qop=\"auth\"", 1},
      {"every qop is offered, joined by a bare comma", 4, nullptr, nullptr, "auth-int",
       "Digest realm=\"home\",nonce=\"N\",algorithm=MD5,qop=\"auth,auth-int\"", 1},
      {"only the first algorithm is named", 4, nullptr, "MD5-sess", nullptr,
       "Digest realm=\"home\",nonce=\"N\",algorithm=MD5,qop=\"auth\"", 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    TearDown();
    SetUp();
    g_nonces.fixed = kNonce;
    config->schemes = r.schemes;
    if (r.opaque) set_opaque(config, r.opaque);
    if (r.more_algorithm) {
      ASSERT_EQ(stringlist_append_string(&config->algorithms, r.more_algorithm), 0);
    }
    if (r.more_qop) {
      ASSERT_EQ(stringlist_append_string(&config->qops, r.more_qop), 0);
    }

    text_ptr value = take(auth_create_challenge(config, 7));
    ASSERT_NE(value, nullptr);
    std::string expected = r.expected;
    const size_t at = expected.find("nonce=\"N\"");
    if (at != std::string::npos) expected.replace(at, 9, std::string("nonce=\"") + kNonce + "\"");
    EXPECT_EQ(std::string(value.get()), expected);
    EXPECT_EQ(contexts(), r.contexts_after);
    EXPECT_EQ(g_nonces.calls, static_cast<int>(r.contexts_after));
  }
}

TEST_F(Challenge, DefaultNonceIsTheNewContextsNonce) {
  config->nonce_cb = auth_default_nonce_cb;
  text_ptr value = take(auth_create_challenge(config, 3));
  ASSERT_NE(value, nullptr);
  std::smatch m;
  const std::string s = value.get();
  ASSERT_TRUE(std::regex_match(s, m, std::regex("Digest realm=\"home\",nonce=\"([0-9a-f]{32})\",algorithm=MD5,qop=\"auth\"")))
      << s;
  auth_connection_ctx *ctx = auth___get_server_connection_ctx(config, m[1].str().c_str(), 3);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->client_id, 3);
  EXPECT_EQ(ctx->scheme, AUTH_SCHEME_DIGEST);
  EXPECT_EQ(ctx->nc, 0u);
  EXPECT_EQ(ctx->cnonce, nullptr);
}

TEST_F(Challenge, RefusesWithoutTouchingTheTable) {
  struct row {
    const char *reason;
    auth_protocol protocol;
    int32_t schemes;
  };
  const row rows[] = {
      {"SOAP makes no challenges", AUTH_PROTOCOL_SOAP, 4},
      {"SOAP makes no Basic challenges either", AUTH_PROTOCOL_SOAP, 2},
      {"unknown protocol", AUTH_PROTOCOL_UNKNOWN, 4},
      {"protocol out of range", static_cast<auth_protocol>(3), 4},
      {"scheme None only", AUTH_PROTOCOL_HTTP, 1},
      {"no scheme", AUTH_PROTOCOL_HTTP, 0},
      {"no known scheme bit", AUTH_PROTOCOL_HTTP, 8},
  };
  const int32_t ids[] = {0, 1, -1, INT32_MAX};
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    config->protocol = r.protocol;
    config->schemes = r.schemes;
    for (int32_t id : ids) {
      EXPECT_EQ(take(auth_create_challenge(config, id)), nullptr);
      EXPECT_EQ(take(auth_create_challenge_ex(config, id, &g_nonces)), nullptr);
    }
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(g_nonces.calls, 0);
  }
}

/* A caller's configuration that cannot give a challenge the server could
 * verify an answer to leaves no context and costs no nonce. */
TEST_F(Challenge, EmptiedListsGiveNullAndLeaveNoContext) {
  stringlist_free(&config->algorithms);
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(contexts(), 0u);
  EXPECT_EQ(g_nonces.calls, 0);

  TearDown();
  SetUp();
  stringlist_free(&config->qops);
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(contexts(), 0u);
  EXPECT_EQ(g_nonces.calls, 0);
}

TEST_F(Challenge, NoNonceNoChallenge) {
  g_nonces.fail = true;
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(g_nonces.calls, 1);
  config->nonce_cb = empty_nonce_cb;
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  config->nonce_cb = nullptr;
  EXPECT_EQ(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(contexts(), 0u);
}

TEST_F(Challenge, EachChallengeIssuesItsOwnNonce) {
  config->nonce_cb = auth_default_nonce_cb;
  text_ptr first = take(auth_create_challenge(config, 5));
  text_ptr second = take(auth_create_challenge(config, 5));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STRNE(first.get(), second.get());
  EXPECT_EQ(contexts(), 2u);
  for (const char *value : {first.get(), second.get()}) {
    const char *n = strstr(value, "nonce=\"") + 7;
    const std::string nonce(n, strchr(n, '"'));
    auth_connection_ctx *ctx = auth___get_server_connection_ctx(config, nonce.c_str(), 5);
    ASSERT_NE(ctx, nullptr) << value;
    EXPECT_EQ(std::string(ctx->nonce), nonce);
  }
}

TEST_F(Challenge, FullTableGivesWayAndNoRoomRefusesDigestButNotBasic) {
  for (int32_t id = 0; id < 32; ++id) ASSERT_NE(take(auth_create_challenge(config, id)), nullptr) << id;
  EXPECT_EQ(contexts(), 32u);
  EXPECT_NE(take(auth_create_challenge(config, 99)), nullptr) << "the oldest unanswered nonce gives way";
  EXPECT_EQ(contexts(), 32u);

  config->max_contexts = 0;
  const int calls = g_nonces.calls;
  EXPECT_EQ(take(auth_create_challenge(config, 100)), nullptr) << "no room at all";
  EXPECT_EQ(g_nonces.calls, calls) << "a refusal must not cost a nonce";
  EXPECT_EQ(contexts(), 32u);

  config->schemes = AUTH_SCHEME_BASIC;
  text_ptr basic = take(auth_create_challenge(config, 100));
  ASSERT_NE(basic, nullptr);
  EXPECT_STREQ(basic.get(), "Basic realm=\"home\"");
}

TEST_F(Challenge, HandsTheCallbackArgumentOn) {
  int marker = 0;
  g_nonces.last_arg = &g_nonces;
  ASSERT_NE(take(auth_create_challenge(config, 1)), nullptr);
  EXPECT_EQ(g_nonces.last_arg, nullptr);
  ASSERT_NE(take(auth_create_challenge_ex(config, 1, &marker)), nullptr);
  EXPECT_EQ(g_nonces.last_arg, &marker);
  ASSERT_NE(take(auth___create_authenticate_header_digest_ex(config, 1, &g_nonces)), nullptr);
  EXPECT_EQ(g_nonces.last_arg, &g_nonces);
}

/* Realm and opaque are the configuration's, whatever their bytes: each
 * quote and backslash goes out as a quoted-pair, so no value can end its
 * quoted string early or add a directive, and the library's own client
 * reads back the values as configured. */
TEST_F(Challenge, QuotesAndBackslashesInRealmAndOpaqueAreEscaped) {
  struct row {
    const char *reason;
    const char *realm, *opaque;
    const char *realm_written, *opaque_written; /* inside the quotes */
  };
  const row rows[] = {
      {"a quote in the realm", "a\"b", "", "a\\\"b", ""},
      {"a backslash in the realm", "a\\b", "", "a\\\\b", ""},
      {"a backslash at the end would escape the closing quote", "end\\", "", "end\\\\", ""},
      {"a realm that tries to add a directive", "x\", stale=true, realm=\"y", "",
       "x\\\", stale=true, realm=\\\"y", ""},
      {"commas need no escaping", "a,b, c", "1,2", "a,b, c", "1,2"},
      {"quote and backslash in the opaque", "home", "o\"p\\q", "home", "o\\\"p\\\\q"},
      {"an opaque that is nothing but a quote", "home", "\"", "home", "\\\""},
      {"bytes above ASCII go as they are", "Z\xc3\xbcrich", "", "Z\xc3\xbcrich", ""},
      {"a long value is escaped all along", "0123456789\"0123456789\\0123456789\"", "",
       "0123456789\\\"0123456789\\\\0123456789\\\"", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    TearDown();
    SetUp();
    g_nonces.fixed = kNonce;
    set_realm(config, r.realm);
    set_opaque(config, r.opaque);
    const std::string realm = std::string("realm=\"") + r.realm_written + "\"";
    const std::string opaque = *r.opaque ? std::string(",opaque=\"") + r.opaque_written + "\"" : "";
    const std::string written = realm + ",nonce=\"" + kNonce + "\"" + opaque + ",algorithm=";

    text_ptr digest = take(auth_create_challenge(config, 7));
    ASSERT_NE(digest, nullptr);
    EXPECT_EQ(std::string(digest.get()), "Digest " + written + "MD5,qop=\"auth\"");
    read_back back = client_reads(digest.get());
    EXPECT_EQ(back.code, AUTH_OK) << digest.get();
    EXPECT_EQ(back.realm, r.realm);
    EXPECT_EQ(back.opaque, r.opaque);
    EXPECT_EQ(login(config, digest.get()), AUTH_OK) << "the answer carries the values back";

    /* One challenge per algorithm: each carries the same values. */
    stringlist_free(&config->algorithms);
    ASSERT_EQ(stringlist_append_string(&config->algorithms, "SHA-256"), 0);
    ASSERT_EQ(stringlist_append_string(&config->algorithms, "MD5"), 0);
    char **list = nullptr;
    size_t count = 0;
    ASSERT_EQ(auth_create_challenges(config, 7, nullptr, &list, &count), AUTH_OK);
    ASSERT_EQ(count, 2u);
    const char *algorithms[] = {"SHA-256", "MD5"};
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(std::string(list[i]), "Digest " + written + algorithms[i] + ",qop=\"auth\"");
      back = client_reads(list[i], algorithms[i]);
      EXPECT_EQ(back.code, AUTH_OK) << list[i];
      EXPECT_EQ(back.realm, r.realm);
      EXPECT_EQ(back.opaque, r.opaque);
    }
    auth_free_challenges(list);

    config->schemes = AUTH_SCHEME_BASIC;
    text_ptr basic = take(auth_create_challenge(config, 7));
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(std::string(basic.get()), "Basic " + realm);
    back = client_reads(basic.get());
    EXPECT_EQ(back.code, AUTH_OK) << basic.get();
    EXPECT_EQ(back.realm, r.realm);
  }
}

/* A control character cannot stand in a header value, quoted or not (CR
 * and LF would end the header): such a configuration gets no challenge,
 * and costs no nonce. Basic writes no opaque and no qop. */
TEST_F(Challenge, ControlCharactersInWrittenValuesGiveNoChallenge) {
  struct row {
    const char *reason;
    const char *realm, *opaque, *more_qop;
    bool basic_refused;
  };
  const row rows[] = {
      {"CR LF in the realm would add a header", "home\r\nSet-Cookie: x=1", "", nullptr, true},
      {"a lone LF in the realm", "a\nb", "", nullptr, true},
      {"a tab in the realm", "a\tb", "", nullptr, true},
      {"DEL in the realm", "a\x7f", "", nullptr, true},
      {"a control character at the start of a long realm", "\x01" "abcdefghijklmnop", "", nullptr, true},
      {"CR in the opaque", "home", "o\rp", nullptr, false},
      {"LF at the end of the opaque", "home", "abc\n", nullptr, false},
      {"a qop that is no token", "home", "", "auth\",x=\"", false},
      {"a qop with CR LF", "home", "", "auth\r\nX: 1", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.reason);
    TearDown();
    SetUp();
    set_realm(config, r.realm);
    set_opaque(config, r.opaque);
    if (r.more_qop) {
      ASSERT_EQ(stringlist_append_string(&config->qops, r.more_qop), 0);
    }
    EXPECT_EQ(take(auth_create_challenge(config, 7)), nullptr);
    EXPECT_EQ(take(auth_create_challenge_ex(config, 7, nullptr)), nullptr);

    char **list = reinterpret_cast<char **>(1);
    size_t count = 9;
    EXPECT_EQ(auth_create_challenges(config, 7, nullptr, &list, &count), AUTH_ERR_BAD_VALUE) << "MD5 only";
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(stringlist_append_string(&config->algorithms, "SHA-256"), 0);
    EXPECT_EQ(auth_create_challenges(config, 7, nullptr, &list, &count), AUTH_ERR_BAD_VALUE) << "with SHA-256";
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(g_nonces.calls, 0);

    config->schemes = AUTH_SCHEME_BASIC;
    text_ptr basic = take(auth_create_challenge(config, 7));
    EXPECT_EQ(basic == nullptr, r.basic_refused);
    EXPECT_EQ(auth_create_challenges(config, 7, nullptr, &list, &count),
              r.basic_refused ? AUTH_ERR_BAD_VALUE : AUTH_OK);
    auth_free_challenges(list);
  }
}

/* The algorithm of the single challenge stands unquoted: it must be a
 * token. */
TEST_F(Challenge, AlgorithmThatIsNoTokenGivesNoChallenge) {
  for (const char *name : {"MD5\r\nX: 1", "MD5,qop=\"auth-int\"", "", "MD5 x"}) {
    SCOPED_TRACE(name);
    stringlist_free(&config->algorithms);
    ASSERT_EQ(stringlist_append_string(&config->algorithms, name), 0);
    EXPECT_EQ(take(auth_create_challenge(config, 7)), nullptr);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(g_nonces.calls, 0);
  }
}

TEST(ChallengeBasic, NullRealmIsWrittenEmpty) {
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->realm, nullptr);
  text_ptr value = take(auth___create_authenticate_header_basic_ex(client));
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value.get(), "Basic realm=\"\"");
  auth_free_config(client);
}

}  // namespace
