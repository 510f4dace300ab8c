/* The writings of a comma list's element end (engine/list_element.h,
 * client/challenge_select.h): the header parser's, the client's challenge
 * split and (on x86 outside the size build) the client's sixteen-byte
 * scan must agree on every text, so each is held to the same answer on all
 * texts of up to seven bytes over the bytes that matter (a letter, comma,
 * quote, backslash and space), also placed at every offset from a
 * sixteen-byte step, after a table that states the reading itself. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "client/challenge_select.h"
#include "engine/list_element.h"

namespace {

using zelauth_internal::challenge_list_element_end;
using zelauth_internal::parser_element_end;

TEST(ListElement, TheReading) {
  struct row {
    const char *text;
    size_t end;
    const char *why;
  } const rows[] = {
      {"", 0, "an empty text ends at once"},
      {"a=1,b=2", 3, "the first comma"},
      {"a=\"x,y\",b", 7, "a comma inside a quoted string splits nothing"},
      {"a=\"x\\\",y\",b", 9, "an escaped quote neither closes nor opens"},
      {"a=\"x\\\\\",b", 7, "an escaped backslash does not escape the quote after it"},
      {"a=\"x,y", 6, "an unclosed quoted string runs to the end"},
      {"a=\"x\\", 5, "a backslash at the end escapes nothing"},
      {"a=x\\,b", 4, "outside a quoted string a backslash is a byte like any other"},
      {"\"\",", 2, "an empty quoted string"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(static_cast<size_t>(parser_element_end(r.text) - r.text), r.end) << r.text;
    EXPECT_EQ(static_cast<size_t>(challenge_list_element_end(r.text) - r.text), r.end) << r.text;
#ifdef ZELAUTH_WIDE_ELEMENT_END
    EXPECT_EQ(static_cast<size_t>(zelauth_internal::challenge_element_end_wide(r.text) - r.text), r.end) << r.text;
#endif
  }
}

/* Counts a text on which the writings disagree, reporting the first few. */
void check_agree(const std::string &text, size_t &disagreements) {
  const char *parser = parser_element_end(text.c_str());
  const char *client = challenge_list_element_end(text.c_str());
  const char *wide = client;
#ifdef ZELAUTH_WIDE_ELEMENT_END
  wide = zelauth_internal::challenge_element_end_wide(text.c_str());
#endif
  if (parser == client && client == wide) return;
  if (disagreements++ < 5)
    ADD_FAILURE() << "\"" << text << "\": parser ends at " << parser - text.c_str() << ", client at "
                  << client - text.c_str() << ", wide scan at " << wide - text.c_str();
}

/* fn(text) for every text of min_length to max_length bytes over the
 * bytes that matter: a letter, comma, quote, backslash and space. */
template <class Fn>
void for_each_text(size_t min_length, size_t max_length, Fn fn) {
  const char bytes[] = {'a', ',', '"', '\\', ' '};
  constexpr size_t kBytes = sizeof bytes;
  for (size_t length = min_length; length <= max_length; ++length) {
    size_t count = 1;
    for (size_t i = 0; i < length; ++i) count *= kBytes;
    std::string text(length, 'a');
    for (size_t n = 0; n < count; ++n) {
      for (size_t i = 0, k = n; i < length; ++i, k /= kBytes) text[i] = bytes[k % kBytes];
      fn(text);
    }
  }
}

TEST(ListElement, AllWritingsAgreeOnEveryShortText) {
  size_t checked = 0, disagreements = 0;
  for_each_text(0, 7, [&](const std::string &text) {
    check_agree(text, disagreements);
    ++checked;
  });
  EXPECT_EQ(disagreements, 0u) << "of " << checked << " texts";
}

/* The texts of one to four bytes after and before 0 to 16 letters, so
 * that each byte that matters falls at every place of a sixteen-byte step
 * and of the bytes after the last whole step. */
TEST(ListElement, AllWritingsAgreeAtEveryOffset) {
  size_t checked = 0, disagreements = 0;
  for_each_text(1, 4, [&](const std::string &core) {
    for (size_t before = 0; before <= 16; ++before)
      for (size_t after = 0; after <= 16; ++after) {
        check_agree(std::string(before, 'a') + core + std::string(after, 'a'), disagreements);
        ++checked;
      }
  });
  EXPECT_EQ(disagreements, 0u) << "of " << checked << " texts";
}

}  // namespace
