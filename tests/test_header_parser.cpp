/* The header parser: a header value into a request whose map holds every
 * directive plus zel_scheme, zel_basic_hdr and zel_method. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "fault.h"
#include "zelauth.h"

namespace {

using entries = std::vector<std::pair<std::string, std::string>>;

/* A copy of text in a block of exactly its size, so that a read past the
 * terminator is caught by AddressSanitizer. */
struct exact_text {
  // The struct frees this block in its destructor, so an exact_text is used in place or by
  // reference: a copy would hold the same pointer and free it a second time.
  char *p;
  // "GET" takes a block of 4 bytes, three letters and the terminator. A string literal passed
  // directly could have other readable data right behind it.
  explicit exact_text(const char *text) : p(static_cast<char *>(malloc(strlen(text) + 1))) {
    memcpy(p, text, strlen(text) + 1);
  }
  ~exact_text() { free(p); }
};

/* Every entry of a map, oldest first, as the map's debug walk lists them. */
entries all_entries(const cmm_map *map) {
  std::vector<std::string> lines;
  // The callback captures nothing, so it can convert to a plain function pointer; the vector
  // reaches it through the user pointer set beside it in the handle. Each line is copied into a
  // std::string and does not depend on the walk's own text afterwards.
  debug_handle handle{[](void *user, const char *line) {
                        static_cast<std::vector<std::string> *>(user)->push_back(line);
                      },
                      &lines};
  // The formatter hands the value back as it is, which holds only for a map whose values are C
  // strings. The name "m" becomes the start of each line, cut off again below.
  cmm_debug(&handle, map, "m", [](const char *, const void *value) { return static_cast<const char *>(value); });
  entries out;
  for (const std::string &l : lines) {
    // Three characters cover "m: " for the one-letter name given to cmm_debug; a longer name would
    // need a larger offset.
    std::string kv = l.substr(3);  // "m: "
    // The first '=' splits, so "cnonce=a+b/c==" gives the value "a+b/c==". A line without one
    // would yield its whole text as both name and value, since npos + 1 wraps to 0.
    size_t eq = kv.find('=');
    out.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
  }
  return out;
}

// Serves the failure message only; the brackets make blanks at the ends of a value visible, as in
// [ a b ].
std::string dump(const entries &e) {
  std::string s;
  for (const auto &kv : e) s += "  [" + kv.first + "] = [" + kv.second + "]\n";
  return s;
}

