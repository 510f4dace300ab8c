/* RFC 5987 ext-values: user names outside ASCII written and read back. */
#include <gtest/gtest.h>

#include <string>

#include "engine/ext_value.h"
#include "zelcsock.h"

namespace {

using namespace zelauth_internal;

std::string decoded(const char *value) {
  bool refused = false;
  char *text = ext_value_decode(value, &refused);
  if (!text) return refused ? "(refused)" : "(no memory)";
  std::string s = text;
  slab_cbcontext_free(text);
  return s;
}

TEST(ExtValue, EncodesBytesOutsideAttrChar) {
  char *text = ext_value_encode("J\xC3\xA4s\xC3\xB8n Doe");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "UTF-8''J%C3%A4s%C3%B8n%20Doe") << "RFC 7616 section 3.9.2's user name";
  slab_cbcontext_free(text);
  text = ext_value_encode("a!#$&+-.^_`|~z%'*\"");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "UTF-8''a!#$&+-.^_`|~z%25%27%2A%22") << "attr-char stays; %, ', * and quote do not";
  slab_cbcontext_free(text);
}

TEST(ExtValue, DecodesOnlyCleanValues) {
  struct row {
    const char *value, *want, *why;
  } const rows[] = {
      {"UTF-8''J%C3%A4s%C3%B8n%20Doe", "J\xC3\xA4s\xC3\xB8n Doe", "UTF-8"},
      {"utf-8'en'%e2%82%ac", "\xE2\x82\xAC", "charset ignores case, a language, lower-case digits"},
      {"ISO-8859-1''%A3%20rates", "\xC2\xA3 rates", "Latin-1 becomes UTF-8"},
      {"UTF-8''", "", "empty"},
      {"''abc", "(refused)", "no charset"},
      {"KOI8-R''abc", "(refused)", "another charset"},
      {"UTF-8'abc", "(refused)", "one quote"},
      {"UTF-8'de-CH-1901'abc", "abc", "a language tag with subtags"},
      {"UTF-8'e%6E'abc", "(refused)", "a language tag is letters, digits and hyphens"},
      {"UTF-8''a b", "(refused)", "a space must be encoded"},
      {"UTF-8''%4", "(refused)", "a cut escape"},
      {"UTF-8''%zz", "(refused)", "not hex"},
      {"UTF-8''a%00b", "(refused)", "an encoded NUL"},
      {"UTF-8''a%0Ab", "(refused)", "an encoded line feed"},
      {"UTF-8''%C3", "(refused)", "a cut UTF-8 sequence"},
      {"UTF-8''%C0%AF", "(refused)", "an overlong form"},
      {"UTF-8''%ED%A0%80", "(refused)", "a surrogate"},
      {"UTF-8''%C2%85", "(refused)", "a C1 control"},
  };
  for (const row &r : rows) EXPECT_EQ(decoded(r.value), r.want) << r.why;
  bool refused = false;
  EXPECT_EQ(ext_value_decode(nullptr, &refused), nullptr);
  EXPECT_TRUE(refused);
}

TEST(ExtValue, NeedsItOutsidePrintableAscii) {
  EXPECT_FALSE(needs_ext_value("Mufasa ~!"));
  EXPECT_TRUE(needs_ext_value("J\xC3\xA4s\xC3\xB8n"));
  EXPECT_TRUE(needs_ext_value("tab\there"));
  EXPECT_TRUE(needs_ext_value("del\x7f"));
}

}  // namespace
