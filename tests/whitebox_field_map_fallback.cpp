// The field map through the services every platform has: what the library
// does in place of our platform's batched calls when a device's platform
// lacks them. Same results as the batched calls; under allocation failure
// each key keeps its old value or gets its new one, and nothing leaks.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/fields.h"
#include "fault.h"

namespace {

using zelauth_internal::add_copies_singly;
using zelauth_internal::find_all_singly;

char *text(const char *s) { return slab_dstrdup(s, "test", __LINE__); }

std::string value_of(const cmm_map *m, const char *key) {
  const void *v = cmm_find_first_value(m, key);
  return v ? static_cast<const char *>(v) : "<none>";
}

/* A map with a=old, c=(null value). */
cmm_map *prepared() {
  cmm_map *m = cmm_create(16, 0, 0, free);
  if (m && (!cmm_add_item(m, "a", text("old")) || !cmm_add_item(m, "c", nullptr))) {
    cmm_free(m);
    return nullptr;
  }
  return m;
}

TEST(FieldMapFallback, AddsAsTheBatchedCallDoes) {
  const std::string long_key(100, 'k');  // past the stack buffer for keys
  struct row {
    std::vector<cmm_pair> pairs;
    std::vector<std::pair<std::string, std::string>> want;
    const char *why;
  } const rows[] = {
      {{{"a", 1, "new", 3}}, {{"a", "new"}}, "an override"},
      {{{"bx", 1, "xyz", 2}}, {{"b", "xy"}, {"bx", "<none>"}}, "lengths, not terminators, bound key and value"},
      {{{"A", 1, "1", 1}, {"a", 1, "2", 1}}, {{"a", "2"}}, "a later pair wins, case ignored"},
      {{{long_key.c_str(), long_key.size(), "v", 1}}, {{long_key, "v"}}, "a long key"},
      {{{"e", 1, "", 0}}, {{"e", ""}}, "an empty value"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    cmm_map *m = prepared();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(add_copies_singly(m, r.pairs.data(), r.pairs.size()), 1);
    for (const auto &w : r.want) EXPECT_EQ(value_of(m, w.first.c_str()), w.second) << w.first;
    cmm_free(m);
  }
  EXPECT_EQ(add_copies_singly(nullptr, nullptr, 0), 0);
  const cmm_pair null_value{"a", 1, nullptr, 0};
  cmm_map *m = prepared();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(add_copies_singly(m, &null_value, 1), 0);
  EXPECT_EQ(value_of(m, "a"), "old");
  cmm_free(m);
  EXPECT_TRUE(fault::leak_free());
}

TEST(FieldMapFallback, ValuesMayBeTheTextsTheyOverride) {
  cmm_map *m = cmm_create(16, 0, 0, free);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(cmm_add_item(m, "a", text("1")), 1);
  ASSERT_EQ(cmm_add_item(m, "b", text("2")), 1);
  const auto *a = static_cast<const char *>(cmm_find_first_value(m, "a"));
  const auto *b = static_cast<const char *>(cmm_find_first_value(m, "b"));
  const cmm_pair swap[] = {{"a", 1, b, 1}, {"b", 1, a, 1}};
  ASSERT_EQ(add_copies_singly(m, swap, 2), 1);
  EXPECT_EQ(value_of(m, "a"), "2");
  EXPECT_EQ(value_of(m, "b"), "1");
  cmm_free(m);
}

TEST(FieldMapFallback, EveryAllocationFailureLeavesOldOrNew) {
  const std::string long_key(100, 'k');
  const cmm_pair pairs[] = {{"a", 1, "new", 3}, {"b", 1, "bee", 3}, {long_key.c_str(), long_key.size(), "v", 1}};
  // The map is prepared before each failing run, so only the adds fail.
  size_t points = 0;
  for (size_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    cmm_map *m = prepared();
    ASSERT_NE(m, nullptr);
    fault::arm(n);
    const int ok = add_copies_singly(m, pairs, 3);
    const bool hit = fault::injected() > 0;
    fault::disarm();
    EXPECT_EQ(ok, hit ? 0 : 1);
    const std::string a = value_of(m, "a"), b = value_of(m, "b"), k = value_of(m, long_key.c_str());
    EXPECT_TRUE(a == "old" || a == "new") << a;
    EXPECT_TRUE(b == "<none>" || b == "bee") << b;
    EXPECT_TRUE(k == "<none>" || k == "v") << k;
    cmm_free(m);
    if (!hit) {
      EXPECT_TRUE(a == "new" && b == "bee" && k == "v");
      break;
    }
    ++points;
  }
  EXPECT_GE(points, 6u) << "three copies, a long key and three entries";
  EXPECT_TRUE(fault::leak_free());
}

TEST(FieldMapFallback, FindsAsTheBatchedCallDoes) {
  cmm_map *m = prepared();
  ASSERT_NE(m, nullptr);
  const cmm_key keys[] = {{"a", 1}, {"C", 1}, {"zz", 2}, {nullptr, 0}};
  void *values[4] = {&values, &values, &values, &values};
  EXPECT_EQ(find_all_singly(m, keys, 4, values), 2u) << "a null value is present";
  EXPECT_STREQ(static_cast<const char *>(values[0]), "old");
  EXPECT_EQ(values[1], nullptr);
  EXPECT_EQ(values[2], nullptr);
  EXPECT_EQ(values[3], nullptr);
  EXPECT_EQ(find_all_singly(m, keys, 4, nullptr), 2u) << "values are optional";
  EXPECT_EQ(find_all_singly(nullptr, keys, 2, values), 0u);
  EXPECT_EQ(values[0], nullptr);
  cmm_free(m);
}

}  // namespace
