/* Challenges found in one WWW-Authenticate value, their parameters, and
 * the client's acceptance of an algorithm. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/challenge_select.h"

namespace {

using namespace zelauth_internal;

// Copies each span found in value into a string of its own, so that a whole result can be compared
// with a list. There is room for four spans.
std::vector<std::string> split(const char *value) {
  challenge_span spans[4];
  const size_t n = split_challenges(value, spans, 4);
  // A count above the room tells that not all challenges fitted. Without this return the loop
  // below would index past spans[3], as it would for the row with five challenges.
  if (n > 4) return {"too many"};
  std::vector<std::string> out;
  // A span is half open: end points one past the last character, so the length is end - begin and
  // no terminator is needed.
  for (size_t i = 0; i < n; ++i) out.emplace_back(spans[i].begin, spans[i].end);
  return out;
}

TEST(ChallengeSplit, FindsEachChallenge) {
  struct row {
    const char *value;
    // The expected text is exact to the character: separating commas and the white space around
    // them are left out, while white space inside a challenge, as in "realm = ", stays as it was.
    std::vector<std::string> want;
    const char *why;
  } const rows[] = {
      {"Digest realm=\"r\", nonce=\"n\"", {"Digest realm=\"r\", nonce=\"n\""}, "one challenge"},
      {"Digest realm=\"r\",algorithm=SHA-256, Digest realm=\"r\",algorithm=MD5",
       {"Digest realm=\"r\",algorithm=SHA-256", "Digest realm=\"r\",algorithm=MD5"}, "two Digest challenges"},
      {"Basic realm=\"a, Digest b=c\", Digest realm=\"r\"", {"Basic realm=\"a, Digest b=c\"", "Digest realm=\"r\""},
       "a comma inside quotes splits nothing"},
      {"Basic realm=\"a\\\", Digest x\", Digest realm=\"r\"",
       {"Basic realm=\"a\\\", Digest x\"", "Digest realm=\"r\""}, "an escaped quote does not close the string"},
      {"Negotiate, Digest realm = \"r\" , qop=auth,", {"Negotiate", "Digest realm = \"r\" , qop=auth"},
       "a bare scheme; white space around '='; a trailing comma"},
      {"Newauth abc==, Digest realm=\"r\"", {"Newauth abc==", "Digest realm=\"r\""}, "a token68 challenge"},
      {"Digest realm=\"r\" ,, , Basic realm=\"b\"", {"Digest realm=\"r\"", "Basic realm=\"b\""},
       "empty elements and white space between two challenges belong to neither"},
      {"A x=1, B y=2, C z=3, D w=4, E v=5", {"too many"}, "more than the caller's room"},
      {"", {}, "nothing"},
  };
  for (const row &r : rows) EXPECT_EQ(split(r.value), r.want) << r.why;
}

TEST(ChallengeSplit, ReadsParametersOfOneChallenge) {
  const char value[] = "Digest realm=\"a\\\"b\", Algorithm = SHA-256 ,qop=\"auth, auth-int\", Basic realm=\"x\"";
  challenge_span spans[2];
  ASSERT_EQ(split_challenges(value, spans, 2), 2u);
  // Reused by the calls below, so each text check must follow its own call before the next one
  // overwrites the buffer.
  char v[16];
  // The result is the length of the value without its terminator: "SHA-256" has 7 characters.
  EXPECT_EQ(challenge_param(spans[0], "algorithm", v, sizeof v), 7u);
  EXPECT_STREQ(v, "SHA-256") << "name ignores case, white space trimmed";
  // The length is counted after unescaping: the header holds the four characters a\"b, the value
  // only three.
  EXPECT_EQ(challenge_param(spans[0], "realm", v, sizeof v), 3u);
  EXPECT_STREQ(v, "a\"b") << "quoted-pair unescaped";
  // With room for 5 bytes, four characters and the terminator fit, so v holds "auth" while the
  // result is 14, the length of "auth, auth-int". A result not below the size passed in therefore
  // means the text was cut.
  EXPECT_EQ(challenge_param(spans[0], "qop", v, 5), 14u) << "the full length when truncated";
  EXPECT_STREQ(v, "auth");
  // A missing parameter gives the largest size_t, not 0, so it cannot be mistaken for an empty
  // value. It also fails a check of the form "result < size".
  EXPECT_EQ(challenge_param(spans[0], "nonce", v, sizeof v), static_cast<size_t>(-1));
  EXPECT_EQ(challenge_param(spans[1], "algorithm", v, sizeof v), static_cast<size_t>(-1))
      << "the next challenge's parameters are its own";
  EXPECT_EQ(challenge_scheme(spans[0]), AUTH_SCHEME_DIGEST);
  EXPECT_EQ(challenge_scheme(spans[1]), AUTH_SCHEME_BASIC);
}

/* The choice ranks a challenge by its algorithm as challenge_param reads
 * it, and the intake then answers it as the header parser reads it: on
 * the forms servers write and on odd ones, the two readings must be one. */