// Kept as a named constant because the first row uses it twice: whole as the input, and from + 7
// as the expected zel_basic_hdr. The seven bytes skipped are "Digest ", and what follows is
// expected unchanged, quotes and blanks included.
constexpr char kRfc2617Authorization[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, nc=00000001, "
    "cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
    "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

struct parse_case {
  const char *header;
  auth_error result;
  // 1 for None, 2 for Basic, 4 for Digest, in any letter case the rows use. Rows that expect a
  // failure put 0 here, which the test does not read.
  int scheme;
  entries expected;  // the whole map, oldest first; checked only for AUTH_OK
  const char *why;
};

// The order of the entries is part of the expectation: zel_scheme goes in before the directives,
// zel_basic_hdr and zel_method after them. So in the row with zel_method=POST the directive's
// entry is gone and GET stands at the end. The failures come in two kinds: no space, or text
// behind a word other than Basic that is no list, gives AUTH_ERR_NOMEM; a list that parses behind
// an unknown word gives AUTH_ERR_WRONG_REQUEST.
const parse_case kCases[] = {
    {kRfc2617Authorization, AUTH_OK, 4,
     {{"zel_scheme", "Digest"},
      {"username", "Mufasa"},
      {"realm", "testrealm@host.com"},
      {"nonce", "dcd98b7102dd2f0e8b11d0f600bfb0c093"},
      {"uri", "/dir/index.html"},
      {"qop", "auth"},
      {"nc", "00000001"},
      {"cnonce", "0a4f113b"},
      {"response", "6629fae49393a05397450978507c4ef1"},
      {"opaque", "5ccc069c403ebaf9f0171e9517f40e41"},
      {"zel_basic_hdr", kRfc2617Authorization + 7},
      {"zel_method", "GET"}},
     "RFC 2617 section 3.5 Authorization value"},
    {"Digest realm=\"r\", qop=\"auth,auth-int\", nonce=n", AUTH_OK, 4,
     {{"zel_scheme", "Digest"},
      {"realm", "r"},
      {"qop", "auth,auth-int"},
      {"nonce", "n"},
      {"zel_basic_hdr", "realm=\"r\", qop=\"auth,auth-int\", nonce=n"},
      {"zel_method", "GET"}},
     "a comma between quotes belongs to the value"},
    {"Digest realm = \" a b \" ,nonce=\tx ", AUTH_OK, 4,
     {{"zel_scheme", "Digest"},
      {"realm", " a b "},
      {"nonce", "x"},
      {"zel_basic_hdr", "realm = \" a b \" ,nonce=\tx "},
      {"zel_method", "GET"}},
     "white space around '=' and the comma goes, inside quotes it stays"},
    {"Digest nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", cnonce=a+b/c==, x=\"=\"", AUTH_OK, 4,
     {{"zel_scheme", "Digest"},
      {"nonce", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v"},
      {"cnonce", "a+b/c=="},
      {"x", "="},
      {"zel_basic_hdr", "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", cnonce=a+b/c==, x=\"=\""},
      {"zel_method", "GET"}},
     "only the first '=' splits; base64-like values arrive whole"},
    {"digest Nonce=abc", AUTH_OK, 4,
     {{"zel_scheme", "digest"}, {"Nonce", "abc"}, {"zel_basic_hdr", "Nonce=abc"}, {"zel_method", "GET"}},
     "scheme word and names keep their letter case"},
    {"Digest  realm=x", AUTH_OK, 4,
     {{"zel_scheme", "Digest"}, {"realm", "x"}, {"zel_basic_hdr", " realm=x"}, {"zel_method", "GET"}},
     "a second space is trimmed from the first name and kept in zel_basic_hdr"},
    {"Digest realm=a, realm=b", AUTH_OK, 4,
     {{"zel_scheme", "Digest"}, {"realm", "b"}, {"zel_basic_hdr", "realm=a, realm=b"}, {"zel_method", "GET"}},
     "a repeated name keeps its last value"},
    {"Digest zel_method=POST, zel_basic_hdr=x, zel_password=p", AUTH_OK, 4,
     {{"zel_scheme", "Digest"},
      {"zel_password", "p"},
      {"zel_basic_hdr", "zel_method=POST, zel_basic_hdr=x, zel_password=p"},
      {"zel_method", "GET"}},
     "directives named like internal keys are stored, then overridden"},
    {"Digest realm=", AUTH_OK, 4,
     {{"zel_scheme", "Digest"}, {"realm", ""}, {"zel_basic_hdr", "realm="}, {"zel_method", "GET"}},
     "an empty value is a value"},
    {"None x=y", AUTH_OK, 1, {{"zel_scheme", "None"}, {"x", "y"}, {"zel_basic_hdr", "x=y"}, {"zel_method", "GET"}},
     "None passes; the callers decide"},
    {"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ", AUTH_OK, 2,
     {{"zel_scheme", "Basic"}, {"zel_basic_hdr", "QWxhZGRpbjpvcGVuIHNlc2FtZQ"}, {"zel_method", "GET"}},
     "Basic credentials without padding are no directive list"},
    {"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", AUTH_OK, 2,
     {{"zel_scheme", "Basic"}, {"zel_basic_hdr", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}, {"zel_method", "GET"}},
     "padded Basic credentials are not split at '=' (no key holds them)"},
    {"Basic realm=\"WallyWorld\"", AUTH_OK, 2,
     {{"zel_scheme", "Basic"}, {"realm", "WallyWorld"}, {"zel_basic_hdr", "realm=\"WallyWorld\""}, {"zel_method", "GET"}},
     "a Basic challenge keeps its realm directive"},
    {"Basic realm=\"R\", junk", AUTH_OK, 2,
     {{"zel_scheme", "Basic"}, {"zel_basic_hdr", "realm=\"R\", junk"}, {"zel_method", "GET"}},
     "a Basic remainder that is no list leaves no partial directives"},
    {"Basic ", AUTH_OK, 2, {{"zel_scheme", "Basic"}, {"zel_basic_hdr", ""}, {"zel_method", "GET"}},
     "an empty Basic remainder has no directives; the intake refuses it"},
    {"Digest a=\"x,y\"z, b=2", AUTH_OK, 4,
     {{"zel_scheme", "Digest"}, {"a", "\"x,y\"z"}, {"b", "2"}, {"zel_basic_hdr", "a=\"x,y\"z, b=2"},
      {"zel_method", "GET"}},
     "quotes not enclosing the whole value stay; the comma inside them does not split"},
    {"Digest a=\"\"\",b=2", AUTH_OK, 4,
     {{"zel_scheme", "Digest"}, {"a", "\"\"\",b=2"}, {"zel_basic_hdr", "a=\"\"\",b=2"}, {"zel_method", "GET"}},
     "a third quote opens a stretch that runs to the end"},
    {"Digest username=\"a\\\"b\", realm=\"x\\\\y\", uri=\"/a,b\"", AUTH_OK, 4,
     {{"zel_scheme", "Digest"},
      {"username", "a\"b"},
      {"realm", "x\\y"},
      {"uri", "/a,b"},
      {"zel_basic_hdr", "username=\"a\\\"b\", realm=\"x\\\\y\", uri=\"/a,b\""},
      {"zel_method", "GET"}},
     "quoted-pairs: a backslash takes the byte after it (curl writes a\\\"b and x\\\\y)"},
    {"Digest a=\"x\\\", b=2\", c=\"\\q\\\\\"", AUTH_OK, 4,
     {{"zel_scheme", "Digest"},
      {"a", "x\", b=2"},
      {"c", "q\\"},
      {"zel_basic_hdr", "a=\"x\\\", b=2\", c=\"\\q\\\\\""},
      {"zel_method", "GET"}},
     "an escaped quote neither closes nor lets the comma after it split"},
    {"Digest a=x\\\"y, b=\"\\\"\"", AUTH_OK, 4,
     {{"zel_scheme", "Digest"},
      {"a", "x\\\"y, b=\"\\\"\""},
      {"zel_basic_hdr", "a=x\\\"y, b=\"\\\"\""},
      {"zel_method", "GET"}},
     "outside quotes a backslash is a plain byte: the quote after it opens a stretch"},
    {"Digest a=\"x\\", AUTH_OK, 4,
     {{"zel_scheme", "Digest"}, {"a", "\"x\\"}, {"zel_basic_hdr", "a=\"x\\"}, {"zel_method", "GET"}},
     "a backslash at the end of an unclosed quote stays"},
    {"Digest a=\"x\\\"", AUTH_OK, 4,
     {{"zel_scheme", "Digest"}, {"a", "x\\"}, {"zel_basic_hdr", "a=\"x\\\""}, {"zel_method", "GET"}},
     "a value enclosed in quotes whose last quote is escaped loses the pair; the lone backslash stays"},
    {"Digest a=b,", AUTH_ERR_NOMEM, 0, {}, "a trailing comma leaves an empty token"},
    {"Digest a=b,,c=d", AUTH_ERR_NOMEM, 0, {}, "adjacent commas leave an empty token"},
    {"Digest a=b, ", AUTH_ERR_NOMEM, 0, {}, "a token of white space only"},
    {"Digest ", AUTH_ERR_NOMEM, 0, {}, "an empty directive list"},
    {"Digest realm", AUTH_ERR_NOMEM, 0, {}, "a token without '='"},
    {"Digest realm=\"a, b", AUTH_OK, 4,
     {{"zel_scheme", "Digest"}, {"realm", "\"a, b"}, {"zel_basic_hdr", "realm=\"a, b"}, {"zel_method", "GET"}},
     "an unclosed quote runs to the end and is not stripped"},
    {"Digest", AUTH_ERR_NOMEM, 0, {}, "no space at all"},
    {"Digest\trealm=x", AUTH_ERR_NOMEM, 0, {}, "a tab does not separate the scheme word"},
    {"", AUTH_ERR_NOMEM, 0, {}, "empty header value"},
    {"Bearer realm=x", AUTH_ERR_WRONG_REQUEST, 0, {}, "unknown scheme word, well-formed list"},
    {" realm=x", AUTH_ERR_WRONG_REQUEST, 0, {}, "a leading space gives an empty scheme word"},
    {"Digests realm=x", AUTH_ERR_WRONG_REQUEST, 0, {}, "the scheme word must match whole"},
    {"Bearer x", AUTH_ERR_NOMEM, 0, {}, "a list that does not parse fails before the scheme test"},
};

// Takes each row from header text to request, compares the plain fields first and then the whole
// map. A row that expects a failure ends early, because it must hand back null and so leaves
// nothing to read or free.
TEST(HeaderParser, Table) {
  for (const parse_case &c : kCases) {
    // Both copies are made anew for each row and freed at the end of the loop body, on the
    // continue path too, so they outlive the request made from them.
    exact_text header(c.header);
    exact_text method("GET");
    // Starting from a non-null pointer means that the null expected after a failure must have been
    // written by the parser.
    auth_request *r = reinterpret_cast<auth_request *>(&header);  // any non-null value
    EXPECT_EQ(auth___parse_from_http_header(method.p, header.p, &r), c.result) << c.why;
    if (c.result != AUTH_OK) {
      EXPECT_EQ(r, nullptr) << c.why;
      continue;
    }
    // Fatal, unlike the checks around it, because the next lines read through r.
    ASSERT_NE(r, nullptr) << c.why;
    EXPECT_EQ(r->scheme, c.scheme) << c.why;
    EXPECT_EQ(r->protocol, AUTH_PROTOCOL_HTTP) << c.why;
    EXPECT_EQ(r->ctx, nullptr) << c.why;
    const entries got = all_entries(r->map);
    // Comparing the whole vectors also catches a surplus entry, a missing one and a wrong order,
    // which lookups by name would miss.
    EXPECT_EQ(got, c.expected) << c.why << "\ngot:\n" << dump(got) << "expected:\n" << dump(c.expected);
    auth_free_request(r);
  }
  // Asked once the loop is over, when the requests handed out have been freed; what a failing row
  // had stored before its bad token must be gone as well.
  EXPECT_TRUE(fault::leak_free());
}

/* n directives "dN=v" after the scheme word. */
std::string directives(size_t n) {
  std::string header = "Digest ";
  // The separator goes in front of each name but the first, so n = 2 gives "Digest d0=v, d1=v" and
  // there is no trailing comma, which the parser would refuse.
  for (size_t i = 0; i < n; ++i) header += (i ? ", d" : "d") + std::to_string(i) + "=v";
  return header;
}

TEST(HeaderParser, ServerIntakeRefusesRepeatedOrInternalDirectiveNames) {
  /* The parser stores names as sent; a server taking in an answer does not
   * take them so. The map keeps the last of a repeated name, where a proxy
   * or a log in front may read the first (RFC 7235 section 2.1 allows each
   * name once), and the request's own fields share the map with the
   * directives. Refused rows fail before any nonce is looked up; the others
   * go on to the lookup of a nonce this server never issued. */
  struct row {
    const char *header;
    // True asks for exactly AUTH_ERR_BAD_HEADER. False asks only for some other result, not for
    // success, since those rows still fail later at the nonce.
    bool refused;
    const char *why;
  } const rows[] = {
      {"Digest username=\"alice\", nonce=\"n\", username=\"mallory\"", true, "a second user name"},
      {"Digest username=\"alice\", USERNAME=\"mallory\"", true, "names compare ignoring case"},
      {"Digest response=\"0\", response=\"1\"", true, "a second response"},
      {"Digest uri=\"/a?x=1\", uri=\"/a?x=2\"", true, "a second uri"},
      {"Digest nc=00000001, qop=auth, nc=00000002", true, "a second count"},
      {"Digest realm=\"r\", nonce=\"n\", realm=\"other\"", true, "a second realm"},
      {"Digest username*=UTF-8''a, username*=UTF-8''b", true, "a second username*"},
      {"Digest username=\"a\", username*=UTF-8''b, userhash=false", false, "username and username* are two names"},
      {"Digest x=1, x=2, username=\"a\"", false, "a name nobody reads may repeat"},
      {"Digest zel_password_hash=\"0\", username=\"a\"", true,
       "a name of the request's own fields would stand for the caller's HA1"},
      {"Digest ZEL_ENTITY_BODY_HASH=\"0\"", true, "or for the body hash, in any case"},
      {"Digest zel_method=POST, zel_basic_hdr=x", true, "or for the method"},
      {"Digest zel_=1, zel_x=2", false, "other names beginning zel_ are no field's"},
      {"Digest algorithm=MD5, algorithx=MD5, username*=UTF-8''a, username_=b", false,
       "nine-letter names that differ from a read one in their last letter are others"},
      {"Digest username=\"a\", realm=\"r\", nonce=\"n\", uri=\"/\", qop=auth, nc=00000001, cnonce=\"c\", "
       "response=\"0\", algorithm=MD5, opaque=\"o\", charset=UTF-8, stale=false",
       false, "every read name once"},
  };
  // No challenge is issued from this configuration, so no nonce in the rows can be found, and one
  // server serves them all without a row changing the next.
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "r");
  ASSERT_NE(server, nullptr);
  for (const row &c : rows) {
    auth_request *r = reinterpret_cast<auth_request *>(1);
    const auth_error rc = auth_parse_from_response(server, "GET", c.header, 1, &r);
    // Comparing two truth values checks both directions: a refused row must give this code, and a
    // row that is not refused must not.
    EXPECT_EQ(rc == AUTH_ERR_BAD_HEADER, c.refused) << c.why << ": " << rc;
    // Null in both kinds of row, as none gets as far as a usable request; the auth_free_request
    // that follows then runs on null.
    EXPECT_EQ(r, nullptr) << c.why;
    auth_free_request(r);
    r = nullptr;
    // The same header goes straight to the parser and must pass, which pins the refusal to the
    // server's intake. Were the parser to refuse these names itself, the table's rows for repeated
    // and internal names would fail too.
    EXPECT_EQ(auth___parse_from_http_header("GET", c.header, &r), AUTH_OK) << c.why << " (the parser takes it)";
    auth_free_request(r);
  }
  // Released before the leak check, which would otherwise see the configuration itself.
  auth_free_config(server);
  EXPECT_TRUE(fault::leak_free());
}

TEST(HeaderParser, DirectivesAreCappedAtSixtyFour) {
  /* No client or server writes more than a dozen or so directives; a value
   * with thousands of names is an attack on the field map. */
  struct row {
    size_t count;
    auth_error want;
    const char *why;
  } const rows[] = {
      {64, AUTH_OK, "the most a header may carry"},
      {65, AUTH_ERR_BAD_HEADER, "one more is a bad header"},
      {3800, AUTH_ERR_BAD_HEADER, "22 KB of names"},
  };
  for (const row &c : rows) {
    // Names are numbered from 0, so the 64 directives of the first row are d0 to d63 and the
    // second row adds d64. All names differ: the cap is tested without any help from repeated
    // ones.
    const std::string header = directives(c.count);
    auth_request *r = reinterpret_cast<auth_request *>(1);
    EXPECT_EQ(auth___parse_from_http_header("GET", header.c_str(), &r), c.want) << c.why;
    if (c.want == AUTH_OK) {
      ASSERT_NE(r, nullptr);
      // d63 is the last directive that still fits, so finding it shows that the end of the list
      // was stored and not only counted.
      EXPECT_STREQ(static_cast<const char *>(cmm_find_first_value(r->map, "d63")), "v");
      // Every one of them, also those of the full batches handed over first.
      for (size_t i = 0; i < c.count; ++i)
        EXPECT_STREQ(static_cast<const char *>(cmm_find_first_value(r->map, ("d" + std::to_string(i)).c_str())), "v")
            << i;
    } else {
      EXPECT_EQ(r, nullptr) << c.why;
    }
    auth_free_request(r);
    // The second half gives the same list to auth___parse_fields alone, with a map of its own, to
    // show that the cap already holds there and not just in the call around it. The test frees
    // this map itself, after a refusal too.
    cmm_map *map = auth_create_map_for_request();
    ASSERT_NE(map, nullptr);
    // + 7 steps over "Digest ", since this function expects the bare list. It returns 1 for
    // success and 0 for failure, not an auth_error.
    EXPECT_EQ(auth___parse_fields(map, header.c_str() + 7), c.want == AUTH_OK ? 1 : 0) << c.why;
    cmm_free(map);
  }
  EXPECT_TRUE(fault::leak_free());
}

TEST(HeaderParser, LookupsIgnoreLetterCaseOfNames) {
  auth_request *r = nullptr;
  // The table shows that names are stored with the letters they came with, so "Nonce" and "REALM"
  // can be found below only if the lookup itself ignores case.
  ASSERT_EQ(auth___parse_from_http_header("GET", "Digest Nonce=abc, REALM=\"R\"", &r), AUTH_OK);
  EXPECT_STREQ(auth___request_get(r, AUTH_HDRFIELD_NONCE), "abc");
  EXPECT_STREQ(auth_request_get_realm(r), "R");
  auth_free_request(r);
}

TEST(HeaderParser, LaterInternalFieldsOverrideDirectives) {
  auth_request *r = nullptr;
  // The two directives fare differently because of the order of storing: zel_method is written
  // after the list and replaces POST, while zel_scheme is written before it and is itself replaced
  // by Basic.
  ASSERT_EQ(auth___parse_from_http_header("GET", "Digest zel_method=POST, zel_scheme=Basic", &r), AUTH_OK);
  EXPECT_STREQ(auth___request_get(r, AUTH_HDRFIELD_METHOD), "GET");
  EXPECT_STREQ(auth___request_get(r, AUTH_HDRFIELD_SCHEME), "Basic") << "zel_scheme comes before the directives";
  // The scheme field follows the word in front of the list, so it stays Digest although the map
  // now says Basic. Code that decides on the scheme must read this field, not the map entry.
  EXPECT_EQ(r->scheme, AUTH_SCHEME_DIGEST);
  auth_free_request(r);
}

TEST(HeaderParser, NullArgumentsAllocateNothing) {
  struct {
    const char *method;
    const char *header;
    const char *why;
  } const cases[] = {
      {"GET", nullptr, "null header"},
      {nullptr, "Digest realm=x", "null method"},
      {"GET", "Digest", "no space"},
  };
  for (const auto &c : cases) {
    auth_request *r = reinterpret_cast<auth_request *>(1);
    // Reset directly before the call, so that the count read after it belongs to the parser alone;
    // the inputs are literals and cost no allocation.
    fault::reset();
    EXPECT_EQ(auth___parse_from_http_header(c.method, c.header, &r), AUTH_ERR_NOMEM) << c.why;
    EXPECT_EQ(fault::count(), 0u) << c.why;
    fault::disarm();
    EXPECT_EQ(r, nullptr) << c.why;
  }
  // Header and method are both good here, so the missing place for the result is the only cause of
  // the failure.
  EXPECT_EQ(auth___parse_from_http_header("GET", "Digest realm=x", nullptr), AUTH_ERR_NOMEM);
}

TEST(HeaderParser, ExtractScheme) {
  const char *rest = nullptr;
  // The word comes back as a copy that the caller frees, while rest points to the text behind the
  // first space.
  char *word = auth___header_extract_scheme("Digest a=b", &rest);
  ASSERT_NE(word, nullptr);
  EXPECT_STREQ(word, "Digest");
  EXPECT_STREQ(rest, "a=b");
  free(word);

  // An empty word is not a null one. This difference is why " realm=x" ends in the table as a
  // wrong request, while a header without a space ends as AUTH_ERR_NOMEM.
  word = auth___header_extract_scheme(" a=b", &rest);
  ASSERT_NE(word, nullptr);
  EXPECT_STREQ(word, "") << "a leading space: empty word";
  EXPECT_STREQ(rest, "a=b");
  free(word);

  word = auth___header_extract_scheme("Digest", nullptr);
  EXPECT_EQ(word, nullptr) << "no rest wanted, still a copy";
  // Passing null for rest is allowed: the word is still cut at the space and still has to be
  // freed.
  word = auth___header_extract_scheme("Basic x", nullptr);
  EXPECT_STREQ(word, "Basic");
  free(word);

  // A marker value, to tell a pointer that was left alone from one that was set to null.
  rest = "untouched";
  EXPECT_EQ(auth___header_extract_scheme("Digest\ta=b", &rest), nullptr);
  EXPECT_STREQ(rest, "untouched") << "rest is not set without a space";
  EXPECT_EQ(auth___header_extract_scheme(nullptr, &rest), nullptr);
}

TEST(HeaderParser, FieldsAndTokensDirectly) {
  EXPECT_EQ(auth___parse_fields(nullptr, "a=b"), 0);
  cmm_map *map = auth_create_map_for_request();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(auth___parse_fields(map, "a=1, b=\"2\""), 1);
  // Tokens are stored one by one from the left, with no undoing: c is in the map when d fails, and
  // e is not reached. A caller that wants all or nothing must drop the entries itself; the table's
  // Basic row ending in "junk" expects just that.
  EXPECT_EQ(auth___parse_fields(map, "c=3, d, e=5"), 0) << "a token without '='";
  EXPECT_STREQ(static_cast<const char *>(cmm_find_first_value(map, "c")), "3") << "earlier tokens stay";
  EXPECT_FALSE(cmm_contains(map, "e")) << "parsing stops at the failure";
  // Three bytes cover "f=6", so a token is bounded by its length and needs no terminator, which
  // lets the tokens of one header be read in place.
  EXPECT_EQ(auth___header_add_token_to_map(map, "f=6, g=7", 3), 1) << "only the first length bytes";
  EXPECT_STREQ(static_cast<const char *>(cmm_find_first_value(map, "f")), "6");
  const char quoted[] = "q = \"a\\\"b\\\\\" ";
  EXPECT_EQ(auth___header_add_token_to_map(map, quoted, strlen(quoted)), 1);
  EXPECT_STREQ(static_cast<const char *>(cmm_find_first_value(map, "q")), "a\"b\\")
      << "a quoted value loses its quotes and its quoted-pairs";
  EXPECT_EQ(auth___header_add_token_to_map(map, "h=8", 1), 0) << "\"h\" has no '='";
  EXPECT_EQ(auth___header_add_token_to_map(map, "", 0), 0);
  EXPECT_EQ(auth___header_add_token_to_map(nullptr, "a=b", 3), 0);
  cmm_free(map);
}

TEST(HeaderParser, FillExistingRequest) {
  // The map is made in the argument and not freed here by itself; it goes with the request in
  // auth_free_request.
  auth_request *r = auth_create_request(auth_create_map_for_request());
  ASSERT_NE(r, nullptr);
  // Set to a known scheme first, so that the unknown one expected below must come from the call.
  r->scheme = AUTH_SCHEME_BASIC;
  // Here 1 means failure, the opposite of auth___parse_fields, where 1 means success.
  EXPECT_EQ(auth___parse_http_header(r, "Digest", "GET"), 1);
  EXPECT_EQ(r->scheme, AUTH_SCHEME_UNKNOWN) << "no scheme word leaves the scheme 0";
  // The same request is used again after a failed call. This one fails as well, yet changes the
  // scheme, so a set scheme is no sign that the parse succeeded.
  EXPECT_EQ(auth___parse_http_header(r, "Digest realm=x", nullptr), 1) << "null method";
  EXPECT_EQ(r->scheme, AUTH_SCHEME_DIGEST) << "the scheme is set before the method fails";
  EXPECT_EQ(auth___parse_http_header(nullptr, "Digest realm=x", "GET"), 1);
  auth_free_request(r);
}

}  // namespace
