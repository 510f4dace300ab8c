/* Challenges: the exact WWW-Authenticate values, what the server's own
 * client reads back from them, and values that cannot be written as they
 * are (escaped quotes and backslashes; refused control characters and an
 * algorithm that is no token). */
#include <gtest/gtest.h>

#include <string>

#include "challenge_fixture.h"
#include "rfc2617.h"
#include "zelauth.h"

namespace {

using rfc2617::kNonce;

// The copy has to come from slab_dstrdup because the old value is released with
// slab_cbcontext_free. The old value goes first, so the argument must not point into
// config->opaque. Null leaves the configuration with no opaque.
void set_opaque(auth_config *config, const char *opaque) {
  slab_cbcontext_free(config->opaque);
  config->opaque = opaque ? slab_dstrdup(opaque, "test", __LINE__) : nullptr;
}

// Has no case for null, unlike set_opaque: callers pass a real string, and not the configuration's
// own realm.
void set_realm(auth_config *config, const char *realm) {
  slab_cbcontext_free(config->realm);
  config->realm = slab_dstrdup(realm, "test", __LINE__);
}

TEST_F(Challenge, WritesTheDocumentedValues) {
  struct row {
    const char *reason;
    int32_t schemes;
    const char *opaque; /* null: keep the default "" */
    const char *more_algorithm;
    const char *more_qop;
    const char *expected; /* N stands for the issued nonce */
    // Doubles as the expected number of nonce calls: a Digest challenge costs one context and one
    // nonce, a Basic one neither.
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
    // GoogleTest runs these once for a whole test, so each row calls them itself to start with
    // default lists, an empty table and a nonce count of 0.
    TearDown();
    SetUp();
    g_nonces.fixed = kNonce;
    config->schemes = r.schemes;
    if (r.opaque) set_opaque(config, r.opaque);
    // Appended behind the default MD5, so the first entry stays the one that is named.
    if (r.more_algorithm) {
      ASSERT_EQ(stringlist_append_string(&config->algorithms, r.more_algorithm), 0);
    }
    if (r.more_qop) {
      ASSERT_EQ(stringlist_append_string(&config->qops, r.more_qop), 0);
    }

    text_ptr value = take(auth_create_challenge(config, 7));
    ASSERT_NE(value, nullptr);
    std::string expected = r.expected;
    // Searches with the quotes included so that no other N can match. The 9 is the length of
    // nonce="N". The Basic row has no nonce and is left as it is.
    const size_t at = expected.find("nonce=\"N\"");
    if (at != std::string::npos) expected.replace(at, 9, std::string("nonce=\"") + kNonce + "\"");
    EXPECT_EQ(std::string(value.get()), expected);
    EXPECT_EQ(contexts(), r.contexts_after);
    EXPECT_EQ(g_nonces.calls, static_cast<int>(r.contexts_after));
  }
}

/* What the library's own client reads from a challenge: realm and opaque,
 * or the refusal. */
struct read_back {
  auth_error code;
  std::string realm, opaque;
};

// The client accepts exactly one algorithm, since its default list is replaced; a challenge
// written for another one is refused, which shows up in code.
read_back client_reads(const char *challenge, const char *algorithm = "MD5") {
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  EXPECT_NE(client, nullptr);
  // A returned value stands in for ASSERT_NE, which GoogleTest allows only in functions that
  // return void.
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
  // The id 7 must be the one the challenge was issued with, because the server finds its context
  // by nonce and client id together.
  code = auth_parse_from_response(server, "GET", answer, 7, &request);
  free(answer);
  if (code == AUTH_OK) {
    // Hashed from the realm as configured, with no escapes. The login succeeds only if the client
    // undid the escaping before it hashed: for a"b both sides must hash the three characters, not
    // the four on the wire.
    text_ptr ha1 = take(auth_calc_password_hash("MD5", server->realm, "u", "p"));
    code = auth_verify_request(request, ha1.get());
  }
  auth_free_request(request);
  return code;
}

/* Realm and opaque are the configuration's, whatever their bytes: each
 * quote and backslash goes out as a quoted-pair, so no value can end its
 * quoted string early or add a directive, and the library's own client
 * reads back the values as configured. */
TEST_F(Challenge, QuotesAndBackslashesInRealmAndOpaqueAreEscaped) {
  // Each row gives a value twice, as configured and as it must look between the quotes. The three
  // characters a"b are written as four, with a backslash before the quote; a lone backslash
  // becomes two.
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
    // An empty opaque sends no directive at all, so nothing may stand between nonce and algorithm.
    const std::string opaque = *r.opaque ? std::string(",opaque=\"") + r.opaque_written + "\"" : "";
    // The part shared by the single challenge and the list. It stops after "algorithm=" so that
    // each check can add its own name.
    const std::string written = realm + ",nonce=\"" + kNonce + "\"" + opaque + ",algorithm=";

    text_ptr digest = take(auth_create_challenge(config, 7));
    ASSERT_NE(digest, nullptr);
    EXPECT_EQ(std::string(digest.get()), "Digest " + written + "MD5,qop=\"auth\"");
    read_back back = client_reads(digest.get());
    EXPECT_EQ(back.code, AUTH_OK) << digest.get();
    EXPECT_EQ(back.realm, r.realm);
    EXPECT_EQ(back.opaque, r.opaque);
    // Has to run before the algorithm list is changed below, as it checks the answer against the
    // MD5 hash and uses a client with default settings.
    EXPECT_EQ(login(config, digest.get()), AUTH_OK) << "the answer carries the values back";

    /* One challenge per algorithm: each carries the same values. */
    stringlist_free(&config->algorithms);
    // The order matters: challenges come out in the order of this list, SHA-256 first.
    ASSERT_EQ(stringlist_append_string(&config->algorithms, "SHA-256"), 0);
    ASSERT_EQ(stringlist_append_string(&config->algorithms, "MD5"), 0);
    char **list = nullptr;
    size_t count = 0;
    ASSERT_EQ(auth_create_challenges(config, 7, nullptr, &list, &count), AUTH_OK);
    ASSERT_EQ(count, 2u);
    const char *algorithms[] = {"SHA-256", "MD5"};
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(std::string(list[i]), "Digest " + written + algorithms[i] + ",qop=\"auth\"");
      // The client is set up for the algorithm of this very challenge, or it would refuse it.
      back = client_reads(list[i], algorithms[i]);
      EXPECT_EQ(back.code, AUTH_OK) << list[i];
      EXPECT_EQ(back.realm, r.realm);
      EXPECT_EQ(back.opaque, r.opaque);
    }
    // One call releases the array and the strings in it.
    auth_free_challenges(list);