TEST(ChallengeSplit, ParametersReadAsTheIntakeReadsThem) {
  struct row {
    const char *param;
    const char *why;
  } const rows[] = {
      {"algorithm=SHA-256", "a token"},
      {"algorithm=\"SHA-256\"", "a quoted string"},
      {"algorithm = SHA-256", "white space around '='"},
      {"algorithm\t=\tSHA-256 ", "tabs, and a space at the end"},
      {"algorithm=\"SHA-256\" ", "a space after the closing quote"},
      {"ALGORITHM=SHA-256", "the name in capitals"},
      {"algorithm=\" SHA-256 \"", "white space inside quotes is the value's"},
      {"algorithm=\"SHA\\-256\"", "a quoted-pair"},
      {"algorithm=\"a\\\"b\"", "an escaped quote"},
      {"algorithm=\"\"", "an empty quoted string"},
      {"algorithm=", "an empty value"},
      {"algorithm=MD5, algorithm=SHA-256", "given twice: the last"},
      // Forms where the choice once had a reading of its own.
      {"algorithm=\"SHA-256", "an unclosed quote"},
      {"algorithm=\vSHA-256", "a vertical tab before the value: white space to the parser"},
      {"algorithm=SHA-256\v", "a vertical tab after the value"},
      {"algorithm=\"SHA-256\"x", "a quoted value followed by more"},
      {"algorithm=\"SHA-256\\\"", "an escaped closing quote"},
      {"algorithm=\"x\"y\"", "a quote inside a quoted value"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    // The parameter goes last so that its odd ending is also the end of the value. In the row with
    // the unclosed quote, any text added after it would fall inside the quotes.
    const std::string value = std::string("Digest realm=\"r\",nonce=\"n\",") + r.param;
    challenge_span spans[2];
    // The comma in "algorithm=MD5, algorithm=SHA-256" must not start a second challenge, since a
    // name followed by '=' is a parameter; both then lie in spans[0].
    ASSERT_EQ(split_challenges(value.c_str(), spans, 2), 1u);
    char chosen[32];
    // Found and whole: not kNoParam, kUnreadable or kNoRoom, which the
    // intake's success below rules out.
    ASSERT_LT(challenge_param(spans[0], "algorithm", chosen, sizeof chosen), sizeof chosen);
    // The second reading: the header parser gets the whole value, not the span, and its stored
    // algorithm is compared with the text in chosen.
    auth_request *r_parsed = nullptr;
    ASSERT_EQ(auth___parse_from_http_header("GET", value.c_str(), &r_parsed), AUTH_OK);
    EXPECT_STREQ(chosen, auth___request_get(r_parsed, AUTH_HDRFIELD_ALGORITHM)) << r.param;
    auth_free_request(r_parsed);
  }
}

TEST(ChallengeSplit, ClientAcceptsListedAlgorithms) {
  auth_config *config = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_NE(config, nullptr);
  // Only SHA-256 is added here, yet the MD5 row expects true, so the list of a new client
  // configuration must already hold MD5.
  ASSERT_EQ(stringlist_append_string(&config->algorithms, "SHA-256"), 0);
  struct row {
    const char *algorithm;
    bool want;
    const char *why;
  } const rows[] = {
      {"MD5", true, "listed"},
      {"md5", true, "names ignore case"},
      {"sha-256", true, "names ignore case"},
      {"SHA-256-sess", false, "the -sess form is listed apart"},
      {"SHA-512-256", false, "not listed"},
      {"", false, "empty"},
  };
  // The whole name has to match: with "SHA-256" listed, "sha-256" is accepted but "SHA-256-sess"
  // is not, though it begins with a listed name.
  for (const row &r : rows) EXPECT_EQ(client_accepts(config, r.algorithm), r.want) << r.why;
  auth_free_config(config);
}

// Two challenges of known schemes call for a choice, but so does a single known one behind an
// unknown first: "Negotiate, Digest realm=..." gives true with only Digest known. One challenge
// alone gives false whatever its scheme.
TEST(ChallengeSplit, AChoiceNeedsTwoKnownChallenges) {
  struct row {
    const char *value;
    bool want;
    const char *why;
  } const rows[] = {
      {"Digest realm=\"r\",nonce=\"n\"", false, "one challenge"},
      {"Digest realm=\"r\",nonce", false, "a stray token after one challenge"},
      {"Digest realm=\"r\", Basic realm=\"r\"", true, "Digest and Basic"},
      {"Negotiate, Digest realm=\"r\"", true, "another scheme first"},
      {"Bearer realm=\"r\"", false, "one challenge of another scheme"},
      {"Basic realm=\"a\\\"b\", Digest realm=\"r\"", true, "an escaped quote closes no string"},
      {"Basic realm=\"a\\\\\", Digest realm=\"r\"", true, "an escaped backslash escapes no quote"},
      {"Digest realm=\"a, Basic b\"", false, "a comma inside quotes"},
      {"Digest realm=\"0123456789abcdefghij\",qop=auth,Basic x=1", true, "the second after long quotes"},
      {"Digest realm=\"r\\", false, "a backslash at the end"},
  };
  for (const row &r : rows) EXPECT_EQ(needs_choice(r.value), r.want) << r.why;
}

TEST(ChallengeSplit, AChoiceAsTheSplitFindsIt) {
  // needs_choice answers "one challenge" before splitting, scanning eight
  // bytes a step: on values made of the pieces that matter, at every
  // length around the steps, it answers as the split's challenges say.
  const char *const pieces[] = {"Digest", "Basic", "x",  " ",     "\t",  ",",    "\"", "\\", "=",
                                "a=1",    "realm=\"r,s\"", "q=\"a\\\"b,c\"", "Bearer t==", ", ", "abcdefgh"};
  // Taken from the array, so pieces can be added or removed without touching the draw below.
  constexpr size_t kPieces = sizeof pieces / sizeof pieces[0];
  // A fixed seed makes each run build the same 20000 values, so a failure can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator; the unsigned product wraps modulo 2^32 by design. The low
  // bits of such a sequence repeat after short periods, so the shift drops them and yields numbers
  // from 0 to 65535.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 20000; ++i) {
    std::string v;
    // The first draw sets the number of pieces, 0 to 9, so empty values occur too; each piece then
    // takes a draw of its own.
    for (uint32_t k = next() % 10; k > 0; --k) v += pieces[next() % kPieces];
    challenge_span spans[kMaxChallenges];
    const size_t n = split_challenges(v.c_str(), spans, kMaxChallenges);
    bool want = n >= 2;
    // With more challenges than spans the schemes cannot all be looked at, as reading spans[n - 1]
    // would leave the array; the expected answer then stays true.
    if (want && n <= kMaxChallenges) {
      size_t known = 0;
      // The comparison adds 1 for each challenge of a known scheme and 0 for the others.
      for (size_t c = 0; c < n; ++c) known += challenge_scheme(spans[c]) != AUTH_SCHEME_UNKNOWN;
      // Order counts when just one scheme is known: "x, Basic a=1" has an unknown first challenge
      // and needs a choice, while "Basic a=1, x a=1" already starts with the known one and does
      // not.
      want = known >= 2 || (known == 1 && challenge_scheme(spans[0]) == AUTH_SCHEME_UNKNOWN);
    }
    // The brackets in the message make spaces and tabs at either end of the failing value visible.
    ASSERT_EQ(needs_choice(v.c_str()), want) << "[" << v << "]";
  }
}

}  // namespace
