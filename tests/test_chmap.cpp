// The chained hash map, on both element shapes: link as first member and
// link as last member.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fault.h"
#include "zel_chmap.h"

namespace {

// The key is its own hash, so tests choose buckets directly.
uint32_t identity_hash(const void *key) { return *static_cast<const uint32_t *>(key); }

// Runs an intrusive chained hash map through creation, lookup, walking, removal, destruction and
// rehashing, each test once per element type. The fixture's pool owns the elements and the map
// only links them, so no release callback here frees anything. A test calls make before it inserts
// or looks up, and TearDown destroys the map that is left and then checks for leaks. Walk
// callbacks get a cursor whose next is the current element, while find, for_each and release
// callbacks get the element's own link.
struct link_first {
  zel_chmap_link link;
  uint32_t key;
  int id;
};
// The members before the link give it a nonzero offset, so getting from link to element must
// subtract that offset; with link_first a plain cast would pass unnoticed.
struct link_last {
  uint32_t key;
  int id;
  char payload[13];
  zel_chmap_link link;
};

template <class E>
struct ChMap : ::testing::Test {
  zel_chmap *map = nullptr;
  // Elements sit behind unique_ptr because the chains hold their addresses: growth of the vector
  // moves the pointers, not the elements.
  std::vector<std::unique_ptr<E>> pool;

  static E *elem(zel_chmap_link *l) { return ZEL_CHMAP_ENTRY(E, link, l); }
  // Reads the link of an element already taken out of the map, which is valid because the pool
  // still owns it.
  static bool poisoned(const E *e) { return reinterpret_cast<uintptr_t>(e->link.next) == ZEL_CHMAP_POISON; }