    config->schemes = AUTH_SCHEME_BASIC;
    text_ptr basic = take(auth_create_challenge(config, 7));
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(std::string(basic.get()), "Basic " + realm);
    // The opaque is not compared here, since a Basic challenge does not carry it.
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
    // True for the realm rows alone, the realm being the one configured value that Basic writes.
    bool basic_refused;
  };
  // The literal "\x01" is closed before the letters that follow, because a hex escape takes in as
  // many hex digits as it finds and would swallow a to f. The bad qop values come second in their
  // list, behind the default "auth", so checking the first entry would not be enough.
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

    // Values that no call would leave by chance: null and 0 afterwards prove that the out
    // arguments are reset on failure too.
    char **list = reinterpret_cast<char **>(1);
    size_t count = 9;
    EXPECT_EQ(auth_create_challenges(config, 7, nullptr, &list, &count), AUTH_ERR_BAD_VALUE) << "MD5 only";
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);
    // With a second algorithm the call must still fail as a whole, not return the challenges it
    // could have made for one of them.
    ASSERT_EQ(stringlist_append_string(&config->algorithms, "SHA-256"), 0);
    EXPECT_EQ(auth_create_challenges(config, 7, nullptr, &list, &count), AUTH_ERR_BAD_VALUE) << "with SHA-256";
    EXPECT_EQ(list, nullptr);
    // Checked after four refused attempts: the values are tested before a nonce is asked for or a
    // context is made.
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(g_nonces.calls, 0);

    // The bad opaque or qop is still configured, but it no longer matters once only Basic is
    // offered.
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
  // CR LF would end the header, a comma would start a new directive, and a space or an empty name
  // is no token either.
  for (const char *name : {"MD5\r\nX: 1", "MD5,qop=\"auth-int\"", "", "MD5 x"}) {
    SCOPED_TRACE(name);
    // Leaves the tested name as the single entry, so there is no good algorithm to fall back on.
    // No reset is needed between rounds, as a refusal leaves both counts at 0.
    stringlist_free(&config->algorithms);
    ASSERT_EQ(stringlist_append_string(&config->algorithms, name), 0);
    EXPECT_EQ(take(auth_create_challenge(config, 7)), nullptr);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(g_nonces.calls, 0);
  }
}

// Uses a client configuration because its realm starts as null, while the fixture's server has
// "home". The Basic writer is called directly and must put an empty quoted string, since a Basic
// challenge without a realm directive would be refused by the client.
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
