/* The constant-time comparisons: the peer's text against a secret, each
 * in a block of its exact size, so that a read past either end shows under
 * AddressSanitizer. */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "engine/ct_compare.h"

namespace {

std::unique_ptr<char[]> exact(const char *text) {
  std::unique_ptr<char[]> p(new char[strlen(text) + 1]);
  memcpy(p.get(), text, strlen(text) + 1);
  return p;
}

TEST(CtCompare, PeerTextAgainstSecret) {
  struct {
    const char *peer, *secret;
    int exact, folded;
    const char *why;
  } const cases[] = {
      {"open sesame", "open sesame", 0, 0, "equal"},
      {"", "", 0, 0, "both empty"},
      {"", "x", 1, 1, "an empty guess of a secret"},
      {"x", "", 1, 1, "a guess of an empty secret"},
      {"open", "open sesame", 1, 1, "a prefix of the secret"},
      {"open sesame!", "open sesame", 1, 1, "the secret is a prefix of the guess"},
      {"open sesame and a good deal more", "open", 1, 1, "a guess far longer than the secret"},
      {"Open Sesame", "open sesame", 1, 0, "letter case: differs exactly, equal folded"},
      {"0123456789ABCDEF", "0123456789abcdef", 1, 0, "hex digits in capitals"},
      {"@[`{", "`{@[", 1, 1, "the bytes beside the letters do not fold"},
      {"open sesamf", "open sesame", 1, 1, "the last byte differs"},
      {"\xc3\xa9", "\xc3\x89", 1, 1, "bytes above ASCII do not fold"},
  };
  for (const auto &c : cases) {
    auto peer = exact(c.peer);
    auto secret = exact(c.secret);
    EXPECT_EQ(zelauth_internal::ct_strcmp(peer.get(), secret.get()) != 0, c.exact != 0) << c.why;
    EXPECT_EQ(zelauth_internal::ct_strcasecmp(peer.get(), secret.get()) != 0, c.folded != 0) << c.why;
  }
  EXPECT_EQ(zelauth_internal::ct_strcmp(nullptr, nullptr), 0);
  EXPECT_NE(zelauth_internal::ct_strcmp("x", nullptr), 0);
  EXPECT_NE(zelauth_internal::ct_strcmp(nullptr, "x"), 0);
}

}  // namespace
