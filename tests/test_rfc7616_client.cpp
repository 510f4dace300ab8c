/* RFC 7616 as a client meets it: the form it gives a user name, its choice
 * among several challenges, algorithm names in any letter case, and round
 * trips for every algorithm with auth and auth-int. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "rfc7616.h"
#include "zelauth.h"

namespace {

using namespace rfc7616;

/* The form the client gives a user name, by what the challenge offers. */
TEST(Rfc7616, ClientWritesTheUserNameForm) {
  const std::string ext = "UTF-8''J%C3%A4s%C3%B8n%20Doe";
  struct row {
    const char *offers;  // directives after the challenge's own
    const char *user;
    const char *directive_name;  // null: refused with AUTH_ERR_BAD_VALUE
    std::string value;
    const char *why;
  } const rows[] = {
      {",charset=UTF-8", kUser2, "username*", ext, "charset offered: username*"},
      {",charset=utf-8", kUser2, "username*", ext, "the charset name ignores case"},
      {",charset=\"UTF-8\"", kUser2, "username*", ext, "a quoted charset, as lighttpd sends it"},
      {"", kUser2, "username", kUser2, "no charset: the bytes in the quoted string"},
      {",charset=ISO-8859-1", kUser2, "username", kUser2, "a charset other than UTF-8 is no offer"},
      {",charset=UTF-8", "Mufasa", "username", "Mufasa", "ASCII needs no username*"},
      {",charset=UTF-8", "a%'b\xC3\xA4", "username*", "UTF-8''a%25%27b%C3%A4", "% and ' are encoded too"},
      {",charset=UTF-8,userhash=true", kUser2, "username", kUserhash2, "userhash=true: the hash, never username*"},
      {",userhash=TRUE", kUser2, "username", kUserhash2, "true in capitals"},
      {",charset=UTF-8,userhash=false", kUser2, "username*", ext, "userhash=false"},
      {",charset=UTF-8", "J\xE4s\xF8n", nullptr, "", "Latin-1 bytes cannot go as UTF-8"},
      {",charset=UTF-8", "tab\there", nullptr, "", "nor a control character"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.why);
    auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
    ASSERT_NE(client, nullptr);
    set_list(&client->algorithms, {"SHA-512-256"});
    const std::string challenge =
        std::string("Digest realm=\"api@example.org\",nonce=\"n\",qop=\"auth\",algorithm=SHA-512-256") + c.offers;
    auth_request *r = nullptr;
    ASSERT_EQ(auth_parse_from_challenge(client, "GET", "/", challenge.c_str(), nullptr, &r), AUTH_OK);
    ASSERT_EQ(auth_request_set_credentials(r, c.user, "p"), AUTH_OK);
    char *out = nullptr;
    const auth_error rc = auth_create_response(r, &out);
    const std::string written = out ? take(out) : "";
    if (c.directive_name) {
      EXPECT_EQ(rc, AUTH_OK);
      EXPECT_EQ(directive(written, c.directive_name), c.value) << written;
      EXPECT_EQ(directive(written, "userhash"), c.value == kUserhash2 ? "true" : "(absent)");
    } else {
      EXPECT_EQ(rc, AUTH_ERR_BAD_VALUE) << written;
    }
    auth_free_request(r);
    auth_free_config(client);
  }
}

/* The client's choice among several challenges, in one header value and
 * in several. */
