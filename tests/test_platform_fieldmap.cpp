// The field map: keys compared ignoring ASCII case, later adds win, value
// ownership, debug output oldest first, allocation failures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fault.h"
#include "zelcsock.h"

namespace {

char *text(const char *s) { return slab_dstrdup(s, "test", __LINE__); }

struct FieldMap : ::testing::Test {
  cmm_map *map = nullptr;
  void SetUp() override { map = cmm_create(16, 0, 0, free); ASSERT_NE(map, nullptr); }
  void TearDown() override {
    fault::disarm();
    cmm_free(map);
    EXPECT_TRUE(fault::leak_free());
  }
  void add(const char *key, const char *value) { ASSERT_EQ(cmm_add_item(map, key, text(value)), 1) << key; }
  std::string get(const char *key) {
    auto *v = static_cast<const char *>(cmm_find_first_value(map, key));
    return v ? v : "<none>";
  }
};

TEST_F(FieldMap, KeysIgnoreAsciiCaseOnly) {
  add("Nonce", "n1");
  add("qop", "auth");
  struct row {
    const char *key, *want, *why;
  } const rows[] = {
      {"nonce", "n1", "lower case finds mixed case"},
      {"NONCE", "n1", "upper case too"},
      {"QoP", "auth", "any mix"},
      {"nonc", "<none>", "a prefix is another key"},
      {"nonce ", "<none>", "trailing space counts"},
      {"", "<none>", "the empty key was never added"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(get(r.key), r.want) << r.why;
    EXPECT_EQ(cmm_contains(map, r.key) != 0, std::string(r.want) != "<none>") << r.why;
  }
  // Bytes above 0x7f are not folded: "\xc4" and "\xe4" stay different keys.
  add("\xc4", "upper");
  EXPECT_EQ(get("\xe4"), "<none>");
}

TEST_F(FieldMap, LaterAddWinsAndValuesAreKept) {
  add("realm", "first");
  add("REALM", "second");
  EXPECT_EQ(get("realm"), "second");
  add("realm", "third");
  EXPECT_EQ(get("Realm"), "third");
  // A null value is a present key with no value.
  ASSERT_EQ(cmm_add_item(map, "empty", nullptr), 1);
  EXPECT_TRUE(cmm_contains(map, "empty"));
  EXPECT_EQ(cmm_find_first_value(map, "empty"), nullptr);
  // TearDown's leak check shows the overridden values were released too.
}

TEST_F(FieldMap, KeyIsCopied) {
  char key[] = "uri";
  add(key, "/x");
  key[0] = 'X';
  EXPECT_EQ(get("uri"), "/x");
}

TEST_F(FieldMap, NullArgumentsAreRefused) {
  EXPECT_EQ(cmm_add_item(nullptr, "k", nullptr), 0);
  EXPECT_EQ(cmm_add_item(map, nullptr, nullptr), 0);
  EXPECT_EQ(cmm_find_first_value(nullptr, "k"), nullptr);
  EXPECT_EQ(cmm_find_first_value(map, nullptr), nullptr);
  EXPECT_FALSE(cmm_contains(nullptr, "k"));
  cmm_free(nullptr);
}

TEST_F(FieldMap, FailedAddLeavesValueWithCaller) {
  add("a", "1");
  char *value = text("2");
  fault::arm(1);
  EXPECT_EQ(cmm_add_item(map, "a", value), 0);
  EXPECT_EQ(fault::injected(), 1u);
  fault::disarm();
  EXPECT_EQ(get("a"), "1") << "the map is unchanged";
  EXPECT_STREQ(value, "2") << "the value was not released";
  free(value);
}

TEST(FieldMapCreate, FailsCleanlyAndValueFreeIsOptional) {
  size_t points = fault::sweep(
      fault::mode::single, [] { return cmm_create(16, 0, 0, free); },
      [](size_t, bool hit, cmm_map *m) {
        EXPECT_EQ(m == nullptr, hit);
        cmm_free(m);
      });
  EXPECT_EQ(points, 1u);
  // Without value_free the map leaves values alone.
  char stack_value[] = "v";
  cmm_map *m = cmm_create(16, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(cmm_add_item(m, "k", stack_value), 1);
  cmm_free(m);
  EXPECT_TRUE(fault::leak_free());
}

std::vector<std::string> lines;
void collect(void *, const char *line) { lines.push_back(line); }
const char *as_text(const char *, const void *value) { return static_cast<const char *>(value); }

TEST_F(FieldMap, DebugLogsEveryEntryOldestFirst) {
  add("username", "Mufasa");
  add("Realm", "r");
  add("username", "Simba");
  lines.clear();
  debug_handle h{collect, nullptr};
  cmm_debug(&h, map, "request", as_text);
  EXPECT_EQ(lines, (std::vector<std::string>{"request: username=Mufasa", "request: Realm=r",
                                             "request: username=Simba"}));
  lines.clear();
  cmm_debug(nullptr, map, "request", as_text);
  debug_handle silent{nullptr, nullptr};
  cmm_debug(&silent, map, "request", as_text);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
