/* The vocabulary: texts of schemes, protocols, field keys and result codes,
 * and the conversions back from text. */
#include <gtest/gtest.h>

#include "zelauth.h"

namespace {

// A text belongs to one exact value. 1, 2 and 4 are single bits, so 6, which is 2 | 4, gets the
// unknown text and not "Basic" or "Digest".
TEST(Vocabulary, SchemeTexts) {
  struct {
    // Held as a plain int so that a row can carry a value no single scheme has, such as 3 or -4;
    // the loop casts it just before the call.
    int scheme;
    const char *text;
    const char *why;
  } const cases[] = {
      {1, "None", "single bit"},
      {2, "Basic", "single bit"},
      {4, "Digest", "single bit"},
      {0, "auth_scheme unknown", "no text of its own"},
      {3, "auth_scheme unknown", "a set of two schemes is no scheme"},
      {6, "auth_scheme unknown", "Basic | Digest"},
      {8, "auth_scheme unknown", "an unassigned bit"},
      {-4, "auth_scheme unknown", "negative"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(auth_scheme2str(static_cast<auth_scheme>(c.scheme)), c.text) << c.why;
}

TEST(Vocabulary, ProtocolTexts) {
  struct {
    int protocol;
    const char *text;
  } const cases[] = {
      {0, "unknown"}, {1, "http"}, {2, "soap"}, {3, "unknown"}, {-1, "unknown"}, {INT32_MIN, "unknown"},
  };
  // These rows have no reason text, so a failure prints the protocol number to tell which row it
  // was.
  for (const auto &c : cases)
    EXPECT_STREQ(auth_protocol2str(static_cast<auth_protocol>(c.protocol)), c.text) << c.protocol;
}

TEST(Vocabulary, FieldKeysRoundTrip) {
  // The position in this array is the field's numeric value, so the order matters: "digest-uri"
  // must stay at 3 and "uri" at 14, two separate fields. A key inserted in the middle would shift
  // all later ones.
  const char *const keys[] = {
      "username", "realm", "nonce", "digest-uri", "response", "algorithm",
      "cnonce", "opaque", "qop", "nc", "auth-param", "zel_password_hash",
      "zel_entity_body_hash", "zel_password", "uri", "zel_scheme", "zel_basic_hdr", "zel_method",
  };
  // The bound is written out and must equal the number of keys: a larger one would read past the
  // array, a smaller one would leave the last keys untested.
  for (int i = 0; i < 18; ++i) {
    EXPECT_STREQ(auth_hdrfield2str(static_cast<auth_hdrfield>(i)), keys[i]) << i;
    EXPECT_EQ(auth_str2hdrfield(keys[i]), i) << keys[i];
  }
  // 18 is the first value past the keys, and 19 is what auth_str2hdrfield returns for text it does
  // not recognise; neither has a key text.
  for (int out : {18, 19, 20, -1, INT32_MIN})
    EXPECT_STREQ(auth_hdrfield2str(static_cast<auth_hdrfield>(out)), "auth_hdrfield unknown") << out;
}

TEST(Vocabulary, ErrorMessages) {
  EXPECT_STREQ(auth_error2str(AUTH_OK), "Success: Function did not encounter an error.");
  EXPECT_STREQ(auth_error2str(AUTH_ERR_NOMEM), "Failed: Malloc failed.");
  EXPECT_STREQ(auth_error2str(AUTH_ERR_NC_REPLAY),
               "Failed: Client nonce counter is too small. Replay attack suspected.");
  EXPECT_STREQ(auth_error2str(AUTH_ERR_PASSWORD_MISMATCH), "Failed: Passwords don't match.");
  EXPECT_STREQ(auth_error2str(AUTH_ERR_BAD_HEADER),
               "Failed: Header is not formatted correctly or missing fields.");
  EXPECT_STREQ(auth_error2str(AUTH_ERR_NO_CONTEXT), "Failed: Can't find context to nonce.");
  EXPECT_STREQ(auth_error2str(AUTH_ERR_WRONG_QOP), "Failed: Quality of protection was not offered.");
  EXPECT_STREQ(auth_error2str(AUTH_ERR_WRONG_ALGORITHM), "Failed: Algorithm is not supported.");
  EXPECT_STREQ(auth_error2str(AUTH_ERR_BAD_VALUE), "Failed: Value cannot be written into a header.");
  // The loop counts on codes running without gaps from 0 to AUTH_ERR_BAD_VALUE. A code appended
  // after that one needs a new bound here and in the loop below, which expects the very next
  // number to be unknown.
  for (int code = 0; code <= AUTH_ERR_BAD_VALUE; ++code) {
    const char *text = auth_error2str(static_cast<auth_error>(code));
    // EXPECT_EQ on two char pointers compares addresses, not characters, so a text built in a
    // fresh buffer on each call would fail here even with equal wording.
    EXPECT_EQ(text, auth_error2str(static_cast<auth_error>(code))) << "one constant text per code";
    EXPECT_STRNE(text, "auth_error unknown") << code;
  }
  for (int out : {AUTH_ERR_BAD_VALUE + 1, -1, INT32_MIN})
    EXPECT_STREQ(auth_error2str(static_cast<auth_error>(out)), "auth_error unknown") << out;
}

TEST(Vocabulary, TextToScheme) {
  struct {
    const char *text;
    // 0 stands for unrecognised text, which keeps it apart from "none", a real scheme with the
    // value 1.
    int scheme;
    const char *why;
  } const cases[] = {
      {"Digest", 4, "as written in headers"},
      {"digest", 4, "letter case ignored"},
      {"DIGEST", 4, "letter case ignored"},
      {"bAsIc", 2, "letter case ignored"},
      {"none", 1, "letter case ignored"},
      {"Digest ", 0, "no trimming"},
      {" Basic", 0, "no trimming"},
      {"Dig", 0, "a prefix is not the word"},
      {"Digests", 0, "the word is not a prefix"},
      {"", 0, "empty"},
      {nullptr, 0, "null"},
      {"auth_scheme unknown", 0, "the unknown text is no scheme"},
  };
  for (const auto &c : cases) EXPECT_EQ(auth_str2scheme(c.text), c.scheme) << c.why;
}

TEST(Vocabulary, TextToField) {
  struct {
    const char *text;
    // Unrecognised text gives 19, not 18, although the last key is 17.
    int field;
    const char *why;
  } const cases[] = {
      {"URI", 14, "letter case ignored"},
      {"NONCE", 2, "letter case ignored"},
      {"digest-uri", 3, "name-only key"},
      {"zel_password", 13, "internal keys are recognised"},
      {"ZEL_METHOD", 17, "internal key, other case"},
      {"uri ", 19, "no trimming"},
      {"auth_hdrfield unknown", 19, "the unknown text is no key"},
      {"", 19, "empty"},
      {nullptr, 19, "null"},
  };
  for (const auto &c : cases) EXPECT_EQ(auth_str2hdrfield(c.text), c.field) << c.why;
}

}  // namespace