TEST(Rfc7616, ClientTakesTheStrongestAcceptedChallenge) {
  struct row {
    std::vector<const char *> offered;  // algorithms; "Basic" for a Basic challenge
    std::vector<const char *> accepted;
    const char *want;  // the algorithm answered, "Basic", or an error text
    const char *why;
  } const rows[] = {
      {{"MD5", "SHA-256", "SHA-512-256"}, {"MD5", "SHA-256", "SHA-512-256"}, "SHA-512-256", "strongest first"},
      {{"SHA-512-256", "SHA-256"}, {"MD5", "SHA-256"}, "SHA-256", "the strongest the client accepts"},
      {{"SHA-256", "SHA-256-sess", "MD5-sess"}, {"SHA-256", "SHA-256-sess", "MD5-sess"}, "SHA-256-sess",
       "the -sess form where offered"},
      {{"MD5", "MD5-sess"}, {"MD5", "MD5-sess"}, "MD5-sess", "also for MD5"},
      {{"Basic", "MD5"}, {"MD5"}, "MD5", "Digest over Basic"},
      {{"SHA-1", "Basic"}, {"MD5"}, "Basic", "Basic when no Digest challenge is accepted"},
      {{"SHA-1", "SHA-512-256"}, {"MD5"}, "Failed: Algorithm is not supported.", "nothing accepted"},
      {{"SHA-512-256;auth-int", "SHA-256"}, {"SHA-256", "SHA-512-256"}, "SHA-256",
       "the strongest the client can answer: it has no auth-int"},
      {{"SHA-256-sess;", "MD5"}, {"MD5", "SHA-256-sess"}, "MD5", "a -sess challenge without qop has no answer"},
      {{"SHA-256;auth-int", "SHA-512-256;auth-int"}, {"SHA-256", "SHA-512-256"}, "Failed: Quality of protection was not offered.",
       "none answerable: the strongest one's refusal"},
      // An algorithm given twice is answered with its last value, so the
      // choice ranks that one: it ranked the first.
      {{"SHA-256,algorithm=MD5", "SHA-256"}, {"MD5", "SHA-256"}, "SHA-256",
       "a challenge that names SHA-256 and then MD5 ranks as MD5"},
      {{"SHA-1,algorithm=MD5", "Basic"}, {"MD5"}, "MD5", "one that names SHA-1 and then MD5 is answered with MD5"},
      // The choice reads a challenge as the intake reads it: a vertical
      // tab is white space around a value (it ranked the challenge 0).
      {{"MD5", "\vSHA-256"}, {"MD5", "SHA-256"}, "SHA-256", "white space other than space and tab before the value"},
      // A challenge the parser refuses (a token without '=') has no answer,
      // and the one beside it does (it was chosen, and ended the choice
      // with out of memory).
      {{"SHA-256,\"q\"", "MD5"}, {"MD5", "SHA-256"}, "MD5", "the strongest one cannot be read"},
  };
  for (const row &c : rows) {
    std::vector<std::string> values;
    for (const std::string a : c.offered) {  // "algorithm;qop" for another qop offer ("" for none)
      const size_t semi = a.find(';');
      const std::string qop = semi == std::string::npos ? "auth" : a.substr(semi + 1);
      values.push_back(a == "Basic" ? std::string("Basic realm=\"r\"")
                                    : "Digest realm=\"r\",nonce=\"n\"" + (qop.empty() ? "" : ",qop=\"" + qop + "\"") +
                                          ",algorithm=" + a.substr(0, semi));
    }
    std::string joined;
    for (const std::string &v : values) joined += (joined.empty() ? "" : ", ") + v;
    std::vector<const char *> several;
    for (const std::string &v : values) several.push_back(v.c_str());
    for (int form = 0; form < 2; ++form) {
      SCOPED_TRACE(std::string(c.why) + (form ? ", several values" : ", one value"));
      auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
      ASSERT_NE(client, nullptr);
      set_list(&client->algorithms, c.accepted);
      auth_request *r = nullptr;
      const char *one = joined.c_str();
      const auth_error rc = form ? auth_parse_from_challenges(client, "GET", "/", several.data(), several.size(), nullptr, &r)
                                 : auth_parse_from_challenge(client, "GET", "/", one, nullptr, &r);
      const std::string got = rc != AUTH_OK                   ? auth_error2str(rc)
                              : r->scheme == AUTH_SCHEME_BASIC ? "Basic"
                                                               : auth_request_get_algorithm(r);
      EXPECT_EQ(got, c.want);
      auth_free_request(r);
      auth_free_config(client);
    }
  }
}

/* The choice reads at most 16 challenges: more are refused, in one value
 * or in several, whatever their schemes. */
TEST(Rfc7616, ClientReadsAtMostSixteenChallenges) {
  for (const size_t n : {size_t{16}, size_t{17}}) {
    std::vector<std::string> values(n - 1, "Bearer realm=\"api\"");
    values.push_back("Digest realm=\"r\",nonce=\"n\",qop=\"auth\"");
    std::string joined;
    for (const std::string &v : values) joined += (joined.empty() ? "" : ", ") + v;
    std::vector<const char *> several;
    for (const std::string &v : values) several.push_back(v.c_str());
    for (int form = 0; form < 2; ++form) {
      SCOPED_TRACE(testing::Message() << n << " challenges" << (form ? ", several values" : ", one value"));
      auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
      ASSERT_NE(client, nullptr);
      auth_request *r = nullptr;
      const auth_error rc = form ? auth_parse_from_challenges(client, "GET", "/", several.data(), several.size(), nullptr, &r)
                                 : auth_parse_from_challenge(client, "GET", "/", joined.c_str(), nullptr, &r);
      EXPECT_EQ(rc, n <= 16 ? AUTH_OK : AUTH_ERR_BAD_HEADER);
      auth_free_request(r);
      auth_free_config(client);
    }
  }
}

/* Algorithm names in any letter case, "-SESS" included, on both ends: the
 * answer is the one the name in its RFC spelling gives. */