  void make(uint32_t buckets) {
    map = zel_chmap_create(buckets, identity_hash);
    ASSERT_NE(map, nullptr);
  }
  // The release callback does nothing since the pool frees the elements. A test that destroys the
  // map itself must set map to null, which destruction accepts.
  void TearDown() override {
    zel_chmap_destroy(map, [](zel_chmap_link *) {});
    EXPECT_TRUE(fault::leak_free());
  }
  // Ids count insertions from 1, so the element with id n is pool[n - 1] and a higher id in a
  // chain means a newer element.
  E *insert(uint32_t key) {
    pool.push_back(std::make_unique<E>());
    E *e = pool.back().get();
    e->key = key;
    e->id = static_cast<int>(pool.size());
    e->link.next = reinterpret_cast<zel_chmap_link *>(uintptr_t{1});  // insertion must overwrite
    zel_chmap_insert(map, &e->key, &e->link);
    return e;
  }
  // Returns the first element in chain order with this key whose id differs from not_id. Ids start
  // at 1, so the default 0 excludes none.
  E *find(uint32_t key, int not_id = 0) {
    zel_chmap_link *l = zel_chmap_find(map, &key, [&](zel_chmap_link *x) {
      return elem(x)->key == key && elem(x)->id != not_id;
    });
    return l ? elem(l) : nullptr;
  }
  // ids of the chain of bucket b, head first.
  std::vector<int> chain(uint32_t b) {
    std::vector<int> ids;
    for (zel_chmap_link *l = map->buckets[b].next; l; l = l->next) ids.push_back(elem(l)->id);
    return ids;
  }
};

using Shapes = ::testing::Types<link_first, link_last>;
TYPED_TEST_SUITE(ChMap, Shapes);

TYPED_TEST(ChMap, BucketCountsThatAreNotPowersOfTwoGiveNull) {
  // 24 and 3 have two bits set, and 0x80000001 joins the highest bit to the lowest, which a check
  // of only one end of the number would miss.
  for (uint32_t bad : {0u, 24u, 3u, 0x80000001u}) {
    fault::reset();
    EXPECT_EQ(zel_chmap_create(bad, identity_hash), nullptr) << bad;
    fault::disarm();
    EXPECT_TRUE(fault::leak_free()) << bad;
  }
  fault::reset();
  EXPECT_EQ(zel_chmap_create(0, identity_hash), nullptr);
  EXPECT_EQ(fault::count(), 0u) << "a count of 0 allocates nothing";
  fault::disarm();
  for (uint32_t good : {1u, 32u, 1024u}) {
    zel_chmap *m = zel_chmap_create(good, identity_hash);
    ASSERT_NE(m, nullptr) << good;
    EXPECT_EQ(m->bucket_count, good);
    EXPECT_EQ(m->entry_count, 0u);
    EXPECT_EQ(m->hash_fn, &identity_hash);
    for (uint32_t i = 0; i < good; ++i) ASSERT_EQ(m->buckets[i].next, nullptr) << i;
    zel_chmap_destroy(m, nullptr);  // empty: release is never called
  }
}

TYPED_TEST(ChMap, CreationFailureAtEachAllocationLeaksNothing) {
  for (fault::mode m : {fault::mode::single, fault::mode::persistent}) {
    // Creation must give null exactly when the sweep reports a hit; the map is destroyed either
    // way, which also covers destroying null after a failure.
    size_t points = fault::sweep(
        m, [] { return zel_chmap_create(32, identity_hash); },
        [](size_t n, bool hit, zel_chmap *map) {
          EXPECT_EQ(map == nullptr, hit) << n;
          zel_chmap_destroy(map, nullptr);
          EXPECT_TRUE(fault::leak_free()) << n;
        });
    EXPECT_EQ(points, 2u) << "the record and the bucket array";
  }
}

TYPED_TEST(ChMap, OnlyTheLowBitsChooseTheBucket) {
  this->make(32);
  // With 32 buckets the index is key & 31: 37 = 32 + 5 and the 69 looked up below = 64 + 5 both
  // land in bucket 5, while 6 gets its own.
  auto *a = this->insert(5), *b = this->insert(37), *c = this->insert(6);
  EXPECT_EQ(this->chain(5), (std::vector<int>{b->id, a->id})) << "5 and 37 share a chain, newest first";
  EXPECT_EQ(this->chain(6), (std::vector<int>{c->id}));
  EXPECT_EQ(this->find(5), a);
  EXPECT_EQ(this->find(37), b);
  EXPECT_EQ(this->find(69), nullptr) << "same bucket, no element accepts";
  EXPECT_EQ(this->find(7), nullptr) << "empty bucket";
  EXPECT_EQ(this->map->entry_count, 3u);
}

TYPED_TEST(ChMap, OneBucketHoldsEverything) {
  this->make(1);
  for (uint32_t k : {0u, 1u, 1000u, UINT32_MAX}) this->insert(k);
  EXPECT_EQ(this->chain(0), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(this->find(1000)->id, 3);
}

TYPED_TEST(ChMap, EqualKeysFindTheNewerThenTheOlder) {
  this->make(32);
  auto *older = this->insert(9), *newer = this->insert(9);
  EXPECT_EQ(this->map->entry_count, 2u) << "the map does not keep keys unique";
  EXPECT_EQ(this->find(9), newer);
  uint32_t key = 9;
  // The cursor is the link before the current element, so removal can unlink cursor->next without
  // searching the chain again. The newer element comes first; the walk then reaches the older one,
  // which the comparison leaves alone.
  zel_chmap_walk_key(this->map, &key, [&](zel_chmap_link *cursor) {
    if (this->elem(cursor->next) == newer) zel_chmap_remove(this->map, cursor);
  });
  EXPECT_TRUE(this->poisoned(newer));
  EXPECT_EQ(this->find(9), older);
  EXPECT_EQ(this->map->entry_count, 1u);
}

TYPED_TEST(ChMap, RemovalPoisonsAndMovesTheCursorToTheSuccessor) {
  this->make(1);
  auto *e1 = this->insert(1), *e2 = this->insert(2), *e3 = this->insert(3);  // chain: 3 2 1
  std::vector<int> visited;
  // After e2 is removed the cursor already points at e1, so the walk must not advance a further
  // step; otherwise e1 would be missing from visited.
  zel_chmap_walk(this->map, [&](zel_chmap_link *cursor) {
    TypeParam *current = this->elem(cursor->next);
    visited.push_back(current->id);
    if (current != e2) return;
    zel_chmap_remove(this->map, cursor);
    EXPECT_TRUE(this->poisoned(e2));
    EXPECT_EQ(this->map->entry_count, 2u);
    EXPECT_EQ(cursor->next, &e1->link) << "the cursor points at the successor";
  });
  EXPECT_EQ(visited, (std::vector<int>{e3->id, e2->id, e1->id}));
  EXPECT_EQ(this->chain(0), (std::vector<int>{e3->id, e1->id}));
}

TYPED_TEST(ChMap, RemovingNeighboursInOneWalk) {
  struct row {
    std::vector<int> remove;  // ids, chain is 5 4 3 2 1
    std::vector<int> left;
    const char *why;
  } const rows[] = {
      {{4, 3}, {5, 2, 1}, "two in the middle"},
      {{5, 4}, {3, 2, 1}, "the head and its successor"},
      {{2, 1}, {5, 4, 3}, "the last two"},
      {{5, 4, 3, 2, 1}, {}, "everything"},
      {{5, 3, 1}, {4, 2}, "every other one"},
  };
  for (const row &r : rows) {
    // The old map goes before the pool is cleared, because destruction still touches the links
    // inside the elements. On the first row map is null.
    zel_chmap_destroy(this->map, [](zel_chmap_link *) {});
    // Clearing the pool restarts the ids at 1, which the id lists in the rows depend on.
    this->pool.clear();
    this->make(1);
    for (uint32_t k = 1; k <= 5; ++k) this->insert(k);
    std::vector<int> visited;
    zel_chmap_walk(this->map, [&](zel_chmap_link *cursor) {
      // The id is copied first because removal changes cursor->next. The loop below can then go on
      // comparing, and as each row lists an id once, it removes at most one element per visit.
      int id = this->elem(cursor->next)->id;
      visited.push_back(id);
      for (int x : r.remove)
        if (x == id) zel_chmap_remove(this->map, cursor);
    });
    EXPECT_EQ(visited, (std::vector<int>{5, 4, 3, 2, 1})) << r.why << ": each element once";
    EXPECT_EQ(this->chain(0), r.left) << r.why;
    EXPECT_EQ(this->map->entry_count, r.left.size()) << r.why;
    for (int x : r.remove) EXPECT_TRUE(this->poisoned(this->pool[x - 1].get())) << r.why;
  }
}

TYPED_TEST(ChMap, WalksWithoutRemovalChangeNothing) {
  this->make(4);
  // The index is key & 3: bucket 0 gets ids 1, 2 and 6, bucket 1 id 3, bucket 3 ids 4 and 5.
  // Bucket 2 stays empty, so the walks must also pass over a gap.
  for (uint32_t k : {0u, 4u, 1u, 3u, 7u, 8u}) this->insert(k);
  std::vector<std::vector<int>> before;
  for (uint32_t b = 0; b < 4; ++b) before.push_back(this->chain(b));
  std::vector<int> walked, each;
  zel_chmap_walk(this->map, [&](zel_chmap_link *cursor) { walked.push_back(this->elem(cursor->next)->id); });
  zel_chmap_for_each(this->map, [&](zel_chmap_link *l) { each.push_back(this->elem(l)->id); });
  // Buckets in index order, newest first within one: 0:{8,4,0} 1:{1} 3:{7,3}.
  const std::vector<int> order{6, 2, 1, 3, 5, 4};
  EXPECT_EQ(walked, order);
  EXPECT_EQ(each, order);
  for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(this->chain(b), before[b]) << b;
  EXPECT_EQ(this->map->entry_count, 6u);
  std::vector<int> one;
  uint32_t key = 7;
  // The walk does not compare keys: id 4 has key 3 and is visited too, so a callback that wants
  // one key must check it itself.
  zel_chmap_walk_key(this->map, &key, [&](zel_chmap_link *cursor) { one.push_back(this->elem(cursor->next)->id); });
  EXPECT_EQ(one, (std::vector<int>{5, 4})) << "a key's walk covers only its bucket";
}

// Destruction's release callback records what it was handed.
struct released_log {
  std::vector<zel_chmap_link *> links;
  std::vector<bool> poisoned;
};
// The release callback is a plain function without captures, so it finds its log here. The pointer
// refers to a local of the test and must be set before the map is destroyed.
released_log *g_log;
void record_release(zel_chmap_link *l) {
  g_log->links.push_back(l);
  g_log->poisoned.push_back(reinterpret_cast<uintptr_t>(l->next) == ZEL_CHMAP_POISON);
}

TYPED_TEST(ChMap, DestructionReleasesEachElementOnceInBucketOrder) {
  this->make(8);
  std::vector<zel_chmap_link *> want;
  // With 8 buckets, 11 = 8 + 3 joins key 3 in bucket 3 and 8 joins key 0 in bucket 0.
  auto *a = this->insert(3), *b = this->insert(0), *c = this->insert(11), *d = this->insert(8);
  // Bucket 0: d b; bucket 3: c a.
  for (auto *e : {d, b, c, a}) want.push_back(&e->link);
  released_log log;
  g_log = &log;
  zel_chmap_destroy(this->map, record_release);
  // Without this TearDown would destroy the same map a second time.
  this->map = nullptr;
  EXPECT_EQ(log.links, want) << "the links themselves (for link_last: the last member)";
  EXPECT_EQ(log.poisoned, std::vector<bool>(4, true)) << "each link poisoned before its release";
  zel_chmap_destroy(nullptr, record_release);
  EXPECT_EQ(log.links.size(), 4u);
}

}  // namespace

namespace {

/* A rehash moves every element to its key's bucket under the new count and
 * keeps each chain newest first; a failed one changes nothing. */
TYPED_TEST(ChMap, RehashKeepsOrderAndFailsCleanly) {
  this->make(2);
  for (uint32_t key : {1u, 3u, 5u, 1u, 7u, 5u}) this->insert(key);  // ids 1..6, all in bucket 1
  // Gives rehash the address of the key inside the element, the same form of key that
  // identity_hash reads.
  auto key_of = [](zel_chmap_link *l) -> const void * { return &TestFixture::elem(l)->key; };
  for (uint32_t bad : {0u, 6u}) EXPECT_FALSE(zel_chmap_rehash(this->map, bad, key_of)) << bad;
  // 8 is a valid count, so this failure comes from the allocation and not from the argument check.
  // The old chains must survive it whole.
  fault::arm(1);
  EXPECT_FALSE(zel_chmap_rehash(this->map, 8, key_of)) << "no memory";
  fault::disarm();
  EXPECT_EQ(this->map->bucket_count, 2u);
  EXPECT_EQ(this->chain(1), (std::vector<int>{6, 5, 4, 3, 2, 1})) << "unchanged";

  // The index changes from key & 1 to key & 7, which splits the one chain into four: key 1 has ids
  // 1 and 4, key 3 id 2, key 5 ids 3 and 6, key 7 id 5.
  ASSERT_TRUE(zel_chmap_rehash(this->map, 8, key_of));
  EXPECT_EQ(this->map->bucket_count, 8u);
  EXPECT_EQ(this->map->entry_count, 6u);
  EXPECT_EQ(this->chain(1), (std::vector<int>{4, 1})) << "newest first, as before";
  EXPECT_EQ(this->chain(3), (std::vector<int>{2}));
  EXPECT_EQ(this->chain(5), (std::vector<int>{6, 3}));
  EXPECT_EQ(this->chain(7), (std::vector<int>{5}));
  EXPECT_EQ(this->find(5)->id, 6) << "the later of equal keys is found first";
  // Excluding id 4, the newer element with key 1, shows that the older one is still reachable
  // behind it.
  EXPECT_EQ(this->find(1, 4)->id, 1);
}

}  // namespace
