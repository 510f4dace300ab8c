// Text helpers and string lists.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fault.h"
#include "zelcsock.h"

namespace {

// A writable copy at the end of its own heap block, so overruns show.
struct heap_text {
  std::vector<char> block;
  // The block is exactly strlen(s) + 1 bytes: "abc" takes 4, with the terminator as the last valid
  // byte.
  explicit heap_text(const char *s) : block(s, s + strlen(s) + 1) {}
  char *p() { return block.data(); }
};

// Both functions share one signature, so a single table drives them through fn.
TEST(Text, TrimAndUnquoteWorkInPlace) {
  struct row {
    char *(*fn)(char *);
    const char *in, *want, *why;
  } const rows[] = {
      {str_trim, "  a b \t\r\n", "a b", "both ends, inner space kept"},
      {str_trim, "abc", "abc", "nothing to strip"},
      {str_trim, " \t ", "", "only white space"},
      {str_trim, "", "", "empty"},
      {str_unquote, "\"abc\"", "abc", "one enclosing pair"},
      {str_unquote, "\"\"", "", "an empty quoted text"},
      {str_unquote, "\"\"x\"\"", "\"x\"", "only one pair is removed"},
      {str_unquote, "\"", "\"", "a lone quote is not a pair"},
      {str_unquote, "\"abc", "\"abc", "no closing quote"},
      {str_unquote, "abc\"", "abc\"", "no opening quote"},
      {str_unquote, " \"a\" ", " \"a\" ", "white space around is not trimmed"},
  };
  for (const row &r : rows) {
    heap_text t(r.in);
    char *start = t.p();
    // The result must be the pointer passed in. Leading white space therefore has to go by moving
    // the text down, not by returning a later address, and the caller can still release the block
    // through its old pointer.
    EXPECT_EQ(r.fn(start), start) << r.why;
    EXPECT_STREQ(start, r.want) << r.why;
  }
  EXPECT_EQ(str_trim(nullptr), nullptr);
  EXPECT_EQ(str_unquote(nullptr), nullptr);
}

// In realm="a,b",nonce=x the comma at offset 8 lies between quotes, so the hit is the one at 11.
// Searching for the quote character itself finds an opening quote, so the match is tested before
// the quote changes the state.
TEST(Text, FindUnquotedCharSkipsQuotedParts) {
  struct row {
    const char *in;
    int c;
    long at; /* -1: not found */
    const char *why;
  } const rows[] = {
      {"a=1,b=2", ',', 3, "plain"},
      {"realm=\"a,b\",nonce=x", ',', 11, "comma inside quotes skipped"},
      {"x=\"a,b\"", ',', -1, "only quoted commas"},
      {"x=\"unterminated, y", ',', -1, "an open quote runs to the end"},
      {"\"a\"\"b\",c", ',', 6, "adjacent quoted parts"},
      {"a\"b", '"', 1, "the quote itself, found outside"},
      {"", ',', -1, "empty"},
  };
  for (const row &r : rows) {
    heap_text t(r.in);
    const char *hit = str_find_unquoted_char(t.p(), r.c);
    // The hit becomes an offset into the block, with -1 standing for a null result.
    EXPECT_EQ(hit ? hit - t.p() : -1, r.at) << r.why;
  }
  EXPECT_EQ(str_find_unquoted_char(nullptr, ','), nullptr);
}

// Null equals only null and differs even from the empty text. For null against a text just the
// inequality is checked, so callers should not rely on its sign.
TEST(Text, SafeComparesAcceptNull) {
  EXPECT_EQ(strcmp_safe(nullptr, nullptr), 0);
  EXPECT_NE(strcmp_safe(nullptr, ""), 0);
  EXPECT_NE(strcmp_safe("", nullptr), 0);
  EXPECT_EQ(strcmp_safe("abc", "abc"), 0);
  EXPECT_LT(strcmp_safe("abc", "abd"), 0);
  EXPECT_NE(strcmp_safe("abc", "ABC"), 0);
  EXPECT_EQ(strcasecmp_safe("MD5-sess", "md5-SESS"), 0);
  EXPECT_EQ(strcasecmp_safe(nullptr, nullptr), 0);
  EXPECT_NE(strcasecmp_safe(nullptr, "a"), 0);
  EXPECT_NE(strcasecmp_safe("a", nullptr), 0);
  EXPECT_GT(strcasecmp_safe("b", "A"), 0);
  EXPECT_NE(strcasecmp_safe("ab", "a"), 0);
}

// The field owns its text: setting stores a fresh copy and releases the old one, and clearing
// releases it and nulls the field.
TEST(Text, SetAndClearOwnedTexts) {
  char *field = nullptr;
  EXPECT_STREQ(str___set_text_not_null(&field, "one"), "one");
  char *first = field;
  EXPECT_EQ(str___set_text_not_null(&field, "two"), field);
  EXPECT_STREQ(field, "two");
  // The addresses are sure to differ only because the new copy is made while the old text is still
  // allocated. That same order lets a failed copy leave the field as it was. The old pointer is
  // compared here, not read.
  EXPECT_NE(field, first) << "a copy, the old text released";

  // Arming with 1 makes the next allocation fail, which here is the copy of "three".
  fault::arm(1);
  EXPECT_EQ(str___set_text_not_null(&field, "three"), nullptr);
  fault::disarm();
  EXPECT_STREQ(field, "two") << "a failed copy keeps the old text";
  EXPECT_EQ(str___set_text_not_null(&field, nullptr), nullptr);
  EXPECT_STREQ(field, "two") << "a null value changes nothing";

  str___clear_text(&field);
  EXPECT_EQ(field, nullptr);
  // Clearing an already null field, or passing no field at all, does nothing, so cleanup code may
  // run twice.
  str___clear_text(&field);
  str___clear_text(nullptr);
  EXPECT_TRUE(fault::leak_free());
}

// Copies the texts out in list order, so the result can be compared as a whole; a null list gives
// an empty vector.
std::vector<std::string> entries(const stringlist *l) {
  std::vector<std::string> out;
  for (; l; l = l->next) out.push_back(l->str);
  return out;
}
using strings = std::vector<std::string>;

// The number of entries is the number of separators plus one: "a,,b" has two commas and gives
// three entries, the middle one empty. Trimming happens per entry after the cut, so " MD5
// ,\tMD5-sess " gives "MD5" and "MD5-sess".
TEST(StringList, SplitTrimsEachEntryAndKeepsEmptyOnes) {
  struct row {
    const char *in, *sep;
    strings want;
    const char *why;
  } const rows[] = {
      {"auth, auth-int", ",", {"auth", "auth-int"}, "white space after the comma"},
      {" MD5 ,\tMD5-sess ", ",", {"MD5", "MD5-sess"}, "around every entry"},
      {"auth", ",", {"auth"}, "one entry"},
      {"a,,b", ",", {"a", "", "b"}, "an empty entry stays"},
      {"a,", ",", {"a", ""}, "a trailing separator ends in an empty entry"},
      {"", ",", {""}, "the empty text is one empty entry"},
      {"a;b,c", ";,", {"a", "b", "c"}, "every character of sep separates"},
  };
  for (const row &r : rows) {
    stringlist *l = stringlist_split(r.in, r.sep);
    ASSERT_NE(l, nullptr) << r.why;
    EXPECT_EQ(entries(l), r.want) << r.why;
    // Freeing takes the address of the list pointer and nulls it, so the caller is not left with a
    // dangling list.
    stringlist_free(&l);
    EXPECT_EQ(l, nullptr);
  }
  // A null text gives no list, unlike the empty text, which gives a list with one empty entry.
  EXPECT_EQ(stringlist_split(nullptr, ","), nullptr);
}

TEST(StringList, AppendInAndJoin) {
  stringlist *l = nullptr;
  // Even for an empty list the result is an allocated text that the caller frees. Null is left to
  // mean that the allocation failed.
  char *empty = stringlist_join(l, ",");
  EXPECT_STREQ(empty, "") << "an empty list joins to the empty text";
  free(empty);
  ASSERT_EQ(stringlist_append_string(&l, "auth"), 0);
  ASSERT_EQ(stringlist_append_string(&l, "auth-int"), 0);
  // Appending goes to the tail, so l keeps naming the first entry while the list grows.
  EXPECT_STREQ(l->str, "auth") << "the first entry is readable directly";
  EXPECT_TRUE(stringlist_in(l, "auth-int"));
  EXPECT_FALSE(stringlist_in(l, "AUTH"));
  // Whole texts are compared, so the prefix "aut" does not match "auth".
  EXPECT_FALSE(stringlist_in(l, "aut"));
  EXPECT_TRUE(stringlist_casein(l, "AUTH-Int"));
  EXPECT_FALSE(stringlist_casein(l, "auth-in"));
  EXPECT_FALSE(stringlist_in(nullptr, "auth"));
  EXPECT_FALSE(stringlist_in(l, nullptr));
  char *joined = stringlist_join(l, ", ");
  EXPECT_STREQ(joined, "auth, auth-int");
  free(joined);

  fault::arm(1);
  EXPECT_LT(stringlist_append_string(&l, "x"), 0);
  // An append allocates twice. Arming with 2 lets the first allocation pass and fails the second,
  // so the half-built entry has to be released and must not be linked in.
  fault::arm(2);
  EXPECT_LT(stringlist_append_string(&l, "x"), 0) << "the entry's text copy fails";
  fault::disarm();
  EXPECT_EQ(entries(l), (strings{"auth", "auth-int"})) << "failed appends leave the list";
  EXPECT_LT(stringlist_append_string(nullptr, "x"), 0);
  stringlist_free(&l);
  stringlist_free(nullptr);
  EXPECT_TRUE(fault::leak_free());
}

// Of a's entries, "token" is not in b and drops out. The other two keep a's order although b lists
// them the other way round, and b's "AUTH-INT" matches nothing because case counts.
TEST(StringList, IntersectKeepsCommonEntriesInOrderOfA) {
  stringlist *a = stringlist_split("auth-int, auth, token", ",");
  stringlist *b = stringlist_split("auth,AUTH-INT,auth-int", ",");
  stringlist *none = stringlist_split("other", ",");
  // The result starts as a non-null junk pointer, so a later null proves that the function wrote
  // it. The junk value must never be followed or freed.
  stringlist *r = reinterpret_cast<stringlist *>(1);
  ASSERT_EQ(stringlist_intersect(a, b, &r), 0);
  EXPECT_EQ(entries(r), (strings{"auth-int", "auth"})) << "exact compare, a's order";
  EXPECT_NE(r->str, a->str) << "entries are copies";
  stringlist_free(&r);

  r = reinterpret_cast<stringlist *>(1);
  EXPECT_EQ(stringlist_intersect(a, none, &r), 0);
  EXPECT_EQ(r, nullptr) << "nothing in common: an empty list";
  r = reinterpret_cast<stringlist *>(1);
  EXPECT_EQ(stringlist_intersect(nullptr, b, &r), 0);
  EXPECT_EQ(r, nullptr);

  // The sweep repeats the call with an allocation failure at successive points and hands each
  // result to the second lambda, with hit telling whether a failure struck.
  size_t points = fault::sweep(
      fault::mode::single,
      [&] {
        stringlist *out = reinterpret_cast<stringlist *>(1);
        int rc = stringlist_intersect(a, b, &out);
        return std::make_pair(rc, out);
      },
      [](size_t, bool hit, std::pair<int, stringlist *> res) {
        // The return code is negative exactly when an allocation failed, so no failure passes as a
        // shorter list.
        EXPECT_EQ(res.first < 0, hit);
        if (hit) {
          EXPECT_EQ(res.second, nullptr) << "failure leaves a null result";
        }
        stringlist_free(&res.second);
        EXPECT_TRUE(fault::leak_free());
      });
  EXPECT_EQ(points, 4u) << "two entries, each a node and a copy";
  stringlist_free(&a);
  stringlist_free(&b);
  stringlist_free(&none);
}

TEST(StringList, SplitAndJoinFailCleanly) {
  for (fault::mode m : {fault::mode::single, fault::mode::persistent}) {
    size_t points = fault::sweep(
        m, [] { return stringlist_split("a, b, c", ","); },
        [](size_t, bool hit, stringlist *l) {
          // A failed split gives null and not the entries made so far.
          EXPECT_EQ(l == nullptr, hit);
          stringlist_free(&l);
          EXPECT_TRUE(fault::leak_free());
        });
    // Three entries at two allocations each make six points, the same in both modes.
    EXPECT_EQ(points, 6u);
  }
  stringlist *l = stringlist_split("a,b", ",");
  fault::arm(1);
  // A failed join leaves the list alone, so it is still freed below.
  EXPECT_EQ(stringlist_join(l, ","), nullptr);
  fault::disarm();
  stringlist_free(&l);
}

}  // namespace