TEST(Rfc7616, AlgorithmNamesIgnoreCaseOnBothEnds) {
  struct row {
    const char *server, *client, *canonical, *why;
  } const rows[] = {
      {"sha-256-SESS", "SHA-256-sess", "SHA-256-sess", "server lists it in other letters"},
      {"SHA-512-256-sess", "sha-512-256-Sess", "SHA-512-256-sess", "client lists it in other letters"},
      {"Sha-512-256", "SHA-512-256", "SHA-512-256", "without -sess"},
      {"md5-SESS", "MD5-sess", "MD5-sess", "MD5 too"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.why);
    auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "r");
    auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
    ASSERT_TRUE(server && client);
    set_list(&server->algorithms, {c.server, "SHA-256"});
    set_list(&client->algorithms, {c.client});
    const std::string value = answer_to(server, 3, client, "GET", "/x", "u", "p");
    ASSERT_NE(value, "");
    EXPECT_EQ(directive(value, "algorithm"), c.server) << "the challenge's spelling";

    // The response that the RFC spelling gives for the same fields.
    auth_request *ref = auth_create_request(auth_create_map_for_request());
    ASSERT_NE(ref, nullptr);
    ref->scheme = AUTH_SCHEME_DIGEST;
    const std::string ha1 = take(auth_calc_password_hash(c.canonical, "r", "u", "p"));
    const std::string nonce = directive(value, "nonce"), cnonce = directive(value, "cnonce");
    const std::pair<auth_hdrfield, const char *> fields[] = {
        {AUTH_HDRFIELD_ALGORITHM, c.canonical}, {AUTH_HDRFIELD_NONCE, nonce.c_str()},
        {AUTH_HDRFIELD_CNONCE, cnonce.c_str()}, {AUTH_HDRFIELD_QOP, "auth"},
        {AUTH_HDRFIELD_NC, "00000001"},        {AUTH_HDRFIELD_METHOD, "GET"},
        {AUTH_HDRFIELD_URI, "/x"},             {AUTH_HDRFIELD_PASSWORD_HASH, ha1.c_str()},
    };
    for (auto &f : fields) ASSERT_EQ(auth___request_set(ref, f.first, f.second), 1);
    EXPECT_EQ(directive(value, "response"), take(auth___calc_http_digest_response(ref)));
    auth_free_request(ref);

    auth_request *r = nullptr;
    ASSERT_EQ(auth_parse_from_response(server, "GET", value.c_str(), 3, &r), AUTH_OK);
    EXPECT_EQ(ha1.size(), auth_algorithm_hex_length(auth_request_get_algorithm(r)));
    EXPECT_EQ(auth_verify_request(r, ha1.c_str()), AUTH_OK);
    auth_free_request(r);
    auth_free_config(server);
    auth_free_config(client);
  }
}

/* Every algorithm, with auth and auth-int, through both ends. */
TEST(Rfc7616, RoundTripsForEveryAlgorithm) {
  const char *algorithms[] = {"MD5", "MD5-sess", "SHA-256", "SHA-256-sess", "SHA-512-256", "SHA-512-256-sess"};
  const char body[] = "{\"a\":1}";
  for (const char *algorithm : algorithms) {
    for (const char *qop : {"auth", "auth-int"}) {
      SCOPED_TRACE(std::string(algorithm) + " " + qop);
      auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "r");
      auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
      ASSERT_TRUE(server && client);
      set_list(&server->algorithms, {"SHA-512-256", algorithm});
      set_list(&server->qops, {qop});
      set_list(&client->algorithms, {algorithm});
      set_list(&client->qops, {"auth", "auth-int"});
      std::string chosen;
      const std::string value = answer_to(server, 3, client, "PUT", "/x", "u", "p", &chosen, body);
      EXPECT_EQ(chosen, algorithm) << "the one the client accepts";
      ASSERT_NE(value, "");
      EXPECT_EQ(directive(value, "response").size(), auth_algorithm_hex_length(algorithm));

      auth_request *r = nullptr;
      ASSERT_EQ(auth_parse_from_response(server, "PUT", value.c_str(), 3, &r), AUTH_OK);
      if (auth_body_hash_needed(r)) {
        ASSERT_EQ(auth_set_body_hash(r, body, strlen(body)), AUTH_OK);
      }
      const std::string ha1 = take(auth_calc_password_hash(auth_request_get_algorithm(r), "r", "u", "p"));
      EXPECT_EQ(auth_verify_request(r, ha1.c_str()), AUTH_OK);
      auth_free_request(r);
      auth_free_config(server);
      auth_free_config(client);
    }
  }
}

}  // namespace
