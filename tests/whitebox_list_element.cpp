/* The two writings of a comma list's element end (engine/list_element.h):
 * the header parser's and the client's challenge split must agree on every
 * text, so each is held to the same answer on all texts of up to seven
 * bytes over the bytes that matter (a letter, comma, quote, backslash and
 * space), after a table that states the reading itself. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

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
  }
}

TEST(ListElement, BothWritingsAgreeOnEveryShortText) {
  const char bytes[] = {'a', ',', '"', '\\', ' '};
  constexpr size_t kBytes = sizeof bytes, kMaxLength = 7;
  size_t checked = 0, disagreements = 0;
  for (size_t length = 0; length <= kMaxLength; ++length) {
    size_t count = 1;
    for (size_t i = 0; i < length; ++i) count *= kBytes;
    std::string text(length, 'a');
    for (size_t n = 0; n < count; ++n) {
      for (size_t i = 0, k = n; i < length; ++i, k /= kBytes) text[i] = bytes[k % kBytes];
      const char *parser = parser_element_end(text.c_str());
      const char *client = challenge_list_element_end(text.c_str());
      if (parser != client && disagreements++ < 5)
        ADD_FAILURE() << "\"" << text << "\": parser ends at " << parser - text.c_str() << ", client at "
                      << client - text.c_str();
      ++checked;
    }
  }
  EXPECT_EQ(disagreements, 0u) << "of " << checked << " texts";
}

}  // namespace
