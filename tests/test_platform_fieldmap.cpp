// The field map: keys compared ignoring ASCII case, later adds win, value
// ownership, debug output oldest first, allocation failures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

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

/* A key that differs from a stored one in any byte is another key, also
 * right after the stored one was found (a lookup may remember it, by
 * length and end bytes, which these keys share), at every length that the
 * comparison reads in other pieces. */
TEST_F(FieldMap, KeysDifferingInAnyByteAreOthers) {
  for (const size_t n : {3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24}) {
    SCOPED_TRACE(n);
    cmm_free(map);
    map = cmm_create(16, 0, 0, free);
    ASSERT_NE(map, nullptr);
    const std::string key = "a" + std::string(n - 2, 'b') + "z";
    add(key.c_str(), "stored");
    for (size_t i = 1; i + 1 < n; ++i) {
      std::string other = key;
      other[i] = 'X';
      ASSERT_EQ(get(key.c_str()), "stored");
      EXPECT_EQ(get(other.c_str()), "<none>") << other;
    }
  }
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

/* Lookups that a later add overrides or that ask with a reused key buffer
 * find what the map holds now, never an entry it released (a lookup memo
 * that kept one would read freed memory here under the sanitizers). */
TEST_F(FieldMap, LookupsAfterOverridesFindTheNewEntry) {
  struct row {
    const char *add_key, *value, *look_key, *why;
    bool batched;
  } const rows[] = {
      {"nonce", "n1", "nonce", "first add, then looked up", false},
      {"nonce", "n2", "nonce", "the same key again, one entry at a time", false},
      {"nonce", "n3", "nonce", "the same key again, in a batch", true},
      {"NONCE", "n4", "nonce", "another case overrides too", false},
      {"nonce", "n5", "NONCE", "looked up in another case", true},
      {"realm", "r1", "realm", "a second key beside the first", true},
      {"realm", "r2", "realm", "overriding it leaves the first alone", false},
  };
  for (const row &r : rows) {
    if (r.batched) {
      const cmm_pair pair{r.add_key, strlen(r.add_key), r.value, strlen(r.value)};
      ASSERT_EQ(cmm_add_copies(map, &pair, 1), 1) << r.why;
    } else {
      add(r.add_key, r.value);
    }
    EXPECT_EQ(get(r.look_key), r.value) << r.why;
    EXPECT_EQ(get(r.look_key), r.value) << r.why << " (asked twice)";
  }
  EXPECT_EQ(get("nonce"), "n5");
  // One key buffer, its text changed between lookups.
  char key[8] = "nonce";
  EXPECT_EQ(get(key), "n5");
  memcpy(key, "realm", 6);
  EXPECT_EQ(get(key), "r2");
  memcpy(key, "nonc", 5);
  EXPECT_EQ(get(key), "<none>");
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
  // The override took the place of the entry it released: the newest.
  EXPECT_EQ(lines, (std::vector<std::string>{"request: Realm=r", "request: username=Simba"}));
  lines.clear();
  cmm_debug(nullptr, map, "request", as_text);
  debug_handle silent{nullptr, nullptr};
  cmm_debug(&silent, map, "request", as_text);
  EXPECT_TRUE(lines.empty());
}

/* Overrides release what they replace, so a map set again and again keeps
 * its size. Each row is a script of adds, run on a fresh map whose
 * value_free counts its calls; afterwards the map holds exactly `want`
 * (oldest first). "i k=v" is cmm_add_item, "c k=v k=v" one cmm_add_copies
 * call, and a value "@k" stands for the map's current value of k. */
size_t freed;
void count_free(void *value) {
  ++freed;
  free(value);
}

std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == ' ') {
      if (i > start) out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

TEST(FieldMapOverride, ReleasesWhatItReplaces) {
  struct row {
    std::vector<const char *> script;
    std::vector<std::string> want;
    size_t freed;
    const char *why;
  } const rows[] = {
      {{"i nc=1", "i nc=2", "i NC=3"}, {"NC=3"}, 2, "each override releases the value it replaces"},
      {{"i a=1", "i b=2", "i a=3"}, {"b=2", "a=3"}, 1, "the override is the newest entry"},
      {{"c nc=1", "c nc=2", "c nc=3"}, {"nc=3"}, 0, "copies replace copies; value_free is not theirs"},
      {{"i nc=1", "c nc=2"}, {"nc=2"}, 1, "a copy releases the value it overrides"},
      {{"c a=1 b=2 c=3", "i a=4", "i c=5"}, {"b=2", "a=4", "c=5"}, 0, "a block stays while one entry lives"},
      {{"c a=1 b=2", "i a=3", "i b=4", "i a=5"}, {"b=4", "a=5"}, 1, "a block goes with its last entry"},
      {{"c nc=1 nc=2"}, {"nc=2"}, 0, "one call may override itself"},
      {{"c a=1 b=2", "c a=@b b=@a"}, {"a=2", "b=1"}, 0, "values may be the texts they override"},
      {{"i a=1", "c a=@a"}, {"a=1"}, 1, "a value copied onto its own key"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    freed = 0;
    cmm_map *m = cmm_create(16, 0, 0, count_free);
    ASSERT_NE(m, nullptr);
    for (const char *line : r.script) {
      std::vector<std::string> words = split(line + 2);
      std::vector<std::string> keys, values;
      for (const std::string &w : words) {
        const size_t eq = w.find('=');
        keys.push_back(w.substr(0, eq));
        std::string v = w.substr(eq + 1);
        if (v[0] == '@') v = static_cast<const char *>(cmm_find_first_value(m, v.c_str() + 1));
        values.push_back(v);
      }
      if (line[0] == 'i') {
        ASSERT_EQ(cmm_add_item(m, keys[0].c_str(), text(values[0].c_str())), 1) << line;
      } else {
        // Values handed over as the map's own texts where the row says so.
        std::vector<cmm_pair> pairs;
        for (size_t i = 0; i < words.size(); ++i) {
          const std::string &w = words[i];
          const char *v = w[w.find('=') + 1] == '@'
                              ? static_cast<const char *>(cmm_find_first_value(m, w.c_str() + w.find('=') + 2))
                              : values[i].c_str();
          pairs.push_back({keys[i].c_str(), keys[i].size(), v, values[i].size()});
        }
        ASSERT_EQ(cmm_add_copies(m, pairs.data(), pairs.size()), 1) << line;
      }
    }
    lines.clear();
    debug_handle h{collect, nullptr};
    cmm_debug(&h, m, "", as_text);
    std::vector<std::string> got;
    for (const std::string &l : lines) got.push_back(l.substr(2));
    EXPECT_EQ(got, r.want);
    EXPECT_EQ(freed, r.freed);
    cmm_free(m);
  }
  EXPECT_TRUE(fault::leak_free());
}

TEST(FieldMapOverride, SameValueAddedAgainStays) {
  freed = 0;
  cmm_map *m = cmm_create(16, 0, 0, count_free);
  ASSERT_NE(m, nullptr);
  char *v = text("kept");
  ASSERT_EQ(cmm_add_item(m, "k", v), 1);
  ASSERT_EQ(cmm_add_item(m, "K", v), 1);
  EXPECT_EQ(freed, 0u) << "the map still holds it";
  EXPECT_STREQ(static_cast<const char *>(cmm_find_first_value(m, "k")), "kept");
  cmm_free(m);
  EXPECT_EQ(freed, 1u);
}

TEST(FieldMapOverride, FailedCopiesLeaveTheMapAsItWas) {
  freed = 0;
  cmm_map *m = cmm_create(16, 0, 0, count_free);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(cmm_add_item(m, "a", text("1")), 1);
  const cmm_pair pairs[] = {{"a", 1, "2", 1}, {"b", 1, "3", 1}};
  fault::arm(1);
  EXPECT_EQ(cmm_add_copies(m, pairs, 2), 0);
  fault::disarm();
  EXPECT_EQ(freed, 0u);
  EXPECT_STREQ(static_cast<const char *>(cmm_find_first_value(m, "a")), "1");
  EXPECT_FALSE(cmm_contains(m, "b"));
  cmm_free(m);
  EXPECT_TRUE(fault::leak_free());
}

}  // namespace
